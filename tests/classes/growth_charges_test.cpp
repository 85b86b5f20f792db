// The results that paths whose work must grow linearly with what content holds must keep, through
// the production-wired player: the order a FileReference's listeners keep, and the instance class
// `new` finds along a chain.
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
