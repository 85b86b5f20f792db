// Whole content played through the frame step on a wired player: frame actions and the playhead,
// goto with the display list rebuilt, clip events, init actions, timers, removal with unload
// handlers, and the timeline and host actions that reach real clips.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/movieclip_object.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/drawing_state.h"
#include "render/stage_view.h"
#include "runtime/action_queue.h"
#include "runtime/member_table.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"
#include "contentwriter/definition_tags.h"
#include "lumiq/player_api.h"
#include "script_compiler.h"
#include "support/action_assembler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;
using Bytes = std::vector<uint8_t>;
using Traces = std::vector<std::string>;

constexpr uint16_t kKid = 2;

Bytes trace(std::string_view text) {
    ActionAssembler a;
    a.push({PushValue::string(text)}).op("Trace").end();
    return a.bytes();
}

// A file of the given frames: each entry holds that frame's tags (ShowFrame is added).
Bytes movie(const std::vector<fixture::TagWriter>& frames, uint16_t declared_frames, uint8_t version = 6) {
    fixture::SwfHeader h;
    h.version = version;
    h.frame_count = declared_frames;
    fixture::SwfWriter w(h);
    for (const auto& f : frames) {
        w.raw(f.bytes());
        w.show_frame();
    }
    w.end();
    return w.finish();
}

fixture::TagWriter tags() { return fixture::TagWriter(6); }

// A one-frame sprite with nothing in it.
fixture::TagWriter& define_kid(fixture::TagWriter& t) {
    fixture::TagWriter body(6);
    body.show_frame().end();
    return t.define_sprite(kKid, 1, body);
}

fixture::PlaceObject2 place_kid(std::vector<fixture::ClipAction> actions = {}) {
    fixture::PlaceObject2 p;
    p.depth = 1;
    p.character = kKid;
    p.name = "kid";
    p.clip_actions = std::move(actions);
    return p;
}

MovieClipObject* root_of(const fixture::ContentPlayer& p) { return movieclip_object_from(p.root_clip()); }

DisplayObject* root_child(const fixture::ContentPlayer& p, uint32_t depth) {
    const MovieStream* m = p.root_movie();
    return m != nullptr ? display_find_child_by_depth(m->root_instance, depth) : nullptr;
}

class ClipTimelineTest : public ::testing::Test {
protected:
    void open(const Bytes& file) { ASSERT_EQ(p_.open(file), 0); }
    Traces step(uint32_t ms = 1000) {
        p_.step(ms);
        return p_.take_traces();
    }
    fixture::ContentPlayer p_;
};

TEST_F(ClipTimelineTest, RootStopsOnTheFrameThatCallsStop) {
    ActionAssembler stop;
    stop.push({PushValue::string("f2")}).op("Trace").op("Stop").end();
    open(movie({tags().do_action(trace("f1")), tags().do_action(stop.bytes()), tags().do_action(trace("f3"))}, 3));
    EXPECT_EQ(step(), Traces{"f1"});
    EXPECT_EQ(step(), Traces{"f2"});
    EXPECT_EQ(step(), Traces{});
    EXPECT_EQ(step(), Traces{});
    EXPECT_EQ(root_of(p_)->current_frame, 1);
    EXPECT_EQ(root_of(p_)->playing, 0);
}

TEST_F(ClipTimelineTest, RootEndsOnItsLastFrameUnlessTheStageLoops) {
    open(movie({tags().do_action(trace("a")), tags().do_action(trace("b"))}, 2));
    EXPECT_EQ(step(), Traces{"a"});
    EXPECT_EQ(step(), Traces{"b"});
    EXPECT_EQ(step(), Traces{});
    p_.stage()->main_loop = 1;
    root_of(p_)->playing = 1;
    EXPECT_EQ(step(), Traces{"a"});
    EXPECT_EQ(step(), Traces{"b"});
    EXPECT_EQ(step(), Traces{"a"});
}

TEST_F(ClipTimelineTest, GotoAndStopRunsOnlyTheTargetFramesActionsAndRebuildsTheOnesBetween) {
    std::vector<fixture::TagWriter> frames;
    for (int i = 1; i <= 6; ++i) frames.push_back(tags());
    frames[0].do_action(trace("f1"));
    ActionAssembler go;
    go.push({PushValue::string("f2")}).op("Trace").goto_frame(4).end();  // gotoAndStop(5)
    frames[1].do_action(go.bytes());
    frames[2].do_action(trace("f3"));
    define_kid(frames[3]).place_object2(place_kid()).do_action(trace("f4"));
    frames[4].do_action(trace("f5"));
    frames[5].do_action(trace("f6"));
    open(movie(frames, 6));
    EXPECT_EQ(step(), Traces{"f1"});
    EXPECT_EQ(step(), (Traces{"f2", "f5"}));
    EXPECT_EQ(step(), Traces{});
    EXPECT_EQ(root_of(p_)->current_frame, 4);
    // Frame 4 was replayed without its actions, but its placement stands.
    ASSERT_NE(root_child(p_, 1), nullptr);
    MovieClipObject* kid = movieclip_object_from(root_child(p_, 1)->script_object);
    ASSERT_NE(kid, nullptr);
    EXPECT_EQ(kid->next_frame, 1);  // the replay gave the new clip its first frame
}

TEST_F(ClipTimelineTest, GotoBackwardsRewindsTheDisplayList) {
    std::vector<fixture::TagWriter> frames(3, tags());
    frames[0].do_action(trace("f1"));
    define_kid(frames[1]).place_object2(place_kid());
    ActionAssembler back;
    back.push({PushValue::string("f3")}).op("Trace").goto_frame(0).end();
    frames[2].do_action(back.bytes());
    open(movie(frames, 3));
    step();
    step();
    ASSERT_NE(root_child(p_, 1), nullptr);
    EXPECT_EQ(step(), (Traces{"f3", "f1"}));
    EXPECT_EQ(root_child(p_, 1), nullptr);
    EXPECT_EQ(root_of(p_)->current_frame, 0);
}

TEST_F(ClipTimelineTest, ChildClipsWrapAndRunEachFrameInTurn) {
    fixture::TagWriter body(6);
    body.do_action(trace("k1")).show_frame().do_action(trace("k2")).show_frame().end();
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kKid, 2, body).place_object2(place_kid());
    open(movie({f1}, 1));
    EXPECT_EQ(step(), Traces{"k1"});
    EXPECT_EQ(step(), Traces{"k2"});
    EXPECT_EQ(step(), Traces{"k1"});
}

TEST_F(ClipTimelineTest, LoadHandlerRunsAtOnceWhileAMouseHandlerQueues) {
    ActionAssembler self;
    self.push({PushValue::string("this")}).op("GetVariable").op("Trace").end();
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid({{0x1, 0, trace("load")}, {0x10, 0, self.bytes()}}));
    open(movie({f1}, 1));
    EXPECT_EQ(step(), Traces{"load"});
    ScriptObject* kid = root_child(p_, 1)->script_object;

    EXPECT_TRUE(clip_event_dispatch(kid, CLIP_EVENT_LOAD, CLIP_EVENT_NO_KEY));
    EXPECT_EQ(p_.take_traces(), Traces{"load"});
    EXPECT_TRUE(clip_event_dispatch(kid, 0x10, CLIP_EVENT_NO_KEY));
    EXPECT_EQ(p_.take_traces(), Traces{});
    stage_queues_drain(&p_.stage()->queues, 0);
    EXPECT_EQ(p_.take_traces(), Traces{"_level0.kid"});
    EXPECT_FALSE(clip_event_dispatch(kid, 0x20, CLIP_EVENT_NO_KEY));
}

TEST_F(ClipTimelineTest, KeyPressHandlersMatchTheirKeyOnly) {
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid({{fixture::CLIP_EVENT_KEY_PRESS, 13, trace("enter")}}));
    open(movie({f1}, 1));
    step();
    ScriptObject* kid = root_child(p_, 1)->script_object;
    EXPECT_FALSE(clip_event_dispatch(kid, fixture::CLIP_EVENT_KEY_PRESS, 32));
    EXPECT_TRUE(clip_event_dispatch(kid, fixture::CLIP_EVENT_KEY_PRESS, 13));
    stage_queues_drain(&p_.stage()->queues, 0);
    EXPECT_EQ(p_.take_traces(), Traces{"enter"});
}

TEST_F(ClipTimelineTest, InitActionsRunBeforeFrameActionsAndTheRootLoadsAfterItsFirstFrame) {
    ActionAssembler frame;
    frame.push({PushValue::string("this")}).op("GetVariable").push({PushValue::string("onLoad")});
    frame.define_function("", {}).push({PushValue::string("onLoad")}).op("Trace").end_function();
    frame.op("SetMember");
    frame.push({PushValue::string("frame")}).op("Trace").end();
    fixture::TagWriter f1 = tags();
    f1.do_action(frame.bytes());
    define_kid(f1).do_init_action(kKid, trace("init"));
    open(movie({f1}, 1));
    EXPECT_EQ(step(), (Traces{"init", "frame", "onLoad"}));
    EXPECT_EQ(step(), Traces{});
}

TEST_F(ClipTimelineTest, ZeroDelayTimeoutFiresAtTheNextStep) {
    ActionAssembler a;
    a.push({PushValue::integer(0)});
    a.define_function("", {}).push({PushValue::string("timeout")}).op("Trace").end_function();
    a.push({PushValue::integer(2), PushValue::string("setTimeout")}).op("CallFunction").op("Pop");
    a.push({PushValue::string("set")}).op("Trace").end();
    open(movie({tags().do_action(a.bytes())}, 1));
    EXPECT_EQ(step(), Traces{"set"});
    EXPECT_EQ(step(1), Traces{"timeout"});
    EXPECT_EQ(step(), Traces{});
}

TEST_F(ClipTimelineTest, RemovedClipRunsItsUnloadHandlersOnceThenGoes) {
    ActionAssembler handler;
    handler.push({PushValue::string("kid")}).op("GetVariable").push({PushValue::string("onUnload")});
    handler.define_function("", {}).push({PushValue::string("onUnload")}).op("Trace").end_function();
    handler.op("SetMember").end();
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid({{CLIP_EVENT_UNLOAD, 0, trace("unload")}})).do_action(handler.bytes());
    fixture::TagWriter f2 = tags();
    f2.remove_object2(1);
    open(movie({f1, f2, tags()}, 3));
    step();
    ASSERT_NE(root_child(p_, 1), nullptr);
    // A script may hold the clip object beyond its instance: it then forgets its instance, its
    // parent and its stage, whose lives are not its own.
    ScriptObject* kept = object_retain(root_child(p_, 1)->script_object);
    EXPECT_EQ(step(), (Traces{"unload", "onUnload"}));
    EXPECT_EQ(root_child(p_, 1), nullptr);
    EXPECT_EQ(p_.stage()->removal_pending, 0);
    EXPECT_EQ(step(), Traces{});
    MovieClipObject* gone = movieclip_object_from(kept);
    EXPECT_EQ(gone->clip.display, nullptr);
    EXPECT_EQ(gone->clip.parent, nullptr);
    EXPECT_EQ(gone->clip.stage, nullptr);
    object_release(kept);
}

// Content that declares no frames still has its one frame: it runs once and the playhead stays.
TEST_F(ClipTimelineTest, RootWithoutDeclaredFramesRunsItsFrameOnce) {
    ActionAssembler a;
    a.push({PushValue::string("only")}).op("Trace").goto_frame(5).op("Play").end();
    open(movie({tags().do_action(a.bytes())}, 0));
    EXPECT_EQ(step(), Traces{"only"});
    EXPECT_EQ(step(), Traces{});
    EXPECT_EQ(step(), Traces{});
    EXPECT_EQ(root_of(p_)->current_frame, 0);
}

TEST_F(ClipTimelineTest, ReadingASpriteBodyLeavesTheMovieCursorWhereItWas) {
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid());
    open(movie({f1}, 1));
    const BitReader before = p_.root_movie()->cursor;
    step();  // the first instance reads the sprite's body
    ASSERT_NE(root_child(p_, 1), nullptr);
    EXPECT_EQ(p_.root_movie()->cursor.start, before.start);
    EXPECT_EQ(p_.root_movie()->cursor.cursor, before.cursor);
    EXPECT_EQ(p_.root_movie()->cursor.end, before.end);
}

// FSCommand2's count includes the command: the values below stay on the stack, the dispatch
// answers (-1 for a device query the host does not serve), and a count of 0 pops nothing more.
TEST_F(ClipTimelineTest, FsCommand2PopsTheCommandAndItsArgumentsOnly) {
    ActionAssembler a;
    a.push({PushValue::string("below"), PushValue::string("GetBatteryLevel"), PushValue::integer(1)});
    a.op("FSCommand2").op("Trace").op("Trace");
    a.push({PushValue::string("kept"), PushValue::string("arg"), PushValue::string("NoSuchCommand"),
            PushValue::integer(2)});
    a.op("FSCommand2").op("Trace").op("Trace");
    a.push({PushValue::string("untouched"), PushValue::integer(0)}).op("FSCommand2").op("Trace").end();
    open(movie({tags().do_action(a.bytes())}, 1));
    EXPECT_EQ(step(), (Traces{"-1", "below", "undefined", "kept", "untouched"}));
}

TEST_F(ClipTimelineTest, GetTimeCountsFromTheContentsLoad) {
    ActionAssembler a;
    a.op("GetTime").op("Trace").end();
    open(movie({tags().do_action(a.bytes())}, 1));
    EXPECT_EQ(step(250), Traces{"250"});
}

TEST_F(ClipTimelineTest, FrameNavigationActionsOnTheCurrentTarget) {
    // Frame 1 sends the child (3 frames, each tracing) to its frame 3 by label through GotoFrame2
    // with the play bit, then calls its frame 2's actions without moving it.
    fixture::TagWriter body(6);
    body.do_action(trace("k1")).show_frame();
    body.do_action(trace("k2")).show_frame();
    body.frame_label("last").do_action(trace("k3")).show_frame().end();
    ActionAssembler a;
    a.push({PushValue::string("kid:last")}).goto_frame2(true);
    a.push({PushValue::string("kid:2")}).call();
    a.push({PushValue::string("kid"), PushValue::integer(4)}).op("GetProperty").op("Trace");  // _currentframe
    a.end();
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kKid, 3, body).place_object2(place_kid()).do_action(a.bytes());
    open(movie({f1}, 1));
    EXPECT_EQ(step(), (Traces{"k1", "k2", "3", "k3"}));
    MovieClipObject* kid = movieclip_object_from(root_child(p_, 1)->script_object);
    EXPECT_EQ(kid->current_frame, 2);
    EXPECT_EQ(kid->playing, 1);
}

// An index outside the property table's byte range is an unknown property: it reads as 0 and
// writes nothing, whatever its low byte names (256 would otherwise be _x, 258 _xscale).
TEST_F(ClipTimelineTest, PropertyIndexesBeyondTheTableAreUnknown) {
    ActionAssembler a;
    a.push({PushValue::string("kid"), PushValue::integer(256), PushValue::integer(77)}).op("SetProperty");
    a.push({PushValue::string("kid"), PushValue::integer(258), PushValue::integer(300)}).op("SetProperty");
    for (int32_t index : {256, 258, 300, -1, 0x10002}) {
        a.push({PushValue::string("kid"), PushValue::integer(index)}).op("GetProperty").op("Trace");
    }
    for (int32_t index : {0, 2, 255}) {
        a.push({PushValue::string("kid"), PushValue::integer(index)}).op("GetProperty").op("Trace");
    }
    a.end();
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid()).do_action(a.bytes());
    open(movie({f1}, 1));
    EXPECT_EQ(step(), (Traces{"0", "0", "0", "0", "0", "0", "100", "0"}));
}

// A frame block compiled from script.
Bytes script(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "frame.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    return r.code;
}

// A key the host sends reaches the first candidate that takes it: a button with a condition for
// that key (its actions run on its parent) or a clip placed with a keyPress handler for it, also
// among many input fields, which take no key presses; with neither, nothing runs.
TEST_F(ClipTimelineTest, AKeyReachesTheButtonOrClipThatTakesItAmongFields) {
    constexpr uint16_t kShape = 5;
    constexpr uint16_t kButton = 6;
    constexpr int32_t kKey = 97;
    // A button over the shape whose one condition action (the last record) runs on key `kKey`.
    std::vector<uint8_t> button = swfout::define_button2_data(
        kButton, false, {{swfout::BUTTON_STATE_UP | swfout::BUTTON_STATE_HIT, kShape, 1, {}}});
    const uint16_t offset = static_cast<uint16_t>(button.size() - 3);
    button[3] = static_cast<uint8_t>(offset & 0xFF);
    button[4] = static_cast<uint8_t>(offset >> 8);
    const uint16_t conditions = static_cast<uint16_t>(kKey << 9);
    button.insert(button.end(), {0, 0, static_cast<uint8_t>(conditions & 0xFF), static_cast<uint8_t>(conditions >> 8)});
    const Bytes pressed = trace("button key");
    button.insert(button.end(), pressed.begin(), pressed.end());
    struct Case {
        const char* what;
        bool with_button;
        bool with_clip;
        Traces expected;
    };
    for (const Case& k : {Case{"button", true, false, {"button key"}}, Case{"clip", false, true, {"clip key"}},
                          Case{"neither", false, false, {}}}) {
        SCOPED_TRACE(k.what);
        fixture::ContentPlayer p;
        fixture::TagWriter f1 = tags();
        f1.define_shape_rect(kShape, {0, 400, 0, 400}, 0, 0, 255);
        f1.tag(swfout::TAG_DEFINE_BUTTON2, button);
        define_kid(f1);
        f1.do_action(
            script("for (var i = 0; i < 40; i++) { createTextField('t' + i, 100 + i, 0, 0, 20, 20);"
                   " this['t' + i].type = 'input'; }"));
        if (k.with_button) {
            fixture::PlaceObject2 place;
            place.depth = 1;
            place.character = kButton;
            f1.place_object2(place);
        }
        if (k.with_clip) {
            fixture::PlaceObject2 clip = place_kid({{fixture::CLIP_EVENT_KEY_PRESS, kKey, trace("clip key")}});
            clip.depth = 2;
            f1.place_object2(clip);
        }
        ASSERT_EQ(p.open(movie({f1}, 1)), 0);
        p.step();
        p.take_traces();
        ASSERT_EQ(px_player_play(p.player()), PX_OK);
        px_player_key_down(p.player(), kKey);
        EXPECT_EQ(p.take_traces(), k.expected);
    }
}

// The root's children in list order, each as depth, name, character and x, what a seek must
// leave as a linear play does.
std::vector<std::string> root_children(const fixture::ContentPlayer& p) {
    std::vector<std::string> out;
    for (const DisplayObject* c = p.root_movie()->root_instance->first_child; c != nullptr; c = c->next_sibling) {
        const std::string name = c->name != nullptr ? string_bytes(c->name) : "";
        out.push_back(std::to_string(c->depth) + " " + name + " " + std::to_string(c->character->id) + " " +
                      std::to_string(static_cast<int32_t>(c->matrix.tx)));
    }
    return out;
}

// gotoAndStop backwards and forwards over a timeline that places, moves and removes leaves the
// display list a linear play left at the target frame and runs the target frame's action alone.
TEST_F(ClipTimelineTest, SeeksLeaveTheDisplayListOfALinearPlayAndRunOnlyTheTarget) {
    constexpr int kFrames = 6;
    std::vector<fixture::TagWriter> frames(kFrames, tags());
    define_kid(frames[0]);
    frames[0].do_action(script(R"(
        if (n == undefined) {
            n = 0;
            this.onEnterFrame = function() {
                ++n;
                if (n == 6) gotoAndStop(3);
                if (n == 7) gotoAndStop(6);
                if (n == 8) gotoAndStop(1);
                if (n == 9) gotoAndStop(5);
            };
        }
    )"));
    for (int f = 0; f < kFrames; ++f) {
        fixture::PlaceObject2 place;
        place.depth = static_cast<uint16_t>(f + 1);
        place.character = kKid;
        place.name = "k" + std::to_string(f);
        place.matrix = fixture::SwfMatrix::translate(20 * f, 0);
        frames[f].place_object2(place);
        frames[f].do_action(trace("f" + std::to_string(f)));
    }
    frames[3].remove_object2(2);  // k1 goes at frame 3
    fixture::PlaceObject2 move;
    move.move = true;
    move.depth = 1;
    move.matrix = fixture::SwfMatrix::translate(400, 0);
    frames[4].place_object2(move);  // k0 moves at frame 4
    open(movie(frames, kFrames));
    std::vector<std::vector<std::string>> linear;
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(step(), Traces{"f" + std::to_string(f)});
        linear.push_back(root_children(p_));
    }
    EXPECT_EQ(linear[3].size(), 3u);
    struct Seek {
        int target;  // 0-based
    };
    for (const Seek& s : {Seek{2}, Seek{5}, Seek{0}, Seek{4}}) {
        SCOPED_TRACE(s.target);
        EXPECT_EQ(step(), Traces{"f" + std::to_string(s.target)});
        EXPECT_EQ(root_children(p_), linear[s.target]);
        EXPECT_EQ(root_of(p_)->current_frame, s.target);
    }
}

// Call runs every frame block it is asked to, also one that is running already: a frame that
// calls itself, or frames that call each other, go round as long as their guard says; without a
// guard the nesting limit of script calls ends them (a frame number past the last frame finds the
// last frame, here the calling one).
TEST_F(ClipTimelineTest, CallRunsFramesThatAreRunningAlready) {
    const Traces endless(static_cast<size_t>(SCRIPT_CALL_DEPTH_LIMIT) + 1, "in");
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        Traces expected;
    };
    const Case cases[] = {
        {"itself, three rounds",
         {"stop(); if (n == undefined) n = 0; n++; trace('n=' + n); if (n < 3) call('1'); trace('after ' + n);"},
         {"n=1", "n=2", "n=3", "after 3", "after 3", "after 3"}},
        {"each other",
         {"stop(); k = 0; call('2'); trace('end ' + k);",
          "k++; trace('2:' + k); if (k < 4) call('3'); trace('2 done');",
          "k++; trace('3:' + k); if (k < 4) call('2'); trace('3 done');"},
         {"2:1", "3:2", "2:3", "3:4", "3 done", "2 done", "3 done", "2 done", "end 4"}},
        {"itself without a guard", {"stop(); trace('in'); call('1');"}, endless},
        {"past the last frame without a guard", {"stop(); trace('in'); call('2');"}, endless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fixture::TagWriter> frames;
        for (const std::string& source : c.frames) {
            frames.push_back(tags());
            frames.back().do_action(script(source));
        }
        fixture::ContentPlayer player;
        ASSERT_EQ(player.open(movie(frames, static_cast<uint16_t>(frames.size()))), 0);
        player.step(1000);
        EXPECT_EQ(player.take_traces(), c.expected);
        EXPECT_FALSE(player_is_aborted(player.player()));
    }
}

// Two instances of one symbol share its frame blocks: Call into the same frame of the other
// instance, from inside that frame's block, runs the other instance's frame too.
TEST_F(ClipTimelineTest, CallRunsTheSameFrameOfAnotherInstance) {
    constexpr uint16_t kSymbol = 3;
    fixture::TagWriter body(6);
    body.do_action(script("stop();")).show_frame();
    body.do_action(script("trace(this._name); if (this._name == 'a') call('/b:2');")).show_frame().end();
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kSymbol, 2, body);
    for (const char* name : {"a", "b"}) {
        fixture::PlaceObject2 p;
        p.depth = name[0] == 'a' ? 1 : 2;
        p.character = kSymbol;
        p.name = name;
        f1.place_object2(p);
    }
    f1.do_action(script("call('a:2');"));
    open(movie({f1}, 1));
    EXPECT_EQ(step(), (Traces{"a", "b"}));
}

// CloneSprite takes its depth as it stands (compilers raise script depths by 0x4000 already).
TEST_F(ClipTimelineTest, CloneAndRemoveSpriteWorkOnScriptDepthsOnly) {
    ActionAssembler a;
    a.push({PushValue::string("kid"), PushValue::string("copy"), PushValue::integer(0x4000 + 5)}).op("CloneSprite");
    a.push({PushValue::string("kid"), PushValue::string("bad"), PushValue::integer(-1)}).op("CloneSprite");
    a.push({PushValue::string("kid")}).op("RemoveSprite");  // timeline depth: stays
    a.end();
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid({{0x1, 0, trace("loaded")}})).do_action(a.bytes());
    ActionAssembler b;
    b.push({PushValue::string("copy")}).op("RemoveSprite").end();
    fixture::TagWriter f2 = tags();
    f2.do_action(b.bytes());
    open(movie({f1, f2}, 2));
    EXPECT_EQ(step(), (Traces{"loaded", "loaded"}));  // the copy keeps the clip actions
    EXPECT_NE(root_child(p_, 1), nullptr);
    EXPECT_NE(root_child(p_, 0x4000 + 5), nullptr);
    EXPECT_EQ(root_child(p_, 0x4000 - 1), nullptr);
    step();
    EXPECT_EQ(root_child(p_, 0x4000 + 5), nullptr);
    EXPECT_NE(root_child(p_, 1), nullptr);
}

}  // namespace

namespace {

// Two frames that send the playhead to each other queue each other's actions forever: the work
// bound of the step ends the drain and aborts the player instead of hanging the host. (Each frame
// does a little work first, so the bound is met after fewer entries; a bound of 10 million units
// is met soon on any machine, and the net is off.)
TEST_F(ClipTimelineTest, FramesThatGoToEachOtherForeverAbortThePlayer) {
    open(movie({tags().do_action(script("for (var i = 0; i < 50; i++) {} gotoAndStop(2);")),
                tags().do_action(script("for (var i = 0; i < 50; i++) {} gotoAndStop(1);"))},
               2));
    p_.player()->runtime.host_work_limit = 10000000;
    step();
    EXPECT_TRUE(player_is_aborted(p_.player()));
    EXPECT_EQ(player_abort_reason(p_.player()), VM_ABORT_ACTION_LIMIT);
    EXPECT_EQ(p_.player()->runtime.stopped_by, SCRIPT_LIMIT_WORK_BOUND);
    EXPECT_EQ(p_.stage()->queues.queues[STAGE_QUEUE_DEFAULT].count, 0);
}

// A drain runs until the queues are empty, however many entries that takes: two frames that send
// the playhead to each other 70,000 times, each goto queueing the other frame's actions, end
// normally within one step.
TEST_F(ClipTimelineTest, ADrainRunsUntilTheQueuesAreEmpty) {
    open(movie(
        {tags().do_action(script("if (n == undefined) n = 0; if (n < 70000) { n++; gotoAndStop(2); } else trace(n);")),
         tags().do_action(script("n++; gotoAndStop(1);"))},
        2));
    EXPECT_EQ(step(), Traces{"70000"});
    EXPECT_FALSE(player_is_aborted(p_.player()));
}

}  // namespace

namespace {

TEST_F(ClipTimelineTest, RootTimelineGetsTheHostsVariablesAndTheEngineVersion) {
    ASSERT_EQ(member_set_cstring(p_.player()->host_variables, "greeting", "hi"), 1);
    ActionAssembler a;
    a.push({PushValue::string("greeting")}).op("GetVariable").op("Trace");
    a.push({PushValue::string("$version")}).op("GetVariable").op("Trace").end();
    open(movie({tags().do_action(a.bytes())}, 1));
    EXPECT_EQ(step(), (Traces{"hi", "5.2.9"}));
}

// 12 frames per second is one frame every 83 ms: steps every 20 ms advance on every fourth or
// fifth step, never twice in one step.
TEST_F(ClipTimelineTest, FramesAdvanceOnTheirFrameTimeNotOnEveryStep) {
    fixture::TagWriter body(6);
    body.do_action(trace("a")).show_frame().do_action(trace("b")).show_frame().end();
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kKid, 2, body).place_object2(place_kid());
    open(movie({f1}, 1));
    std::vector<int> frame_steps;
    for (int i = 0; i < 25; ++i) {
        if (!step(20).empty()) frame_steps.push_back(i);
    }
    // Due at 0, 83, 166, 249, 332, 415 and 498 ms after play (the first step runs at once).
    EXPECT_EQ(frame_steps, (std::vector<int>{0, 4, 8, 12, 16, 20, 24}));
}

// A clip used as a button shows the frame labelled for its pointer state; a label it lacks
// leaves the playhead alone.
TEST_F(ClipTimelineTest, ClipAsButtonGoesToItsStateFrames) {
    fixture::TagWriter body(6);
    body.frame_label("_up").show_frame();
    body.frame_label("_over").do_action(trace("over")).show_frame();
    body.frame_label("_down").do_action(trace("down")).show_frame().end();
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kKid, 3, body).place_object2(place_kid());
    open(movie({f1}, 1));
    step();
    ScriptObject* kid = root_child(p_, 1)->script_object;
    MovieClipObject* clip = movieclip_object_from(kid);
    const struct {
        uint32_t state;
        uint16_t frame;
    } cases[] = {{CLIP_POINTER_OVER, 1}, {CLIP_POINTER_DOWN, 2}, {CLIP_POINTER_OUTSIDE, 1}, {CLIP_POINTER_IDLE, 0}};
    for (const auto& c : cases) {
        movieclip_set_button_state(kid, c.state);
        EXPECT_EQ(clip->current_frame, c.frame) << c.state;
        EXPECT_EQ(clip->clip.pointer_state, c.state);
        EXPECT_EQ(clip->playing, 0);
    }
    stage_queues_drain(&p_.stage()->queues, 0);
    EXPECT_EQ(p_.take_traces(), (Traces{"over", "down", "over"}));
}

TEST_F(ClipTimelineTest, DragActionsKeepTheDragState) {
    ActionAssembler a;
    a.push({PushValue::string("sentinel")});
    a.push({PushValue::integer(30), PushValue::integer(40), PushValue::integer(10), PushValue::integer(20)});
    a.push({PushValue::boolean(true), PushValue::boolean(true), PushValue::string("kid")}).op("StartDrag");
    a.op("Trace").end();
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid()).do_action(a.bytes());
    open(movie({f1}, 1));
    EXPECT_EQ(step(), Traces{"sentinel"});
    StageContext* stage = p_.stage();
    EXPECT_EQ(stage->drag_clip, root_child(p_, 1)->script_object);
    EXPECT_EQ(stage->drag_lock_center, 1);
    // Popped as y2 = 20, x2 = 10, y1 = 40, x1 = 30 pixels: ordered and in twips.
    EXPECT_EQ(stage->drag_constraint.xmin, 200);
    EXPECT_EQ(stage->drag_constraint.ymin, 400);
    EXPECT_EQ(stage->drag_constraint.xmax, 600);
    EXPECT_EQ(stage->drag_constraint.ymax, 800);

    ActionAssembler end;
    end.push({PushValue::string("sentinel"), PushValue::boolean(false), PushValue::boolean(false),
              PushValue::string("kid")});
    end.op("StartDrag").op("Trace").op("EndDrag").end();
    ActionQueue* q = &stage->queues.queues[STAGE_QUEUE_DEFAULT];
    const Bytes code = end.bytes();
    action_queue_push_block(q, p_.root_clip(), code.data(), static_cast<uint32_t>(code.size()));
    stage_queues_drain(&stage->queues, 0);
    EXPECT_EQ(p_.take_traces(), Traces{"sentinel"});  // three values popped without constraint
    EXPECT_EQ(stage->drag_clip, nullptr);
}

}  // namespace

namespace {

// Object.registerClass binds a script class to an exported sprite: its next clips have the
// class's prototype and run its constructor from the construct queue, before their frame actions.
TEST_F(ClipTimelineTest, RegisteredClassConstructsTheSpritesClips) {
    ActionAssembler reg;
    reg.define_function("K", {}).push({PushValue::string("ctor")}).op("Trace").end_function();
    reg.push({PushValue::string("K")}).op("GetVariable").push({PushValue::string("prototype")}).op("GetMember");
    reg.push({PushValue::string("kind"), PushValue::string("k-class")}).op("SetMember");
    reg.push({PushValue::string("K")}).op("GetVariable");
    reg.push({PushValue::string("Kid"), PushValue::integer(2), PushValue::string("Object")}).op("GetVariable");
    reg.push({PushValue::string("registerClass")}).op("CallMethod").op("Trace").end();
    fixture::TagWriter f1 = tags();
    fixture::TagWriter body(6);
    body.do_action(trace("kid frame")).show_frame().end();
    f1.define_sprite(kKid, 1, body).export_assets({{kKid, "Kid"}}).do_action(reg.bytes());
    fixture::TagWriter f2 = tags();
    ActionAssembler kind;
    kind.push({PushValue::string("kid")}).op("GetVariable").push({PushValue::string("kind")}).op("GetMember");
    kind.op("Trace").end();
    f2.place_object2(place_kid()).do_action(kind.bytes());
    open(movie({f1, f2}, 2));
    EXPECT_EQ(step(), Traces{"true"});
    EXPECT_EQ(step(), (Traces{"ctor", "kid frame", "k-class"}));
}

// A clip that script attaches is constructed by the time attachMovie returns: the registered
// class's constructor runs inside the call, not from the construct queue, after the clip's first
// frame placed its children, and sees the class as this.__constructor__.
TEST_F(ClipTimelineTest, AttachedClipOfRegisteredClassConstructsInsideTheCall) {
    ActionAssembler reg;
    reg.define_function("K", {});
    reg.push({PushValue::string("this")}).op("GetVariable").push({PushValue::string("inner")}).op("GetMember");
    reg.op("Trace");
    reg.push({PushValue::string("this")}).op("GetVariable").push({PushValue::string("__constructor__")});
    reg.op("GetMember").push({PushValue::string("K")}).op("GetVariable").op("StrictEquals").op("Trace");
    reg.end_function();
    reg.push({PushValue::string("K")}).op("GetVariable");
    reg.push({PushValue::string("Kid"), PushValue::integer(2), PushValue::string("Object")}).op("GetVariable");
    reg.push({PushValue::string("registerClass")}).op("CallMethod").op("Pop");
    reg.push({PushValue::integer(1), PushValue::string("a"), PushValue::string("Kid"), PushValue::integer(3)});
    reg.push({PushValue::string("_root")}).op("GetVariable").push({PushValue::string("attachMovie")});
    reg.op("CallMethod").op("Pop").push({PushValue::string("after")}).op("Trace").end();
    constexpr uint16_t kInner = 7;
    fixture::TagWriter inner_body(6);
    inner_body.show_frame().end();
    fixture::PlaceObject2 inner;
    inner.depth = 1;
    inner.character = kInner;
    inner.name = "inner";
    fixture::TagWriter body(6);
    body.place_object2(inner).show_frame().end();
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kInner, 1, inner_body).define_sprite(kKid, 1, body).export_assets({{kKid, "Kid"}});
    f1.do_action(reg.bytes());
    open(movie({f1}, 1));
    EXPECT_EQ(step(), (Traces{"_level0.a.inner", "true", "after"}));
}

}  // namespace

namespace {

std::vector<std::string> g_host_calls;

// GetURL hands FSCommand: texts to the host's fscommand, tel: numbers to its call placing and
// other URLs to its browser, and refuses loads into levels (no request service); ToggleQuality
// swaps high and low; StopSounds stops every sound and forgets the current one.
TEST_F(ClipTimelineTest, HostActionsReachTheHost) {
    g_host_calls.clear();
    ActionAssembler a;
    a.get_url("FSCommand:quit", "now").get_url("http://x/", "_blank").get_url("other.swf", "_level1");
    a.push({PushValue::string("tel://123"), PushValue::string("")}).get_url2(0);
    a.op("ToggleQuality").op("StopSounds").end();
    open(movie({tags().do_action(a.bytes())}, 1));
    lqCore* player = p_.player();
    player->callbacks.send_fscommand = [](lqCore*, const char* command, const char* arguments) {
        g_host_calls.push_back(std::string("fscommand ") + command + " " + arguments);
    };
    player->callbacks.open_url = [](lqCore*, const char* url, const char* target) {
        g_host_calls.push_back(std::string("open ") + url + " " + target);
    };
    player->callbacks.stop_sound = [](lqCore*, int32_t id, int32_t channel) {
        g_host_calls.push_back("stop " + std::to_string(id) + " " + std::to_string(channel));
    };
    player->callbacks.place_call = [](lqCore*, const char* number) {
        g_host_calls.push_back(std::string("call ") + number);
    };
    player->current_sound_id = 7;
    const auto* view = static_cast<const RenderView*>(p_.stage()->render_view);
    ASSERT_NE(view, nullptr);
    const uint8_t quality = view->quality;
    step();
    EXPECT_EQ(g_host_calls, (std::vector<std::string>{"fscommand quit now", "open http://x/ _blank", "call 123",
                                                      "stop -1 2147483647"}));
    EXPECT_EQ(view->quality, quality == 0 ? 2 : 0);
    EXPECT_EQ(player->current_sound_id, -1);
}

}  // namespace

namespace {

void call_on_kid(ActionAssembler& a, const char* method, std::initializer_list<int32_t> reversed_args) {
    for (int32_t v : reversed_args) a.push({PushValue::integer(v)});
    a.push({PushValue::integer(static_cast<int32_t>(reversed_args.size())), PushValue::string("kid")});
    a.op("GetVariable").push({PushValue::string(method)}).op("CallMethod").op("Pop");
}

// CloneSprite copies the source's drawing-API graphics as duplicateMovieClip does; its depth
// arrives already raised by the compiler and is used as it stands.
TEST_F(ClipTimelineTest, CloneSpriteCopiesDrawingGraphics) {
    ActionAssembler a;
    call_on_kid(a, "moveTo", {0, 0});
    call_on_kid(a, "lineTo", {10, 10});
    a.push({PushValue::string("kid"), PushValue::string("copy"), PushValue::integer(0x4000 + 1)})
        .op("CloneSprite")
        .end();
    fixture::TagWriter f1 = tags();
    define_kid(f1).place_object2(place_kid()).do_action(a.bytes());
    open(movie({f1}, 1));
    step();
    DisplayObject* kid = root_child(p_, 1);
    DisplayObject* copy = root_child(p_, 0x4000 + 1);
    ASSERT_NE(copy, nullptr);
    BoundsRect from{};
    BoundsRect to{};
    ASSERT_TRUE(drawing_state_bounds(kid->drawing_state, &from));
    ASSERT_TRUE(drawing_state_bounds(copy->drawing_state, &to));
    EXPECT_EQ(to.xmin, from.xmin);
    EXPECT_EQ(to.ymax, from.ymax);
    EXPECT_NE(copy->drawing_state->buffer, kid->drawing_state->buffer);
}

}  // namespace

namespace {

TEST_F(ClipTimelineTest, TwoInstancesShareOneReadingOfTheSpriteBody) {
    fixture::TagWriter body(6);
    body.do_action(trace("k")).show_frame().end();
    fixture::PlaceObject2 second = place_kid();
    second.depth = 2;
    second.name = "twin";
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kKid, 1, body).place_object2(place_kid()).place_object2(second);
    open(movie({f1}, 1));
    EXPECT_EQ(step(), (Traces{"k", "k"}));
}

// The render of a step reports what it drew to the host; the render-control flag "nothing"
// suppresses both the drawing and the report.
struct CanvasHost {
    static inline uint16_t pixels[16 * 8];
    static inline std::vector<std::string> reports;
    static void get(lqCore*, _lqCanvas* c) {
        c->width = 16;
        c->height = 8;
        c->pixels = pixels;
        c->stride = 32;
        c->format = LQ_CANVAS_RGB565;
    }
    static void refresh(lqCore*, const _lqRect* r) {
        reports.push_back(std::to_string(r->left) + " " + std::to_string(r->top) + " " + std::to_string(r->right) +
                          " " + std::to_string(r->bottom));
    }
};

TEST_F(ClipTimelineTest, RenderReportsTheRedrawnCanvasUnlessTheHostWantsNothing) {
    CanvasHost::reports.clear();
    lqCore* player = p_.player();
    player->callbacks.get_canvas = CanvasHost::get;
    player->callbacks.refresh_canvas = CanvasHost::refresh;
    open(movie({tags()}, 1));
    step();  // the first step takes the canvas and redraws all of it
    EXPECT_EQ(CanvasHost::reports, std::vector<std::string>{"0 0 16 8"});
    player->render_flags |= PLAYER_RENDER_NOTHING;
    static_cast<RenderView*>(p_.stage()->render_view)->full_redraw = 1;
    step();
    EXPECT_EQ(CanvasHost::reports.size(), 1u);
}

}  // namespace

namespace {

// The root declares three frames but shows one: waiting for frame 3 skips, for frame 1 does not.
TEST_F(ClipTimelineTest, WaitForFrameSkipsWhileTheFrameIsNotLoaded) {
    ActionAssembler a;
    a.wait_for_frame(2, 2).push({PushValue::string("third")}).op("Trace");
    a.wait_for_frame(0, 2).push({PushValue::string("first")}).op("Trace");
    a.push({PushValue::string("2")}).wait_for_frame2(2).push({PushValue::string("second")}).op("Trace").end();
    open(movie({tags().do_action(a.bytes())}, 3));
    EXPECT_EQ(step(), Traces{"first"});
}

}  // namespace

namespace {

// Going back to frame 2 from frame 5 rebuilds frame 1 without its actions and runs frame 2's.
TEST_F(ClipTimelineTest, GotoBackwardsToALaterFrameReplaysTheFramesBeforeItSilently) {
    std::vector<fixture::TagWriter> frames;
    for (int i = 1; i <= 5; ++i) frames.push_back(tags());
    define_kid(frames[0]).place_object2(place_kid()).do_action(trace("f1"));
    for (int i = 2; i <= 4; ++i) frames[i - 1].do_action(trace("f" + std::to_string(i)));
    ActionAssembler back;
    back.push({PushValue::string("f5")}).op("Trace").goto_frame(1).end();
    frames[4].do_action(back.bytes());
    open(movie(frames, 5));
    for (int i = 0; i < 4; ++i) step();
    EXPECT_EQ(step(), (Traces{"f5", "f2"}));
    EXPECT_EQ(root_of(p_)->current_frame, 1);
    EXPECT_NE(root_child(p_, 1), nullptr);  // placed by frame 1, which the replay rebuilt
}

// A clip's enterFrame is queued before the actions of the frame it steps to.
TEST_F(ClipTimelineTest, EnterFrameRunsBeforeTheActionsOfTheFrameItStepsTo) {
    fixture::TagWriter body(6);
    ActionAssembler first;
    first.push({PushValue::string("this")}).op("GetVariable").push({PushValue::string("onEnterFrame")});
    first.define_function("", {}).push({PushValue::string("enter")}).op("Trace").end_function();
    first.op("SetMember").end();
    body.do_action(first.bytes()).show_frame().do_action(trace("k2")).show_frame().end();
    fixture::TagWriter f1 = tags();
    f1.define_sprite(kKid, 2, body).place_object2(place_kid());
    open(movie({f1}, 1));
    EXPECT_EQ(step(), Traces{});
    EXPECT_EQ(step(), (Traces{"enter", "k2"}));
}

// A timeline matrix decides the angle and scales a placed clip reports: on placement and again on
// every move that brings a new matrix.
TEST_F(ClipTimelineTest, PlacedMatrixGivesTheClipsRotationAndScales) {
    struct Case {
        const char* what;
        fixture::SwfMatrix matrix;
        Traces reads;  // _rotation, _xscale, _yscale
    };
    auto m = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        fixture::SwfMatrix r;
        r.has_scale = true;
        r.scale_x = a;
        r.scale_y = d;
        r.has_rotate = b != 0 || c != 0;
        r.rotate_skew0 = b;
        r.rotate_skew1 = c;
        return r;
    };
    const Case cases[] = {
        {"quarter turn", m(0, 0x10000, -0x10000, 0), {"90", "100", "100"}},
        {"mirrored both ways", m(-0x10000, 0, 0, -0x10000), {"180", "100", "100"}},
        {"turned back", m(0, -0x10000, 0x10000, 0), {"-90", "100", "100"}},
        {"stretched", m(0x20000, 0, 0, 0x8000), {"0", "200", "50"}},
    };
    ActionAssembler read;
    for (uint8_t prop : {10, 2, 3}) {  // _rotation, _xscale, _yscale
        read.push({PushValue::string("kid"), PushValue::integer(prop)}).op("GetProperty").op("Trace");
    }
    read.end();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TagWriter f1 = tags();
        fixture::PlaceObject2 place = place_kid();
        place.matrix = c.matrix;
        define_kid(f1).place_object2(place).do_action(read.bytes());
        // Frame 2 moves the instance back to the identity.
        fixture::PlaceObject2 move;
        move.move = true;
        move.depth = 1;
        move.matrix = m(0x10000, 0, 0, 0x10000);
        fixture::TagWriter f2 = tags();
        f2.place_object2(move).do_action(read.bytes());
        fixture::ContentPlayer p;
        ASSERT_EQ(p.open(movie({f1, f2}, 2)), 0);
        p.step(1000);
        EXPECT_EQ(p.take_traces(), c.reads);
        p.step(1000);
        EXPECT_EQ(p.take_traces(), (Traces{"0", "100", "100"}));
    }
}

// A container's children as (depth, name) in list order. The list read backwards through the
// lower-neighbour links gives the same children reversed, and each is found again by its depth.
std::vector<std::pair<uint32_t, std::string>> children_of(const DisplayObject* container) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling) {
        out.emplace_back(c->depth, c->name != nullptr ? string_bytes(c->name) : "");
        EXPECT_EQ(display_find_child_by_depth(container, c->depth), c) << c->depth;
    }
    size_t back = out.size();
    for (const DisplayObject* c = container->last_child; c != nullptr; c = c->prev_sibling) {
        EXPECT_GT(back, 0u);
        if (back == 0) break;
        EXPECT_EQ(c->depth, out[--back].first);
    }
    EXPECT_EQ(back, 0u);
    return out;
}

template <typename Map>
std::vector<std::pair<uint32_t, std::string>> in_depth_order(const Map& by_depth) {
    return {by_depth.begin(), by_depth.end()};
}

// Timeline placements at scattered depths (far more than a short list walk passes) stand in depth
// order whatever order they came in; a frame that removes at scattered depths leaves the rest in
// order, each found again by its depth and none by a depth that went.
TEST_F(ClipTimelineTest, PlacementsAndRemovalsAtScatteredDepthsKeepTheDepthOrder) {
    constexpr uint32_t kCount = 300;
    std::map<uint32_t, std::string> expected;
    fixture::TagWriter f1 = tags();
    define_kid(f1);
    for (uint32_t i = 0; i < kCount; ++i) {
        fixture::PlaceObject2 p;
        p.depth = static_cast<uint16_t>((i * 73) % kCount + 1);
        p.character = kKid;
        f1.place_object2(p);
        expected[p.depth] = "mc2_" + std::to_string(p.depth);
    }
    fixture::TagWriter f2 = tags();
    std::vector<uint32_t> removed;
    for (uint32_t i = 0; i < kCount; i += 3) {
        const uint32_t depth = (i * 41) % kCount + 1;
        if (expected.erase(depth) != 0) removed.push_back(depth);
        f2.remove_object2(static_cast<uint16_t>(depth));
    }
    ActionAssembler stop;
    stop.op("Stop").end();
    f2.do_action(stop.bytes());
    open(movie({f1, f2}, 2));
    step();
    const DisplayObject* root = p_.root_movie()->root_instance;
    std::map<uint32_t, std::string> all = expected;
    for (uint32_t depth : removed) all[depth] = "mc2_" + std::to_string(depth);
    EXPECT_EQ(children_of(root), in_depth_order(all));
    step();
    EXPECT_EQ(children_of(root), in_depth_order(expected));
    for (uint32_t depth : removed) EXPECT_EQ(display_find_child_by_depth(root, depth), nullptr) << depth;
}

// Script clips made at scattered depths, moved by swapDepths (onto free and taken depths) and
// removed in a scattered order: the display list keeps depth order, and the stage's clip list
// holds exactly the clips still there.
TEST_F(ClipTimelineTest, ScriptClipsMovedAndRemovedAtScatteredDepthsStayInOrder) {
    constexpr int32_t kCount = 120;
    std::map<int32_t, std::string> by_depth;  // script depths
    ActionAssembler a;
    const auto call = [&a](const std::string& clip, const char* method, std::vector<PushValue> args) {
        const auto count = static_cast<int32_t>(args.size());
        std::reverse(args.begin(), args.end());
        if (!args.empty()) a.push(args);
        a.push({PushValue::integer(count)});
        if (clip.empty()) {
            a.push({PushValue::string("this")}).op("GetVariable");
        } else {
            a.push({PushValue::string(clip)}).op("GetVariable");
        }
        a.push({PushValue::string(method)}).op("CallMethod").op("Pop");
    };
    for (int32_t i = 0; i < kCount; ++i) {
        const int32_t depth = (i * 47) % kCount * 2;  // even depths, scattered
        const std::string name = "c" + std::to_string(i);
        call("", "createEmptyMovieClip", {PushValue::string(name), PushValue::integer(depth)});
        by_depth[depth] = name;
    }
    const auto depth_of = [&by_depth](const std::string& name) {
        for (const auto& [d, n] : by_depth) {
            if (n == name) return d;
        }
        return -1;
    };
    for (int32_t i = 0; i < kCount; i += 7) {
        // Onto a free (odd) depth, then onto a taken one: the two exchange.
        const std::string name = "c" + std::to_string(i);
        const int32_t free_depth = (i * 31) % kCount * 2 + 1;
        call(name, "swapDepths", {PushValue::integer(free_depth)});
        by_depth.erase(depth_of(name));
        by_depth[free_depth] = name;
        const int32_t taken = (i * 13) % kCount * 2;
        call(name, "swapDepths", {PushValue::integer(taken)});
        const auto other = by_depth.find(taken);
        if (other != by_depth.end() && other->second != name) {
            const std::string moved = other->second;
            by_depth[free_depth] = moved;
            by_depth[taken] = name;
        } else if (other == by_depth.end()) {
            by_depth.erase(free_depth);
            by_depth[taken] = name;
        }
    }
    for (int32_t i = 0; i < kCount; i += 2) {
        const std::string name = "c" + std::to_string((i * 29) % kCount);
        call(name, "removeMovieClip", {});
        by_depth.erase(depth_of(name));
    }
    a.push({PushValue::string("done")}).op("Trace").op("Stop").end();
    open(movie({tags().do_action(a.bytes())}, 1));
    EXPECT_EQ(step(), Traces{"done"});
    const DisplayObject* root = p_.root_movie()->root_instance;
    std::vector<std::pair<uint32_t, std::string>> expected;
    for (const auto& [d, n] : by_depth) expected.emplace_back(static_cast<uint32_t>(d + 16384), n);
    EXPECT_EQ(children_of(root), expected);
    // Every clip still shown is on the clip list once, with the root; the removed ones are not.
    std::map<const ScriptObject*, int> listed;
    for (MovieClipObject* c = movieclip_object_from(p_.stage()->clips); c != nullptr; c = c->next_clip) {
        listed[&c->header] += 1;
        EXPECT_EQ(c->next_clip == nullptr || c->next_clip->prev_clip == c, true);
    }
    EXPECT_EQ(listed.size(), expected.size() + 1);
    for (const DisplayObject* c = root->first_child; c != nullptr; c = c->next_sibling) {
        EXPECT_EQ(listed[c->script_object], 1) << string_bytes(c->name);
    }
}

}  // namespace
