// Fill-style and line-style arrays of shapes and morph shapes.
#include <cstring>

#include "player/shape_decoder.h"
#include "runtime/work_meter.h"
#include "runtime/heap.h"

int32_t shape_lerp(int32_t start, int32_t end, int32_t ratio) {
    int64_t diff = static_cast<int64_t>(end) - start;
    // Adding 0x8000 before the shift rounds the scaled difference: start 10, end 13, ratio 0x8000
    // gives (3 x 32768 + 32768) >> 16 = 2, so the result is 12.
    int64_t step = (diff * ratio + 0x8000) >> 16;
    // The 64-bit sum is cut to its low 32 bits, so a result beyond the int32 range wraps rather
    // than saturates.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(start) + step));
}

// Colour interpolation: a ratio of 0 or less gives the start, 1.0 or more the end.
static uint16_t shape_channel_lerp(uint16_t start, uint16_t end, int32_t ratio) {
    if (ratio <= 0) return start;
    if (ratio >= 0x10000) return end;
    // With the ratio strictly between 0 and 1.0, the result lies between start and end, so the
    // 16-bit cast loses nothing.
    return static_cast<uint16_t>(shape_lerp(start, end, ratio));
}

static void shape_fail_bad_data(ShapeDecoder* d) {
    // Only the first failure is recorded; later calls keep its code and byte offset.
    if (d->error == 0) {
        d->error = SHAPE_ERROR_BAD_DATA;
        d->error_offset = static_cast<uint32_t>(bit_reader_offset(&d->reader));
    }
}

// A colour of the shape's kind: RGBA when the shape carries alpha, else RGB with alpha 255.
static void shape_read_color(ShapeDecoder* d, ColorChannels* out) {
    read_rgba_channels(&d->reader, out, d->alpha_colours);
}

// Start and end colours of a morph style, interpolated by the morph ratio.
static void shape_read_morph_color(ShapeDecoder* d, ColorChannels* out) {
    ColorChannels c0, c1;
    shape_read_color(d, &c0);
    shape_read_color(d, &c1);
    *out =
        ColorChannels{shape_channel_lerp(c0.r, c1.r, d->morph_ratio), shape_channel_lerp(c0.g, c1.g, d->morph_ratio),
                      shape_channel_lerp(c0.b, c1.b, d->morph_ratio), shape_channel_lerp(c0.a, c1.a, d->morph_ratio)};
}

static void shape_read_style_matrix(ShapeDecoder* d, int morph, AffineMatrix* out) {
    read_matrix(&d->reader, out);
    if (morph) {
        AffineMatrix end;
        read_matrix(&d->reader, &end);
        // A morph style stores the start matrix and then the end matrix; both are consumed, and
        // the result replaces the start.
        matrix_interpolate(*out, end, d->morph_ratio, out);
    }
}

static bool shape_read_gradient(ShapeDecoder* d, ShapePaint* paint, uint8_t type, int morph) {
    // If this allocation fails, the function returns false with no error code, and nothing of the
    // gradient has been read yet.
    auto* g = static_cast<ShapeGradient*>(heap_alloc_zeroed(d->geometry->heap, sizeof(ShapeGradient)));
    if (!g) return false;
    shape_read_style_matrix(d, morph, &paint->matrix);
    uint8_t header = bytes_read_u8(&d->reader);
    // The low four bits hold the stop count. For example, header 0x53 gives 3 stops, spread 1 and
    // interpolation 1.
    g->stop_count = header & 0x0F;
    if (d->line_style2) {
        // As content files lay the byte out: spread in the top two bits, interpolation in the
        // next two (read the other way round, a reflected gradient was interpolated in linear RGB
        // and a repeated one, with an interpolation that does not exist, was not drawn).
        g->spread_mode = (header >> 6) & 3;
        g->interpolation_mode = (header >> 4) & 3;
    }
    // Four header bits cannot name more than the 15 stops a record holds.
    for (uint32_t i = 0; i < g->stop_count; ++i) {
        ColorChannels c;
        int32_t ratio = bytes_read_u8(&d->reader);
        // In a morph record each stop holds the start ratio, start colour, end ratio and end
        // colour, in that order.
        if (morph) {
            ColorChannels c0, c1;
            shape_read_color(d, &c0);
            int32_t end_ratio = bytes_read_u8(&d->reader);
            shape_read_color(d, &c1);
            ratio = shape_lerp(ratio, end_ratio, d->morph_ratio);
            c = ColorChannels{
                shape_channel_lerp(c0.r, c1.r, d->morph_ratio), shape_channel_lerp(c0.g, c1.g, d->morph_ratio),
                shape_channel_lerp(c0.b, c1.b, d->morph_ratio), shape_channel_lerp(c0.a, c1.a, d->morph_ratio)};
        } else {
            shape_read_color(d, &c);
        }
        // shape_lerp does not clamp, so a morph ratio outside 0..1.0 could push the ratio past a
        // byte; clamping keeps it in 0..255.
        g->ratios[i] = static_cast<uint8_t>(ratio < 0 ? 0 : ratio > 255 ? 255 : ratio);
        g->colors[i] = ColorRgba{static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b),
                                 static_cast<uint8_t>(c.a)};
        // Colours of RGB shapes are read with alpha 255, so only alpha shapes can mark a paint
        // transparent.
        if (c.a < 255) paint->transparent = 1;
    }
    if (type == SHAPE_FILL_FOCAL_GRADIENT) {
        // The focal point is a signed 8.8 value. A morph record's end focal point is skipped, so
        // the start value is used unchanged.
        g->focal_point = static_cast<int16_t>(bytes_read_u16(&d->reader));
        if (morph) bytes_skip(&d->reader, 2);
    }
    // Reads past the end are detected once, after the whole record. The gradient is freed, but the
    // paint stays linked on the geometry (kind unset) and is freed with it.
    if (bit_reader_at_or_past_end(&d->reader)) {
        heap_free_block(g);
        shape_fail_bad_data(d);
        return false;
    }
    paint->kind = SHAPE_PAINT_GRADIENT;
    paint->gradient = g;
    return true;
}

ShapePaint* shape_fill_style_read(ShapeDecoder* d, int32_t index, int morph) {
    // The sum is taken unsigned so it wraps instead of overflowing as signed; base 10 plus index 3
    // gives layer 13.
    int32_t layer = static_cast<int32_t>(static_cast<uint32_t>(d->layer_base) + static_cast<uint32_t>(index));
    ShapePaint* paint = shape_paint_new(d->geometry, layer);
    if (!paint) return nullptr;
    uint8_t type = bytes_read_u8(&d->reader);
    paint->fill_type = type;
    if (type & SHAPE_FILL_GRADIENT_BIT) {
        // On failure the half-built paint stays on the geometry list; only the null result tells
        // the caller.
        if (!shape_read_gradient(d, paint, type, morph)) return nullptr;
    } else if (type & SHAPE_FILL_BITMAP_BIT) {
        paint->bitmap_id = bytes_read_u16(&d->reader);
        shape_read_style_matrix(d, morph, &paint->matrix);
        int32_t version = 0;
        // Without a hook, or with an id the dictionary lacks, the kind stays unset and the fill
        // draws nothing. The id and matrix are still consumed, so the following styles stay
        // aligned.
        const void* bitmap =
            d->hooks.bitmap_lookup ? d->hooks.bitmap_lookup(d->hooks.context, paint->bitmap_id, &version) : nullptr;
        if (bitmap) {
            paint->kind = SHAPE_PAINT_BITMAP;
            paint->bitmap = bitmap;
            // Players before version 8 never smoothed bitmap fills; keep that look for their content.
            if (version < 8) paint->fill_type = static_cast<uint8_t>(type | SHAPE_FILL_BITMAP_HARD_EDGE);
        }
    } else {
        // Any type byte with neither the gradient bit nor the bitmap bit is read as a solid
        // colour.
        if (morph)
            shape_read_morph_color(d, &paint->color);
        else
            shape_read_color(d, &paint->color);
        paint->kind = SHAPE_PAINT_SOLID;
    }
    // All reads above are checked here at once; a style that ran out of data yields null with the
    // error set.
    if (bit_reader_at_or_past_end(&d->reader)) {
        shape_fail_bad_data(d);
        return nullptr;
    }
    return paint;
}

int shape_line_style_read(ShapeDecoder* d, LineStyleEntry* entry, int32_t index, int morph) {
    int32_t width = bytes_read_u16(&d->reader);
    // A morph line stores start and end widths as consecutive u16 values.
    if (morph) width = shape_lerp(width, bytes_read_u16(&d->reader), d->morph_ratio);
    uint16_t flags = 0;
    uint16_t miter = 0;
    if (d->line_style2) {
        flags = bytes_read_u16(&d->reader);
        // Only the integer part of the 8.8 miter factor is kept: 0x0380 gives 3.
        if (flags & LINE_FLAG_MITER_JOIN) miter = bytes_read_u16(&d->reader) >> 8;
    }
    entry->flags = flags;
    entry->miter_limit = miter;
    entry->width = width;
    entry->render_matrix = &d->render_matrix;
    // A zero width keeps device width 0 and skips the matrix scaling.
    entry->device_width = width > 0 ? matrix_scale_length(d->render_matrix, width) : 0;
    ShapePaint* paint = nullptr;
    // With the fill flag, a full fill style replaces the colour and takes the same layer id the
    // line would have.
    if (flags & LINE_FLAG_HAS_FILL) {
        paint = shape_fill_style_read(d, index, morph);
    } else {
        int32_t layer = static_cast<int32_t>(static_cast<uint32_t>(d->layer_base) + static_cast<uint32_t>(index));
        paint = shape_paint_new(d->geometry, layer);
        if (paint) {
            if (morph)
                shape_read_morph_color(d, &paint->color);
            else
                shape_read_color(d, &paint->color);
            paint->kind = SHAPE_PAINT_SOLID;
        }
    }
    // Returns 0 both for data cut short (error set, entry->paint left as it was) and for a paint
    // allocation failure (no error code).
    if (bit_reader_at_or_past_end(&d->reader)) {
        shape_fail_bad_data(d);
        return 0;
    }
    entry->paint = paint;
    return paint != nullptr;
}

static void shape_skip_matrix(ShapeDecoder* d, int morph) {
    AffineMatrix m;
    read_matrix(&d->reader, &m);
    if (morph) read_matrix(&d->reader, &m);
}

int shape_fill_style_skip(ShapeDecoder* d, int morph) {
    uint8_t type = bytes_read_u8(&d->reader);
    // A colour is 4 bytes when the shape carries alpha, else 3.
    size_t colour = d->alpha_colours ? 4 : 3;
    if (type & SHAPE_FILL_GRADIENT_BIT) {
        shape_skip_matrix(d, morph);
        size_t stops = bytes_read_u8(&d->reader) & 0x0F;
        // Each stop is a ratio byte plus a colour, doubled for morph records: 3 RGBA morph stops
        // take 3 x 5 x 2 = 30 bytes.
        bytes_skip(&d->reader, stops * (1 + colour) * (morph ? 2 : 1));
        if (type == SHAPE_FILL_FOCAL_GRADIENT) bytes_skip(&d->reader, morph ? 4 : 2);
    } else if (type & SHAPE_FILL_BITMAP_BIT) {
        bytes_skip(&d->reader, 2);
        shape_skip_matrix(d, morph);
    } else {
        bytes_skip(&d->reader, colour * (morph ? 2 : 1));
    }
    if (bit_reader_at_or_past_end(&d->reader)) {
        shape_fail_bad_data(d);
        return 0;
    }
    return 1;
}

int shape_line_style_skip(ShapeDecoder* d, int morph) {
    // Skips one width, or the start and end widths of a morph line.
    bytes_skip(&d->reader, morph ? 4 : 2);
    uint16_t flags = 0;
    if (d->line_style2) {
        flags = bytes_read_u16(&d->reader);
        if (flags & LINE_FLAG_MITER_JOIN) bytes_skip(&d->reader, 2);
    }
    // The fill-style skip does its own end-of-data check.
    if (flags & LINE_FLAG_HAS_FILL) return shape_fill_style_skip(d, morph);
    bytes_skip(&d->reader, (d->alpha_colours ? 4 : 3) * (morph ? 2 : 1));
    if (bit_reader_at_or_past_end(&d->reader)) {
        shape_fail_bad_data(d);
        return 0;
    }
    return 1;
}

// A style count: one byte, 0xFF meaning a u16 count follows (accepted for every shape kind).
static uint32_t shape_read_style_count(ShapeDecoder* d) {
    // For example, bytes FF 2C 01 give a count of 300.
    uint32_t count = bytes_read_u8(&d->reader);
    if (count == 0xFF) count = bytes_read_u16(&d->reader);
    return count;
}

// Makes room for count + 1 entries. The inline storage is never freed; a heap array is.
static bool shape_grow_fills(ShapeDecoder* d, uint32_t count) {
    if (count + 1 <= d->fill_capacity) return true;
    // Old entries are not copied into the new array; the caller clears and refills it right after.
    auto* grown = static_cast<ShapePaint**>(heap_alloc_zeroed(d->geometry->heap, (count + 1) * sizeof(ShapePaint*)));
    if (!grown) return false;
    // Only the pointer array is freed here; the paints it named belong to the geometry.
    if (d->fills != d->fill_inline) heap_free_block(d->fills);
    d->fills = grown;
    d->fill_capacity = count + 1;
    return true;
}

static bool shape_grow_lines(ShapeDecoder* d, uint32_t count) {
    if (count + 1 <= d->line_capacity) return true;
    auto* grown =
        static_cast<LineStyleEntry*>(heap_alloc_zeroed(d->geometry->heap, (count + 1) * sizeof(LineStyleEntry)));
    if (!grown) return false;
    if (d->lines != d->line_inline) heap_free_block(d->lines);
    d->lines = grown;
    d->line_capacity = count + 1;
    return true;
}

int shape_style_arrays_read(ShapeDecoder* d, int morph, int coverage) {
    // Until the new arrays are complete no index may select into them.
    d->fill_count = 0;
    d->line_count = 0;
    uint32_t fill_count = shape_read_style_count(d);
    // The fill count fails even when the reader sits exactly at the end, whereas the line count
    // below fails only when strictly past it.
    if (bit_reader_at_or_past_end(&d->reader)) {
        shape_fail_bad_data(d);
        return 0;
    }
    if (!shape_grow_fills(d, fill_count)) return 0;
    // Zeroing leaves entry 0 null (no fill) and drops pointers left from an earlier style array.
    std::memset(d->fills, 0, (fill_count + 1) * sizeof(ShapePaint*));
    for (uint32_t i = 1; i <= fill_count; ++i) {
        // Each style costs one meter step. A refused step ends the read with no error code.
        if (d->meter != nullptr && !d->meter->step()) return 0;
        // Coverage decodes only skip over styles; afterwards every fill shares one opaque paint.
        if (coverage) {
            if (!shape_fill_style_skip(d, morph)) return 0;
        } else {
            d->fills[i] = shape_fill_style_read(d, static_cast<int32_t>(i), morph);
            if (!d->fills[i]) return 0;
        }
    }
    uint32_t line_count = shape_read_style_count(d);
    if (bit_reader_past_end(&d->reader)) {
        shape_fail_bad_data(d);
        return 0;
    }
    if (!shape_grow_lines(d, line_count)) return 0;
    std::memset(d->lines, 0, (line_count + 1) * sizeof(LineStyleEntry));
    for (uint32_t j = 1; j <= line_count; ++j) {
        if (d->meter != nullptr && !d->meter->step()) return 0;
        if (coverage) {
            if (!shape_line_style_skip(d, morph)) return 0;
        } else if (!shape_line_style_read(d, &d->lines[j], static_cast<int32_t>(fill_count + j), morph)) {
            return 0;
        }
    }
    if (coverage) {
        // Any paint already at the head of the list is reused. In coverage mode this file creates
        // no other paint, so later style arrays share the one made for the first.
        ShapePaint* shared = d->geometry->paints;
        if (!shared) {
            shared = shape_paint_new(d->geometry, 0);
            if (!shared) return 0;
            shared->kind = SHAPE_PAINT_COVERAGE;
            shared->color = ColorChannels{255, 255, 255, 255};
        }
        for (uint32_t i = 1; i <= fill_count; ++i) d->fills[i] = shared;
        // Line styles carry no paint in coverage mode.
        for (uint32_t j = 1; j <= line_count; ++j) d->lines[j].paint = nullptr;
    }
    // The counts are published only after both arrays are complete, so records cannot select into
    // a partly read array.
    d->fill_count = static_cast<int32_t>(fill_count);
    d->line_count = static_cast<int32_t>(line_count);
    return 1;
}
