// An embedded-font text field played by a player made by the production wiring: a shape that
// moves across the field makes later frames redraw parts of it, and those parts come from the
// outlines its first draw kept (the font is taken away after the first frame, so a field drawn
// anew would lose its glyphs).
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "api/player_wiring.h"
#include "contentwriter/definition_tags.h"
#include "lumiq/hal_table.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "support/action_assembler.h"
#include "support/bit_writer.h"
#include "support/fake_hal.h"
#include "support/swf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 60;
constexpr uint16_t kFontId = 1;
constexpr uint16_t kEditTextUseOutlines = 0x0100;

// One closed outline in EM units, filled with fill style 1.
Bytes glyph(const std::vector<std::pair<int32_t, int32_t>>& points) {
    fixture::BitWriter w;
    w.u8(0x10);       // one fill bit, no line bits
    w.bits(6, 0x03);  // style change: fill style 0 and move-to
    w.bits(5, 12).sbits(12, points[0].first).sbits(12, points[0].second);
    w.bits(1, 1);
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        w.bits(2, 3).bits(4, 12 - 2).bits(1, 1);  // straight, 12-bit deltas, general line
        w.sbits(12, b.first - a.first).sbits(12, b.second - a.second);
    }
    w.bits(6, 0);
    w.align();
    return w.data();
}

// DefineFont2 with layout: 'A' a box, 'B' a wedge, each one EM wide.
Bytes embedded_font() {
    const std::vector<Bytes> glyphs = {glyph({{100, -700}, {900, -700}, {900, 0}, {100, 0}}),
                                       glyph({{500, -700}, {900, 0}, {100, 0}})};
    fixture::BitWriter w;
    w.u16(kFontId)
        .u8(FONT_FLAG_HAS_LAYOUT | FONT_FLAG_WIDE_CODES)
        .u8(0)
        .u8(3)
        .bytes(reinterpret_cast<const uint8_t*>("Fix"), 3);
    w.u16(static_cast<uint16_t>(glyphs.size()));
    uint16_t offset = static_cast<uint16_t>((glyphs.size() + 1) * 2);
    for (const Bytes& g : glyphs) {
        w.u16(offset);
        offset = static_cast<uint16_t>(offset + g.size());
    }
    w.u16(offset);
    for (const Bytes& g : glyphs) w.bytes(g);
    w.u16('A').u16('B');
    w.u16(800).u16(224).u16(0);
    w.u16(1024).u16(1024);
    for (size_t i = 0; i < glyphs.size(); ++i) w.rect(fixture::TwipsRect{0, 0, 0, 0});
    w.u16(0);
    return w.data();
}

fixture::PlaceObject2 square_at(int32_t x, int32_t y, bool move) {
    fixture::PlaceObject2 p;
    p.move = move;
    p.depth = 2;
    if (!move) p.character = 3;
    p.matrix = fixture::SwfMatrix::translate(x * 20, y * 20);
    return p;
}

// A read-only field of `width` by 40 pixels drawn with the embedded font's outlines, 20 pixels
// high, in dark blue.
swfout::EditTextDefinition embedded_field(int32_t width, const char* text) {
    swfout::EditTextDefinition e;
    e.bounds = {0, width * 20, 0, 40 * 20};
    e.flags = swfout::EDIT_READ_ONLY | kEditTextUseOutlines;
    e.font_id = kFontId;
    e.font_height = 20 * 20;
    e.has_color = true;
    e.color = {0, 0, 160, 255};
    e.has_text = true;
    e.text = text;
    return e;
}

// Frame 1: the field and a square below it; frame 2: the square over the glyphs; frame 3: back.
Bytes content() {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 3;
    h.frame = fixture::TwipsRect{0, kWidth * 20, 0, kHeight * 20};
    fixture::SwfWriter w(h);
    w.set_background_color(255, 255, 255);
    w.tag(swfout::TAG_DEFINE_FONT2, embedded_font());
    const swfout::EditTextDefinition e = embedded_field(110, "ABBA");
    w.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(2, e));
    w.define_shape_rect(3, {0, 10 * 20, 0, 10 * 20}, 220, 0, 0);
    fixture::PlaceObject2 field;
    field.depth = 1;
    field.character = 2;
    field.matrix = fixture::SwfMatrix::translate(5 * 20, 5 * 20);
    w.place_object2(field);
    w.place_object2(square_at(30, 48, false));
    w.show_frame();
    w.place_object2(square_at(30, 20, true));
    w.show_frame();
    w.place_object2(square_at(30, 48, true));
    w.show_frame();
    w.end();
    return w.finish();
}

class CanvasHal : public FakeHal {
public:
    void canvas_get(_lqCanvas* c) override {
        *c = _lqCanvas{kWidth, kHeight, pixels.data(), kWidth * 2, LQ_CANVAS_RGB565};
    }
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight);
};

TEST(EmbeddedFieldFrame, LaterFramesRedrawTheFieldFromItsKeptOutlines) {
    CanvasHal hal;
    constexpr size_t kHeapBytes = 8u << 20;
    void* block = std::malloc(kHeapBytes);
    lqCore* player = player_create(static_cast<CLumiqHal*>(&hal), kHeapBytes, block, 1, nullptr);
    ASSERT_NE(player, nullptr);
    lqCore_setHAL(player, CLumiqHal::FunctionTable());
    player_wiring_install(player);
    const Bytes file = content();
    auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(data, file.data(), file.size());
    StageContext* stage = stage_create_with_root(data, static_cast<int32_t>(file.size()), 0, player);
    ASSERT_NE(stage, nullptr);
    player->stage = stage;
    MovieStream* root = stage->streams;
    root->data_complete(root, 1);
    auto step = [&] {
        root->next_frame_time = player_time_ms(player);
        stage_step(stage);
    };
    step();
    ASSERT_FALSE(player_is_aborted(player));
    const std::vector<uint16_t> first = hal.pixels;
    // The glyphs are on the canvas: some pixel of the field's text row is the text colour.
    int inked = 0;
    for (int32_t x = 7; x < 90; ++x) inked += first[20 * kWidth + x] != 0xFFFF ? 1 : 0;
    ASSERT_GT(inked, 10);

    // Without glyphs a field drawn anew would show no text.
    auto* font = reinterpret_cast<FontCharacter*>(dict_lookup(root, kFontId));
    ASSERT_NE(font, nullptr);
    const uint16_t glyph_count = font->glyph_count;
    font->glyph_count = 0;
    step();
    EXPECT_NE(hal.pixels, first);  // the square lies over the text
    step();
    EXPECT_EQ(hal.pixels, first);
    font->glyph_count = glyph_count;

    stage_destroy(stage);
    player_delete(player);
    std::free(block);
    std::free(data);
}

// A field of `width` pixels holding "AB" with the paragraph alignment and left margin given
// (pixels), drawn at high quality.
Bytes aligned_field(int32_t width, uint8_t align, uint16_t left_margin) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = fixture::TwipsRect{0, kWidth * 20, 0, kHeight * 20};
    fixture::SwfWriter w(h);
    w.set_background_color(255, 255, 255);
    w.tag(swfout::TAG_DEFINE_FONT2, embedded_font());
    swfout::EditTextDefinition e = embedded_field(width, "AB");
    e.has_layout = true;
    e.align = align;
    e.left_margin = static_cast<uint16_t>(left_margin * 20);
    w.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(2, e));
    fixture::PlaceObject2 field;
    field.depth = 1;
    field.character = 2;
    field.matrix = fixture::SwfMatrix::translate(5 * 20, 5 * 20);
    w.place_object2(field);
    fixture::ActionAssembler a;
    a.push({fixture::PushValue::string("_quality"), fixture::PushValue::string("HIGH")}).op("SetVariable");
    a.end();
    w.do_action(a.bytes());
    w.show_frame();
    w.end();
    return w.finish();
}

// The canvas after the first frame of `file`, played by a production-wired player.
std::vector<uint16_t> first_frame(const Bytes& file) {
    CanvasHal hal;
    constexpr size_t kHeapBytes = 8u << 20;
    void* block = std::malloc(kHeapBytes);
    lqCore* player = player_create(static_cast<CLumiqHal*>(&hal), kHeapBytes, block, 1, nullptr);
    EXPECT_NE(player, nullptr);
    if (player == nullptr) {
        std::free(block);
        return {};
    }
    lqCore_setHAL(player, CLumiqHal::FunctionTable());
    player_wiring_install(player);
    auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(data, file.data(), file.size());
    StageContext* stage = stage_create_with_root(data, static_cast<int32_t>(file.size()), 0, player);
    std::vector<uint16_t> pixels;
    if (stage != nullptr) {
        player->stage = stage;
        MovieStream* root = stage->streams;
        root->data_complete(root, 1);
        root->next_frame_time = player_time_ms(player);
        stage_step(stage);
        EXPECT_FALSE(player_is_aborted(player));
        pixels = hal.pixels;
        stage_destroy(stage);
    }
    player_delete(player);
    std::free(block);
    std::free(data);
    return pixels;
}

// A centred line starts on a whole pixel, wherever half the free width falls: drawn, it is the
// same line left-aligned behind a margin of whole pixels. Of two field widths a pixel apart, one
// puts half the free width on a half pixel, where a line placed there unrounded would cover its
// edge pixels by halves.
TEST(EmbeddedFieldFrame, ACentredLineStartsOnAWholePixel) {
    for (const int32_t width : {80, 81}) {
        SCOPED_TRACE(width);
        const std::vector<uint16_t> centred = first_frame(aligned_field(width, 2, 0));
        ASSERT_FALSE(centred.empty());
        int32_t matched = -1;
        for (int32_t margin = 0; margin < width && matched < 0; ++margin) {
            if (first_frame(aligned_field(width, 0, static_cast<uint16_t>(margin))) == centred) matched = margin;
        }
        EXPECT_GE(matched, 0) << "no left margin of whole pixels draws the centred line";
    }
}

}  // namespace
