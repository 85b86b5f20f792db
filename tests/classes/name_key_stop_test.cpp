// What the CPU-time net leaves when it stops a native inside the walk of a long member name: a
// production-wired player plays the call on a name of 16 MB, which no machine hashes in a
// millisecond, under a net of a millisecond. The call is stopped inside itself, and the object it
// would change is as it was before the call: no member made or changed, no watcher added or taken
// away, no resolver's work half done.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

// `n`: a member name of 16 MB; `f`: a function.
constexpr char kLongName[] = "var n = \"x\"; while (n.length < 16777216) n = n + n; var f = function() { return 1; };";

// A movie of two frames: the first runs `setup`, the second traces "calling", runs `call` and
// traces "returned".
std::vector<uint8_t> SetupThenCall(const std::string& setup, const std::string& call) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    fixture::SwfWriter w(h);
    for (const std::string& source : {setup, "stop(); trace(\"calling\");\n" + call + "\ntrace(\"returned\");"}) {
        const ascript::CompileResult r = ascript::compile_script(source, "names.as");
        EXPECT_TRUE(r.ok) << r.error.text();
        w.do_action(r.code).show_frame();
    }
    w.end();
    return w.finish();
}

// The object at a dotted path from the root clip's scope, or from _global when the root has no
// such member.
ScriptObject* ObjectAt(fixture::ContentPlayer& p, const std::string& path) {
    ScriptObject* o = nullptr;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t dot = std::min(path.find('.', from), path.size());
        const std::string part = path.substr(from, dot - from);
        ScriptValue v = value_undefined();
        if (o == nullptr) {
            object_get_member(p.root_clip(), p.root_clip(), part.c_str(), &v, nullptr);
            if (v.tag != VALUE_OBJECT)
                object_get_member(p.player()->runtime.global, nullptr, part.c_str(), &v, nullptr);
        } else {
            object_get_member(o, o, part.c_str(), &v, nullptr);
        }
        o = v.tag == VALUE_OBJECT ? v.object : nullptr;  // the member holds it
        value_release(&v);
        if (o == nullptr) return nullptr;
        from = dot + 1;
    }
    return o;
}

// The object's own members in order, each with its attribute and accessor flags (a long name by
// its length), and its watchers' names.
std::string Described(ScriptObject* o) {
    if (o == nullptr) return "no object";
    const auto name_of = [](const ScriptString* s) {
        return s->length <= 32 ? std::string(string_bytes(s), s->length) : std::to_string(s->length) + " bytes";
    };
    std::string text = "members:";
    for (const MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
        text += " " + name_of(e->name) + "/" + std::to_string(e->flags & (7 | MEMBER_SCRIPT_ACCESSORS));
    }
    text += "; watched:";
    const WatcherSet* watchers = o->members->watchers;
    for (const WatcherRecord* w = watchers != nullptr ? watchers->first : nullptr; w != nullptr; w = w->next) {
        text += " " + name_of(w->name);
    }
    return text;
}

struct Case {
    const char* name;
    std::string setup;
    const char* call;
    const char* object;  // the path of the object the call would change
};

TEST(NameKeyStopTest, AStopInsideTheNameLeavesTheObjectAsItWas) {
    const std::vector<Case> cases = {
        // The list's short name comes first: its member is found, and would be changed, before the
        // long name is looked up.
        {"ASSetPropFlagsOfAList", std::string(kLongName) + " var o = {a: 1, b: 2};",
         "ASSetPropFlags(o, [\"a\", n], 7);", "o"},
        {"AddPropertyMakesNoMember", std::string(kLongName) + " var o = {a: 1};", "o.addProperty(n, f, null);", "o"},
        {"WatchAddsNoWatcher", std::string(kLongName) + " var o = {a: 1};", "o.watch(n, f);", "o"},
        {"UnwatchKeepsTheWatcher", std::string(kLongName) + " var o = {a: 1}; o.watch(n, f);", "o.unwatch(n);", "o"},
        {"ExtendedEventsMakesNoBroadcaster", kLongName, "var b = ExtendedEvents[n];", "ExtendedEvents"},
        // The resolver's name is read before it deletes itself and runs the class's block.
        {"ExternalInterfaceResolvesNothing", kLongName, "var v = flash.external.ExternalInterface.__resolve(n);",
         "flash.external.ExternalInterface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{128} << 20);
        ASSERT_EQ(p.open(SetupThenCall(c.setup, c.call)), 0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player())) << "the set-up stopped";
        p.take_traces();
        const std::string before = Described(ObjectAt(p, c.object));
        px_player_set_host_call_limits(p.player(), 0, 1);
        p.step();
        EXPECT_EQ(player_is_aborted(p.player()) ? player_abort_reason(p.player()) : 0, -19);
        EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_CPU_TIME);
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
        EXPECT_EQ(Described(ObjectAt(p, c.object)), before);
    }
}

}  // namespace
