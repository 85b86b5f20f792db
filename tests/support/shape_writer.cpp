/*
 * Encodes shape, morph, font, text and bitmap bodies as bytes with BitWriter. ShapeWriter keeps a
 * list of style sets, starting with one, and appends each fill or line style to the last set, so
 * the order of calls decides which set a style lands in. Drawing calls become Op records, with the
 * pen kept in absolute twips so that edges are stored as deltas. Only at output do body and
 * records_only pack them: the first style set comes first, and later sets are written inline at
 * the style change that new_styles recorded. The free functions wrap this output into tag bodies.
 */
#include "support/shape_writer.h"

#include <cmath>
#include <stdexcept>

#include <zlib.h>

namespace fixture {

namespace {

// The minimum is 2 because edge records store n - 2 in four bits, so n runs from 2 to 17.
uint32_t field_bits(std::initializer_list<int32_t> values) {
    uint32_t n = 2;
    for (int32_t v : values) {
        const uint32_t b = BitWriter::signed_bits(v);
        if (b > n) n = b;
    }
    return n;
}

void rgba(BitWriter& w, Rgba c) { w.u8(c.r).u8(c.g).u8(c.b).u8(c.a); }

}  // namespace

// A type byte of 0x00 and then the colour; the style counts in the current, last style set.
ShapeWriter& ShapeWriter::solid(Rgba c) {
    styles().fills.u8(0x00);
    rgba(styles().fills, c);
    ++styles().fill_count;
    return *this;
}

ShapeWriter& ShapeWriter::gradient(uint8_t type, const SwfMatrix& m, const std::vector<GradientStop>& stops) {
    return gradient(type, m, stops, GradientForm{});
}

// Header example: spread 1, interpolation 0 and 3 stops give 1<<6 | 0<<4 | 3 = 0x43.
ShapeWriter& ShapeWriter::gradient(uint8_t type, const SwfMatrix& m, const std::vector<GradientStop>& stops,
                                   const GradientForm& form) {
    // Header: spread in bits 7-6, interpolation in bits 5-4, the stop count below.
    const uint8_t header =
        static_cast<uint8_t>((form.spread & 3) << 6 | (form.interpolation & 3) << 4 | (stops.size() & 15));
    BitWriter& f = styles().fills;
    f.u8(type).matrix(m).u8(header);
    for (const GradientStop& s : stops) {
        f.u8(s.ratio);
        rgba(f, s.color);
    }
    // Only type 0x13 appends form.focal as a 16-bit value; other types ignore it.
    if (type == 0x13) f.u16(static_cast<uint16_t>(form.focal));
    ++styles().fill_count;
    return *this;
}

ShapeWriter& ShapeWriter::bitmap(uint8_t type, uint16_t id, const SwfMatrix& m) {
    styles().fills.u8(type).u16(id).matrix(m);
    ++styles().fill_count;
    return *this;
}

// Both record forms are written each time, so whether DefineShape3 or DefineShape4 output is
// chosen can wait until output; the style counts once.
ShapeWriter& ShapeWriter::line_style(uint16_t width, Rgba c) {
    styles().lines.u16(width);
    rgba(styles().lines, c);
    // LINESTYLE2: round caps and joins (flags 0), then the colour.
    styles().lines2.u16(width).u16(0);
    rgba(styles().lines2, c);
    ++styles().line_count;
    return *this;
}

// Fields set to -1 write no flag and no index, and the pen does not move.
ShapeWriter& ShapeWriter::change(int32_t fill0, int32_t fill1, int32_t line) {
    ops_.push_back(Op{0, fill0, fill1, line, false, 0, 0, 0, 0, 0});
    return *this;
}

// The new set is pushed first, so later solid and line_style calls fill it. arrays holds
// arrays_.size(): the first call makes it 2, which refers to arrays_[1]. Move coordinates stay
// absolute, not deltas.
ShapeWriter& ShapeWriter::new_styles(uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x, int32_t y) {
    arrays_.emplace_back();
    ops_.push_back(Op{0, static_cast<int32_t>(fill0), static_cast<int32_t>(fill1), static_cast<int32_t>(line), true,
                      static_cast<uint32_t>(arrays_.size()), x, y, 0, 0});
    pen_x_ = x;
    pen_y_ = y;
    return *this;
}

// The casts keep 0, which means none, as a written index, unlike -1 in change.
ShapeWriter& ShapeWriter::select(uint32_t fill0, uint32_t fill1, uint32_t line, int32_t x, int32_t y) {
    ops_.push_back(Op{0, static_cast<int32_t>(fill0), static_cast<int32_t>(fill1), static_cast<int32_t>(line), true, 0,
                      x, y, 0, 0});
    pen_x_ = x;
    pen_y_ = y;
    return *this;
}

// A move record carries absolute coordinates and leaves all styles unchanged.
ShapeWriter& ShapeWriter::move_to(int32_t x, int32_t y) {
    ops_.push_back(Op{0, -1, -1, -1, true, 0, x, y, 0, 0});
    pen_x_ = x;
    pen_y_ = y;
    return *this;
}

// The delta is taken from the pen: from (100,50) to (300,50) gives a=200, b=0.
ShapeWriter& ShapeWriter::line_to(int32_t x, int32_t y) {
    ops_.push_back(Op{1, -1, -1, -1, false, 0, x - pen_x_, y - pen_y_, 0, 0});
    pen_x_ = x;
    pen_y_ = y;
    return *this;
}

// The control point is a delta from the pen and the anchor a delta from the control: pen (0,0),
// control (10,20), end (30,20) give 10, 20, 20, 0.
ShapeWriter& ShapeWriter::curve_to(int32_t cx, int32_t cy, int32_t x, int32_t y) {
    ops_.push_back(Op{2, -1, -1, -1, false, 0, cx - pen_x_, cy - pen_y_, x - cx, y - cy});
    pen_x_ = x;
    pen_y_ = y;
    return *this;
}

ShapeWriter& ShapeWriter::rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    move_to(x0, y0);
    return line_to(x1, y0).line_to(x1, y1).line_to(x0, y1).line_to(x0, y0);
}

// k = r / cos(pi/8) puts the control point where the arc's end tangents meet. For r=1000, k is
// about 1082.4, so the first control point is (cx+1000, cy+414) and the first end point (cx+707,
// cy+707). Deltas come from the rounded points, so the last arc ends exactly at (cx+radius, cy).
ShapeWriter& ShapeWriter::circle(int32_t cx, int32_t cy, int32_t radius) {
    // Eight quadratic arcs; each control point lies on the tangents' crossing.
    const double pi = 3.14159265358979323846;
    const double k = radius / std::cos(pi / 8);
    move_to(cx + radius, cy);
    for (int i = 1; i <= 8; ++i) {
        const double a0 = (i - 1) * pi / 4, a1 = i * pi / 4, am = (a0 + a1) / 2;
        curve_to(cx + static_cast<int32_t>(std::lround(k * std::cos(am))),
                 cy + static_cast<int32_t>(std::lround(k * std::sin(am))),
                 cx + static_cast<int32_t>(std::lround(radius * std::cos(a1))),
                 cy + static_cast<int32_t>(std::lround(radius * std::sin(a1))));
    }
    return *this;
}

// Each count is one byte; shape4 selects the LINESTYLE2 bytes.
void ShapeWriter::write_arrays(BitWriter& w, const Styles& s, bool shape4) const {
    w.u8(static_cast<uint8_t>(s.fill_count)).bytes(s.fills.data());
    w.u8(static_cast<uint8_t>(s.line_count)).bytes(shape4 ? s.lines2.data() : s.lines.data());
}

// Fill and line index widths are fixed at four bits each, so style indices are written in four
// bits. A style change is a 0 bit and then the new-arrays, line, fill1, fill0 and move flags. A
// move has a 5-bit size and two signed fields. Inline arrays are byte-aligned and followed by
// fresh 4/4 widths.
void ShapeWriter::write_records(BitWriter& w, bool shape4) const {
    w.bits(4, 4).bits(4, 4);
    for (const Op& op : ops_) {
        if (op.kind == 0) {
            w.bit(false).bit(op.arrays != 0).bit(op.line >= 0).bit(op.fill1 >= 0).bit(op.fill0 >= 0).bit(op.move);
            if (op.move) {
                const uint32_t n = field_bits({op.a, op.b});
                w.bits(5, n).sbits(n, op.a).sbits(n, op.b);
            }
            if (op.fill0 >= 0) w.bits(4, static_cast<uint32_t>(op.fill0));
            if (op.fill1 >= 0) w.bits(4, static_cast<uint32_t>(op.fill1));
            if (op.line >= 0) w.bits(4, static_cast<uint32_t>(op.line));
            if (op.arrays != 0) {
                w.align();
                write_arrays(w, arrays_[op.arrays - 1], shape4);
                w.bits(4, 4).bits(4, 4);
            }
        } else if (op.kind == 1) {
            const uint32_t n = field_bits({op.a, op.b});
            // A straight edge: bits 1,1, then n - 2, then the general-line flag set so both deltas
            // are written.
            w.bit(true).bit(true).bits(4, n - 2).bit(true).sbits(n, op.a).sbits(n, op.b);
        } else {
            const uint32_t n = field_bits({op.a, op.b, op.c, op.d});
            // A curve: bits 1,0, then n - 2 and four deltas.
            w.bit(true).bit(false).bits(4, n - 2).sbits(n, op.a).sbits(n, op.b).sbits(n, op.c).sbits(n, op.d);
        }
    }
    // Six zero bits end the records, then the output is aligned to a byte.
    w.bits(6, 0).align();
}

std::vector<uint8_t> ShapeWriter::body(bool shape4) const {
    BitWriter w;
    // The first style set comes before the records; the same shape4 choice applies to the inline
    // sets.
    write_arrays(w, arrays_.front(), shape4);
    write_records(w, shape4);
    return w.data();
}

std::vector<uint8_t> ShapeWriter::shape_with_style() const { return body(false); }

// No style arrays are written, only the bit widths and records; morph shapes and glyphs use this
// form.
std::vector<uint8_t> ShapeWriter::records_only() const {
    BitWriter w;
    write_records(w, false);
    return w.data();
}

std::vector<uint8_t> ShapeWriter::define_shape3(uint16_t id, const TwipsRect& bounds) const {
    BitWriter w;
    w.u16(id).rect(bounds).bytes(shape_with_style());
    return w.data();
}

std::vector<uint8_t> ShapeWriter::define_shape4(uint16_t id, const TwipsRect& bounds) const {
    BitWriter w;
    // The bounds are written twice, as shape and edge bounds, then a zero flags byte and the body
    // with LINESTYLE2 lines.
    w.u16(id).rect(bounds).rect(bounds).u8(0).bytes(body(true));
    return w.data();
}

std::vector<uint8_t> define_morph_shape(uint16_t id, const TwipsRect& start_bounds, const TwipsRect& end_bounds,
                                        Rgba start_color, Rgba end_color, const ShapeWriter& start,
                                        const ShapeWriter& end) {
    BitWriter styles;
    // One fill style of type 0x00 carrying the start and then the end colour; only the records of
    // the start shape are used.
    styles.u8(1).u8(0x00);
    rgba(styles, start_color);
    rgba(styles, end_color);
    styles.u8(0);  // no line styles
    const std::vector<uint8_t> start_records = start.records_only();
    const std::vector<uint8_t> style_bytes = styles.data();
    BitWriter w;
    w.u16(id).rect(start_bounds).rect(end_bounds);
    // Offset to the end edges, counted after this field: the 11 style bytes plus, say, 20 bytes of
    // start records gives 31.
    w.u32(static_cast<uint32_t>(style_bytes.size() + start_records.size()));
    w.bytes(style_bytes).bytes(start_records).bytes(end.records_only());
    return w.data();
}

std::vector<uint8_t> define_font(uint16_t id, const std::vector<std::vector<uint8_t>>& glyphs) {
    BitWriter w;
    w.u16(id);
    // Offsets count from the table start, which is 2 bytes per glyph: glyphs of 10 and 6 bytes
    // give offsets 4 and 14. An empty list writes only the id.
    uint32_t offset = static_cast<uint32_t>(glyphs.size() * 2);
    for (const auto& g : glyphs) {
        w.u16(static_cast<uint16_t>(offset));
        offset += static_cast<uint32_t>(g.size());
    }
    for (const auto& g : glyphs) w.bytes(g);
    return w.data();
}

std::vector<uint8_t> define_text(uint16_t id, const TwipsRect& bounds, uint16_t font_id, Rgba color, int16_t x,
                                 int16_t y, uint16_t height, const std::vector<TextGlyph>& glyphs) {
    BitWriter w;
    // An identity matrix, then 8 glyph-index bits and 16 advance bits, which the glyph entries
    // below use.
    w.u16(id).rect(bounds).matrix(SwfMatrix{}).u8(8).u8(16);
    w.u8(0x8F).u16(font_id).u8(color.r).u8(color.g).u8(color.b);
    // x and y are cast to unsigned but keep their bit pattern; the glyph count is one byte.
    w.u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y)).u16(height).u8(static_cast<uint8_t>(glyphs.size()));
    for (const TextGlyph& g : glyphs) w.bits(8, g.index).sbits(16, g.advance);
    // Aligned to a byte, then a zero byte after the record.
    w.align().u8(0);
    return w.data();
}

namespace {

// Each pixel becomes 4 bytes, alpha first, with colours premultiplied: r=200, a=128 gives
// 200*128/255 = 100. The opaque form uses a=255, so colours are unchanged and the first byte is 0.
// The bytes are compressed with zlib into a buffer of compressBound size, trimmed to the real
// size, and an exception is thrown if compression fails.
std::vector<uint8_t> lossless_body(uint16_t id, uint16_t width, uint16_t height, const std::vector<Rgba>& pixels,
                                   bool alpha) {
    std::vector<uint8_t> raw;
    raw.reserve(pixels.size() * 4);
    for (const Rgba& p : pixels) {
        // Premultiplied with alpha first; the opaque form has a reserved byte there.
        const uint8_t a = alpha ? p.a : 255;
        raw.push_back(alpha ? a : 0);
        raw.push_back(static_cast<uint8_t>(p.r * a / 255));
        raw.push_back(static_cast<uint8_t>(p.g * a / 255));
        raw.push_back(static_cast<uint8_t>(p.b * a / 255));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
        throw std::runtime_error("zlib compress failed");
    }
    packed.resize(size);
    BitWriter w;
    w.u16(id).u8(5).u16(width).u16(height).bytes(packed);
    return w.data();
}

}  // namespace

std::vector<uint8_t> define_bits_lossless2(uint16_t id, uint16_t width, uint16_t height,
                                           const std::vector<Rgba>& pixels) {
    return lossless_body(id, width, height, pixels, true);
}

std::vector<uint8_t> define_bits_lossless(uint16_t id, uint16_t width, uint16_t height,
                                          const std::vector<Rgba>& pixels) {
    return lossless_body(id, width, height, pixels, false);
}

}  // namespace fixture
