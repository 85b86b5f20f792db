// The collection content asks for with PXExt.doGC, through classes that hold script objects in
// their own data (listener lists, child nodes, target clips): a cycle that runs through such data
// is freed by the next render, and what content can still reach (a listener kept in _global, an
// object whose load is in flight) keeps what it holds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/player.h"
#include "script_content.h"
#include "support/content_player.h"

namespace {

// The render, and with it the collection, runs only for a host that takes canvas reports.
void take_reports(fixture::ContentPlayer& p) {
    p.player()->callbacks.refresh_canvas = [](lqCore*, const _lqRect*) {};
}

// Every case defines `make` the same way; only the run that calls it builds the cycle. The
// collection runs in the render of the first step, after the frame's script.
uint32_t objects_after_collection(const std::string& make_body, bool call) {
    fixture::ContentPlayer p;
    take_reports(p);
    const std::string source = "function make() {" + make_body + "}\n" + (call ? "make();\n" : "") + "PXExt.doGC();\n";
    EXPECT_EQ(p.open(script_content::movie(source)), 0);
    p.step();
    EXPECT_TRUE(p.take_traces().empty());
    return p.player()->runtime.object_count;
}

TEST(ClassDataCollection, CyclesThroughClassDataAreFreed) {
    struct Case {
        const char* name;
        const char* make;
    };
    const Case cases[] = {
        {"loader listening to itself", "var a = new MovieClipLoader(); a.addListener(a);"},
        {"two loaders listening to each other",
         "var a = new MovieClipLoader(); var b = new MovieClipLoader(); a.addListener(b); b.addListener(a);"},
        {"file reference and loader",
         "var f = new flash.net.FileReference(); var l = new MovieClipLoader(); f.addListener(l); l.addListener(f);"},
        {"file reference list listening to itself", "var f = new flash.net.FileReferenceList(); f.addListener(f);"},
        {"listener holding an XML tree whose child holds the loader",
         "var x = new XML('<a><b/></a>'); var l = new MovieClipLoader(); l.addListener(x);"
         " x.firstChild.firstChild.owner = l; x.firstChild.childNodes.length;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(objects_after_collection(c.make, true), objects_after_collection(c.make, false));
    }
}

// Reachable objects keep what their class data holds: the listener of a loader kept in _global
// still hears a broadcast after the collection, and an XML tree kept by a loader stays whole.
TEST(ClassDataCollection, ReachableClassDataSurvives) {
    fixture::ContentPlayer p;
    const std::string source =
        "function make() { var a = new MovieClipLoader(); a.addListener(a); }\n"
        "make();\n"
        "_global.keep = new MovieClipLoader();\n"
        "var heard = {onPing: function(s) { trace('ping ' + s); }};\n"
        "heard.self = heard;\n"
        "keep.addListener(heard);\n"
        "var doc = new XML('<a><b>t</b></a>');\n"
        "keep.addListener(doc);\n"
        "doc = undefined; heard = undefined;\n"
        "PXExt.doGC();\n"
        "setTimeout(function() {\n"
        "  keep._listeners[0].onPing('after');\n"
        "  trace(keep._listeners.length);\n"
        "  trace(keep._listeners[1].firstChild.firstChild.firstChild.nodeValue);\n"
        "}, 0);\n";
    take_reports(p);
    ASSERT_EQ(p.open(script_content::movie(source)), 0);
    p.step();
    EXPECT_TRUE(p.take_traces().empty());
    p.step();
    EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"ping after", "2", "t"}));
}

// A load in flight keeps its object: the request is what holds it.
TEST(ClassDataCollection, PendingRequestsKeepTheirObjects) {
    fixture::ContentPlayer p;
    take_reports(p);
    const std::string source =
        "function start() { var lv = new LoadVars();"
        " lv.onLoad = function(ok) { trace('loaded ' + ok); }; lv.load('missing.txt'); }\n"
        "start();\n"
        "PXExt.doGC();\n";
    ASSERT_EQ(p.open(script_content::movie(source)), 0);
    std::vector<std::string> traces;
    for (int i = 0; i < 3; ++i) {
        p.step();
        for (const std::string& t : p.take_traces()) traces.push_back(t);
    }
    EXPECT_EQ(traces, std::vector<std::string>{"loaded false"});
}

}  // namespace
