// Two links hold no reference on what they name: a function's defining clip and an object's
// constructor. When the named object goes, content that still reaches the link finds it empty:
// a function whose defining clip is gone runs on its caller's timeline, and a constructor link
// whose function is gone reads as undefined. Under the sanitizers any read through a stale link
// is a fault, so these cases also prove that nothing keeps the freed object's address.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_compiler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

std::vector<uint8_t> compiled(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "test.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    return r.code;
}

// A file whose root timeline runs one script per frame (the last one stops), with the sprite
// "definer" exported: its one frame sets its own `where` and defines _root.f, which traces the
// `where` of the timeline it runs on.
std::vector<uint8_t> definer_movie(const std::vector<std::string>& frames) {
    fixture::SwfHeader h;
    h.version = 6;
    h.frame_count = static_cast<uint16_t>(frames.size());
    fixture::SwfWriter w(h);
    fixture::TagWriter body(h.version);
    body.do_action(compiled("where = 'clip'; _root.f = function () { trace(where); };")).show_frame().end();
    w.define_sprite(1, 1, body).export_assets({{1, "definer"}});
    for (const std::string& frame : frames) w.do_action(compiled(frame)).show_frame();
    w.end();
    return w.finish();
}

TEST(ReleasedLinkTargets, FunctionWhoseDefiningClipWasFreedRunsOnTheCallersTimeline) {
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(definer_movie({
                  "var where = 'root'; attachMovie('definer', 'c', 1);",
                  "f(); c.removeMovieClip();",
                  // Nothing holds the removed clip's object any more: it is freed by now.
                  "f(); var g = f; g(); stop();",
              })),
              0);
    p.step();
    EXPECT_TRUE(p.take_traces().empty());
    p.step();
    EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"clip"}));
    p.step();
    EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"root", "root"}));
}

TEST(ReleasedLinkTargets, ConstructorLinkToAReleasedFunctionReadsUndefined) {
    struct Case {
        const char* name;
        const char* frame1;  // leaves `keep`, whose constructor was F before F went
    };
    const Case cases[] = {
        // The usual link, from a function's own prototype, after the function took another one.
        {"prototype replaced", "function F() {} var keep = F.prototype; F.prototype = {}; F = undefined;"},
        // Instances: their __constructor__ holds the function, so that link is moved elsewhere;
        // one instance goes before the function, the other stays behind it.
        {"instances",
         "function F() {} var gone = new F(); var keep = new F();"
         " gone.__constructor__ = {}; keep.__constructor__ = {}; gone = undefined; F = undefined;"},
    };
    for (uint8_t version : {6, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", version " + std::to_string(version));
            fixture::ContentPlayer p;
            fixture::SwfHeader h;
            h.version = version;
            h.frame_count = 2;
            fixture::SwfWriter w(h);
            w.do_action(compiled(std::string(c.frame1) + " trace(typeof keep);")).show_frame();
            w.do_action(compiled("trace(keep.constructor == undefined); trace(typeof keep.constructor); stop();"));
            w.show_frame().end();
            ASSERT_EQ(p.open(w.finish()), 0);
            p.step();
            EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"object"}));
            p.step();
            EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"true", "undefined"}));
        }
    }
}

}  // namespace
