// The timeline actions NextFrame, PreviousFrame and GoToLabel, and the property actions
// SetProperty and GetProperty, written as raw actions and played by a production-wired player on
// real clips: where the playhead goes, whose frame actions run, and what the display object shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/movieclip_object.h"
#include "player/movie_stream.h"
#include "render/display_list.h"
#include "support/action_assembler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;
using Traces = std::vector<std::string>;

constexpr int kFrames = 4;

// Frame k (1-based) traces "fk" and stops; the frame labelled "fourth" is the last. `extra[k-1]`
// runs after that, on frame k.
std::vector<uint8_t> movie(const std::vector<std::vector<uint8_t>>& extra) {
    fixture::SwfHeader h;
    h.frame_count = kFrames;
    fixture::SwfWriter w(h);
    for (int k = 1; k <= kFrames; ++k) {
        if (k == kFrames) w.frame_label("fourth");
        ActionAssembler a;
        a.push({PushValue::string("f" + std::to_string(k))}).op("Trace").op("Stop");
        if (k <= static_cast<int>(extra.size())) a.raw(extra[k - 1]);
        a.end();
        w.do_action(a.bytes()).show_frame();
    }
    w.end();
    return w.finish();
}

std::vector<uint8_t> ops(std::initializer_list<const char*> names) {
    ActionAssembler a;
    for (const char* n : names) a.op(n);
    return a.bytes();
}

std::vector<uint8_t> to_label(const char* label) {
    ActionAssembler a;
    a.goto_label(label);
    return a.bytes();
}

std::vector<uint8_t> to_frame(uint16_t frame) {
    ActionAssembler a;
    a.goto_frame(frame);
    return a.bytes();
}

TEST(TimelineActionsTest, NextPreviousAndLabelMoveTheRootsPlayhead) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> extra;
        Traces expected;
        uint16_t frame;  // 0-based, where the root stands at the end
    } cases[] = {
        {"NextFrame", {ops({"NextFrame"})}, {"f1", "f2"}, 1},
        {"PreviousFrame", {to_frame(2), {}, ops({"PreviousFrame"})}, {"f1", "f3", "f2"}, 1},
        {"PreviousFrame on the first frame", {ops({"PreviousFrame"})}, {"f1"}, 0},
        {"GoToLabel", {to_label("fourth")}, {"f1", "f4"}, 3},
        {"GoToLabel of no frame", {to_label("nowhere")}, {"f1"}, 0},
        {"NextFrame on the last frame", {to_label("fourth"), {}, {}, ops({"NextFrame"})}, {"f1", "f4"}, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fixture::ContentPlayer p;
        ASSERT_EQ(p.open(movie(k.extra)), 0);
        Traces traces;
        for (int i = 0; i < 4; ++i) {
            p.step();
            for (const std::string& t : p.take_traces()) traces.push_back(t);
        }
        EXPECT_EQ(traces, k.expected);
        const MovieClipObject* root = movieclip_object_from(p.root_clip());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->current_frame, k.frame);
        EXPECT_EQ(root->playing, 0);
    }
}

// SetProperty changes the named clip's display object; GetProperty reads it back. Properties by
// index: 0 _x, 1 _y, 2 _xscale, 3 _yscale, 6 _alpha, 7 _visible, 10 _rotation, 13 _name.
TEST(TimelineActionsTest, SetPropertyChangesTheClipAndGetPropertyReadsIt) {
    struct Case {
        int32_t index;
        PushValue value;
        std::string read;
    } cases[] = {
        {0, PushValue::integer(50), "50"},   {1, PushValue::integer(-7), "-7"},
        {2, PushValue::integer(200), "200"}, {3, PushValue::f64(50), "50"},
        {6, PushValue::integer(50), "50"},   {7, PushValue::boolean(false), "false"},
        {10, PushValue::integer(90), "90"},  {13, PushValue::string("renamed"), "renamed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        fixture::SwfHeader h;
        fixture::SwfWriter w(h);
        fixture::TagWriter body(6);
        body.show_frame().end();
        w.define_sprite(2, 1, body);
        fixture::PlaceObject2 place;
        place.character = 2;
        place.name = "kid";
        w.place_object2(place);
        ActionAssembler a;
        a.push({PushValue::string("kid"), PushValue::integer(k.index), k.value}).op("SetProperty");
        // Read back under the name the clip has now.
        const std::string name = k.index == 13 ? "renamed" : "kid";
        a.push({PushValue::string(name), PushValue::integer(k.index)}).op("GetProperty").op("Trace").end();
        w.do_action(a.bytes()).show_frame().end();
        fixture::ContentPlayer p;
        ASSERT_EQ(p.open(w.finish()), 0);
        p.step();
        EXPECT_EQ(p.take_traces(), Traces{k.read});
        const DisplayObject* kid = display_find_child_by_depth(p.root_movie()->root_instance, 1);
        ASSERT_NE(kid, nullptr);
        if (k.index == 0) {
            EXPECT_EQ(kid->matrix.tx, 50 * 20);
        }
        if (k.index == 1) {
            EXPECT_EQ(kid->matrix.ty, -7 * 20);
        }
        if (k.index == 7) {
            EXPECT_EQ(kid->visible, 0);
        }
    }
}

}  // namespace
