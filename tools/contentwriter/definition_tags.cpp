/*
 * Builds tag payloads without their headers, each with a fresh BitWriter whose bytes it returns.
 * define_shape3_data first writes the fill and line style arrays in path order. It then walks the
 * paths again to emit one style-change record per path. That second walk assigns style indices in
 * the order the styles were written, so the two loops must stay in step. The font, edit-text and
 * button builders write fixed field sequences whose optional parts follow flags derived from their
 * inputs.
 */
#include "contentwriter/definition_tags.h"

#include <algorithm>
#include <stdexcept>

namespace swfout {

namespace {

void put_rgba(BitWriter& w, const Rgba& c) { w.u8(c.r).u8(c.g).u8(c.b).u8(c.a); }

void put_count(BitWriter& w, size_t n) {
    // 0xFF is the escape byte, so only counts up to 254 fit in one byte; 255 and above are written
    // as 0xFF followed by a u16.
    if (n < 0xFF) {
        w.u8(static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
        w.u8(0xFF).u16(static_cast<uint16_t>(n));
    } else {
        throw std::invalid_argument("more than 65535 styles in one shape");
    }
}

void put_fill(BitWriter& w, const FillStyle& f) {
    w.u8(f.type);
    // Type 0 is a solid fill, and its record is only the colour with alpha.
    if (f.type == 0x00) {
        put_rgba(w, f.color);
        return;
    }
    if (f.type != 0x10 && f.type != 0x12) throw std::invalid_argument("fill type is neither solid nor a gradient");
    if (f.gradient.size() < 2 || f.gradient.size() > 15)
        throw std::invalid_argument("a gradient needs 2 to 15 colours");
    w.matrix(f.matrix);
    w.u8(static_cast<uint8_t>(f.gradient.size()));  // pad spread, normal interpolation
    for (size_t i = 0; i < f.gradient.size(); ++i) {
        // The ratios are spread evenly from 0 to 255 with integer division: three colours give 0,
        // 127 and 255.
        w.u8(static_cast<uint8_t>(i * 255 / (f.gradient.size() - 1)));
        put_rgba(w, f.gradient[i]);
    }
}

// Field size of a straight or curved edge: the bit count minus 2 lives in 4 bits.
uint32_t edge_bits(std::initializer_list<int32_t> deltas) {
    // The size is stored as bits minus 2 in a 4-bit field, so it must lie in 2..17; 17 signed bits
    // hold -65536..65535.
    uint32_t n = 2;
    for (int32_t d : deltas) n = std::max(n, BitWriter::signed_bits(d));
    if (n > 17) throw std::invalid_argument("shape edge longer than 65535 twips");
    return n;
}

}  // namespace

std::vector<uint8_t> define_shape3_data(uint16_t id, const TwipsRect& bounds, const std::vector<ShapePath>& paths) {
    BitWriter w;
    w.u16(id).rect(bounds);
    size_t fills = 0, lines = 0;
    for (const auto& p : paths) {
        fills += p.has_fill ? 1 : 0;
        lines += p.has_line ? 1 : 0;
    }
    put_count(w, fills);
    for (const auto& p : paths) {
        if (p.has_fill) put_fill(w, p.fill);
    }
    put_count(w, lines);
    for (const auto& p : paths) {
        if (p.has_line) {
            w.u16(p.line.width);
            put_rgba(w, p.line.color);
        }
    }
    // Style indices are 1-based, with 0 meaning none, so the field must hold the count itself: 3
    // fills need 2 bits. With no fills the width is 0, and the index fields below write nothing.
    const uint32_t fill_bits = BitWriter::unsigned_bits(static_cast<uint32_t>(fills));
    const uint32_t line_bits = BitWriter::unsigned_bits(static_cast<uint32_t>(lines));
    w.bits(4, fill_bits).bits(4, line_bits);

    uint32_t fill_index = 0, line_index = 0;
    for (const auto& p : paths) {
        // Style change: move to the start, select this path's fill (right side, none on the
        // left) and line.
        const uint32_t move_bits = std::max(BitWriter::signed_bits(p.start.x), BitWriter::signed_bits(p.start.y));
        // Non-edge record type 0, then the flags: new styles off; line style, fill style 1, fill
        // style 0 and move-to on.
        w.bit(false).bit(false).bit(true).bit(true).bit(true).bit(true);
        w.bits(5, move_bits).sbits(move_bits, p.start.x).sbits(move_bits, p.start.y);
        w.bits(fill_bits, 0);
        // Pre-incrementing follows the order in which the styles were written above, so the nth
        // path with a fill gets index n.
        w.bits(fill_bits, p.has_fill ? ++fill_index : 0);
        w.bits(line_bits, p.has_line ? ++line_index : 0);
        ShapePoint at = p.start;
        for (const auto& e : p.edges) {
            if (e.curved) {
                // Curve deltas are relative: the control point from the current point, and the
                // anchor from the control point.
                const int32_t cx = e.control.x - at.x, cy = e.control.y - at.y;
                const int32_t ax = e.to.x - e.control.x, ay = e.to.y - e.control.y;
                const uint32_t n = edge_bits({cx, cy, ax, ay});
                w.bit(true).bit(false).bits(4, n - 2).sbits(n, cx).sbits(n, cy).sbits(n, ax).sbits(n, ay);
            } else {
                const int32_t dx = e.to.x - at.x, dy = e.to.y - at.y;
                const uint32_t n = edge_bits({dx, dy});
                w.bit(true).bit(true).bits(4, n - 2);
                // A diagonal sets the general-line flag and stores both deltas. A horizontal or
                // vertical edge stores one delta after a vertical flag, and a zero-length edge
                // takes the vertical branch with dy 0.
                if (dx != 0 && dy != 0) {
                    w.bit(true).sbits(n, dx).sbits(n, dy);
                } else {
                    const bool vertical = dx == 0;
                    w.bit(false).bit(vertical).sbits(n, vertical ? dy : dx);
                }
            }
            // Edges chain, so the next delta is measured from this end point.
            at = e.to;
        }
    }
    // Six zero bits read as a non-edge record with every flag clear, which ends the shape.
    w.bits(6, 0);  // end of shape
    w.align();
    return w.data();
}

std::vector<uint8_t> define_device_font_data(uint16_t id, const std::string& name) {
    if (name.empty() || name.size() > 255) throw std::invalid_argument("font name must have 1 to 255 bytes");
    BitWriter w;
    // The name length is a single byte, which is why names are limited to 1..255 bytes.
    w.u16(id).u8(0x04 /* wide codes */).u8(0 /* language */).u8(static_cast<uint8_t>(name.size()));
    w.bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    w.u16(0);  // no glyphs: no offset or code tables follow
    return w.data();
}

std::vector<uint8_t> define_edit_text_data(uint16_t id, const EditTextDefinition& e) {
    // The caller's HAS_* bits are cleared, so only the fields decide them: flags 0x0001 with
    // font_id 0 writes no font.
    uint16_t flags =
        e.flags & ~(EDIT_HAS_FONT | EDIT_HAS_MAX_LENGTH | EDIT_HAS_COLOR | EDIT_HAS_TEXT | EDIT_HAS_LAYOUT);
    if (e.font_id != 0) flags |= EDIT_HAS_FONT;
    if (e.max_length != 0) flags |= EDIT_HAS_MAX_LENGTH;
    if (e.has_color) flags |= EDIT_HAS_COLOR;
    if (e.has_text) flags |= EDIT_HAS_TEXT;
    if (e.has_layout) flags |= EDIT_HAS_LAYOUT;
    BitWriter w;
    // The optional parts follow in a fixed order (font, colour, max length, layout), and a reader
    // knows which are present only from these flags.
    w.u16(id).rect(e.bounds).u16(flags);
    if (flags & EDIT_HAS_FONT) w.u16(e.font_id).u16(e.font_height);
    if (flags & EDIT_HAS_COLOR) put_rgba(w, e.color);
    if (flags & EDIT_HAS_MAX_LENGTH) w.u16(e.max_length);
    if (flags & EDIT_HAS_LAYOUT) {
        // The cast keeps the two's-complement bit pattern, so a leading of -20 is written as
        // 0xFFEC.
        w.u8(e.align).u16(e.left_margin).u16(e.right_margin).u16(e.indent).u16(static_cast<uint16_t>(e.leading));
    }
    // The variable name is always present; an empty one is a single zero byte.
    w.cstring(e.variable);
    if (flags & EDIT_HAS_TEXT) w.cstring(e.text);
    return w.data();
}

std::vector<uint8_t> define_button2_data(uint16_t id, bool track_as_menu,
                                         const std::vector<ButtonRecordDefinition>& records) {
    BitWriter w;
    // The u16 0 is the action offset, and 0 means no condition actions follow.
    w.u16(id).u8(track_as_menu ? 1 : 0).u16(0);  // no condition actions
    for (const auto& r : records) {
        // A states byte of 0 would read as the end marker that is written after the loop.
        if (r.states == 0 || r.states > 0x0F) throw std::invalid_argument("button record without a valid state");
        w.u8(r.states).u16(r.character).u16(r.depth).matrix(r.matrix);
        // With neither term group set, this colour transform is 6 zero bits padded to one zero
        // byte.
        w.cxform(SwfCxform{}, true);
    }
    w.u8(0);  // end of the records
    return w.data();
}

}  // namespace swfout
