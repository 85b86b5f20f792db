// The Selection, Stage and System objects of a production-wired player as content uses them: their
// members, Stage's canvas-mode texts over the player's view, System.capabilities from the host's
// entries and the player's language, and useCodepage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/script_content.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "support/content_player.h"

namespace {

using Traces = std::vector<std::string>;

class SystemObjectsTest : public ::testing::Test {
protected:
    Traces run(const std::string& source) { return script_content::run(p, source); }

    // The names of a _global object's own members, in order, each checked for DontEnum and
    // DontDelete.
    std::vector<std::string> member_names(const char* global_name) {
        std::vector<std::string> out;
        MemberEntry* g = member_lookup_cstr(p.player()->runtime.global->members, global_name, false);
        EXPECT_TRUE(g != nullptr && g->value.tag == VALUE_OBJECT) << global_name;
        if (g == nullptr || g->value.tag != VALUE_OBJECT) return out;
        for (MemberEntry* e = g->value.object->members->first; e != nullptr; e = e->next) {
            const std::string name(string_bytes(e->name), e->name->length);
            EXPECT_EQ(e->flags & 7, 3) << name;
            out.push_back(name);
        }
        return out;
    }

    fixture::ContentPlayer p;
};

TEST_F(SystemObjectsTest, MembersInRegistrationOrder) {
    ASSERT_EQ(p.open(script_content::movie("")), 0);
    p.step();
    EXPECT_EQ(member_names("Stage"), (std::vector<std::string>{"addListener", "removeListener", "_listeners", "align",
                                                               "scaleMode", "width", "height"}));
    EXPECT_EQ(member_names("Selection"),
              (std::vector<std::string>{"addListener", "getBeginIndex", "getCaretIndex", "getEndIndex", "getFocus",
                                        "removeListener", "setFocus", "setSelection", "_listeners"}));
}

RenderView* view_of(fixture::ContentPlayer& q) { return static_cast<RenderView*>(q.stage()->render_view); }

TEST(SystemObjectsStageTest, AlignAndScaleModeChangeOnlyTheirBitsOfTheCanvasMode) {
    const uint32_t other = 0x1000;  // a bit the player API owns (rotation)
    struct Case {
        const char* script;
        uint32_t mode_before;
        Traces expected;
        uint32_t mode_after;
    } cases[] = {
        {"Stage.align = 'tl'; trace(Stage.align);", other, {"LT"}, other | 16},
        {"Stage.align = 'C'; trace(Stage.align);", other | 16, {"LT"}, other | 16},
        {"Stage.align = 'br'; trace(Stage.align);", other | 1, {"RB"}, other | 1 | 144},
        {"Stage.align = 'T'; trace(Stage.align);", other | 144, {"T"}, other | 32},
        {"trace('[' + Stage.align + ']');", other | 80, {"[]"}, other | 80},
        {"Stage.scaleMode = 'NOSCALE'; trace(Stage.scaleMode);", other | 32, {"noScale"}, other | 32 | 1},
        {"Stage.scaleMode = 'other'; trace(Stage.scaleMode);", other | 1, {"noScale"}, other | 1},
        {"Stage.scaleMode = 'exactFit'; trace(Stage.scaleMode);", other | 32, {"exactFit"}, other | 32 | 0x101},
        {"Stage.scaleMode = 'noBorder'; trace(Stage.scaleMode);", other, {"noBorder"}, other | 0x100},
        {"Stage.scaleMode = 'showAll'; trace(Stage.scaleMode);", other | 0x101, {"showAll"}, other},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        fixture::ContentPlayer q;
        ASSERT_EQ(q.open(script_content::movie(k.script)), 0);
        view_of(q)->canvas_mode = k.mode_before;
        q.step();
        EXPECT_EQ(q.take_traces(), k.expected);
        EXPECT_EQ(view_of(q)->canvas_mode, k.mode_after);
    }
}

// Every alignment name sets its own value and reads back as that value's name, in any case, and
// every one of the sixteen alignment values reads as its name (the values without one as "").
TEST(SystemObjectsStageTest, EveryAlignmentNameAndValueMapsBothWays) {
    const uint32_t other = 0x1000 | 1;  // rotation and noScale: bits align leaves alone
    struct Set {
        const char* text;
        uint32_t align;  // 0: the text is no alignment and changes nothing
        const char* reads;
    } sets[] = {
        {"T", 32, "T"},    {"b", 128, "B"},   {"L", 64, "L"},   {"r", 96, "R"},    {"TL", 16, "LT"},
        {"lt", 16, "LT"},  {"tR", 48, "RT"},  {"RT", 48, "RT"}, {"BL", 112, "LB"}, {"Lb", 112, "LB"},
        {"BR", 144, "RB"}, {"rb", 144, "RB"}, {"C", 0, ""},     {"TLB", 0, ""},    {"", 0, ""},
    };
    for (const Set& k : sets) {
        SCOPED_TRACE(k.text);
        fixture::ContentPlayer q;
        ASSERT_EQ(q.open(script_content::movie("Stage.align = '" + std::string(k.text) + "'; trace(Stage.align);")), 0);
        // 80 has no name: whatever a name sets shows.
        view_of(q)->canvas_mode = other | 80;
        q.step();
        EXPECT_EQ(q.take_traces(), Traces{k.reads});
        EXPECT_EQ(view_of(q)->canvas_mode, other | (k.align != 0 ? k.align : 80));
    }
    const char* const names[16] = {"", "LT", "T", "RT", "L", "", "R", "LB", "B", "RB", "", "", "", "", "", ""};
    for (uint32_t value = 0; value < 16; ++value) {
        SCOPED_TRACE(value << 4);
        fixture::ContentPlayer q;
        ASSERT_EQ(q.open(script_content::movie("trace(Stage.align);")), 0);
        view_of(q)->canvas_mode = other | value << 4;
        q.step();
        EXPECT_EQ(q.take_traces(), Traces{names[value]});
    }
}

TEST(SystemObjectsStageTest, SizesFollowTheScaleMode) {
    fixture::ContentPlayer q;
    ASSERT_EQ(q.open(script_content::movie("trace(Stage.width); trace(Stage.height); Stage.scaleMode = 'noScale';"
                                           "trace(Stage.width); trace(Stage.height); Stage.scaleMode = 'showAll';"
                                           "trace(Stage.width);",
                                           6, {}, 241, 321)),
              0);
    q.step();
    const RenderView* v = view_of(q);
    // showAll: the movie's own size; noScale: the canvas's.
    EXPECT_EQ(q.take_traces(),
              (Traces{"241", "321", std::to_string(v->canvas.width), std::to_string(v->canvas.height), "241"}));
}

TEST_F(SystemObjectsTest, CapabilitiesComeFromTheHostAndThePlayerAndAreBuiltOnce) {
    lqCore* player = p.player();
    px_player_set_language(player, 10);
    player->fl_callbacks.fl_softkeycount = [](lqCore*) { return int32_t{2}; };
    const char* script =
        "var c = System.capabilities; trace(c == System.capabilities); trace(c == PXExt.capabilities);"
        "trace(c.hasAudio); trace(c.hasMP3); trace(c.version); trace(c.softKeyCount); trace(c.hasStylus);"
        "trace(c.hasNetwork); trace(c.language); c.language = 'ZH-cn'; trace(c.language);"
        "c.language = 'xx'; trace(c.language); trace(System.other);";
    EXPECT_EQ(run(script), (Traces{"true", "true", "false", "false", "5.2.9", "2", "true", "false", "ko", "zh-CN",
                                   "zh-CN", "undefined"}));
    EXPECT_EQ(player->language_index, 15u);

    // A host that plays sound of its own, without soft keys, on the last language index.
    fixture::ContentPlayer q;
    q.player()->callbacks.has_audio = [] {};
    px_player_set_language(q.player(), 20);
    EXPECT_EQ(script_content::run(q,
                                  "var c = System.capabilities; trace(c.hasAudio); trace(c.softKeyCount);"
                                  "trace(c.language);"),
              (Traces{"true", "-1", "xu"}));
}

TEST_F(SystemObjectsTest, UseCodepageIsThePlayersFlag) {
    p.player()->runtime.use_codepage = 0;
    EXPECT_EQ(run("trace(System.useCodepage); System.useCodepage = 5; trace(System.useCodepage);"),
              (Traces{"false", "true"}));
    EXPECT_EQ(p.player()->runtime.use_codepage, 1);
}

TEST_F(SystemObjectsTest, SelectionWithoutFocus) {
    EXPECT_EQ(run("trace(Selection.getBeginIndex()); trace(Selection.getFocus()); trace(Selection.setFocus());"
                  "trace(Selection.setFocus('nowhere'));"),
              (Traces{"-1", "null", "false", "true"}));
}

// Focus moves through Selection.setFocus: the old focus hears onKillFocus with the new one, the
// new one onSetFocus with the old, then the Selection listeners (old, new), in that order at each
// change; a move to the focus itself changes nothing, a plain clip takes the focus only with
// focusEnabled, and a target that is not found clears it.
TEST_F(SystemObjectsTest, SetFocusNotifiesInOrderAndLeavesTheFocusOnTheTarget) {
    EXPECT_EQ(run(R"(
        Selection.addListener({onSetFocus: function(was, now) { trace("sel " + was + " > " + now); }});
        for (var i = 0; i < 3; i++) {
            createTextField("t" + i, i + 1, i * 30, 0, 20, 20);
            var t = this["t" + i];
            t.type = "input";
            t.onSetFocus = function(was) { trace("set " + this._name + " from " + was); };
            t.onKillFocus = function(now) { trace("kill " + this._name + " to " + now); };
        }
        createEmptyMovieClip("plain", 10);
        trace(Selection.setFocus(t0));
        trace(Selection.setFocus(t2));
        trace(Selection.setFocus(t2));
        trace(Selection.setFocus(plain));
        plain.focusEnabled = true;
        trace(Selection.setFocus(plain));
        trace(Selection.setFocus(t1));
        trace(Selection.getFocus());
        trace(Selection.setFocus("nowhere"));
        trace(Selection.getFocus());
    )"),
              (Traces{"set t0 from null",
                      "sel null > _level0.t0",
                      "true",
                      "kill t0 to _level0.t2",
                      "set t2 from _level0.t0",
                      "sel _level0.t0 > _level0.t2",
                      "true",
                      "true",
                      "false",
                      "kill t2 to _level0.plain",
                      "sel _level0.t2 > _level0.plain",
                      "true",
                      "set t1 from _level0.plain",
                      "sel _level0.plain > _level0.t1",
                      "true",
                      "_level0.t1",
                      "kill t1 to null",
                      "sel _level0.t1 > null",
                      "true",
                      "null"}));
}

}  // namespace
