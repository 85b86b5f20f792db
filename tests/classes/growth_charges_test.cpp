// Work that must grow linearly with what content holds, counted in the host call's work bound and
// never in time, through the production-wired player: a loop that builds or empties a structure
// one item at a time gets about four times as far under a bound four times larger (a walk over the
// whole structure at each item would take it only two to three times as far), and a send charges each of
// its request headers. Beside them, the results those paths must keep: the order a request's
// headers and a FileReference's listeners keep, and the instance class `new` finds along a chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/fixed32.h"
#include "runtime/member_access.h"
#include "runtime/script_value.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/memory_files.h"

namespace {

using Traces = std::vector<std::string>;

// Every file the host opens is this one movie.
std::vector<uint8_t> g_child;

// Plays `setup` in the first frame under the engine's own limits, then `work` in a later frame
// under a bound of `bound` units and no CPU-time net, which must stop it; how many items the work
// counted in the root timeline's `done` by then.
uint32_t done_under(const std::string& setup, const std::string& work, uint32_t bound) {
    g_child = script_content::movie("stop();", 8);
    fixture::ContentPlayer p(size_t{64} << 20);
    fixture::serve_files_from_memory(p.player(), [](const char*) { return &g_child; });
    // The work waits for the second enterFrame, which comes in a step of its own.
    EXPECT_EQ(p.open(script_content::movie("stop();\nvar done = 0;\n" + setup +
                                               "\nvar entered = 0;\n"
                                               "this.onEnterFrame = function () {\n"
                                               "    if (++entered < 2) return;\n"
                                               "    delete this.onEnterFrame;\n" +
                                               work + "\n};\n",
                                           8),
                     "content/main.swf"),
              0);
    p.step();
    EXPECT_EQ(px_player_get_aborted_reason(p.player()), 0);
    px_player_set_host_call_limits(p.player(), bound, 0);
    p.step();
    p.step();
    EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_WORK_BOUND);
    ScriptValue done = value_undefined();
    object_get_member(p.root_clip(), p.root_clip(), "done", &done, nullptr);
    EXPECT_EQ(done.tag, VALUE_NUMBER);
    const int32_t count = done.tag == VALUE_NUMBER ? fixed_to_int(done.number) : 0;
    value_release(&done);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

struct GrowthCase {
    const char* what;
    std::string setup;
    std::string work;  // an endless loop counting the items it has done in _root.done
    uint32_t bound;
};

TEST(GrowthChargesTest, ItemByItemWorkGetsFourTimesAsFarUnderFourTimesTheBound) {
    const GrowthCase cases[] = {
        // Each constructor's prototype is an instance of the one before: every `new` starts its
        // search for an instance class at the head of the chain.
        {"constructors chained by their prototypes", "",
         "var prev = function () {};\n"
         "while (true) {\n"
         "    var f = function () {};\n"
         "    f.prototype = new prev();\n"
         "    prev = f;\n"
         "    _root.done++;\n"
         "}",
         200000},
        // Each removal takes the first listener left, behind the slots the removals before it freed.
        {"FileReference listeners removed in the order added",
         "var f = new flash.net.FileReference();\n"
         "var them = {};\n"
         "for (var i = 0; i < 24000; i++) { them[i] = {}; f.addListener(them[i]); }",
         "while (_root.done < 24000) f.removeListener(them[_root.done++]);", 200000},
        // Each sound load adds a load stream above every other one (its request, for a network
        // URL, waits for a network layer there is none of).
        {"sounds loaded one after another", "var keep = {};",
         "while (true) {\n"
         "    var s = new Sound();\n"
         "    keep[_root.done++] = s;\n"
         "    s.loadSound(\"http://example.invalid/tune.mp3\", false);\n"
         "}",
         800000},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t under_one = done_under(c.setup, c.work, c.bound);
        const uint32_t under_four = done_under(c.setup, c.work, 4 * c.bound);
        EXPECT_GE(under_one, 256u);
        // Linear work goes four times as far; a walk over the items done, charged at each item,
        // keeps it below 3.5 times once the walk weighs about as much as an item's own work.
        EXPECT_GE(2 * under_four, 7 * under_one) << under_one << " items, then " << under_four;
    }
}

// A send hands each header of the object's list to its request, and is charged for each about the
// same whatever the list's length: the bound's units a send takes beyond a send without headers,
// divided by its headers, stay near one value from 500 to 2,000 headers (uncharged, they would be
// near none; a search of the request's list for each header would make them four times as many).
TEST(GrowthChargesTest, SendAndLoadIsChargedTheSameForEachHeaderItSends) {
    constexpr uint32_t kBound = 200000;
    auto units_per_send = [](uint32_t headers) {
        const uint32_t sends = done_under(
            "var lv = new LoadVars();\n"
            "for (var i = 0; i < " +
                std::to_string(headers) +
                "; i++) lv.addRequestHeader(\"X-Header-\" + i, \"v\" + i);\n"
                "var into = new XML();",
            "while (true) { lv.sendAndLoad(\"reply.txt\", into); _root.done++; }", kBound);
        EXPECT_GE(sends, 20u);
        return sends != 0 ? double(kBound) / sends : double(kBound);
    };
    const double bare = units_per_send(0);
    const double per_header_few = (units_per_send(500) - bare) / 500;
    const double per_header_many = (units_per_send(2000) - bare) / 2000;
    EXPECT_GE(per_header_few, 1.0);
    EXPECT_GE(per_header_many, 0.6 * per_header_few) << per_header_few << " units a header, then " << per_header_many;
    EXPECT_LE(per_header_many, 1.6 * per_header_few) << per_header_few << " units a header, then " << per_header_many;
}

// A FileReferenceList's listeners hear onSelect in slot order: a listener goes into the first free
// slot (added twice, it hears twice) and a removal frees the first slot that holds it. Sequences
// of additions and removals (of listeners named by letters) against a model of those rules.
TEST(GrowthChargesTest, FileListenersKeepTheirSlotOrderThroughRemovals) {
    // '+x' adds x, '-x' removes x (tracing whether it was found), '!' broadcasts.
    std::vector<std::string> sequences = {
        "+a +b +c ! -a ! +d ! -c -c ! +e +f ! -z !",
        "+a +a +b -a ! +c ! -a -a ! -b +b +a !",
        "+a +b +c +d +e +f +g +h +i +j ! -a -c -e -g -i ! +k +l +m ! -j -h +n +o ! -b -d -f ! +p !",
    };
    // A long one: every letter of twelve added and removed in a scrambled order.
    std::string scrambled;
    uint32_t state = 7;
    for (int i = 0; i < 400; ++i) {
        state = state * 1103515245u + 12345u;
        const char letter = static_cast<char>('a' + (state >> 16) % 12);
        scrambled += std::string(((state >> 8) & 3) != 0 ? "+" : "-") + letter + (i % 25 == 24 ? " ! " : " ");
    }
    sequences.push_back(scrambled + "!");

    for (const std::string& sequence : sequences) {
        SCOPED_TRACE(sequence);
        std::string source =
            "var l = new flash.net.FileReferenceList();\n"
            "var who = {};\n"
            "function heard(name) { return function () { trace(\"heard \" + name); }; }\n";
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            const std::string name(1, letter);
            source += "who." + name + " = {onSelect: heard(\"" + name + "\")};\n";
        }
        std::vector<char> slots;  // the model: 0 for a free slot
        Traces expected;
        for (size_t i = 0; i < sequence.size(); ++i) {
            const char op = sequence[i];
            if (op == '!') {
                source += "trace(\"tell\"); l.browse([\"f\"]);\n";
                expected.push_back("tell");
                for (char held : slots) {
                    if (held != 0) expected.push_back(std::string("heard ") + held);
                }
            } else if (op == '+' || op == '-') {
                const char letter = sequence[++i];
                const std::string name(1, letter);
                if (op == '+') {
                    source += "l.addListener(who." + name + ");\n";
                    auto free_slot = std::find(slots.begin(), slots.end(), 0);
                    if (free_slot != slots.end())
                        *free_slot = letter;
                    else
                        slots.push_back(letter);
                } else {
                    source += "trace(l.removeListener(who." + name + "));\n";
                    auto first = std::find(slots.begin(), slots.end(), letter);
                    expected.push_back(first != slots.end() ? "true" : "false");
                    if (first != slots.end()) *first = 0;
                }
            }
        }
        fixture::ContentPlayer p;
        EXPECT_EQ(script_content::run(p, source, 8), expected);
    }
}

// The instance `new` makes has the class data of the first constructor along the prototype chain
// that has an instance class (an Array's here, which push and length need), whether the chain was
// built one `new` at a time or its links were changed after a `new` had walked it.
TEST(GrowthChargesTest, NewFindsTheInstanceClassAlongTheChainAsItStandsNow) {
    struct Case {
        const char* what;
        const char* source;  // traces the length after a push of two elements
        const char* length;
    };
    const Case cases[] = {
        {"a chain of plain constructors",
         "function A() {} function B() {} B.prototype = new A();\n"
         "var b = new B(); b.push(1, 2); trace(b.length);",
         "undefined"},
        {"an Array instance at the foot of a built chain",
         "function A() {} A.prototype = new Array();\n"
         "var prev = A;\n"
         "for (var i = 0; i < 50; i++) { var f = function () {}; f.prototype = new prev(); prev = f; }\n"
         "var x = new prev(); x.push(1, 2); trace(x.length);",
         "2"},
        {"a link changed to Array.prototype after a new walked the chain",
         "function P() {} function Q() {} Q.prototype = new P();\n"
         "var first = new Q();\n"
         "P.prototype.__proto__ = Array.prototype;\n"
         "var q = new Q(); q.push(1, 2); trace(q.length);",
         "2"},
        {"a chain that loops",
         "function P() {} function Q() {} Q.prototype = new P();\n"
         "P.prototype.__proto__ = Q.prototype;\n"
         "var q = new Q(); q.push(1, 2); trace(q.length);",
         "undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::ContentPlayer p;
        EXPECT_EQ(script_content::run(p, c.source, 8), Traces{c.length});
    }
}

}  // namespace
