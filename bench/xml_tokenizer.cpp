// Tokenizing a 100 KB XML document (station records with attributes, text, references, CDATA
// and Korean names) and a 100 KB htmlText-style document, with callbacks that only count; and one
// start tag of N distinct attribute names, 4,000 against 16,000, whose time should grow as N does
// (each name was compared with every earlier one of the tag).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/xml_tokenizer.h"
#include "runtime/heap.h"

namespace {

// The generators append until the text reaches 102,400 bytes, so each document ends a little past
// this.
constexpr size_t kTargetBytes = 100 * 1024;

std::string make_xml() {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE stations>\n<stations city=\"seoul\">\n";
    for (int i = 0; s.size() < kTargetBytes; ++i) {
        // Mixes double and single quotes, an entity and non-ASCII UTF-8 bytes in one start tag.
        s += "  <station id=\"" + std::to_string(i) + "\" line='2' name=\"\xEC\x8B\x9C\xEC\xB2\xAD &amp; " +
             std::to_string(i) + "\">\n";
        // Adds a hex character reference and entities inside text, so the tokenizer's reference
        // handling is timed as well.
        s += "    <gate no=\"1\">Exit &#x31; &lt;north&gt; city hall</gate>\n";
        s += "    <note><![CDATA[first <train> 05:30]]></note>\n";
        s += "    <!-- transfer -->\n    <time first=\"05:30\" last=\"24:00\"/>\n  </station>\n";
    }
    return s + "</stations>\n";
}

std::string make_html() {
    std::string s;
    while (s.size() < kTargetBytes) {
        // Uppercase tags and &nbsp; repeat with no prolog; run tokenizes this with
        // lenient_end_tags and keep_prolog_space set.
        s += "<P ALIGN=\"LEFT\"><FONT FACE=\"Nanum\" SIZE=\"12\" COLOR=\"#FF0000\" LETTERSPACING=\"0\" "
             "KERNING=\"0\"><B>\xEA\xB0\x95\xEB\x82\xA8</B> line 2 &nbsp;&amp; more</FONT></P>";
    }
    return s;
}

// One Counts is shared by all iterations through the tokenizer's context pointer, so events keeps
// growing.
struct Counts {
    uint64_t events = 0;
};

// The callbacks ignore their arguments and only count, so the time measured is mostly the
// tokenizer's own.
void count_start(void* c, ScriptString*, ScriptString**) { ++static_cast<Counts*>(c)->events; }
void count_end(void* c, ScriptString*) { ++static_cast<Counts*>(c)->events; }
void count_text(void* c, const char*, uint32_t) { ++static_cast<Counts*>(c)->events; }

// The heap is made once per run, while a tokenizer is built and freed each iteration over the same
// text.
void run(benchmark::State& state, const std::string& text, bool html) {
    std::vector<uint8_t> block(8u << 20);
    EngineHeap* heap = heap_init(block.data(), block.size());
    Counts counts;
    for (auto _ : state) {
        XmlTokenizer t;
        xml_tokenizer_init(&t, text.data(), text.size(), heap);
        t.context = &counts;
        t.on_element_start = count_start;
        t.on_element_end = count_end;
        t.on_text = count_text;
        t.lenient_end_tags = html ? 1 : 0;
        t.keep_prolog_space = html ? 1 : 0;
        const uint8_t status = xml_parse(&t);
        xml_tokenizer_free(&t);
        // A nonzero status from xml_parse marks the whole run as an error instead of reporting a
        // time.
        if (status != 0) state.SkipWithError("document did not parse");
        benchmark::DoNotOptimize(counts.events);
    }
    // Throughput counts the whole text once per iteration, e.g. 102,400 bytes times the iteration
    // count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_XmlTokenizeDocument(benchmark::State& state) { run(state, make_xml(), false); }
BENCHMARK(BM_XmlTokenizeDocument);

void BM_XmlTokenizeHtmlText(benchmark::State& state) { run(state, make_html(), true); }
BENCHMARK(BM_XmlTokenizeHtmlText);

// Builds one self-closing tag with attributes a0, a1, …, each set to "1"; for N = 4000 the last
// pair is ' a3999="1"', which is 10 characters.
void BM_XmlTokenizeAttributeNames(benchmark::State& state) {
    std::string s = "<t";
    for (int64_t i = 0; i < state.range(0); ++i) s += " a" + std::to_string(i) + "=\"1\"";
    run(state, s + "/>", false);
    // Together with Complexity(), the two sizes let the library fit how time grows with N.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_XmlTokenizeAttributeNames)->Arg(4000)->Arg(16000)->Complexity();

}  // namespace
