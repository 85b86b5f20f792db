// Target paths and built-in clip properties over a real display tree: two levels of sprites with
// named children, script objects made through the display list's clip hooks, and shapes with
// bounds for the size properties.
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "display_fixture.h"
#include "lumiq/player_api.h"
#include "player/movie_stream.h"
#include "render/clip_properties.h"
#include "render/target_path.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "support/spent_net.h"

namespace {

struct TestClip {
    ScriptObject header;
    DisplayObject* display;
    ClipState state;
};

// Registered as the class's destroy callback, so the clip state is cleared whenever the allocator
// frees a TestClip.
void test_clip_destroy(ScriptObject* o) { clip_state_clear(&reinterpret_cast<TestClip*>(o)->state); }

// The size field makes object_alloc reserve room for the whole TestClip, not just the leading
// ScriptObject; every other class callback is left null.
const ClassDescriptor kTestClipClass{sizeof(TestClip), test_clip_destroy, nullptr, nullptr, nullptr, nullptr};

// Create hook that display_place calls for each new clip: it allocates a TestClip, links it back
// to its display object and initialises the clip state; if allocation fails it returns null.
ScriptObject* test_create(DisplayObject* obj, const PlaceCommand*, lqCore* player) {
    ScriptObject* o = object_alloc(&kTestClipClass, &player->runtime);
    if (o == nullptr) return nullptr;
    auto* c = reinterpret_cast<TestClip*>(o);
    c->display = obj;
    clip_state_init(&c->state);
    return o;
}
// Forget hook for when the display object lets go of its script object: it clears the back-link so
// later lookups through test_display get null, which the removal checks in
// ClassHooksAnswerPropertiesLevelsAndChildren rely on.
void test_forget(DisplayObject*, ScriptObject* o) { reinterpret_cast<TestClip*>(o)->display = nullptr; }

// The class pointer is compared before casting, so script objects of any other class give null
// instead of being read as a TestClip.
DisplayObject* test_display(const ScriptObject* o) {
    return o->cls == &kTestClipClass ? reinterpret_cast<const TestClip*>(o)->display : nullptr;
}
ClipState* test_state(ScriptObject* o) {
    return o->cls == &kTestClipClass ? &reinterpret_cast<TestClip*>(o)->state : nullptr;
}

// Only the create and forget hooks are supplied; every other display hook stays null.
const DisplayClipOps kTestDisplayOps{test_create, nullptr, nullptr, nullptr, nullptr, test_forget, nullptr, nullptr};
// The property and path code reaches a clip's display object and state only through these two
// lookups.
const ClipObjectOps kTestClipOps{test_display, test_state, nullptr, nullptr, nullptr};

class ClipPropertiesTest : public DisplayFixture {
protected:
    // The hooks go in before any sprite is placed, so each sprite gets a TestClip. The tree is
    // level 0 (root0) holding a→b, c→Box (version 7), Box (version 6) and old→k (version 4), and
    // level 1 (root1) holding a→b; the depth under the view root gives each root its level number.
    void SetUp() override {
        DisplayFixture::SetUp();
        display_set_clip_ops(&kTestDisplayOps);
        clip_set_object_ops(&kTestClipOps);
        v6_ = movie(6);
        v7_ = movie(7);
        v4_ = movie(4);
        root0_ = sprite_at(view_->root, v6_, 0, nullptr);
        a_ = sprite_at(root0_, v6_, 1, "a");
        b_ = sprite_at(a_, v6_, 1, "b");
        c_ = sprite_at(root0_, v6_, 2, "c");
        box6_ = sprite_at(root0_, v6_, 3, "Box");
        box7_ = sprite_at(c_, v7_, 1, "Box");
        root1_ = sprite_at(view_->root, v6_, 1, nullptr);
        l1a_ = sprite_at(root1_, v6_, 1, "a");
        l1b_ = sprite_at(l1a_, v6_, 1, "b");
        old_ = sprite_at(root0_, v4_, 4, "old");
        old_child_ = sprite_at(old_, v4_, 1, "k");
    }
    // The hooks are removed only after the fixture has freed the view and player, which may still
    // call them while tearing clips down.
    void TearDown() override {
        DisplayFixture::TearDown();
        display_set_clip_ops(nullptr);
        clip_set_object_ops(nullptr);
    }

    // Each movie is owned by movies_ through unique_ptr, so the returned pointer stays valid as
    // the vector grows; its version selects the path rules (case folding, dot syntax) checked
    // below.
    MovieStream* movie(int8_t version) {
        movies_.push_back(std::make_unique<MovieStream>());
        movies_.back()->version = version;
        movies_.back()->kind = STREAM_KIND_MOVIE;
        return movies_.back().get();
    }
    // Every definition has 5 frames with 3 loaded; TimelineNameAndReadOnlyProperties reads these
    // back as _totalframes and _framesloaded.
    SpriteDefinition* sprite(MovieStream* owner) {
        sprites_.push_back(std::make_unique<SpriteDefinition>());
        SpriteDefinition* s = sprites_.back().get();
        s->header.type = CHARACTER_SPRITE;
        s->header.id = 1;
        s->header.owner = owner;
        s->frame_count = 5;
        s->frames_loaded = 3;
        return s;
    }
    DisplayObject* sprite_at(DisplayObject* parent, MovieStream* owner, uint32_t depth, const char* name) {
        // PLACE_HAS_NAME is always set; level roots pass a null name, and string_release is then
        // called with null.
        PlaceCommand cmd = place_command(&sprite(owner)->header, depth, PLACE_HAS_CHARACTER | PLACE_HAS_NAME);
        ScriptString* n = name != nullptr ? string_from_cstr(name, player_heap(player_)) : nullptr;
        cmd.name = n;
        DisplayObject* obj = display_place(parent, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player_);
        string_release(n);
        // EXPECT rather than ASSERT, so a failed place is reported while SetUp goes on with a null
        // pointer.
        EXPECT_NE(obj, nullptr);
        return obj;
    }
    // A 100 x 40 pixel rectangle child of `parent`.
    DisplayObject* rect_at(DisplayObject* parent, uint32_t depth) {
        SolidRectCharacter* r = rect_character(9, BoundsRect{0, 0, 2000, 800}, 0, 0, 0);
        // Without an owner movie the clip could not resolve paths (see the orphan case in
        // MalformedAndHugePathsStayBounded); 2000 x 800 twips at 20 twips per pixel is the 100 x
        // 40 pixels the size tests expect.
        r->header.owner = v6_;
        return place(parent, &r->header, depth);
    }

    ScriptValue get(DisplayObject* obj, uint8_t index) {
        // Starting from undefined means a property the getter never writes reads back as
        // undefined, as _soundbuftime does.
        ScriptValue v = value_undefined();
        clip_property_get(obj, index, &v);
        return v;
    }
    double number(DisplayObject* obj, uint8_t index) {
        ScriptValue v = get(obj, index);
        EXPECT_EQ(v.tag, VALUE_NUMBER);
        return fixed_to_double(v.number);
    }
    std::string text(DisplayObject* obj, uint8_t index) {
        ScriptValue v = get(obj, index);
        // Non-string results become a marker text, so a wrong type fails the string comparison
        // readably instead of crashing, and the value is always released.
        std::string s = v.tag == VALUE_STRING ? string_bytes(v.string) : "<not a string>";
        value_release(&v);
        return s;
    }
    void set_number(DisplayObject* obj, uint8_t index, double n) {
        ScriptValue v = value_undefined();
        Fixed32 f;
        // Numbers pass through the Fixed32 conversion before the setter sees them, just as script
        // numbers do.
        fixed_from_double(&f, n);
        value_set_number(&v, f);
        clip_property_set(obj, index, &v);
    }
    void set_text(DisplayObject* obj, uint8_t index, const char* t) {
        ScriptValue v = value_undefined();
        value_set_cstring(&v, t, &player_->context);
        clip_property_set(obj, index, &v);
        value_release(&v);
    }
    // Null when the clip's script object is not a TestClip, such as a shape with no script object.
    ClipState* state(DisplayObject* obj) { return test_state(obj->script_object); }

    std::vector<std::unique_ptr<MovieStream>> movies_;
    std::vector<std::unique_ptr<SpriteDefinition>> sprites_;
    MovieStream *v6_ = nullptr, *v7_ = nullptr, *v4_ = nullptr;
    DisplayObject *root0_ = nullptr, *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *box6_ = nullptr, *box7_ = nullptr;
    DisplayObject *root1_ = nullptr, *l1a_ = nullptr, *l1b_ = nullptr, *old_ = nullptr, *old_child_ = nullptr;
};

TEST_F(ClipPropertiesTest, PathsResolveByTheRulesOfEachSyntax) {
    struct Case {
        const char* from;
        const char* path;
        // For example, from b "../../.." goes b→a→root0 and then above level 0, so it names
        // nothing.
        const char* expect;  // null: names nothing
    } cases[] = {
        {"a", "", "a"},
        {"a", "/", "root0"},
        {"b", "/a/b", "b"},
        {"b", "_root.a.b", "b"},
        {"b", "_root", "root0"},
        {"a", "../c", "c"},
        {"a", "_parent.c", "c"},
        {"b", "..", "a"},
        {"b", "../..", "root0"},
        {"b", "../../..", nullptr},  // above the level root
        {"b", "../../../../../../a", nullptr},
        {"b", "_level1.a", "l1a"},
        {"root0", "_level1/a/b", "l1b"},
        {"b", "_level0", "root0"},
        {"b", "_level2", nullptr},
        {"b", "_level99999999999999999999999", nullptr},
        {"root0", "a.b", "b"},
        {"root0", "a/b/", "b"},
        {"root0", "a//b", nullptr},
        {"root0", "/a/b/zz", nullptr},
        {"root0", "_Root.a", nullptr},  // the keywords are case-sensitive
        {"root0", "_PARENT", nullptr},
        {"root0", "box", "Box6"},  // version 6: caseless
        {"c", "box", nullptr},     // the child's movie is version 7: exact
        {"c", "Box", "Box7"},
        {"old", "k", "k"},
        {"old", "_parent.a", nullptr},  // version 4: no dot syntax
        {"old", "../a", "a"},
    };
    // Box6 and Box7 tell apart the two clips both named Box, in the version 6 and version 7
    // movies.
    const std::pair<const char*, DisplayObject*> named[] = {
        {"a", a_},     {"b", b_},       {"c", c_},       {"root0", root0_}, {"l1a", l1a_},
        {"l1b", l1b_}, {"Box6", box6_}, {"Box7", box7_}, {"old", old_},     {"k", old_child_}};
    auto lookup = [&](const char* n) -> DisplayObject* {
        for (const auto& [key, obj] : named)
            if (std::strcmp(key, n) == 0) return obj;
        return nullptr;
    };
    // Each case is checked twice, on display objects and on script objects, and the two answers
    // must match.
    for (const Case& c : cases) {
        DisplayObject* got = target_resolve_display(lookup(c.from), c.path);
        EXPECT_EQ(got, c.expect != nullptr ? lookup(c.expect) : nullptr) << c.from << " " << c.path;
        // The same through the script objects.
        ScriptObject* o = target_resolve(lookup(c.from)->script_object, c.path);
        EXPECT_EQ(o, got != nullptr ? got->script_object : nullptr) << c.path;
    }
}

TEST_F(ClipPropertiesTest, MalformedAndHugePathsStayBounded) {
    // Long chains of ".." and names walk the tree without trouble.
    std::string path;
    // The first ".." moves b to a, and a has no child called a, so the walk fails on its first
    // name whatever follows.
    for (int i = 0; i < 5000; ++i) path += "../a/";
    path += "b";
    EXPECT_EQ(target_resolve_display(b_, path.c_str()), nullptr);  // b has no child a
    std::string cycle = "/";
    // The leading "/" starts at root0, and each "a/b/../../" goes down two levels and back up, so
    // 20000 segments end where they began.
    for (int i = 0; i < 5000; ++i) cycle += "a/b/../../";
    EXPECT_EQ(target_resolve_display(b_, cycle.c_str()), root0_);
    // Segments are compared on their first 255 bytes.
    const std::string long_name(255, 'x');
    DisplayObject* x = sprite_at(root0_, v6_, 20, long_name.c_str());
    // The 255 x's plus eight y's still find x because only the first 255 bytes are compared, while
    // a single 100000-byte segment of q matches no child.
    EXPECT_EQ(target_resolve_display(root0_, (long_name + "yyyyyyyy").c_str()), x);
    EXPECT_EQ(target_resolve_display(root0_, std::string(100000, 'q').c_str()), nullptr);
    // Dots that are neither ".." nor a separator between names name nothing, and null clips or
    // paths give null.
    EXPECT_EQ(target_resolve_display(root0_, "......"), nullptr);
    EXPECT_EQ(target_resolve_display(root0_, "."), nullptr);
    EXPECT_EQ(target_resolve_display(nullptr, "/"), nullptr);
    EXPECT_EQ(target_resolve_display(root0_, nullptr), nullptr);
    // A clip whose character belongs to no movie resolves nothing.
    SolidRectCharacter* orphan = rect_character(7, BoundsRect{0, 0, 20, 20}, 0, 0, 0);
    DisplayObject* o = place(root0_, &orphan->header, 30);
    EXPECT_EQ(target_resolve_display(o, ""), nullptr);
}

TEST_F(ClipPropertiesTest, LockrootStopsRootAndSlash) {
    // Lockroot on a makes both _root and a leading slash from b stop at a, so "/b" is a's child b.
    // c is not below a, so its root stays root0.
    state(a_)->lockroot = 1;
    EXPECT_EQ(target_resolve_display(b_, "_root"), a_);
    EXPECT_EQ(target_resolve_display(b_, "/b"), b_);
    EXPECT_EQ(target_root_clip(c_), root0_);
}

TEST_F(ClipPropertiesTest, SplitVariableAtTheLastSeparator) {
    struct Case {
        const char* text;
        int32_t version;
        DisplayObject* expect;
        const char* variable;
    } cases[] = {
        {"a/b:v", 6, b_, "v"},     {"a.b.v", 6, b_, "v"},     {"a/v", 6, a_, "v"},
        {"/a:v", 6, a_, "v"},      {"/v", 6, root0_, "v"},    {":v", 6, root0_, "v"},
        {"v", 6, root0_, "v"},     {"a.v", 4, root0_, "a.v"},  // no dot syntax before version 5
        {"zz:v", 6, nullptr, "v"},
    };
    for (const auto& c : cases) {
        // A writable copy is passed because the split takes a mutable buffer; the variable pointer
        // it returns points into that copy.
        std::string buffer = c.text;
        const char* variable = nullptr;
        DisplayObject* got = target_split_variable_display(root0_, buffer.data(), &variable, c.version);
        EXPECT_EQ(got, c.expect) << c.text;
        EXPECT_STREQ(variable, c.variable) << c.text;
    }
    // The empty path before a leading slash names the clip the split starts from, not the root.
    std::string slash = "/v";
    const char* variable = nullptr;
    EXPECT_EQ(target_split_variable_display(b_, slash.data(), &variable, 6), b_);
    EXPECT_STREQ(variable, "v");
}

// The search for the separator of a megabyte of text looks at the CPU-time net: with no net the
// text splits at its only separator, near its start; under a net already spent the search ends at
// its first look and names no clip and no variable.
TEST_F(ClipPropertiesTest, ASplitTheNetEndsNamesNothing) {
    for (const bool spent : {false, true}) {
        SCOPED_TRACE(spent ? "under a spent net" : "with no net");
        // One mebibyte of v follows "a:", so the only separator is at offset 1 and the variable
        // starts at offset 2.
        std::string text = "a:" + std::string(size_t{1} << 20, 'v');
        std::optional<fixture::SpentNet> net;
        // The net exists only while the split runs; the stop limit checked after net.reset() shows
        // that the CPU-time stop outlasts the net.
        if (spent) net.emplace(player_);
        const char* variable = nullptr;
        DisplayObject* got = target_split_variable_display(root0_, text.data(), &variable, 6);
        net.reset();
        if (spent) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(variable, nullptr);
            EXPECT_EQ(px_player_get_stop_limit(player_), PX_STOP_CPU_TIME);
        } else {
            EXPECT_EQ(got, a_);
            // The variable is a pointer into the caller's buffer, not a copy.
            EXPECT_EQ(variable, text.data() + 2);
        }
    }
}

TEST_F(ClipPropertiesTest, TargetAndDotPaths) {
    // The slash form of level 0 omits the level, so root0 is "/" and a is "/a", while the dot form
    // always names the level; level 1 is spelled out in both forms.
    EXPECT_EQ(text(root0_, PROP_TARGET), "/");
    EXPECT_EQ(text(root0_, PROP_DOT_PATH), "_level0");
    EXPECT_EQ(text(a_, PROP_TARGET), "/a");
    EXPECT_EQ(text(b_, PROP_DOT_PATH), "_level0.a.b");
    EXPECT_EQ(text(l1b_, PROP_TARGET), "_level1/a/b");
    EXPECT_EQ(text(root1_, PROP_TARGET), "_level1");
    // The runtime hooks answer the same.
    ScriptHooks hooks{};
    clip_targets_install_hooks(&hooks);
    ScriptString* dot = hooks.clip_dot_path(l1a_->script_object);
    ASSERT_NE(dot, nullptr);
    EXPECT_STREQ(string_bytes(dot), "_level1.a");
    string_release(dot);
    EXPECT_EQ(hooks.clip_parent(b_->script_object), a_->script_object);
    // A level root has no parent, so the hook answers null rather than the view's root.
    EXPECT_EQ(hooks.clip_parent(root0_->script_object), nullptr);
    EXPECT_EQ(hooks.clip_root(b_->script_object), root0_->script_object);
    EXPECT_EQ(hooks.lowest_level_root(&player_->runtime), root0_->script_object);
    EXPECT_EQ(hooks.resolve_target(&player_->runtime, b_->script_object, "_level1.a"), l1a_->script_object);
}

TEST_F(ClipPropertiesTest, PropertyNamesIgnoreCase) {
    // Lookup ignores case, so "_X" and "_ALPHA" match, and "usehandcursor" matches with no
    // underscore; empty and null names give PROP_UNKNOWN.
    EXPECT_EQ(property_index("_x"), PROP_X);
    EXPECT_EQ(property_index("_X"), PROP_X);
    EXPECT_EQ(property_index("_ALPHA"), PROP_ALPHA);
    EXPECT_EQ(property_index("usehandcursor"), PROP_USE_HAND_CURSOR);
    EXPECT_EQ(property_index("_lockroot"), PROP_LOCKROOT);
    EXPECT_EQ(property_index("_xx"), PROP_UNKNOWN);
    EXPECT_EQ(property_index(""), PROP_UNKNOWN);
    EXPECT_EQ(property_index(nullptr), PROP_UNKNOWN);
}

TEST_F(ClipPropertiesTest, PositionAcceptsOnlyFiniteNumbers) {
    // _x is in pixels and matrix.tx in twips: 10.5 × 20 = 210.
    set_number(a_, PROP_X, 10.5);
    EXPECT_EQ(a_->matrix.tx, 210);
    EXPECT_DOUBLE_EQ(number(a_, PROP_X), 10.5);
    EXPECT_EQ(state(a_)->script_transformed, 1);
    for (double bad : {static_cast<double>(NAN), static_cast<double>(INFINITY), -static_cast<double>(INFINITY)}) {
        // NaN and both infinities are rejected, so tx keeps its 210.
        set_number(a_, PROP_X, bad);
        EXPECT_EQ(a_->matrix.tx, 210);
    }
    ScriptValue undef = value_undefined();
    clip_property_set(a_, PROP_Y, &undef);
    EXPECT_EQ(a_->matrix.ty, 0);
    set_text(box7_, PROP_X, "abc");  // NaN in version 7 content
    EXPECT_EQ(box7_->matrix.tx, 0);
    // 2e9 pixels is 4e10 twips, beyond the int32 range, so tx and ty clamp at INT32_MAX and
    // INT32_MIN.
    set_number(a_, PROP_Y, 2e9);  // beyond the twips range: saturates, never wraps
    EXPECT_EQ(a_->matrix.ty, INT32_MAX);
    set_number(a_, PROP_Y, -2e9);
    EXPECT_EQ(a_->matrix.ty, INT32_MIN);
}

TEST_F(ClipPropertiesTest, ScaleAndRotationRebuildTheMatrix) {
    EXPECT_DOUBLE_EQ(number(a_, PROP_XSCALE), 100);
    // 50 % in 16.16 fixed point is 0.5 = 0x8000; the y scale in d is untouched at 1.0 = 0x10000.
    set_number(a_, PROP_XSCALE, 50);
    EXPECT_EQ(a_->matrix.a, 0x8000);
    EXPECT_EQ(a_->matrix.d, 0x10000);
    // 270 reads back as -90. With x scale 0.5 and y scale 1, b = 0.5 × sin(-90) = -0.5 and c = -1
    // × sin(-90) = 1.0.
    set_number(a_, PROP_ROTATION, 270);
    EXPECT_DOUBLE_EQ(number(a_, PROP_ROTATION), -90);
    EXPECT_NEAR(a_->matrix.b / 65536.0, -0.5, 1e-3);
    EXPECT_NEAR(a_->matrix.c / 65536.0, 1.0, 1e-3);
    struct Case {
        double in;
        double out;
    } rotations[] = {{NAN, 0},     {INFINITY, 0}, {-INFINITY, 0},
                     {180, 180},   {-180, -180},  {540, 180},
                     {-540, -180}, {725, 5},      {1e9, std::remainder(1e9, 360.0)}};
    for (const auto& r : rotations) {
        set_number(b_, PROP_ROTATION, r.in);
        EXPECT_NEAR(number(b_, PROP_ROTATION), r.out, 1e-3) << r.in;
    }
    ScriptValue null_value = value_undefined();
    value_set_null(&null_value);
    // Null is ignored: the rotation keeps its last value, the remainder of 1e9.
    clip_property_set(b_, PROP_ROTATION, &null_value);
    EXPECT_NEAR(number(b_, PROP_ROTATION), std::remainder(1e9, 360.0), 1e-3);
    // Huge scales saturate; with a half turn the sign follows the cosine rather than wrapping.
    set_number(c_, PROP_ROTATION, 180);
    // At 180 degrees the cosine is -1, so -1e12 % gives a huge positive a that clamps to
    // 0x7FFFFFFF; +1e12 clamps to -0x7FFFFFFF, the same size with the opposite sign.
    set_number(c_, PROP_XSCALE, -1e12);
    EXPECT_EQ(c_->matrix.a, 0x7FFFFFFF);
    set_number(c_, PROP_XSCALE, 1e12);
    EXPECT_EQ(c_->matrix.a, -0x7FFFFFFF);
    // A NaN y scale leaves d as the half-turn cosine times 100 %, i.e. -1.0 in 16.16.
    set_number(c_, PROP_YSCALE, NAN);
    EXPECT_EQ(c_->matrix.d, -0x10000);
}

TEST_F(ClipPropertiesTest, ShapeWithoutScriptObjectReadsItsMatrix) {
    // A rectangle placed through place gets no TestClip, so the properties come from its matrix
    // alone.
    DisplayObject* r = rect_at(a_, 5);
    r->matrix = AffineMatrix{0, 0x20000, -0x10000, 0, 0, 0};  // rotated 90, x scale 2
    // x scale = √(a² + b²) = 2 → 200, y scale = √(c² + d²) = 1 → 100, rotation = atan2(b, a) = 90.
    EXPECT_NEAR(number(r, PROP_XSCALE), 200, 0.01);
    EXPECT_NEAR(number(r, PROP_YSCALE), 100, 0.01);
    EXPECT_NEAR(number(r, PROP_ROTATION), 90, 0.01);
    // Keeping the 90 degree rotation at 100 % puts 1.0 in b.
    set_number(r, PROP_XSCALE, 100);
    EXPECT_NEAR(r->matrix.b / 65536.0, 1.0, 1e-3);
    EXPECT_EQ(text(r, PROP_NAME), "");
}

TEST_F(ClipPropertiesTest, AlphaPercentAndItsLimits) {
    // 50 % of the 256 full multiplier is 128; any multiplier other than full sets CXFORM_HAS_MULT.
    set_number(a_, PROP_ALPHA, 50);
    EXPECT_EQ(a_->cxform.mult_a, 128);
    EXPECT_DOUBLE_EQ(number(a_, PROP_ALPHA), 50);
    EXPECT_NE(a_->cxform.flags & CXFORM_HAS_MULT, 0u);
    // Negative alpha is kept as a negative multiplier, and NaN leaves the previous -128.
    set_number(a_, PROP_ALPHA, -50);
    EXPECT_EQ(a_->cxform.mult_a, -128);
    set_number(a_, PROP_ALPHA, NAN);
    EXPECT_EQ(a_->cxform.mult_a, -128);
    // Far beyond 100 %: the multiplier stays at its largest value instead of wrapping negative.
    set_number(a_, PROP_ALPHA, 20000);
    EXPECT_EQ(a_->cxform.mult_a, INT16_MAX);
    set_number(a_, PROP_ALPHA, INFINITY);
    EXPECT_EQ(a_->cxform.mult_a, INT16_MAX);
    set_number(a_, PROP_ALPHA, -INFINITY);
    EXPECT_EQ(a_->cxform.mult_a, INT16_MIN);
    // 100 % is the neutral 256, so the multiply flag is cleared again.
    set_number(a_, PROP_ALPHA, 100);
    EXPECT_EQ(a_->cxform.flags & CXFORM_HAS_MULT, 0u);
}

TEST_F(ClipPropertiesTest, VisibleTakesTheLowByte) {
    // 256 has a low byte of 0, so the clip is hidden, and 257 shows it again; reads come back as a
    // boolean.
    set_number(a_, PROP_VISIBLE, 256);
    EXPECT_EQ(a_->visible, 0);
    ScriptValue v = get(a_, PROP_VISIBLE);
    EXPECT_EQ(v.tag, VALUE_BOOLEAN);
    EXPECT_EQ(v.boolean, 0);
    set_number(a_, PROP_VISIBLE, 257);
    EXPECT_EQ(a_->visible, 1);
}

TEST_F(ClipPropertiesTest, WidthAndHeight) {
    // The 100 x 40 pixel rectangle under a gives a its bounds.
    rect_at(a_, 5);
    EXPECT_DOUBLE_EQ(number(a_, PROP_WIDTH), 100);
    EXPECT_DOUBLE_EQ(number(a_, PROP_HEIGHT), 40);
    // Width 50 of a content width of 100 sets the x scale to 50 % and leaves y at 100 %.
    set_number(a_, PROP_WIDTH, 50);
    EXPECT_NEAR(number(a_, PROP_XSCALE), 50, 0.01);
    EXPECT_NEAR(number(a_, PROP_YSCALE), 100, 0.01);
    EXPECT_NEAR(number(a_, PROP_WIDTH), 50, 0.05);
    for (double bad : {static_cast<double>(NAN), -1.0}) {
        // NaN and negative sizes are ignored, so the height stays at 40.
        set_number(a_, PROP_HEIGHT, bad);
        EXPECT_NEAR(number(a_, PROP_HEIGHT), 40, 0.05);
    }
    // Rotated a quarter turn, _width is the vertical extent of the content.
    set_number(a_, PROP_XSCALE, 100);
    set_number(a_, PROP_ROTATION, 90);
    EXPECT_NEAR(number(a_, PROP_WIDTH), 40, 0.1);
    // The scales are solved as if both applied to both axes: x = 20 px / (W|cos| + H|sin|) = 20/40,
    // y = Ht / (W|sin| + H|cos|) = 100/100.
    set_number(a_, PROP_WIDTH, 20);
    EXPECT_NEAR(number(a_, PROP_XSCALE), 50, 0.01);
    EXPECT_NEAR(number(a_, PROP_YSCALE), 100, 0.01);
    EXPECT_NEAR(number(a_, PROP_ROTATION), 90, 0.01);
    // Empty bounds read 0 and ignore writes; a level root ignores writes.
    EXPECT_DOUBLE_EQ(number(b_, PROP_WIDTH), 0);
    set_number(b_, PROP_WIDTH, 30);
    EXPECT_DOUBLE_EQ(number(b_, PROP_XSCALE), 100);
    rect_at(root1_, 9);
    // Even with a 100 pixel rectangle under it, the level-1 root ignores the width write.
    set_number(root1_, PROP_WIDTH, 30);
    EXPECT_DOUBLE_EQ(number(root1_, PROP_WIDTH), 100);
    // A clip whose children have no bounds either: ignored.
    set_number(c_, PROP_WIDTH, 10);
    EXPECT_DOUBLE_EQ(number(c_, PROP_XSCALE), 100);
}

TEST_F(ClipPropertiesTest, TimelineNameAndReadOnlyProperties) {
    // The frame counts come from the definition made by sprite(): 5 frames, 3 loaded, starting at
    // frame 1.
    EXPECT_DOUBLE_EQ(number(a_, PROP_CURRENTFRAME), 1);
    ScriptValue v = get(a_, PROP_TOTALFRAMES);
    EXPECT_EQ(v.tag, VALUE_NUMBER);
    EXPECT_EQ(fixed_to_int(v.number), 5);
    EXPECT_DOUBLE_EQ(number(a_, PROP_FRAMESLOADED), 3);
    // _currentframe and _target are read-only here, so both writes leave the values as they were.
    set_number(a_, PROP_CURRENTFRAME, 4);
    set_number(a_, PROP_TARGET, 4);
    EXPECT_DOUBLE_EQ(number(a_, PROP_CURRENTFRAME), 1);
    EXPECT_EQ(text(a_, PROP_TARGET), "/a");
    EXPECT_EQ(get(a_, PROP_SOUNDBUFTIME).tag, VALUE_UNDEFINED);
    // Index 77 matches no property and reads as the number 0.
    EXPECT_EQ(fixed_to_int(get(a_, 77).number), 0);  // unknown index reads 0
    EXPECT_EQ(text(a_, PROP_DROPTARGET), "");
    // Renaming takes effect in path lookup at once: the version 6 caseless match finds "RENAMED",
    // and the old name finds nothing.
    set_text(a_, PROP_NAME, "renamed");
    EXPECT_EQ(text(a_, PROP_NAME), "renamed");
    EXPECT_EQ(target_resolve_display(root0_, "RENAMED"), a_);
    EXPECT_EQ(target_resolve_display(root0_, "a"), nullptr);
    EXPECT_EQ(text(a_, PROP_URL), "<not a string>");  // the movie has no URL
}

TEST_F(ClipPropertiesTest, QualityAndFocusRect) {
    // "medium" sets view quality 1 and reads back in upper case; "best" is not accepted, so the
    // quality stays 1.
    set_text(a_, PROP_QUALITY, "medium");
    EXPECT_EQ(view_->quality, 1);
    EXPECT_EQ(text(a_, PROP_QUALITY), "MEDIUM");
    set_text(a_, PROP_QUALITY, "best");
    EXPECT_EQ(view_->quality, 1);
    // _highquality 1 maps to view quality 2; 7 is out of range and ignored; 0 reads back as "LOW".
    set_number(a_, PROP_HIGHQUALITY, 1);
    EXPECT_EQ(view_->quality, 2);
    EXPECT_EQ(fixed_to_int(get(a_, PROP_HIGHQUALITY).number), 1);
    set_number(a_, PROP_HIGHQUALITY, 7);
    EXPECT_EQ(view_->quality, 2);
    set_number(a_, PROP_HIGHQUALITY, 0);
    EXPECT_EQ(text(a_, PROP_QUALITY), "LOW");

    // A clip below the root reads null while its focus rect is inherited, and the level root reads
    // true.
    EXPECT_EQ(get(a_, PROP_FOCUSRECT).tag, VALUE_NULL);
    ScriptValue root_focus = get(root0_, PROP_FOCUSRECT);
    EXPECT_EQ(root_focus.tag, VALUE_BOOLEAN);
    EXPECT_EQ(root_focus.boolean, 1);
    set_number(a_, PROP_FOCUSRECT, 0);
    EXPECT_EQ(state(a_)->focus_rect, CLIP_FOCUSRECT_OFF);
    ScriptValue undef = value_undefined();
    // Undefined resets the focus rect to inherit instead of being ignored.
    clip_property_set(a_, PROP_FOCUSRECT, &undef);
    EXPECT_EQ(state(a_)->focus_rect, CLIP_FOCUSRECT_INHERIT);
}

TEST_F(ClipPropertiesTest, ButtonFlagsOnlyBelowARoot) {
    set_number(a_, PROP_ENABLED, 0);
    EXPECT_EQ(state(a_)->enabled, 0);
    ScriptValue undef = value_undefined();
    // Undefined turns enabled back on.
    clip_property_set(a_, PROP_ENABLED, &undef);
    EXPECT_EQ(state(a_)->enabled, 1);
    // The hand cursor flag cannot be changed on a level root, so it stays 1.
    set_number(root0_, PROP_USE_HAND_CURSOR, 0);
    EXPECT_EQ(state(root0_)->use_hand_cursor, 1);
    set_number(a_, PROP_TRACK_AS_MENU, 1);
    EXPECT_EQ(get(a_, PROP_TRACK_AS_MENU).boolean, 1);
}

TEST_F(ClipPropertiesTest, MouseInTheClipsOwnSpace) {
    // A pointer at (10, 5) pixels is (200, 100) twips, and the clip has scale 2 with a 100 twip x
    // offset.
    stage_->focus.pointer_x = 10;
    stage_->focus.pointer_y = 5;
    a_->matrix = AffineMatrix{0x20000, 0, 0, 0x20000, 100, 0};
    EXPECT_EQ(fixed_to_int(get(a_, PROP_XMOUSE).number), 2);  // (200 - 100) / 2 twips = 2.5 px
    // y: 100 / 2 = 50 twips = 2.5 pixels, which reads as 2.
    EXPECT_EQ(fixed_to_int(get(a_, PROP_YMOUSE).number), 2);
    stage_->focus.pointer_x = FOCUS_NO_POINTER;
    // Truncation is toward zero, so -2.5 pixels reads as -2.
    EXPECT_EQ(fixed_to_int(get(a_, PROP_XMOUSE).number), -2);  // the stage origin: -100 / 2 twips
}

TEST_F(ClipPropertiesTest, ClassHooksAnswerPropertiesLevelsAndChildren) {
    ScriptObject* a = a_->script_object;
    ScriptValue v = value_undefined();
    // A return of 1 means the hook handled the name and filled v; 0 leaves it to generic lookup.
    ASSERT_EQ(clip_class_get(a, "_parent", 0, &v), 1);
    EXPECT_EQ(v.object, root0_->script_object);
    ASSERT_EQ(clip_class_get(a, "_level1", 0, &v), 1);
    EXPECT_EQ(v.object, root1_->script_object);
    // Only level names that exist and are spelled exactly are handled, so "_level1x" and "_level7"
    // are not.
    EXPECT_EQ(clip_class_get(a, "_level1x", 0, nullptr), 0);
    EXPECT_EQ(clip_class_get(a, "_level7", 0, nullptr), 0);
    ASSERT_EQ(clip_class_get(a, "B", 0, &v), 1);  // version 6 child: caseless
    EXPECT_EQ(v.object, b_->script_object);
    EXPECT_EQ(clip_class_get(a, "nothing", 0, nullptr), 0);
    ASSERT_EQ(clip_class_get(a, "_X", 0, &v), 1);
    EXPECT_EQ(v.tag, VALUE_NUMBER);
    value_release(&v);
    ScriptValue seven = value_undefined();
    value_set_int(&seven, 7);
    // 7 pixels is 140 twips.
    EXPECT_EQ(clip_class_set(a, "_x", 0, &seven), 1);
    EXPECT_EQ(a_->matrix.tx, 140);
    // Names that are neither properties nor children are not handled, so the write is left to
    // ordinary members.
    EXPECT_EQ(clip_class_set(a, "custom", 0, &seven), 0);
    // Once the instance is gone the hooks handle nothing.
    ScriptObject* held = object_retain(b_->script_object);
    display_remove(a_, DISPLAY_FRAME_SCRIPT, 1, nullptr);
    EXPECT_EQ(clip_class_get(held, "_x", 0, nullptr), 0);
    get_property_by_index(held, PROP_X, &v);
    EXPECT_EQ(v.tag, VALUE_UNDEFINED);
    EXPECT_EQ(target_resolve(held, ""), nullptr);
    object_release(held);
}

// An object value passes through as is, a string is resolved as a path from the given clip, and
// the empty path names that clip itself.
TEST_F(ClipPropertiesTest, ValueToClip) {
    ScriptValue v = value_undefined();
    value_set_object(&v, b_->script_object);
    EXPECT_EQ(vm_value_to_clip(root0_->script_object, &v, player_), b_->script_object);
    value_set_cstring(&v, "a.b", &player_->context);
    EXPECT_EQ(vm_value_to_clip(root0_->script_object, &v, player_), b_->script_object);
    value_set_cstring(&v, "", &player_->context);
    EXPECT_EQ(vm_value_to_clip(root0_->script_object, &v, player_), root0_->script_object);
    value_release(&v);
}

}  // namespace
