// The census of the natives (tests/support/native_census.h) against the engine itself: every native
// a production-wired player offers content, and every host command the engine answers, has exactly
// one row, and no row names one that is not there; every row's call reaches the native it names;
// every native whose cost grows with its data is stopped by the CPU-time net while it runs, at the
// loop its row names (the net made to fall due at that loop's first look): the player stopped
// (-19) with the net as its stop, the native found running and left stopped, the statement after
// the call never run; and no native adds to the host call's work bound, whatever its data. What
// decides is what the call leaves undone and what the bound counted, never how long anything
// took, so the verdicts are the same on any machine and in any build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/data_interface_native.h"
#include "classes/fscommand.h"
#include "classes/fscommand2.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "lumiq/pxs.h"
#include "player/player.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/native_census.h"
#include "support/spent_net.h"
#include "support/swf_writer.h"

namespace {

// What every census player runs first: System.capabilities is made on its first use, and the three
// methods AsBroadcaster.initialize copies onto an object (as onto every ExtendedEvents object) are
// reached on the AsBroadcaster object itself once it is initialised.
constexpr char kPrelude[] = "var census_c = System.capabilities; AsBroadcaster.initialize(AsBroadcaster);\n";

// A movie of version 8 whose first frame runs `setup` and traces "made", and whose second traces
// "calling", runs `call` alone, then traces "called", and stops there; with `left`, it stops at a
// third frame instead, which runs `left`.
std::vector<uint8_t> census_content_movie(const std::string& setup, const std::string& call,
                                          const std::string& left = "") {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = fixture::TwipsRect{0, 240 * 20, 0, 320 * 20};
    h.frame_count = left.empty() ? 2 : 3;
    fixture::SwfWriter w(h);
    std::vector<std::string> frames = {
        kPrelude + setup + "\ntrace(\"made\");",
        (left.empty() ? "stop(); " : "") + std::string("trace(\"calling\");\n") + call + "\ntrace(\"called\");"};
    if (!left.empty()) frames.push_back("stop();\n" + left);
    for (const std::string& source : frames) {
        const ascript::CompileResult r = ascript::compile_script(source, "census.as");
        EXPECT_TRUE(r.ok) << r.error.text() << " in " << source;
        w.do_action(r.code).show_frame();
    }
    w.end();
    return w.finish();
}

// The host class installs the data-interface function on the global object as a host function;
// a census player does the same with the same native.
void install_host_functions(lqCore* player) {
    if (PXSObject* global = PXS_GetGlobalObject(player)) {
        PXSObject_unref(PXS_DefineFunction(player, global, kDataInterfaceFunctionName, data_interface_call));
        PXSObject_unref(global);
    }
}

// Where a native sits: a member whose value is the native (or an object wrapping it), a member
// whose getter or setter is native, or a built-in class's constructor (the object's call entry).
struct Slot {
    enum Kind { kMethod, kWrapped, kAccessor, kConstructor } kind;
    MemberEntry* entry;
    ScriptObject* object;
};

// Every native a content's script reaches from _global, by the first path that reaches it: a
// member holding a native function or a wrapped one, a property whose getter or setter is native,
// and a built-in class's constructor; the walk goes on into every object a member holds and into
// each class's prototype.
std::map<std::string, Slot> NativesFrom(ScriptObject* global) {
    std::map<std::string, Slot> natives;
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
                natives.emplace(name, Slot{Slot::kAccessor, e, nullptr});
                continue;
            }
            if (e->value.tag == VALUE_NATIVE) {
                natives.emplace(name, Slot{Slot::kMethod, e, nullptr});
                continue;
            }
            if (e->value.tag != VALUE_OBJECT) continue;
            ScriptObject* v = e->value.object;
            if (v->cls == &kWrappedNativeClass) {
                natives.emplace(name, Slot{Slot::kWrapped, e, v});
                continue;
            }
            // A constructor the engine runs natively (a script-defined class is walked, not counted).
            if (v->call != nullptr && v->cls != &kScriptFunctionClass && seen.count(v) == 0) {
                natives.emplace(name, Slot{Slot::kConstructor, e, v});
            }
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

bool IsHostCommand(const std::string& native) {
    for (const char* prefix : {"fscommand ", "fscommand2 ", "getURL ", "PXExt.command "}) {
        if (native.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The host commands the engine answers: the fscommand2 table, the "FSCommand:" commands it runs
// itself and the rest it hands to the host, the command PXExt.command keeps, and GetURL's URLs:
// the schemes it hands to the host's messaging and calls, and any other URL (a load, or the
// host's URL opening).
std::set<std::string> HostCommands() {
    std::set<std::string> commands;
    uint32_t count = 0;
    const Fscommand2Entry* table = fscommand2_table(&count);
    for (uint32_t i = 0; i < count; ++i) commands.insert(HostCommandName(std::string("fscommand2 ") + table[i].name));
    for (size_t i = 0; fscommand_engine_command(i) != nullptr; ++i) {
        commands.insert(std::string("fscommand ") + fscommand_engine_command(i));
    }
    commands.insert("fscommand *");
    commands.insert("PXExt.command RunKPXViewer");
    commands.insert("getURL sms://");
    commands.insert("getURL tel://");
    commands.insert("getURL *");
    commands.insert("getURL javascript:");
    return commands;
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

// The side of a property a row names: 'g', 's', or 0 for both (or for no property).
char SideOfRow(const std::string& native) {
    if (NativeOfRow(native) == native || IsHostCommand(native)) return 0;
    return native[native.size() - 3];
}

std::set<std::string> Offered() {
    fixture::ContentPlayer p;
    EXPECT_EQ(p.open(census_content_movie("", "")), 0);
    install_host_functions(p.player());
    p.step();
    std::set<std::string> all;
    for (const auto& [name, slot] : NativesFrom(p.player()->runtime.global)) all.insert(name);
    for (const std::string& c : HostCommands()) all.insert(c);
    return all;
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

// Each row says what its native's cost grows with and the loop that looks at the net, or why its
// cost does not grow; a row with data gives the script that shows the stop, or says that only a
// content file's tags make its data.
TEST(NativeCensusTest, EveryRowSaysItsLoopOrWhyItHasNone) {
    for (const census::Row& r : census::Rows()) {
        SCOPED_TRACE(r.native);
        EXPECT_FALSE(r.looks.empty());
        if (r.grows_with.empty()) {
            EXPECT_EQ(r.n, 0u) << "a row without data plays no size";
            continue;
        }
        if (r.n == 0) {
            EXPECT_TRUE(r.setup.empty()) << "a row without a size makes no data";
        } else {
            EXPECT_FALSE(r.loop.empty()) << "a row with data names the loop that looks";
        }
        EXPECT_EQ(r.capped, !r.left.empty()) << "a capped row checks what its stopped call left";
    }
}

std::string WithSize(std::string text, uint32_t n) {
    for (size_t at = text.find("{N}"); at != std::string::npos; at = text.find("{N}", at)) {
        text.replace(at, 3, std::to_string(n));
    }
    return text;
}

// --- Playing a row: whether the call reached the row's native, and where the net stopped it ------

// The native of the row being played, swapped for a trampoline that counts its calls, forwards
// them, and notes whether the player was stopped while the native ran. One row plays at a time.
struct Swapped {
    NativeFunction method = nullptr;
    NativeFunction getter = nullptr;
    NativeFunction setter = nullptr;
    CallEntry call = nullptr;
    lqCore* player = nullptr;
    uint64_t hits = 0;
    bool stopped_inside = false;
};
Swapped g_swapped;

// Counts a call of the native, and after it returns notes whether it left the player stopped
// when it had found it running.
template <typename Forward>
int32_t count_and_forward(Forward forward) {
    ++g_swapped.hits;
    const bool running = !player_is_aborted(g_swapped.player);
    const int32_t used = forward();
    if (running && player_is_aborted(g_swapped.player)) g_swapped.stopped_inside = true;
    return used;
}

int32_t counting_method(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return count_and_forward([&] { return g_swapped.method(self, argc, result, x); });
}
int32_t counting_getter(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return count_and_forward([&] { return g_swapped.getter(self, argc, result, x); });
}
int32_t counting_setter(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return count_and_forward([&] { return g_swapped.setter(self, argc, result, x); });
}
int32_t counting_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x,
                      int construct) {
    return count_and_forward([&] { return g_swapped.call(function, self, argc, result, x, construct); });
}

// Swaps the row's native in the player for its trampoline; false when the player offers no such
// native (the exactly-one-row test names it). What changes is this player's own member entry or
// function object, made from the constant member tables, which stay as they are.
bool SwapIn(lqCore* player, const std::string& row_native) {
    g_swapped = Swapped{};
    g_swapped.player = player;
    const std::map<std::string, Slot> natives = NativesFrom(player->runtime.global);
    const auto found = natives.find(NativeOfRow(row_native));
    if (found == natives.end()) return false;
    const Slot& s = found->second;
    switch (s.kind) {
        case Slot::kMethod:
            g_swapped.method = s.entry->value.native;
            s.entry->value.native = counting_method;
            break;
        case Slot::kWrapped: {
            auto* wrapped = reinterpret_cast<WrappedNative*>(s.object);
            g_swapped.method = wrapped->method;
            wrapped->method = counting_method;
            break;
        }
        case Slot::kAccessor: {
            const char side = SideOfRow(row_native);
            if (side != 's' && s.entry->getter_native != nullptr) {
                g_swapped.getter = s.entry->getter_native;
                s.entry->getter_native = counting_getter;
            }
            if (side != 'g' && s.entry->setter_native != nullptr) {
                g_swapped.setter = s.entry->setter_native;
                s.entry->setter_native = counting_setter;
            }
            break;
        }
        case Slot::kConstructor:
            g_swapped.call = s.object->call;
            s.object->call = counting_call;
            break;
    }
    return true;
}

struct Played {
    uint64_t hits = 0;            // calls of the row's native during the call's frame
    bool stopped_inside = false;  // a call of the row's native left the player stopped
    int32_t abort_reason = 0;     // the player's, 0 while it runs
    int32_t stop_limit = PX_STOP_NONE;
    std::string stopped_loop;         // the loop whose look the net stopped
    uint32_t bound_spent = 0;         // units of the host call's work bound the call's frame spent
    std::vector<std::string> traces;  // of the call's frame
    std::vector<std::string> left;    // of the frame after it, which runs the row's `left`
};

// The heap of a census player: room for the data of every row (a small one for small data).
constexpr size_t kCensusHeapBytes = size_t{192} << 20;
constexpr size_t kSmallHeapBytes = size_t{8} << 20;

// The bound the census plays under, as high as it goes: it counts the interpreter's actions, which
// the rows' frames spend few of, so only the net can stop a call.
constexpr uint32_t kNoBound = 0xFFFFFFFFu;

// How the call's frame is played: with no net, or stopped by the net at the first look of the
// loop `loop`.
struct Stop {
    bool none = false;
    std::string loop;
};

// A net far longer than any call here takes: only the census's own stop falls due.
constexpr uint32_t kLongNetMs = 600000;

// Plays `setup` in the first frame with no CPU-time net, then, the row's native swapped for its
// trampoline, the call's frame as `stop` says, a host call of its own. With `left`, `left` runs in
// a frame after the call's, with no net.
Played Play(const std::string& native, const std::string& setup, const std::string& call, const Stop& stop,
            size_t heap_bytes = kCensusHeapBytes, const std::string& left = "") {
    fixture::ContentPlayer p(heap_bytes);
    EXPECT_EQ(p.open(census_content_movie(setup, call, left)), 0);
    install_host_functions(p.player());
    px_player_set_host_call_limits(p.player(), kNoBound, 0);
    p.step();
    EXPECT_FALSE(player_is_aborted(p.player())) << "the set-up stopped, reason " << player_abort_reason(p.player());
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"made"}) << "the set-up did not run to its end";
    if (!IsHostCommand(native)) {
        EXPECT_TRUE(SwapIn(p.player(), native)) << "no native " << native;
    }
    px_player_set_host_call_limits(p.player(), kNoBound, stop.none ? 0 : kLongNetMs);
    Played played;
    {
        fixture::StopAtLoop at(p.player(), stop.none ? nullptr : stop.loop.c_str());
        p.step();
    }
    const ScriptRuntime& rt = p.player()->runtime;
    played.hits = g_swapped.hits;
    played.stopped_inside = g_swapped.stopped_inside;
    played.abort_reason = player_is_aborted(p.player()) ? player_abort_reason(p.player()) : 0;
    played.stop_limit = px_player_get_stop_limit(p.player());
    played.stopped_loop = rt.stopped_loop != nullptr ? rt.stopped_loop : "";
    played.bound_spent = rt.host_work_limit - rt.host_work_left;
    played.traces = p.take_traces();
    if (!left.empty()) {
        // A stopped player stays stopped; the stop is lifted here only so that `left` reads what
        // the call left, as a host reading the objects through the script API sees them.
        player_clear_abort(p.player());
        px_player_set_host_call_limits(p.player(), kNoBound, 0);
        p.step();
        played.left = p.take_traces();
    }
    g_swapped = Swapped{};
    return played;
}

// `s`: a text of {N} bytes, `a`: an array of short texts, `m`: an object of as many members; the
// arguments a row's call is given, made long.
constexpr char kLongArguments[] =
    "var s = \"x\"; while (s.length < {N}) s = s + s; var a = []; var m = {};"
    "for (var i = 0; i < 1024; i++) { a.push(\"x\"); m[\"k\" + i] = i; }\n";

// Script that makes `o` an instance of the class a prototype member belongs to, made so the member
// meets its real data, long where the class holds data.
std::string InstanceOf(const std::string& cls) {
    static const std::map<std::string, std::string> kMade = {
        {"Object", "var o = m;"},
        {"Array", "var o = a.concat();"},
        {"String", "var o = new String(s);"},
        {"MovieClip", "var o = _root.createEmptyMovieClip(\"census_o\", 77);"},
        {"TextField",
         "_root.createTextField(\"census_t\", 78, 0, 0, 100, 100); var o = _root.census_t; o.multiline = true;"
         "o.text = \"census\";"},
        {"TextSnapshot", "var o = _root.getTextSnapshot();"},
        {"flash.display.BitmapData", "var o = new flash.display.BitmapData(8, 8, true, 0);"},
        {"Sound", "var o = new Sound(_root);"},
        {"LoadVars", "var o = new LoadVars(); for (var k in m) o[k] = k;"},
        {"XML", "var o = new XML(); for (var k in m) o.appendChild(o.createElement(k));"},
        {"XMLNode",
         "var o = new XML().createElement(\"e\"); for (var k in m) o.appendChild(new XML().createElement(k));"},
        {"SharedObject", "var o = SharedObject.getLocal(\"census\"); for (var k in m) o.data[k] = k;"},
    };
    const auto made = kMade.find(cls);
    return (made != kMade.end() ? made->second : "var o = new " + cls + "();") + "\n";
}

// The row's own call, or one built from its name: a method called with long arguments, a
// property read and set to a long text, a constructor given long arguments, a host command given
// a long argument. `setup` and `call` receive the script.
void CallOf(const census::Row& r, const std::map<std::string, Slot>& natives, std::string* setup, std::string* call) {
    if (!r.call.empty()) {
        *setup = r.setup;
        *call = r.call;
        return;
    }
    *setup = kLongArguments + r.setup;
    const std::string& native = r.native;
    if (native.rfind("fscommand2 ", 0) == 0) {
        *call = "fscommand2(\"" + native.substr(11) + "\", s, s, s);";
        return;
    }
    if (native.rfind("fscommand ", 0) == 0) {
        const std::string name = native.substr(10) == "*" ? "census" : native.substr(10);
        *call = "fscommand(\"" + name + "\", s);";
        return;
    }
    if (native.rfind("getURL ", 0) == 0) {
        const std::string scheme = native.substr(7) == "*" ? "census:" : native.substr(7);
        *setup += "var u = \"" + scheme + "\" + s;";
        *call = "getURL(u, s);";
        return;
    }
    if (native.rfind("PXExt.command ", 0) == 0) {
        *call = "PXExt.command(\"" + native.substr(14) + "\", s);";
        return;
    }
    const std::string name = NativeOfRow(native);
    const auto found = natives.find(name);
    const size_t dot = name.rfind('.');
    std::string owner = dot == std::string::npos ? "_global" : name.substr(0, dot);
    const std::string member = dot == std::string::npos ? name : name.substr(dot + 1);
    const std::string proto = ".prototype";
    if (owner.size() > proto.size() && owner.compare(owner.size() - proto.size(), proto.size(), proto) == 0) {
        *setup += InstanceOf(owner.substr(0, owner.size() - proto.size()));
        owner = "o";
    }
    const std::string target = owner + "[\"" + member + "\"]";
    if (found != natives.end() && found->second.kind == Slot::kAccessor) {
        const char side = SideOfRow(native);
        *call = std::string(side != 's' ? "var v = " + target + "; " : "") + (side != 'g' ? target + " = s;" : "");
    } else if (found != natives.end() && found->second.kind == Slot::kConstructor) {
        *call = "var v = new " + name + "(s, a, m, s); " + name + "(s, a, m, s);";
    } else {
        *call = target + "(s, a, m, s);";
    }
}

std::map<std::string, Slot> OfferedSlots() {
    fixture::ContentPlayer p;
    EXPECT_EQ(p.open(census_content_movie("", "")), 0);
    install_host_functions(p.player());
    p.step();
    return NativesFrom(p.player()->runtime.global);
}

// Every row's call, on small data and with no net, reaches the native the row names and runs to
// its end.
TEST(NativeCensusTest, EveryRowsCallReachesItsNative) {
    const std::map<std::string, Slot> natives = OfferedSlots();
    for (const census::Row& r : census::Rows()) {
        // Data only tags or the program's host make, and no call to play.
        if (r.call.empty() && !r.grows_with.empty() && r.n == 0) continue;
        SCOPED_TRACE(r.native);
        std::string setup;
        std::string call;
        CallOf(r, natives, &setup, &call);
        if (IsHostCommand(r.native)) {
            // A host command runs by its own dispatch, not by a member: the call names it.
            const std::string name = r.native.substr(r.native.find(' ') + 1);
            if (name != "*") {
                EXPECT_NE((setup + call).find(name.substr(0, name.find(':'))), std::string::npos) << call;
            }
            continue;
        }
        const Played played = Play(r.native, WithSize(setup, 8), WithSize(call, 8), Stop{true, ""}, kSmallHeapBytes);
        EXPECT_GT(played.hits, 0u) << "the call " << call << " never reached the native";
        EXPECT_EQ(played.traces, (std::vector<std::string>{"calling", "called"})) << call;
    }
}

// A row whose cost grows with data a script makes, and its set-up and call.
struct GrowingRow {
    census::Row row;
    std::string setup;
    std::string call;
};

std::vector<GrowingRow> GrowingRows() {
    const std::map<std::string, Slot> natives = OfferedSlots();
    std::vector<GrowingRow> rows;
    for (const census::Row& r : census::Rows()) {
        if (r.grows_with.empty() || r.n == 0) continue;
        GrowingRow g{r, "", ""};
        CallOf(r, natives, &g.setup, &g.call);
        rows.push_back(std::move(g));
    }
    return rows;
}

// Every row whose cost grows, played on data of its size N with the net falling due at the first
// look of the loop the row names: the net stops the call while its native runs (the player stopped with -19, the net named as the
// stop, the statement after the call never run), at that very loop; a row whose loop did not look
// would finish its call, as nothing else stops it.
TEST(NativeCensusTest, EveryGrowingRowIsStoppedInsideItsCallAtItsLoop) {
    std::string wrong;
    for (const auto& [r, setup, call] : GrowingRows()) {
        SCOPED_TRACE(r.native);
        const Played played = Play(r.native, WithSize(setup, r.n), WithSize(call, r.n), Stop{false, r.loop},
                                   kCensusHeapBytes, WithSize(r.left, r.n));
        std::string problem;
        if (played.abort_reason != -19 || played.stop_limit != PX_STOP_CPU_TIME) {
            problem = "not stopped by the net (reason " + std::to_string(played.abort_reason) + ", limit " +
                      std::to_string(played.stop_limit) + ")";
        } else if (played.traces != std::vector<std::string>{"calling"}) {
            problem = "stopped elsewhere than in the call: traced " + ::testing::PrintToString(played.traces);
        } else if (played.stopped_loop != r.loop) {
            problem = "stopped at the loop \"" + played.stopped_loop + "\"";
        } else if (!IsHostCommand(r.native) && played.hits == 0) {
            problem = "the call never reached the native";
        } else if (!IsHostCommand(r.native) && !played.stopped_inside) {
            problem = "the native finished its work and returned before the stop";
        } else if (r.capped && played.left != std::vector<std::string>{"whole"}) {
            problem = "what the stopped call left: " + ::testing::PrintToString(played.left);
        }
        if (!problem.empty()) wrong += "\n  " + r.native + " (" + r.grows_with + "): " + problem;
    }
    EXPECT_TRUE(wrong.empty()) << "rows the net does not stop inside their call at their loop:" << wrong;
}

// No native and no host command adds to the host call's work bound: every row's call, played with
// no net on data of two sizes, spends the same units of the bound, which counts the interpreter's
// actions alone (the call's frame runs the same actions whatever the data's size).
TEST(NativeCensusTest, NoRowsCallAddsToTheBoundWhateverItsData) {
    std::string wrong;
    for (const auto& [r, setup, call] : GrowingRows()) {
        SCOPED_TRACE(r.native);
        uint32_t spent[2] = {};
        for (int i = 0; i < 2; ++i) {
            const uint32_t n = i == 0 ? 16 : 1024;
            const Played played = Play(r.native, WithSize(setup, n), WithSize(call, n), Stop{true, ""});
            EXPECT_EQ(played.traces, (std::vector<std::string>{"calling", "called"})) << call;
            spent[i] = played.bound_spent;
        }
        if (spent[0] != spent[1]) {
            wrong += "\n  " + r.native + ": " + std::to_string(spent[0]) + " units, then " + std::to_string(spent[1]);
        }
    }
    EXPECT_TRUE(wrong.empty()) << "calls whose bound grows with their data:" << wrong;
}

}  // namespace
