// What queued loads hold while they wait, played through the wired player:
//   - the stage's list of movie streams, as loads of movies and their unloads change it:
//     one list in level order whose kept tail (where a stream above every other joins) is always
//     its last stream. A tail left behind loses the streams that join after it, or sends every new
//     stream on a walk down the whole list;
//   - GETs queued while the variables they send grow: each request waits without the text of its
//     variables, which is made when it is served, so the queue does not hold texts that together
//     grow with the square of the variables.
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

// 800 GETs, each queued after one more variable of 256 characters: their texts together would
// take some 80 MB of the 64 MB heap. Every one is served and heard.
TEST(LoadQueue, GetsQueuedWhileTheirVariablesGrowAreAllServed) {
    const std::string text = "a=1";
    const std::vector<uint8_t> vars(text.begin(), text.end());
    fixture::ContentPlayer p(size_t{64} << 20);
    fixture::serve_files_from_memory(p.player(), [&vars](const char*) { return &vars; });
    ASSERT_EQ(p.open(script_content::movie(R"(
        stop();
        var heard = 0;
        this.onData = function () { heard++; };
        var v = "x";
        while (v.length < 256) v += v;
        for (var i = 0; i < 800; i++) {
            this["m" + i] = v;
            loadVariables("vars.txt", this, "GET");
        }
        this.onEnterFrame = function () {
            if (heard == 800) {
                delete this.onEnterFrame;
                trace(heard + " " + a + " " + m799.length);
            }
        };
    )",
                                           8),
                     "content/main.swf"),
              0);
    px_player_set_host_call_limits(p.player(), 0, 0);
    std::vector<std::string> traces;
    for (int frame = 0; frame < 8; ++frame) {
        p.step(100);
        for (auto& t : p.take_traces()) traces.push_back(t);
    }
    EXPECT_EQ(px_player_get_aborted_reason(p.player()), 0);
    EXPECT_EQ(traces, std::vector<std::string>{"800 1 256"});
}

}  // namespace
