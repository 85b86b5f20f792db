// Which placed clips hear onLoad from the queue's load event, on a production-wired player: the
// handler runs for a clip with clip actions and for a clip of a registered class, and not for a
// plain child MovieClip without clip actions (whose handler content calls itself).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/movie_stream.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "runtime/action_queue.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using Traces = std::vector<std::string>;

std::vector<uint8_t> compiled(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "test.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    return r.code;
}

struct Placed {
    const char* name;
    uint16_t depth;
    std::vector<fixture::ClipAction> actions;
};

// Two frames: the first defines the empty sprite 2 (exported as "kid") and runs the script; the
// second places the clips of that sprite.
std::vector<uint8_t> two_frames(const std::string& script, const std::vector<Placed>& placed) {
    fixture::SwfHeader h;
    h.frame_count = 2;
    fixture::SwfWriter w(h);
    fixture::TagWriter body(6);
    body.show_frame().end();
    w.define_sprite(2, 1, body);
    w.export_assets({{2, "kid"}});
    w.do_action(compiled(script));
    w.show_frame();
    for (const Placed& k : placed) {
        fixture::PlaceObject2 p;
        p.depth = k.depth;
        p.character = 2;
        p.name = k.name;
        p.clip_actions = k.actions;
        w.place_object2(p);
    }
    w.show_frame();
    w.end();
    return w.finish();
}

TEST(ClipLoadEventsTest, OnLoadReachesClipsWithActionsButNotPlainChildren) {
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(two_frames(R"(
                  MovieClip.prototype.onLoad = function() { trace("onLoad " + this._name); };
                  MovieClip.prototype.onData = function() { trace("onData " + this._name); };
              )",
                                {{"plain", 1, {}},
                                 // A data handler that does nothing: the clip has clip actions.
                                 {"acted", 2, {{0x100, 0, {0x00}}}}})),
              0);
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"onLoad "});  // the root: a clip without a parent
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"onLoad acted"});

    // Data events queued for both clips: onData goes where onLoad goes.
    for (uint32_t depth : {1u, 2u}) {
        DisplayObject* clip = display_find_child_by_depth(p.root_movie()->root_instance, depth);
        ASSERT_NE(clip, nullptr);
        action_queue_push_clip_event(&p.stage()->queues.queues[STAGE_QUEUE_DEFAULT], clip->script_object,
                                     CLIP_EVENT_DATA);
    }
    stage_queues_drain(&p.stage()->queues, 0);
    EXPECT_EQ(p.take_traces(), Traces{"onData acted"});
}

TEST(ClipLoadEventsTest, ARegisteredClassHearsOnLoadWithoutClipActions) {
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(two_frames(R"(
                  function Kid() {}
                  Kid.prototype = new MovieClip();
                  Kid.prototype.onLoad = function() { trace("Kid onLoad " + this._name); };
                  Object.registerClass("kid", Kid);
              )",
                                {{"sub", 1, {}}})),
              0);
    p.step();
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"Kid onLoad sub"});
}

}  // namespace
