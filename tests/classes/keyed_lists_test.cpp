// Lists that content changes one item at a time and that the engine finds items in by key:
// an object's watchers (by member name), a broadcaster's listeners (by object), the timers (by
// id) and an XML node's childNodes array (by child). Whatever way an item is found, what content
// sees is the list in its order: a watcher removed and added again, names that are one member's
// name below version 7, listeners in the order they were added after removals and after content
// changed `_listeners` itself, ids cleared twice or never given, and childNodes after children
// are taken out, put in and moved, and after content changed the array.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "script_content.h"

namespace {

using Traces = std::vector<std::string>;

TEST(KeyedLists, WatchersFoundByNameAfterRemovalsAndReadditions) {
    struct Case {
        uint8_t version;
        Traces expected;
    };
    // Forty watchers: more than a small table's first buckets hold. "M7" is m7's name below
    // version 7 only; a removed and re-added watcher is the new one; an unwatched name calls none.
    const std::string source = R"(
        var o = {};
        var log = [];
        function w(name, old, v) { log.push(name + ":" + v); return v; }
        for (var i = 0; i < 40; i++) o.watch("m" + i, w);
        trace(o.unwatch("m5") + " " + o.unwatch("m39") + " " + o.unwatch("m39") + " " + o.unwatch("zz"));
        o.watch("m5", function(name, old, v) { log.push("again " + name); return v * 10; });
        o.M7 = 7;
        o.m5 = 5;
        o.m39 = 39;
        o.m0 = 0;
        o.watch("m0", function(name, old, v) { log.push("replaced " + old); return v; });
        o.m0 = 1;
        trace(log.join(","));
        trace(o.m5 + " " + o.m39 + " " + o.m0);
    )";
    for (const Case& k : {Case{6, {"true true false false", "m7:7,again m5,m0:0,replaced 0", "50 39 1"}},
                          Case{7, {"true true false false", "again m5,m0:0,replaced 0", "50 39 1"}}}) {
        SCOPED_TRACE(k.version);
        fixture::ContentPlayer p;
        EXPECT_EQ(script_content::run(p, source, k.version), k.expected);
    }
}

// One watcher of a hundred unwatched, the first made, one in the middle or the last: a store to
// its member calls none, and a store to each of the others calls that member's own watcher.
TEST(KeyedLists, UnwatchingOneOfManyLeavesTheRestFiring) {
    struct Case {
        int gone;
    };
    for (const Case& k : {Case{0}, Case{50}, Case{99}}) {
        SCOPED_TRACE(k.gone);
        fixture::ContentPlayer p;
        const std::string gone = std::to_string(k.gone);
        EXPECT_EQ(script_content::run(p, R"(
            var o = {};
            var heard = {};
            var calls = 0;
            function w(name, old, v) { calls++; heard[name] = v; return v; }
            for (var i = 0; i < 100; i++) o.watch("m" + i, w);
            trace(o.unwatch("m)" + gone + R"("));
            var right = 0;
            for (var j = 0; j < 100; j++) {
                o["m" + j] = j + 1;
                if (heard["m" + j] == j + 1) right++;
            }
            trace(calls + " " + right + " " + typeof(heard.m)" +
                                             gone + R"() + " " + o.m)" + gone + R"();
        )"),
                  (Traces{"true", "99 99 undefined " + std::to_string(k.gone + 1)}));
    }
}

TEST(KeyedLists, ListenersKeepTheirOrderThroughRemovalsAndChangesContentMakes) {
    fixture::ContentPlayer p;
    const Traces traces = script_content::run(p, R"(
        var out = [];
        var b = {};
        AsBroadcaster.initialize(b);
        var l = [];
        for (var i = 0; i < 6; i++) {
            l[i] = {n: i, onHi: function() { out.push(this.n); }};
            b.addListener(l[i]);
        }
        b.addListener(l[2]);
        b.removeListener(l[1]);
        b.removeListener(l[4]);
        b.addListener(l[1]);
        trace(b._listeners.length);
        b._listeners.push(l[3]);
        b.addListener(l[3]);
        b._listeners.splice(0, 1);
        b.addListener(l[0]);
        b.removeListener(l[3]);
        b.removeListener({});
        b.broadcastMessage("onHi");
        trace(out.join(","));
        b._listeners[0] = l[4];
        b.addListener(l[2]);
        b.addListener(l[4]);
        out = [];
        b.broadcastMessage("onHi");
        trace(out.join(","));
    )");
    EXPECT_EQ(traces, (Traces{"5", "2,5,1,3,0", "4,5,1,3,0,2"}));
}

TEST(KeyedLists, TimersClearedByIdTwiceOrByIdsNeverGiven) {
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(script_content::movie(R"(
        function tick(name) { trace("tick " + name); }
        var a = setInterval(tick, 10, "a");
        var b = setInterval(tick, 10, "b");
        var c = setTimeout(tick, 10, "c");
        var d = setInterval(tick, 10, "d");
        clearInterval(b);
        clearInterval(b);
        clearInterval(99);
        clearInterval(-1);
        clearInterval("x");
        clearTimeout(0);
        trace(a + " " + b + " " + c + " " + d);
        var n = 0;
        this.onEnterFrame = function() {
            if (++n == 2) {
                clearInterval(a);
                clearInterval(c);
                var e = setInterval(tick, 10, "e");
                clearInterval(e);
                var f = setInterval(tick, 10, "f");
                trace(e + " " + f);
            }
        };
    )")),
              0);
    p.step();
    EXPECT_EQ(p.take_traces(), (Traces{"1 2 3 4"}));
    p.step();
    EXPECT_EQ(p.take_traces(), (Traces{"tick a", "tick c", "tick d"}));
    // The timer pass comes before the frame's events: a fires once more before its clear.
    p.step();
    EXPECT_EQ(p.take_traces(), (Traces{"tick a", "tick d", "5 6"}));
    p.step();
    EXPECT_EQ(p.take_traces(), (Traces{"tick d", "tick f"}));
}

TEST(KeyedLists, ChildNodesFollowsTheChildrenAndIsSetAgainAfterContentChangedIt) {
    fixture::ContentPlayer p;
    const Traces traces = script_content::run(p, R"(
        var x = new XML("<r><a/><b/><c/><d/><e/></r>");
        var r = x.firstChild;
        var kids = r.childNodes;
        function names() {
            var s = "";
            for (var i = 0; i < kids.length; i++) s += kids[i].nodeName;
            var t = "";
            for (var c = r.firstChild; c != null; c = c.nextSibling) t += c.nodeName;
            return s == t ? s : s + "/" + t;
        }
        kids[2].removeNode();
        trace(names());
        r.insertBefore(x.createElement("f"), kids[1]);
        trace(names());
        r.appendChild(x.createElement("g"));
        r.insertBefore(x.createElement("h"), r.firstChild);
        trace(names());
        r.lastChild.removeNode();
        r.firstChild.removeNode();
        kids[2].removeNode();
        trace(names());
        kids.push("junk");
        kids.reverse();
        r.firstChild.removeNode();
        trace(names());
        var moved = r.firstChild;
        moved.removeNode();
        r.appendChild(moved);
        trace(names());
        kids[1] = "other";
        r.appendChild(x.createElement("i"));
        trace(names() + " " + (kids == r.childNodes));
        var y = new XML("<s><t/></s>");
        y.firstChild.appendChild(r.childNodes[1]);
        trace(names() + " " + y.firstChild.childNodes.length + " " + y);
    )");
    EXPECT_EQ(traces,
              (Traces{"abde", "afbde", "hafbdeg", "afde", "fde", "def", "defi true", "dfi 2 <s><t /><e /></s>"}));
}

// A node of more children than an array holds: its childNodes array lists the first 16,384 of them
// in order whatever changes the children (a child taken out or put in among them, one added past
// them), and holds them all again once they fit.
TEST(KeyedLists, ChildNodesOfMoreChildrenThanAnArrayHoldsListsTheFirstOnes) {
    fixture::ContentPlayer p(size_t{64} << 20);
    const Traces traces = script_content::run(p, R"(
        var x = new XML();
        for (var i = 0; i < 16386; i++) x.appendChild(x.createElement("e" + i));
        var kids = x.childNodes;
        // The ends of the array, and whether each slot holds its child (a walk of the whole
        // array, so only after some of the changes).
        function span() { return kids.length + " " + kids[0].nodeName + ".." + kids[kids.length - 1].nodeName; }
        function listed() {
            var i = 0;
            for (var c = x.firstChild; c != null && i < 16384; c = c.nextSibling) {
                if (kids[i] != c) return "slot " + i + " is not the child";
                i++;
            }
            return kids.length == i ? span() : "length " + kids.length + " for " + i;
        }
        trace(span());
        x.firstChild.removeNode();
        trace(span());
        x.insertBefore(x.createElement("f"), kids[3]);
        trace(listed());
        x.appendChild(x.createElement("g"));
        trace(span() + " " + kids[3].nodeName);
        for (var k = 0; k < 4; k++) kids[16000].removeNode();
        trace(listed());
        x.insertBefore(x.createElement("h"), kids[2]);
        trace(listed() + " " + (kids == x.childNodes));
    )");
    EXPECT_EQ(traces, (Traces{"16384 e0..e16383", "16384 e1..e16384", "16384 e1..e16383", "16384 e1..e16383 f",
                              "16383 e1..g", "16384 e1..g true"}));
}

// A full childNodes array follows its node's children a slot at a time: children appended past it
// leave it as it is, one put in among the listed ones pushes the last out, one taken out lets the
// first unlisted one in. 40,000 appends, 2,000 inserts and 8,000 removals in one frame run to
// its end under the player's limits (the array made again at each change, as once, took minutes).
TEST(KeyedLists, AFullChildNodesArrayFollowsItsChildrenASlotAtATime) {
    fixture::ContentPlayer p(size_t{128} << 20);
    ASSERT_EQ(p.open(script_content::movie(R"(
        var x = new XML();
        var kids = x.childNodes;
        function append(n) { for (var i = 0; i < n; i++) x.appendChild(x.createElement("e" + i)); }
        function prepend(n) { for (var i = 0; i < n; i++) x.insertBefore(x.createElement("f" + i), x.firstChild); }
        function shift(n) { for (var i = 0; i < n; i++) x.firstChild.removeNode(); }
        function listed() {
            var i = 0;
            for (var c = x.firstChild; c != null && i < 16384; c = c.nextSibling) {
                if (kids[i] != c) return "slot " + i + " is not the child";
                i++;
            }
            return kids.length + " " + kids[0].nodeName + ".." + kids[kids.length - 1].nodeName;
        }
        append(40000);
        trace(listed() + " " + x.lastChild.nodeName);
        prepend(2000);
        trace(listed());
        shift(8000);
        trace(listed() + " " + (kids == x.childNodes));
    )")),
              0);
    px_player_set_host_call_limits(p.player(), 0, PX_HOST_CALL_CPU_MS);
    p.step();
    EXPECT_EQ(p.take_traces(), (Traces{"16384 e0..e16383 e39999", "16384 f1999..e14383", "16384 e6000..e22383 true"}));
}

// The Array methods that change an array in place, whatever they leave its length, count as
// changes to it: a listener list that splice replaced an object of is searched anew, and a
// childNodes array that reverse turned round is set again before the next child joins it.
TEST(KeyedLists, ArrayMethodsThatChangeAListInPlaceAreSeen) {
    fixture::ContentPlayer p;
    const Traces traces = script_content::run(p, R"(
        var out = [];
        var b = {};
        AsBroadcaster.initialize(b);
        var l = [];
        for (var i = 0; i < 3; i++) l[i] = {n: i, onHi: function() { out.push(this.n); }};
        b.addListener(l[0]);
        b.addListener(l[1]);
        b._listeners.splice(0, 1, l[2]);
        b.addListener(l[0]);
        b.addListener(l[2]);
        b.removeListener(l[1]);
        b.broadcastMessage("onHi");
        trace(out.join(","));
        b._listeners.splice(1, 1, l[1]);
        b.removeListener(l[0]);
        b.addListener(l[1]);
        out = [];
        b.broadcastMessage("onHi");
        trace(out.join(","));
        var x = new XML("<r><a/><b/><c/></r>");
        var r = x.firstChild;
        var kids = r.childNodes;
        kids.reverse();
        r.appendChild(x.createElement("d"));
        var s = "";
        for (var k = 0; k < kids.length; k++) s += kids[k].nodeName;
        trace(s);
    )");
    EXPECT_EQ(traces, (Traces{"2,0", "2,1", "abcd"}));
}

}  // namespace
