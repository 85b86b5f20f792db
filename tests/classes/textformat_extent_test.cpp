// TextFormat.getTextExtent on a real player: the class as the stage's _global holds it, measuring
// through the host's device fonts (the platform's font provider).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "classes/class_routines.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "support/text_hal.h"

namespace {

// Builds a player on its own malloc'd block of kHeapBytes with TextHal as the host, wires the
// engine's class routines, then creates a stage and a render view and selects the version 8
// profile. TearDown frees these in reverse: view, stage, player, and the block last, because the
// player lives in it.
class TextFormatExtent : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 16u << 20;
    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(static_cast<CLumiqHal*>(&hal_), kHeapBytes, block_, 1, nullptr);
        ASSERT_NE(player_, nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
        player_->runtime.class_routines = &kEngineClassRoutines;
        stage_ = stage_create(player_);
        ASSERT_NE(stage_, nullptr);
        player_->stage = stage_;
        view_ = render_view_create(player_, stage_);
        version_profile_select(&player_->context, 8);
    }
    void TearDown() override {
        render_view_free(view_);
        stage_destroy(stage_);
        player_delete(player_);
        std::free(block_);
    }
    // Returns a string value tied to the player's context, which the caller must release.
    ScriptValue str(const char* text) {
        ScriptValue v = value_undefined();
        value_set_cstring(&v, text, &player_->context);
        return v;
    }
    static ScriptValue num(int32_t n) {
        ScriptValue v = value_undefined();
        value_set_int(&v, n);
        return v;
    }
    // Reads the member, converts it to an int and releases the read value.
    int32_t member_int(ScriptObject* o, const char* name) {
        ScriptValue v = value_undefined();
        object_get_member(o, o, name, &v, 0);
        const int32_t n = value_to_int(&v, &player_->context);
        value_release(&v);
        return n;
    }
    // getTextExtent(text[, width]) of a TextFormat(font, size); the result object (one reference).
    ScriptObject* extent(const char* text, int32_t width) {
        // Looks up TextFormat on the player's _global, constructs a TextFormat('_sans', 20)
        // through an exec context, and calls getTextExtent on it.
        ScriptRuntime* rt = &player_->runtime;
        ScriptValue cls = value_undefined();
        object_get_member(rt->global, rt->global, "TextFormat", &cls, 0);
        EXPECT_EQ(cls.tag, VALUE_OBJECT);
        if (cls.tag != VALUE_OBJECT) return nullptr;
        ExecContextScope x(rt);
        ScriptValue args[] = {str("_sans"), num(20)};
        // The arguments are pushed last to first, so '_sans' ends up on top of the stack.
        for (int i = 1; i >= 0; --i) vm_push_value(x.get(), &args[i]);
        ScriptValue format = value_undefined();
        function_call(cls.object, nullptr, 2, &format, x.get(), 1);
        // The constructor arguments and the class value are released once the format exists; the
        // format is released after the measurement.
        for (ScriptValue& a : args) value_release(&a);
        value_release(&cls);
        EXPECT_EQ(format.tag, VALUE_OBJECT);
        if (format.tag != VALUE_OBJECT) return nullptr;
        std::vector<ScriptValue> call{str(text)};
        // A negative width leaves out the second argument, which asks for a single unwrapped line.
        if (width >= 0) call.push_back(num(width));
        ScriptValue result = value_undefined();
        object_call_method_args(format.object, "getTextExtent", static_cast<int32_t>(call.size()), call.data(),
                                &result);
        for (ScriptValue& a : call) value_release(&a);
        value_release(&format);
        EXPECT_EQ(result.tag, VALUE_OBJECT);
        // The result keeps the reference the call gave it; the test must object_release it.
        return result.tag == VALUE_OBJECT ? result.object : nullptr;
    }

    TextHal hal_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    StageContext* stage_ = nullptr;
    RenderView* view_ = nullptr;
};

// Measured on one line at size 20, the text is 20 high and its ascent and descent add up to that.
// The field sizes add 4 to each side: textFieldWidth is w + 4 and textFieldHeight is 24.
TEST_F(TextFormatExtent, MeasuresOneLineOrWrapsWithinAWidth) {
    ScriptObject* one = extent("abc abc abc", -1);
    ASSERT_NE(one, nullptr);
    const int32_t w = member_int(one, "width");
    EXPECT_GT(w, 0);
    EXPECT_EQ(member_int(one, "height"), 20);
    EXPECT_EQ(member_int(one, "textFieldWidth"), w + 4);
    EXPECT_EQ(member_int(one, "textFieldHeight"), 24);
    EXPECT_EQ(member_int(one, "ascent") + member_int(one, "descent"), 20);
    object_release(one);

    // Given half the one-line width, the text wraps to at least two lines, so it is at least 40
    // high. textFieldWidth then equals the width passed, w / 2, with no 4 added.
    ScriptObject* wrapped = extent("abc abc abc", w / 2);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_LT(member_int(wrapped, "width"), w);
    EXPECT_GE(member_int(wrapped, "height"), 40);
    EXPECT_EQ(member_int(wrapped, "textFieldWidth"), w / 2);
    object_release(wrapped);
}

}  // namespace
