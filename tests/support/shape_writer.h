// Shape records for content fixtures: fill and line style arrays and the edge records of
// DefineShape3 (RGBA colours), DefineMorphShape, DefineFont glyphs and DefineText, written as the
// content format packs them. Positions are twips; edges are given as absolute points and written
// as deltas from the pen.
#pragma once

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"

namespace fixture {

struct Rgba {
    uint8_t r, g, b, a;
};

struct GradientStop {
    uint8_t ratio;
    Rgba color;
};

// The settings of a DefineShape4 gradient header byte and a focal gradient's focal point (8.8).
struct GradientForm {
    uint8_t spread = 0;         // 0 pad, 1 reflect, 2 repeat
    uint8_t interpolation = 0;  // 0 RGB, 1 linear RGB
    int16_t focal = 0;
};

class ShapeWriter {
public:
    // Fill styles, numbered from 1 in the order added.
    ShapeWriter& solid(Rgba c);
    ShapeWriter& gradient(uint8_t type, const SwfMatrix& m, const std::vector<GradientStop>& stops);
    // With a header's spread and interpolation (meaningful in DefineShape4) and a focal point.
    ShapeWriter& gradient(uint8_t type, const SwfMatrix& m, const std::vector<GradientStop>& stops,
                          const GradientForm& form);
    ShapeWriter& bitmap(uint8_t type, uint16_t id, const SwfMatrix& m);
    // Line styles, numbered from 1.
    ShapeWriter& line_style(uint16_t width, Rgba c);

    // Records. select changes fill 0, fill 1 and the line (0 = none) and moves the pen.
    ShapeWriter& select(uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x, int32_t y);
    // A style change without a move that sets only the styles given (-1 leaves one unchanged).
    ShapeWriter& change(int32_t fill0, int32_t fill1, int32_t line);
    // A style change that starts new style arrays: the fills and lines added from here on (and
    // until the next new_styles) form them. The same record selects fill 0, fill 1 and the line
    // of the new arrays and moves the pen.
    ShapeWriter& new_styles(uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x, int32_t y);
    ShapeWriter& move_to(int32_t x, int32_t y);
    ShapeWriter& line_to(int32_t x, int32_t y);
    ShapeWriter& curve_to(int32_t cx, int32_t cy, int32_t x, int32_t y);
    // A closed rectangle and an 8-curve circle from the current pen's new position.
    ShapeWriter& rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    ShapeWriter& circle(int32_t cx, int32_t cy, int32_t radius);

    // The style arrays (with alpha colours) followed by the records.
    std::vector<uint8_t> shape_with_style() const;
    // Only the bit counts and the records (glyphs, morph end shapes).
    std::vector<uint8_t> records_only() const;
    // A DefineShape3 body.
    std::vector<uint8_t> define_shape3(uint16_t id, const TwipsRect& bounds) const;
    // A DefineShape4 body (edge bounds = bounds, no flags); line styles are LINESTYLE2 records
    // with round caps and joins.
    std::vector<uint8_t> define_shape4(uint16_t id, const TwipsRect& bounds) const;

private:
    struct Op {
        uint8_t kind;                // 0 style change, 1 line, 2 curve
        int32_t fill0, fill1, line;  // -1: not changed
        bool move;
        uint32_t arrays;  // style change: 1 + the index of new style arrays it starts, else 0
        int32_t a, b, c, d;
    };
    // Fill and line styles of one set of style arrays; line styles in both record forms.
    struct Styles {
        BitWriter fills;
        BitWriter lines;
        BitWriter lines2;
        uint32_t fill_count = 0;
        uint32_t line_count = 0;
    };
    void write_arrays(BitWriter& w, const Styles& s, bool shape4) const;
    void write_records(BitWriter& w, bool shape4) const;
    std::vector<uint8_t> body(bool shape4) const;
    Styles& styles() { return arrays_.back(); }
    std::vector<Styles> arrays_ = std::vector<Styles>(1);
    std::vector<Op> ops_;
    int32_t pen_x_ = 0, pen_y_ = 0;
};

// A DefineMorphShape body: solid fills lerp from start to end colour; both shapes must have the
// same edges in the same order (the end shape's style changes are ignored).
std::vector<uint8_t> define_morph_shape(uint16_t id, const TwipsRect& start_bounds, const TwipsRect& end_bounds,
                                        Rgba start_color, Rgba end_color, const ShapeWriter& start,
                                        const ShapeWriter& end);

// A DefineFont body from glyph shapes (records_only form, fill 1 selected).
std::vector<uint8_t> define_font(uint16_t id, const std::vector<std::vector<uint8_t>>& glyphs);

struct TextGlyph {
    uint32_t index;
    int32_t advance;
};
// A DefineText body with one record: font, colour, position, height and glyphs.
std::vector<uint8_t> define_text(uint16_t id, const TwipsRect& bounds, uint16_t font_id, Rgba color, int16_t x,
                                 int16_t y, uint16_t height, const std::vector<TextGlyph>& glyphs);

// A DefineBitsLossless2 body (format 5) from straight-alpha RGBA pixels, row by row.
std::vector<uint8_t> define_bits_lossless2(uint16_t id, uint16_t width, uint16_t height,
                                           const std::vector<Rgba>& pixels);
// A DefineBitsLossless body (format 5, opaque): the pixels' alpha is not written.
std::vector<uint8_t> define_bits_lossless(uint16_t id, uint16_t width, uint16_t height,
                                          const std::vector<Rgba>& pixels);

}  // namespace fixture
