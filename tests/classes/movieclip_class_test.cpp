// MovieClip members through real content: a movie whose first frame runs a script, played by a
// player made through the player API (and so through the production wiring); the script reports
// through trace.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/movieclip_object.h"
#include "classes/rectangle_class.h"
#include "lumiq/hal_table.h"
#include "lumiq/player_api.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/draw_commands.h"
#include "render/drawing_state.h"
#include "runtime/exec_context.h"
#include "runtime/fixed32.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "support/script_fixture.h"
#include "runtime/member_access.h"
#include "runtime/script_object.h"
#include "support/action_assembler.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;

// Builds frame scripts: calls are written as a compiler writes them (arguments last to first,
// their count, the object, the method name).
// A call argument: a constant, or the value of a variable path (Var).
struct Arg {
    // Implicit on purpose, so a bare PushValue in a braced argument list becomes a constant
    // argument; an empty path marks the argument as a constant.
    Arg(PushValue v) : value(std::move(v)) {}  // NOLINT: constants read naturally in the tables
    PushValue value;
    std::string path;
};
// The undefined value is never pushed: a non-empty path makes call() emit reads of that path
// instead.
Arg Var(std::string path) {
    Arg a(PushValue::undefined());
    a.path = std::move(path);
    return a;
}

class Script {
public:
    // Each builder method returns *this so steps chain; every op is appended to one
    // ActionAssembler in call order, which becomes the frame's action bytes.
    Script& push(std::initializer_list<PushValue> values) {
        a_.push(values);
        return *this;
    }
    Script& op(const char* name) {
        a_.op(name);
        return *this;
    }
    // Pushes the value of a variable or dotted path ("_root", "a", "a.b").
    Script& get(const std::string& path) {
        // The first segment is read as a variable and each later one as a member of what is on the
        // stack: "bb.xMin" becomes push "bb", GetVariable, push "xMin", GetMember.
        size_t start = 0;
        size_t dot = path.find('.');
        a_.push({PushValue::string(path.substr(0, dot))}).op("GetVariable");
        while (dot != std::string::npos) {
            start = dot + 1;
            dot = path.find('.', start);
            // When no dot follows, npos is passed as the length so substr takes the rest of the
            // path.
            a_.push({PushValue::string(path.substr(start, dot == std::string::npos ? dot : dot - start))})
                .op("GetMember");
        }
        return *this;
    }
    // obj.method(args...), result left on the stack.
    Script& call(const std::string& object, const char* method, std::vector<Arg> args = {}) {
        // Arguments are pushed last to first so the first argument ends up nearest the top, under
        // the count, the object and the method name that CallMethod pops first.
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            if (it->path.empty()) {
                a_.push({it->value});
            } else {
                get(it->path);
            }
        }
        // The count goes after the arguments; a call with no arguments pushes just 0, the object
        // and the name.
        a_.push({PushValue::integer(static_cast<int32_t>(args.size()))});
        get(object);
        // CallMethod leaves the method's result on the stack; run() pops it and trace_call()
        // traces it.
        a_.push({PushValue::string(method)}).op("CallMethod");
        return *this;
    }
    // obj.method(args...) as a statement.
    Script& run(const std::string& object, const char* method, std::vector<Arg> args = {}) {
        return call(object, method, std::move(args)).op("Pop");
    }
    Script& trace_call(const std::string& object, const char* method, std::vector<Arg> args = {}) {
        return call(object, method, std::move(args)).op("Trace");
    }
    Script& trace(const std::string& path) { return get(path).op("Trace"); }
    // object.member = value
    Script& set(const std::string& object, const char* member, PushValue value) {
        get(object);
        // SetMember takes the object, then the name, then the value on top; value must be a single
        // pushed constant here.
        a_.push({PushValue::string(member), value}).op("SetMember");
        return *this;
    }
    // var name = <top of stack>: the value must already be pushed after the name.
    Script& begin_var(const char* name) {
        // Only the name is pushed here; whatever the caller pushes next is the value that
        // end_var's SetVariable stores under it.
        a_.push({PushValue::string(name)});
        return *this;
    }
    Script& end_var() { return op("SetVariable"); }
    // A plain object {name: value, ...} on the stack.
    Script& object(std::vector<std::pair<std::string, PushValue>> members) {
        // Each member pushes its name and then its value, then the pair count; InitObject pops
        // them into a new object left on the stack.
        for (auto& m : members) a_.push({PushValue::string(m.first), m.second});
        a_.push({PushValue::integer(static_cast<int32_t>(members.size()))}).op("InitObject");
        return *this;
    }
    // The clip draws a filled square of `size` pixels from its origin.
    Script& square(const std::string& clip, int32_t size) {
        // The path is closed back to (0, 0), so the fill covers 0 to size on both axes in the
        // clip's own space.
        run(clip, "beginFill", {PushValue::integer(0xFF0000)});
        run(clip, "moveTo", {PushValue::integer(0), PushValue::integer(0)});
        run(clip, "lineTo", {PushValue::integer(size), PushValue::integer(0)});
        run(clip, "lineTo", {PushValue::integer(size), PushValue::integer(size)});
        run(clip, "lineTo", {PushValue::integer(0), PushValue::integer(size)});
        run(clip, "lineTo", {PushValue::integer(0), PushValue::integer(0)});
        return run(clip, "endFill");
    }
    // Traces xMin, yMin, xMax and yMax of clip.getBounds(space) joined by spaces.
    Script& trace_bounds(const std::string& clip, const std::string& space) {
        // The bounds object is kept in the variable bb so its four fields can be read one after
        // another.
        begin_var("bb");
        call(clip, "getBounds", {Var(space)});
        end_var();
        get("bb.xMin");
        // Add2 joins a number and a string by concatenation, so each step appends " " and then the
        // next field to the string built so far.
        for (const char* f : {"yMin", "xMax", "yMax"}) {
            a_.push({PushValue::string(" ")}).op("Add2");
            get(std::string("bb.") + f);
            op("Add2");
        }
        return op("Trace");
    }
    std::vector<uint8_t> bytes() const { return a_.bytes(); }

private:
    ActionAssembler a_;
};

// Sprite 1 ("sym" when exported): one frame, nothing in it.
void define_symbol(fixture::TagWriter& w) {
    // The sprite body gets its own writer at the parent's version, with a single show_frame and
    // end.
    fixture::TagWriter body(w.version());
    body.show_frame().end();
    // The exported name "sym" is what attachMovie looks up in the tests that pass this function as
    // extra tags.
    w.define_sprite(1, 1, body);
    w.export_assets({{1, "sym"}});
}

// The symbol, and an instance of it named t placed by the timeline at a timeline depth.
template <uint16_t Depth>
void symbol_placed_as_t(fixture::TagWriter& w) {
    // Depth is a template parameter rather than an argument so each instantiation is a plain
    // function that converts to play()'s function-pointer parameters, which cannot capture.
    define_symbol(w);
    fixture::PlaceObject2 p;
    p.depth = Depth;
    p.character = 1;
    p.name = "t";
    w.place_object2(p);
}

class MovieClipClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callbacks are captureless lambdas, so they reach the fixture through the host
        // pointer passed as the first argument of px_player_new.
        PlayerCallbacks cb{};
        cb.alloc = [](void*, uint32_t size) { return std::malloc(size); };
        cb.free = [](void*, void* block) { std::free(block); };
        // Time comes from now_, which play() advances by hand; the clock never follows real time.
        cb.get_time = [](lqCore* p) { return static_cast<MovieClipClassTest*>(p->host_data)->now_; };
        cb.trace = [](void* host, uint8_t, const char*, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
            // Only the first argument word is kept, read as a C string; the level byte, the format
            // and the other words are ignored.
            static_cast<MovieClipClassTest*>(host)->traces_.emplace_back(reinterpret_cast<const char*>(a0));
        };
        cb.open_url = [](lqCore* p, const char* url, const char* target) {
            auto* self = static_cast<MovieClipClassTest*>(p->host_data);
            // Each opened URL is recorded as "url|target", with "(none)" when the target is null,
            // which GetUrlAppendsVariablesForGet compares against.
            self->urls_.push_back(std::string(url) + "|" + (target != nullptr ? target : "(none)"));
        };
        // The player gets an 8 MB budget; a null result fails SetUp and stops the test before it
        // uses player_.
        player_ = px_player_new(this, 8u << 20, &cb);
        ASSERT_NE(player_, nullptr);
    }
    void TearDown() override {
        // Guarded because SetUp may have stopped before player_ was made.
        if (player_ != nullptr) px_player_delete(player_);
    }

    // Plays a one-frame movie (plus `extra` tags before the script frame) whose frame runs `script`.
    std::vector<std::string> play(const Script& script, uint8_t version = 8,
                                  void (*extra)(fixture::TagWriter&) = nullptr, uint16_t frames = 1,
                                  void (*after)(fixture::TagWriter&) = nullptr) {
        // The header's frame count is passed in separately from the tags written, so a test with
        // `after` tags must give the matching frame count.
        fixture::SwfHeader header;
        header.version = version;
        header.frame_count = frames;
        fixture::SwfWriter w(header);
        if (extra != nullptr) extra(w);
        // The script is always the first shown frame, after any `extra` tags and before any
        // `after` tags.
        w.do_action(script.bytes()).show_frame();
        if (after != nullptr) after(w);
        w.end();
        // The bytes are kept in content_ for the fixture's lifetime; PlayNeedsTwoFrames compares
        // getBytesLoaded with their size.
        content_ = w.finish();
        EXPECT_EQ(px_player_open_buffer(player_, content_.data(), static_cast<uint32_t>(content_.size()), 0), 0);
        // Three process calls, each 100 time units after the last, let the first frame's actions
        // run before traces are returned.
        for (int i = 0; i < 3; ++i) {
            now_ += 100;
            px_player_process(player_);
        }
        // traces_ accumulates over the fixture, so a second play() would return the first movie's
        // traces too.
        return traces_;
    }

    ScriptObject* root_clip() {
        StageContext* stage = player_->stage;
        // Returns null while no stage or stream exists, so tests that dereference the result rely
        // on play() having opened the movie.
        return stage != nullptr && stage->streams != nullptr ? stage->streams->root_script : nullptr;
    }
    ScriptObject* member_object(ScriptObject* o, const char* name) {
        ScriptValue v = value_undefined();
        // The member is read with o as both target and this; the value's hold is released before
        // returning, so the returned pointer relies on the member still holding the object.
        object_get_member(o, o, name, &v, nullptr);
        ScriptObject* out = v.tag == VALUE_OBJECT ? v.object : nullptr;
        value_release(&v);
        return out;
    }

    lqCore* player_ = nullptr;
    uint32_t now_ = 1000;
    std::vector<std::string> traces_;
    std::vector<std::string> urls_;
    std::vector<uint8_t> content_;
};

using V = PushValue;

TEST_F(MovieClipClassTest, DepthRulesOfCreatedClips) {
    Script s;
    // With nothing placed the next highest depth is 0; after clips at 5 and 10 it is the highest
    // plus one, 11.
    s.trace_call("_root", "getNextHighestDepth");  // no children: 0
    s.run("_root", "createEmptyMovieClip", {V::string("a"), V::integer(5)});
    s.run("_root", "createEmptyMovieClip", {V::string("b"), V::integer(10)});
    s.trace_call("_root", "getNextHighestDepth");  // 11
    s.trace_call("a", "getDepth");                 // 5
    s.run("a", "swapDepths", {V::integer(20)});    // free depth: moves
    s.trace_call("a", "getDepth");                 // 20
    // A string argument that names a sibling does not swap, while the clip itself passed through
    // Var does.
    s.run("a", "swapDepths", {V::string("b")});    // a string: no move
    s.trace_call("a", "getDepth");                 // 20
    s.run("a", "swapDepths", {Var("b")});
    s.trace_call("a", "getDepth");  // b's depth: 10
    s.trace_call("b", "getDepth");  // 20
    // The clip at depth 20 after the swap is b, so its _name is traced.
    s.call("_root", "getInstanceAtDepth", {V::integer(20)}).push({V::string("_name")}).op("GetMember").op("Trace");
    s.trace_call("_root", "getInstanceAtDepth", {V::integer(7)});  // nothing there
    // a now sits at 20 and b at 10, so the next highest is 20 + 1 = 21.
    s.trace_call("_root", "getNextHighestDepth");                  // 21
    s.run("_root", "swapDepths", {V::integer(3)});                 // a level root stays
    // The level root keeps its depth of -16384 although swapDepths was asked for 3.
    s.trace_call("_level0", "getDepth");
    EXPECT_EQ(play(s),
              (std::vector<std::string>{"0", "11", "5", "20", "20", "10", "20", "b", "undefined", "21", "-16384"}));
}

TEST_F(MovieClipClassTest, NextHighestDepthIgnoresTimelineDepths) {
    Script s;
    s.trace_call("_root", "getNextHighestDepth");
    s.trace_call("t", "getDepth");
    // The timeline clip at depth 3 reports 3 - 16384 = -16381 and does not raise
    // getNextHighestDepth above 0.
    EXPECT_EQ(play(s, 8, symbol_placed_as_t<3>), (std::vector<std::string>{"0", "-16381"}));
}

TEST_F(MovieClipClassTest, AttachMovieOfExportedSymbolWithInitObject) {
    Script s;
    // The pushes below produce attachMovie("sym", "m1", 3, {v: 7}): init object, depth, name, id,
    // then the count 4, so the id ends nearest the top.
    s.begin_var("m");
    s.push({V::string("v"), V::integer(7)}).push({V::integer(1)}).op("InitObject");
    s.push({V::integer(3), V::string("m1"), V::string("sym"), V::integer(4)}).get("_root");
    s.push({V::string("attachMovie")}).op("CallMethod").end_var();
    // m and m1 reach the same clip, so the init object's v shows on both and the depth is the 3
    // given.
    s.trace("m._name").trace("m.v").trace_call("m", "getDepth").trace("m1.v");
    // An id that no symbol exports makes no clip and returns undefined.
    s.trace_call("_root", "attachMovie", {V::string("nothing"), V::string("m2"), V::integer(4)});
    s.trace_call("_root", "attachMovie", {V::string("sym"), V::string("m3")});  // too few arguments
    EXPECT_EQ(play(s, 8, define_symbol), (std::vector<std::string>{"m1", "7", "3", "7", "undefined", "undefined"}));
}

// Attaching and duplicating stop at stored depth 2130706428 (script depth 2130690044); deeper
// depths, and script depths whose raised value wraps below zero, make no clip.
TEST_F(MovieClipClassTest, AttachAndDuplicateRefuseDepthsOutOfRange) {
    // Each case tries the same depth twice, once by attachMovie and once by duplicating e, and
    // expects both to agree.
    struct Case {
        const char* attached;
        const char* copy;
        int32_t depth;
        bool made;
    };
    static const Case cases[] = {
        {"deepest", "d1", 2130690044, true},
        {"beyond", "d2", 2130690045, false},
        {"lowest", "d3", -16384, true},
        {"wrapped", "d4", -16385, false},
    };
    Script s;
    std::vector<std::string> expected;
    // e is the source that every duplicateMovieClip call copies.
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    for (const Case& c : cases) {
        s.trace_call("_root", "attachMovie", {V::string("sym"), V::string(c.attached), V::integer(c.depth)});
        s.trace_call("e", "duplicateMovieClip", {V::string(c.copy), V::integer(c.depth)});
        // A made clip traces as its path under _level0; a refused one returns undefined.
        expected.push_back(c.made ? std::string("_level0.") + c.attached : "undefined");
        expected.push_back(c.made ? std::string("_level0.") + c.copy : "undefined");
    }
    EXPECT_EQ(play(s, 8, define_symbol), expected);
}

TEST_F(MovieClipClassTest, DuplicateCopiesDrawingGraphics) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    s.square("e", 10);
    // e moves to x 30 before duplication, so the copy's _x shows the matrix came along.
    s.set("e", "_x", V::integer(30));
    s.run("e", "duplicateMovieClip", {V::string("d"), V::integer(2)});
    // Bounds in d's own space ignore the 30 pixel offset, giving the square's 0 0 10 10.
    s.trace_bounds("d", "d");  // the drawing came along
    s.trace_call("d", "getDepth");
    s.trace("d._x");  // the copy keeps the source's matrix
    s.run("e", "clear");
    s.trace_bounds("d", "d");  // clearing the source leaves the copy's drawing
    // After clear nothing is drawn, so e's width is 0.
    s.trace("e._width");
    s.trace_bounds("e", "e");  // nothing drawn: the empty rectangle's coordinates
    EXPECT_EQ(play(s), (std::vector<std::string>{"0 0 10 10", "2", "30", "0 0 10 10", "0",
                                                 "-107374182.4 -107374182.4 -107374182.4 -107374182.4"}));
}

TEST_F(MovieClipClassTest, RemoveMovieClipOnlyForScriptDepths) {
    Script s;
    // A clip made by script at depth 0 is removable.
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(0)});
    s.run("e", "removeMovieClip");
    s.trace("e");
    s.run("t", "removeMovieClip");  // placed by the timeline: refused
    s.trace("t._name");
    // Text fields made by script go the same way, by the borrowed method and by RemoveSprite.
    for (const char* field : {"f", "g"}) {
        // f goes to depth 2 and g to depth 3, each a 10 by 10 text field at the origin.
        s.run("_root", "createTextField",
              {V::string(field), V::integer(field[0] == 'f' ? 2 : 3), V::integer(0), V::integer(0), V::integer(10),
               V::integer(10)});
    }
    // Pushes f, the name and MovieClip.prototype.removeMovieClip, then SetMember copies the method
    // onto f itself.
    s.get("f").push({V::string("removeMovieClip")}).get("MovieClip.prototype.removeMovieClip").op("SetMember");
    s.run("f", "removeMovieClip");
    // RemoveSprite takes the target from the stack: here the name "g".
    s.push({V::string("g")}).op("RemoveSprite");
    s.trace("f").trace("g");
    // t sits at timeline depth 1, so removeMovieClip leaves it and its _name still traces.
    EXPECT_EQ(play(s, 8, symbol_placed_as_t<1>),
              (std::vector<std::string>{"undefined", "t", "undefined", "undefined"}));
}

TEST_F(MovieClipClassTest, BoundsAndPointsOfScaledAndRotatedClip) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    s.square("e", 10);
    // With _x 100, _y 50 and _xscale 200, the 10 pixel square spans x 100 to 120 and y 50 to 60 in
    // _root.
    s.set("e", "_x", V::integer(100));
    s.set("e", "_y", V::integer(50));
    s.set("e", "_xscale", V::integer(200));
    s.trace_bounds("e", "e");      // own space
    s.trace_bounds("e", "_root");  // scaled and moved
    // Turning 90 degrees maps local x onto global y: the 20 wide scaled side now runs y 50 to 70,
    // and the 10 tall side runs x 90 to 100.
    s.set("e", "_rotation", V::integer(90));
    s.trace_bounds("e", "_root");  // x from 90 to 100, y from 50 to 70
    // p = {x: 10, y: 0} is changed in place by localToGlobal and read back through the variable.
    s.begin_var("p").object({{"x", V::integer(10)}, {"y", V::integer(0)}}).end_var();
    s.run("e", "localToGlobal", {Var("p")});
    s.trace("p.x").trace("p.y");  // (10, 0) -> scaled to 20, turned onto the y axis
    // globalToLocal undoes the rotation, scale and move, bringing p back to (10, 0).
    s.run("e", "globalToLocal", {Var("p")});
    s.trace("p.x").trace("p.y");
    // A point whose y is missing or no number is left as it is.
    s.begin_var("q").object({{"x", V::integer(10)}}).end_var();
    s.run("e", "localToGlobal", {Var("q")});
    s.trace("q.x").trace("q.y");
    // w.x is text, so globalToLocal leaves both fields as given.
    s.begin_var("w").object({{"x", V::string("ten")}, {"y", V::integer(10)}}).end_var();
    s.run("e", "globalToLocal", {Var("w")});
    s.trace("w.x").trace("w.y");
    EXPECT_EQ(play(s), (std::vector<std::string>{"0 0 10 10", "100 50 120 60", "90 50 100 70", "100", "70", "10", "0",
                                                 "10", "undefined", "ten", "10"}));
}

// clip.transform is a live view of the clip's display object in the running player: its matrix
// and colour transform as script set them, a new matrix moves the clip, and the concatenated
// matrix adds the parent's. The scales and angles the clip reports follow a new matrix.
TEST_F(MovieClipClassTest, TransformViewsTheClipsDisplayObject) {
    Script s;
    // c is a child of e so the concatenated matrix can add e's matrix to c's.
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    s.run("e", "createEmptyMovieClip", {V::string("c"), V::integer(1)});
    s.set("e", "_x", V::integer(100));
    // _alpha 50 reads back through the colour transform as a multiplier of 0.5.
    s.set("e", "_alpha", V::integer(50));
    s.trace("e.transform.matrix.tx").trace("e.transform.colorTransform.alphaMultiplier");
    s.get("e.transform").push({V::string("matrix")});
    // From the top these give count 6 and arguments 2, 0, 0, 1, 5, 0: new Matrix(a 2, b 0, c 0, d
    // 1, tx 5, ty 0).
    s.push({V::integer(0), V::integer(5), V::integer(1), V::integer(0), V::integer(0), V::integer(2), V::integer(6)});
    // NewMethod builds the Matrix from flash.geom, and SetMember stores it as e.transform.matrix,
    // leaving _x 5, _xscale 200 and _yscale 100.
    s.get("flash.geom").push({V::string("Matrix")}).op("NewMethod").op("SetMember");
    s.trace("e._x").trace("e._xscale").trace("e._yscale");
    s.set("e.c", "_x", V::integer(7));
    // c at x 7 inside e gives a concatenated tx of 7 x 2 + 5 = 19 and a of 2 x 1 = 2.
    s.trace("e.c.transform.concatenatedMatrix.tx").trace("e.c.transform.concatenatedMatrix.a");
    EXPECT_EQ(play(s), (std::vector<std::string>{"100", "0.5", "5", "200", "100", "19", "2"}));
}

TEST_F(MovieClipClassTest, GotoByLabelAndNumber) {
    // The script stands on frame 1; no case goes back there.
    Script s;
    // Stop keeps the timeline from advancing on its own between the gotoAndStop calls.
    s.op("Stop");
    const std::vector<std::pair<PushValue, const char*>> cases = {
        {V::string("two"), "2"},   // label
        {V::string("TWO"), "2"},   // labels ignore case
        {V::integer(3), "3"},      // 1-based number
        {V::integer(0), "3"},      // frame 0 wraps to 65535 and clamps to the last
        {V::string("2"), "2"},     // decimal text (frame 1 would run this script again)
        {V::string("7"), "3"},     // decimal text past the end clamps
        {V::string("none"), "3"},  // a label the timeline lacks moves nothing
    };
    // Each case jumps and then traces _currentframe, so the expected list is just the second
    // members in order.
    for (const auto& c : cases) {
        s.run("_root", "gotoAndStop", {c.first});
        s.trace("_root._currentframe");
    }
    // Frame 2 carries the label "two" and frame 3 follows; with the script frame the movie has the
    // 3 frames passed to play().
    auto frames = [](fixture::TagWriter& w) {
        w.frame_label("two").show_frame();
        w.show_frame();
    };
    std::vector<std::string> want;
    for (const auto& c : cases) want.emplace_back(c.second);
    EXPECT_EQ(play(s, 8, nullptr, 3, frames), want);
}

// Clips made by createEmptyMovieClip have one frame, so play and gotoAndPlay leave them stopped.
TEST_F(MovieClipClassTest, PlayNeedsTwoFrames) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    s.run("e", "stop");
    s.run("e", "play");
    s.run("e", "gotoAndPlay", {V::integer(1)});
    // The clip reports the movie's version, 7 here; an empty clip loaded no bytes, while _root
    // reports the whole movie's size.
    s.trace_call("e", "getSWFVersion");
    s.trace_call("e", "getBytesTotal");
    s.trace_call("_root", "getBytesLoaded");
    const std::vector<std::string> traces = play(s, 7);
    EXPECT_EQ(traces, (std::vector<std::string>{"7", "0", std::to_string(content_.size())}));
    ScriptObject* e = member_object(root_clip(), "e");
    // The native clip behind e is read directly to check its playing flag stayed 0.
    ASSERT_NE(movieclip_object_from(e), nullptr);
    EXPECT_EQ(movieclip_object_from(e)->playing, 0);
}

TEST_F(MovieClipClassTest, HitTestByPointAndByClip) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("a"), V::integer(1)});
    s.square("a", 10);
    s.run("_root", "createEmptyMovieClip", {V::string("b"), V::integer(2)});
    s.square("b", 10);
    // a covers 0 to 10, b 5 to 15 overlapping it, and c 50 to 60 far from it.
    s.set("b", "_x", V::integer(5));
    s.run("_root", "createEmptyMovieClip", {V::string("c"), V::integer(3)});
    s.square("c", 10);
    s.set("c", "_x", V::integer(50));
    s.trace_call("a", "hitTest", {V::integer(5), V::integer(5)});
    // The point (10, 10) lies on a's bounds corner and still counts as a hit.
    s.trace_call("a", "hitTest", {V::integer(10), V::integer(10)});  // bounds edges count
    s.trace_call("a", "hitTest", {V::integer(11), V::integer(5)});
    s.trace_call("a", "hitTest", {Var("b")});
    s.trace_call("a", "hitTest", {V::string("_root.c")});  // a target path
    s.trace_call("a", "hitTest", {V::string("nothing")});
    EXPECT_EQ(play(s), (std::vector<std::string>{"true", "true", "false", "true", "false", "false"}));
}

// With the shape flag the point must lie in the drawn fill, not just in the bounds: a triangle's
// bounding box holds the corner opposite its right angle, the triangle does not.
TEST_F(MovieClipClassTest, HitTestWithShapeFlagTestsTheFill) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("t"), V::integer(1)});
    s.run("t", "beginFill", {V::integer(0xFF0000)});
    s.run("t", "moveTo", {V::integer(0), V::integer(0)});
    s.run("t", "lineTo", {V::integer(30), V::integer(0)});
    s.run("t", "lineTo", {V::integer(0), V::integer(30)});
    s.run("t", "lineTo", {V::integer(0), V::integer(0)});
    s.run("t", "endFill");
    // hitTest answers for the invisible clip all the same.
    s.set("t", "_visible", V::boolean(false));  // visibility does not matter to hitTest
    s.trace_call("t", "hitTest", {V::integer(25), V::integer(25)});
    // (25, 25) is inside the 30 by 30 bounding box but past the diagonal from (30, 0) to (0, 30).
    s.trace_call("t", "hitTest", {V::integer(25), V::integer(25), V::boolean(true)});
    // (5, 5) lies under that diagonal, inside the fill.
    s.trace_call("t", "hitTest", {V::integer(5), V::integer(5), V::boolean(true)});
    EXPECT_EQ(play(s), (std::vector<std::string>{"true", "false", "true"}));
}

TEST_F(MovieClipClassTest, MaskLinksOnlyFreeClips) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("a"), V::integer(1)});
    s.run("_root", "createEmptyMovieClip", {V::string("m"), V::integer(2)});
    s.run("_root", "createEmptyMovieClip", {V::string("n"), V::integer(3)});
    // The first setMask links a and m both ways; the second call on a finds the link and changes
    // nothing.
    s.run("a", "setMask", {Var("m")});
    s.run("a", "setMask", {Var("n")});       // a already has a mask: nothing changes
    s.run("n", "setMask", {V::string("")});  // names itself: refused
    play(s);
    ScriptObject* root = root_clip();
    // The link is checked on the display objects themselves: each mask points at its masked clip
    // and back.
    DisplayObject* a = movieclip_object_from(member_object(root, "a"))->clip.display;
    DisplayObject* m = movieclip_object_from(member_object(root, "m"))->clip.display;
    DisplayObject* n = movieclip_object_from(member_object(root, "n"))->clip.display;
    EXPECT_EQ(a->mask, m);
    EXPECT_EQ(m->masked, a);
    EXPECT_EQ(n->mask, nullptr);
    EXPECT_EQ(n->masked, nullptr);
}

TEST_F(MovieClipClassTest, DragStateAndStopDragFromAnyClip) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("a"), V::integer(1)});
    s.run("_root", "createEmptyMovieClip", {V::string("b"), V::integer(2)});
    // startDrag(lock centre, left 30, top 40, right 10, bottom 20); the edges come in unordered.
    s.run("a", "startDrag", {V::boolean(true), V::integer(30), V::integer(40), V::integer(10), V::integer(20)});
    play(s);
    StageContext* stage = player_->stage;
    ScriptObject* a = member_object(root_clip(), "a");
    EXPECT_EQ(stage->drag_clip, a);
    EXPECT_EQ(stage->drag_lock_center, 1);
    // Edges in twips, each axis ordered.
    EXPECT_EQ(stage->drag_constraint.xmin, 200);
    EXPECT_EQ(stage->drag_constraint.xmax, 600);
    EXPECT_EQ(stage->drag_constraint.ymin, 400);
    EXPECT_EQ(stage->drag_constraint.ymax, 800);

    ScriptObject* b = member_object(root_clip(), "b");
    ValueGuard fn;
    // The stopDrag native is taken from b, which is not the dragged clip, and called with no
    // arguments in its own execution context.
    object_get_member(b, b, "stopDrag", fn.get(), nullptr);
    ASSERT_EQ(fn->tag, VALUE_NATIVE);
    ExecContextScope x(b->runtime);
    ASSERT_TRUE(x.ok());
    ValueGuard result;
    fn->native(b, 0, result.get(), x.get());
    // Calling it from b still clears the stage's drag, whichever clip started it.
    EXPECT_EQ(stage->drag_clip, nullptr);
}

TEST_F(MovieClipClassTest, GetUrlAppendsVariablesForGet) {
    Script s;
    // Only _root has the variable v; the clip e made later has none.
    s.set("_root", "v", V::string("a b"));
    s.run("_root", "getURL", {V::string("http://x/?q=1"), V::string("_blank"), V::string("GET")});
    s.run("_root", "getURL", {V::string("http://y/"), V::string("_self"), V::string("get")});
    s.run("_root", "getURL", {V::string("http://z/")});
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    s.run("e", "getURL", {V::string("http://w/"), V::string("_top"), V::string("GET")});  // no variables
    play(s);
    ASSERT_EQ(urls_.size(), 4u);
    // Even with no variables, "GET" appends a bare '?' to the URL.
    EXPECT_EQ(urls_[3], "http://w/?|_top");
    // _root's variables are appended after a second '?' though the URL already holds a query, with
    // "a b" encoded after "v=a".
    EXPECT_EQ(urls_[0].rfind("http://x/?q=1?", 0), 0u) << urls_[0];
    EXPECT_NE(urls_[0].find("v=a"), std::string::npos) << urls_[0];
    // The lowercase "get" adds no variables, and with no method at all nothing is appended either.
    EXPECT_EQ(urls_[1], "http://y/|_self");
    EXPECT_EQ(urls_[2], "http://z/|(none)");
}

TEST_F(MovieClipClassTest, LineStyleAndGradientCommands) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    // lineStyle(2, green, alpha 50, no hinting, scale "none", caps "square", joints "bevel", miter
    // 3).
    s.run("e", "lineStyle",
          {V::integer(2), V::integer(0x00FF00), V::integer(50), V::boolean(false), V::string("none"),
           V::string("square"), V::string("bevel"), V::integer(3)});
    // lineStyle with no arguments appends a style with has_line 0.
    s.run("e", "lineStyle");
    // beginGradientFill("linear", [0xFF0000, 0x0000FF], [100, 50], [0, 255], {matrixType: "box", ...})
    auto gradient = [&s](const char* kind, const char* method = "beginGradientFill") {
        s.begin_var("g");
        s.object({{"matrixType", V::string("box")},
                  {"x", V::integer(0)},
                  {"y", V::integer(0)},
                  {"w", V::integer(100)},
                  {"h", V::integer(50)},
                  {"r", V::integer(0)}});
        s.push({V::integer(255), V::integer(0), V::integer(2)}).op("InitArray");
        s.push({V::integer(50), V::integer(100), V::integer(2)}).op("InitArray");
        s.push({V::integer(0x0000FF), V::integer(0xFF0000), V::integer(2)}).op("InitArray");
        s.push({V::string(kind), V::integer(5)}).get("e").push({V::string(method)}).op("CallMethod");
        s.end_var();
    };
    gradient("linear");
    // "conic" appends no command, so the buffer holds 4: two line styles, the fill gradient and
    // the line gradient.
    gradient("conic");  // unknown kind: nothing appended
    gradient("radial", "lineGradientStyle");
    play(s);
    ScriptObject* e = member_object(root_clip(), "e");
    DisplayObject* d = movieclip_object_from(e)->clip.display;
    ASSERT_NE(d->drawing_state, nullptr);
    const DrawingBuffer* b = d->drawing_state->buffer;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->count, 4);
    DrawingLineStyleCommand line{};
    std::memcpy(&line, drawing_command_at(b, 0), sizeof line);
    EXPECT_EQ(line.has_line, 1);
    // 2 pixels is 40 twips; alpha 50 percent of 255 is 127.5, kept as 127.
    EXPECT_EQ(line.thickness, 40);
    EXPECT_EQ(line.g, 255);
    EXPECT_EQ(line.alpha, 127);
    EXPECT_EQ(line.scale_mode, DRAWING_SCALE_NONE);
    EXPECT_EQ(line.caps, DRAWING_CAPS_SQUARE);
    EXPECT_EQ(line.joints, DRAWING_JOINTS_BEVEL);
    EXPECT_EQ(line.miter_limit, 3);
    std::memcpy(&line, drawing_command_at(b, 1), sizeof line);
    EXPECT_EQ(line.has_line, 0);
    DrawingGradientCommand g{};
    std::memcpy(&g, drawing_command_at(b, 2), sizeof g);
    EXPECT_EQ(g.linear, 1);
    EXPECT_EQ(g.gradient.count, 2);
    EXPECT_EQ(g.gradient.colors[0][0], 255);
    EXPECT_EQ(g.gradient.colors[1][2], 255);
    EXPECT_EQ(g.gradient.colors[1][3], 127);  // alpha 50 percent
    EXPECT_EQ(g.gradient.ratios[1], 255);
    EXPECT_EQ(g.matrix.a, 4000);  // w x 40 x cos 0
    // d follows the same rule on h: 50 x 40 = 2000; ty is (50 / 2 + 0) x 20 = 500.
    EXPECT_EQ(g.matrix.d, 2000);
    EXPECT_EQ(g.matrix.tx, 1000);  // (w / 2 + x) x 20
    EXPECT_EQ(g.matrix.ty, 500);
    // The line gradient keeps the same stops and box.
    ASSERT_EQ(drawing_command_kind(b, 3), DRAWING_LINE_GRADIENT_STYLE);
    DrawingLineGradientCommand lg{};
    std::memcpy(&lg, drawing_command_at(b, 3), sizeof lg);
    EXPECT_EQ(lg.linear, 0);
    EXPECT_EQ(lg.gradient.count, 2);
    EXPECT_EQ(lg.gradient.colors[1][3], 127);
    EXPECT_EQ(lg.matrix.a, 4000);
}

TEST_F(MovieClipClassTest, FillAndPointCommands) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    // The red and blue bytes come from 0x102030; alpha 150 clamps to 100 and scales to 255.
    s.run("e", "beginFill", {V::integer(0x102030), V::integer(150)});  // alpha clamps to 100
    s.run("e", "beginFill");                                           // ends the fill
    s.run("e", "moveTo", {V::string("abc"), V::f64(2.5)});             // NaN gives 0; 50 twips
    s.run("e", "curveTo", {V::f64(0.03), V::integer(1), V::integer(-2), V::integer(3)});
    // A single argument appends nothing, so the buffer holds fill, end fill, move and curve.
    s.run("e", "lineTo", {V::integer(1)});  // too few arguments
    play(s);
    DisplayObject* d = movieclip_object_from(member_object(root_clip(), "e"))->clip.display;
    const DrawingBuffer* b = d->drawing_state->buffer;
    ASSERT_EQ(b->count, 4);
    DrawingFillCommand fill{};
    std::memcpy(&fill, drawing_command_at(b, 0), sizeof fill);
    EXPECT_EQ(fill.has_fill, 1);
    EXPECT_EQ(fill.r, 0x10);
    EXPECT_EQ(fill.b, 0x30);
    EXPECT_EQ(fill.alpha, 255);
    std::memcpy(&fill, drawing_command_at(b, 1), sizeof fill);
    EXPECT_EQ(fill.has_fill, 0);
    DrawingPointCommand move{};
    std::memcpy(&move, drawing_command_at(b, 2), sizeof move);
    EXPECT_EQ(move.kind, DRAWING_MOVE_TO);
    EXPECT_EQ(move.x, 0);
    EXPECT_EQ(move.y, 50);
    DrawingCurveCommand curve{};
    std::memcpy(&curve, drawing_command_at(b, 3), sizeof curve);
    EXPECT_EQ(curve.cx, 1);  // 0.6 twips rounds to 1
    // Control point y 1 is 20 twips; anchor (-2, 3) is (-40, 60).
    EXPECT_EQ(curve.cy, 20);
    EXPECT_EQ(curve.ax, -40);
    EXPECT_EQ(curve.ay, 60);
}

TEST_F(MovieClipClassTest, Scale9GridOfZeroExtentIsNotSet) {
    Script s;
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    play(s);
    ScriptObject* e = member_object(root_clip(), "e");
    ASSERT_NE(e, nullptr);
    // The same display object is checked after each assignment, so every case overwrites the grid
    // set by the one before.
    DisplayObject* d = movieclip_object_from(e)->clip.display;
    struct Case {
        BoundsRect grid;
        bool set;
    };
    // Rectangles are given as xmin, ymin, xmax, ymax; only a positive width and height set the
    // grid.
    const Case cases[] = {
        {{200, 200, 400, 400}, true},
        {{200, 200, 200, 400}, false},  // zero width
        {{200, 200, 400, 200}, false},  // zero height
        {{400, 200, 200, 400}, false},  // negative width
    };
    for (const Case& c : cases) {
        ScriptObject* r = rectangle_object_create(e->runtime, c.grid);
        ASSERT_NE(r, nullptr);
        ScriptValue v = value_undefined();
        // The rectangle is stored through object_set_member directly, not by script.
        value_set_object(&v, r);
        object_release(r);
        object_set_member(e, "scale9Grid", &v);
        value_release(&v);
        ASSERT_NE(d->drawing_state, nullptr);
        EXPECT_EQ(d->drawing_state->grid_set != 0, c.set);
        ScriptValue back = value_undefined();
        object_get_member(e, e, "scale9Grid", &back, nullptr);
        BoundsRect got{};
        // Reading scale9Grid back yields a rectangle only when the grid was set; xmax is compared
        // as a sample field.
        EXPECT_EQ(rectangle_object_get(back.tag == VALUE_OBJECT ? back.object : nullptr, &got), c.set);
        if (c.set) {
            EXPECT_EQ(got.xmax, c.grid.xmax);
        }
        value_release(&back);
    }
}

// Every member with argument lists of odd values, on a live clip with a child, drawing and mask:
// the sanitizers watch for overflow and bad reads; afterwards the clip and the stack are sound.
TEST_F(MovieClipClassTest, EveryMemberToleratesOddArguments) {
    Script s;
    // The clip gets a child k, a drawn square and the exported symbol, so members have something
    // to act on.
    s.run("_root", "createEmptyMovieClip", {V::string("e"), V::integer(1)});
    s.run("e", "createEmptyMovieClip", {V::string("k"), V::integer(2)});
    s.square("e", 10);
    play(s, 8, define_symbol);
    ScriptObject* root = root_clip();
    ScriptObject* e = member_object(root, "e");
    ASSERT_NE(e, nullptr);
    ScriptObject* proto = e->proto;
    ASSERT_NE(proto, nullptr);
    RuntimeContext* cx = e->runtime->context;
    // The lists below hold borrowed copies; these hold the references.
    std::vector<ScriptValue> owned;
    // Text values are kept in owned and released at the end; the lists only hold copies of them.
    auto text = [cx, &owned](const char* t) {
        ScriptValue v = value_undefined();
        value_set_cstring(&v, t, cx);
        owned.push_back(v);
        return v;
    };
    // Numbers go through Fixed32, so NaN and the huge values arrive as whatever fixed_from_double
    // makes of them.
    auto number = [](double d) {
        ScriptValue v = value_undefined();
        Fixed32 n = kFixedZero;
        fixed_from_double(&n, d);
        value_set_number(&v, n);
        return v;
    };
    ScriptValue objectv = value_undefined();
    value_set_object(&objectv, root);
    // Lists run from none to eight values: NaN, both huge signs, the largest int32, a
    // gradient-like mix with objects, attachMovie-like values with the lowest int32, and empty
    // strings.
    const std::vector<std::vector<ScriptValue>> argument_lists = {
        {},
        {value_undefined()},
        std::vector<ScriptValue>(8, number(std::nan(""))),
        std::vector<ScriptValue>(8, number(1e300)),
        std::vector<ScriptValue>(8, number(-1e300)),
        std::vector<ScriptValue>(8, number(2147483647.0)),
        {text("linear"), objectv, objectv, objectv, objectv, text("pad"), text("RGB"), number(1e300)},
        {text("sym"), text(""), number(-2147483648.0), objectv},
        std::vector<ScriptValue>(8, text("")),
    };
    std::vector<std::string> names;
    for (MemberEntry* m = proto->members->first; m != nullptr; m = m->next) {
        names.push_back(ScriptFixture::text(m->name));
    }
    // The prototype's member count is pinned at 46, so adding or removing a member changes this
    // test.
    ASSERT_EQ(names.size(), 46u);
    for (const std::string& name : names) {
        // These two would take e away and end the remaining calls.
        if (name == "removeMovieClip" || name == "unloadMovie") continue;  // keep the clip
        MemberEntry* m = member_lookup_cstr(proto->members, name.c_str(), false);
        ASSERT_NE(m, nullptr);
        for (const auto& args : argument_lists) {
            ExecContextScope x(e->runtime);
            ASSERT_TRUE(x.ok());
            // Pushed last to first, as a compiled call would leave them.
            for (auto it = args.rbegin(); it != args.rend(); ++it) vm_push_value(x.get(), &*it);
            const int32_t argc = static_cast<int32_t>(args.size());
            ValueGuard result;
            int32_t left = argc;
            // A native method gets all arguments; a setter gets one and leaves the rest untouched;
            // a getter takes none, so all argc stay.
            if (m->value.tag == VALUE_NATIVE) {
                left = m->value.native(e, argc, result.get(), x.get());
            } else if (argc > 0 && m->setter_native != nullptr) {
                left = m->setter_native(e, 1, result.get(), x.get()) + (argc - 1);
            } else if (m->getter_native != nullptr) {
                m->getter_native(e, 0, result.get(), x.get());
            }
            EXPECT_GE(left, 0) << name;
            EXPECT_LE(left, argc) << name;
            // Whatever a member reports as left must match the context's actual stack depth,
            // between 0 and argc.
            EXPECT_EQ(x.get()->depth, left) << name << " with " << argc << " arguments";
        }
    }
    for (ScriptValue& v : owned) value_release(&v);
    value_release(&objectv);
    // After every call e still has its display object.
    EXPECT_NE(movieclip_object_from(e)->clip.display, nullptr);
}

TEST_F(MovieClipClassTest, MembersOnPlainObjectDoNothing) {
    Script s;
    // NewObject with the name MovieClip and 0 arguments makes an object that uses MovieClip's
    // prototype but has no clip behind it.
    s.begin_var("o").push({V::integer(0), V::string("MovieClip")}).op("NewObject").end_var();
    s.trace_call("o", "getDepth");
    s.trace_call("o", "hitTest", {V::integer(0), V::integer(0)});
    s.trace_call("o", "createEmptyMovieClip", {V::string("x"), V::integer(1)});
    // The members stay functions; only their calls on o return undefined or false.
    s.get("MovieClip.prototype.attachMovie").op("TypeOf").op("Trace");
    EXPECT_EQ(play(s), (std::vector<std::string>{"undefined", "false", "undefined", "function"}));
}

}  // namespace
