// Runaways of natives: an endless loop of one native call, and one call on data so huge that no
// machine finishes it in a millisecond, played by a production-wired player under a CPU-time net
// of a millisecond. The work bound counts the interpreter's actions only, and a loop of calls
// spends few of them, so the net is what ends it: the player stops with -19 and names the net as
// the stop. The huge call is stopped while its native runs: its result is never assigned, the
// statement after it never runs, and what it would have changed is as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "classes/xml_class.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/array_storage.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

struct Played {
    int32_t reason = 0;
    int32_t stop = PX_STOP_NONE;
    std::vector<std::string> traces;
    bool result_assigned = true;  // the root's `r` no longer holds the false it was set to
    std::string before, after;    // what `describe` told of the player before the call and after it
};

// Plays `setup` with no net, then `call` under a net of a millisecond from its trace 'calling' on
// and the default bound.
Played Play(const std::string& setup, const std::string& call,
            const std::function<std::string(fixture::ContentPlayer&)>& describe = nullptr) {
    fixture::ContentPlayer p(size_t{128} << 20);
    EXPECT_EQ(p.open(script_content::setup_then_call(setup + "\nvar r = false;", call, "returned")), 0);
    p.step();
    EXPECT_FALSE(player_is_aborted(p.player())) << "the set-up stopped";
    p.take_traces();
    Played played;
    if (describe) played.before = describe(p);
    {
        fixture::NetFromTrace net(p, "calling", 1);
        p.step();
    }
    if (describe) played.after = describe(p);
    played.reason = player_is_aborted(p.player()) ? player_abort_reason(p.player()) : 0;
    played.stop = px_player_get_stop_limit(p.player());
    played.traces = p.take_traces();
    ScriptValue r = value_undefined();
    object_get_member(p.root_clip(), p.root_clip(), "r", &r, nullptr);
    played.result_assigned = !(r.tag == VALUE_BOOLEAN && r.boolean == 0);
    value_release(&r);
    return played;
}

struct Runaway {
    const char* name;
    const char* native;  // the native called, as the census names it
    std::string setup;
    const char* repeated;  // the loop's one call, on small data
    std::string huge;      // set-up of the huge data, after `setup`
    const char* once;      // the one call on it, whose result is assigned to `r`
};

std::vector<Runaway> Runaways() {
    // `s`: a text of {16 MB} bytes, doubled up to its size.
    const std::string big = "var s = \"x\"; while (s.length < 16777216) s = s + s;";
    return {
        // A draw that draws nothing: an empty clip. Huge: a clip of 30,000 empty fields (a field
        // has no timeline: the frame step before the call does not walk them).
        {"DrawOfNothing", "flash.display.BitmapData.prototype.draw",
         "var b = new flash.display.BitmapData(100, 100, true, 0); var e = _root.createEmptyMovieClip(\"e\", 1);",
         "b.draw(e);",
         "var m = _root.createEmptyMovieClip(\"m\", 2); for (var i = 0; i < 30000; i++) "
         "m.createTextField(\"c\" + i, i + 1, 0, 0, 10, 10);",
         "r = b.draw(m);"},
        // concat() of a text: the text itself. Huge: a text of 16 MB and one more byte, a copy of
        // the 16 MB (concat() of nothing copies nothing).
        {"ConcatOfNothing", "String.prototype.concat", "var k = \"abcdefgh\";", "var v = k.concat();", big,
         "r = s.concat(\"!\");"},
        // A text set. Huge: 4 MB laid out.
        {"TextSet", "TextField.prototype.text.set",
         "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var k = \"abc def\";", "t.text = k;",
         "var s = \"ab \"; while (s.length < 4194304) s = s + s;", "r = (t.text = s);"},
        // reverse of an array. Huge: the array's most elements, each holding the array itself
        // reversed as text by the join after it.
        {"Reverse", "Array.prototype.join", "var a = [1, 2, 3, 4, 5, 6, 7, 8];", "a.reverse();",
         "var inner = []; for (var i = 0; i < 64; i++) inner.push(i); var h = [];"
         "for (var i = 0; i < 16384; i++) h.push(inner);",
         "r = h.reverse().join();"},
        // A parse into a document. Huge: a parse of nothing into a document of 65,536 children,
        // each taken off.
        {"ParseIntoManyChildren", "XML.prototype.parseXML", "var k = \"<e/>\"; var x = new XML(k);", "x.parseXML(k);",
         "var s = k; while (s.length < 262144) s = s + s; x.parseXML(s);", "r = x.parseXML(\"\");"},
        // decode of "&"s. Huge: 16 MB of them.
        {"DecodeOfAmpersands", "LoadVars.prototype.decode", "var lv = new LoadVars(); var k = \"&&&&&&&&\";",
         "lv.decode(k);", "var s = \"&\"; while (s.length < 16777216) s = s + s;", "r = lv.decode(s);"},
    };
}

TEST(NativeRunawayTest, AnEndlessLoopOfCallsEndsAtTheNet) {
    for (const Runaway& c : Runaways()) {
        SCOPED_TRACE(c.name);
        const Played played = Play(c.setup, std::string("while (true) { ") + c.repeated + " }");
        EXPECT_EQ(played.reason, -19);
        EXPECT_EQ(played.stop, PX_STOP_CPU_TIME);
        EXPECT_EQ(played.traces, std::vector<std::string>{"calling"});
    }
}

// One huge call of each is stopped inside itself: the call's result is never assigned.
TEST(NativeRunawayTest, OneHugeCallIsStoppedInsideItself) {
    for (const Runaway& c : Runaways()) {
        SCOPED_TRACE(c.name);
        const Played played = Play(c.setup + c.huge, c.once);
        EXPECT_EQ(played.reason, -19);
        EXPECT_EQ(played.stop, PX_STOP_CPU_TIME);
        EXPECT_EQ(played.traces, std::vector<std::string>{"calling"});
        EXPECT_FALSE(played.result_assigned) << "the call returned its result before the stop";
    }
}

// What a stop inside the walk of a long member name leaves: the call on a name of 16 MB is stopped
// inside itself, and the object it would change is as it was before the call (no member made or
// changed, no watcher added or taken away, no resolver's work half done).

// `n`: a member name of 16 MB; `f`: a function.
constexpr char kLongName[] = "var n = \"x\"; while (n.length < 16777216) n = n + n; var f = function() { return 1; };";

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

struct NameCase {
    const char* name;
    std::string setup;
    const char* call;
    const char* object;  // the path of the object the call would change
};

TEST(NativeRunawayTest, AStopInsideALongMemberNameLeavesTheObjectAsItWas) {
    const std::vector<NameCase> cases = {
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
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played =
            Play(c.setup, c.call, [&](fixture::ContentPlayer& p) { return Described(ObjectAt(p, c.object)); });
        EXPECT_EQ(played.reason, -19);
        EXPECT_EQ(played.stop, PX_STOP_CPU_TIME);
        EXPECT_EQ(played.traces, std::vector<std::string>{"calling"});
        EXPECT_EQ(played.after, played.before);
    }
}

// What a stop inside the parse's clear of the old children leaves: the document's children, those
// not yet taken off, linked both ways under it, and its childNodes array, when it keeps one,
// listing them in order.
std::string ChildrenOfX(fixture::ContentPlayer& p) {
    ScriptObject* o = ObjectAt(p, "x");
    if (o == nullptr || !xml_is_document(o)) return "no document";
    const auto* x = reinterpret_cast<const XmlNodeObject*>(o);
    std::vector<const XmlNodeObject*> children;
    for (const XmlNodeObject* c = x->first; c != nullptr; c = c->next) {
        if (c->parent != x || c->prev != (children.empty() ? nullptr : children.back())) return "broken links";
        children.push_back(c);
    }
    if (x->last != (children.empty() ? nullptr : children.back())) return "broken last link";
    if (x->child_array == nullptr) return "whole";
    const uint32_t listed = array_length(x->child_array);
    if (listed != std::min<size_t>(children.size(), 16384)) return "array of " + std::to_string(listed);
    for (uint32_t i = 0; i < listed; ++i) {
        const ScriptValue* v = array_element(x->child_array, i);
        if (v == nullptr || v->tag != VALUE_OBJECT || v->object != &children[i]->header) return "array half made";
    }
    return "whole";
}

TEST(NativeRunawayTest, AStopInsideAParseLeavesTheDocumentWhole) {
    const Played played =
        Play("var s = \"<e/>\"; while (s.length < 262144) s = s + s; var x = new XML(s); var a = x.childNodes;",
             "r = x.parseXML(\"\");", ChildrenOfX);
    EXPECT_EQ(played.reason, -19);
    EXPECT_EQ(played.stop, PX_STOP_CPU_TIME);
    EXPECT_EQ(played.traces, std::vector<std::string>{"calling"});
    EXPECT_EQ(played.before, "whole");
    EXPECT_EQ(played.after, "whole");
}

}  // namespace
