// What a shared object's call leaves when the CPU-time net stops it inside its walk, seen through
// the host class and the data files it keeps: a stopped flush hands the store nothing, so the
// file an earlier run stored stays as it was and the next run reads it; a stopped clear leaves the
// data cleared whole, which is what the stage saves as it closes and the next run reads. So does
// a flush whose second pass writes nothing, as when the data grew after its first measured it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lumiq/hal_win32.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "platform/headless/headless_platform.h"
#include "player/player.h"
#include "script_compiler.h"
#include "support/spent_net.h"
#include "support/swf_writer.h"

namespace {

// The bound on a host call's actions, as high as it goes: only the net stops the call.
constexpr uint32_t kNoBound = 0xFFFFFFFFu;
// Room for the data the runs make.
constexpr uint32_t kHeap = 32u << 20;
constexpr uint32_t kMostHeap = 192u << 20;
// A net far longer than any call here takes: only the stop a case names falls due.
constexpr uint32_t kLongNetMs = 600000;

// The host class with the content's traces kept (they are ASCII here), without their mark.
class TracingHost : public CLumiqHalWin32 {
public:
    using CLumiqHalWin32::CLumiqHalWin32;
    void LogMessage(const char16_t* text) override {
        std::string line;
        for (const char16_t* c = text; *c != 0; ++c) line.push_back(static_cast<char>(*c));
        const std::string mark = "<Trace> ";
        if (line.rfind(mark, 0) == 0) traces.push_back(line.substr(mark.size()));
    }
    std::vector<std::string> traces;
};

// A movie of version 8 whose first frame runs `setup` and traces "made", and whose second traces
// "calling", runs `call`, then traces "called", and stops there.
std::vector<uint8_t> two_frame_movie(const std::string& setup, const std::string& call) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    h.frame_rate = 10 << 8;
    fixture::SwfWriter w(h);
    for (const std::string& source :
         {setup + "\ntrace(\"made\");", "stop(); trace(\"calling\");\n" + call + "\ntrace(\"called\");"}) {
        const ascript::CompileResult r = ascript::compile_script(source, "t.as");
        EXPECT_TRUE(r.ok) << r.error.text() << " in " << source;
        w.do_action(r.code).show_frame();
    }
    w.end();
    return w.finish();
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Played {
    std::vector<std::string> traces;
    bool stopped_there = false;  // at the loop the run named
    int32_t abort_reason = 0;
    int32_t stop_limit = PX_STOP_NONE;
};

// One run of the program's host on `folder` (its content and data files): the movie's first frame
// plays with no net, its second under a net of `net_ms` (0: none), or with `loop`, under a net that
// falls due at the look of that loop after `passes` of its looks; the host then closes, and the
// stage saves its shared objects. `between` looks at the data files while the player still lives.
Played play(const std::filesystem::path& folder, const std::string& setup, const std::string& call, uint32_t net_ms,
            const std::function<void()>& between = {}, const char* loop = nullptr, uint32_t passes = 0) {
    platform::HeadlessPlatform platform(folder);
    const platform::WindowHandle window = platform.windows().create_window(platform::WindowParams{
        u"main", 64, 64, [](void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; },
        nullptr});
    const _lqRect canvas{0, 0, 64, 64};
    auto host = std::make_unique<TracingHost>(platform.platform(), window, &canvas, kHeap, kMostHeap);
    const std::vector<uint8_t> movie = two_frame_movie(setup, call);
    std::ofstream(folder / "movie.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    host->SetHostCallLimits(kNoBound, 0);
    Played run;
    EXPECT_EQ(host->OpenFile(u"movie.swf"), LQ_RESULT_OK);
    const auto traced = [&](const char* line) {
        return std::find(host->traces.begin(), host->traces.end(), line) != host->traces.end();
    };
    for (int i = 0; i < 20 && !traced("made"); ++i) platform.advance(10);
    EXPECT_FALSE(traced("calling"));
    lqCore* engine = host->GetEngine();
    host->SetHostCallLimits(kNoBound, loop != nullptr ? kLongNetMs : net_ms);
    {
        fixture::StopAtLoop at(engine, loop, passes);
        for (int i = 0; i < 20 && !traced("calling"); ++i) platform.advance(50);
        run.stopped_there = loop != nullptr && at.stopped_there(loop);
    }
    run.traces = host->traces;
    run.abort_reason = player_is_aborted(engine) ? player_abort_reason(engine) : 0;
    run.stop_limit = px_player_get_stop_limit(engine);
    if (between) between();
    host.reset();
    return run;
}

// A shared object "prefs" holding v = "one", flushed.
constexpr char kStoreOne[] = "var so = SharedObject.getLocal(\"prefs\"); so.data.v = \"one\"; trace(so.flush());";
// The same with 64,000 more members, each a boolean: a store of about 600 KB, within the data
// store's room.
constexpr char kStoreMany[] =
    "var so = SharedObject.getLocal(\"prefs\"); so.data.v = \"one\";"
    "for (var i = 0; i < 64000; i++) so.data[\"k\" + i] = true; trace(so.flush());";
constexpr char kReadPrefs[] =
    "var so = SharedObject.getLocal(\"prefs\"); trace(so.data.v + \" \" + typeof so.data.k1 + \" \" + so.getSize());";

// What the stage's own save at its close leaves in the data file.
enum class Closed {
    kKeepsStored,   // the file as the first run stored it (the data is past the store's room)
    kEmpty,         // the data cleared
    kSavesTheData,  // the data the stopped call would have stored
};

// A run stores "prefs"; in the next, a call is stopped inside, at the look of the loop `loop` names
// after `passes` of its looks (well inside a walk of all the data, as if it had run that long). The
// stopped call hands the store nothing; the stage's own
// save at its close leaves the data file as `closed` says; the run after reads `next` ({size}: the
// size of the file the close left).
struct StopCase {
    const char* name;
    const char* stored;
    const char* setup;
    const char* call;
    Closed closed;
    const char* next;
    const char* loop;
    uint32_t passes = 0;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SharedObjectStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(SharedObjectStopTest, LeavesTheStoreWhole) {
    const StopCase& c = GetParam();
    const std::filesystem::path folder =
        std::filesystem::path(LUMIQ_BINARY_DIR) / "scratch" / (std::string("shared_object_stop_") + c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path prefs = folder / "prefs.dat";
    ASSERT_EQ(play(folder, c.stored, "", 0).traces.front(), "true");
    const std::string stored = read_bytes(prefs);
    ASSERT_GT(stored.size(), 8u);

    std::string after_stop;
    const Played stopped = play(
        folder, c.setup, c.call, 0, [&] { after_stop = read_bytes(prefs); }, c.loop, c.passes);
    EXPECT_EQ(stopped.traces, (std::vector<std::string>{"made", "calling"})) << "the call was not stopped";
    EXPECT_TRUE(stopped.stopped_there) << "not stopped at " << c.loop;
    EXPECT_EQ(stopped.abort_reason, -19);
    EXPECT_EQ(stopped.stop_limit, PX_STOP_CPU_TIME);
    // Compared whole, reported by size: the files run to hundreds of kilobytes.
    EXPECT_TRUE(after_stop == stored) << "the stopped call handed the store a blob of " << after_stop.size()
                                      << " bytes in place of " << stored.size();
    const std::string closed = read_bytes(prefs);
    switch (c.closed) {
        case Closed::kKeepsStored:
            EXPECT_TRUE(closed == stored) << "the close left " << closed.size() << " bytes";
            break;
        case Closed::kEmpty:
            EXPECT_EQ(closed, "");
            break;
        case Closed::kSavesTheData:
            EXPECT_TRUE(closed != stored && closed.size() > stored.size()) << "the close left " << closed.size();
            break;
    }
    std::string next = c.next;
    if (const size_t at = next.find("{size}"); at != std::string::npos) {
        next.replace(at, 6, std::to_string(closed.size()));
    }
    EXPECT_EQ(play(folder, kReadPrefs, "", 0).traces.front(), next);
}

// v = "two" and 65,534 more members (the most the store counts), each the same text of a kilobyte.
constexpr char kTwoAndMore[] =
    "var so = SharedObject.getLocal(\"prefs\"); so.data.v = \"two\"; var t = \"x\";"
    "while (t.length < 1024) t += t; for (var i = 0; i < 65534; i++) so.data[\"k\" + i] = t;";

INSTANTIATE_TEST_SUITE_P(
    SharedObject, SharedObjectStopTest,
    ::testing::Values(
        // v = "two" and 65,534 more members (the most the store counts), each the same text of a
        // kilobyte, the flush's measure stopped a hundred looks in. The stage's save at its close
        // is past the store's room, so the store keeps what it had.
        StopCase{"Flush", kStoreOne, kTwoAndMore, "trace(so.flush());", Closed::kKeepsStored, "one undefined {size}",
                 "sharedobject.store_measure", 100},
        // A flush of data within the store's room stopped in its second walk, which writes the blob
        // it measured: the host is handed no part of it (neither the part written nor the zeros of
        // the rest). The close then saves the data.
        StopCase{"FlushStoppedInItsWrite", kStoreOne,
                 "var so = SharedObject.getLocal(\"prefs\"); so.data.v = \"two\"; var t = \"x\";"
                 "while (t.length < 1024) t += t; for (var i = 0; i < 600; i++) so.data[\"k\" + i] = t;",
                 "trace(so.flush());", Closed::kSavesTheData, "two string {size}", "sharedobject.store_write"},
        // 131,073 members (filled by four calls, each a run with its own budget of actions), the
        // clear stopped a hundred looks in: the data is cleared whole, and the stage saves that.
        StopCase{"Clear", kStoreOne,
                 "var so = SharedObject.getLocal(\"prefs\"); so.data.v = \"two\";"
                 "function fill(p) { for (var i = 0; i < 32768; i++) so.data[p + i] = i; }"
                 "fill(\"a\"); fill(\"b\"); fill(\"c\"); fill(\"d\");",
                 "so.clear();", Closed::kEmpty, "undefined undefined 0", "sharedobject.clear", 100},
        // The stored object's reading stopped a hundred of its texts in: no shared object is made,
        // so the stage has none of "prefs" to save at its close (a half-read or empty one would
        // replace the stored file).
        StopCase{"GetLocal", kStoreMany, "", "var so = SharedObject.getLocal(\"prefs\");", Closed::kKeepsStored,
                 "one boolean {size}", "value_store.text", 100}),
    [](const ::testing::TestParamInfo<StopCase>& c) { return std::string(c.param.name); });

// Data whose XML text script makes longer at each asking (a toString of its own) does not fit, at
// the flush's second pass, the size its first pass measured: the store is handed nothing, neither
// the part written nor the zeros of the rest, and the flush answers false. The stage's save at its
// close runs no script: it stores the data whole, and the next run reads it.
TEST(SharedObjectFlush, DataThatGrowsBetweenTheTwoPassesHandsTheStoreNothing) {
    const std::filesystem::path folder = std::filesystem::path(LUMIQ_BINARY_DIR) / "scratch" / "shared_object_grows";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path prefs = folder / "prefs.dat";
    ASSERT_EQ(play(folder, kStoreOne, "", 0).traces.front(), "true");
    const std::string stored = read_bytes(prefs);
    ASSERT_GT(stored.size(), 8u);
    std::string after_flush;
    const Played played = play(
        folder,
        "var so = SharedObject.getLocal(\"prefs\"); so.data.v = \"two\"; so.data.x = new XML(\"<a/>\"); var n = 0;"
        "XML.prototype.toString = function() { n++; var s = \"\"; while (s.length < n * 100) s += \"y\"; return s; };",
        "trace(so.flush());", 0, [&] { after_flush = read_bytes(prefs); });
    EXPECT_EQ(played.traces, (std::vector<std::string>{"made", "calling", "false", "called"}));
    EXPECT_TRUE(after_flush == stored) << "the flush handed the store " << after_flush.size() << " bytes";
    const std::string closed = read_bytes(prefs);
    EXPECT_EQ(play(folder, kReadPrefs, "", 0).traces.front(), "two undefined " + std::to_string(closed.size()));
}

}  // namespace
