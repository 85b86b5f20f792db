// Readers of the content format's packed records: RECT, MATRIX, CXFORM (with and without alpha),
// RGB and RGBA, into the in-memory forms the display list and renderer use.
//
// RECT, MATRIX and CXFORM are byte-aligned: their readers drop the unread bits of the current byte
// first and leave the cursor past the last byte they touched, so byte fields continue from there.
// Every reader is bounded by its BitReader's range: a truncated record reads its missing bits as
// zeros and the reader's overrun flag tells the caller; each returns false in that case.
#pragma once

#include <cstdint>

#include "player/bit_reader.h"
#include "runtime/geometry.h"

// Colour transform. Multipliers are 8.8 (256 = 1.0), offsets are added after multiplying.
struct CxForm {
    uint32_t flags;  // CXFORM_HAS_MULT | CXFORM_HAS_ADD
    int16_t mult_r, mult_g, mult_b, mult_a;
    int16_t add_r, add_g, add_b, add_a;
};

constexpr uint32_t CXFORM_HAS_MULT = 1u;  // some multiplier differs from 256
constexpr uint32_t CXFORM_HAS_ADD = 2u;   // some offset is nonzero

inline constexpr CxForm kCxFormNeutral{0, 256, 256, 256, 256, 0, 0, 0, 0};

// A colour as four bytes.
struct ColorRgba {
    uint8_t r, g, b, a;
};

// The same four values widened to u16 channels (the shape decoder's paints interpolate in them).
struct ColorChannels {
    uint16_t r, g, b, a;
};

// 5-bit field size n, then xmin, xmax, ymin, ymax as signed n-bit twips.
bool read_rect(BitReader* reader, BoundsRect* out);
// Optional scale (a, d in 16.16; 1.0 when absent), optional rotate-skew (b, c; 0 when absent),
// translation (tx, ty in twips).
bool read_matrix(BitReader* reader, AffineMatrix* out);
// CXFORM (with_alpha 0) or CXFORMWITHALPHA (with_alpha 1). Without alpha terms the alpha
// multiplier is 256 and the alpha offset 0. Flags are derived from the values read.
bool read_cxform(BitReader* reader, CxForm* out, int with_alpha);
// RGB (alpha becomes 255) or RGBA: byte fields at the cursor.
bool read_rgba(BitReader* reader, ColorRgba* out, int with_alpha);
bool read_rgba_channels(BitReader* reader, ColorChannels* out, int with_alpha);

// Recomputes CXFORM_HAS_MULT and CXFORM_HAS_ADD from the values.
uint32_t cxform_flags_of(const CxForm& cx);
