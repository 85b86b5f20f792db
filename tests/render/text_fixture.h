// A player whose host draws device text with the platform's fonts (TextHal), an open stage with a
// render view (the device-font cache lives there) and one text model to work on. Scripts strings
// are UTF-8 (content version 8) unless a test selects another version.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "support/text_hal.h"

class TextFixture : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 16u << 20;

    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(static_cast<CLumiqHal*>(&hal_), kHeapBytes, block_, 1, nullptr);
        ASSERT_NE(player_, nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
        stage_ = stage_create(player_);
        ASSERT_NE(stage_, nullptr);
        player_->stage = stage_;
        view_ = render_view_create(player_, stage_);
        ASSERT_NE(view_, nullptr);
        select_version(8);
        text_model_init(&model_, nullptr, player_);
        model_.version = 8;
        model_.rect = BoundsRect{0, 0, 200 * 20, 100 * 20};
    }
    void TearDown() override {
        text_model_free(&model_);
        render_view_free(view_);
        stage_destroy(stage_);
        player_delete(player_);
        std::free(block_);
    }

    void select_version(int32_t version) { version_profile_select(&player_->context, version); }

    // The model's text or htmlText as the script would read it.
    std::string plain() { return take(text_get_plain(&model_)); }
    std::string html() { return take(text_get_html(&model_)); }
    void set_plain(const std::string& s) { text_set_plain(&model_, s.data(), static_cast<uint32_t>(s.size())); }
    void set_html(const std::string& s) {
        model_.flags |= TEXT_FLAG_HTML;
        text_set_html(&model_, s.data(), static_cast<uint32_t>(s.size()));
    }
    std::string take(ScriptString* s) {
        if (s == nullptr) return "<null>";
        std::string out(string_bytes(s), s->length);
        string_release(s);
        return out;
    }
    std::u16string paragraph(uint32_t i) {
        text_model_settle(&model_);
        const TextParagraph* p = model_.paragraphs[i];
        return std::u16string(p->text, p->length);
    }
    void lay_out() { text_relayout(&model_, nullptr, 0); }

    TextHal hal_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    StageContext* stage_ = nullptr;
    RenderView* view_ = nullptr;
    TextModel model_{};
};
