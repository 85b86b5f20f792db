// Arbitrary bytes through the XML and HTML tokenizer, with the switch settings taken from the
// first byte. Callbacks touch every byte and string they are handed, so a range or string that
// reaches past its storage shows under the sanitizers. The tokenizer must neither crash, hang
// nor over-read, must answer a defined status, must hand a start tag's attributes with distinct
// names, and must leave no string referenced after free.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "render/xml_tokenizer.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"

namespace {

constexpr size_t kHeapBytes = 8u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

struct Sink {
    uint32_t sum = 0;
    ScriptString* kept = nullptr;  // the last element name, held as a caller would hold it
};

void touch(Sink* s, const char* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) s->sum += static_cast<uint8_t>(bytes[i]);
}

void touch_string(Sink* s, const ScriptString* str) {
    check(str != nullptr && str->refcount >= 1);
    touch(s, string_bytes(str), str->length + 1);
}

void on_start(void* c, ScriptString* name, ScriptString** attributes) {
    auto* s = static_cast<Sink*>(c);
    touch_string(s, name);
    // A tag's attributes have distinct names: a repeated one is dropped.
    std::set<std::string> names;
    for (ScriptString** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
        touch_string(s, a[0]);
        touch_string(s, a[1]);
        check(names.insert(std::string(string_bytes(a[0]), a[0]->length)).second);
    }
    string_release(s->kept);
    s->kept = string_retain(name);
}
void on_end(void* c, ScriptString* name) { touch_string(static_cast<Sink*>(c), name); }
void on_bytes(void* c, const char* b, uint32_t n) { touch(static_cast<Sink*>(c), b, n); }
void on_doctype(void* c, const char* b, uint32_t n, const char* end) {
    check(end == b + n);
    touch(static_cast<Sink*>(c), b, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static void* block = std::malloc(kHeapBytes);
    EngineHeap* heap = heap_init(block, kHeapBytes);
    check(heap != nullptr);

    const uint8_t flags = data[0];
    // An exact-size copy, so a read past the end is caught.
    const size_t length = size - 1;
    std::unique_ptr<char[]> text(new char[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(text.get(), data + 1, length);

    Sink sink;
    XmlTokenizer t;
    xml_tokenizer_init(&t, text.get(), length, heap);
    t.context = &sink;
    t.on_element_start = on_start;
    t.on_element_end = on_end;
    t.on_text = on_bytes;
    t.on_declaration = on_bytes;
    t.on_doctype = on_doctype;
    t.on_cdata = (flags & 4) != 0 ? on_bytes : nullptr;
    t.lenient_end_tags = flags & 1;
    t.keep_prolog_space = (flags >> 1) & 1;
    const uint8_t status = xml_parse(&t);
    check(status <= XML_ERR_UNTERMINATED);
    check(t.cursor >= t.text_start && t.cursor <= t.end);
    check(t.open_count == t.space_count);
    xml_tokenizer_free(&t);
    if (sink.kept != nullptr) {
        check(sink.kept->refcount == 1);  // the tokenizer kept none of its references
        string_release(sink.kept);
    }
    return 0;
}
