// Action budgets in played content: every run (a frame block, a function body) has a budget of its
// own, spent by its actions alone, so ordinary code calling small functions many times finishes and
// long work in natives does not cut a run short; one bound on the interpreter's work of a whole
// host call stops a nest of loops whose run budgets multiply, and the CPU-time net stops a native
// inside itself.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "classes/bitmapdata_class.h"
#include "classes/textfield_object.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/array_storage.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/vm.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"
#include "support/endless_loops.h"

namespace {

using Traces = std::vector<std::string>;

// 120,000 calls of a function of about twenty actions, some four million actions in all: more
// than one run's budget, but each call has its own and the calling loop (locals in registers)
// stays inside its own.
TEST(ScriptBudgetTest, ManyCallsOfASmallFunctionFinish) {
    fixture::ContentPlayer p;
    const Traces traces = script_content::run(p,
                                              "function f(a) { var s = a + 1; s = s * 2; s = s - a; s = s + 1;"
                                              " s = s * 2; return s; }"
                                              "function main() { var done = 0; var sum = 0;"
                                              " for (var i = 0; i < 120000; i++) { sum = f(i); done++; }"
                                              " trace(done); trace(sum); }"
                                              "main();");
    EXPECT_EQ(traces, (Traces{"120000", "240004"}));
    EXPECT_FALSE(player_is_aborted(p.player()));
}

// A loop that calls a function that loops: each call stays inside its own budget and the loop
// inside its own, but their product would hold the host for hours; the bound of the host call ends
// the step with -19, after more inner loops have finished than one run's budget allows.
TEST(ScriptBudgetTest, ALoopCallingALoopingFunctionStopsWithTheActionLimit) {
    fixture::ContentPlayer p;
    // A bound of four run budgets, the net off: the engine's own bound takes two seconds of a
    // release build, which the sanitizers would multiply.
    px_player_set_host_call_limits(p.player(), 4 * VM_ACTION_BUDGET, 0);
    const Traces traces =
        script_content::run(p,
                            "function spin() { var k = 0; while (k < 200000) { k++; } trace('spun'); }"
                            "while (true) { spin(); }");
    EXPECT_TRUE(player_is_aborted(p.player()));
    EXPECT_EQ(player_abort_reason(p.player()), VM_ABORT_ACTION_LIMIT);
    // One run's budget holds one spin (1.8 million actions): more finished, so each call had a
    // budget of its own.
    EXPECT_GE(traces.size(), 3u);
}

// Text work that a run does to the end: 5,000 searches of a 2 KB text, far more work than a run's
// budget of plain actions, but a run's budget and the host call's bound count the interpreter's
// actions only. Splits, copies and case changes of the same text beside them.
TEST(ScriptBudgetTest, ManySearchesOfALongTextFinish) {
    fixture::ContentPlayer p;
    // The CPU-time net is not what this shows (a sanitizer build runs several times slower).
    px_player_set_host_call_limits(p.player(), 0, 0);
    const Traces traces = script_content::run(p,
                                              "var s = 'x'; while (s.length < 2048) s = s + s;"
                                              "var found = 0; for (var i = 0; i < 5000; i++) {"
                                              " if (s.indexOf('y') < 0) found++; }"
                                              "trace(found);"
                                              "var parts = 0; var copied = 0;"
                                              "for (var k = 0; k < 200; k++) { parts += s.split('').length;"
                                              " copied += s.substr(1).toUpperCase().length; }"
                                              "trace(parts); trace(copied);");
    EXPECT_EQ(traces, (Traces{"5000", "409600", "409400"}));
    EXPECT_FALSE(player_is_aborted(p.player()));
}

// The thread's CPU time since `start` (ns).
int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The CPU-time net counts the thread's own CPU time: a step whose host waits (its output takes
// 40 ms a line, asleep) runs on far past the net's 30 ms of wall time, to its end.
TEST(ScriptBudgetTest, TheCpuTimeNetLetsAStepThatWaitsOnItsHostRunOn) {
    fixture::ContentPlayer p;
    px_player_set_host_call_limits(p.player(), 0, 30);
    p.host().on_debug([](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    const Traces traces = script_content::run(p, "for (var i = 0; i < 5; i++) trace('line ' + i); trace('done');");
    EXPECT_EQ(traces, (Traces{"line 0", "line 1", "line 2", "line 3", "line 4", "done"}));
    EXPECT_FALSE(player_is_aborted(p.player()));
}

// The net is looked at by a trace's bytes, not only by the interpreter between actions: once the
// host's writing of the (empty) line before has used the step's CPU time (it spins 40 ms of the
// thread's CPU time; the net is 10 ms), the long line traced two actions later counts its bytes
// toward the net, is refused and the step stops (-19) there.
TEST(ScriptBudgetTest, TheCpuTimeNetStopsALongTraceOnceTheTimeIsUsed) {
    fixture::ContentPlayer p;
    px_player_set_host_call_limits(p.player(), 0, 10);
    // The host's line for trace('').
    p.host().on_debug([](const std::string& line) {
        if (line != "<Trace> ") return;
        const int64_t until = thread_cpu_ns() + 40000000;
        while (thread_cpu_ns() < until) {}
    });
    const Traces traces = script_content::run(p,
                                              "function spinThenTrace(line) { trace(''); trace(line); }"
                                              "var s = 'x'; while (s.length < 8192) s = s + s;"
                                              "spinThenTrace('after ' + s); trace('end');");
    EXPECT_EQ(traces, (Traces{""}));
    EXPECT_TRUE(player_is_aborted(p.player()));
    EXPECT_EQ(player_abort_reason(p.player()), VM_ABORT_ACTION_LIMIT);
    EXPECT_EQ(p.player()->runtime.stopped_by, SCRIPT_LIMIT_CPU_TIME);
}

// A file of two frames: the first runs `setup`, the second stops and runs `call`; `tags`
// (definitions) come first.
std::vector<uint8_t> setup_then_call(const std::string& setup, const std::string& call,
                                     const std::vector<uint8_t>& tags = {}) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    fixture::SwfWriter w(h);
    w.raw(tags);
    for (const std::string& source : {setup, "stop(); " + call}) {
        const ascript::CompileResult r = ascript::compile_script(source, "test.as");
        EXPECT_TRUE(r.ok) << r.error.text();
        w.do_action(r.code).show_frame();
    }
    w.end();
    return w.finish();
}

// The member `name` of the root clip.
ScriptValue root_member(fixture::ContentPlayer& p, const char* name) {
    ScriptValue v = value_undefined();
    object_get_member(p.root_clip(), p.root_clip(), name, &v, nullptr);
    return v;
}

// The pixel (0xAARRGGBB) of BitmapData `b` of the root clip at (x, y).
uint32_t pixel_of_b(fixture::ContentPlayer& p, int32_t y, int32_t x = 0) {
    ValueGuard b;
    *b.get() = root_member(p, "b");
    BitmapDataObject* d = b->tag == VALUE_OBJECT ? bitmapdata_of(b->object) : nullptr;
    uint32_t pixel = 0xDEADu;
    if (d != nullptr) bitmap_store_get_pixel32(&d->store, x, y, &pixel);
    return pixel;
}

// The font of marks (endless_loops::FontOfMarks), then a static text of 1,048,320 of its marks in
// 4,111 records, the last of which ends in its square letter, placed on the root clip at depth 1.
std::vector<uint8_t> static_text_of_marks() {
    constexpr int kRecords = 4111;
    fixture::BitWriter text;
    // One bit a glyph's index, one its advance (none).
    text.u16(2).rect({0, 4000, 0, 400}).matrix(fixture::SwfMatrix{}).u8(1).u8(1);
    for (int r = 0; r < kRecords; ++r) {
        // The first record names the font, its colour (black) and the pen; the others only go on.
        if (r == 0) {
            text.u8(0x8F).u16(1).u8(0).u8(0).u8(0).u16(0).u16(300).u16(240);
        } else {
            text.u8(0x80);
        }
        text.u8(255);
        for (int g = 0; g < 255; ++g) text.bits(1, r + 1 == kRecords && g == 254 ? 1 : 0).sbits(1, 0);
        text.align();
    }
    text.u8(0);
    std::vector<uint8_t> tags = endless_loops::FontOfMarks();
    fixture::TagWriter more(8);
    more.tag(11, text.data());
    fixture::PlaceObject2 place;
    place.character = 2;
    more.place_object2(place);
    const std::vector<uint8_t> placed = more.bytes();
    tags.insert(tags.end(), placed.begin(), placed.end());
    return tags;
}

// The characters the text field `t` of the root clip holds (UINT32_MAX when there is none).
uint32_t length_of_t(fixture::ContentPlayer& p) {
    ValueGuard t;
    *t.get() = root_member(p, "t");
    TextFieldObject* f = t->tag == VALUE_OBJECT ? textfield_live(t->object) : nullptr;
    return f != nullptr ? text_length(&f->model) : UINT32_MAX;
}

// One native call whose work would far pass the host call's CPU time looks at the net while it
// runs, and the player is aborted (-19) inside it: what it had left to do is never done (the
// elements of a join not yet turned into text, the listeners of a broadcast not yet told, the
// lower rows of a draw, the spans of an HTML text not yet read (the field keeps its old text), the
// characters of a field not yet drawn), and nothing after it runs. The set-up runs in a step of its own under the engine's own
// limits.
TEST(ScriptBudgetTest, OneLongNativeCallStopsInsideItself) {
    // `s` holds 16,384 numbers (as many as an array holds) and pops one each time it is turned
    // into text; `a` holds `s` 16,384 times.
    const std::string popping =
        "var s = []; for (var i = 0; i < 16384; i++) s.push(i); s.toString = Array.prototype.pop;"
        "var a = []; for (var i = 0; i < 16384; i++) a.push(s);";
    // 16,384 listeners (as many as an array holds), each counting in `n` when it is told.
    const std::string listeners =
        "var n = 0; var b = {}; AsBroadcaster.initialize(b); var l = { m: function() { n++; } };"
        "for (var i = 0; i < 16384; i++) b.addListener({ m: l.m });";
    // A clip of a square that covers the 1 x 2880 bitmap `b` and 20,000 edges from its top to its
    // bottom, side by side: the rasterizer steps every one of them on every sub-row of the height.
    const std::string spikes =
        "var b = new flash.display.BitmapData(1, 2880, true, 0); var m = _root.createEmptyMovieClip('m', 1);"
        "m._visible = false; m.beginFill(0xFF0000); m.moveTo(0, 0); m.lineTo(2, 0); m.lineTo(2, 2880);"
        "m.lineTo(0, 2880); m.endFill(); var e = m.createEmptyMovieClip('e', 1); e.beginFill(0x0000FF);"
        "e.moveTo(0, 0); for (var i = 1; i <= 20000; i++) e.lineTo(i / 20, (i & 1) ? 2880 : 0); e.endFill();";
    // The field `t`'s own HTML output for two bold spans of two colours, its spans doubled to
    // 65,536 in the one paragraph (some 6 MB): the text set back in the call, whose reading of its
    // spans the net stops; the field holds "old" meanwhile.
    const std::string spans =
        "var t = _root.createTextField('t', 2, 0, 0, 200, 100); t.html = true;"
        "t.htmlText = \"<font color='#ff0000'><b>ab</b></font><font color='#0000ff'><b>ab</b></font>\";"
        "var one = t.htmlText; var s = one.substring(one.indexOf('>') + 1, one.lastIndexOf('<'));"
        "for (var i = 0; i < 15; i++) s = s + s; var h = one.substring(0, one.indexOf('>') + 1) + s + '</P>';"
        "t.htmlText = 'old';";
    // A field of 524,288 marks of no advance on one line, then a square letter at the same place
    // (endless_loops::FontOfMarks), laid out in the set-up: a draw walks every mark and places its
    // glyph, whose outline is empty, and the square's outline is rasterized only once the walk is
    // done, so only the walk can meet the net.
    const std::string marks =
        "var b = new flash.display.BitmapData(200, 20, true, 0); var t = _root.createTextField('t', 2, 0, 0, 200, 20);"
        "t.embedFonts = true; t.setNewTextFormat(new TextFormat('marks', 12)); var s = 'a';"
        "while (s.length < 500000) s = s + s; t.text = s + 'b'; var w = t.textWidth;";
    // A static text of a million marks ending in the square letter (static_text_of_marks): a draw
    // places each glyph of it before the square is rasterized.
    const std::string static_marks = "var b = new flash.display.BitmapData(200, 20, true, 0);";
    struct Case {
        const char* name;
        std::string setup;
        const char* call;
        uint32_t work;    // the bound of the call's step (0: as high as it goes)
        uint32_t cpu_ms;  // its CPU time (0: no net)
        uint8_t stopped_by;
    };
    const Case cases[] = {
        {"JoinUnderTheCpuTimeNet", popping, "a.join();", UINT32_MAX, 1, SCRIPT_LIMIT_CPU_TIME},
        {"BroadcastUnderTheCpuTimeNet", listeners, "b.broadcastMessage('m');", UINT32_MAX, 1, SCRIPT_LIMIT_CPU_TIME},
        {"DrawUnderTheCpuTimeNet", spikes, "b.draw(m);", UINT32_MAX, 100, SCRIPT_LIMIT_CPU_TIME},
        {"HtmlTextSetUnderTheCpuTimeNet", spans, "t.htmlText = h;", UINT32_MAX, 5, SCRIPT_LIMIT_CPU_TIME},
        {"DrawOfALineOfMarksUnderTheCpuTimeNet", marks, "b.draw(t);", UINT32_MAX, 5, SCRIPT_LIMIT_CPU_TIME},
        {"DrawOfAStaticTextOfMarksUnderTheCpuTimeNet", static_marks, "b.draw(_root);", UINT32_MAX, 5,
         SCRIPT_LIMIT_CPU_TIME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{32} << 20);
        const std::vector<uint8_t> tags = c.setup == marks          ? endless_loops::FontOfMarks()
                                          : c.setup == static_marks ? static_text_of_marks()
                                                                    : std::vector<uint8_t>{};
        ASSERT_EQ(
            p.open(setup_then_call(c.setup, std::string("trace('calling'); ") + c.call + " trace('returned');", tags)),
            0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        if (c.cpu_ms != 0) {
            // The net counted from the call's trace on: the frame's work before it is not the call's.
            fixture::NetFromTrace net(p, "calling", c.cpu_ms, c.work);
            p.step();
        } else {
            px_player_set_host_call_limits(p.player(), c.work, c.cpu_ms);
            p.step();
        }
        EXPECT_EQ(p.take_traces(), (Traces{"calling"}));
        EXPECT_TRUE(player_is_aborted(p.player()));
        EXPECT_EQ(player_abort_reason(p.player()), VM_ABORT_ACTION_LIMIT);
        EXPECT_EQ(p.player()->runtime.stopped_by, c.stopped_by);
        if (c.setup == popping) {
            ValueGuard s;
            *s.get() = root_member(p, "s");
            ASSERT_EQ(s->tag, VALUE_OBJECT);
            const uint32_t left = array_length(s->object);
            EXPECT_LT(left, 16384u);  // the join started
            EXPECT_GT(left, 0u);      // and stopped before its last elements
        } else if (c.setup == listeners) {
            ValueGuard n;
            *n.get() = root_member(p, "n");
            ASSERT_EQ(n->tag, VALUE_NUMBER);
            EXPECT_LT(n->number.integer, 16384);  // the broadcast stopped before its last listeners
        } else if (c.setup == spans) {
            // The set stopped inside its reading of the spans keeps none of them: the field keeps
            // its old text.
            EXPECT_EQ(length_of_t(p), 3u);
        } else if (c.setup == marks) {
            EXPECT_EQ(length_of_t(p), 524289u);  // the field keeps its text
            EXPECT_EQ(pixel_of_b(p, 6, 6), 0u);  // and the walk stopped before its last letter
        } else if (c.setup == static_marks) {
            EXPECT_EQ(pixel_of_b(p, 10, 4), 0u);  // the walk stopped before the square
        } else {
            // The draw stopped inside itself keeps nothing of what it drew.
            EXPECT_EQ(pixel_of_b(p, 0), 0u);
            EXPECT_EQ(pixel_of_b(p, 2879), 0u);
        }
    }
}

// The host call's bound counts the interpreter's actions only: a frame of broadcasts to 1,000
// listeners, none of which has the method (the cheapest listeners to tell), runs to its end under
// the default limits.
TEST(ScriptBudgetTest, AFrameOfBroadcastsToManyListenersRunsToItsEnd) {
    fixture::ContentPlayer p;
    const Traces traces =
        script_content::run(p,
                            "var b = {}; AsBroadcaster.initialize(b); for (var i = 0; i < 1000; i++) b.addListener({});"
                            "for (var r = 0; r < 2000; r++) b.broadcastMessage('m'); trace(r);");
    EXPECT_EQ(traces, (Traces{"2000"}));
    EXPECT_FALSE(player_is_aborted(p.player()));
}

}  // namespace
