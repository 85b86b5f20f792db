// Color and Button as content uses them: a production-wired player plays a file whose frame script
// recolours clips and reads buttons the timeline placed. What a Color changed is read back through
// getTransform and getRGB, and through the display object itself where script cannot see it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/script_content.h"
#include "contentwriter/definition_tags.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using Traces = std::vector<std::string>;

// A red square; the sprite "a" showing it at depth 3 and the button "b" showing it at depth 5.
std::vector<uint8_t> clip_and_button_tags() {
    fixture::TagWriter t(6);
    t.define_shape_rect(1, {0, 400, 0, 400}, 255, 0, 0);
    fixture::TagWriter body(6);
    fixture::PlaceObject2 shape;
    shape.character = 1;
    body.place_object2(shape).show_frame().end();
    t.define_sprite(2, 1, body);
    t.tag(swfout::TAG_DEFINE_BUTTON2,
          swfout::define_button2_data(4, false, {{swfout::BUTTON_STATE_UP | swfout::BUTTON_STATE_HIT, 1, 1, {}}}));
    fixture::PlaceObject2 a;
    a.depth = 3;
    a.character = 2;
    a.name = "a";
    t.place_object2(a);
    fixture::PlaceObject2 b;
    b.depth = 5;
    b.character = 4;
    b.name = "b";
    t.place_object2(b);
    return t.bytes();
}

// The script's helper that prints a transform object as "ra ga ba aa rb gb bb ab".
const char kShow[] = R"(
    function show(t) {
        trace(t.ra + " " + t.ga + " " + t.ba + " " + t.aa + " " + t.rb + " " + t.gb + " " + t.bb + " " + t.ab);
    }
)";

Traces run(fixture::ContentPlayer& p, const std::string& source) {
    EXPECT_EQ(p.open(script_content::movie(kShow + source, 6, clip_and_button_tags())), 0);
    p.step();
    return p.take_traces();
}

TEST(ColorButtonTest, ColorReadsAndChangesTheTargetsColourTransform) {
    struct Case {
        const char* name;
        const char* script;
        Traces expected;
    } cases[] = {
        {"setRGB keeps alpha and zeroes the colour multipliers",
         "var c = new Color(a); c.setTransform({aa: 50, ab: 7});"
         "c.setRGB(0xFF8040); trace(c.getRGB()); show(c.getTransform());"
         "c.setRGB(0x12345678); trace(c.getRGB());"
         "c.setRGB(-1); trace(c.getRGB()); c.setRGB(0); trace(c.getRGB());",
         {"16744512", "0 0 0 50 255 128 64 7", "3430008", "16777215", "0"}},
        {"setTransform converts percentages and offsets",
         "var c = new Color(a);"
         "c.setTransform({ra: 33, ga: -50, ba: 2e9, aa: -2e9, rb: 70000, gb: -1, bb: NaN, ab: Infinity});"
         "show(c.getTransform()); trace(c.getRGB());",
         // 33 x 256 / 100 keeps 84, which reads back 32; out-of-range multipliers hold at the field's
         // limits; offsets keep their low 16 bits; NaN and the infinities count as 0; getRGB adds
         // the signed offsets.
         {"32 -50 12799 -12800 4464 -1 0 0", "292552448"}},
        {"members absent, undefined or null leave their fields",
         "var c = new Color(a); c.setTransform({ra: 33, ga: -50, rb: 70000, bb: 9});"
         "c.setTransform({ra: undefined, ga: null, bb: -Infinity, aa: 100}); show(c.getTransform());"
         "c.setTransform(5); show(c.getTransform());",
         {"32 -50 100 100 4464 0 0 0", "32 -50 100 100 4464 0 0 0"}},
        {"a path resolves from the current clip",
         "var c = new Color('a'); c.setRGB(0x010203); trace(c.getRGB()); show(new Color(a).getTransform());",
         {"66051", "0 0 0 100 1 2 3 0"}},
        {"no target, no answers",
         "var m = new Color('nowhere'); trace(m.getRGB()); trace(m.getTransform()); m.setRGB(0xFFFFFF);"
         "trace(typeof Color(a)); show(new Color(a).getTransform());",
         {"undefined", "undefined", "undefined", "100 100 100 100 0 0 0 0"}},
        {"a target that left the display list is not touched",
         "var e = createEmptyMovieClip('e', 7); var c = new Color(e); e.removeMovieClip();"
         "c.setRGB(0xFFFFFF); trace(c.getRGB()); trace(c.getTransform());",
         {"undefined", "undefined"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fixture::ContentPlayer p;
        EXPECT_EQ(run(p, k.script), k.expected);
    }
}

// The colour transform reaches the display object the renderer draws, and the timeline does not
// recolour an instance script has recoloured, through a Color or through _alpha.
TEST(ColorButtonTest, ScriptColourHoldsAgainstTheTimeline) {
    struct Case {
        const char* source;
        int16_t mult_r, mult_a, add_r, add_g;
    } cases[] = {
        {"var c = new Color(a); c.setRGB(0x00FF00);", 0, 256, 0, 255},
        {"a._alpha = 25;", 256, 64, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.source);
        fixture::ContentPlayer p;
        // The same file with a second frame that moves "a" with a colour transform of its own.
        fixture::SwfHeader h;
        h.frame_count = 2;
        fixture::SwfWriter w(h);
        w.raw(clip_and_button_tags());
        const ascript::CompileResult r = ascript::compile_script(k.source, "test.as");
        ASSERT_TRUE(r.ok) << r.error.text();
        w.do_action(r.code).show_frame();
        fixture::PlaceObject2 move;
        move.move = true;
        move.depth = 3;
        move.cxform = fixture::SwfCxform{};
        move.cxform->add_r = 200;
        move.cxform->has_add = true;
        w.place_object2(move).show_frame();
        w.end();
        ASSERT_EQ(p.open(w.finish()), 0);
        p.step();
        p.step();
        auto* view = static_cast<RenderView*>(p.stage()->render_view);
        ASSERT_NE(view, nullptr);
        DisplayObject* level = view->root->first_child;
        ASSERT_NE(level, nullptr);
        DisplayObject* a = display_find_child_by_depth(level, 3);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->cxform.mult_r, k.mult_r);
        EXPECT_EQ(a->cxform.mult_a, k.mult_a);
        EXPECT_EQ(a->cxform.add_r, k.add_r);
        EXPECT_EQ(a->cxform.add_g, k.add_g);
    }
}

TEST(ColorButtonTest, ButtonMembersWorkOnLiveButtonsOnly) {
    fixture::ContentPlayer p;
    EXPECT_EQ(run(p,
                  "trace(b.getDepth()); trace(a.getDepth());"
                  "trace(b.losingFocusDisabled); b.losingFocusDisabled = true; trace(b.losingFocusDisabled);"
                  "b.losingFocusDisabled = 0; trace(b.losingFocusDisabled);"
                  "var g = Button.prototype.getDepth; a.g = g; trace(a.g());"
                  "trace(typeof Button);"),
              (Traces{"-16379", "-16381", "false", "true", "false", "undefined", "function"}));
}

}  // namespace
