// What queued loads hold while they wait, played through the wired player:
//   - the stage's list of movie streams, as loads of movies and their unloads change it:
//     one list in level order whose kept tail (where a stream above every other joins) is always
//     its last stream. A tail left behind loses the streams that join after it, or sends every new
//     stream on a walk down the whole list;
//   - GETs: the variables they send are read inside the call that makes the request, and a queue of
//     them holds their texts, the content's own memory that the heap bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/movie_stream.h"
#include "player/stage_context.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/memory_files.h"

namespace {

struct ListShape {
    size_t streams = 0;
    size_t clips = 0;        // at automatic levels: movies loaded into clips
    bool tail_kept = false;  // the stage's kept tail is the list's last stream
    bool ordered = true;     // levels ascend, leaving out the streams unloaded where they stand
};

ListShape shape_of(const StageContext* stage) {
    ListShape shape;
    const MovieStream* last = nullptr;
    int32_t level = INT32_MIN;
    for (const MovieStream* s = stage->streams; s != nullptr; s = s->next) {
        shape.streams += 1;
        shape.clips += s->level >= LEVEL_FIRST_AUTOMATIC ? 1 : 0;
        if (s->level != LEVEL_UNLOADED) {
            shape.ordered = shape.ordered && s->level >= level;
            level = s->level;
        }
        last = s;
    }
    shape.tail_kept = stage->last_stream == last;
    return shape;
}

// Twenty frames: every other one loads a movie into five new clips (each a stream at the next
// automatic level, the new tail) and one into a level (placed below them); the frames between
// unload those clips (the tail among them) and the level of the loading frame before those. The
// next frame step drops the unloaded streams, the tail among them.
TEST(StreamList, LoadsAndUnloadsKeepEveryStreamAndTheListsTail) {
    const std::vector<uint8_t> child = script_content::movie("stop();", 8);
    fixture::ContentPlayer p(size_t{32} << 20);
    fixture::serve_files_from_memory(p.player(), [&child](const char*) { return &child; });
    ASSERT_EQ(p.open(script_content::movie(R"(
        stop();
        var round = 0;
        this.onEnterFrame = function () {
            round++;
            if (round > 20) {
                delete this.onEnterFrame;
                trace("done");
                return;
            }
            if (round % 2 == 1) {
                for (var k = 0; k < 5; k++) {
                    createEmptyMovieClip("c" + round + "_" + k, round * 5 + k).loadMovie("child.swf");
                }
                loadMovieNum("child.swf", round);
            } else {
                for (var j = 0; j < 5; j++) this["c" + (round - 1) + "_" + j].unloadMovie();
                if (round > 2) unloadMovieNum(round - 3);
            }
        };
    )",
                                           8),
                     "content/main.swf"),
              0);
    ASSERT_TRUE(shape_of(p.stage()).tail_kept);
    for (int frame = 0; frame < 22; ++frame) {
        p.step(100);
        const ListShape shape = shape_of(p.stage());
        ASSERT_TRUE(shape.tail_kept) << "after frame step " << frame;
        ASSERT_TRUE(shape.ordered) << "after frame step " << frame;
        // A loading frame's clips are all on the list (none joined a tail that was gone). The first
        // step runs the frame's script, which sets the handler that each later step runs.
        const int round = frame;
        ASSERT_EQ(shape.clips, round <= 20 && round % 2 == 1 ? 5u : 0u) << "after frame step " << frame;
    }
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"done"});
    // The root and the last level.
    EXPECT_EQ(shape_of(p.stage()).streams, 2u);
}

// A request's variables are read inside the call that makes it, for a GET as for a POST: a
// variable's toString runs between the traces before and after the call, and sees the value it
// holds then, never one the frame's script gives it later. Each load is served and heard.
TEST(LoadQueue, AGetReadsItsVariablesInsideTheCallThatMakesIt) {
    struct Case {
        const char* form;
        const char* call;  // sends the variables of `o`: v, whose toString traces
    };
    const Case cases[] = {
        {"GetURL2 GET into a level", "var o = this; getURL(\"vars.txt\", \"_level1\", \"GET\");"},
        {"loadVariables", "var o = this; loadVariables(\"vars.txt\", this, \"GET\");"},
        {"MovieClip.loadVariables", "var o = this; this.loadVariables(\"vars.txt\", \"GET\");"},
        {"MovieClip.loadMovie",
         "var o = createEmptyMovieClip(\"c\", 1); o.v = v; o.loadMovie(\"child.swf\", \"GET\");"},
        {"LoadVars.send", "var o = new LoadVars(); o.v = v; o.send(\"vars.txt\", \"_self\", \"GET\");"},
    };
    const std::string text = "a=1";
    const std::vector<uint8_t> vars(text.begin(), text.end());
    const std::vector<uint8_t> child = script_content::movie("stop();", 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        fixture::ContentPlayer p;
        fixture::serve_files_from_memory(p.player(), [&](const char* name) {
            return std::string(name).find("child.swf") != std::string::npos ? &child : &vars;
        });
        ASSERT_EQ(p.open(script_content::movie(std::string(R"(
            stop();
            var state = "made";
            var v = {};
            v.toString = function () { trace("toString " + state); return state; };
            trace("before");
        )") + c.call + R"(
            trace("after");
            state = "changed";
        )",
                                               8)),
                  0);
        p.step(100);
        p.step(100);
        EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"before", "toString made", "after"}));
        EXPECT_EQ(px_player_get_aborted_reason(p.player()), 0);
    }
}

// GETs queued while the variables they send grow hold the texts of their variables, which are the
// content's own memory: the heap bounds them, and the player stops with -13 when it is full.
TEST(LoadQueue, GetsQueuedWhileTheirVariablesGrowAreBoundedByTheHeap) {
    const std::string text = "a=1";
    const std::vector<uint8_t> vars(text.begin(), text.end());
    fixture::ContentPlayer p(size_t{16} << 20);
    fixture::serve_files_from_memory(p.player(), [&vars](const char*) { return &vars; });
    ASSERT_EQ(p.open(script_content::movie(R"(
        stop();
        var v = "x";
        while (v.length < 256) v += v;
        for (var i = 0; i < 800; i++) {
            this["m" + i] = v;
            loadVariables("vars.txt", this, "GET");
        }
        trace("queued");
    )",
                                           8)),
              0);
    px_player_set_host_call_limits(p.player(), 0, 0);
    p.step(100);
    EXPECT_EQ(px_player_get_aborted_reason(p.player()), -13);
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{});
}

}  // namespace
