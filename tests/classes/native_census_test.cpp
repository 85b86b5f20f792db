// The census of the natives (tests/support/native_census.h) against the engine itself: every native
// a production-wired player offers content, and every host command the engine answers, has exactly
// one row, and no row names one that is not there; and every native whose cost grows with its data
// is charged for that data: played on data of size N and 4N, each call alone in a frame (a host
// call) of its own, the work charged at 4N is at least three times the work at N. Work is counted
// in units of the host call's bound, never in time, so the verdict is the same on any machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "classes/fscommand.h"
#include "classes/fscommand2.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/native_census.h"
#include "support/swf_writer.h"

namespace {

// A movie of version 8 whose first frame runs `setup`, whose second does nothing but trace
// "called", and whose third runs `call` alone, then traces "called", and stops there. The second
// frame's work is the third's without the call.
std::vector<uint8_t> census_content_movie(const std::string& setup, const std::string& call) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = fixture::TwipsRect{0, 240 * 20, 0, 320 * 20};
    h.frame_count = 3;
    fixture::SwfWriter w(h);
    for (const std::string& source :
         {setup, std::string("trace(\"called\");"), "stop(); " + call + "\ntrace(\"called\");"}) {
        const ascript::CompileResult r = ascript::compile_script(source, "census.as");
        EXPECT_TRUE(r.ok) << r.error.text() << " in " << source;
        w.do_action(r.code).show_frame();
    }
    w.end();
    return w.finish();
}

// Every native a content's script reaches from _global, by the first path that reaches it: a
// member holding a native function or a wrapped one, a property whose getter or setter is native,
// and a built-in class's constructor; the walk goes on into every object a member holds and into
// each class's prototype.
std::set<std::string> NativesFrom(ScriptObject* global) {
    std::set<std::string> natives;
    std::set<const ScriptObject*> seen = {global};
    std::deque<std::pair<ScriptObject*, std::string>> work = {{global, ""}};
    const auto visit = [&](ScriptObject* o, const std::string& path) {
        if (o != nullptr && seen.insert(o).second) work.emplace_back(o, path);
    };
    while (!work.empty()) {
        auto [o, path] = work.front();
        work.pop_front();
        if (o->members == nullptr) continue;
        for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
            const std::string name =
                (path.empty() ? "" : path + ".") + std::string(string_bytes(e->name), e->name->length);
            if ((e->flags & MEMBER_SCRIPT_ACCESSORS) == 0 &&
                (e->getter_native != nullptr || e->setter_native != nullptr)) {
                natives.insert(name);
                continue;
            }
            if (e->value.tag == VALUE_NATIVE) {
                natives.insert(name);
                continue;
            }
            if (e->value.tag != VALUE_OBJECT) continue;
            ScriptObject* v = e->value.object;
            if (v->cls == &kWrappedNativeClass) {
                natives.insert(name);
                continue;
            }
            // A constructor the engine runs natively (a script-defined class is walked, not counted).
            if (v->call != nullptr && v->cls != &kScriptFunctionClass && seen.count(v) == 0) natives.insert(name);
            visit(v, name);
            if (v->call != nullptr) visit(v->prototype, name + ".prototype");
        }
    }
    return natives;
}

// fscommand2 names are matched without regard to case, as the engine looks them up: a row names
// a command as content writes it ("GetBatteryLevel"), the table as it keeps it.
std::string HostCommandName(std::string native) {
    static const std::string kPrefix = "fscommand2 ";
    if (native.rfind(kPrefix, 0) == 0) {
        for (size_t i = kPrefix.size(); i < native.size(); ++i) {
            native[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(native[i])));
        }
    }
    return native;
}

// The host commands the engine answers: the fscommand2 table, the "FSCommand:" commands it runs
// itself, the command PXExt.command keeps, and the GetURL schemes it hands to the host's
// messaging and calls.
std::set<std::string> HostCommands() {
    std::set<std::string> commands;
    uint32_t count = 0;
    const Fscommand2Entry* table = fscommand2_table(&count);
    for (uint32_t i = 0; i < count; ++i) commands.insert(HostCommandName(std::string("fscommand2 ") + table[i].name));
    for (size_t i = 0; fscommand_engine_command(i) != nullptr; ++i) {
        commands.insert(std::string("fscommand ") + fscommand_engine_command(i));
    }
    commands.insert("PXExt.command RunKPXViewer");
    commands.insert("getURL sms://");
    commands.insert("getURL tel://");
    return commands;
}

std::set<std::string> Offered() {
    fixture::ContentPlayer p;
    // System.capabilities is made on its first use: content that reads it reaches its natives.
    EXPECT_EQ(p.open(census_content_movie("var c = System.capabilities;", "")), 0);
    p.step();
    std::set<std::string> all = NativesFrom(p.player()->runtime.global);
    for (const std::string& c : HostCommands()) all.insert(c);
    return all;
}

// A property whose getter and setter cost differently has a row for each, named ".get" and
// ".set" after it: both stand for the one native the walk finds.
std::string NativeOfRow(const std::string& native) {
    for (const char* side : {".get", ".set"}) {
        const std::string suffix = side;
        if (native.size() > suffix.size() &&
            native.compare(native.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return native.substr(0, native.size() - suffix.size());
        }
    }
    return HostCommandName(native);
}

TEST(NativeCensusTest, EveryNativeAndHostCommandHasExactlyOneRow) {
    const std::set<std::string> offered = Offered();
    ASSERT_GT(offered.size(), 300u);
    std::map<std::string, int> rows;
    std::map<std::string, int> natives;
    for (const census::Row& r : census::Rows()) {
        rows[HostCommandName(r.native)] += 1;
        natives[NativeOfRow(r.native)] += 1;
    }
    std::vector<std::string> missing;
    for (const std::string& n : offered) {
        if (natives.count(n) == 0) missing.push_back(n);
    }
    EXPECT_TRUE(missing.empty()) << "natives without a row: " << ::testing::PrintToString(missing);
    for (const auto& [row, count] : rows) EXPECT_EQ(count, 1) << row << " has " << count << " rows";
    for (const auto& [native, count] : natives) {
        EXPECT_LE(count, 2) << native << " has " << count << " rows";
        EXPECT_EQ(offered.count(native), 1u) << native << " is no native the player offers";
    }
}

// Each row says what its native's cost grows with and how it is charged, or why its cost does not
// grow; a row with data gives the script that shows it.
TEST(NativeCensusTest, EveryRowSaysItsChargeOrWhyItHasNone) {
    for (const census::Row& r : census::Rows()) {
        SCOPED_TRACE(r.native);
        EXPECT_FALSE(r.charge_or_reason.empty());
        if (r.grows_with.empty()) continue;
        // A row whose data only a content file's tags make (a symbol, static text, a long
        // timeline) plays no sizes here: its charge is held by a charged loop of its own.
        if (r.call.empty() && r.setup.empty()) {
            EXPECT_EQ(r.n, 0u);
            continue;
        }
        EXPECT_FALSE(r.call.empty());
        EXPECT_GT(r.n, 0u);
    }
}

std::string WithSize(std::string text, uint32_t n) {
    for (size_t at = text.find("{N}"); at != std::string::npos; at = text.find("{N}", at)) {
        text.replace(at, 3, std::to_string(n));
    }
    return text;
}

// The work the row's call is charged with data of size n: its set-up plays in the first frame,
// the call alone in the third, each frame a host call of its own under a bound too large to meet;
// the units the third takes off its bound beyond what the second, the same frame without the
// call, takes.
uint64_t ChargedWork(const census::Row& row, uint32_t n) {
    fixture::ContentPlayer p(size_t{32} << 20);
    EXPECT_EQ(p.open(census_content_movie(WithSize(row.setup, n), WithSize(row.call, n))), 0);
    constexpr uint32_t kLimit = 0xF0000000u;
    px_player_set_host_call_limits(p.player(), kLimit, 0);
    uint64_t work[3] = {};
    for (uint64_t& w : work) {
        p.step();
        EXPECT_FALSE(player_is_aborted(p.player())) << "stopped, reason " << player_abort_reason(p.player());
        w = kLimit - p.player()->runtime.host_work_left;
    }
    EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"called", "called"})) << "the frames did not run";
    return work[2] > work[1] ? work[2] - work[1] : 0;
}

TEST(NativeCensusTest, WorkChargedGrowsWithTheData) {
    for (const census::Row& r : census::Rows()) {
        if (r.grows_with.empty() || r.n == 0) continue;
        SCOPED_TRACE(r.native + " (" + r.grows_with + ")");
        const uint64_t at_n = ChargedWork(r, r.n);
        const uint64_t at_4n = ChargedWork(r, 4 * r.n);
        EXPECT_GE(at_4n, 3 * at_n) << "charged " << at_n << " units at N = " << r.n << ", " << at_4n << " at 4N";
    }
}

}  // namespace
