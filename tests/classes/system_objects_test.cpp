// The Selection, Stage and System objects with the player's hooks stood in for by small fakes:
// member tables, Stage's canvas-mode texts, System.capabilities and useCodepage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/selection_object.h"
#include "classes/stage_object.h"
#include "classes/system_object.h"
#include "runtime/global_fixture.h"

namespace {

uint32_t g_mode = 0;
int g_mode_writes = 0;
uint32_t g_language = 10;

const StageObjectHooks kStageHooks = {
    [](ScriptRuntime*) { return g_mode; },
    [](ScriptRuntime*, uint32_t m) {
        g_mode = m;
        ++g_mode_writes;
    },
    [](ScriptRuntime*, int32_t* w, int32_t* h) {
        *w = 240;
        *h = 320;
    },
    [](ScriptRuntime*, int32_t* w, int32_t* h) {
        *w = 4819;
        *h = 6400;
    },
};

const SystemObjectHooks kSystemHooks = {
    [](ScriptRuntime*) { return true; },
    [](ScriptRuntime*) { return int32_t{2}; },
    [](ScriptRuntime*) { return g_language; },
    [](ScriptRuntime*, uint32_t i) { g_language = i; },
};

class SystemObjectsTest : public ::testing::Test {
protected:
    SystemObjectsTest() {
        stage_object_set_hooks(&kStageHooks);
        system_object_set_hooks(&kSystemHooks);
        g_mode = 0;
        g_mode_writes = 0;
        g_language = 10;
        stage = register_stage_object(g.rt());
        system = register_system_object(g.rt());
        selection = register_selection_object(g.rt());
    }
    ~SystemObjectsTest() override {
        stage_object_set_hooks(nullptr);
        system_object_set_hooks(nullptr);
        object_release(stage);
        object_release(system);
        object_release(selection);
    }
    std::string get(ScriptObject* o, const char* name) { return g.text_of(g.fx.get(o, name)); }
    void set(ScriptObject* o, const char* name, const char* text) {
        ScriptValue v = g.fx.sval(text);
        object_set_member(o, name, &v);
        value_release(&v);
    }
    std::vector<std::string> names(ScriptObject* o) {
        std::vector<std::string> out;
        for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
            EXPECT_EQ(e->flags & 7, 3) << ScriptFixture::text(e->name);
            out.push_back(ScriptFixture::text(e->name));
        }
        return out;
    }

    GlobalFixture g;
    ScriptObject* stage = nullptr;
    ScriptObject* system = nullptr;
    ScriptObject* selection = nullptr;
};

TEST_F(SystemObjectsTest, MembersInRegistrationOrder) {
    EXPECT_EQ(names(stage), (std::vector<std::string>{"addListener", "removeListener", "_listeners", "align",
                                                      "scaleMode", "width", "height"}));
    EXPECT_EQ(names(selection),
              (std::vector<std::string>{"addListener", "getBeginIndex", "getCaretIndex", "getEndIndex", "getFocus",
                                        "removeListener", "setFocus", "setSelection", "_listeners"}));
}

TEST_F(SystemObjectsTest, StageAlignAndScaleMode) {
    g_mode = 0x1000;  // a bit the player owns
    set(stage, "align", "tl");
    EXPECT_EQ(get(stage, "align"), "LT");
    set(stage, "align", "C");
    EXPECT_EQ(get(stage, "align"), "LT");
    set(stage, "scaleMode", "NOSCALE");
    EXPECT_EQ(g_mode, 0x1000u | 16u | 1u);
    EXPECT_EQ(get(stage, "scaleMode"), "noScale");
    EXPECT_EQ(get(stage, "width"), "240");
    const int writes = g_mode_writes;
    set(stage, "scaleMode", "noScale");
    EXPECT_EQ(g_mode_writes, writes);
    set(stage, "scaleMode", "showAll");
    EXPECT_EQ(get(stage, "width"), "240");  // 4819 twips truncate to 240
    EXPECT_EQ(get(stage, "height"), "320");
    g_mode = 80;
    EXPECT_EQ(get(stage, "align"), "");
}

TEST_F(SystemObjectsTest, CapabilitiesBuiltOnceAndLanguage) {
    ScriptValue first = g.fx.get(system, "capabilities");
    ASSERT_EQ(first.tag, VALUE_OBJECT);
    ScriptValue again = g.fx.get(system, "capabilities");
    EXPECT_EQ(again.object, first.object);
    ScriptObject* c = first.object;
    EXPECT_EQ(get(c, "hasAudio"), "true");
    EXPECT_EQ(get(c, "hasMP3"), "false");
    EXPECT_EQ(get(c, "version"), "5.2.9");
    EXPECT_EQ(get(c, "softKeyCount"), "2");
    EXPECT_EQ(get(c, "language"), "ko");
    set(c, "language", "ZH-cn");
    EXPECT_EQ(get(c, "language"), "zh-CN");
    set(c, "language", "xx");
    EXPECT_EQ(get(c, "language"), "zh-CN");
    g_language = 20;
    EXPECT_EQ(get(c, "language"), "xu");
    EXPECT_EQ(get(system, "other"), "undefined");
    value_release(&first);
    value_release(&again);
}

TEST_F(SystemObjectsTest, UseCodepageFollowsRuntimeFlag) {
    g.rt()->use_codepage = 0;
    ScriptValue t = value_undefined();
    value_set_int(&t, 5);
    object_set_member(system, "useCodepage", &t);
    EXPECT_EQ(g.rt()->use_codepage, 1);
    EXPECT_EQ(get(system, "useCodepage"), "true");
}

TEST_F(SystemObjectsTest, SelectionWithoutFocus) {
    EXPECT_EQ(g.text_of(g.call_method(selection, "getBeginIndex", {})), "-1");
    EXPECT_EQ(g.text_of(g.call_method(selection, "getFocus", {})), "null");
    int32_t left = -1;
    MemberEntry* e = member_lookup_cstr(selection->members, "setFocus", false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g.text_of(g.call_native(e->value.native, selection, {}, &left)), "false");
    EXPECT_EQ(left, 0);
    EXPECT_EQ(
        g.text_of(g.call_native(e->value.native, selection, {g.fx.sval("a"), g.fx.sval("b"), g.fx.sval("c")}, &left)),
        "false");
    EXPECT_EQ(left, 1);
}

}  // namespace
