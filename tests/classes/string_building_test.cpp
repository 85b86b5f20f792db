// Strings built by repeated appends (s = s + t) in played content. A string whose only other holder
// is the variable or register being assigned grows in its own block; every other holder (a copy in
// another variable, a watcher's old value, a getter's backing variable, an object under `with`,
// a global the assignment shadows) keeps the text it had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_content.h"
#include "support/content_player.h"

namespace {

struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> traces;
};

TEST(StringBuildingTest, AppendsGiveTheirTextAndLeaveOtherHoldersAlone) {
    const std::vector<Case> cases = {
        {"timeline variable in a loop",
         "var s = ''; for (var i = 0; i < 300; i++) { s = s + 'ab'; } trace(s.length); trace(s.substr(594));",
         {"600", "ababab"}},
        {"a copy taken between appends keeps its text",
         "s = 'ab'; s = s + 'cd'; t = s; s = s + 'ef'; trace(t); trace(s); u = s; s += 'gh'; trace(u); trace(s);",
         {"abcd", "abcdef", "abcdef", "abcdefgh"}},
        {"a watcher is handed the old text",
         "s = 'ab'; s = s + 'c'; this.watch('s', function(p, o, n) { trace(o + '>' + n); return n; });"
         "s = s + 'd'; trace(s);",
         {"abc>abcd", "abcd"}},
        {"a property's getter text is not the setter's",
         "_global.held = 'a'; _global.held = _global.held + 'bc';"
         "this.addProperty('p', function() { return _global.held; }, function(v) { _global.given = v; });"
         "p = this.p + 'd'; trace(_global.held); trace(_global.given);",
         {"abc", "abcd"}},
        {"a global read and shadowed by the timeline",
         "_global.g = 'a'; _global.g = _global.g + 'bc'; g = g + 'd'; trace(_global.g); trace(g);",
         {"abc", "abcd"}},
        {"an object under with",
         "o = new Object(); o.s = 'a'; o.s = o.s + 'bc'; s = 'zz'; with (o) { s = s + 'd'; } trace(o.s); trace(s);",
         {"abcd", "zz"}},
        {"function locals in registers",
         "function f() { var s = ''; var t; for (var i = 0; i < 50; i++) { s = s + 'ab'; if (i == 10) t = s; }"
         " return t.length + ',' + s.length; } trace(f());",
         {"22,100"}},
        {"the appended text is the string itself",
         "s = 'ab'; s = s + 'c'; s = s + s; trace(s); s = s + s; trace(s);",
         {"abcabc", "abcabcabcabc"}},
    };
    for (const Case& k : cases) {
        fixture::ContentPlayer p;
        EXPECT_EQ(script_content::run(p, k.source, 8), k.traces) << k.what;
    }
}

}  // namespace
