// Shape records: edges and style changes, the fill and stroke selection, morph interpolation,
// and the draw entries by character kind.
#include "player/shape_decoder.h"

#include <cstring>

#include "runtime/heap.h"
#include "runtime/work_meter.h"

void shape_decoder_init(ShapeDecoder* d, const uint8_t* data, uint32_t length, const AffineMatrix& render_matrix,
                        ShapeGeometry* geometry, const ShapeHooks* hooks) {
    // Zeroing first leaves every count, index, bit width, pointer and hook not set below at zero
    // or null, so a decoder given no hooks never calls scale9_map_point.
    std::memset(d, 0, sizeof *d);
    bit_reader_init(&d->reader, data, length);
    d->geometry = geometry;
    d->render_matrix = render_matrix;
    d->cxform = kCxFormNeutral;
    // last_point, the start of the next edge in device units, begins at the render matrix's
    // translation for the zeroed pen.
    d->last_point = Point32{render_matrix.tx, render_matrix.ty};
    if (hooks) d->hooks = *hooks;
    // The style arrays start in the inline storage. shape_decoder_free_arrays releases only heap
    // blocks that replaced it, and every decode path in this file calls it afterwards.
    d->fills = d->fill_inline;
    d->lines = d->line_inline;
    d->fill_capacity = SHAPE_INLINE_STYLES;
    d->line_capacity = SHAPE_INLINE_STYLES;
}

// Resets to the inline storage with zero counts, so a second call frees nothing.
void shape_decoder_free_arrays(ShapeDecoder* d) {
    if (d->fills != d->fill_inline) heap_free_block(d->fills);
    if (d->lines != d->line_inline) heap_free_block(d->lines);
    d->fills = d->fill_inline;
    d->lines = d->line_inline;
    d->fill_capacity = SHAPE_INLINE_STYLES;
    d->line_capacity = SHAPE_INLINE_STYLES;
    d->fill_count = 0;
    d->line_count = 0;
}

// Positions wrap like the renderer's 32-bit arithmetic instead of overflowing.
static int32_t wrap_add(int32_t a, int32_t b) {
    // Example: INT32_MAX plus 1 gives INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The pen in device units: through the nine-slice zone matrix of the point when the shape is drawn
// under a scaling grid, else through the render matrix.
static Point32 shape_map_pen(ShapeDecoder* d) {
    // The hook returns zone flags, of which the low byte is kept, and writes the zone matrix. That
    // matrix stays in last_zone_matrix for the fill edges and bitmap paints that follow.
    if (d->nine_slice && d->hooks.scale9_map_point) {
        uint32_t flags = d->hooks.scale9_map_point(d->hooks.context, d->nine_slice, d->pen, &d->last_zone_matrix);
        d->last_zone_flags = static_cast<uint8_t>(flags);
        return matrix_transform_point(d->last_zone_matrix, d->pen);
    }
    return matrix_transform_point(d->render_matrix, d->pen);
}

// Example: prev -3 and anchor 0 give -1, not the -2 an arithmetic shift would give.
static int32_t midpoint(int32_t a, int32_t b) {
    // Truncates toward zero, as the control points of straight edges always have.
    return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2);
}

// Reads one record. An edge returns 0 with edge filled in device units, and a style change returns
// its nonzero flag bits. The end record, a failed style-array read or an out-of-range style index
// each return -1.
int shape_record_read(ShapeDecoder* d, ShapeEdge* edge, int coverage) {
    BitReader* r = &d->reader;
    if (bit_read_one(r)) {
        edge->prev_x = d->last_point.x;
        edge->prev_y = d->last_point.y;
        edge->straight = static_cast<uint8_t>(bit_read_one(r));
        // Edge coordinate widths run from 2 to 17 bits.
        uint32_t n = bits_read(r, 4) + 2;
        Point32 anchor;
        // A curve holds two deltas, pen to control and then control to anchor, and each point is
        // mapped separately.
        if (!edge->straight) {
            d->pen.x = wrap_add(d->pen.x, bits_read_signed(r, n));
            d->pen.y = wrap_add(d->pen.y, bits_read_signed(r, n));
            Point32 control = shape_map_pen(d);
            edge->control_x = control.x;
            edge->control_y = control.y;
            d->pen.x = wrap_add(d->pen.x, bits_read_signed(r, n));
            d->pen.y = wrap_add(d->pen.y, bits_read_signed(r, n));
            anchor = shape_map_pen(d);
        } else {
            // For straight edges, a general-line bit means both deltas are read; otherwise a
            // vertical bit picks dy alone or dx alone.
            if (bit_read_one(r)) {
                d->pen.x = wrap_add(d->pen.x, bits_read_signed(r, n));
                d->pen.y = wrap_add(d->pen.y, bits_read_signed(r, n));
            } else if (bit_read_one(r)) {
                d->pen.y = wrap_add(d->pen.y, bits_read_signed(r, n));
            } else {
                d->pen.x = wrap_add(d->pen.x, bits_read_signed(r, n));
            }
            anchor = shape_map_pen(d);
            // A straight edge's control point sits at the middle of its device-space ends, so
            // consumers can treat every edge as a quadratic.
            edge->control_x = midpoint(edge->prev_x, anchor.x);
            edge->control_y = midpoint(edge->prev_y, anchor.y);
        }
        edge->anchor_x = anchor.x;
        edge->anchor_y = anchor.y;
        d->last_point = anchor;
        return 0;
    }
    int flags = static_cast<int>(bits_read(r, 5));
    if (flags == 0) return -1;
    if (flags & SHAPE_CHANGE_MOVE) {
        uint32_t n = bits_read(r, 5);
        // Move-to coordinates are absolute: they replace the pen rather than add to it, and they
        // set the start of the next edge.
        d->pen.x = bits_read_signed(r, n);
        d->pen.y = bits_read_signed(r, n);
        d->last_point = shape_map_pen(d);
    }
    // Index widths come from fill_bits and line_bits, which are read after each style-array block.
    if (flags & SHAPE_CHANGE_FILL0) d->fill0_index = static_cast<int32_t>(bits_read(r, d->fill_bits));
    if (flags & SHAPE_CHANGE_FILL1) d->fill1_index = static_cast<int32_t>(bits_read(r, d->fill_bits));
    if (flags & SHAPE_CHANGE_LINE) d->line_index = static_cast<int32_t>(bits_read(r, d->line_bits));
    if (flags & SHAPE_CHANGE_NEW_STYLES) {
        // Paint layers of the new arrays follow every style of the earlier ones.
        d->layer_base =
            static_cast<int32_t>(static_cast<uint32_t>(d->layer_base) + static_cast<uint32_t>(d->fill_count) +
                                 static_cast<uint32_t>(d->line_count));
        // Example: with 3 fills and 2 lines in the earlier arrays, layer_base grows by 5 before
        // the new arrays are read.
        if (!shape_style_arrays_read(d, 0, coverage)) return -1;
        bits_align(r);
        d->fill_bits = static_cast<uint8_t>(bits_read(r, 4));
        d->line_bits = static_cast<uint8_t>(bits_read(r, 4));
    }
    // Field widths up to 15 bits cannot make these negative.
    if (d->fill0_index > d->fill_count || d->fill1_index > d->fill_count || d->line_index > d->line_count) {
        // Valid indexes run from 0 to the count inclusive; glyph_draw's arrays put their one paint
        // at slot 1 with a count of 1. A larger index resets all three to 0.
        d->fill0_index = 0;
        d->fill1_index = 0;
        d->line_index = 0;
        return -1;
    }
    return flags;
}

// Grows an array of the geometry by doubling; false when the heap refused.
static bool geometry_reserve(EngineHeap* heap, void** data, uint32_t count, uint32_t* capacity, size_t item) {
    // Example: capacity 0 grows to 16, and 16 grows to 32. A growth whose byte size would pass 32
    // bits fails instead.
    if (count < *capacity) return true;
    uint64_t wanted = *capacity == 0 ? 16 : static_cast<uint64_t>(*capacity) * 2;
    if (wanted > 0xFFFFFFFFu / item) return false;
    void* grown = heap_realloc(heap, *data, static_cast<size_t>(wanted * item));
    if (!grown) return false;
    *data = grown;
    *capacity = static_cast<uint32_t>(wanted);
    return true;
}

static void geometry_cover(ShapeGeometry* g, const ShapeEdge& e) {
    const int32_t xs[3] = {e.prev_x, e.control_x, e.anchor_x};
    const int32_t ys[3] = {e.prev_y, e.control_y, e.anchor_y};
    for (int i = 0; i < 3; ++i) {
        // The first point seeds the bounds; later points only widen them.
        if (rect_is_empty(g->bounds)) {
            g->bounds = BoundsRect{xs[i], ys[i], xs[i], ys[i]};
            continue;
        }
        if (xs[i] < g->bounds.xmin) g->bounds.xmin = xs[i];
        if (xs[i] > g->bounds.xmax) g->bounds.xmax = xs[i];
        if (ys[i] < g->bounds.ymin) g->bounds.ymin = ys[i];
        if (ys[i] > g->bounds.ymax) g->bounds.ymax = ys[i];
    }
}

// A bitmap fill drawn under a scaling grid takes the zone matrix of its latest edge.
static void zone_bitmap_matrix(ShapeDecoder* d, ShapePaint* p) {
    if (p == nullptr || p->kind != SHAPE_PAINT_BITMAP) return;
    p->zone_matrix = d->last_zone_matrix;
    p->has_zone_matrix = 1;
}

static bool geometry_add_fill(ShapeDecoder* d, const ShapeEdge& e) {
    ShapeGeometry* g = d->geometry;
    // Only edges whose latest mapping went through a zone pass zone matrices into their bitmap
    // paints.
    if (d->nine_slice != nullptr && d->last_zone_flags != 0) {
        zone_bitmap_matrix(d, d->paint0);
        zone_bitmap_matrix(d, d->paint1);
    }
    void* data = g->fill_edges;
    if (!geometry_reserve(g->heap, &data, g->fill_edge_count, &g->fill_edge_capacity, sizeof(ShapeFillEdge)))
        return false;
    g->fill_edges = static_cast<ShapeFillEdge*>(data);
    // Each fill edge keeps both paints and the side mode that were current when it was read.
    g->fill_edges[g->fill_edge_count++] = ShapeFillEdge{e, d->paint0, d->paint1, d->side_mode, d->last_zone_flags};
    geometry_cover(g, e);
    return true;
}

static bool geometry_begin_stroke(ShapeDecoder* d, const LineStyleEntry& entry) {
    ShapeGeometry* g = d->geometry;
    void* data = g->strokes;
    if (!geometry_reserve(g->heap, &data, g->stroke_count, &g->stroke_capacity, sizeof(ShapeStroke))) return false;
    g->strokes = static_cast<ShapeStroke*>(data);
    g->strokes[g->stroke_count++] =
        ShapeStroke{entry.paint, entry.flags, entry.miter_limit, entry.width, entry.device_width, g->segment_count, 0};
    return true;
}

static bool geometry_add_segment(ShapeDecoder* d, const ShapeEdge& e) {
    ShapeGeometry* g = d->geometry;
    void* data = g->segments;
    if (!geometry_reserve(g->heap, &data, g->segment_count, &g->segment_capacity, sizeof(ShapeStrokeSegment)))
        return false;
    g->segments = static_cast<ShapeStrokeSegment*>(data);
    // Segments belong to the latest stroke, so geometry_begin_stroke must have run first. The
    // decoders call this only while stroke_active, which is set after a begin.
    g->segments[g->segment_count++] = ShapeStrokeSegment{e, g->stroke_count - 1, d->last_zone_flags};
    g->strokes[g->stroke_count - 1].segment_count++;
    geometry_cover(g, e);
    return true;
}

// Ends the current stroke; a stroke that got no segment is dropped.
static void geometry_flush_stroke(ShapeDecoder* d, bool* active) {
    ShapeGeometry* g = d->geometry;
    if (*active && g->stroke_count > 0 && g->strokes[g->stroke_count - 1].segment_count == 0) g->stroke_count--;
    *active = false;
}

// While the render traversal draws into a bitmap, fills taken from that bitmap are not drawn.
static bool paint_qualifies(const ShapeDecoder* d, const ShapePaint* p) {
    if (!p) return false;
    if (d->excluded_bitmap == 0 || (p->fill_type & SHAPE_FILL_BITMAP_BIT) == 0 ||
        (p->fill_type & SHAPE_FILL_GRADIENT_BIT))
        return true;
    // excluded_bitmap holds a bitmap id plus 1, with 0 meaning none; for example, 8 excludes id 7.
    // While an exclusion is active, a bitmap fill with no bitmap is not drawn either.
    return p->bitmap != nullptr && static_cast<uint32_t>(p->bitmap_id) + 1 != d->excluded_bitmap;
}

// Walks one shape's records into the geometry; read_styles 0 means the caller's arrays are already
// in place, as in glyph_draw. Returns 1 when a -1 record ends the walk with the reader in range.
// Returns 0 on a style-array failure, a heap refusal, an overrun or a meter stop.
int shape_decode(ShapeDecoder* d, int read_styles, int coverage) {
    if (read_styles && !shape_style_arrays_read(d, 0, coverage)) return 0;
    bits_align(&d->reader);
    d->fill_bits = static_cast<uint8_t>(bits_read(&d->reader, 4));
    d->line_bits = static_cast<uint8_t>(bits_read(&d->reader, 4));
    d->paint0 = nullptr;
    d->paint1 = nullptr;
    bool fill_active = false;
    bool stroke_active = false;
    WorkMeter::Loop named(d->meter, "shape.records");
    for (;;) {
        // A meter that refuses a step abandons the decode with 0, leaving the geometry added so
        // far in place.
        if (d->meter != nullptr && !d->meter->step()) return 0;
        ShapeEdge edge;
        int result = shape_record_read(d, &edge, coverage);
        if (result > 0) {
            if (result & (SHAPE_CHANGE_FILL0 | SHAPE_CHANGE_FILL1)) {
                // A fill change resolves both sides again from the current indexes. When only the
                // right side has a paint, it moves to paint0, so one-sided edges always use
                // paint0.
                d->paint0 = d->fills[d->fill0_index];
                d->paint1 = d->fills[d->fill1_index];
                if (!d->paint0 && d->paint1) {
                    d->paint0 = d->paint1;
                    d->paint1 = nullptr;
                }
                d->side_mode = d->paint0 && d->paint1 ? SHAPE_SIDES_BOTH
                               : d->glyph_mode        ? SHAPE_SIDES_ONE_GLYPH
                                                      : SHAPE_SIDES_ONE;
                // Edges are recorded as fills only if at least one side passes paint_qualifies.
                fill_active = paint_qualifies(d, d->paint0) || paint_qualifies(d, d->paint1);
            }
            if (result & (SHAPE_CHANGE_MOVE | SHAPE_CHANGE_LINE)) {
                // Each move or line change ends the running stroke. If the current line style has
                // a paint, a new stroke starts, so strokes break at every move.
                geometry_flush_stroke(d, &stroke_active);
                const LineStyleEntry& entry = d->lines[d->line_index];
                if (entry.paint) {
                    if (!geometry_begin_stroke(d, entry)) return 0;
                    stroke_active = true;
                }
            }
        } else if (result == 0) {
            if (fill_active && !geometry_add_fill(d, edge)) return 0;
            if (stroke_active && !geometry_add_segment(d, edge)) return 0;
        }
        // This check comes after the record is used, so an edge read from a truncated stream may
        // already be in the geometry when 0 is returned.
        if (bit_reader_past_end(&d->reader)) return 0;
        if (result < 0) break;
    }
    // Closing the last stroke drops it if it got no segment.
    geometry_flush_stroke(d, &stroke_active);
    return 1;
}

int morph_shape_decode(ShapeDecoder* d, int coverage) {
    // The u32 gives the end shape's position counted from just past itself, that is, 4 + offset
    // from the record start. Example: offset 100 puts the end edges at byte 104, and a value that
    // reaches the data's length fails.
    uint32_t offset = bytes_read_u32(&d->reader);
    uint64_t end_start = 4 + static_cast<uint64_t>(offset);
    uint64_t length = static_cast<uint64_t>(d->reader.end - d->reader.start);
    if (bit_reader_past_end(&d->reader) || end_start >= length) return 0;

    ShapeDecoder end_shape;
    shape_decoder_init(&end_shape, d->reader.start + end_start, static_cast<uint32_t>(length - end_start),
                       d->render_matrix, d->geometry, &d->hooks);
    end_shape.line_style2 = d->line_style2;
    end_shape.alpha_colours = 1;
    // The end shape's index widths are read directly, without style arrays in front of them.
    end_shape.fill_bits = static_cast<uint8_t>(bits_read(&end_shape.reader, 4));
    end_shape.line_bits = static_cast<uint8_t>(bits_read(&end_shape.reader, 4));

    // The start shape's arrays are read with the morph flag set. On failure the end shape's arrays
    // are freed too.
    if (!shape_style_arrays_read(d, 1, coverage)) {
        shape_decoder_free_arrays(&end_shape);
        return 0;
    }
    bits_align(&d->reader);
    d->fill_bits = static_cast<uint8_t>(bits_read(&d->reader, 4));
    d->line_bits = static_cast<uint8_t>(bits_read(&d->reader, 4));
    d->paint0 = nullptr;
    d->paint1 = nullptr;
    bool fill_active = false;
    bool stroke_active = false;
    bool end_finished = false;
    int status = 1;
    WorkMeter::Loop named(d->meter, "shape.records");
    for (;;) {
        if (d->meter != nullptr && !d->meter->step()) {
            status = 0;
            break;
        }
        ShapeEdge edge;
        int result = shape_record_read(d, &edge, coverage);
        if (result > 0) {
            if (result & (SHAPE_CHANGE_FILL0 | SHAPE_CHANGE_FILL1)) {
                d->paint0 = d->fills[d->fill0_index];
                d->paint1 = d->fills[d->fill1_index];
                uint8_t one_side = d->glyph_mode ? SHAPE_SIDES_ONE_GLYPH : SHAPE_SIDES_ONE;
                // Equal paints, including both null, make a one-sided edge. Unlike shape_decode, a
                // lone paint1 stays in paint1, and paint_qualifies is not applied.
                if (d->paint0 == d->paint1) {
                    d->paint1 = nullptr;
                    d->side_mode = one_side;
                } else {
                    d->side_mode = d->paint1 ? SHAPE_SIDES_BOTH : one_side;
                }
                fill_active = d->paint0 || d->paint1;
            }
            if (result & (SHAPE_CHANGE_MOVE | SHAPE_CHANGE_LINE)) {
                geometry_flush_stroke(d, &stroke_active);
                const LineStyleEntry& entry = d->lines[d->line_index];
                // Strokes are begun only for line styles with a positive device width.
                if (entry.paint && entry.device_width > 0) {
                    if (!geometry_begin_stroke(d, entry)) {
                        status = 0;
                        break;
                    }
                    stroke_active = true;
                }
            }
        } else if (result == 0) {
            // The end shape's edge for this one: its style changes and moves are passed over (each
            // read consumes data, so the data's end bounds the loop), and once its end record was
            // read it is never read further.
            ShapeEdge end_edge;
            // This stays nonzero unless an edge is read. When the end shape has finished, or the
            // meter stops the inner loop, the start edge is used unchanged.
            int end_result = -1;
            while (!end_finished) {
                if (d->meter != nullptr && !d->meter->step()) break;
                end_result = shape_record_read(&end_shape, &end_edge, coverage);
                if (bit_reader_past_end(&end_shape.reader)) break;
                if (end_result < 0) end_finished = true;
                if (end_result <= 0) break;
            }
            // Truncated end records fail the decode like truncated start records.
            if (bit_reader_past_end(&end_shape.reader)) {
                status = 0;
                break;
            }
            // An end shape with fewer edges than the start shape leaves the rest unmorphed.
            if (end_result != 0) end_edge = edge;
            int32_t ratio = d->morph_ratio;
            // Each coordinate is interpolated by the ratio between the start and end edge. The
            // mixed edge stays straight only when both edges were straight.
            ShapeEdge mixed{shape_lerp(edge.prev_x, end_edge.prev_x, ratio),
                            shape_lerp(edge.prev_y, end_edge.prev_y, ratio),
                            shape_lerp(edge.control_x, end_edge.control_x, ratio),
                            shape_lerp(edge.control_y, end_edge.control_y, ratio),
                            shape_lerp(edge.anchor_x, end_edge.anchor_x, ratio),
                            shape_lerp(edge.anchor_y, end_edge.anchor_y, ratio),
                            static_cast<uint8_t>(edge.straight && end_edge.straight)};
            if (fill_active && !geometry_add_fill(d, mixed)) {
                status = 0;
                break;
            }
            if (stroke_active && !geometry_add_segment(d, mixed)) {
                status = 0;
                break;
            }
        }
        if (bit_reader_past_end(&d->reader)) {
            status = 0;
            break;
        }
        if (result < 0) break;
    }
    // Strokes are closed only on success, while the end shape's arrays are always freed.
    if (status) geometry_flush_stroke(d, &stroke_active);
    shape_decoder_free_arrays(&end_shape);
    return status;
}

int shape_draw(const ShapeSource& shape, const AffineMatrix& render_matrix, const CxForm& cxform,
               ShapeGeometry* geometry, int coverage, const void* nine_slice, const ShapeHooks* hooks, int32_t* error,
               WorkMeter* meter) {
    // The error output is zeroed before any early return.
    if (error) *error = 0;
    if (!shape.records || shape.length == 0) return 0;
    // A geometry that is already cached is reused without decoding and counts as drawn.
    if (shape_geometry_cached(geometry)) return 1;
    ShapeDecoder d;
    shape_decoder_init(&d, shape.records, shape.length, render_matrix, geometry, hooks);
    d.cxform = cxform;
    d.alpha_colours = shape.alpha_colours;
    d.line_style2 = shape.line_style2;
    d.nine_slice = nine_slice;
    d.meter = meter;
    // Shapes carry their own style arrays, so read_styles is 1. d.error is copied out after the
    // arrays are freed.
    int result = shape_decode(&d, 1, coverage);
    shape_decoder_free_arrays(&d);
    if (error) *error = d.error;
    return result;
}

int morph_shape_draw(const ShapeSource& morph, const AffineMatrix& render_matrix, const CxForm& cxform, uint16_t ratio,
                     ShapeGeometry* geometry, int coverage, const ShapeHooks* hooks, int32_t* error, WorkMeter* meter) {
    if (error) *error = 0;
    // The cache is checked before the records, so cached geometry returns 1 even for an empty
    // source.
    if (shape_geometry_cached(geometry)) return 1;
    if (!morph.records || morph.length == 0) return 0;
    ShapeDecoder d;
    shape_decoder_init(&d, morph.records, morph.length, render_matrix, geometry, hooks);
    d.cxform = cxform;
    d.morph_ratio = ratio;
    d.line_style2 = morph.line_style2;
    // Morph colours always include alpha.
    d.alpha_colours = 1;
    d.meter = meter;
    int result = morph_shape_decode(&d, coverage);
    shape_decoder_free_arrays(&d);
    if (error) *error = d.error;
    return result;
}

Fixed16 glyph_scale(int32_t height, uint16_t font_flags) {
    // Glyph coordinates span an em of 1024 units, or 20480 with FONT_FLAG_DEFINE_FONT3. Example:
    // height 240 gives 240*65536/1024 = 15360 (about 0.234 in 16.16), or 768 with the flag.
    int64_t em = (font_flags & FONT_FLAG_DEFINE_FONT3) ? 20480 : 1024;
    return static_cast<Fixed16>(static_cast<uint32_t>(static_cast<int64_t>(height) * 65536 / em));
}

void glyph_matrix(Fixed16 scale, int32_t pen_x, int32_t pen_y, const AffineMatrix& combined, AffineMatrix* out) {
    AffineMatrix g{scale, 0, 0, scale, pen_x, pen_y};
    matrix_concat(g, combined, out);
    // Without rotation or skew, the translation loses its low two bits, rounding down: 1027
    // becomes 1024 and -5 becomes -8.
    if (out->b == 0 && out->c == 0) {
        out->tx = static_cast<int32_t>(static_cast<uint32_t>(out->tx) & ~3u);
        out->ty = static_cast<int32_t>(static_cast<uint32_t>(out->ty) & ~3u);
    }
}

int glyph_draw(const uint8_t* records, uint32_t length, const AffineMatrix& glyph_matrix, ShapePaint* paint,
               ShapeGeometry* geometry, int coverage) {
    ShapeDecoder d;
    shape_decoder_init(&d, records, length, glyph_matrix, geometry, nullptr);
    d.glyph_mode = 1;
    // There is one fill: slot 0 is empty and slot 1 is the given paint, so only fill indexes 0 and
    // 1 are valid. There are no line styles, and slot 0's render_matrix points at this decoder's.
    // read_styles 0 keeps these arrays, and null hooks turn off zone mapping.
    d.fill_count = 1;
    d.fills[0] = nullptr;
    d.fills[1] = paint;
    d.line_count = 0;
    d.lines[0].render_matrix = &d.render_matrix;
    int result = shape_decode(&d, 0, coverage);
    shape_decoder_free_arrays(&d);
    return result;
}
