// Calls of the XML classes and of htmlText on data as large as the heap holds, each stopped by the
// CPU-time net inside the call at the loop that walks its data (fixture::StopAtLoop: the net falls
// due at that loop's first look, on any machine), and what the stop left: the player stopped with
// -19, the net named as the stop, the statement after the call never run, and what the call was
// changing whole, as a frame of script run after the stop reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

// The heap of lumiq-play: the data below fit it with room to spare.
constexpr size_t kHeapBytes = size_t{64} << 20;

struct StopCase {
    const char* name;
    std::string setup;
    std::string call;
    const char* loop;  // the loop whose first look stops the call
    std::string left;  // traces "whole" when what the stopped call was changing is whole
};

struct Stopped {
    bool at_loop = false;
    int32_t reason = 0;
    int32_t limit = PX_STOP_NONE;
    std::vector<std::string> traces;  // of the call's frame
    std::vector<std::string> left;    // of the frame after it
};

// Plays `setup` with no net, then `call` in a frame of its own with the net falling due at the
// first look of the case's loop, then `left` with the stop lifted and no net.
Stopped Play(const StopCase& c) {
    fixture::ContentPlayer p(kHeapBytes);
    EXPECT_EQ(p.open(script_content::frames({c.setup + "\ntrace(\"made\");",
                                             "trace(\"calling\");\n" + c.call + "\ntrace(\"called\");",
                                             "stop();\n" + c.left})),
              0);
    px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
    p.step();
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"made"}) << "the set-up did not run to its end";
    // A net far longer than any call here takes: only the stop at the loop falls due.
    px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 600000);
    Stopped s;
    {
        fixture::StopAtLoop at(p.player(), c.loop);
        p.step();
        s.at_loop = at.stopped_there(c.loop);
    }
    s.reason = player_is_aborted(p.player()) ? player_abort_reason(p.player()) : 0;
    s.limit = px_player_get_stop_limit(p.player());
    s.traces = p.take_traces();
    player_clear_abort(p.player());
    px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
    p.step();
    s.left = p.take_traces();
    return s;
}

void ExpectStoppedWhole(const std::vector<StopCase>& cases) {
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Stopped s = Play(c);
        EXPECT_TRUE(s.at_loop) << "not stopped at " << c.loop;
        EXPECT_EQ(s.reason, -19);
        EXPECT_EQ(s.limit, PX_STOP_CPU_TIME);
        EXPECT_EQ(s.traces, std::vector<std::string>{"calling"});
        EXPECT_EQ(s.left, std::vector<std::string>{"whole"});
    }
}

// `attrs`: the attributes' text of a start tag of 32,700 distinct names (the attribute array holds
// at most 32,766).
const std::string kAttributes =
    "var half = []; for (var i = 0; i < 16350; i++) half.push(\"a\" + i + \"=\\\"1\\\"\");"
    "var rest = []; for (var j = 16350; j < 32700; j++) rest.push(\"a\" + j + \"=\\\"1\\\"\");"
    "var attrs = half.join(\" \") + \" \" + rest.join(\" \");";

// `d`: a root holding two empty elements, then one of those attributes; `x`: a document of other
// content.
const std::string kDocument =
    kAttributes + "var d = \"<r><a/><b/><t \" + attrs + \"/></r>\"; var x = new XML(\"<old><o/></old>\");";

// What a parse of `d` stopped at the tag `t` leaves: the nodes before it, linked and listed.
const char kEndsBeforeTheTag[] =
    "var r = x.firstChild; trace(x.childNodes.length == 1 && x.lastChild == r && r.nodeName == \"r\" &&"
    " r.childNodes.length == 2 && r.firstChild.nodeName == \"a\" && r.lastChild.nodeName == \"b\" &&"
    " r.lastChild.nextSibling == null ? \"whole\" : \"half made\");";

// `d`: the innermost of 16,384 nested elements under a root declaring the prefix "p"; `p`: a
// prefix of 4 MB.
const char kDeepPrefix[] =
    "var s = \"<a b=\\\"1\\\">\"; while (s.length < 9 * 16384) s = s + s;"
    "var x = new XML(\"<q xmlns:p=\\\"u\\\">\" + s); var d = x; while (d.firstChild != null) d = d.firstChild;"
    "var p = \"p\"; while (p.length < 4194304) p = p + p;";

TEST(XmlStopTest, ACallOnHugeDataStopsInsideAtItsLoopAndLeavesItsObjectWhole) {
    ExpectStoppedWhole({
        // The tokenizer looks at each attribute: the tag is not reported, the parse ends before it.
        {"ParseXmlInATagsAttributes", kDocument, "x.parseXML(d);", "xml.attributes", kEndsBeforeTheTag},
        // The element is made apart with its attributes, each a look: it is dropped, not linked.
        {"ParseXmlInAnElementsAttributes", kDocument, "x.parseXML(d);", "xml.attribute_members", kEndsBeforeTheTag},
        {"NewXmlInATagsAttributes", kDocument, "var y = new XML(d);", "xml.attributes",
         "trace(typeof y == \"undefined\" && x.firstChild.nodeName == \"old\" ? \"whole\" : \"made\");"},
        // The field keeps the text it had.
        {"HtmlTextInAFontTagsAttributes",
         kAttributes + "_root.createTextField(\"t\", 1, 0, 0, 200, 200); t.html = true; t.htmlText = \"<p>old</p>\";"
                       "var before = t.htmlText; var f = \"<font \" + attrs + \">new</font>\";",
         "t.htmlText = f;", "xml.attributes", "trace(t.htmlText == before ? \"whole\" : \"changed\");"},
        // The key is hashed once; each ancestor is a look.
        {"NamespaceOfAHugePrefixAmongManyAncestors", kDeepPrefix, "var u = d.getNamespaceForPrefix(p);",
         "xmlnode.namespace_ancestors",
         "trace(typeof u == \"undefined\" && d.getNamespaceForPrefix(\"p\") == \"u\" ? \"whole\" : \"answered\");"},
        // A clone the net stops is dropped; the node cloned keeps its attributes.
        {"CloneOfAnElementsAttributes", kDocument + "x.parseXML(d); var t = x.firstChild.lastChild;",
         "var c = t.cloneNode(false);", "xmlnode.clone_attributes",
         "trace(typeof c == \"undefined\" && t.attributes.a32699 == \"1\" ? \"whole\" : \"cloned\");"},
    });
}

// `census_listed(p, a)`: whether `a` lists `p`'s children in order, as many as a childNodes array
// holds.
const char kListed[] =
    "function listed(p, a) { var i = 0; for (var c = p.firstChild; c != null && i < 16384; c = c.nextSibling)"
    " { if (a[i] != c) return false; i++; } return a.length == i; }";

// `x`: a document of {N} children, whose childNodes array `a` script read, `mid` its middle child,
// and `e` a new element of no parent.
std::string Children(int n) {
    return std::string(kListed) + "var x = new XML(); for (var i = 0; i < " + std::to_string(n) +
           "; i++) x.appendChild(x.createElement(\"e\")); var a = x.childNodes; var mid = a[Math.floor(a.length / 2)];"
           "var e = x.createElement(\"n\");";
}

// A child going in or out is first made ready in its parents' childNodes arrays, by a walk of the
// siblings or of the children; a stop inside that walk leaves every link as it was and the arrays
// listing the children.
TEST(XmlStopTest, AStopInsideTheReadyingOfChildNodesLeavesTheLinksAsTheyWere) {
    const std::string kEStays =
        "trace(e.parentNode == null && e.nextSibling == null && mid.previousSibling == a[Math.floor(a.length / 2) "
        "- 1] && listed(x, a) ? \"whole\" : \"moved\");";
    ExpectStoppedWhole({
        // The array follows the children a slot at a time: the new child's place is found by its
        // siblings.
        {"InsertBeforeAmongListedChildren", Children(1000), "x.insertBefore(e, mid);", "xmlnode.sibling_position",
         kEStays},
        {"RemoveNodeAmongListedChildren", Children(1000) + "x.insertBefore(e, mid);", "e.removeNode();",
         "xmlnode.sibling_position",
         "trace(e.parentNode == x && e.nextSibling == mid && a[500] == e && listed(x, a) ? \"whole\" : \"moved\");"},
        // A child moved from another parent: the old parent's array is made ready first.
        {"AppendChildFromAListedParent",
         Children(1000) + "var y = new XML(); for (var k = 0; k < 1000; k++) { if (k == 500) y.appendChild(e);"
                          " y.appendChild(y.createElement(\"f\")); } var b = y.childNodes;",
         "x.appendChild(e);", "xmlnode.sibling_position",
         "trace(e.parentNode == y && b[500] == e && listed(y, b) && listed(x, a) && x.lastChild != e ?"
         " \"whole\" : \"moved\");"},
        // Script changed the array: it is made again, apart.
        {"AppendChildAfterScriptChangedTheArray", Children(1000), "a[0] = a[0]; x.appendChild(e);",
         "xmlnode.child_array", kEStays},
        // A full array lists the first 16,384 children: the place among them is counted.
        {"InsertBeforeAmongTheFirstOfAFullArray", Children(17000), "x.insertBefore(e, mid);", "xmlnode.listed_position",
         kEStays},
        // A node with children is looked for among the new parent's ancestors.
        {"AppendChildOfANodeWithChildrenUnderADeepNode",
         std::string(kDeepPrefix) + "var c = x.createElement(\"c\"); c.appendChild(x.createElement(\"k\"));",
         "d.appendChild(c);", "xmlnode.ancestors",
         "trace(c.parentNode == null && d.firstChild == null && c.firstChild.nodeName == \"k\" ? \"whole\" : "
         "\"moved\");"},
    });
}

}  // namespace
