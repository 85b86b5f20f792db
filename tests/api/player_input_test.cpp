// Pointer and key input played through the player API on content built in code: button events in
// their order with the state each shows, focus navigation with the arrow keys, dragging inside
// bounds, and masks hiding buttons from the pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classes/stage_input.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/drawing_state.h"
#include "runtime/script_object.h"
#include "contentwriter/definition_tags.h"
#include "support/action_assembler.h"
#include "support/fake_hal.h"
#include "support/golden_image.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;
using Bytes = std::vector<uint8_t>;
using Traces = std::vector<std::string>;

constexpr int32_t kSize = 64;  // canvas and stage, pixels
constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

// A 64 x 64 RGB565 canvas over the fake host; traces collected.
class InputHost : public FakeHal {
public:
    void canvas_get(_lqCanvas* c) override { *c = _lqCanvas{kSize, kSize, pixels, kSize * 2, LQ_CANVAS_RGB565}; }
    Traces take_traces() {
        Traces out;
        for (; seen_ < debug_calls().size(); ++seen_) {
            if (debug_calls()[seen_].format == "<Trace> %s") out.push_back(debug_calls()[seen_].argument);
        }
        return out;
    }
    lqWord sound_startSound(uint32_t sound_id, _lqHALSoundInfo* info) override {
        sounds.push_back("play " + std::to_string(sound_id) + " loops " + std::to_string(info->loop_count));
        return 0;
    }
    lqWord sound_stopSound(int32_t sound_id) override {
        sounds.push_back("stop " + std::to_string(sound_id));
        return 0;
    }
    uint16_t pixels[kSize * kSize] = {};
    std::vector<std::string> sounds;

private:
    size_t seen_ = 0;
};

// Shapes 1 to 3: red, green and blue squares of 20 pixels; shape 4: a 10-pixel mask square.
fixture::TagWriter& define_shapes(fixture::TagWriter& w) {
    w.define_shape_rect(1, {0, 400, 0, 400}, 255, 0, 0);
    w.define_shape_rect(2, {0, 400, 0, 400}, 0, 255, 0);
    w.define_shape_rect(3, {0, 400, 0, 400}, 0, 0, 255);
    w.define_shape_rect(4, {0, 200, 0, 200}, 0, 0, 0);
    return w;
}

// Button `id`: red up (and hit area), green over, blue down.
fixture::TagWriter& define_button(fixture::TagWriter& w, uint16_t id, bool track_as_menu) {
    using swfout::ButtonRecordDefinition;
    const std::vector<ButtonRecordDefinition> records{
        {swfout::BUTTON_STATE_UP | swfout::BUTTON_STATE_HIT, 1, 1, {}},
        {swfout::BUTTON_STATE_OVER, 2, 2, {}},
        {swfout::BUTTON_STATE_DOWN, 3, 3, {}},
    };
    return w.tag(swfout::TAG_DEFINE_BUTTON2, swfout::define_button2_data(id, track_as_menu, records));
}

fixture::PlaceObject2 place(uint16_t depth, uint16_t character, const std::string& name, int32_t x_px, int32_t y_px) {
    fixture::PlaceObject2 p;
    p.depth = depth;
    p.character = character;
    p.name = name;
    p.matrix = fixture::SwfMatrix::translate(x_px * 20, y_px * 20);
    return p;
}

// clip[handler] = function () { trace(prefix + handler); } for every handler.
void set_tracing_handlers(ActionAssembler& a, const std::string& clip, const std::vector<std::string>& handlers,
                          const std::string& prefix = "") {
    for (const std::string& h : handlers) {
        a.push({PushValue::string(clip)}).op("GetVariable").push({PushValue::string(h)});
        a.define_function("", {}).push({PushValue::string(prefix + h)}).op("Trace").end_function();
        a.op("SetMember");
    }
}

Bytes trace_bytes(const std::string& text) {
    ActionAssembler a;
    a.push({PushValue::string(text)}).op("Trace").end();
    return a.bytes();
}

const std::vector<std::string> kButtonEvents{"onRollOver",       "onRollOut", "onPress",   "onRelease",
                                             "onReleaseOutside", "onDragOut", "onDragOver"};

Bytes file(const fixture::TagWriter& body) {
    fixture::SwfHeader h;
    h.frame = {0, kSize * 20, 0, kSize * 20};
    fixture::SwfWriter w(h);
    w.raw(body.bytes());
    w.show_frame().end();
    return w.finish();
}

// One button "b" at (10, 10) with tracing handlers.
Bytes button_movie(bool track_as_menu) {
    fixture::TagWriter t(6);
    define_shapes(t);
    define_button(t, 10, track_as_menu);
    t.place_object2(place(1, 10, "b", 10, 10));
    ActionAssembler a;
    set_tracing_handlers(a, "b", kButtonEvents);
    a.end();
    t.do_action(a.bytes());
    return file(t);
}

class PlayerInputTest : public ::testing::Test {
protected:
    void open(const Bytes& movie) {
        movie_ = movie;
        if (player_ != nullptr) host_.DeleteEngineForTest();
        player_ = lqCore_new(8u << 20, &host_, CLumiqHal::FunctionTable());
        ASSERT_NE(player_, nullptr);
        host_.adopt_engine(player_);
        ASSERT_EQ(px_player_open_buffer(player_, movie_.data(), static_cast<uint32_t>(movie_.size()), 0), PX_OK);
        ASSERT_EQ(px_player_process(player_), PX_OK);
        host_.take_traces();
    }
    uint16_t pixel(int32_t x, int32_t y) const { return host_.pixels[y * kSize + x]; }
    // The canvas against tests/api/goldens/<name>.png.
    std::string golden(const std::string& name) {
        const platform::Canvas565 canvas{kSize, kSize, kSize * 2, host_.pixels};
        return fixture::golden_check(std::string(LUMIQ_SOURCE_DIR) + "/tests/api/goldens/" + name + ".png", canvas, 0);
    }
    StageContext* stage() const { return player_->stage; }
    DisplayObject* child(const char* name) const {
        return display_find_child_by_name(stage()->streams->root_instance, name, 6);
    }

    InputHost host_;
    lqCore* player_ = nullptr;
    Bytes movie_;
};

TEST_F(PlayerInputTest, PressAndReleaseInsideGiveRollOverPressReleaseWithEachStateShown) {
    open(button_movie(false));
    EXPECT_EQ(pixel(15, 15), kRed);
    EXPECT_EQ(golden("button_up"), "");
    px_player_mouse_move(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"onRollOver"});
    EXPECT_EQ(pixel(15, 15), kGreen);
    EXPECT_EQ(golden("button_over"), "");
    px_player_mouse_press(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"onPress"});
    EXPECT_EQ(pixel(15, 15), kBlue);
    EXPECT_EQ(golden("button_down"), "");
    px_player_mouse_release(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"onRelease"});
    EXPECT_EQ(pixel(15, 15), kGreen);
    px_player_mouse_move(player_, 50, 50);
    EXPECT_EQ(host_.take_traces(), Traces{"onRollOut"});
    EXPECT_EQ(pixel(15, 15), kRed);
    // The host was told once that the hand cursor shows, and once that it went.
    std::vector<int32_t> cursor;
    for (const int32_t n : host_.notifications()) {
        if (n == 1 || n == 2) cursor.push_back(n);
    }
    EXPECT_EQ(cursor, (std::vector<int32_t>{1, 2}));
}

TEST_F(PlayerInputTest, ButtonTransitionsPlayTheirSoundsThroughTheHost) {
    // Sound 20 (MP3, two bytes of data); the four transition slots play it with 1, 0 (none),
    // 3 loops and a stop, so each slot's sound can be told apart.
    const std::vector<uint8_t> sound{20, 0, 0x26, 0x22, 0x56, 0, 0, 0xFF, 0xFB, 0x10, 0x00};
    const std::vector<uint8_t> button_sound{10, 0,              //
                                            20, 0, 0x04, 1, 0,  // over -> idle: 1 loop
                                            0,  0,              // idle -> over: none
                                            20, 0, 0x04, 3, 0,  // over -> down: 3 loops
                                            20, 0, 0x20};       // down -> over: stop
    fixture::TagWriter t(6);
    define_shapes(t);
    t.tag(14, sound);
    define_button(t, 10, false);
    t.tag(17, button_sound);
    t.place_object2(place(1, 10, "b", 10, 10));
    open(file(t));
    px_player_mouse_move(player_, 15, 15);
    px_player_mouse_press(player_, 15, 15);
    px_player_mouse_release(player_, 15, 15);
    px_player_mouse_move(player_, 50, 50);
    EXPECT_EQ(host_.sounds, (std::vector<std::string>{"play 20 loops 3", "stop 20", "play 20 loops 1"}));
}

TEST_F(PlayerInputTest, DraggingOffAPressedButtonDependsOnTrackAsMenu) {
    struct Case {
        bool menu;
        Traces out;      // after moving off while pressed
        Traces release;  // after releasing outside
    };
    const Case cases[] = {
        {false, {"onDragOut"}, {"onReleaseOutside"}},
        {true, {"onDragOut"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        InputHost host;
        Bytes movie = button_movie(c.menu);
        lqCore* p = lqCore_new(8u << 20, &host, CLumiqHal::FunctionTable());
        host.adopt_engine(p);
        ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
        px_player_process(p);
        px_player_mouse_press(p, 15, 15);
        EXPECT_EQ(host.take_traces(), (Traces{"onRollOver", "onPress"}));
        px_player_mouse_move(p, 50, 50);
        EXPECT_EQ(host.take_traces(), c.out);
        // Out of a pressed button the up look returns only for a menu; others show over.
        EXPECT_EQ(host.pixels[15 * kSize + 15], c.menu ? kRed : kGreen);
        px_player_mouse_release(p, 50, 50);
        EXPECT_EQ(host.take_traces(), c.release);
        EXPECT_EQ(host.pixels[15 * kSize + 15], kRed);
    }
}

// A press belongs to the object it began on until the release: a menu button the pointer moves
// onto while it is down hears nothing, and becomes the pointer's target only at the release.
TEST_F(PlayerInputTest, APressStaysWithItsButtonOverAMenuButton) {
    // Buttons "a" at (10, 10) and "m" at (40, 10); only m is tracked as a menu.
    fixture::TagWriter t(6);
    define_shapes(t);
    define_button(t, 10, false);
    define_button(t, 11, true);
    t.place_object2(place(1, 10, "a", 10, 10));
    t.place_object2(place(2, 11, "m", 40, 10));
    ActionAssembler a;
    set_tracing_handlers(a, "a", kButtonEvents, "a.");
    set_tracing_handlers(a, "m", kButtonEvents, "m.");
    a.end();
    t.do_action(a.bytes());
    open(file(t));
    px_player_mouse_press(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), (Traces{"a.onRollOver", "a.onPress"}));
    px_player_mouse_move(player_, 45, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"a.onDragOut"});
    EXPECT_EQ(pixel(45, 15), kRed) << "the menu button keeps its up look while another holds the press";
    px_player_mouse_release(player_, 45, 15);
    EXPECT_EQ(host_.take_traces(), (Traces{"a.onReleaseOutside", "m.onRollOver"}));
}

TEST_F(PlayerInputTest, ButtonObjectsAnswerTheirClassAndADisabledOneGetsNoPointerStates) {
    fixture::TagWriter t(6);
    define_shapes(t);
    define_button(t, 10, false);
    t.place_object2(place(1, 10, "b", 10, 10));
    ActionAssembler a;
    set_tracing_handlers(a, "b", kButtonEvents);
    a.push({PushValue::string("b")}).op("GetVariable");
    a.push({PushValue::string("enabled"), PushValue::boolean(false)}).op("SetMember");
    // The Button class's members and the clip properties reach the placed button.
    a.push({PushValue::integer(0), PushValue::string("b")}).op("GetVariable");
    a.push({PushValue::string("getDepth")}).op("CallMethod").op("Trace");
    a.push({PushValue::string("b")}).op("GetVariable").push({PushValue::string("_x")}).op("GetMember").op("Trace");
    a.end();
    t.do_action(a.bytes());
    movie_ = file(t);
    player_ = lqCore_new(8u << 20, &host_, CLumiqHal::FunctionTable());
    host_.adopt_engine(player_);
    ASSERT_EQ(px_player_open_buffer(player_, movie_.data(), static_cast<uint32_t>(movie_.size()), 0), PX_OK);
    px_player_process(player_);
    EXPECT_EQ(host_.take_traces(), (Traces{"-16383", "10"}));
    px_player_mouse_press(player_, 15, 15);
    px_player_mouse_release(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{});
    EXPECT_EQ(pixel(15, 15), kRed);
}

TEST_F(PlayerInputTest, ClipWithButtonHandlersActsAsButtonAndClipEventsReachEveryClip) {
    fixture::TagWriter t(6);
    define_shapes(t);
    fixture::TagWriter body(6);
    body.place_object2(place(1, 1, "s", 0, 0)).show_frame().end();
    t.define_sprite(20, 1, body);
    fixture::PlaceObject2 c = place(1, 20, "c", 10, 10);
    ActionAssembler down;
    down.push({PushValue::string("clipEvent mouseDown")}).op("Trace").end();
    c.clip_actions.push_back({0x10, 0, down.bytes()});
    t.place_object2(c);
    ActionAssembler a;
    set_tracing_handlers(a, "c", {"onPress", "onRelease", "onMouseUp"});
    a.end();
    t.do_action(a.bytes());
    open(file(t));
    px_player_mouse_press(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), (Traces{"clipEvent mouseDown", "onPress"}));
    px_player_mouse_release(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), (Traces{"onMouseUp", "onRelease"}));
    // A press on empty stage still reaches the clip's mouse events.
    px_player_mouse_press(player_, 50, 50);
    EXPECT_EQ(host_.take_traces(), (Traces{"clipEvent mouseDown"}));
}

TEST_F(PlayerInputTest, AClipDepthMaskHidesTheButtonOutsideIt) {
    fixture::TagWriter t(6);
    define_shapes(t);
    define_button(t, 10, false);
    fixture::PlaceObject2 mask = place(1, 4, "m", 10, 10);  // covers 10..20 px
    mask.clip_depth = 5;
    t.place_object2(mask);
    t.place_object2(place(2, 10, "b", 10, 10));  // 10..30 px
    ActionAssembler a;
    set_tracing_handlers(a, "b", {"onRollOver"});
    a.end();
    t.do_action(a.bytes());
    open(file(t));
    px_player_mouse_move(player_, 25, 25);
    EXPECT_EQ(host_.take_traces(), Traces{});
    px_player_mouse_move(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"onRollOver"});
}

// A scroll rectangle crops what the pointer can reach: the button's part it cuts off takes no
// rollover, the part it shows does.
TEST_F(PlayerInputTest, AScrollRectangleHidesTheButtonPartItCropsAway) {
    open(button_movie(false));  // b covers 10..30 px
    const BoundsRect shown{0, 0, 15 * 20, 15 * 20};
    display_set_scroll_rect(stage()->streams->root_instance, &shown);
    px_player_mouse_move(player_, 25, 25);
    EXPECT_EQ(host_.take_traces(), Traces{});
    px_player_mouse_move(player_, 12, 12);
    EXPECT_EQ(host_.take_traces(), Traces{"onRollOver"});
}

// A 3 x 3 grid of buttons 20 pixels apart, named g<row><column>.
Bytes grid_movie() {
    fixture::TagWriter t(6);
    define_shapes(t);
    define_button(t, 10, false);
    uint16_t depth = 1;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            t.place_object2(place(depth++, 10, "g" + std::to_string(r) + std::to_string(c), c * 20, r * 20));
        }
    }
    return file(t);
}

TEST_F(PlayerInputTest, ArrowKeysMoveTheFocusToTheNearestButtonInTheirDirection) {
    open(grid_movie());
    // With no focus, the first candidate in walk order takes it.
    EXPECT_EQ(px_player_key_down(player_, 15), PX_OK);
    ASSERT_NE(stage()->focus.focused, nullptr);
    EXPECT_EQ(stage()->focus.focused, child("g00")->script_object);
    struct Case {
        const char* from;
        int32_t key;
        const char* to;  // null: nothing there, the focus stays
    };
    const Case cases[] = {
        {"g11", 14, "g01"},  {"g11", 15, "g21"},   {"g11", 1, "g10"},   {"g11", 2, "g12"}, {"g00", 14, nullptr},
        {"g00", 1, nullptr}, {"g22", 15, nullptr}, {"g22", 2, nullptr}, {"g02", 1, "g01"}, {"g20", 2, "g21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " key " + std::to_string(c.key));
        ScriptObject* start = child(c.from)->script_object;
        stage_set_focus(stage(), start, 1);
        const int32_t rc = px_player_key_down(player_, c.key);
        px_player_key_up(player_, c.key);
        if (c.to == nullptr) {
            EXPECT_EQ(rc, PX_KEY_UNUSED);
            EXPECT_EQ(stage()->focus.focused, start);
        } else {
            EXPECT_EQ(rc, PX_OK);
            EXPECT_EQ(stage()->focus.focused, child(c.to)->script_object);
        }
    }
}

// Calls `object.method(argument)` with `argument` the value of the variable of that name.
void call_with_variable(ActionAssembler& a, const std::string& object, const std::string& method,
                        const std::string& argument) {
    a.push({PushValue::string(argument)}).op("GetVariable").push({PushValue::integer(1)});
    a.push({PushValue::string(object)}).op("GetVariable").push({PushValue::string(method)});
    a.op("CallMethod").op("Pop");
}

// A 20-pixel blue clip "d" at (0, 0) that reports its drop target when the stylus is lifted, a
// red clip "t" at (40, 40), and `start` run in the first frame.
Bytes drag_movie(const std::vector<PushValue>& start_arguments) {
    fixture::TagWriter t(6);
    define_shapes(t);
    fixture::TagWriter blue(6);
    blue.place_object2(place(1, 3, "s", 0, 0)).show_frame().end();
    t.define_sprite(20, 1, blue);
    fixture::TagWriter red(6);
    red.place_object2(place(1, 1, "s", 0, 0)).show_frame().end();
    t.define_sprite(21, 1, red);
    t.place_object2(place(1, 21, "t", 40, 40));
    fixture::PlaceObject2 d = place(2, 20, "d", 0, 0);
    ActionAssembler up;
    up.op("EndDrag").push({PushValue::string("_droptarget")}).op("GetVariable").op("Trace").end();
    d.clip_actions.push_back({0x20, 0, up.bytes()});
    t.place_object2(d);
    ActionAssembler a;
    a.push(start_arguments).push({PushValue::string("d")}).op("GetVariable");
    a.push({PushValue::string("startDrag")}).op("CallMethod").op("Pop").end();
    t.do_action(a.bytes());
    return file(t);
}

TEST_F(PlayerInputTest, DragKeepsTheClipInsideItsBoundsWhicheverWayTheyAreGiven) {
    // startDrag(true, 30, 30, 10, 10): lock-centre, corners given right-bottom first.
    open(drag_movie({PushValue::integer(10), PushValue::integer(10), PushValue::integer(30), PushValue::integer(30),
                     PushValue::boolean(true), PushValue::integer(5)}));
    DisplayObject* d = child("d");
    ASSERT_NE(d, nullptr);
    struct Case {
        int32_t x, y;
        int32_t tx, ty;  // twips
    };
    const Case cases[] = {{50, 50, 600, 600}, {0, 0, 200, 200}, {20, 25, 400, 500}, {5, 35, 200, 600}};
    for (const Case& c : cases) {
        px_player_mouse_move(player_, c.x, c.y);
        EXPECT_EQ(d->matrix.tx, c.tx) << c.x << "," << c.y;
        EXPECT_EQ(d->matrix.ty, c.ty) << c.x << "," << c.y;
        // The canvas shows the clip where it went.
        EXPECT_EQ(pixel(c.tx / 20 + 1, c.ty / 20 + 1), kBlue) << c.x << "," << c.y;
    }
}

TEST_F(PlayerInputTest, DragWithoutLockFollowsThePointerFromWhereItWasTaken) {
    open(drag_movie({PushValue::boolean(false), PushValue::integer(1)}));
    DisplayObject* d = child("d");
    px_player_mouse_move(player_, 5, 5);
    EXPECT_EQ(d->matrix.tx, 0);
    px_player_mouse_move(player_, 12, 8);
    EXPECT_EQ(d->matrix.tx, 7 * 20);
    EXPECT_EQ(d->matrix.ty, 3 * 20);
}

TEST_F(PlayerInputTest, StopDragStoresThePathOfWhatLiesUnderTheDraggedClip) {
    open(drag_movie({PushValue::boolean(true), PushValue::integer(1)}));
    px_player_mouse_press(player_, 45, 45);
    px_player_mouse_release(player_, 45, 45);
    EXPECT_EQ(host_.take_traces(), Traces{"/t"});
    // Dragging again and dropping over empty stage leaves no drop target.
    open(drag_movie({PushValue::boolean(true), PushValue::integer(1)}));
    px_player_mouse_press(player_, 5, 5);
    px_player_mouse_release(player_, 5, 5);
    EXPECT_EQ(host_.take_traces(), Traces{""});
}

TEST_F(PlayerInputTest, KeyAndMouseListenersHearRealInput) {
    fixture::TagWriter t(6);
    ActionAssembler a;
    // o = new Object(), listening to Key and Mouse.
    a.push({PushValue::string("o"), PushValue::integer(0), PushValue::string("Object")}).op("NewObject");
    a.op("SetVariable");
    a.push({PushValue::string("o")}).op("GetVariable").push({PushValue::string("onKeyDown")});
    a.define_function("", {});
    a.push({PushValue::integer(0), PushValue::string("Key")}).op("GetVariable");
    a.push({PushValue::string("getCode")}).op("CallMethod").op("Trace").end_function().op("SetMember");
    set_tracing_handlers(a, "o", {"onMouseDown", "onKeyUp"});
    a.push({PushValue::string("o")}).op("GetVariable").push({PushValue::string("onMouseWheel")});
    a.define_function("", {"delta"}).push({PushValue::string("delta")}).op("GetVariable").op("Trace");
    a.end_function().op("SetMember");
    call_with_variable(a, "Key", "addListener", "o");
    call_with_variable(a, "Mouse", "addListener", "o");
    a.end();
    t.do_action(a.bytes());
    open(file(t));
    px_player_key_down(player_, 'a');
    px_player_key_up(player_, 'a');
    px_player_mouse_press(player_, 3, 3);
    px_player_mouse_wheel(player_, 3, 3, -2);
    EXPECT_EQ(host_.take_traces(), (Traces{"65", "onKeyUp", "onMouseDown", "-2"}));
}

TEST_F(PlayerInputTest, FocusNotificationsAndEnterPressTheFocusedButton) {
    fixture::TagWriter t(6);
    define_shapes(t);
    define_button(t, 10, false);
    t.place_object2(place(1, 10, "b", 10, 10));
    ActionAssembler a;
    set_tracing_handlers(a, "b", {"onRollOver", "onPress", "onRelease"});
    // Selection listener: onSetFocus(old, new) traces old and new's name.
    a.push({PushValue::string("_root")}).op("GetVariable").push({PushValue::string("onSetFocus")});
    a.define_function("", {"o", "n"});
    a.push({PushValue::string("o")}).op("GetVariable").op("Trace");
    a.push({PushValue::string("n")}).op("GetVariable").push({PushValue::string("_name")}).op("GetMember").op("Trace");
    a.end_function().op("SetMember");
    call_with_variable(a, "Selection", "addListener", "_root");
    a.end();
    t.do_action(a.bytes());
    open(file(t));
    EXPECT_EQ(px_player_key_down(player_, 15), PX_OK);
    px_player_key_up(player_, 15);
    EXPECT_EQ(host_.take_traces(), (Traces{"null", "b", "onRollOver"}));
    // Its over and down records are not in its up state: the button draws its own highlight.
    EXPECT_EQ(stage()->focus.focus_rect, FOCUS_RECT_NONE);
    px_player_key_down(player_, 13);
    EXPECT_EQ(host_.take_traces(), Traces{"onPress"});
    px_player_key_up(player_, 13);
    EXPECT_EQ(host_.take_traces(), Traces{"onRelease"});
}

TEST_F(PlayerInputTest, InputBeforeTheFirstFrameAndStrayEventsAreHarmless) {
    Bytes movie = button_movie(false);
    player_ = lqCore_new(8u << 20, &host_, CLumiqHal::FunctionTable());
    host_.adopt_engine(player_);
    ASSERT_EQ(px_player_open_buffer(player_, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    px_player_mouse_press(player_, 15, 15);
    px_player_process(player_);
    host_.take_traces();
    // A release with no press, keys outside the table and a far-away pointer change nothing.
    px_player_mouse_release(player_, 50, 50);
    px_player_key_down(player_, 250);
    px_player_key_up(player_, 250);
    px_player_mouse_move(player_, -100000, 100000);
    EXPECT_EQ(host_.take_traces(), Traces{});
    EXPECT_EQ(pixel(15, 15), kRed);
}

TEST_F(PlayerInputTest, SelectionSetFocusDrawsTheFocusFrameUnlessTheClipTurnsItOff) {
    constexpr uint16_t kYellow = 0xFFE0;  // the view's focus colour
    for (const bool frame_off : {false, true}) {
        SCOPED_TRACE(frame_off);
        fixture::TagWriter t(6);
        define_shapes(t);
        fixture::TagWriter body(6);
        body.place_object2(place(1, 1, "s", 0, 0)).show_frame().end();
        t.define_sprite(20, 1, body);
        t.place_object2(place(1, 20, "c", 10, 10));
        ActionAssembler a;
        a.push({PushValue::string("c")}).op("GetVariable");
        a.push({PushValue::string("focusEnabled"), PushValue::boolean(true)}).op("SetMember");
        if (frame_off) {
            a.push({PushValue::string("c")}).op("GetVariable");
            a.push({PushValue::string("_focusrect"), PushValue::boolean(false)}).op("SetMember");
        }
        call_with_variable(a, "Selection", "setFocus", "c");
        a.end();
        t.do_action(a.bytes());
        open(file(t));
        EXPECT_EQ(stage()->focus.focused, child("c")->script_object);
        // The frame lies two pixels outside the clip's left edge.
        EXPECT_EQ(pixel(8, 15) == kYellow, !frame_off);
        EXPECT_EQ(pixel(15, 15), kRed);
    }
}

// Button 10 with one condition action: key `key` traces "button key"; clip "k" (a sprite) with an
// onClipEvent(keyPress) for `clip_key`.
Bytes key_press_movie(uint8_t key, uint8_t clip_key) {
    fixture::TagWriter t(6);
    define_shapes(t);
    Bytes button =
        swfout::define_button2_data(10, false, {{swfout::BUTTON_STATE_UP | swfout::BUTTON_STATE_HIT, 1, 1, {}}});
    // The action offset counts from its own field (bytes 3 and 4) to the condition actions.
    const size_t offset = button.size() - 3;
    button[3] = static_cast<uint8_t>(offset);
    button[4] = static_cast<uint8_t>(offset >> 8);
    const uint16_t condition = static_cast<uint16_t>(key << 9);
    const Bytes action = trace_bytes("button key");
    button.insert(button.end(), {0, 0, static_cast<uint8_t>(condition), static_cast<uint8_t>(condition >> 8)});
    button.insert(button.end(), action.begin(), action.end());
    t.tag(swfout::TAG_DEFINE_BUTTON2, button);
    t.place_object2(place(1, 10, "b", 10, 10));
    fixture::TagWriter body(6);
    body.place_object2(place(1, 1, "s", 0, 0)).show_frame().end();
    t.define_sprite(20, 1, body);
    fixture::PlaceObject2 k = place(2, 20, "k", 40, 40);
    k.clip_actions.push_back({fixture::CLIP_EVENT_KEY_PRESS, clip_key, trace_bytes("clip key")});
    t.place_object2(k);
    return file(t);
}

TEST_F(PlayerInputTest, KeyPressConditionsOfButtonsAndClipsFireForTheirKeyOnly) {
    open(key_press_movie('a', 'x'));
    px_player_key_down(player_, 'a');
    px_player_key_up(player_, 'a');
    EXPECT_EQ(host_.take_traces(), Traces{"button key"});
    px_player_key_down(player_, 'x');
    px_player_key_up(player_, 'x');
    EXPECT_EQ(host_.take_traces(), Traces{"clip key"});
    EXPECT_EQ(px_player_key_down(player_, 'q'), PX_OK);
    EXPECT_EQ(host_.take_traces(), Traces{});
}

TEST_F(PlayerInputTest, AClipThatRemovesItselfOnPressIsForgottenByThePointer) {
    fixture::TagWriter t(6);
    define_shapes(t);
    fixture::TagWriter body(6);
    body.place_object2(place(1, 1, "s", 0, 0)).show_frame().end();
    t.define_sprite(20, 1, body);
    t.place_object2(place(1, 20, "c", 10, 10));
    ActionAssembler a;
    set_tracing_handlers(a, "c", {"onRelease", "onReleaseOutside", "onRollOut"});
    // c.onPress = function () { trace("onPress"); this.swapDepths(100); this.removeMovieClip(); }
    a.push({PushValue::string("c")}).op("GetVariable").push({PushValue::string("onPress")});
    a.define_function("", {}).push({PushValue::string("onPress")}).op("Trace");
    a.push({PushValue::integer(100), PushValue::integer(1), PushValue::string("this")}).op("GetVariable");
    a.push({PushValue::string("swapDepths")}).op("CallMethod").op("Pop");
    a.push({PushValue::integer(0), PushValue::string("this")}).op("GetVariable");
    a.push({PushValue::string("removeMovieClip")}).op("CallMethod").op("Pop");
    a.end_function().op("SetMember").end();
    t.do_action(a.bytes());
    open(file(t));
    px_player_mouse_press(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"onPress"});
    EXPECT_EQ(child("c"), nullptr);
    px_player_mouse_release(player_, 15, 15);
    px_player_mouse_move(player_, 50, 50);
    EXPECT_EQ(host_.take_traces(), Traces{});
    EXPECT_EQ(stage()->focus.pointer_target, nullptr);
}

// Buttons "a" and "b" at the same place, b hidden; releasing a hides a and shows b, as a tap that
// switches the screen does.
Bytes switching_buttons_movie() {
    fixture::TagWriter t(6);
    define_shapes(t);
    define_button(t, 10, false);
    t.place_object2(place(1, 10, "a", 10, 10));
    t.place_object2(place(2, 10, "b", 10, 10));
    ActionAssembler a;
    set_tracing_handlers(a, "b", {"onPress", "onRelease"}, "b.");
    set_tracing_handlers(a, "a", {"onPress"}, "a.");
    a.push({PushValue::string("b")}).op("GetVariable").push({PushValue::string("_visible"), PushValue::boolean(false)});
    a.op("SetMember");
    // a.onRelease = function () { trace("a.onRelease"); a._visible = false; b._visible = true; }
    a.push({PushValue::string("a")}).op("GetVariable").push({PushValue::string("onRelease")});
    a.define_function("", {}).push({PushValue::string("a.onRelease")}).op("Trace");
    for (const auto& [name, visible] : {std::pair{"a", false}, std::pair{"b", true}}) {
        a.push({PushValue::string(name)}).op("GetVariable");
        a.push({PushValue::string("_visible"), PushValue::boolean(visible)}).op("SetMember");
    }
    a.end_function().op("SetMember").end();
    t.do_action(a.bytes());
    return file(t);
}

TEST_F(PlayerInputTest, APressAtTheSamePixelActsOnWhatTheLastTapPutThere) {
    open(switching_buttons_movie());
    px_player_mouse_press(player_, 15, 15);
    px_player_mouse_release(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), (Traces{"a.onPress", "a.onRelease"}));
    // No move in between: the press itself must find b under the resting pointer.
    px_player_mouse_press(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"b.onPress"});
    EXPECT_EQ(pixel(15, 15), kBlue);
    px_player_mouse_release(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), Traces{"b.onRelease"});
    EXPECT_EQ(pixel(15, 15), kGreen);
    // A plain move to the same pixel is still dropped.
    EXPECT_EQ(px_player_mouse_move(player_, 15, 15), PX_OK);
    EXPECT_EQ(host_.take_traces(), Traces{});
}

// A release while paused still ends the press: the pressed button is released, and once playing
// again the pointer is up (leaving the button is a roll-out, not a drag-out).
TEST_F(PlayerInputTest, AReleaseWhilePausedEndsThePress) {
    open(button_movie(false));
    px_player_mouse_press(player_, 15, 15);
    EXPECT_EQ(host_.take_traces(), (Traces{"onRollOver", "onPress"}));
    ASSERT_EQ(px_player_pause(player_), PX_OK);
    EXPECT_EQ(px_player_mouse_release(player_, 15, 15), PX_NOT_PLAYING);
    EXPECT_EQ(host_.take_traces(), Traces{"onRelease"});
    ASSERT_EQ(px_player_play(player_), PX_OK);
    px_player_mouse_move(player_, 50, 50);
    EXPECT_EQ(host_.take_traces(), Traces{"onRollOut"});
}

// In the no-scale mode the stage is as large as the canvas, so a canvas the host re-reads resizes
// it and the Stage listeners hear of it; a scaled stage keeps its size and hears nothing.
TEST_F(PlayerInputTest, StageListenersHearTheHostResizeInTheNoScaleModeOnly) {
    struct Case {
        uint32_t mode;
        Traces heard;
    };
    const Case cases[] = {
        {0x11, Traces{"onResize"}},  // noScale, top left: the program's mode
        {0x01, Traces{"onResize"}},  // noScale
        {0x00, Traces{}},            // showAll
        {0x100, Traces{}},           // noBorder
        {0x111, Traces{}},           // exactFit
    };
    for (const Case& c : cases) {
        fixture::TagWriter t(6);
        ActionAssembler a;
        set_tracing_handlers(a, "_root", {"onResize"});
        call_with_variable(a, "Stage", "addListener", "_root");
        a.end();
        t.do_action(a.bytes());
        open(file(t));
        ASSERT_EQ(px_player_set_canvas_mode(player_, c.mode), PX_OK);
        host_.take_traces();
        EXPECT_EQ(px_player_reset_canvas(player_), PX_OK);
        EXPECT_EQ(host_.take_traces(), c.heard) << std::hex << c.mode;
    }
}

}  // namespace
