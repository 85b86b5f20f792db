// Names and texts of XML documents longer than the pieces the walks hash, compare and copy at a
// time (a few kilobytes) behave as short ones do: an attribute of a long name is set, found,
// copied, written and looked up by it; a repeated long name keeps its first value; a setter that
// script put on the prototypes for a long name still hears the parse's assignment. And a script
// that an id's toString runs cannot pull the node the idMap walk stands on from under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_content.h"
#include "support/content_player.h"

namespace {

// `n`, `m`: two names of 8,192 bytes that differ in their last byte only; `u`: a text as long.
constexpr char kLongNames[] =
    "var n = \"abcdefgh\"; while (n.length < 8191) n = n + n; n = n.substr(0, 8191); var m = n + \"m\"; n = n + \"n\";"
    "var u = \"uvwxyzuv\"; while (u.length < 8192) u = u + u;";

struct NameCase {
    const char* name;
    std::string script;  // traces one line
    const char* expected;
};

TEST(XmlLongNamesTest, LongNamesBehaveAsShortOnes) {
    const std::vector<NameCase> cases = {
        {"AttributeSetAndFound",
         "var x = new XML(\"<e \" + n + \"='1' \" + m + \"='2'/>\"); var a = x.firstChild.attributes;"
         "trace(a[n] + a[m]);",
         "12"},
        {"RepeatedLongNameKeepsTheFirst",
         "var x = new XML(\"<e \" + n + \"='1' \" + m + \"='2' \" + n + \"='3'/>\"); var a = x.firstChild.attributes;"
         "var k = 0; for (var p in a) k++; trace(a[n] + a[m] + k);",
         "122"},
        {"CloneCopiesIt",
         "var e = new XML(\"<e \" + n + \"='1'/>\").firstChild.cloneNode(false); trace(e.attributes[n] + "
         "e.attributes[m]);",
         "1undefined"},
        {"WrittenBack", "var s = \"<e \" + n + \"=\\\"1\\\" />\"; trace(new XML(s).toString() == s);", "true"},
        {"IdMapByALongId",
         "var x = new XML(\"<r><a id='\" + n + \"'/><b id='\" + m + \"'/></r>\"); trace(x.idMap[n].nodeName + "
         "x.idMap[m].nodeName);",
         "ab"},
        {"NamespaceOfALongPrefix",
         "var x = new XML(\"<r xmlns:\" + n + \"='1' xmlns:\" + m + \"='2'><a/></r>\"); var a = "
         "x.firstChild.firstChild;"
         "trace(a.getNamespaceForPrefix(n) + a.getNamespaceForPrefix(m) + a.getNamespaceForPrefix(\"q\"));",
         "12null"},
        {"PrefixOfALongUri",
         "var x = new XML(\"<r xmlns:\" + n + \"='\" + u + \"'><a/></r>\"); var a = x.firstChild.firstChild;"
         "trace((a.getPrefixForNamespace(u) == n) + \" \" + a.getPrefixForNamespace(u + \"x\"));",
         "true null"},
        {"ASetterOnThePrototypesHearsIt",
         "var heard = \"\"; Object.prototype.addProperty(n, function() { return \"got\"; }, function(v) { heard = v; "
         "});"
         "var x = new XML(\"<e \" + n + \"='1'/>\"); delete Object.prototype[n]; trace(heard);",
         "1"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{16} << 20);
        EXPECT_EQ(script_content::run(p, std::string(kLongNames) + c.script, 8), std::vector<std::string>{c.expected});
    }
}

// An id's toString that takes its node out of the tree, dropping the last reference script held:
// the node lives on through the walk, which ends with the map made so far.
TEST(XmlLongNamesTest, AnIdsToStringCannotFreeTheNodeTheIdMapStandsOn) {
    fixture::ContentPlayer p;
    EXPECT_EQ(
        script_content::run(p,
                            "var x = new XML(\"<r><a id='1'><c/></a><b id='2'/></r>\");"
                            "var a = x.firstChild.firstChild;"
                            "a.attributes.id = {toString: function() { a.removeNode(); a = null; return \"k\"; }};"
                            "var map = x.idMap;"
                            "trace(map.k.nodeName + \" \" + map.k.parentNode + \" \" + map[\"2\"] + \" \" +"
                            " x.toString());",
                            8),
        std::vector<std::string>{"a null undefined <r><b id=\"2\" /></r>"});
}

}  // namespace
