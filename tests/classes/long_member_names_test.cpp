// Natives given member names longer than a piece of the pass that hashes and compares them (4 KB),
// of lengths on either side of the pieces' bounds: they find, make and change the same members as
// the interpreter's own reads and writes of those names, and a name in other letter case is the
// same member before content version 7 and another one from 7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_content.h"
#include "support/content_player.h"

namespace {

// `n`: a name of {L} bytes; `up`: the same name in capitals.
constexpr char kNames[] =
    "var s = \"ab\"; while (s.length < {L}) s = s + s; var n = s.substr(0, {L}); var up = n.toUpperCase();\n";

// Each line traces what one native answers or leaves, after the interpreter made the member.
constexpr char kScript[] =
    "var o = {}; o[n] = 1;\n"
    "trace(o.hasOwnProperty(n) + \" \" + o.hasOwnProperty(up) + \" \" + o.hasOwnProperty(n.substr(1)));\n"
    "ASSetPropFlags(o, [up], 1); trace(o.isPropertyEnumerable(n));\n"
    "o.watch(n, function(p, was, now) { return now * 10; }); o[n] = 2; trace(o[n]);\n"
    "trace(o.unwatch(up) + \" \" + o.unwatch(n));\n"
    "var q = {}; q.addProperty(n, function() { return 7; }, null); trace(q[n]);\n"
    "for (var k in q) trace(k.length == n.length && k == n);\n"
    "trace(ExtendedEvents[n] == ExtendedEvents[up]);\n"
    "trace(n.isPrototypeOf(o) + \" \" + Object.prototype.isPrototypeOf(o));\n";

std::string WithLength(std::string text, size_t length) {
    for (size_t at = text.find("{L}"); at != std::string::npos; at = text.find("{L}", at)) {
        text.replace(at, 3, std::to_string(length));
    }
    return text;
}

TEST(LongMemberNamesTest, NativesFindTheMembersTheInterpreterMakes) {
    struct Version {
        uint8_t version;
        std::vector<std::string> traces;
    };
    const Version versions[] = {
        // Names compared without regard to letter case: the capitals name the same member.
        {6, {"true true false", "false", "20", "true false", "7", "true", "true", "false true"}},
        // Exact names: the capitals name another member (and another broadcaster).
        {8, {"true false false", "true", "20", "false true", "7", "true", "false", "false true"}},
    };
    for (const Version& v : versions) {
        for (const size_t length : {4095u, 4096u, 4097u, 8192u, 12289u}) {
            SCOPED_TRACE("version " + std::to_string(v.version) + ", " + std::to_string(length) + " bytes");
            fixture::ContentPlayer p(size_t{16} << 20);
            EXPECT_EQ(script_content::run(p, WithLength(kNames, length) + kScript, v.version), v.traces);
        }
    }
}

}  // namespace
