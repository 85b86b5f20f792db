// CLumiqHalWin32 on the headless platform: content opened from the content folder, the engine
// timer driving steps, input and the key table, events, painting, the canvas reset, faults, data
// files and their names, and the edit control.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/host_command_shims.h"
#include "player/host_shims.h"
#include "classes/key_object.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "lumiq/hal_win32.h"
#include "lumiq/host_services.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "lumiq/pxs.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"
#include "player/player.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "classes/script_content.h"
#include "script_compiler.h"
#include "support/action_assembler.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;
using fixture::SwfHeader;
using fixture::SwfWriter;
using fixture::TwipsRect;

constexpr uint32_t kHeap = 4u << 20;

std::filesystem::path scratch_folder(const std::string& name) {
    auto folder = std::filesystem::path(LUMIQ_BINARY_DIR) / "scratch" / ("host_class_" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Frame 1 registers a listener for the host event "SUBWAY" that traces its arguments joined
// by "|" and traces every frame; the movie loops over `frames` frames.
std::vector<uint8_t> listening_movie(uint8_t version = 8, uint16_t frames = 2) {
    SwfHeader h;
    h.version = version;
    h.frame_count = frames;
    h.frame_rate = 10 << 8;
    SwfWriter w(h);
    w.set_background_color(0xFF, 0, 0);
    ActionAssembler a;
    a.push({PushValue::string("l"), PushValue::integer(0), PushValue::string("Object")})
        .op("NewObject")
        .op("SetVariable");
    a.push({PushValue::string("l")}).op("GetVariable").push({PushValue::string("onEvent")});
    a.define_function("", {"a", "b", "c"});
    a.push({PushValue::string("a")}).op("GetVariable").push({PushValue::string("|")}).op("StringAdd");
    a.push({PushValue::string("b")}).op("GetVariable").op("StringAdd").push({PushValue::string("|")}).op("StringAdd");
    a.push({PushValue::string("c")}).op("GetVariable").op("StringAdd").op("Trace");
    a.end_function();
    a.op("SetMember");
    a.push({PushValue::string("l")}).op("GetVariable");
    a.push({PushValue::integer(1), PushValue::string("ExtendedEvents")}).op("GetVariable");
    a.push({PushValue::string("SUBWAY")})
        .op("GetMember")
        .push({PushValue::string("addListener")})
        .op("CallMethod")
        .op("Pop");
    a.end();
    w.do_action(a.bytes());
    for (uint16_t i = 0; i < frames; ++i) {
        ActionAssembler t;
        t.push({PushValue::string("frame " + std::to_string(i))}).op("Trace").end();
        w.do_action(t.bytes()).show_frame();
    }
    w.end();
    return w.finish();
}

// Counts what the engine asks of the timer and records trace lines; `fault_on_refresh` makes the
// canvas refresh throw, as a fault inside the engine step would.
class TestHost : public CLumiqHalWin32 {
public:
    using CLumiqHalWin32::CLumiqHalWin32;
    void time_setTimer(uint32_t delay) override {
        timer_arms += 1;
        CLumiqHalWin32::time_setTimer(delay);
    }
    void canvas_refresh(const _lqRect* rect) override {
        if (fault_on_refresh) throw std::runtime_error("fault");
        if (segv_on_refresh) access_fault();
        CLumiqHalWin32::canvas_refresh(rect);
    }
    int32_t misc_notify(_lqNotify code) override {
        if (segv_on_notice != 0 && code == segv_on_notice) access_fault();
        notices.push_back(code);
        return 1;
    }
    // The host class saves no images; an application that wants them overrides the encoder, as
    // this one does when asked.
    uint8_t compression_encodeImage(lqWord bitmap, lqWord data_out, lqWord size_out) override {
        if (!encode_png) return CLumiqHalWin32::compression_encodeImage(bitmap, data_out, size_out);
        return lqHostServices::EncodePng(this, reinterpret_cast<const _lqDecodedImage*>(bitmap),
                                         reinterpret_cast<uint8_t**>(data_out), reinterpret_cast<uint32_t*>(size_out));
    }
    void misc_debugOut(uint8_t, const char*, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) override {
        const char* text = reinterpret_cast<const char*>(a0);
        if (!segv_on_trace.empty() && segv_on_trace == text) access_fault();
        traces.emplace_back(text);
    }
    // A write to a page nobody may touch: a real access fault, as a stray pointer gives.
    void access_fault() {
        if (segv_page != nullptr) munmap(segv_page, 4096);
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        segv_page = page;
        *static_cast<volatile int*>(page) = 1;
    }
    using CLumiqHalWin32::ApplyInputTextValue;
    using CLumiqHalWin32::LogMessage;
    int timer_arms = 0;
    bool encode_png = false;
    bool fault_on_refresh = false;
    bool segv_on_refresh = false;
    std::string segv_on_trace;     // a trace of this text faults
    _lqNotify segv_on_notice = 0;  // a notification of this code faults
    void* segv_page = nullptr;
    std::vector<std::string> traces;
    std::vector<_lqNotify> notices;
};

struct WindowJournal {
    std::vector<platform::Message> messages;
};

intptr_t journal_proc(void* context, platform::WindowHandle window, uint32_t message, uintptr_t wparam,
                      intptr_t lparam) {
    static_cast<WindowJournal*>(context)->messages.push_back({window, message, wparam, lparam, 0});
    return 0;
}

class HostClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = scratch_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        platform = std::make_unique<platform::HeadlessPlatform>(folder);
        window = platform->windows().create_window(platform::WindowParams{u"main", 64, 64, journal_proc, &journal});
        const _lqRect canvas{0, 0, 64, 64};
        host = std::make_unique<TestHost>(platform->platform(), window, &canvas, kHeap, kHeap * 2);
    }
    void TearDown() override { host.reset(); }

    int32_t open(const std::vector<uint8_t>& movie) {
        write_file(folder / "movie.swf", movie);
        return host->OpenFile(u"movie.swf");
    }
    bool saw_message(uint32_t message, uintptr_t* wparam = nullptr) {
        platform->windows().pump();
        for (const auto& m : journal.messages) {
            if (m.message != message) continue;
            if (wparam != nullptr) *wparam = m.wparam;
            return true;
        }
        return false;
    }

    std::filesystem::path folder;
    std::unique_ptr<platform::HeadlessPlatform> platform;
    WindowJournal journal;
    platform::WindowHandle window{};
    std::unique_ptr<TestHost> host;
};

// A host made on the window "none" arms thread timers under its own name: each re-arming
// replaces the last, so it steps as often as a host on a window.
TEST_F(HostClassTest, AHostWithoutAWindowStepsAsOftenAsOneWithAWindow) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    const _lqRect canvas{0, 0, 64, 64};
    TestHost windowless(platform->platform(), platform::WindowHandle::none, &canvas, kHeap, kHeap * 2);
    write_file(folder / "other.swf", listening_movie());
    ASSERT_EQ(windowless.OpenFile(u"other.swf"), LQ_RESULT_OK);
    const int with_window = host->timer_arms;
    const int without = windowless.timer_arms;
    // Short enough that piled-up timers, which double at every step, fail fast rather than hang.
    platform->advance(300);
    EXPECT_GE(host->timer_arms - with_window, 3);
    EXPECT_NEAR(windowless.timer_arms - without, host->timer_arms - with_window, 2);
    windowless.time_killTimer();
    const int killed_at = windowless.timer_arms;
    host->time_killTimer();
    platform->advance(300);
    EXPECT_EQ(windowless.timer_arms, killed_at) << "a killed engine timer stays dead";
}

TEST_F(HostClassTest, WithoutContentEveryMethodAnswersItsCode) {
    platform::CanvasBuffer565 screen;
    ASSERT_TRUE(screen.reset(64, 64));
    const _lqRect all{0, 0, 64, 64};
    EXPECT_EQ(host->Paint(screen.canvas(), &all, 0, 0), 0);
    EXPECT_EQ(host->TransparentPaint(screen.canvas(), &all, &all, 0), 0);
    EXPECT_EQ(host->Play(), LQ_RESULT_NO_CONTENT);
    EXPECT_EQ(host->MouseEvent(platform::WM_LBUTTONDOWN, 1, 1), LQ_RESULT_NO_CONTENT);
    EXPECT_EQ(host->KeyDown('A'), LQ_RESULT_NO_CONTENT);
    EXPECT_EQ(host->SendEvent(u"s", u"SUBWAY"), LQ_RESULT_NO_CONTENT);
    EXPECT_EQ(host->IsPaused(), 0);
    EXPECT_EQ(host->GetAccessRightToEngine(kWaitInfinite), 0);
    EXPECT_EQ(host->OpenFile(nullptr), LQ_RESULT_BAD_ARGUMENT);
    const uint8_t few[9] = {};
    EXPECT_EQ(host->OpenBuffer(few, 9, 1, nullptr), LQ_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(host->MouseEvent(platform::WM_KEYDOWN, 1, 1), LQ_RESULT_BAD_ARGUMENT);
    // Same size: the canvas only moves, even without a player.
    const _lqRect moved{10, 20, 74, 84};
    EXPECT_EQ(host->ResetCanvasArea(&moved), LQ_RESULT_OK);
    EXPECT_EQ(host->CanvasRect().left, 10);
}

TEST_F(HostClassTest, TheEngineTimerDrivesFramesAndTheCanvasReachesTheWindow) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    EXPECT_EQ(host->IsContentLoaded(), 1);
    platform->advance(500);
    std::vector<std::string> frames;
    for (const auto& t : host->traces) {
        if (t.rfind("frame ", 0) == 0) frames.push_back(t);
    }
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], "frame 0");
    EXPECT_EQ(frames[2], "frame 0") << "the stage loops after an open through the host";
    // The renderer drew the white background and the window was asked to repaint.
    EXPECT_EQ(host->Canvas().pixels[0], 0xF800);
    platform::CanvasBuffer565 screen;
    screen.reset(64, 64);
    const _lqRect all{0, 0, 64, 64};
    EXPECT_EQ(host->Paint(screen.canvas(), &all, 0, 0), 1);
    EXPECT_EQ(screen.at(5, 5), 0xF800);
    uint32_t count = 0;
    const _lqRect* rects = nullptr;
    lqCore_getDirtyRect(host->GetEngine(), &count, &rects);
    EXPECT_LE(count, 4u);
}

TEST_F(HostClassTest, KeysPassLettersAndDigitsAndMapTheRestThroughTheTable) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    struct Case {
        int32_t host_key;
        int32_t engine_key;  // -1: nothing reaches the engine
    };
    const Case cases[] = {{'A', 'A'}, {'5', '5'}, {0x1B, 32}, {0x23, 0x23}, {0x26, 14}, {0x09, 18}, {0x13, -1}};
    for (const Case& c : cases) {
        ScriptRuntime* rt = &host->GetEngine()->runtime;
        EXPECT_EQ(host->KeyDown(c.host_key), PX_OK) << c.host_key;
        if (c.engine_key >= 0) {
            EXPECT_TRUE(key_state_is_down(rt, static_cast<uint32_t>(c.engine_key))) << c.host_key;
            px_player_key_up(host->GetEngine(), c.engine_key);
        }
    }
    EXPECT_FALSE(key_state_is_down(&host->GetEngine()->runtime, 0x13)) << "a code without a row reaches nothing";
}

TEST_F(HostClassTest, EventsReachListenersAndBadFormatsSendNothing) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    platform->advance(100);
    host->traces.clear();
    EXPECT_EQ(host->SendEvent(u"ssd", u"SUBWAY", u"SEARCH_PATH", -5), PX_OK);
    ASSERT_EQ(host->traces.size(), 1u);
    EXPECT_EQ(host->traces[0], "SEARCH_PATH|-5|undefined");
    EXPECT_EQ(host->SendEvent(u"s", u"NOBODY"), PX_EVENT_NOT_TAKEN);
    host->traces.clear();
    EXPECT_EQ(host->SendEvent(u"sx", u"SUBWAY", 1), LQ_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(host->SendEvent(u"ssssssssssssssss"), LQ_RESULT_BAD_ARGUMENT);
    EXPECT_TRUE(host->traces.empty());
}

TEST_F(HostClassTest, OlderContentTakesEventsByFrameLabel) {
    SwfHeader h;
    h.version = 5;
    h.frame_count = 2;
    SwfWriter w(h);
    w.show_frame().frame_label("event@GO");
    ActionAssembler a;
    a.push({PushValue::string("went")}).op("Trace").end();
    w.do_action(a.bytes()).show_frame().end();
    ASSERT_EQ(open(w.finish()), LQ_RESULT_OK);
    platform->advance(100);
    host->traces.clear();
    EXPECT_EQ(host->SendEvent(u"s", u"GO"), PX_OK);
    EXPECT_EQ(host->traces, std::vector<std::string>{"went"});
    EXPECT_EQ(host->SendEvent(u"s", u"STAY"), PX_EVENT_NOT_TAKEN);
}

TEST_F(HostClassTest, APressLongAfterThePreviousOneStepsAtOnce) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    platform->advance(1000);
    const int before = host->timer_arms;
    host->MouseEvent(platform::WM_LBUTTONDOWN, 5, 5);  // more than 200 ms after the (none) previous press
    EXPECT_GT(host->timer_arms, before) << "the immediate step re-arms the engine timer";
    host->MouseEvent(platform::WM_LBUTTONUP, 5, 5);
    platform->clock().move_to(platform->clock().monotonic_ms() + 150);
    const int after_first = host->timer_arms;
    host->MouseEvent(platform::WM_LBUTTONDOWN, 5, 5);
    EXPECT_EQ(host->timer_arms, after_first) << "150 ms after the previous press: no immediate step";
}

// Both kinds of fault inside a timer step, an exception and an access fault, reach the window
// as its fault message; the process goes on and the lock is free again.
TEST_F(HostClassTest, AFaultInsideATimerStepIsReportedToTheWindow) {
    struct sigaction before {};
    sigaction(SIGSEGV, nullptr, &before);
    for (const bool access_fault : {false, true}) {
        SCOPED_TRACE(access_fault ? "access fault" : "exception");
        TearDown();
        SetUp();
        ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
        (access_fault ? host->segv_on_refresh : host->fault_on_refresh) = true;
        platform->advance(200);
        uintptr_t reason = 99;
        EXPECT_TRUE(saw_message(kEngineFaultMessage, &reason));
        EXPECT_EQ(reason, 0u) << "the player is not marked aborted";
        // The lock was given back: the application can still take it.
        EXPECT_EQ(host->GetAccessRightToEngine(0), 1);
        host->ReleaseAccessRightToEngine();
        if (host->segv_page != nullptr) munmap(host->segv_page, 4096);
        host->segv_on_refresh = false;
        host->fault_on_refresh = false;
    }
    // A fault after the step is the process's own again: its handler is back.
    struct sigaction now {};
    sigaction(SIGSEGV, nullptr, &now);
    EXPECT_EQ(reinterpret_cast<void*>(now.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
}

// A fault deep inside nested script calls, after most of a budget was spent, leaves no nesting
// behind: the next step (here the one a press runs, as the fault left the engine timer unarmed)
// runs a frame that needs a fresh budget, and a Call made from calls nested ten deep still runs;
// nor does a fault while a loader holds the abort notices back keep them back afterwards.
TEST_F(HostClassTest, AfterAFaultInNestedCallsScriptRunsAsBefore) {
    auto compiled = [](const char* source) {
        const ascript::CompileResult r = ascript::compile_script(source, "frame.as");
        EXPECT_TRUE(r.ok) << r.error.text();
        return r.code;
    };
    SwfHeader h;
    h.version = 8;
    h.frame_count = 3;
    h.frame_rate = 10 << 8;
    SwfWriter w(h);
    // Frame 1: calls nest 250 deep (the limit of script calls is 256); the deepest spends most of
    // a budget in a loop, then traces "boom", which faults in the host.
    w.do_action(
        compiled("function burn() { var k = 0; while (k < 150000) { k++; } }"
                 "function dive(n) { if (n < 250) { dive(n + 1); } else { burn(); trace('boom'); } }"
                 "dive(1);"));
    w.show_frame();
    // Frame 2: a loop that needs most of a budget of its own, then a Call from ten calls deep.
    w.do_action(
        compiled("stop(); var n = 0; while (n < 150000) { n++; }"
                 "function deep(d) { if (d > 0) { return deep(d - 1); } call('3'); return 'called ' + n; }"
                 "trace(deep(10)); trace('step done');"));
    w.show_frame();
    w.do_action(compiled("trace('frame 3 ran');"));
    w.show_frame();
    w.end();
    ASSERT_EQ(open(w.finish()), LQ_RESULT_OK);
    host->segv_on_trace = "boom";
    platform->advance(150);
    ASSERT_TRUE(saw_message(kEngineFaultMessage));
    EXPECT_TRUE(host->traces.empty());
    platform->advance(150);
    host->MouseEvent(platform::WM_LBUTTONDOWN, 5, 5);
    EXPECT_EQ(host->traces, (std::vector<std::string>{"frame 3 ran", "called 150000", "step done"}));
    EXPECT_FALSE(player_is_aborted(host->GetEngine()));

    // The host faults when asked whether to go on with the version 9 asset that frame 1 adds,
    // while the asset's loader holds abort notices back: the runaway loop of the next step still
    // reaches the host as a fatal error.
    SwfHeader newer;
    newer.version = 9;
    SwfWriter asset(newer);
    asset.show_frame().end();
    write_file(folder / "asset9.swf", asset.finish());
    h.frame_count = 2;
    SwfWriter looping(h);
    looping.do_action(compiled("PXExt.addAsset('asset9.swf'); trace('asset added');")).show_frame();
    looping.do_action(compiled("stop(); while (true) {}")).show_frame();
    looping.end();
    ASSERT_EQ(open(looping.finish()), LQ_RESULT_OK);
    journal.messages.clear();
    host->traces.clear();
    host->segv_on_notice = LQ_NOTIFY_MAY_CONTINUE;
    platform->advance(150);
    ASSERT_TRUE(saw_message(kEngineFaultMessage));
    EXPECT_TRUE(host->traces.empty());
    host->segv_on_notice = 0;
    host->notices.clear();
    platform->advance(150);
    host->MouseEvent(platform::WM_LBUTTONDOWN, 5, 5);
    EXPECT_TRUE(player_is_aborted(host->GetEngine()));
    EXPECT_EQ(host->notices, std::vector<_lqNotify>{LQ_NOTIFY_ERROR});
    if (host->segv_page != nullptr) munmap(host->segv_page, 4096);
}

// A movie that content loads into level 1 or into a clip and that is missing or broken is
// dropped: the main timeline plays on, and the host hears of no fatal error, as the player got
// over the broken movie by itself. A load into level 0 unloads the main movie as it opens (what
// content asks for when it replaces that movie), so nothing plays on there: a missing file leaves
// the stage empty, and a broken one stops the player and the host hears of it.
TEST_F(HostClassTest, AMovieThatFailsToLoadIsDroppedAndTheMainTimelinePlaysOn) {
    // A header that promises a body the file does not hold.
    std::vector<uint8_t> broken_header = {'F', 'W', 'S', 8, 0xFF, 0xFF, 0, 0};
    broken_header.resize(48, 0xEE);
    write_file(folder / "broken_header.swf", broken_header);
    // A valid header and first frame, then a tag that claims 100000 bytes the file lacks.
    SwfHeader h;
    h.version = 8;
    SwfWriter body(h);
    body.show_frame().raw({0x3F, 0x03, 0xA0, 0x86, 0x01, 0x00, 0, 0, 0, 0});
    write_file(folder / "broken_body.swf", body.finish());

    const std::vector<std::string> played_on = {"frame 1", "frame 2", "frame 3", "frame 1"};
    const std::vector<std::string> replaced = {"frame 1"};
    struct Case {
        const char* load;
        const std::vector<std::string>* traces;
        int32_t aborted;  // the abort reason the player is left with, and the host told of
    };
    const Case cases[] = {
        {"loadMovieNum('missing.swf', 1);", &played_on, 0},
        {"loadMovieNum('broken_header.swf', 1);", &played_on, 0},
        {"loadMovieNum('broken_body.swf', 1);", &played_on, 0},
        {"createEmptyMovieClip('c', 1).loadMovie('missing.swf');", &played_on, 0},
        {"createEmptyMovieClip('c', 1).loadMovie('broken_header.swf');", &played_on, 0},
        {"createEmptyMovieClip('c', 1).loadMovie('broken_body.swf');", &played_on, 0},
        {"loadMovieNum('missing.swf', 0);", &replaced, 0},
        {"this.loadMovie('broken_header.swf');", &replaced, -8},
    };
    h.frame_count = 3;
    h.frame_rate = 10 << 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        SwfWriter w(h);
        const std::string frames[] = {std::string("trace('frame 1'); ") + c.load, "trace('frame 2');",
                                      "trace('frame 3');"};
        for (const std::string& frame : frames) {
            const ascript::CompileResult code = ascript::compile_script(frame, "frame.as");
            ASSERT_TRUE(code.ok) << code.error.text();
            w.do_action(code.code).show_frame();
        }
        w.end();
        ASSERT_EQ(open(w.finish()), LQ_RESULT_OK);
        host->traces.clear();
        host->notices.clear();
        platform->advance(350);
        EXPECT_EQ(host->traces, *c.traces);
        EXPECT_EQ(std::count(host->notices.begin(), host->notices.end(), LQ_NOTIFY_ERROR), c.aborted != 0 ? 1 : 0);
        EXPECT_EQ(lqCore_getAbortedReason(host->GetEngine()), c.aborted);
    }
}

// A movie that content loads in place of the main one becomes the main movie as an opened file
// does: the view is made for its stage (a 32 x 32 pixel stage fills the 64 x 64 canvas, where the
// view of the 240 x 320 stage before it showed it 6 pixels wide), it plays, and the host hears
// that content was opened.
TEST_F(HostClassTest, AMovieLoadedInPlaceOfTheMainOneIsShownAndAnnouncedAsAnOpenedOne) {
    SwfHeader small;
    small.version = 8;
    small.frame = TwipsRect{0, 32 * 20, 0, 32 * 20};
    SwfWriter replacement(small);
    const ascript::CompileResult square = ascript::compile_script(
        "trace('replacement'); beginFill(0x0000FF); moveTo(0, 0); lineTo(32, 0); lineTo(32, 32); lineTo(0, 32); "
        "endFill();",
        "square.as");
    ASSERT_TRUE(square.ok) << square.error.text();
    replacement.do_action(square.code).show_frame().end();
    write_file(folder / "small.swf", replacement.finish());

    SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    h.frame_rate = 10 << 8;
    SwfWriter w(h);
    const ascript::CompileResult load =
        ascript::compile_script("trace('main'); loadMovieNum('small.swf', 0);", "main.as");
    ASSERT_TRUE(load.ok) << load.error.text();
    w.do_action(load.code).show_frame().show_frame().end();
    ASSERT_EQ(open(w.finish()), LQ_RESULT_OK);
    host->notices.clear();
    platform->advance(350);
    EXPECT_EQ(host->traces, (std::vector<std::string>{"main", "replacement"}));
    EXPECT_EQ(std::count(host->notices.begin(), host->notices.end(), LQ_NOTIFY_CONTENT_OPENED), 1);
    EXPECT_EQ(lqCore_getAbortedReason(host->GetEngine()), 0);
    for (const int at : {2, 31, 61}) EXPECT_EQ(platform::canvas_row(host->Canvas(), at)[at], 0x001F) << at;
}

TEST_F(HostClassTest, ANewCanvasSizeReplacesTheCanvasAndTellsThePlayer) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    platform->advance(100);
    const _lqRect bigger{0, 0, 80, 40};
    EXPECT_EQ(host->ResetCanvasArea(&bigger), LQ_RESULT_OK);
    EXPECT_EQ(host->Canvas().width, 80);
    platform->advance(200);
    EXPECT_EQ(platform::canvas_row(host->Canvas(), 39)[79], 0xF800) << "the player draws into the new canvas";
}

TEST_F(HostClassTest, TheLockIsRecursiveAndIdlePauseStopsThePlayer) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    ASSERT_EQ(host->GetAccessRightToEngine(kWaitInfinite), 1);
    EXPECT_EQ(host->GetAccessRightToEngine(10), 1);
    host->ReleaseAccessRightToEngine();
    host->ReleaseAccessRightToEngine();
    host->PauseOnIdle(1, 3000);
    host->WakeUpFromIdlePause();
    platform->advance(3100);
    EXPECT_EQ(host->IsPaused(), 1);
    host->KeyDown('A');
    EXPECT_EQ(host->IsPaused(), 0) << "input wakes the player";
}

TEST(HostClassFiles, DataFileNamesTakeTheTextAfterTheFirstUnderscore) {
    struct Case {
        const char* key;
        const char16_t* name;  // null: refused
    };
    const Case cases[] = {
        {"V_Tramwise_settings", u"Tramwise_settings.dat"},
        {"QV_Tramwise_settings", u"Tramwise_settings.dat"},
        {"plain", u"plain.dat"},
        {"V_", nullptr},
        {"V_../up", nullptr},
        {"V_a/b", nullptr},
        {"V_a\\b", nullptr},
        {"V_C:x", nullptr},
        {"V_..", nullptr},
        {"", nullptr},
        // Code page text names the file by its characters: "한_글", "_글" and "한" apart.
        {"V_\xC7\xD1_\xB1\xDB", u"\uD55C_\uAE00.dat"},
        {"V__\xB1\xDB", u"_\uAE00.dat"},
        {"V_\xC7\xD1", u"\uD55C.dat"},
        // Bytes that are no character of the code page would be dropped, the name then sharing the
        // file of the name without them: refused.
        {"V_\xC7\xD1\x80", nullptr},
        {"V_x\xC7", nullptr},
        {"V_\xFFx", nullptr},
    };
    for (const Case& c : cases) {
        char16_t name[260];
        const bool ok = CLumiqHalWin32::DataFileName(c.key, name, 260);
        EXPECT_EQ(ok, c.name != nullptr) << c.key;
        if (ok && c.name != nullptr) {
            EXPECT_EQ(std::u16string(name), std::u16string(c.name)) << c.key;
        }
    }
}

TEST_F(HostClassTest, ContentPathsStayInTheContentFolderAndDataRoundTrips) {
    write_file(folder / "inside.bin", {1, 2, 3});
    const char* refused[] = {"../inside.bin", "/etc/passwd", "C:inside.bin", "a\\..\\..\\inside.bin", ""};
    for (const char* path : refused) {
        _lqString s{LQ_STRING_NATIVE, 0, static_cast<uint16_t>(std::strlen(path)), const_cast<char*>(path)};
        EXPECT_EQ(host->file_open(&s, LQ_FILE_READ), nullptr) << path;
    }
    _lqString inside{LQ_STRING_NATIVE, 0, 10, const_cast<char*>("inside.bin")};
    void* file = host->file_open(&inside, LQ_FILE_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(host->file_getSize(file), 3u);
    EXPECT_EQ(host->file_seek(file, static_cast<_lqHALFileOrigin>(3), 0), 0);
    EXPECT_EQ(host->file_seek(file, LQ_FILE_ORIGIN_START, 1), 1);
    uint8_t buffer[4] = {};
    EXPECT_EQ(host->file_read(file, buffer, 4), 2u);
    host->file_close(file);

    const uint8_t blob[] = {9, 8, 7};
    host->file_saveData("V_Tramwise_so", LQ_DATA_SHARED_OBJECT, blob, 3);
    uint8_t* data = nullptr;
    int32_t size = -1;
    host->file_loadData("QV_Tramwise_so", LQ_DATA_SHARED_OBJECT, &data, &size);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(data[2], 7);
    host->memory_free(data);
    host->file_loadData("V_../escape", LQ_DATA_SHARED_OBJECT, &data, &size);
    EXPECT_EQ(size, 0);
}

// The data files stay within the store's bounds, 128 files and a megabyte, counted across saves:
// a new file past either is refused and writes nothing, a file replaced counts as its new size
// only, and what another save made room for is taken.
TEST_F(HostClassTest, DataSavesKeepTheStoresBoundsAcrossSaves) {
    const auto saved = [&](const std::string& name) { return std::filesystem::exists(folder / (name + ".dat")); };
    const auto size_of = [&](const std::string& name) { return std::filesystem::file_size(folder / (name + ".dat")); };
    const uint8_t small[] = {1, 2, 3, 4};
    for (int i = 0; i < 130; ++i) {
        const std::string key = "V_f" + std::to_string(i);
        host->file_saveData(key.c_str(), LQ_DATA_SHARED_OBJECT, small, sizeof small);
    }
    EXPECT_TRUE(saved("f127"));
    EXPECT_FALSE(saved("f128"));
    EXPECT_FALSE(saved("f129"));
    // Full: a file replaced still takes its new bytes, up to the megabyte with the others.
    const std::vector<uint8_t> big((1u << 20) - 127 * sizeof small, 7);
    host->file_saveData("V_f0", LQ_DATA_SHARED_OBJECT, big.data(), static_cast<int32_t>(big.size()));
    EXPECT_EQ(size_of("f0"), big.size());
    const std::vector<uint8_t> over(big.size() + 1, 7);
    host->file_saveData("V_f1", LQ_DATA_SHARED_OBJECT, over.data(), static_cast<int32_t>(over.size()));
    EXPECT_EQ(size_of("f1"), sizeof small);
    // The big file made small again leaves room for the other to grow.
    host->file_saveData("V_f0", LQ_DATA_SHARED_OBJECT, small, sizeof small);
    host->file_saveData("V_f1", LQ_DATA_SHARED_OBJECT, big.data(), static_cast<int32_t>(big.size()));
    EXPECT_EQ(size_of("f0"), sizeof small);
    EXPECT_EQ(size_of("f1"), big.size());
    EXPECT_FALSE(saved("f128"));
}

// A download is a data file under its bare name, reached again as "file://" variables of that
// name; it never replaces what is stored there, and it counts in the store's bound.
TEST_F(HostClassTest, DownloadsAreDataFilesThatKeepWhatIsStored) {
    const auto content = [&](const std::string& file) {
        std::ifstream in(folder / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const uint8_t kept[] = {'k'};
    host->file_saveData("V_kept", LQ_DATA_SHARED_OBJECT, kept, 1);
    const uint8_t fetched[] = {'d', 'd'};
    host->file_saveData("kept", LQ_DATA_DOWNLOAD, fetched, 2);
    EXPECT_EQ(content("kept.dat"), "k");
    host->file_saveData("song.mp3", LQ_DATA_DOWNLOAD, fetched, 2);
    EXPECT_EQ(content("song.mp3.dat"), "dd");
    const uint8_t again[] = {'x'};
    host->file_saveData("song.mp3", LQ_DATA_DOWNLOAD, again, 1);
    EXPECT_EQ(content("song.mp3.dat"), "dd");
    uint8_t* data = nullptr;
    int32_t size = 0;
    host->file_loadData("song.mp3", LQ_DATA_VARIABLES, &data, &size);
    ASSERT_EQ(size, 2);
    host->memory_free(data);
    // The store holds a megabyte: a download that would pass it writes nothing.
    const std::vector<uint8_t> big(1u << 20, 7);
    host->file_saveData("big.bin", LQ_DATA_DOWNLOAD, big.data(), static_cast<int32_t>(big.size()));
    EXPECT_FALSE(std::filesystem::exists(folder / "big.bin.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder / "big.bin"));
}

// A compressed movie may truly inflate to more than the heap may ever grow to: the host refuses
// the block and the open fails out of memory instead of taking the machine's memory.
TEST_F(HostClassTest, AMovieInflatingBeyondTheHeapMaximumIsRefused) {
    const struct {
        size_t padding;
        int32_t result;
    } cases[] = {{size_t{1} << 20, LQ_RESULT_OK}, {size_t{9} << 20, PX_OUT_OF_MEMORY}};
    for (const auto& c : cases) {
        SwfHeader h;
        h.version = 8;
        h.signature = fixture::ContentSignature::CWS;
        SwfWriter w(h);
        w.show_frame().end();
        // Never read past the end tag, but declared and inflated with the rest; a pattern that
        // packs well, though not so well that the declared length looks forged.
        std::vector<uint8_t> padding(c.padding);
        for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<uint8_t>(i * 7);
        w.raw(padding);
        EXPECT_EQ(open(w.finish()), c.result) << c.padding;
    }
}

// Every content load (loadMovie, loadVariables, LoadVars, XML, Sound) reads through the host's
// file open: a symbolic link in the content folder is followed only while it stays inside.
TEST_F(HostClassTest, SymbolicLinksLeadingOutOfTheContentFolderAreRefused) {
    const std::filesystem::path outside = folder.parent_path() / (folder.filename().string() + "_secret.txt");
    write_file(outside, {'s'});
    write_file(folder / "real.txt", {'r'});
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_symlink(outside, folder / "abs.txt");
    std::filesystem::create_symlink("../" + outside.filename().string(), folder / "up.txt");
    std::filesystem::create_directory_symlink("..", folder / "linkdir");
    std::filesystem::create_directory_symlink("..", folder / "sub" / "back");
    std::filesystem::create_symlink("real.txt", folder / "alias.txt");
    std::filesystem::create_symlink("missing.txt", folder / "dangling.txt");
    const struct {
        std::string name;
        bool opens;
    } cases[] = {
        {"real.txt", true},
        {"alias.txt", true},
        {"sub/back/real.txt", true},
        {"abs.txt", false},
        {"up.txt", false},
        {"dangling.txt", false},
        {"linkdir/" + outside.filename().string(), false},
        {"sub/back/linkdir/real.txt", false},
    };
    for (const auto& c : cases) {
        _lqString s{LQ_STRING_NATIVE, 0, static_cast<uint16_t>(c.name.size()), const_cast<char*>(c.name.c_str())};
        void* file = host->file_open(&s, LQ_FILE_READ);
        EXPECT_EQ(file != nullptr, c.opens) << c.name;
        if (file != nullptr) host->file_close(file);
    }
    std::filesystem::remove(outside);
}

// A save is written to a fresh staging file and moved over the old one: a link planted at the
// staging name is replaced, never written through.
TEST_F(HostClassTest, ASavedDataFileIsNeverWrittenThroughALinkAtItsStagingName) {
    const std::filesystem::path victim = folder.parent_path() / (folder.filename().string() + "_victim");
    write_file(victim, {'v'});
    std::filesystem::create_symlink(victim, folder / "Tramwise_so.dat.new");
    const uint8_t blob[] = {1, 2};
    host->file_saveData("V_Tramwise_so", LQ_DATA_SHARED_OBJECT, blob, 2);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "v");
    std::ifstream saved(folder / "Tramwise_so.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()), "\x01\x02");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "Tramwise_so.dat"));
    std::filesystem::remove(victim);
}

TEST_F(HostClassTest, TheEditControlOpensOverTheFieldAndEndsOnEnterOrFocusLoss) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    platform::BasicEditControl& edit = platform->edit();
    _lqHALInputTextInfo info{};
    lqCore_initUTF8String(nullptr, &info.text, "abc");
    info.left = 4;
    info.top = 6;
    info.right = 40;
    info.bottom = 20;
    EXPECT_EQ(host->inputtext_begin(&info), LQ_INPUTTEXT_STARTED);
    ASSERT_TRUE(edit.is_open());
    EXPECT_TRUE(edit.focused());
    EXPECT_EQ(edit.text(), u"abc");
    EXPECT_EQ(edit.area().right, 40);
    edit.type(u"de");
    EXPECT_EQ(edit.text(), u"abcde");
    edit.type(u'\r');
    EXPECT_FALSE(edit.is_open()) << "Enter ends input and never reaches the control";

    host->inputtext_begin(&info);
    edit.type(u'\x1b');
    EXPECT_FALSE(edit.is_open()) << "so does Escape";

    host->inputtext_begin(&info);
    edit.lose_focus();
    EXPECT_FALSE(edit.is_open());
}

// --- The data-interface native -----------------------------------------------------------------------

struct DataJournal {
    std::vector<std::string> gets, sets, kinds, counts;
};
DataJournal* g_journal = nullptr;

int data_get(lqCore*, const char* path, void* buffer, int capacity, FlashDataRelease*) {
    g_journal->gets.emplace_back(path);
    const std::string p(path);
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".a") == 0) {
        const int32_t n = static_cast<int32_t>(g_journal->gets.size());
        std::memcpy(buffer, &n, sizeof(n));
    } else {
        // No closing zero anywhere in the buffer: the native must stop at its end.
        std::memset(buffer, 'x', static_cast<size_t>(capacity));
    }
    return 0;
}
int data_set(lqCore*, const char* path, const char* value, int length) {
    g_journal->sets.push_back(std::string(path) + "=" + std::string(value, static_cast<size_t>(length)));
    return 0;
}
int data_count(lqCore*, const char* path) {
    g_journal->counts.emplace_back(path);
    return 7;
}
int data_kind(lqCore*, const char* path, int* kind) {
    g_journal->kinds.emplace_back(path);
    *kind = 1;
    return 0;
}

// Calls pellux_DataInterface with the arguments (strings, or numbers where `numbers` says) and
// stores the answer in the variable `into`.
void call_data_interface(ActionAssembler& a, const std::string& into, const std::vector<std::string>& args,
                         const std::vector<bool>& numbers) {
    a.push({PushValue::string(into)});
    for (size_t i = args.size(); i-- > 0;) {
        a.push({numbers[i] ? PushValue::integer(std::stoi(args[i])) : PushValue::string(args[i])});
    }
    a.push({PushValue::integer(static_cast<int32_t>(args.size())), PushValue::string("pellux_DataInterface")});
    a.op("CallFunction").op("SetVariable");
}

void trace_expression(ActionAssembler& a, const std::vector<PushValue>& path) {
    a.push({path[0]}).op("GetVariable");
    for (size_t i = 1; i < path.size(); ++i) a.push({path[i]}).op("GetMember");
    a.op("Trace");
}

TEST_F(HostClassTest, TheDataInterfaceReadsCountsAndWritesThroughTheCallbacks) {
    DataJournal journal_;
    g_journal = &journal_;
    const FlashDataInterfaceCallbacks callbacks{data_get, data_set, data_count, nullptr, data_kind};
    host->SetFlashDataInterfaceCBs(&callbacks);
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    ActionAssembler a;
    const std::vector<bool> list_numbers{false, false, false, false, true, true, false};
    call_data_interface(a, "r", {"R", "P.*", "a^b", "01", "3", "1", "R"}, list_numbers);
    trace_expression(a, {PushValue::string("r"), PushValue::string("length")});
    trace_expression(a, {PushValue::string("r"), PushValue::integer(1), PushValue::string("a")});
    trace_expression(
        a, {PushValue::string("r"), PushValue::integer(0), PushValue::string("b"), PushValue::string("length")});
    call_data_interface(a, "c", {"R", "route.*.count", "n", "", "0", "0", "R"}, list_numbers);
    trace_expression(a, {PushValue::string("c"), PushValue::string("n")});
    call_data_interface(a, "s", {"R", "*", "a", "0", "1", "0", "R"}, list_numbers);
    call_data_interface(a, "w", {"W", "Q", "x^y", "11", "0", "0", "A", "val", "5"},
                        {false, false, false, false, true, true, false, false, true});
    call_data_interface(a, "d", {"W", "Q", "x", "1", "0", "0", "D"}, list_numbers);
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    ASSERT_EQ(open(w.finish()), LQ_RESULT_OK);
    platform->advance(50);
    g_journal = nullptr;

    const std::vector<std::string> list_paths{"P.1.a", "P.1.b", "P.2.a", "P.2.b", "P.3.a", "P.3.b"};
    ASSERT_GE(journal_.gets.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(journal_.gets.begin(), journal_.gets.begin() + 6), list_paths);
    EXPECT_EQ(journal_.gets[6], ".0.a") << "a path of \"*\" alone loses only what it has";
    EXPECT_EQ(journal_.counts, std::vector<std::string>{"route"});
    EXPECT_EQ(journal_.kinds, (std::vector<std::string>{"Q.x", "Q.y"}));
    EXPECT_EQ(journal_.sets, (std::vector<std::string>{"Q.x=val", "Q.y=5"}));
    std::vector<std::string> traces;
    for (const auto& t : host->traces) traces.push_back(t);
    ASSERT_GE(traces.size(), 4u);
    EXPECT_EQ(traces[0], "3");
    EXPECT_EQ(traces[1], "3") << "record 2's field a is the third get";
    EXPECT_EQ(traces[2], std::to_string(kFlashDataValueCapacity)) << "an unterminated value stops at the buffer";
    EXPECT_EQ(traces[3], "7");
}

// --- Strings and variables -------------------------------------------------------------------------------

TEST_F(HostClassTest, StringsConvertInPlaceAndWrappersNeverShareABuffer) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    const char16_t caller_text[] = u"abc";
    _lqString s{};
    EXPECT_EQ(lqCore_initUTF16String(engine, &s, caller_text), 3);
    ASSERT_EQ(lqCore_convertStringToUTF8(engine, &s), 1);
    EXPECT_EQ(s.owned, 1);
    EXPECT_STREQ(static_cast<const char*>(s.text), "abc");
    EXPECT_EQ(std::u16string(caller_text), u"abc") << "the caller's text is left alone";
    lqCore_freeString(engine, &s);
    EXPECT_EQ(s.encoding, LQ_STRING_NONE);

    const char hangul[] = "\xB0\xA1";  // U+AC00 in code page 949
    lqCore_initNativeString(engine, &s, hangul);
    ASSERT_EQ(lqCore_convertStringToUTF16(engine, &s), 1);
    EXPECT_EQ(s.length, 1);
    EXPECT_EQ(static_cast<const char16_t*>(s.text)[0], 0xAC00);
    ASSERT_EQ(lqCore_setNativeString(engine, &s, "longer"), 1) << "the owned buffer is freed first";
    EXPECT_EQ(s.length, 6);
    lqCore_freeString(engine, &s);

    EXPECT_EQ(lqStringEx().GetLqString(), nullptr);
    {
        lqStringEx a(host.get(), u"text");
        ASSERT_EQ(lqCore_convertStringToUTF8(engine, a.GetLqString()), 1);
        lqStringEx b;
        b = a;  // a copy of an owned buffer is a buffer of its own
        lqStringEx c(b);
        EXPECT_NE(b.GetLqString()->text, a.GetLqString()->text);
        EXPECT_STREQ(static_cast<const char*>(c.GetLqString()->text), "text");
    }
    _lqString record{};
    lqCore_initUTF8String(engine, &record, "xyz");
    const char16_t* wide = lqStringEx::GetTstringFrom(host.get(), &record);
    EXPECT_EQ(wide, record.text) << "the accessor answers the converted text";
    EXPECT_EQ(std::u16string(wide), u"xyz");
    lqCore_freeString(engine, &record);
}

TEST_F(HostClassTest, VariablesByNameAndPathBeforeAndAfterLoading) {
    lqStringEx name(host.get(), u"/:greeting");
    lqStringEx value(host.get(), u"hello");
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    EXPECT_EQ(lqCore_setVariable(engine, name.GetLqString(), value.GetLqString()), PX_OK);
    char* read = px_player_get_variable(engine, "greeting");
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read, "hello");
    host->memory_free(read);
    _lqString result{};
    lqStringEx plain(host.get(), u"greeting");
    EXPECT_EQ(lqCore_getVariable(engine, plain.GetLqString(), &result), PX_OK);
    EXPECT_STREQ(static_cast<const char*>(result.text), "hello");
    lqCore_freeString(engine, &result);
    lqStringEx missing(host.get(), u"nothing.here");
    EXPECT_EQ(lqCore_getVariable(engine, missing.GetLqString(), &result), PX_OK);
    EXPECT_EQ(result.encoding, LQ_STRING_NONE) << "a missing variable leaves the result as it was";
    EXPECT_EQ(px_player_get_variable(engine, "nothing"), nullptr);
}

// --- Commands ---------------------------------------------------------------------------------------------

TEST_F(HostClassTest, RunKPXViewerOpensItsCodePageFileOnTheNextStep) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    // A UTF-8 script names the file; the engine opens it by its code page 949 name.
    const std::string hangul_utf8 = "\xEB\x8B\xA4\xEC\x9D\x8C.swf";  // U+B2E4 U+C74C
    write_file(folder / std::filesystem::u8path(hangul_utf8), listening_movie(7));
    host_set_pending_content(engine, hangul_utf8.c_str());
    ASSERT_NE(engine->pending_content_path, nullptr);
    EXPECT_STREQ(engine->pending_content_path, "\xB4\xD9\xC0\xBD.swf");
    EXPECT_EQ(px_player_process(engine), PX_OK);
    EXPECT_EQ(px_player_get_movie_version(engine), 7);

    host_set_pending_content(engine, "first.swf");
    host_set_pending_content(engine, "missing.swf");
    EXPECT_STREQ(engine->pending_content_path, "missing.swf") << "a second command replaces the first";
    EXPECT_EQ(px_player_process(engine), PX_BAD_ARGUMENT) << "a file that cannot be opened is reported";
}

TEST_F(HostClassTest, QualityStaysWithinTheRenderersShifts) {
    EXPECT_EQ(px_player_get_quality(nullptr), 2);
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    const int32_t cases[][2] = {{1, 1}, {5, 2}, {-1, 0}, {-128, 0}, {0, 0}, {2, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(px_player_set_quality(engine, c[0]), PX_OK);
        EXPECT_EQ(px_player_get_quality(engine), c[1]) << c[0];
    }
    platform->advance(100);  // a frame renders at the last quality without complaint
}

// --- View, frame rate, UTF-8 ------------------------------------------------------------------------------

TEST_F(HostClassTest, ZoomAndPanStepFromTheirStoredValues) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    auto* view = static_cast<RenderView*>(engine->stage->render_view);
    EXPECT_EQ(px_player_is_zoom_and_pan_enabled(engine), 1);
    EXPECT_EQ(px_player_pan_left(engine), PX_OK);
    const int32_t first = view->pan_x;
    EXPECT_NE(first, VIEW_PAN_UNSET) << "the view settles an unset pan once it moves";
    EXPECT_EQ(px_player_pan_left(engine), PX_OK);
    EXPECT_EQ(view->pan_x, first - 8);
    EXPECT_EQ(px_player_zoom_max(engine), PX_OK);
    EXPECT_EQ(px_player_zoom_in(engine), PX_OK);
    EXPECT_EQ(view->zoom, 0x30000) << "the view brings 3.25 back to 3.0";
    EXPECT_EQ(px_player_translate(engine, 2 << 16, 0), 1);
    EXPECT_EQ(view->user_matrix.tx, 40);
    EXPECT_EQ(view->zoom, 0x10000) << "a user transform resets zoom and pan";
    EXPECT_EQ(px_player_reset_transform(engine), 1);
    EXPECT_EQ(lqCore_scale(nullptr, 1, 1, 0, 0), PX_FAILURE);
    EXPECT_EQ(px_player_zoom_in(nullptr), PX_NO_PLAYER);
}

TEST_F(HostClassTest, TheFrameRateNeedsTenRefreshes) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    std::memset(engine->frame_times, 0, sizeof(engine->frame_times));
    engine->frame_time_index = 0;
    const _lqRect r{0, 0, 1, 1};
    for (int i = 0; i < 9; ++i) {
        platform->clock().move_to(platform->clock().monotonic_ms() + 10);
        host_canvas_refresh(engine, &r);
    }
    EXPECT_EQ(px_player_get_fps(engine), -1.0f);
    platform->clock().move_to(platform->clock().monotonic_ms() + 10);
    host_canvas_refresh(engine, &r);
    EXPECT_FLOAT_EQ(px_player_get_fps(engine), 100.0f) << "9000 / (t10 - t1) with 90 ms between them";
}

TEST(PlayerUtf, CutSequencesStopTheWalkAndPairsAreOneCharacter) {
    struct Case {
        const char* bytes;
        uint32_t length;
        std::u16string expected;
    };
    const Case cases[] = {
        {"\xE2\x82", 2, u""},
        {"AB\xEA\xB0\x80", 5, u"AB\uAC00"},
        {"\xC3\xA9x", 3, u"\u00E9x"},
        {"\xC3", 1, u""},
        {"", 0, u""},
        {"\xF0\x9F\x98\x80", 4, u"\U0001F600"},  // four bytes: one character, a surrogate pair
        {"a\xF0\x9F\x98", 4, u"a"},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        uint32_t n = 99;
        px_player_utf8_to_ucs2(nullptr, c.bytes, c.length, out, &n);
        EXPECT_EQ(std::u16string(out, n), c.expected) << c.bytes;
        EXPECT_EQ(out[n], 0);
    }
    char back[16];
    uint32_t bytes = 0;
    px_player_ucs2_to_utf8(nullptr, u"A\u00E9\uAC00\U0001F600", 5, back, &bytes);
    EXPECT_EQ(std::string(back, bytes), "A\xC3\xA9\xEA\xB0\x80\xF0\x9F\x98\x80");
}

// A character beyond U+FFFF crosses between the host's UTF-16 and the content's UTF-8 as one
// four-byte sequence, whichever way it goes.
TEST_F(HostClassTest, CharactersBeyondTheBasicPlaneCrossAsOneUtf8Sequence) {
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    const std::string smile = "\xF0\x9F\x98\x80";

    _lqString s{};
    lqCore_initUTF16String(engine, &s, u"a\U0001F600");
    ASSERT_EQ(lqCore_convertStringToUTF8(engine, &s), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(s.text), s.length), "a" + smile);
    ASSERT_EQ(lqCore_convertStringToUTF16(engine, &s), 1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(s.text), s.length), u"a\U0001F600");
    lqCore_freeString(engine, &s);

    ASSERT_EQ(px_player_set_variable_w(engine, "v", u"\U0001F600!"), PX_OK);
    _lqString path{};
    lqCore_initUTF8String(engine, &path, "v");
    _lqString value{};
    ASSERT_EQ(lqCore_getVariable(engine, &path, &value), PX_OK);
    lqCore_freeString(engine, &path);
    ASSERT_EQ(value.encoding, LQ_STRING_UTF8);
    EXPECT_EQ(std::string(static_cast<const char*>(value.text), value.length), smile + "!");
    lqCore_freeString(engine, &value);
}

TEST_F(HostClassTest, LogLinesAreWrittenAsTheyStandNeverAsFormats) {
    host->LogMessage(u"100%s done %n");
    ASSERT_FALSE(platform->debug().lines().empty());
    EXPECT_EQ(platform->debug().lines().back(), "100%s done %n");
}

TEST_F(HostClassTest, SettingsAndReportsOfTheLoadedMovie) {
    uint8_t r = 0, g = 0, b = 0;
    px_player_get_background_color(nullptr, &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 255) << "white without a movie";
    ASSERT_EQ(open(listening_movie(8, 3)), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    px_player_get_background_color(engine, &r, &g, &b);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(px_player_get_main_frame_count(engine), 3);
    platform->advance(250);
    EXPECT_GE(px_player_get_main_current_frame(engine), 1);
    uint32_t free_bytes = 0, total = 0;
    EXPECT_EQ(px_player_get_memory_usage(engine, &free_bytes, &total), PX_OK);
    EXPECT_GT(total, free_bytes);
    EXPECT_GT(free_bytes, 0u);
    px_player_set_timezone_offset(engine, -300);
    px_player_set_timezone_offset(engine, 5000);
    EXPECT_EQ(engine->runtime.timezone_offset, -300) << "more than a day is no time zone";
    EXPECT_EQ(px_player_abort_by_external_mm(engine), PX_OK);
    EXPECT_EQ(px_player_set_loop(engine, 1), PX_ABORTED) << "an aborted player answers -4";
    EXPECT_EQ(lqCore_getAbortedReason(engine), PX_OUT_OF_MEMORY);
}

// --- The native-extension API -------------------------------------------------------------------------------

std::vector<std::string>* g_native_log = nullptr;

// Answers how many values it received and logs their types and first string.
void count_values(lqCore* player, PXSObject*, int32_t count, PXSValue* values, PXSValue* result) {
    std::string line = std::to_string(count) + ":";
    for (int32_t i = 0; i < count; ++i) line += std::to_string(PXSValue_getType(&values[i]));
    if (count > 0 && PXSValue_getString(&values[count - 1]) != nullptr) line += PXSValue_getString(&values[count - 1]);
    g_native_log->push_back(line);
    PXSValue_setInt32(result, count, player);
}

TEST_F(HostClassTest, NativeFunctionsReceiveTheirArgumentsAndAnswer) {
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    ActionAssembler a;
    for (const char* name : {"plain", "withSelf"}) {
        a.push({PushValue::string("two"), PushValue::integer(1), PushValue::integer(2), PushValue::string(name)});
        a.op("CallFunction").op("Trace");
    }
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    ASSERT_EQ(open(w.finish()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    std::vector<std::string> log;
    g_native_log = &log;
    PXSObject* global = PXS_GetGlobalObject(engine);
    ASSERT_NE(global, nullptr);
    PXSObject* plain = PXS_DefineFunction(engine, global, "plain", count_values);
    PXSObject* with_self = PXS_DefineFunction(engine, global, "withSelf", count_values);
    PXSFunction_setFlag(with_self, PXS_FUNCTION_PASS_SELF, 1);
    PXSObject* clip_like = PXS_NewObject(engine, nullptr, 0, nullptr);
    PXSObject_unref(PXS_DefineFunction(engine, clip_like, "onEnterFrame", count_values));
    EXPECT_NE(reinterpret_cast<ScriptObject*>(clip_like)->clip_events, 0u) << "an on-handler turns its event on";
    EXPECT_EQ(PXSObject_deleteProperty(clip_like, "onEnterFrame"), 1);
    EXPECT_EQ(reinterpret_cast<ScriptObject*>(clip_like)->clip_events, 0u);
    platform->advance(50);
    EXPECT_EQ(log, (std::vector<std::string>{"2:32two", "3:532two"}));
    EXPECT_EQ(host->traces, (std::vector<std::string>{"2", "3"}));

    PXSObject* array = PXS_NewArray(engine, 2);
    PXSValue* past = PXSArray_getValue(array, 5);
    ASSERT_NE(past, nullptr) << "past the end is an undefined value, not null";
    EXPECT_EQ(PXSValue_getType(past), PXS_UNDEFINED);
    PXSValue_delete(past);
    PXSValue* number = PXSValue_newNumber(2.5, engine);
    PXSArray_setValue(array, 1, number);
    PXSValue* back = PXSArray_getValue(array, 1);
    EXPECT_DOUBLE_EQ(PXSValue_getNumber(back, engine), 2.5);
    PXSValue_delete(back);
    PXSValue_delete(number);
    PXSValue* none = PXSValue_newObject(nullptr, engine);
    EXPECT_EQ(PXSValue_getType(none), PXS_UNDEFINED);
    PXSValue_delete(none);
    PXSValue* values = PXSValue_newArray(3, engine);
    PXSValue_setString(&values[2], "kept", engine);
    PXSValue_deleteArray(values);
    EXPECT_EQ(std::string(PXSObject_getClass(array)), "Array");
    PXSObject* root = PXS_GetRootMovieClip(engine);
    EXPECT_EQ(std::string(PXSObject_getClass(root)), "MovieClip");
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 0) << "a root clip without script children";
    PXSObject* child = PXSMovieClip_createEmptyMovieClip(root, "made", -1);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(PXSMovieClip_getDepth(child), 0) << "depth -1 without children is script depth 0";
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 1);
    EXPECT_EQ(PXSObject_hasProperty(root, "made"), 1);
    PXSMovieClip_removeMovieClip(child);
    PXSObject_unref(child);
    EXPECT_EQ(PXSMovieClip_getDepth(array), 0);
    EXPECT_EQ(PXS_GetLastPressedKey(nullptr), 255u);
    PXS_EnableEICallback(engine);  // runs the protocol block: an empty callback table
    PXSValue* answer = PXSValue_new(engine);
    PXS_InvokeCallback(engine, "missing", 0, nullptr, answer);
    EXPECT_EQ(PXSValue_getType(answer), PXS_UNDEFINED);
    // Follow the path, making the steps that do not exist yet (the flash package makes the first
    // three), and register a native under "f".
    PXSObject* parent = global;
    PXSObject_ref(parent);
    for (const char* step : {"flash", "external", "ExternalInterface", "_callbacks"}) {
        PXSValue* v = PXSValue_new(engine);
        PXSObject* next = nullptr;
        if (PXSObject_getProperty(parent, step, v) != 0 && PXSValue_getType(v) == PXS_OBJECT) {
            next = PXSValue_getObject(v);
            PXSObject_ref(next);
        } else {
            next = PXS_NewObject(engine, nullptr, 0, nullptr);
            PXSValue* made = PXSValue_newObject(next, engine);
            PXSObject_setProperty(parent, step, made);
            PXSValue_delete(made);
        }
        PXSValue_delete(v);
        PXSObject_unref(parent);
        parent = next;
    }
    PXSObject_unref(PXS_DefineFunction(engine, parent, "f", count_values));
    PXSObject_unref(parent);
    PXSValue* args = PXSValue_newArray(1, engine);
    PXSValue_setString(&args[0], "hi", engine);
    PXS_InvokeCallback(engine, "f", 1, args, answer);
    EXPECT_EQ(PXSValue_getInt32(answer, engine), 1);
    EXPECT_EQ(log.back(), "1:2hi");
    PXSValue_deleteArray(args);
    PXSValue_delete(answer);
    // A call that claims more arguments than the operand stack holds reads no further than it.
    {
        ExecContextScope scope(&engine->runtime);
        ASSERT_TRUE(scope.ok());
        vm_push_int(scope.get(), 7);
        ScriptValue result = value_undefined();
        EXPECT_EQ(function_call(reinterpret_cast<ScriptObject*>(plain), nullptr, 5, &result, scope.get(), 0), 0);
        EXPECT_EQ(log.back(), "5:30000");
        EXPECT_EQ(scope.get()->depth, 0);
        value_release(&result);
    }
    const int32_t xy[2] = {3, -4};
    PXSObject* point = PXS_NewPoint(engine, xy);
    int32_t back_xy[2] = {};
    PXSPoint_getPoint(point, back_xy);
    EXPECT_EQ(back_xy[1], -4);
    const int32_t xywh[4] = {1, 2, 30, 40};
    PXSObject* rect = PXS_NewRect(engine, xywh);
    int32_t back_rect[4] = {9, 9, 9, 9};
    PXSRect_getRect(rect, back_rect);
    EXPECT_EQ(back_rect[2], 30);
    EXPECT_EQ(back_rect[3], 40);
    PXSRect_getRect(point, back_rect);
    EXPECT_EQ(back_rect[0] + back_rect[1] + back_rect[2] + back_rect[3], 0) << "a point is no rectangle";
    EXPECT_EQ(PXS_IsObjectPoint(rect), 0);
    for (PXSObject* o : {array, root, clip_like, plain, with_self, global, point, rect}) PXSObject_unref(o);
    g_native_log = nullptr;
}

// --- Result codes ------------------------------------------------------------------------------------------

TEST_F(HostClassTest, ResultCodesOfTheFunctionApi) {
    lqStringEx missing(host.get(), u"missing.swf");
    // No player (-2), then a player without content (-3).
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    std::vector<Case> cases = {
        {"process without player", lqCore_process(nullptr), PX_NO_PLAYER},
        {"open without player", lqCore_openFile(nullptr, missing.GetLqString()), PX_NO_PLAYER},
        {"event without player", px_player_send_event(nullptr, 0, nullptr), PX_NO_PLAYER},
        {"variable without player", lqCore_setVariable(nullptr, nullptr, nullptr), PX_NO_PLAYER},
    };
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    lqCore* engine = host->GetEngine();
    cases.push_back({"null path", lqCore_openFile(engine, nullptr), PX_BAD_ARGUMENT});
    // A new player without content: what needs a stage answers -3.
    ASSERT_EQ(host->OpenFile(u"missing.swf"), PX_BAD_ARGUMENT) << "a file that is not there: -7";
    engine = host->GetEngine();
    cases.push_back({"step without content", lqCore_process(engine), PX_NO_CONTENT});
    cases.push_back({"key without content", lqCore_keyDown(engine, 'A'), PX_NO_CONTENT});
    cases.push_back({"host play without content", host->Play(), LQ_RESULT_NO_CONTENT});
    // Paused content refuses input (-5); inside an engine call steps and input refuse (-18).
    ASSERT_EQ(open(listening_movie()), LQ_RESULT_OK);
    engine = host->GetEngine();
    platform->advance(100);
    ASSERT_EQ(px_player_pause(engine), PX_OK);
    cases.push_back({"press while paused", px_player_mouse_press(engine, 1, 1), PX_NOT_PLAYING});
    ASSERT_EQ(px_player_play(engine), PX_OK);
    player_enter(engine);
    cases.push_back({"step inside a call", px_player_process(engine), PX_REENTERED});
    cases.push_back({"key inside a call", lqCore_keyDown(engine, 'A'), PX_REENTERED});
    player_leave(engine);
    // An aborted player answers -4.
    px_player_abort_by_external_mm(engine);
    cases.push_back({"step when aborted", lqCore_process(engine), PX_ABORTED});
    cases.push_back({"event when aborted", lqCore_sendEvent(engine, 0, nullptr), PX_ABORTED});
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// --- Shared bitmaps ------------------------------------------------------------------------------------------

TEST_F(HostClassTest, SharingAnythingButABitmapDataAnswersFalse) {
    EXPECT_EQ(host->InvalidateBitmap(u"map"), LQ_RESULT_BAD_ARGUMENT) << "no list before it is prepared";
    EXPECT_EQ(host->PrepareSharingBitmap(), 0) << "no content yet";
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    ActionAssembler a;
    a.push({PushValue::string("map"), PushValue::integer(0), PushValue::string("Object")}).op("NewObject");
    a.push({PushValue::integer(2), PushValue::string("ShareBitmapData")}).op("CallFunction").op("Trace");
    a.push({PushValue::string("map"), PushValue::integer(1), PushValue::string("UnshareBitmapData")});
    a.op("CallFunction").op("Trace");
    a.push({PushValue::integer(0), PushValue::string("UnshareBitmapData")}).op("CallFunction").op("Trace");
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    // Prepared before the open: the natives are defined after it.
    ASSERT_EQ(open(w.finish()), LQ_RESULT_OK);
    platform->advance(50);
    EXPECT_EQ(host->traces, (std::vector<std::string>{"false", "false", "false"}));
    EXPECT_EQ(host->GetTransferBitmap(u"map"), nullptr);
    EXPECT_EQ(host->InvalidateBitmap(u"map"), LQ_RESULT_BAD_ARGUMENT) << "a name not shared";
}

}  // namespace

// --- BitmapData through the host ------------------------------------------------------------------------

namespace {

// A 64 x 64 movie whose first frame runs the script and stops.
std::vector<uint8_t> script_movie(const std::string& source, const std::vector<uint8_t>& extra_tags = {}) {
    return script_content::movie("stop();" + source, 8, extra_tags, 64, 64);
}

TEST_F(HostClassTest, SharedBitmapsHandTheHostTheBitmapDataPixels) {
    ASSERT_EQ(host->PrepareSharingBitmap(), 0);
    ASSERT_EQ(open(script_movie("var b = new flash.display.BitmapData(4, 2, true, 0x80FF0000);"
                                "b.setPixel32(1, 1, 0xFF00FF00); _root.attachBitmap(b, 1);"
                                "trace(ShareBitmapData(b, 'map'));"
                                "trace(ShareBitmapData(PXExt.createBitmapData16(3, 1, 0x0000FF), 'rgb'));"
                                "var gone = new flash.display.BitmapData(1, 1); gone.dispose();"
                                "trace(ShareBitmapData(gone, 'gone'));"
                                "_root.onEnterFrame = function() { if (check == '1') { check = '0';"
                                "  trace(b.getPixel(2, 0).toString(16)); } if (check == '2') b.dispose(); };")),
              LQ_RESULT_OK);
    platform->advance(50);
    EXPECT_EQ(host->traces, (std::vector<std::string>{"true", "true", "false"}));
    const _PXSBitmap* map = host->GetTransferBitmap(u"map");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 4);
    EXPECT_EQ(map->height, 2);
    EXPECT_EQ(map->format, 1) << "a transparent 32-bit store";
    auto* pixels = static_cast<uint32_t*>(map->pixels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0x80FF0000u);
    EXPECT_EQ(pixels[5], 0xFF00FF00u);
    const _PXSBitmap* rgb = host->GetTransferBitmap(u"rgb");
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->format, 2);
    EXPECT_EQ(static_cast<uint16_t*>(rgb->pixels)[0], 0x001F);
    EXPECT_EQ(host->GetTransferBitmap(u"gone"), nullptr);

    // The host paints into the shared pixels and says so: content reads them and the attached
    // bitmap is drawn anew.
    pixels[2] = 0xFF0000FFu;
    EXPECT_EQ(host->InvalidateBitmap(u"map"), LQ_RESULT_OK);
    host->traces.clear();
    ASSERT_EQ(host->GetAccessRightToEngine(kWaitInfinite), 1);
    _lqString name{}, value{};
    lqCore_initUTF8String(host->GetEngine(), &name, "check");
    lqCore_initUTF8String(host->GetEngine(), &value, "1");
    lqCore_setVariable(host->GetEngine(), &name, &value);
    host->ReleaseAccessRightToEngine();
    platform->advance(200);
    EXPECT_EQ(host->traces, std::vector<std::string>{"ff"});
    EXPECT_EQ(host->Canvas().pixels[2], 0x001F);

    // Disposed by content, the shared pixels are gone for the host too.
    ASSERT_EQ(host->GetAccessRightToEngine(kWaitInfinite), 1);
    lqCore_initUTF8String(host->GetEngine(), &value, "2");
    lqCore_setVariable(host->GetEngine(), &name, &value);
    host->ReleaseAccessRightToEngine();
    platform->advance(200);
    EXPECT_EQ(host->GetTransferBitmap(u"map"), nullptr);
    EXPECT_EQ(host->InvalidateBitmap(u"map"), LQ_RESULT_OK) << "still listed, nothing to redraw";
    EXPECT_NE(host->GetTransferBitmap(u"rgb"), nullptr);
}

// The host class leaves the image encoder at its default: content saves no images through it.
TEST_F(HostClassTest, TheHostClassSavesNoImages) {
    ASSERT_EQ(open(script_movie("var b = new flash.display.BitmapData(3, 2, false, 0x00FF00);"
                                "trace(PXExt.saveBitmapData('pic.png', b));")),
              LQ_RESULT_OK);
    platform->advance(50);
    EXPECT_EQ(host->traces, std::vector<std::string>{"false"});
    EXPECT_FALSE(std::filesystem::exists(folder / "pic.png"));
}

TEST_F(HostClassTest, BitmapFilesRoundTripThroughTheHostCodecs) {
    host->encode_png = true;
    ASSERT_EQ(open(script_movie(
                  "var b = new flash.display.BitmapData(3, 2, false, 0x00FF00); b.setPixel(2, 1, 0x0000FF);"
                  "trace(PXExt.saveBitmapData('pic.png', b, {name: 'station', line: 2}));"
                  "var c = PXExt.createBitmapDataFromFile('pic.png');"
                  "trace(c.width + 'x' + c.height + ' ' + c.transparent + ' ' + c.getPixel(0, 0).toString(16) + ' ' +"
                  "  c.getPixel(2, 1).toString(16));"
                  "var d = new flash.display.BitmapData(2, 2, true, 0); var holder = {};"
                  "trace(PXExt.loadBitmapData('pic.png', d, holder) + ' ' + (d.getPixel32(1, 1) >>> 24) + ' ' +"
                  "  d.getPixel(1, 1).toString(16) + ' ' + holder.name + ' ' + holder.line);"
                  "var e = PXExt.createBitmapDataFromFile('pic.png', 2);"
                  "trace(e.width + ' ' + e.getPixel32(0, 0) + ' ' + e.getPixel(0, 0).toString(16));"
                  "trace(PXExt.createBitmapDataFromFile('missing.png'));"
                  "trace(PXExt.loadBitmapData('missing.png', d) + ' ' + PXExt.loadBitmapData('pic.png'));"
                  "trace(PXExt.loadBitmapData('pic.png', {}) + ' ' + PXExt.saveBitmapData('../out.png', b));")),
              LQ_RESULT_OK);
    platform->advance(50);
    EXPECT_EQ(host->traces, (std::vector<std::string>{"true", "3x2 false ff00 ff", "true 255 ff00 station 2",
                                                      "3 undefined ff00", "undefined", "false false", "false false"}));
    EXPECT_TRUE(std::filesystem::exists(folder / "pic.png"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "out.png"));
}

// PXExt's settings reach what they steer: line breaking of fields that chose no unit, the caret's
// last paragraph in fields that cannot be edited, the render view's cache pixel kind, and the
// size images loaded as movies are scaled to cover.
TEST_F(HostClassTest, PXExtSettingsTakeEffect) {
    host->encode_png = true;  // the image it loads is one it saves
    ASSERT_EQ(
        open(script_movie(
            "var t = createTextField('t', 1, 0, 0, 60, 200); t.wordWrap = true; var s = 'ii wwww wwww ii wwww';"
            "t.text = s; var chars = t.textWidth + 'x' + t.textHeight; PXExt.breakByWord = true; t.text = s;"
            "trace(t.textWidth + 'x' + t.textHeight != chars); t.wordWrapUnit = 'char'; t.text = s;"
            "trace(t.textWidth + 'x' + t.textHeight == chars);"
            "var d = createTextField('d', 2, 0, 0, 100, 200); d.text = 'a\\r'; var h = d.textHeight;"
            "PXExt.showCursorOfDynamicText = true; d.text = 'a\\r'; trace(d.textHeight > h);"
            "PXExt.cacheAsBitmapType = 2;"
            "var b = new flash.display.BitmapData(4, 2, false, 0xFF0000); PXExt.saveBitmapData('pic.png', b);"
            "PXExt.setLoadImageSize(20, 4); createEmptyMovieClip('cover', 3).loadMovie('pic.png');"
            "createEmptyMovieClip('plain', 4);"
            "_root.onEnterFrame = function() {"
            "  if (cover._width > 0 && !started) { trace(cover._width + 'x' + cover._height);"
            "    PXExt.setLoadImageSize(20); plain.loadMovie('pic.png'); started = true; }"
            "  if (plain._width > 0) { trace(plain._width + 'x' + plain._height); delete _root.onEnterFrame; } };")),
        LQ_RESULT_OK);
    platform->advance(800);
    EXPECT_EQ(host->traces, (std::vector<std::string>{"true", "true", "true", "20x10", "4x2"}));
    ASSERT_EQ(host->GetAccessRightToEngine(kWaitInfinite), 1);
    EXPECT_EQ(static_cast<const RenderView*>(host->GetEngine()->stage->render_view)->cache_pixel_kind, 2);
    host->ReleaseAccessRightToEngine();
}

TEST_F(HostClassTest, AddAssetMakesAnotherFilesSymbolsAttachable) {
    SwfHeader h;
    h.version = 8;
    SwfWriter lib(h);
    lib.raw(fixture::TagWriter(8)
                .define_sprite(5, 1, fixture::TagWriter(8).show_frame().end())
                .export_assets({{5, "Lib"}})
                .bytes());
    lib.show_frame().end();
    write_file(folder / "lib.swf", lib.finish());
    ASSERT_EQ(open(script_movie("trace(attachMovie('Lib', 'a', 1));"
                                "PXExt.addAsset('lib.swf'); PXExt.addAsset('lib.swf'); PXExt.addAsset('none.swf');"
                                "PXExt.addAsset(); trace(attachMovie('Lib', 'a', 1));")),
              LQ_RESULT_OK);
    platform->advance(50);
    EXPECT_EQ(host->traces, (std::vector<std::string>{"undefined", "_level0.a"}));
    EXPECT_EQ(lqCore_getAbortedReason(host->GetEngine()), 0);
}

}  // namespace

// The engine's debug lines reach LogMessage formatted and in UTF-16. Only typeless-safe
// conversions are formatted; anything else, and a fifth conversion, stays as text.
TEST_F(HostClassTest, DebugLinesAreFormattedOntoTheLogWithoutTrustingTheFormat) {
    struct Case {
        const char* format;
        uintptr_t a0, a1;
        const char* expected;
    };
    const auto text = [](const char* s) { return reinterpret_cast<uintptr_t>(s); };
    const Case cases[] = {
        {"<Trace> %s", text("\xBE\xC8\xB3\xE7 world"), 0, "<Trace> 안녕 world"},
        {"%d of %u is %x%%", static_cast<uintptr_t>(-3), 7, "-3 of 7 is 0%"},
        {"%s %n %5s %s", text("a"), 0, "a %n %5s (null)"},
        {"%d%d%d%d%d%", 1, 2, "1201%d%"},
    };
    for (const Case& c : cases) {
        host->CLumiqHalWin32::misc_debugOut(0, c.format, c.a0, c.a1, 0, 1);
        ASSERT_FALSE(platform->debug().lines().empty());
        EXPECT_EQ(platform->debug().lines().back(), c.expected) << c.format;
    }
}
