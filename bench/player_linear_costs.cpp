// Costs that must stay linear in what content holds, played through a real player from script
// compiled by the project's compiler and timed in processor time, with the host call's bound and
// CPU-time net lifted (the rows time the work, not where a stop would end it):
//   - BM_StreamsFreedWithFunctionsAlive: 2,000 clips each load a movie and then load it again,
//     freeing the first 2,000 streams, while 60,000 script functions live; timed against the two
//     apart (the loads with no functions, the functions with no loads), whose sum the whole should
//     stay near (a walk over every function per freed stream multiplies it);
//   - growth rows at 4,000 and 16,000 items, their time per item and its ratio (near 1 for linear
//     work, near 4 for quadratic): watch on N members and then a store to each; N members added to
//     one object and each read back (80,000 against 320,000); removing N
//     children of an XML node one by one after its childNodes was read (and appending N past the
//     16,384 its array lists, 20,000 against 80,000); a chain of N elements each appended to the
//     one before; ten parses of a start tag of N distinct attribute names; clearInterval of N
//     timers; addListener of N distinct listeners, and that followed by removeListener of each in
//     the order they were added;
//   - htmlText set back from a field's own output, N coloured bold spans in one paragraph,
//     4,000 against 16,000 (many runs of one paragraph once grew its text a run at a time);
//   - growth rows of work that once walked a list per item: N loads queued in one frame and
//     served by the request service (loadMovie into fresh clips, XML.load, MovieClipLoader.loadClip),
//     4,000 against 16,000; Selection.setFocus on each of N input fields in turn, 8,000 against
//     32,000; ten seeks between the first and last frame of a timeline of N frames that each place
//     a new clip, 4,000 against 16,000; unwatch of N watched members in the order they were
//     watched, 32,000 against 128,000;
//   - growth rows of work that once walked a list or chain per item: 20 sendAndLoad calls of a
//     LoadVars holding N request headers, 2,000 against 8,000; N constructors each made with an
//     instance of the one before as its prototype, 8,000 against 32,000; N FileReference
//     listeners added and removed in the order they were added, 4,000 against 16,000;
//     SharedObject.getLocal of N fresh names, each finding none open under its name, and then of
//     each again, finding it open, 8,000 against 32,000;
//   - growth rows of text fields: N fields bound to one variable, set once and then removed in the
//     order they were made; getLineOffset of every line of a field of N lines; the other line
//     queries (getLineCharsCount, getCharXPos, getLocationOfChar, getCharBoundaries) once a line;
//     all 4,000 against 16,000;
//   - growth rows of text edits, 4,000 against 16,000, 1,000 a frame: lines appended at the end
//     and prepended at the start by replaceText, the length read once a line after a set, lines
//     appended at an end found by reading the length (a log), one character at a time appended
//     to one paragraph and inserted in its middle;
//   - hairlines that cross one another all over, 1,000 against 4,000: drawn on the stage by the
//     frame's render, and drawn into a 512 x 512 bitmap by BitmapData.draw (each line's own paint
//     once made the scan enter, order and leave as many paints as lines overlapped); and the
//     stage frame of 25,000 of them once, which must stay well inside the CPU-time net;
//   - the same crossing lines where strokes and fills do not share one paint (two colours in
//     turn, lineStyle called again before each line, alpha 50, ten lines to a clip, on the stage;
//     a fill of its own for each thin shape, drawn into a bitmap), 1,000 against 4,000, and the
//     stage frame of 25,000 in two colours once (a scan that ordered the paints at every edge
//     once cost the count of crossing strokes at every edge).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "action_movie.h"
#include "contentwriter/swf_writer.h"
#include "lumiq/hal.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "support/content_player.h"
#include "support/memory_files.h"
#include "player_host.h"
#include "script_compiler.h"

namespace {

constexpr uint32_t kHeapBytes = 256u << 20;
constexpr int kStepLimit = 50;

std::vector<uint8_t> script_movie(const std::string& source) {
    const ascript::CompileResult compiled = ascript::compile_script(source, "linear.as");
    if (!compiled.ok) return {};
    return action_movie(compiled.code.data(), compiled.code.size(), 8);
}

// The same on a 240 x 320 pixel stage, for rows whose objects must show on it.
std::vector<uint8_t> script_movie_on_stage(const std::string& source) {
    const ascript::CompileResult compiled = ascript::compile_script(source, "linear.as");
    if (!compiled.ok) return {};
    swfout::SwfHeader header;
    header.version = 8;
    swfout::SwfWriter w(header);
    w.do_action(compiled.code);
    w.show_frame();
    w.end();
    return w.finish();
}

// The movie every load opens (each row that loads sets it); a name ending in ".xml" opens `g_xml`
// instead.
std::vector<uint8_t> g_child;
const std::string g_xml_text = "<r><e a=\"1\"/></r>";
const std::vector<uint8_t> g_xml(g_xml_text.begin(), g_xml_text.end());

const std::vector<uint8_t>* file_of(const char* name) {
    const size_t n = std::strlen(name);
    return n >= 4 && std::strcmp(name + n - 4, ".xml") == 0 ? &g_xml : &g_child;
}

// Processor seconds of playing `movie` until it traces once (at most kStepLimit frames), the
// bound and the net lifted; negative when it did not, or traced anything but "ok". With
// `host_text_entry` the host edits every input field that takes the focus.
// With `on_canvas` the host has the canvas but no text entry.
double play_until_traced(const std::vector<uint8_t>& movie, bool host_text_entry = false, bool on_canvas = false) {
    fixture::ContentPlayer p(kHeapBytes);
    fixture::serve_files_from_memory(p.player(), file_of);
    PlayerCallbacks& cb = p.player()->callbacks;
    // A host with a 240 x 320 canvas, shown on every render, whose text entry opens on every field
    // that takes the focus, as the program's does.
    if (host_text_entry || on_canvas) {
        cb.get_canvas = [](lqCore*, _lqCanvas* c) {
            static std::vector<uint16_t> pixels(240 * 320);
            *c = _lqCanvas{240, 320, pixels.data(), 480, LQ_CANVAS_RGB565};
        };
        cb.refresh_canvas = [](lqCore*, const _lqRect*) {};
    }
    if (host_text_entry) {
        cb.input_text_begin_w = [](lqCore*, const void*) -> int32_t { return LQ_INPUTTEXT_STARTED; };
    }
    if (p.open(movie, "content/main.swf") != 0) return -1;
    px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
    std::vector<std::string> traces;
    const double start = thread_seconds();
    for (int i = 0; i < kStepLimit && traces.empty(); ++i) {
        p.step(100);
        traces = p.take_traces();
    }
    const double spent = thread_seconds() - start;
    if (px_player_get_aborted_reason(p.player()) != 0 || traces != std::vector<std::string>{"ok"}) return -1;
    return spent;
}

// N clips load the child, then load it again once every first load is in, while F functions
// made by the first frame live.
std::vector<uint8_t> streams_movie(uint32_t clips, uint32_t functions) {
    const std::string n = std::to_string(clips);
    return script_movie(
        "stop();\n"
        "_global.loaded = 0;\n"
        "var keep = {};\n"
        "for (var i = 0; i < " +
        std::to_string(functions) +
        "; i++) keep[\"f\" + i] = function () { return 1; };\n"
        "for (var j = 0; j < " +
        n +
        "; j++) createEmptyMovieClip(\"c\" + j, j + 1).loadMovie(\"child.swf\");\n"
        "var replaced = false;\n"
        "this.onEnterFrame = function () {\n"
        "    if (!replaced && loaded == " +
        n +
        ") {\n"
        "        replaced = true;\n"
        "        for (var k = 0; k < " +
        n +
        "; k++) this[\"c\" + k].loadMovie(\"child.swf\");\n"
        "    } else if (replaced && loaded == 2 * " +
        n +
        ") {\n"
        "        delete this.onEnterFrame;\n"
        "        trace(\"ok\");\n"
        "    }\n"
        "};\n");
}

void BM_StreamsFreedWithFunctionsAlive(benchmark::State& state) {
    constexpr uint32_t kClips = 2000;
    constexpr uint32_t kFunctions = 60000;
    g_child = script_movie("stop(); _global.loaded++; var g = function () { return 2; };");
    for (auto _ : state) {
        double best[3] = {1e30, 1e30, 1e30};
        const uint32_t shapes[3][2] = {{kClips, kFunctions}, {kClips, 0}, {0, kFunctions}};
        for (int round = 0; round < 3; ++round) {
            for (int k = 0; k < 3; ++k) {
                const double s = play_until_traced(streams_movie(shapes[k][0], shapes[k][1]));
                if (s < 0) {
                    state.SkipWithError("wrong answer or no player");
                    return;
                }
                best[k] = std::min(best[k], s);
            }
        }
        state.counters["ms_together"] = best[0] * 1e3;
        state.counters["ms_loads_alone"] = best[1] * 1e3;
        state.counters["ms_functions_alone"] = best[2] * 1e3;
        state.counters["ratio_to_the_two_apart"] = best[0] / (best[1] + best[2]);
    }
}
BENCHMARK(BM_StreamsFreedWithFunctionsAlive)->Iterations(1)->Unit(benchmark::kMillisecond);

// A growth row of `small` against `large` items: `source_for(n)` traces once when its work came
// out right.
template <typename Source>
void growth_row(benchmark::State& state, Source source_for, uint32_t small = 4000, uint32_t large = 16000) {
    report_growth(state, small, large, 3,
                  [&source_for](uint32_t n) { return play_until_traced(script_movie(source_for(std::to_string(n)))); });
}

void BM_WatchGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var o = {};\n"
               "var hits = 0;\n"
               "function seen(name, old, v) { hits++; return v; }\n"
               "for (var i = 0; i < " +
               n +
               "; i++) o.watch(\"m\" + i, seen);\n"
               "for (var j = 0; j < " +
               n +
               "; j++) o[\"m\" + j] = j;\n"
               "if (hits == " +
               n + ") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_WatchGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// N members added to one object and each read back: past 8,192 buckets its table's chains once
// grew with the members, 80,000 against 320,000.
void BM_ManyMembersGrowth(benchmark::State& state) {
    growth_row(
        state,
        [](const std::string& n) {
            // In calls of 10,000 members each: every run has an action budget of its own.
            return "stop();\n"
                   "var o = {};\n"
                   "var found = 0;\n"
                   "function add(from) { for (var i = from; i < from + 10000; i++) o[\"m\" + i] = i; }\n"
                   "function read(from) { for (var j = from; j < from + 10000; j++) if (o[\"m\" + j] == j) found++; "
                   "}\n"
                   "for (var a = 0; a < " +
                   n +
                   "; a += 10000) add(a);\n"
                   "for (var r = 0; r < " +
                   n +
                   "; r += 10000) read(r);\n"
                   "if (found == " +
                   n + ") trace(\"ok\");\n";
        },
        80000, 320000);
}
BENCHMARK(BM_ManyMembersGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChildRemovalAfterChildNodesGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var x = new XML();\n"
               "var top = x.createElement(\"r\");\n"
               "x.appendChild(top);\n"
               "for (var i = 0; i < " +
               n +
               "; i++) top.appendChild(x.createElement(\"e\"));\n"
               "var kids = top.childNodes;\n"
               "var before = kids.length;\n"
               "while (top.firstChild != null) top.firstChild.removeNode();\n"
               "if (before == " +
               n + " && kids.length == 0) trace(\"ok\");\n";
    });
}
BENCHMARK(BM_ChildRemovalAfterChildNodesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// Past the 16,384 children the childNodes array lists, appends leave it as it is.
void BM_ChildAppendPastTheArrayGrowth(benchmark::State& state) {
    growth_row(
        state,
        [](const std::string& n) {
            return "stop();\n"
                   "var x = new XML();\n"
                   "var top = x.createElement(\"r\");\n"
                   "var kids = top.childNodes;\n"
                   "for (var i = 0; i < " +
                   n +
                   "; i++) top.appendChild(x.createElement(\"e\"));\n"
                   "if (kids.length == 16384 && top.lastChild != null) trace(\"ok\");\n";
        },
        20000, 80000);
}
BENCHMARK(BM_ChildAppendPastTheArrayGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each new element goes under the deepest: its check for a cycle (is it an ancestor of its new
// parent?) once walked every ancestor, though a node without children is nobody's ancestor.
void BM_AppendChildChainGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var x = new XML();\n"
               "var d = x;\n"
               "for (var i = 0; i < " +
               n +
               "; i++) { var e = x.createElement(\"e\"); d.appendChild(e); d = e; }\n"
               "var depth = 0;\n"
               "for (var c = d; c != x; c = c.parentNode) depth++;\n"
               "if (depth == " +
               n + ") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_AppendChildChainGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// A start tag's repeated attribute names: each name was compared with every earlier one of the tag.
void BM_AttributeNamesGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var names = [];\n"
               "for (var i = 0; i < " +
               n +
               "; i++) names.push(\"a\" + i + \"=\\\"1\\\"\");\n"
               "var d = \"<t \" + names.join(\" \") + \"/>\";\n"
               "var x = new XML();\n"
               "for (var k = 0; k < 10; k++) x.parseXML(d);\n"
               "if (x.firstChild.attributes.a" +
               n + " == undefined && x.firstChild.attributes[\"a\" + (" + n + " - 1)] == \"1\") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_AttributeNamesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClearIntervalGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "function tick() {}\n"
               "var ids = {};\n"
               "for (var i = 0; i < " +
               n +
               "; i++) ids[i] = setInterval(tick, 100000);\n"
               "for (var j = 0; j < " +
               n +
               "; j++) clearInterval(ids[j]);\n"
               "if (ids[" +
               n + " - 1] == " + n + ") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_ClearIntervalGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// N distinct listeners added, then (`remove`) each removed in the order it was added: every
// removal takes the first element out of the listener array, whose later elements move down.
std::string listeners_source(const std::string& n, bool remove) {
    return "stop();\n"
           "var b = {};\n"
           "AsBroadcaster.initialize(b);\n"
           "var them = {};\n"
           "for (var i = 0; i < " +
           n +
           "; i++) { them[i] = {}; b.addListener(them[i]); }\n"
           "var most = b._listeners.length;\n" +
           (remove ? "for (var j = 0; j < " + n + "; j++) b.removeListener(them[j]);\n" : std::string()) +
           "if (most == " + n + " && b._listeners.length == " + (remove ? std::string("0") : n) + ") trace(\"ok\");\n";
}

void BM_AddListenerGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) { return listeners_source(n, false); });
}
BENCHMARK(BM_AddListenerGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AddAndRemoveListenerGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) { return listeners_source(n, true); });
}
BENCHMARK(BM_AddAndRemoveListenerGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// A field's htmlText of N bold spans of two alternating colours, all in the one paragraph the
// engine writes, read and set back as it came out.
void BM_HtmlTextSetBackGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var t = createTextField(\"t\", 1, 0, 0, 200, 100);\n"
               "t.html = true;\n"
               "var parts = [];\n"
               "for (var i = 0; i < " +
               n +
               "; i++) parts.push(\"<font color='#\" + (i % 2 ? \"ff0000\" : \"0000ff\") + \"'><b>ab</b></font>\");\n"
               "t.htmlText = parts.join(\"\");\n"
               "var out = t.htmlText;\n"
               "t.htmlText = out;\n"
               "if (t.length >= 2 * " +
               n + ") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_HtmlTextSetBackGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// N loads queued in one frame script; `done` is what a timer waits for, every load served and
// its event heard. (Thousands of clips that each run a frame overflow the action queue, which
// then drops entries by rule: the check runs from a timer, which calls it directly.)
std::string queued_loads_source(const std::string& n, const std::string& queue_one, const std::string& done) {
    return "stop();\n"
           "var heard = 0;\n"
           "var keep = [];\n"
           "function heardOne() { heard++; }\n"
           "var mcl = new MovieClipLoader();\n"
           "mcl.addListener({onLoadComplete: heardOne});\n"
           "for (var j = 0; j < " +
           n + "; j++) {\n" + queue_one +
           "}\n"
           "function served() {\n"
           "    var got = 0;\n"
           "    for (var k = 0; k < keep.length; k++) if (" +
           done +
           ") got++;\n"
           "    return got;\n"
           "}\n"
           "var timer = setInterval(function () {\n"
           "    if (served() == " +
           n +
           ") {\n"
           "        clearInterval(timer);\n"
           "        trace(\"ok\");\n"
           "    }\n"
           "}, 50);\n";
}

const char* const kLoadedClip = "String(keep[k]._url).indexOf(\"child.swf\") > 0";

void BM_QueuedLoadMovieGrowth(benchmark::State& state) {
    g_child = script_movie("stop();");
    growth_row(state, [](const std::string& n) {
        return queued_loads_source(n,
                                   "keep.push(createEmptyMovieClip(\"c\" + j, j + 1));\n"
                                   "keep[j].loadMovie(\"child.swf\");\n",
                                   kLoadedClip);
    });
}
BENCHMARK(BM_QueuedLoadMovieGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QueuedXmlLoadGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return queued_loads_source(n,
                                   "var x = new XML();\n"
                                   "x.onLoad = function (ok) { if (ok) this.heard = true; };\n"
                                   "x.load(\"data.xml\");\n"
                                   "keep.push(x);\n",
                                   "keep[k].heard && keep[k].firstChild.nodeName == \"r\"");
    });
}
BENCHMARK(BM_QueuedXmlLoadGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QueuedLoadClipGrowth(benchmark::State& state) {
    g_child = script_movie("stop();");
    growth_row(state, [](const std::string& n) {
        return queued_loads_source(n,
                                   "keep.push(createEmptyMovieClip(\"c\" + j, j + 1));\n"
                                   "mcl.loadClip(\"child.swf\", keep[j]);\n",
                                   std::string(kLoadedClip) + " && heard == " + n);
    });
}
BENCHMARK(BM_QueuedLoadClipGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// N input fields (held by an object: an array's length ends at 16,384), then, in the next frame
// (a run of its own within a run's action budget), Selection.setFocus on each in turn, the host
// editing each field in turn (every change ends an edit, which posts a Tab key for the next
// step); a Selection listener counts the focus changes and the last field must hold the focus.
void BM_SetFocusGrowth(benchmark::State& state) {
    report_growth(state, 8000, 32000, 3, [](uint32_t count) {
        const std::string n = std::to_string(count);
        return play_until_traced(
            script_movie_on_stage(
                "stop();\n"
                "var fields = {};\n"
                "for (var i = 0; i < " +
                n + "; i++) {\n" +
                "    var t = createTextField(\"t\" + i, i + 1, (i % 100) * 2, Math.floor(i / 100), 20, 20);\n"
                "    t.type = \"input\";\n"
                "    fields[i] = t;\n"
                "}\n"
                "var changes = 0;\n"
                "var tabs = 0;\n"
                "Selection.addListener({onSetFocus: function (was, now) { changes++; }});\n"
                "Key.addListener({onKeyDown: function () { if (Key.getCode() == 9) tabs++; }});\n"
                "var moved = false;\n"
                "this.onEnterFrame = function () {\n"
                "    if (!moved) {\n"
                "        moved = true;\n"
                "        for (var j = 0; j < " +
                n +
                "; j++) Selection.setFocus(fields[j]);\n"
                "    } else {\n"
                "        delete this.onEnterFrame;\n"
                "        if (changes == " +
                n + " && tabs == " + n + " - 1 && Selection.getFocus() == String(fields[" + n +
                " - 1])) trace(\"ok\");\n"
                "    }\n"
                "};\n"),
            true);
    });
}
BENCHMARK(BM_SetFocusGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// A root timeline of N frames, each placing a new clip at a depth of its own; its first frame
// seeks to the last frame and back ten times (once: the seek back runs the first frame again),
// and the last frame's action counts the seeks that reached it.
std::vector<uint8_t> seek_movie(uint32_t frames) {
    swfout::SwfHeader header;
    header.version = 8;
    header.frame_count = static_cast<uint16_t>(frames);
    swfout::SwfWriter w(header);
    swfout::TagWriter empty(8);
    empty.show_frame().end();
    w.define_sprite(1, 1, empty);
    const std::string last = std::to_string(frames);
    const ascript::CompileResult first = ascript::compile_script(
        "stop();\n"
        "if (_global.hits == undefined) {\n"
        "    _global.hits = 0;\n"
        "    for (var r = 0; r < 10; r++) { gotoAndStop(" +
            last +
            "); gotoAndStop(1); }\n"
            "    this.onEnterFrame = function () {\n"
            "        if (hits == 10) { delete this.onEnterFrame; trace(\"ok\"); }\n"
            "    };\n"
            "}\n",
        "seek.as");
    const ascript::CompileResult at_last = ascript::compile_script("_global.hits++;", "seek_last.as");
    if (!first.ok || !at_last.ok) return {};
    for (uint32_t f = 0; f < frames; ++f) {
        swfout::PlaceObject2 place;
        place.depth = static_cast<uint16_t>(f + 1);
        place.character = 1;
        w.place_object2(place);
        if (f == 0) w.do_action(first.code);
        if (f + 1 == frames) w.do_action(at_last.code);
        w.show_frame();
    }
    w.end();
    return w.finish();
}

void BM_TimelineSeekGrowth(benchmark::State& state) {
    report_growth(state, 4000, 16000, 3, [](uint32_t n) { return play_until_traced(seek_movie(n)); });
}
BENCHMARK(BM_TimelineSeekGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// unwatch of N watched members in the order they were watched; the watchers left fire no more.
// The work is cut into eight frames, each a run of its own within a run's action budget: four
// that watch a quarter each, four that unwatch a quarter each.
void BM_UnwatchGrowth(benchmark::State& state) {
    report_growth(state, 32000, 128000, 3, [](uint32_t count) {
        const std::string quarter = std::to_string(count / 4);
        return play_until_traced(
            script_movie("stop();\n"
                         "var o = {};\n"
                         "var hits = 0;\n"
                         "var gone = 0;\n"
                         "var phase = 0;\n"
                         "function seen(name, old, v) { hits++; return v; }\n"
                         "this.onEnterFrame = function () {\n"
                         "    var from = (phase % 4) * " +
                         quarter +
                         ";\n"
                         "    var to = from + " +
                         quarter +
                         ";\n"
                         "    if (phase < 4) {\n" +
                         "        for (var i = from; i < to; i++) o.watch(\"m\" + i, seen);\n"
                         "    } else if (phase < 8) {\n"
                         "        for (var j = from; j < to; j++) {\n"
                         "            if (o.unwatch(\"m\" + j)) gone++;\n"
                         "        }\n"
                         "    } else {\n"
                         "        delete this.onEnterFrame;\n"
                         "        o.m0 = 1;\n"
                         "        o[\"m\" + (to - 1)] = 1;\n"
                         "        if (gone == 4 * " +
                         quarter +
                         " && hits == 0) trace(\"ok\");\n"
                         "    }\n"
                         "    phase++;\n"
                         "};\n"));
    });
}
BENCHMARK(BM_UnwatchGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RequestHeaderSendsGrowth(benchmark::State& state) {
    report_growth(state, 2000, 8000, 3, [](uint32_t count) {
        const std::string n = std::to_string(count);
        return play_until_traced(
            script_movie("stop();\n"
                         "var lv = new LoadVars();\n"
                         "lv.a = 1;\n"
                         "for (var i = 0; i < " +
                         n +
                         "; i++) lv.addRequestHeader(\"X-Header-\" + i, \"v\" + i);\n"
                         "var into = new LoadVars();\n"
                         "var sent = 0;\n"
                         "for (var j = 0; j < 20; j++) { lv.sendAndLoad(\"reply.txt\", into, \"POST\"); sent++; }\n"
                         "if (sent == 20) trace(\"ok\");\n"));
    });
}
BENCHMARK(BM_RequestHeaderSendsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChainedConstructorsGrowth(benchmark::State& state) {
    growth_row(
        state,
        [](const std::string& n) {
            return "stop();\n"
                   "function Base() {}\n"
                   "var prev = Base;\n"
                   "for (var i = 0; i < " +
                   n +
                   "; i++) { var f = function () {}; f.prototype = new prev(); prev = f; }\n"
                   "if (new prev() instanceof Base) trace(\"ok\");\n";
        },
        8000, 32000);
}
BENCHMARK(BM_ChainedConstructorsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FileListenerRemovalGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var f = new flash.net.FileReference();\n"
               "var them = {};\n"
               "for (var i = 0; i < " +
               n +
               "; i++) { them[i] = {}; f.addListener(them[i]); }\n"
               "var gone = 0;\n"
               "for (var j = 0; j < " +
               n +
               "; j++) if (f.removeListener(them[j])) gone++;\n"
               "if (gone == " +
               n + " && !f.removeListener(them[0])) trace(\"ok\");\n";
    });
}
BENCHMARK(BM_FileListenerRemovalGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SharedObjectGetLocalGrowth(benchmark::State& state) {
    growth_row(
        state,
        [](const std::string& n) {
            return "stop();\n"
                   "var open = {};\n"
                   "for (var i = 0; i < " +
                   n +
                   "; i++) open[i] = SharedObject.getLocal(\"so\" + i);\n"
                   "var same = 0;\n"
                   "for (var j = 0; j < " +
                   n +
                   "; j++) if (SharedObject.getLocal(\"so\" + j) == open[j]) same++;\n"
                   "if (same == " +
                   n + ") trace(\"ok\");\n";
        },
        8000, 32000);
}
BENCHMARK(BM_SharedObjectGetLocalGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);
// N fields bound to one variable, which is set once; then each field is removed in the order the
// fields were made (the first made is the last a new binding put in front of).
void BM_BoundFieldsGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var fields = {};\n"
               "for (var i = 0; i < " +
               n +
               "; i++) { fields[i] = createTextField(\"t\" + i, i + 1, 0, 0, 20, 20); fields[i].variable = \"shown\"; "
               "}\n"
               "shown = \"v\";\n"
               "var same = 0;\n"
               "for (var j = 0; j < " +
               n +
               "; j++) if (fields[j].text == \"v\") same++;\n"
               "for (var k = 0; k < " +
               n +
               "; k++) fields[k].removeTextField();\n"
               "shown = \"w\";\n"
               "if (same == " +
               n + ") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_BoundFieldsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// A multiline field `t` made by `setup`, then `step` run once for every `i` below N, 1,000 a frame
// (each frame a run of its own within a run's action budget); traces once `check` holds after the
// last.
std::string field_steps_source(const std::string& n, const std::string& setup, const std::string& step,
                               const std::string& check) {
    return "stop();\n"
           "var t = createTextField(\"t\", 1, 0, 0, 200, 100);\n"
           "t.multiline = true;\n" +
           setup +
           "var from = 0;\n"
           "this.onEnterFrame = function () {\n"
           "    var to = Math.min(from + 1000, " +
           n +
           ");\n"
           "    for (var i = from; i < to; i++) " +
           step +
           ";\n"
           "    from = to;\n"
           "    if (from == " +
           n +
           ") {\n"
           "        delete this.onEnterFrame;\n"
           "        if (" +
           check +
           ") trace(\"ok\");\n"
           "    }\n"
           "};\n";
}

// A multiline field of N short lines, each a paragraph of its own; `query` runs once for every
// line `i` and adds to `sum`, which must come to `expected`.
std::string line_query_source(const std::string& n, const std::string& query, const std::string& expected) {
    return field_steps_source(n,
                              "var lines = [];\n"
                              "for (var i = 0; i < " +
                                  n +
                                  "; i++) lines.push(\"abc\");\n"
                                  "t.text = lines.join(\"\\r\");\n"
                                  "var sum = 0;\n",
                              query, "sum == " + expected);
}

void BM_LineOffsetGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        // Line i starts at 4 i: three letters and a line break each.
        return line_query_source(n, "if (t.getLineOffset(i) == 4 * i) sum++", n);
    });
}
BENCHMARK(BM_LineOffsetGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LineQueriesGrowth(benchmark::State& state) {
    // The bench's host measures no text: widths are 0, and only the answers' presence is checked.
    growth_row(state, [](const std::string& n) {
        return line_query_source(n,
                                 "{ if (t.getLineCharsCount(i) >= 3) sum++;\n"
                                 "  if (t.getCharXPos(i, 1) >= 0) sum++;\n"
                                 "  if (t.getLocationOfChar(4 * i + 1).row == i) sum++;\n"
                                 "  if (t.getCharBoundaries(4 * i + 1) != null) sum++; }",
                                 "4 * " + n);
    });
}
BENCHMARK(BM_LineQueriesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// A field edited N times by `edit`, which must leave it `expected` characters long with `check`
// true. A "newest first" log, a log appended at its end, one long paragraph grown at its end or
// in its middle: each edit must cost what it changes, not the text it lands in.
std::string text_edits_source(const std::string& n, const std::string& setup, const std::string& edit,
                              const std::string& expected, const std::string& check = "true") {
    return field_steps_source(n, setup, edit, "t.length == " + expected + " && (" + check + ")");
}

void BM_TextAppendLinesGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return text_edits_source(n, "var len = 0;\n", "{ t.replaceText(len, len, \"x\\n\"); len += 2; }", "2 * " + n);
    });
}
BENCHMARK(BM_TextAppendLinesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TextPrependLinesGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return text_edits_source(n, "", "t.replaceText(0, 0, (i % 10) + \"\\n\")", "2 * " + n,
                                 "t.text.charAt(0) == String((" + n + " - 1) % 10)");
    });
}
BENCHMARK(BM_TextPrependLinesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TextLengthReadsGrowth(benchmark::State& state) {
    // The text set once, then its length read once a line.
    growth_row(state, [](const std::string& n) {
        return text_edits_source(n,
                                 "var lines = [];\n"
                                 "for (var k = 0; k < " +
                                     n +
                                     "; k++) lines.push(\"abc\");\n"
                                     "t.text = lines.join(\"\\n\");\n"
                                     "var sum = 0;\n",
                                 "sum += t.length", "4 * " + n + " - 1", "sum == (4 * " + n + " - 1) * " + n);
    });
}
BENCHMARK(BM_TextLengthReadsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TextLogAppendsGrowth(benchmark::State& state) {
    // As content writes a log: the end found by reading the length at each append.
    growth_row(state, [](const std::string& n) {
        return text_edits_source(n, "", "t.replaceText(t.length, t.length, \"x\\n\")", "2 * " + n);
    });
}
BENCHMARK(BM_TextLogAppendsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TextParagraphAppendsGrowth(benchmark::State& state) {
    // One character at a time at the end of one paragraph.
    growth_row(state, [](const std::string& n) {
        return text_edits_source(n, "var len = 0;\n", "{ t.replaceText(len, len, \"x\"); len++; }", n);
    });
}
BENCHMARK(BM_TextParagraphAppendsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TextParagraphMiddleInsertsGrowth(benchmark::State& state) {
    // One character at a time in the middle of one paragraph that grows with them.
    growth_row(state, [](const std::string& n) {
        return text_edits_source(n, "t.text = \"ab\";\nvar len = 2;\n",
                                 "{ t.replaceText(len >> 1, len >> 1, \"y\"); len++; }", n + " + 2",
                                 "t.text.charAt(0) == \"a\" && t.text.charAt(" + n + " + 1) == \"b\"");
    });
}
BENCHMARK(BM_TextParagraphMiddleInsertsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);
// N hairlines (lineStyle(0)) of one clip, each from the top of its target to the bottom, its ends
// scattered across so that the lines cross one another all over: drawn on the 240 x 320 stage by
// the frame's render, or (`side` > 0) drawn by one BitmapData.draw into a bitmap of `side` x
// `side`, whose middle row must show every line at its middle. Either way a hairline costs the
// pixels it covers, so the time grows with N. Line i runs from column a + 0.5 to column b + 0.5,
// a and b of one parity, so that its middle lies in the middle of column (a + b) / 2.
std::string hairlines_source(uint32_t count, uint32_t side) {
    const std::string n = std::to_string(count);
    const std::string w = std::to_string(side > 0 ? side : 240);
    const std::string h = std::to_string(side > 0 ? side : 320);
    const std::string ends =
        "    var a = (i * 97) % " + w + ";\n    var b = (a + 2 * ((i * 193) % (" + w + " / 2))) % " + w + ";\n";
    std::string source =
        "stop();\n"
        "var m = createEmptyMovieClip(\"m\", 1);\n"
        "m.lineStyle(0, 0x000000, 100);\n"
        "for (var i = 0; i < " +
        n + "; i++) {\n" + ends +
        "    m.moveTo(a + 0.5, 0);\n"
        "    m.lineTo(b + 0.5, " +
        h + ");\n}\n";
    if (side == 0) return source + "trace(\"ok\");\n";
    return source + "m._visible = false;\nvar bits = new flash.display.BitmapData(" + w + ", " + h +
           ", true, 0);\nbits.draw(m);\nvar shown = 0;\nfor (var i = 0; i < " + n + "; i++) {\n" + ends +
           "    if ((bits.getPixel32((a + b) / 2, " + h + " / 2) >>> 24) > 0) shown++;\n}\nif (shown == " + n +
           ") trace(\"ok\");\n";
}

void BM_StageHairlinesGrowth(benchmark::State& state) {
    report_growth(state, 1000, 4000, 3, [](uint32_t n) {
        return play_until_traced(script_movie_on_stage(hairlines_source(n, 0)), false, true);
    });
}
BENCHMARK(BM_StageHairlinesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BitmapDrawHairlinesGrowth(benchmark::State& state) {
    report_growth(state, 1000, 4000, 3, [](uint32_t n) {
        return play_until_traced(script_movie_on_stage(hairlines_source(n, 512)), false, true);
    });
}
BENCHMARK(BM_BitmapDrawHairlinesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same crossing lines where strokes do not share one paint: `style(i)` is script run before
// line i of clip `m` (a lineStyle, a beginFill, a new clip), `line` the drawing of line i from
// (a, 0) to (b, h). Each line's own paint must still cost what the line covers, whatever the paints
// crossing it: 4x the lines about 4x the time.
std::string styled_lines_source(uint32_t count, uint32_t side, const std::string& style, const std::string& line) {
    const std::string n = std::to_string(count);
    const std::string w = std::to_string(side > 0 ? side : 240);
    const std::string h = std::to_string(side > 0 ? side : 320);
    std::string source =
        "stop();\nvar holder = createEmptyMovieClip(\"holder\", 1);\n"
        "var m = holder.createEmptyMovieClip(\"m\", 1);\nvar w = " +
        w + ";\nvar h = " + h + ";\nfor (var i = 0; i < " + n +
        "; i++) {\n    var a = (i * 97) % w;\n    var b = (a + 2 * ((i * 193) % (w / 2))) % w;\n" + style + line +
        "}\n";
    if (side == 0) return source + "trace(\"ok\");\n";
    return source +
           "holder._visible = false;\nvar bits = new flash.display.BitmapData(w, h, true, 0);\n"
           "bits.draw(holder);\nvar shown = 0;\nfor (var i = 0; i < " +
           n +
           "; i++) {\n    var a = (i * 97) % w;\n    var b = (a + 2 * ((i * 193) % (w / 2))) % w;\n"
           "    if ((bits.getPixel32((a + b) / 2, h / 2) >>> 24) > 0) shown++;\n}\nif (shown == " +
           n + ") trace(\"ok\");\n";
}

const char kHairline[] = "    m.moveTo(a + 0.5, 0);\n    m.lineTo(b + 0.5, h);\n";
// A thin quadrilateral two pixels wide along the same line, filled.
const char kThinShape[] =
    "    m.moveTo(a, 0);\n    m.lineTo(a + 2, 0);\n    m.lineTo(b + 2, h);\n    m.lineTo(b, h);\n"
    "    m.lineTo(a, 0);\n    m.endFill();\n";

template <typename Source>
void styled_lines_row(benchmark::State& state, Source source) {
    report_growth(state, 1000, 4000, 3,
                  [&source](uint32_t n) { return play_until_traced(script_movie_on_stage(source(n)), false, true); });
}

void BM_StageHairlinesTwoColoursGrowth(benchmark::State& state) {
    styled_lines_row(state, [](uint32_t n) {
        return styled_lines_source(n, 0, "    m.lineStyle(0, i % 2 == 0 ? 0xFF0000 : 0x0000FF, 100);\n", kHairline);
    });
}
BENCHMARK(BM_StageHairlinesTwoColoursGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StageHairlinesRestyledGrowth(benchmark::State& state) {
    styled_lines_row(
        state, [](uint32_t n) { return styled_lines_source(n, 0, "    m.lineStyle(0, 0x000000, 100);\n", kHairline); });
}
BENCHMARK(BM_StageHairlinesRestyledGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StageHairlinesAlphaGrowth(benchmark::State& state) {
    styled_lines_row(state, [](uint32_t n) {
        return styled_lines_source(n, 0, "    if (i == 0) m.lineStyle(0, 0x000000, 50);\n", kHairline);
    });
}
BENCHMARK(BM_StageHairlinesAlphaGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BitmapDrawFillPerShapeGrowth(benchmark::State& state) {
    styled_lines_row(state, [](uint32_t n) {
        return styled_lines_source(n, 512, "    m.beginFill(i % 2 == 0 ? 0xFF0000 : 0x0000FF, 100);\n", kThinShape);
    });
}
BENCHMARK(BM_BitmapDrawFillPerShapeGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StageTenLinesToAClipGrowth(benchmark::State& state) {
    styled_lines_row(state, [](uint32_t n) {
        return styled_lines_source(n, 0,
                                   "    if (i % 10 == 0) { m = holder.createEmptyMovieClip(\"m\" + i, i + 1); "
                                   "m.lineStyle(0, 0x000000, 100); }\n",
                                   kHairline);
    });
}
BENCHMARK(BM_StageTenLinesToAClipGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The stage frame of 25,000 hairlines in two alternating colours, once.
void BM_StageFrameOf25000HairlinesTwoColours(benchmark::State& state) {
    for (auto _ : state) {
        const double s =
            play_until_traced(script_movie_on_stage(styled_lines_source(
                                  25000, 0, "    m.lineStyle(0, i % 2 == 0 ? 0xFF0000 : 0x0000FF, 100);\n", kHairline)),
                              false, true);
        if (s < 0) {
            state.SkipWithError("wrong answer or no player");
            return;
        }
        state.counters["ms_step"] = s * 1e3;
    }
}
BENCHMARK(BM_StageFrameOf25000HairlinesTwoColours)->Iterations(1)->Unit(benchmark::kMillisecond);

// The stage frame of 25,000 hairlines, once: the whole step, its script and its render.
void BM_StageFrameOf25000Hairlines(benchmark::State& state) {
    for (auto _ : state) {
        const double s = play_until_traced(script_movie_on_stage(hairlines_source(25000, 0)), false, true);
        if (s < 0) {
            state.SkipWithError("wrong answer or no player");
            return;
        }
        state.counters["ms_step"] = s * 1e3;
    }
}
BENCHMARK(BM_StageFrameOf25000Hairlines)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
