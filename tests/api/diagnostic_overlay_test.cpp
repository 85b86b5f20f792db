// The diagnostic overlays as a host with the older callback table sees them: the hidden key
// sequences and the corner presses switch them on, and each render then writes the engine version
// or the frame rate into its band of the canvas through the legacy text callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/host_shims.h"
#include "player/player.h"
#include "support/swf_writer.h"

namespace {

struct DrawnText {
    std::string text;
    int32_t top, bottom, right;
    void* font;
};

// One host at a time: the callbacks take the player only.
struct OverlayHost {
    uint32_t now = 1000;
    uint16_t pixels[64 * 80] = {};
    int refreshes = 0;
    std::vector<std::string> fonts;  // "face size bold"
    std::vector<DrawnText> drawn;
};
OverlayHost* g_host = nullptr;
int g_font_token = 0;

void record(const HostTextDrawRequest* r, std::string text) {
    g_host->drawn.push_back(DrawnText{std::move(text), r->y, r->bottom, r->right, r->font});
}

// Which of the older text-drawing callbacks the host offers.
enum class TextCallbacks { kBoth, kWideOnly, kNone };

PlayerCallbacks callbacks(TextCallbacks text) {
    PlayerCallbacks cb{};
    cb.alloc = [](void*, uint32_t size) { return std::malloc(size); };
    cb.free = [](void*, void* block) { std::free(block); };
    cb.get_time = [](lqCore*) { return g_host->now; };
    cb.get_canvas = [](lqCore*, _lqCanvas* c) { *c = _lqCanvas{64, 80, g_host->pixels, 128, LQ_CANVAS_RGB565}; };
    cb.refresh_canvas = [](lqCore*, const _lqRect*) { g_host->refreshes += 1; };
    cb.create_font = [](lqCore*, const void* request) -> void* {
        const auto* r = static_cast<const HostFontRequest*>(request);
        g_host->fonts.push_back(std::string(r->face != nullptr ? r->face : "") + " " + std::to_string(r->size) + " " +
                                std::to_string(r->bold));
        return &g_font_token;
    };
    cb.delete_font = [](lqCore*, void*) {};
    if (text == TextCallbacks::kBoth) {
        cb.draw_text = [](lqCore*, const void* request) {
            const auto* r = static_cast<const HostTextDrawRequest*>(request);
            record(r, std::string(reinterpret_cast<const char*>(r->text), r->length));
        };
    }
    if (text != TextCallbacks::kNone) {
        cb.draw_text_w = [](lqCore*, const void* request) {
            const auto* r = static_cast<const HostTextDrawRequest*>(request);
            std::string units;
            for (uint32_t i = 0; i < r->length; ++i) units += static_cast<char>(r->text[i]);
            record(r, "w:" + units);
        };
    }
    cb.native_to_ucs2 = [](lqCore*, const char* source, uint32_t length, char16_t* out, uint32_t* room) {
        uint32_t n = 0;
        for (; n < length && n < *room; ++n) out[n] = static_cast<unsigned char>(source[n]);
        *room = n;
    };
    return cb;
}

std::vector<uint8_t> still_movie() {
    fixture::SwfHeader h;
    h.version = 6;
    fixture::SwfWriter w(h);
    w.show_frame();
    w.end();
    return w.finish();
}

class OverlayTest : public ::testing::Test {
protected:
    void start(TextCallbacks text = TextCallbacks::kBoth) {
        g_host = &host_;
        const PlayerCallbacks cb = callbacks(text);
        player_ = px_player_new(nullptr, 4u << 20, &cb);
        ASSERT_NE(player_, nullptr);
        ASSERT_EQ(px_player_open_buffer(player_, movie_.data(), static_cast<uint32_t>(movie_.size()), 0), PX_OK);
        ASSERT_EQ(px_player_process(player_), PX_OK);
        host_.drawn.clear();
    }
    void TearDown() override {
        if (player_ != nullptr) px_player_delete(player_);
        g_host = nullptr;
    }
    void keys(const char* sequence) {
        for (const char* k = sequence; *k != '\0'; ++k) px_player_key_down(player_, *k);
    }
    // One step later on the clock; what the render wrote.
    std::vector<DrawnText> step(uint32_t advance_ms = 100) {
        host_.now += advance_ms;
        host_.drawn.clear();
        EXPECT_EQ(px_player_process(player_), PX_OK);
        return host_.drawn;
    }

    OverlayHost host_;
    std::vector<uint8_t> movie_ = still_movie();
    lqCore* player_ = nullptr;
};

TEST_F(OverlayTest, VersionSequenceWritesTheVersionAcrossTheMiddleForTwoSeconds) {
    start();
    EXPECT_TRUE(step().empty());
    keys("*#205914283#*");
    const std::vector<DrawnText> drawn = step();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "5.2.9");
    EXPECT_EQ(drawn[0].top, 40 - 20);
    EXPECT_EQ(drawn[0].bottom, 40 + 20);
    EXPECT_EQ(drawn[0].right, 64);
    EXPECT_EQ(drawn[0].font, &g_font_token);
    EXPECT_EQ(host_.fonts, std::vector<std::string>{"Unknown 35 1"});
    // The overlay is redrawn on every frame for 2000 ms, then the stage is redrawn without it.
    EXPECT_EQ(step(1900).size(), 1u);
    EXPECT_EQ(step(100).size(), 1u);
    const int refreshes = host_.refreshes;
    EXPECT_TRUE(step(1).empty());
    EXPECT_GT(host_.refreshes, refreshes);
    EXPECT_TRUE(step().empty());
}

TEST_F(OverlayTest, ThirteenCornerPressesShowTheVersionAndOtherPressesStartOver) {
    start();
    for (int i = 0; i < 12; ++i) px_player_mouse_press(player_, 63, 7);
    px_player_mouse_press(player_, 64, 0);  // outside the corner
    px_player_mouse_press(player_, 0, 0);
    EXPECT_TRUE(step().empty());
    for (int i = 0; i < 12; ++i) px_player_mouse_press(player_, 10, 2);
    const std::vector<DrawnText> drawn = step();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "5.2.9");
}

TEST_F(OverlayTest, FrameRateSequenceTogglesTheRateAlongTheTop) {
    start();
    keys("*#5180246#*");
    // Ten reports 100 ms apart measure ten frames per second.
    std::vector<DrawnText> drawn;
    for (int i = 0; i < 11; ++i) drawn = step(100);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "10.00");
    EXPECT_EQ(drawn[0].top, 0);
    EXPECT_EQ(drawn[0].bottom, 50);
    keys("*#5180246#*");
    EXPECT_TRUE(step().empty());
}

TEST_F(OverlayTest, AHostWithOnlyTheWideCallbackGetsTheTextConverted) {
    start(TextCallbacks::kWideOnly);
    keys("*#205914283#*");
    const std::vector<DrawnText> drawn = step();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "w:5.2.9");
}

// Without the older text callbacks the overlays stay unseen, and no font is made for them.
TEST_F(OverlayTest, AHostWithoutTheTextCallbacksIsNotAskedForAFont) {
    start(TextCallbacks::kNone);
    keys("*#205914283#*");
    keys("*#5180246#*");
    const int refreshes = host_.refreshes;
    EXPECT_TRUE(step().empty());
    EXPECT_TRUE(host_.fonts.empty());
    EXPECT_GT(host_.refreshes, refreshes);
}

}  // namespace
