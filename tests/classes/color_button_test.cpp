// Color and Button over a real display tree: clip script objects made through the display list's
// clip hooks, the runtime's target hooks, and _global built by the stage.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render/display_fixture.h"
#include "classes/button_class.h"
#include "classes/class_routines.h"
#include "classes/color_class.h"
#include "player/movie_stream.h"
#include "player/sprite_definition.h"
#include "render/clip_properties.h"
#include "render/target_path.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "support/script_fixture.h"

namespace {

struct TestClip {
    ScriptObject header;
    DisplayObject* display;
    ClipState state;
    uint8_t losing_focus_disabled;
};

void test_clip_destroy(ScriptObject* o) { clip_state_clear(&reinterpret_cast<TestClip*>(o)->state); }
const ClassDescriptor kTestClipClass{sizeof(TestClip), test_clip_destroy, nullptr, nullptr, nullptr, nullptr};

ScriptObject* test_create(DisplayObject* obj, const PlaceCommand*, lqCore* player) {
    ScriptObject* o = object_alloc(&kTestClipClass, &player->runtime);
    if (o == nullptr) return nullptr;
    auto* c = reinterpret_cast<TestClip*>(o);
    c->display = obj;
    clip_state_init(&c->state);
    return o;
}
void test_forget(DisplayObject*, ScriptObject* o) { reinterpret_cast<TestClip*>(o)->display = nullptr; }
DisplayObject* test_display(const ScriptObject* o) {
    return o->cls == &kTestClipClass ? reinterpret_cast<const TestClip*>(o)->display : nullptr;
}
ClipState* test_state(ScriptObject* o) {
    return o->cls == &kTestClipClass ? &reinterpret_cast<TestClip*>(o)->state : nullptr;
}
uint8_t* test_losing_focus(ScriptObject* o) {
    return o->cls == &kTestClipClass ? &reinterpret_cast<TestClip*>(o)->losing_focus_disabled : nullptr;
}

const DisplayClipOps kTestDisplayOps{test_create, nullptr, nullptr, nullptr, nullptr, test_forget, nullptr, nullptr};
const ClipObjectOps kTestClipOps{test_display, test_state, nullptr, nullptr, nullptr};
const ButtonObjectOps kTestButtonOps{test_losing_focus};

ScriptValue n(double d) { return ScriptFixture::num(d); }

class ColorButtonTest : public DisplayFixture {
protected:
    void SetUp() override {
        class_routines_ = &kEngineClassRoutines;
        DisplayFixture::SetUp();
        display_set_clip_ops(&kTestDisplayOps);
        clip_set_object_ops(&kTestClipOps);
        button_set_object_ops(&kTestButtonOps);
        hooks_ = *rt()->hooks;
        clip_targets_install_hooks(&hooks_);
        rt()->hooks = &hooks_;
        rt()->builtins.movieclip_class = &kTestClipClass;
        movie_.version = 7;
        movie_.kind = STREAM_KIND_MOVIE;
        root_ = sprite_at(view_->root, 0, nullptr);
        clip_ = sprite_at(root_, 3, "a");
    }
    void TearDown() override {
        for (ScriptObject* o : held_) object_release(o);
        DisplayFixture::TearDown();
        display_set_clip_ops(nullptr);
        clip_set_object_ops(nullptr);
        button_set_object_ops(nullptr);
    }

    ScriptRuntime* rt() { return &player_->runtime; }
    ScriptValue str(const char* text) {
        ScriptValue v = value_undefined();
        value_set_cstring(&v, text, &player_->context);
        return v;
    }

    DisplayObject* sprite_at(DisplayObject* parent, uint32_t depth, const char* name) {
        sprites_.push_back(std::make_unique<SpriteDefinition>());
        SpriteDefinition* s = sprites_.back().get();
        s->header.type = CHARACTER_SPRITE;
        s->header.id = 1;
        s->header.owner = &movie_;
        s->frame_count = 1;
        s->frames_loaded = 1;
        PlaceCommand cmd = place_command(&s->header, depth, PLACE_HAS_CHARACTER | PLACE_HAS_NAME);
        ScriptString* nm = name != nullptr ? string_from_cstr(name, player_heap(player_)) : nullptr;
        cmd.name = nm;
        DisplayObject* obj = display_place(parent, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player_);
        string_release(nm);
        EXPECT_NE(obj, nullptr);
        return obj;
    }

    ScriptObject* global_member(const char* name) {
        MemberEntry* e = member_lookup_cstr(rt()->global->members, name, false);
        return e != nullptr && e->value.tag == VALUE_OBJECT ? e->value.object : nullptr;
    }

    // new Color(args...) (or a plain call) run with the root clip as the current target.
    ScriptValue color_call(std::vector<ScriptValue> args, int construct = 1) {
        ExecContextScope x(rt());
        x.get()->target = root_->script_object;
        for (auto it = args.rbegin(); it != args.rend(); ++it) vm_push_value(x.get(), &*it);
        for (ScriptValue& a : args) value_release(&a);
        ScriptValue r = value_undefined();
        function_call(global_member("Color"), nullptr, static_cast<int32_t>(args.size()), &r, x.get(), construct);
        return r;
    }
    ScriptObject* color_of(ScriptValue target) {
        ScriptValue v = color_call({target});
        EXPECT_EQ(v.tag, VALUE_OBJECT);
        if (v.tag != VALUE_OBJECT) return nullptr;
        held_.push_back(v.object);
        return v.object;
    }
    ScriptValue call(ScriptObject* o, const char* m, std::vector<ScriptValue> args = {}) {
        ScriptValue r = value_undefined();
        object_call_method_args(o, m, static_cast<int32_t>(args.size()), args.data(), &r);
        for (ScriptValue& a : args) value_release(&a);
        return r;
    }
    // A number result as an integer; INT32_MIN when the result is not a number.
    int32_t int_of(ScriptValue v) {
        const int32_t out = v.tag == VALUE_NUMBER ? value_to_int(&v, &player_->context) : INT32_MIN;
        value_release(&v);
        return out;
    }
    ScriptObject* plain(std::vector<std::pair<const char*, ScriptValue>> members) {
        ScriptObject* o = new_plain_object(rt());
        held_.push_back(o);
        for (auto& [name, v] : members) {
            object_set_member(o, name, &v);
            value_release(&v);
        }
        return o;
    }
    int32_t member_int(ScriptObject* o, const char* name) {
        ScriptValue v = value_undefined();
        object_get_member(o, o, name, &v, nullptr);
        return int_of(v);
    }

    ScriptHooks hooks_{};
    MovieStream movie_{};
    std::vector<std::unique_ptr<SpriteDefinition>> sprites_;
    std::vector<ScriptObject*> held_;
    DisplayObject* root_ = nullptr;
    DisplayObject* clip_ = nullptr;
};

TEST_F(ColorButtonTest, SetRgbRoundTripsAndKeepsAlpha) {
    ScriptObject* c = color_of(ScriptFixture::oval(clip_->script_object));
    ASSERT_NE(c, nullptr);
    clip_->cxform.mult_a = 128;
    clip_->cxform.add_a = 7;
    struct Case {
        double in;
        int32_t rgb;
    } cases[] = {{0x000000, 0}, {0xFF8040, 0xFF8040}, {0xFFFFFF, 0xFFFFFF}, {0x12345678, 0x345678}, {-1, 0xFFFFFF}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.in);
        ScriptValue ignored = call(c, "setRGB", {n(k.in)});
        value_release(&ignored);
        EXPECT_EQ(int_of(call(c, "getRGB")), k.rgb);
        EXPECT_EQ(clip_->cxform.mult_r, 0);
        EXPECT_EQ(clip_->cxform.mult_g, 0);
        EXPECT_EQ(clip_->cxform.mult_b, 0);
        EXPECT_EQ(clip_->cxform.mult_a, 128);
        EXPECT_EQ(clip_->cxform.add_a, 7);
        EXPECT_EQ(clip_->cxform.flags & CXFORM_HAS_MULT, CXFORM_HAS_MULT);
    }
    // The timeline no longer recolours the instance.
    EXPECT_EQ(reinterpret_cast<TestClip*>(clip_->script_object)->state.script_transformed, 1);

    ScriptValue t = call(c, "getTransform");
    ASSERT_EQ(t.tag, VALUE_OBJECT);
    ScriptObject* to = t.object;
    const std::pair<const char*, int32_t> expected[] = {{"ra", 0},   {"ga", 0},   {"ba", 0},   {"aa", 50},
                                                        {"rb", 255}, {"gb", 255}, {"bb", 255}, {"ab", 7}};
    for (const auto& [name, value] : expected) EXPECT_EQ(member_int(to, name), value) << name;
    value_release(&t);
}

TEST_F(ColorButtonTest, SetTransformConvertsPresentFieldsOnly) {
    ScriptObject* c = color_of(ScriptFixture::oval(clip_->script_object));
    ASSERT_NE(c, nullptr);
    clip_->cxform = CxForm{0, 10, 20, 30, 40, 1, 2, 3, 4};
    const double inf = std::numeric_limits<double>::infinity();
    ScriptObject* spec = plain({{"ra", n(33)},
                                {"ga", n(-50)},
                                {"ba", n(2e9)},
                                {"aa", n(-2e9)},
                                {"rb", n(70000)},
                                {"gb", n(-1)},
                                {"bb", n(std::nan(""))},
                                {"ab", n(inf)}});
    ScriptValue ignored = call(c, "setTransform", {ScriptFixture::oval(spec)});
    value_release(&ignored);
    const CxForm& cx = clip_->cxform;
    EXPECT_EQ(cx.mult_r, 84);  // 33 x 256 / 100 = 84.48
    EXPECT_EQ(cx.mult_g, -128);
    EXPECT_EQ(cx.mult_b, INT16_MAX);  // held in the field's range rather than wrapping
    EXPECT_EQ(cx.mult_a, INT16_MIN);
    EXPECT_EQ(cx.add_r, 4464);  // low 16 bits of 70000
    EXPECT_EQ(cx.add_g, -1);
    EXPECT_EQ(cx.add_b, 0);  // NaN and the infinities count as 0
    EXPECT_EQ(cx.add_a, 0);
    // Signed offsets borrow across channels; percentages truncate toward zero.
    EXPECT_EQ(int_of(call(c, "getRGB")), 4464 * 65536 - 256);
    ScriptValue t = call(c, "getTransform");
    ASSERT_EQ(t.tag, VALUE_OBJECT);
    EXPECT_EQ(member_int(t.object, "ra"), 32);  // 84 x 100 / 256 = 32.8
    EXPECT_EQ(member_int(t.object, "ga"), -50);
    value_release(&t);

    // Absent, undefined and null members leave their fields; -Infinity also counts as 0.
    ScriptValue nul = value_undefined();
    value_set_null(&nul);
    ScriptObject* partial = plain({{"ra", value_undefined()}, {"ga", nul}, {"bb", n(-inf)}, {"aa", n(100)}});
    ignored = call(c, "setTransform", {ScriptFixture::oval(partial)});
    value_release(&ignored);
    EXPECT_EQ(cx.mult_r, 84);
    EXPECT_EQ(cx.mult_g, -128);
    EXPECT_EQ(cx.mult_a, 256);
    EXPECT_EQ(cx.add_b, 0);
    EXPECT_EQ(cx.add_r, 4464);

    // A non-object argument changes nothing.
    const CxForm before = cx;
    ignored = call(c, "setTransform", {n(5)});
    value_release(&ignored);
    EXPECT_EQ(std::memcmp(&before, &cx, sizeof cx), 0);

    // A neutral transform classifies as neutral.
    ScriptObject* neutral = plain({{"ra", n(100)},
                                   {"ga", n(100)},
                                   {"ba", n(100)},
                                   {"aa", n(100)},
                                   {"rb", n(0)},
                                   {"gb", n(0)},
                                   {"bb", n(0)},
                                   {"ab", n(0)}});
    ignored = call(c, "setTransform", {ScriptFixture::oval(neutral)});
    value_release(&ignored);
    EXPECT_EQ(cx.flags, 0u);
}

TEST_F(ColorButtonTest, TargetsThatDoNotResolveOrAreGoneDoNothing) {
    // A path resolved from the current target.
    ScriptObject* by_path = color_of(str("a"));
    ASSERT_NE(by_path, nullptr);
    ScriptValue ignored = call(by_path, "setRGB", {n(0x010203)});
    value_release(&ignored);
    EXPECT_EQ(clip_->cxform.add_b, 3);

    ScriptObject* missing = color_of(str("nowhere"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(call(missing, "getRGB").tag, VALUE_UNDEFINED);
    EXPECT_EQ(call(missing, "getTransform").tag, VALUE_UNDEFINED);
    ignored = call(missing, "setRGB", {n(0xFFFFFF)});
    value_release(&ignored);

    // Called as a function, Color makes nothing.
    EXPECT_EQ(color_call({ScriptFixture::oval(clip_->script_object)}, 0).tag, VALUE_UNDEFINED);

    // The target leaves the display list while the Color still holds its object.
    ScriptObject* c = color_of(ScriptFixture::oval(clip_->script_object));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(display_remove(root_, DISPLAY_FRAME_SCRIPT, 0, clip_), 1);
    EXPECT_EQ(call(c, "getRGB").tag, VALUE_UNDEFINED);
    ignored = call(c, "setRGB", {n(0xFFFFFF)});
    value_release(&ignored);
    ScriptObject* spec = plain({{"rb", n(9)}});
    ignored = call(c, "setTransform", {ScriptFixture::oval(spec)});
    value_release(&ignored);
    EXPECT_EQ(call(c, "getTransform").tag, VALUE_UNDEFINED);
}

TEST_F(ColorButtonTest, ButtonMembersWorkOnlyOnLiveButtons) {
    ScriptObject* proto = global_prototype(rt(), GLOBAL_PROTO_BUTTON);
    ASSERT_NE(proto, nullptr);
    ASSERT_NE(global_member("Button"), nullptr);
    MemberEntry* depth = member_lookup_cstr(proto->members, "getDepth", false);
    MemberEntry* lfd = member_lookup_cstr(proto->members, "losingFocusDisabled", false);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(lfd, nullptr);
    EXPECT_EQ(depth->flags & MEMBER_FLAGS_METHOD, MEMBER_FLAGS_METHOD);
    ASSERT_NE(lfd->getter_native, nullptr);
    ASSERT_NE(lfd->setter_native, nullptr);

    DisplayObject* b = sprite_at(root_, 16384 + 5, "b");
    ScriptObject* button = object_retain(b->script_object);
    held_.push_back(button);
    auto run = [&](NativeFunction f, ScriptObject* self, std::vector<ScriptValue> args) {
        ExecContextScope x(rt());
        for (auto it = args.rbegin(); it != args.rend(); ++it) vm_push_value(x.get(), &*it);
        for (ScriptValue& a : args) value_release(&a);
        ScriptValue r = value_undefined();
        f(self, static_cast<int32_t>(args.size()), &r, x.get());
        return r;
    };

    // Not a button yet: nothing happens.
    EXPECT_EQ(run(depth->value.native, button, {}).tag, VALUE_UNDEFINED);
    rt()->builtins.button_class = &kTestClipClass;
    EXPECT_EQ(int_of(run(depth->value.native, button, {})), 5);
    EXPECT_EQ(int_of(run(depth->value.native, clip_->script_object, {})), 3 - 16384);

    ScriptValue t = value_undefined();
    value_set_bool(&t, true);
    run(lfd->setter_native, button, {t});
    EXPECT_EQ(reinterpret_cast<TestClip*>(button)->losing_focus_disabled, 1);
    ScriptValue got = run(lfd->getter_native, button, {});
    ASSERT_EQ(got.tag, VALUE_BOOLEAN);
    EXPECT_TRUE(got.boolean);

    ASSERT_EQ(display_remove(root_, DISPLAY_FRAME_SCRIPT, 0, b), 1);
    EXPECT_EQ(run(depth->value.native, button, {}).tag, VALUE_UNDEFINED);
    EXPECT_EQ(run(lfd->getter_native, button, {}).tag, VALUE_UNDEFINED);
    rt()->builtins.button_class = nullptr;
}

}  // namespace
