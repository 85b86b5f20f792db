// The census of the natives (tests/support/native_census.h) against the engine itself: every native
// a production-wired player offers content, and every host command the engine answers, has exactly
// one row, and no row names one that is not there; every row's call reaches the native it names;
// every native whose cost grows with its data is charged for that data at the weight its row
// declares (the work charged between data of size N and 4N, each call alone in a frame, a host call
// of its own); and every row that says its cost does not grow is played with its arguments made
// long and charged no more at 4N than at N. Work is counted in units of the host call's bound,
// never in time, so the verdicts are the same on any machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/data_interface_native.h"
#include "classes/fscommand.h"
#include "classes/fscommand2.h"
#include "lumiq/lq_core.h"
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
#include "support/swf_writer.h"

namespace {

// What every census player runs first: System.capabilities is made on its first use, and the three
// methods AsBroadcaster.initialize copies onto an object (as onto every ExtendedEvents object) are
// reached on the AsBroadcaster object itself once it is initialised.
constexpr char kPrelude[] = "var census_c = System.capabilities; AsBroadcaster.initialize(AsBroadcaster);\n";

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
         {kPrelude + setup, std::string("trace(\"called\");"), "stop(); " + call + "\ntrace(\"called\");"}) {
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

// Each row says what its native's cost grows with and how it is charged, or why its cost does not
// grow; a row with data gives the script that shows it and the weight it is charged at; a row
// known to stop only by the CPU-time net says what it walks uncharged.
TEST(NativeCensusTest, EveryRowSaysItsChargeOrWhyItHasNone) {
    for (const census::Row& r : census::Rows()) {
        SCOPED_TRACE(r.native);
        EXPECT_FALSE(r.charge_or_reason.empty());
        if (!r.net.empty()) {
            EXPECT_FALSE(r.grows_with.empty()) << "what runs on to the net grows with some data";
        }
        if (r.grows_with.empty()) {
            EXPECT_EQ(r.weight, 0.0) << "a row without data declares no weight";
            continue;
        }
        // A row whose data only a content file's tags or the program's host make (a symbol,
        // static text, a long timeline, the application's records) plays no sizes here: its
        // charge is held by a charged loop of its own.
        if (r.n == 0) {
            EXPECT_TRUE(r.setup.empty());
            continue;
        }
        EXPECT_GT(r.n, 0u);
        if (r.net.empty()) {
            EXPECT_GT(r.weight, 0.0) << "a charged row declares its weight";
        }
        if (r.weight == 0) {
            EXPECT_FALSE(r.net.empty()) << "a row with data and no weight runs on to the net";
        }
    }
}

std::string WithSize(std::string text, uint32_t n) {
    for (size_t at = text.find("{N}"); at != std::string::npos; at = text.find("{N}", at)) {
        text.replace(at, 3, std::to_string(n));
    }
    return text;
}

// --- Playing a row: its call's charged work, and whether the call reached the row's native -----

// The native of the row being played, swapped for a trampoline that counts its calls and forwards
// them. One row plays at a time.
struct Swapped {
    NativeFunction method = nullptr;
    NativeFunction getter = nullptr;
    NativeFunction setter = nullptr;
    CallEntry call = nullptr;
    uint64_t hits = 0;
};
Swapped g_swapped;

int32_t counting_method(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ++g_swapped.hits;
    return g_swapped.method(self, argc, result, x);
}
int32_t counting_getter(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ++g_swapped.hits;
    return g_swapped.getter(self, argc, result, x);
}
int32_t counting_setter(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ++g_swapped.hits;
    return g_swapped.setter(self, argc, result, x);
}
int32_t counting_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x,
                      int construct) {
    ++g_swapped.hits;
    return g_swapped.call(function, self, argc, result, x, construct);
}

// Swaps the row's native in the player for its trampoline; false when the player offers no such
// native (the exactly-one-row test names it). What changes is this player's own member entry or
// function object, made from the constant member tables, which stay as they are.
bool SwapIn(lqCore* player, const std::string& row_native) {
    g_swapped = Swapped{};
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
    uint64_t work = 0;  // units of the bound the call's frame took beyond the frame without it
    uint64_t hits = 0;  // calls of the row's native during the call's frame
};

// Plays `setup` in the first frame, then, the row's native swapped for its trampoline, the frame
// without the call and the call's frame, each frame a host call of its own under a bound too large
// to meet.
Played Play(const std::string& native, const std::string& setup, const std::string& call) {
    fixture::ContentPlayer p(size_t{32} << 20);
    EXPECT_EQ(p.open(census_content_movie(setup, call)), 0);
    install_host_functions(p.player());
    constexpr uint32_t kLimit = 0xF0000000u;
    px_player_set_host_call_limits(p.player(), kLimit, 0);
    uint64_t work[3] = {};
    Played played;
    for (int frame = 0; frame < 3; ++frame) {
        if (frame == 1 && !IsHostCommand(native)) {
            EXPECT_TRUE(SwapIn(p.player(), native)) << "no native " << native;
        }
        if (frame == 2) g_swapped.hits = 0;
        p.step();
        EXPECT_FALSE(player_is_aborted(p.player())) << "stopped, reason " << player_abort_reason(p.player());
        work[frame] = kLimit - p.player()->runtime.host_work_left;
    }
    played.hits = g_swapped.hits;
    g_swapped = Swapped{};
    EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"called", "called"})) << "the frames did not run";
    played.work = work[2] > work[1] ? work[2] - work[1] : 0;
    return played;
}

// Work units (runtime_charge_work's, an action's worth being RUNTIME_WORK_PER_ACTION) in a unit of
// the host call's bound: the rows declare their weights in work units.
constexpr double kWorkPerBoundUnit = double{RUNTIME_WORK_PER_ACTION} / RUNTIME_CHARGE_UNITS;

// --- Rows without data: a call with its arguments made long --------------------------------

// `s`: a text of {N} bytes, `a`: an array of {N} / 16 short texts, `m`: an object of {N} / 16
// members; the arguments a row's call is given, made long.
constexpr char kLongArguments[] =
    "var s = \"x\"; while (s.length < {N}) s = s + s; var a = []; var m = {};"
    "for (var i = 0; i < {N} / 16; i++) { a.push(\"x\"); m[\"k\" + i] = i; }\n";
// The size of those arguments at N (the plays are N and 4N).
constexpr uint32_t kLongN = 16384;

// Script that makes `o` an instance of the class a prototype member belongs to, made so the member
// meets its real data, long where the class holds data: a native that walks it then costs more at
// 4N, and its row must say so.
std::string InstanceOf(const std::string& cls) {
    static const std::map<std::string, std::string> kMade = {
        {"Object", "var o = m;"},
        {"Array", "var o = a.concat();"},
        {"String", "var o = new String(s);"},
        {"MovieClip", "var o = _root.createEmptyMovieClip(\"census_o\", 77);"},
        {"TextField",
         "_root.createTextField(\"census_t\", 78, 0, 0, 100, 100); var o = _root.census_t; o.multiline = true;"
         "o.text = s;"},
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

// The work a call costs beyond its frame's own may wobble by a few units: a batch of charged
// units rounded, a member table grown. Anything above this at 4N is growth.
constexpr uint64_t kFlatSlack = 8;

TEST(NativeCensusTest, EveryRowsCallReachesItsNative) {
    const std::map<std::string, Slot> natives = OfferedSlots();
    for (const census::Row& r : census::Rows()) {
        // Data only tags or the program's host make, and no call to play.
        if (r.call.empty() && !r.grows_with.empty() && r.n == 0 && r.net.empty()) continue;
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
        const Played played = Play(r.native, WithSize(setup, 8), WithSize(call, 8));
        EXPECT_GT(played.hits, 0u) << "the call " << call << " never reached the native";
    }
}

// The work charged for a row with data, between its data at N and at 4N, in work units an item:
// the weight its row must declare.
double MeasuredWeight(const census::Row& r, const std::map<std::string, Slot>& natives) {
    std::string setup;
    std::string call;
    CallOf(r, natives, &setup, &call);
    const Played at_n = Play(r.native, WithSize(setup, r.n), WithSize(call, r.n));
    const Played at_4n = Play(r.native, WithSize(setup, 4 * r.n), WithSize(call, 4 * r.n));
    const double grown = static_cast<double>(at_4n.work) - static_cast<double>(at_n.work);
    return grown * kWorkPerBoundUnit / (3.0 * r.n);
}

// A charge made twice or half as heavy (or four times, or gone) moves the measured weight out of
// this band around the declared one.
constexpr double kWeightLow = 0.7;
constexpr double kWeightHigh = 1.4;

TEST(NativeCensusTest, WorkChargedIsTheWeightEachRowDeclares) {
    const std::map<std::string, Slot> natives = OfferedSlots();
    std::string wrong;
    for (const census::Row& r : census::Rows()) {
        if (r.grows_with.empty() || r.n == 0 || r.weight == 0) continue;
        SCOPED_TRACE(r.native);
        const double measured = MeasuredWeight(r, natives);
        if (measured < kWeightLow * r.weight || measured > kWeightHigh * r.weight) {
            wrong += "\n  " + r.native + " (" + r.grows_with + "): measured " + std::to_string(measured) +
                     " work units an item, declared " + std::to_string(r.weight);
        }
    }
    EXPECT_TRUE(wrong.empty()) << "rows charged other than they declare:" << wrong;
}

TEST(NativeCensusTest, RowsWithoutDataCostNoMoreWithLongArguments) {
    const std::map<std::string, Slot> natives = OfferedSlots();
    std::string grown;
    for (const census::Row& r : census::Rows()) {
        if (!r.grows_with.empty()) continue;
        SCOPED_TRACE(r.native);
        std::string setup;
        std::string call;
        CallOf(r, natives, &setup, &call);
        const Played at_n = Play(r.native, WithSize(setup, kLongN), WithSize(call, kLongN));
        const Played at_4n = Play(r.native, WithSize(setup, 4 * kLongN), WithSize(call, 4 * kLongN));
        if (at_4n.work > at_n.work + kFlatSlack) {
            grown += "\n  " + r.native + ": " + call + " charged " + std::to_string(at_n.work) + " units at N, " +
                     std::to_string(at_4n.work) + " at 4N";
        }
    }
    EXPECT_TRUE(grown.empty()) << "rows that say their cost does not grow, whose work grew:" << grown;
}

// The rows whose runaway only the CPU-time net stops: what they walk is not charged. Each is
// written down with what it walks; the list is printed so that it is read.
TEST(NativeCensusTest, RowsKnownToStopOnlyByTheNetAreListed) {
    std::string listed;
    for (const census::Row& r : census::Rows()) {
        if (r.net.empty()) continue;
        listed += "\n  " + r.native + ": " + r.grows_with + " (" + r.net + ")";
    }
    std::cout << "rows known to stop only by the CPU-time net:" << (listed.empty() ? " none" : listed) << "\n";
}

}  // namespace
