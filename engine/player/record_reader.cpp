/*
 * Decodes the packed records declared in record_reader.h from a BitReader, each as a fixed
 * sequence of bit or byte reads. The rect, matrix and cxform readers align before and after their
 * fields, while the colour readers take whole bytes at the cursor. Each reader reports success by
 * testing the reader's overrun flag once at the end, so a failed read still writes its output.
 */
#include "player/record_reader.h"

bool read_rect(BitReader* reader, BoundsRect* out) {
    bits_align(reader);
    // n has 5 bits, so each coordinate is 0 to 31 bits wide. The stream order xmin, xmax, ymin,
    // ymax is rearranged into BoundsRect's xmin, ymin, xmax, ymax.
    uint32_t n = bits_read(reader, 5);
    int32_t xmin = bits_read_signed(reader, n);
    int32_t xmax = bits_read_signed(reader, n);
    int32_t ymin = bits_read_signed(reader, n);
    int32_t ymax = bits_read_signed(reader, n);
    *out = BoundsRect{xmin, ymin, xmax, ymax};
    bits_align(reader);
    return !bit_reader_past_end(reader);
}

bool read_matrix(BitReader* reader, AffineMatrix* out) {
    bits_align(reader);
    AffineMatrix m = kMatrixIdentity;
    // Each optional pair has its own presence bit and its own width. An absent scale keeps the
    // identity's 1.0, and an absent rotate-skew keeps 0.
    if (bit_read_one(reader)) {
        uint32_t n = bits_read(reader, 5);
        m.a = bits_read_signed(reader, n);
        m.d = bits_read_signed(reader, n);
    }
    if (bit_read_one(reader)) {
        uint32_t n = bits_read(reader, 5);
        m.b = bits_read_signed(reader, n);
        m.c = bits_read_signed(reader, n);
    }
    // Translation has no presence bit: it is always read, with its own width.
    uint32_t n = bits_read(reader, 5);
    m.tx = bits_read_signed(reader, n);
    m.ty = bits_read_signed(reader, n);
    *out = m;
    bits_align(reader);
    return !bit_reader_past_end(reader);
}

uint32_t cxform_flags_of(const CxForm& cx) {
    uint32_t flags = 0;
    if (cx.mult_r != 256 || cx.mult_g != 256 || cx.mult_b != 256 || cx.mult_a != 256) flags |= CXFORM_HAS_MULT;
    if (cx.add_r != 0 || cx.add_g != 0 || cx.add_b != 0 || cx.add_a != 0) flags |= CXFORM_HAS_ADD;
    return flags;
}

bool read_cxform(BitReader* reader, CxForm* out, int with_alpha) {
    bits_align(reader);
    CxForm cx = kCxFormNeutral;
    // The add bit comes before the mult bit in the stream, but the multipliers are read first.
    uint32_t has_add = bit_read_one(reader);
    uint32_t has_mult = bit_read_one(reader);
    uint32_t n = bits_read(reader, 4);
    // Fields are at most 15 bits wide, so every value fits the 16-bit record fields.
    if (has_mult) {
        cx.mult_r = static_cast<int16_t>(bits_read_signed(reader, n));
        cx.mult_g = static_cast<int16_t>(bits_read_signed(reader, n));
        cx.mult_b = static_cast<int16_t>(bits_read_signed(reader, n));
        if (with_alpha) cx.mult_a = static_cast<int16_t>(bits_read_signed(reader, n));
    }
    if (has_add) {
        cx.add_r = static_cast<int16_t>(bits_read_signed(reader, n));
        cx.add_g = static_cast<int16_t>(bits_read_signed(reader, n));
        cx.add_b = static_cast<int16_t>(bits_read_signed(reader, n));
        if (with_alpha) cx.add_a = static_cast<int16_t>(bits_read_signed(reader, n));
    }
    // Flags follow the values, not the presence bits: a record whose mult bit is set but whose
    // multipliers are all 256 gets no CXFORM_HAS_MULT.
    cx.flags = cxform_flags_of(cx);
    *out = cx;
    bits_align(reader);
    return !bit_reader_past_end(reader);
}

bool read_rgba(BitReader* reader, ColorRgba* out, int with_alpha) {
    out->r = bytes_read_u8(reader);
    out->g = bytes_read_u8(reader);
    out->b = bytes_read_u8(reader);
    // RGB records leave alpha opaque.
    out->a = with_alpha ? bytes_read_u8(reader) : 255;
    return !bit_reader_past_end(reader);
}

bool read_rgba_channels(BitReader* reader, ColorChannels* out, int with_alpha) {
    ColorRgba c;
    bool ok = read_rgba(reader, &c, with_alpha);
    *out = ColorChannels{c.r, c.g, c.b, c.a};
    return ok;
}
