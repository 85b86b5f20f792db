// Drawing a text field: background, border, focus overlay, the visible lines with selection,
// underline, bullets and the caret; embedded text as glyph outlines in the rasterizer, device text
// through the host on top of what the rasterizer put on the target.
#include <cstring>

#include "player/host_shims.h"
#include "player/define_tags.h"
#include "player/player.h"
#include "player/shape_decoder.h"
#include "render/display_list.h"
#include "render/path_geometry.h"
#include "render/pixel_driver.h"
#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_math.h"
#include "render/render_pools.h"
#include "render/shape_raster.h"
#include "render/stage_view.h"
#include "render/stroker.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

constexpr uint8_t kSelectionBox[4] = {0, 0, 0, 255};
constexpr uint8_t kSelectedText[4] = {255, 255, 255, 255};
constexpr uint8_t kFocusOverlay[4] = {0, 0, 0, 50};
constexpr char16_t kBullet = 0x2022;
constexpr char16_t kTwoDotLeader = 0x2025;
constexpr char16_t kEllipsis = 0x2026;

int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// A field drawn while script runs (BitmapData.draw of a clip that holds it), or by a frame's
// render, looks at the CPU-time net as the drawing walks it: its steps are the lines passed over,
// the characters walked along a line or handed to the host, the bytes of a glyph's outline and the
// pixels of the rows a run of device text is drawn through.

// The layer lists one draw builds, added to the rasterizer in order and handed to the target's
// lists for freeing after the pass.
struct Layer {
    Edge* edges = nullptr;
    RasterPaint* paints = nullptr;
};

// Device text is laid out and drawn upright; a field under a view turned by a multiple of a quarter
// turn is drawn in that upright pixel space and mapped onto the target by this turn: the canvas
// directions of the field's x axis (xx, xy) and y axis (yx, yy), each a unit step.
struct DeviceTurn {
    int8_t xx, xy, yx, yy;
};

// Neither turned, skewed, mirrored nor collapsed.
bool device_upright(const AffineMatrix& m) { return m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0; }

// The turn of a device matrix, false when device text cannot be drawn under it: skewed, mirrored,
// turned by other angles, or collapsed.
bool device_turn_of(const AffineMatrix& m, DeviceTurn* turn) {
    if (m.b == 0 && m.c == 0) {
        if (device_upright(m)) {
            *turn = DeviceTurn{1, 0, 0, 1};
            return true;
        }
        if (m.a < 0 && m.d < 0) {
            *turn = DeviceTurn{-1, 0, 0, -1};
            return true;
        }
        return false;
    }
    if (m.a != 0 || m.d != 0) return false;
    // x' = y * c, y' = x * b: a quarter turn when b and c have opposite signs (else a mirror).
    if (m.b > 0 && m.c < 0) {
        *turn = DeviceTurn{0, 1, -1, 0};
        return true;
    }
    if (m.b < 0 && m.c > 0) {
        *turn = DeviceTurn{0, -1, 1, 0};
        return true;
    }
    return false;
}

// A turned draw shows device text only when the turn is the view's: content keeps the field upright
// on the stage and the draw turns as the view does (the screen, or the bitmap cache of a clip under
// a turned view). A model without an owner has no stage to ask.
bool turn_from_view(const TextModel* m, const DeviceTurn& turn) {
    const DisplayObject* o = m->owner;
    if (o == nullptr) return true;
    DeviceTurn view;
    return device_upright(o->world_matrix) && o->view != nullptr && device_turn_of(o->view->view_matrix, &view) &&
           view.xx == turn.xx && view.xy == turn.xy && view.yx == turn.yx && view.yy == turn.yy;
}

struct DrawState {
    TextModel* m;
    const TextRenderTarget* target;
    Rasterizer* r;
    AffineMatrix matrix;
    const CxForm* cx;
    const TextSelection* sel;
    bool device;
    bool utf8;
    int shift;
    // Device text under a turned view: pixel positions and rectangles of the drawing are upright
    // ones, mapped onto the target by `turn` when they are filled or drawn.
    bool turned;
    DeviceTurn turn;
    Fixed16 x_scale;        // sub-pixels per field twip along the text, 16.16
    BoundsRect inner;       // twips
    PixelRect device_clip;  // upright pixels
    BoundsRect clip;        // field twips
    bool caret_pending;
    bool stop;  // a truncated last visible line ended the drawing
    // Embedded: boxes under the glyphs, and the glyph geometry with one paint per colour.
    Layer boxes;
    ShapeGeometry glyphs;
    bool glyphs_ready;
    int32_t base_ascent;  // first embedded font met: ascent and descent, font units / 20
    int32_t base_descent;
    bool base_known;
    // Embedded screen draws record their layers for later passes (text_render_cached).
    TextRenderCache* recording;
    // Counts the drawing's steps toward the CPU-time net: once the stop comes (the player aborted
    // by the net or anything else), the drawing is halted and nothing more of it is built or drawn.
    WorkMeter* meter;
    bool halted;
};

// `steps` of the drawing's walk: false once the drawing must end. A halted screen draw keeps no
// layers for later passes, which would show the field cut short.
bool walk(DrawState& s, size_t steps) {
    if (s.halted) return false;
    if (s.meter->step(steps)) return true;
    s.halted = true;
    s.stop = true;
    s.recording = nullptr;
    return false;
}

void colour_through(const CxForm* cx, const uint8_t in[4], uint8_t out[4]) {
    if (cx != nullptr) {
        cxform_apply(out, *cx, in);
    } else {
        std::memcpy(out, in, 4);
    }
}

// `clipped_by_field`: the layer is the glyphs, masked by the field rectangle's clip paint.
void hand_over(DrawState& s, Layer& layer, RasterPaint* mask, bool clipped_by_field = false) {
    if (layer.edges == nullptr && layer.paints == nullptr) return;
    raster_add_edges(s.r, layer.edges, layer.paints, mask);
    TextRenderLayer record{layer.edges, nullptr, layer.paints, nullptr, static_cast<uint8_t>(clipped_by_field)};
    // Put in front of the owner's lists (ownership only; they are already in the pass).
    if (layer.edges != nullptr) {
        Edge* tail = layer.edges;
        while (tail->next != nullptr) tail = tail->next;
        record.edges_tail = tail;
        tail->next = *s.target->edges;
        *s.target->edges = layer.edges;
    }
    if (layer.paints != nullptr) {
        RasterPaint* tail = layer.paints;
        while (tail->next != nullptr) tail = tail->next;
        record.paints_tail = tail;
        tail->next = *s.target->paints;
        *s.target->paints = layer.paints;
    }
    TextRenderCache* cache = s.recording;
    if (cache != nullptr) {
        if (cache->layer_count < TEXT_RENDER_LAYERS) {
            cache->layers[cache->layer_count++] = record;
        } else {
            s.recording = nullptr;  // more layers than a replay knows: this draw is not kept
        }
    }
    layer = Layer{};
}

bool same_cxform(const CxForm& a, const CxForm& b) {
    return a.flags == b.flags && a.mult_r == b.mult_r && a.mult_g == b.mult_g && a.mult_b == b.mult_b &&
           a.mult_a == b.mult_a && a.add_r == b.add_r && a.add_g == b.add_g && a.add_b == b.add_b && a.add_a == b.add_a;
}

// What a cached draw depends on besides the model, as the cache keeps it.
void cache_key(TextRenderCache* c, const AffineMatrix& matrix, const CxForm* cx, const TextSelection* sel) {
    c->matrix = matrix;
    c->cx = cx != nullptr ? *cx : kCxFormNeutral;
    const TextSelection none{};
    const TextSelection& t = sel != nullptr ? *sel : none;
    c->selection_begin = t.begin;
    c->selection_end = t.end;
    c->selection_flags[0] = t.show_selection;
    c->selection_flags[1] = t.show_caret;
    c->selection_flags[2] = t.caret_style;
    c->selection_flags[3] = t.focus_overlay;
}

bool cache_key_matches(const TextRenderCache& c, const AffineMatrix& matrix, const CxForm* cx,
                       const TextSelection* sel) {
    TextRenderCache now;
    cache_key(&now, matrix, cx, sel);
    return matrix_equal(c.matrix, now.matrix) && same_cxform(c.cx, now.cx) &&
           c.selection_begin == now.selection_begin && c.selection_end == now.selection_end &&
           std::memcmp(c.selection_flags, now.selection_flags, sizeof c.selection_flags) == 0;
}

// A rectangle of field twips, rounded to whole pixels, filled with a straight colour.
void fill_rect_snapped(DrawState& s, Layer& layer, BoundsRect rect, const uint8_t rgba[4]) {
    auto snap = [](int32_t v) { return sat32(((static_cast<int64_t>(v) + 10) / 20) * 20); };
    rect = BoundsRect{snap(rect.xmin), snap(rect.ymin), snap(rect.xmax), snap(rect.ymax)};
    uint8_t c[4];
    colour_through(s.cx, rgba, c);
    RasterPaint* paint = paint_solid_find_or_add(&layer.paints, c, s.r);
    if (paint != nullptr) path_add_rect(&layer.edges, rect, &s.matrix, paint, s.r);
}

// Starts the rasterizer over: what it holds goes onto the target now (device text is drawn on
// top of it), and a fresh pass begins on the same area.
void raster_flush(Rasterizer* r) {
    const CanvasDescriptor target = r->target;
    const PixelRect area{r->clip_xmin >> r->quality, r->clip_ymin >> r->quality, r->clip_xmax >> r->quality,
                         r->clip_ymax >> r->quality};
    rasterize_pass(r);
    raster_begin(r, &target, &area, 0);
}

// An upright rectangle on the canvas.
PixelRect canvas_rect(const DeviceTurn& t, const PixelRect& r) {
    const int64_t x0 = int64_t{t.xx} * r.xmin + int64_t{t.yx} * r.ymin;
    const int64_t y0 = int64_t{t.xy} * r.xmin + int64_t{t.yy} * r.ymin;
    const int64_t x1 = int64_t{t.xx} * r.xmax + int64_t{t.yx} * r.ymax;
    const int64_t y1 = int64_t{t.xy} * r.xmax + int64_t{t.yy} * r.ymax;
    return PixelRect{sat32(x0 < x1 ? x0 : x1), sat32(y0 < y1 ? y0 : y1), sat32(x0 < x1 ? x1 : x0),
                     sat32(y0 < y1 ? y1 : y0)};
}

// A canvas rectangle in the upright pixel space: the turn's inverse is its transpose.
PixelRect upright_rect(const DeviceTurn& t, const PixelRect& r) {
    return canvas_rect(DeviceTurn{t.xx, t.yx, t.xy, t.yy}, r);
}

// Field twips to (upright) device pixels.
Point32 to_device(const DrawState& s, int64_t x, int64_t y) {
    if (!s.turned) {
        const int64_t dx = ((x * s.matrix.a) >> 16) + s.matrix.tx;
        const int64_t dy = ((y * s.matrix.d) >> 16) + s.matrix.ty;
        return Point32{sat32(dx >> s.shift), sat32(dy >> s.shift)};
    }
    const int64_t dx = ((x * s.matrix.a + y * s.matrix.c) >> 16) + s.matrix.tx;
    const int64_t dy = ((x * s.matrix.b + y * s.matrix.d) >> 16) + s.matrix.ty;
    const int64_t px = dx >> s.shift;
    const int64_t py = dy >> s.shift;
    return Point32{sat32(s.turn.xx * px + s.turn.xy * py), sat32(s.turn.yx * px + s.turn.yy * py)};
}

void fill_device_rect(DrawState& s, PixelRect rect, const uint8_t rgba[4]) {
    if (rect.xmin < s.device_clip.xmin) rect.xmin = s.device_clip.xmin;
    if (rect.ymin < s.device_clip.ymin) rect.ymin = s.device_clip.ymin;
    if (rect.xmax > s.device_clip.xmax) rect.xmax = s.device_clip.xmax;
    if (rect.ymax > s.device_clip.ymax) rect.ymax = s.device_clip.ymax;
    if (rect.xmax <= rect.xmin || rect.ymax <= rect.ymin || s.r->pixel_ops == nullptr) return;
    if (s.turned) rect = canvas_rect(s.turn, rect);
    uint8_t c[4];
    colour_through(s.cx, rgba, c);
    s.r->pixel_ops->fill_rect(&s.r->target, &rect, c[0], c[1], c[2], 0);
}

// A caret (zero width) becomes one pixel wide, anything else one pixel high (an underline).
void fill_device_line(DrawState& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const uint8_t rgba[4]) {
    const Point32 a = to_device(s, x0, y0);
    const Point32 b = to_device(s, x1, y1);
    PixelRect rect{a.x, a.y, b.x, b.y};
    if (x0 == x1) {
        rect.xmax = rect.xmin + 1;
    } else {
        rect.ymax = rect.ymin + 1;
    }
    fill_device_rect(s, rect, rgba);
}

// --- Embedded glyphs -----------------------------------------------------------------------------

ShapePaint* glyph_paint(DrawState& s, const uint8_t rgba[4]) {
    for (ShapePaint* p = s.glyphs.paints; p != nullptr; p = p->next) {
        if (p->color.r == rgba[0] && p->color.g == rgba[1] && p->color.b == rgba[2] && p->color.a == rgba[3]) return p;
    }
    ShapePaint* p = shape_paint_new(&s.glyphs, static_cast<int32_t>(s.glyphs.paint_count) + 1);
    if (p == nullptr) return nullptr;
    p->kind = SHAPE_PAINT_SOLID;
    p->color = ColorChannels{rgba[0], rgba[1], rgba[2], rgba[3]};
    return p;
}

void glyph_draw_embedded(DrawState& s, const CharFormat* f, char16_t c, int64_t pen_x, int64_t pen_y,
                         const uint8_t rgba[4]) {
    const auto* font = reinterpret_cast<const FontCharacter*>(f->font);
    if (font == nullptr || font->glyphs == nullptr) return;
    const uint32_t index = font_glyph_index(font, text_glyph_code(c, s.utf8, s.m->player));
    if (index == 0xFFFF || index >= font->glyph_count) return;
    const ShapeCharacter& glyph = font->glyphs[index];
    if (glyph.records == nullptr) return;
    const int64_t em = (font->flags & FONT_FLAG_DEFINE_FONT3) != 0 ? 20480 : 1024;
    const auto scale = static_cast<Fixed16>((static_cast<int64_t>(f->size) << 16) / em);
    if ((font->flags & FONT_FLAG_SMALL_TEXT) != 0) {
        pen_x = (pen_x + 10) / 20 * 20;
        pen_y = (pen_y + 10) / 20 * 20;
    }
    const AffineMatrix g{scale, 0, 0, scale, sat32(pen_x), sat32(pen_y)};
    AffineMatrix combined;
    matrix_concat(g, s.matrix, &combined);
    ShapePaint* paint = glyph_paint(s, rgba);
    WorkMeter::Loop named(s.meter, "text.draw_glyph");
    if (paint == nullptr || !walk(s, glyph.records_length)) return;
    glyph_draw(glyph.records, glyph.records_length, combined, paint, &s.glyphs, 0);
}

// --- Lines -----------------------------------------------------------------------------------------

struct LineCursor {
    const TextParagraph* p;
    const ParaFormat* P;
    uint32_t line;
    uint32_t first;  // first character of the line in the paragraph
    int64_t top;     // line top, field twips
    uint64_t base;   // model index of the paragraph's first character
};

bool selected(const DrawState& s, uint64_t index) {
    return s.sel != nullptr && s.sel->show_selection && index >= s.sel->begin && index < s.sel->end;
}

void draw_caret(DrawState& s, int64_t x, int64_t top, int32_t line_height, int32_t char_width) {
    s.caret_pending = false;
    uint8_t c[4];
    std::memcpy(c, s.m->default_char.color, 4);
    if (c[3] == 0) c[3] = 255;
    const int32_t height = s.device ? line_height : s.m->default_char.ascent + s.m->default_char.descent;
    if (s.sel->caret_style == 1) {
        const int64_t y = top + line_height - 20;
        if (s.device) {
            fill_device_line(s, x, y, x + char_width, y, c);
        } else {
            fill_rect_snapped(s, s.boxes, BoundsRect{sat32(x), sat32(y), sat32(x + char_width), sat32(y + 20)}, c);
        }
        return;
    }
    if (x >= s.inner.xmax) x = s.inner.xmax - 1;
    if (s.device) {
        fill_device_line(s, x, top, x, top + (height > 0 ? height : line_height), c);
    } else {
        fill_rect_snapped(s, s.boxes, BoundsRect{sat32(x), sat32(top), sat32(x + 20), sat32(top + height)}, c);
    }
}

// Device text: one host call per run of characters that share format, selection and spacing.
struct Run {
    uint32_t start = 0;
    uint32_t count = 0;
    int64_t x = 0;      // field twips of the run's first character
    int32_t width = 0;  // device pixels
    int32_t height = 0;
    uint8_t format = 0;
    bool selected = false;
};

// A run drawn into a bitmap (cacheAsBitmap, BitmapData.draw) rather than the host canvas, or under
// a turned view (the host draws only upright): the host draws it in opaque black on white into a
// 16-bit buffer of the run's clipped box, and the buffer's darkness becomes the coverage with
// which the colour is put on the target's pixels, each upright pixel at its turned place.
void draw_run_into_bitmap(DrawState& s, const HostTextDrawRequest& request, const uint8_t colour[4]) {
    const int32_t w = (request.right < request.clip_right ? request.right : request.clip_right) - request.x;
    const int32_t h = (request.bottom < request.clip_bottom ? request.bottom : request.clip_bottom) - request.y;
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    auto* buffer = static_cast<uint16_t*>(heap_alloc(player_heap(s.m->player), count * 2));
    if (buffer == nullptr) return;
    for (int32_t y = 0; y < h; ++y) {
        if (!walk(s, static_cast<size_t>(w))) {
            heap_free_block(buffer);
            return;
        }
        uint16_t* row = buffer + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) row[x] = 0xFFFF;
    }
    HostTextDrawRequest local = request;
    local.x = 0;
    local.y = 0;
    local.right = w;
    local.bottom = h;
    local.clip_left = request.clip_left - request.x;
    local.clip_top = request.clip_top - request.y;
    local.clip_right = w;
    local.clip_bottom = h;
    local.red = local.green = local.blue = 0;
    local.alpha = 255;
    local.flags = 0;
    local.target = buffer;
    host_draw_text(s.m->player, &local);
    const CanvasDescriptor& t = s.r->target;
    const bool wide = t.format == CANVAS_FORMAT_ARGB32;
    // The canvas pixel of upright pixel (u, v) is the turn of its top-left corner, moved back by one
    // along each axis the turn reverses.
    const DeviceTurn turn = s.turned ? s.turn : DeviceTurn{1, 0, 0, 1};
    const int32_t back_x = (turn.xx < 0 || turn.yx < 0) ? -1 : 0;
    const int32_t back_y = (turn.xy < 0 || turn.yy < 0) ? -1 : 0;
    const int32_t x_from = local.clip_left < 0 ? 0 : local.clip_left;
    const size_t row_pixels = x_from < w ? static_cast<size_t>(w - x_from) : 0;
    for (int32_t y = local.clip_top < 0 ? 0 : local.clip_top; y < h; ++y) {
        if (!walk(s, row_pixels)) break;
        const int64_t v = int64_t{request.y} + y;
        for (int32_t x = x_from; x < w; ++x) {
            const int64_t u = int64_t{request.x} + x;
            const int64_t tx = turn.xx * u + turn.yx * v + back_x;
            const int64_t ty = turn.xy * u + turn.yy * v + back_y;
            if (tx < 0 || tx >= t.width || ty < 0 || ty >= t.height) continue;
            auto* row = static_cast<uint8_t*>(t.pixels) + static_cast<intptr_t>(t.stride) * ty;
            const uint32_t coverage = 255u - kExpand5[buffer[static_cast<size_t>(y) * w + x] >> 11];
            if (coverage == 0) continue;
            const uint32_t a = colour[3] * coverage / 255;
            Color16 src{static_cast<uint16_t>(colour[0] * a / 255), static_cast<uint16_t>(colour[1] * a / 255),
                        static_cast<uint16_t>(colour[2] * a / 255), static_cast<uint16_t>(a)};
            if (wide) {
                auto* px = reinterpret_cast<uint32_t*>(row) + tx;
                const Color16 dst = pixel_read_argb32(*px);
                *px = pixel_write_argb32(color16_over(src, dst));
            } else {
                auto* px = reinterpret_cast<uint16_t*>(row) + tx;
                const Color16 out = color16_over(src, pixel_expand_565(*px));
                *px = pixel_pack_565(out.r, out.g, out.b);
            }
        }
    }
    heap_free_block(buffer);
}

// One device-text request in upright pixels: the host draws it on its canvas, or it goes through a
// buffer into a bitmap or onto a turned view.
void draw_request(DrawState& s, const HostTextDrawRequest& request, const uint8_t colour[4]) {
    if (s.target->to_bitmap) {
        draw_run_into_bitmap(s, request, colour);
    } else if (s.turned) {
        // As the host draws on its canvas: a colour without alpha is opaque.
        const uint8_t c[4] = {colour[0], colour[1], colour[2], request.alpha};
        draw_run_into_bitmap(s, request, c);
    } else {
        host_draw_text(s.m->player, &request);
    }
}

void flush_run(DrawState& s, const LineCursor& lc, Run& run) {
    if (run.count == 0) return;
    if (s.halted) {
        run = Run{};
        return;
    }
    const CharFormat* f = text_char_format(s.m, run.format);
    const Point32 origin = to_device(s, run.x, lc.top);
    PixelRect box{origin.x, origin.y, sat32(int64_t{origin.x} + run.width), sat32(int64_t{origin.y} + run.height)};
    if (run.selected) fill_device_rect(s, box, kSelectionBox);
    PixelRect clip = box;
    if (clip.xmin < s.device_clip.xmin) clip.xmin = s.device_clip.xmin;
    if (clip.ymin < s.device_clip.ymin) clip.ymin = s.device_clip.ymin;
    if (clip.xmax > s.device_clip.xmax) clip.xmax = s.device_clip.xmax;
    if (clip.ymax > s.device_clip.ymax) clip.ymax = s.device_clip.ymax;
    if (clip.xmax > clip.xmin && clip.ymax > clip.ymin && (f->style & CHAR_STYLE_FIXED_BOX) == 0 && f->font != 0) {
        uint8_t c[4];
        colour_through(s.cx, run.selected ? kSelectedText : f->color, c);
        char16_t stars[64];
        const char16_t* text = lc.p->text + run.start;
        if ((s.m->flags & TEXT_FLAG_PASSWORD) != 0) {
            const uint32_t n = run.count < 64 ? run.count : 64;
            for (uint32_t i = 0; i < n; ++i) stars[i] = u'*';
            text = stars;
            run.count = n;
        }
        HostTextDrawRequest request{};
        request.font = font_cache_handle(text_font_cache(s.m->player), static_cast<uint32_t>(f->font));
        request.text = text;
        request.length = run.count;
        request.x = box.xmin;
        request.y = box.ymin;
        request.right = box.xmax;
        request.bottom = box.ymax;
        request.clip_left = clip.xmin;
        request.clip_top = clip.ymin;
        request.clip_right = clip.xmax;
        request.clip_bottom = clip.ymax;
        request.red = c[0];
        request.green = c[1];
        request.blue = c[2];
        request.alpha = c[3] == 0 ? 255 : c[3];
        if (request.font != nullptr && walk(s, run.count)) draw_request(s, request, c);
    }
    run = Run{};
}

// Width in field twips of one character in a format (the truncation marks).
int32_t char_width(DrawState& s, const CharFormat* f, char16_t c) {
    int32_t w = 0;
    int32_t h = 0;
    if (!s.device) {
        text_measure_embedded(f, &c, 1, 0, &w, &h, s.utf8, s.m->player);
        return w;
    }
    text_measure_device_pixels(f, &c, 1, &w, &h, s.m->player);
    // Pixels at the render scale back to field twips.
    return s.x_scale > 0 ? sat32((static_cast<int64_t>(w) << (16 + s.shift)) / s.x_scale) : w * 20;
}

// One character on its own (bullets and truncation marks) at pen x, in the format's colour.
void draw_single(DrawState& s, const CharFormat* f, char16_t c, int64_t x, int64_t top, int64_t baseline) {
    if (!s.device) {
        glyph_draw_embedded(s, f, c, x, baseline, f->color);
        return;
    }
    if (f->font == 0) return;
    const Point32 o = to_device(s, x, top);
    HostTextDrawRequest request{};
    request.font = font_cache_handle(text_font_cache(s.m->player), static_cast<uint32_t>(f->font));
    request.text = &c;
    request.length = 1;
    request.x = o.x;
    request.y = o.y;
    request.right = s.device_clip.xmax > o.x ? s.device_clip.xmax : o.x;
    request.bottom = s.device_clip.ymax > o.y ? s.device_clip.ymax : o.y;
    request.clip_left = s.device_clip.xmin;
    request.clip_top = s.device_clip.ymin;
    request.clip_right = s.device_clip.xmax;
    request.clip_bottom = s.device_clip.ymax;
    uint8_t colour[4];
    colour_through(s.cx, f->color, colour);
    request.red = colour[0];
    request.green = colour[1];
    request.blue = colour[2];
    request.alpha = colour[3] == 0 ? 255 : colour[3];
    if (request.font != nullptr) draw_request(s, request, colour);
}

// Draws one line of a paragraph; sets the stop flag when a truncated line ends the field.
void draw_line(DrawState& s, const LineCursor& lc) {
    const TextParagraph* p = lc.p;
    const ParaFormat* P = lc.P;
    const TextLine& line = p->lines[lc.line];
    const bool first_line = lc.line == 0;
    const int64_t x0 =
        text_line_start_x(&line, s.inner, P, (s.m->flags & TEXT_FLAG_WORD_WRAP) ? 0 : s.m->hscroll, first_line);
    const uint32_t end = static_cast<uint32_t>(line.end);
    const int64_t baseline =
        lc.top + (s.base_ascent + s.base_descent > 0
                      ? static_cast<int64_t>(line.height) * s.base_ascent / (s.base_ascent + s.base_descent)
                      : line.height);
    if (first_line && P->bullet && p->length > 0) {
        draw_single(s, text_char_format(s.m, p->formats[0]), kBullet, x0 - 360, lc.top, baseline);
    }
    // Truncation: mode 1 cuts a line wider than the field, mode 2 the last line that fits of a
    // wrapped field with more text below; clipMethod 2 and 3 end the cut with a mark.
    const int8_t clip_method = s.m->clip_method;
    int mode = 0;
    if (clip_method >= 1 && clip_method <= 3) {
        if ((s.m->flags & TEXT_FLAG_WORD_WRAP) == 0 && line.width > static_cast<int64_t>(s.inner.xmax) - s.inner.xmin) {
            mode = 1;
        } else if ((s.m->flags & TEXT_FLAG_WORD_WRAP) != 0 && s.m->maxscroll >= 1) {
            mode = 2;
        }
    }
    if (s.device && mode != 0 && lc.top + line.height > s.inner.ymax) {
        s.stop = true;
        return;
    }
    const char16_t mark = clip_method == 2 ? kTwoDotLeader : (clip_method == 3 ? kEllipsis : 0);
    const CharFormat* mark_format =
        text_char_format(s.m, p->length > 0 ? p->formats[lc.first < p->length ? lc.first : 0] : 0);
    const int32_t mark_width = mode != 0 && mark != 0 ? char_width(s, mark_format, mark) : 0;
    const bool cut_last = mode == 2 && lc.line + 1 < p->line_count &&
                          lc.top + P->leading + line.height + p->lines[lc.line + 1].height > s.inner.ymax;
    const bool cut_wide = mode == 1 && x0 + line.width > s.inner.xmax;
    int64_t extra = 0;
    const uint32_t stretch = line.spaces - line.trailing;
    if (P->align == PARA_ALIGN_JUSTIFY && (s.m->flags & TEXT_FLAG_WORD_WRAP) != 0 && stretch > 0 &&
        lc.line + 1 < p->line_count) {
        extra = (static_cast<int64_t>(s.inner.xmax) - P->right_margin - x0 - line.width) / stretch;
        if (extra < 0) extra = 0;
    }
    const bool password = (s.m->flags & TEXT_FLAG_PASSWORD) != 0;
    int64_t pen = x0;
    Run run;
    for (uint32_t k = lc.first; k < end; ++k) {
        if (pen > s.inner.xmax) break;
        {
            WorkMeter::Loop named(s.meter, "text.draw_chars");
            if (!walk(s, 1)) break;
        }
        const uint64_t index = lc.base + k;
        const CharFormat* f = text_char_format(s.m, p->formats[k]);
        const int32_t w = p->layout[2 * k];
        const bool overflows = pen + w + mark_width > s.inner.xmax;
        if ((cut_wide && overflows) || (cut_last && (overflows || k + 1 == end))) {
            if (s.device) flush_run(s, lc, run);
            if (mark != 0) draw_single(s, mark_format, mark, pen, lc.top, baseline);
            if (mode == 2) s.stop = true;
            return;
        }
        const bool sel = selected(s, index);
        const char16_t ch = password ? u'*' : p->text[k];
        if (s.caret_pending && index >= s.sel->end) {
            if (s.device) flush_run(s, lc, run);
            // The hand-over of the run before the caret halted the drawing: no caret after it.
            if (s.halted) break;
            draw_caret(s, pen, lc.top, line.height, w);
        }
        if (s.device) {
            const int32_t dw = p->device != nullptr ? p->device[2 * k] : w / 20;
            const int32_t dh = p->device != nullptr ? p->device[2 * k + 1] : line.height / 20;
            const bool single = password || f->letter_spacing != 0 || (extra != 0 && text_is_white(p->text[k]));
            // The host's text record counts 16 bits: a longer run goes out in pieces.
            if (run.count > 0 &&
                (run.format != p->formats[k] || run.selected != sel || single || run.count == 0xFFFF)) {
                flush_run(s, lc, run);
            }
            if (run.count == 0) {
                run.start = k;
                run.x = pen;
                run.format = p->formats[k];
                run.selected = sel;
            }
            run.count += 1;
            run.width += dw;
            if (dh > run.height) run.height = dh;
            if (single) flush_run(s, lc, run);
        } else {
            if (sel) {
                fill_rect_snapped(s, s.boxes,
                                  BoundsRect{sat32(pen), sat32(lc.top), sat32(pen + w + f->letter_spacing),
                                             sat32(lc.top + line.height)},
                                  kSelectionBox);
            }
            if (!text_is_white(ch) && (f->style & CHAR_STYLE_FIXED_BOX) == 0) {
                uint8_t c[4];
                std::memcpy(c, sel ? kSelectedText : f->color, 4);
                glyph_draw_embedded(s, f, ch, pen, baseline, c);
            }
        }
        if ((f->style & CHAR_STYLE_UNDERLINE) != 0) {
            const int64_t limit = static_cast<int64_t>(s.inner.xmax) - P->right_margin;
            if (pen < limit) {
                const int64_t x1 = pen + w < limit ? pen + w : limit;
                const int64_t y = s.device ? lc.top + line.height - 20 : baseline + line.descent / 2;
                if (s.device) {
                    fill_device_line(s, pen, y, x1, y, f->color);
                } else {
                    fill_rect_snapped(s, s.boxes, BoundsRect{sat32(pen), sat32(y), sat32(x1), sat32(y + 20)}, f->color);
                }
            }
        }
        pen += w + f->letter_spacing;
        if (extra != 0 && text_is_white(p->text[k])) pen += extra;
    }
    if (s.device) flush_run(s, lc, run);
    if (s.halted) return;
    // The caret after the last character of the field's last line.
    if (s.caret_pending && lc.base + end >= s.sel->end && lc.base + end == text_length(s.m) &&
        (end == 0 || !text_is_line_break(p->text[end - 1]))) {
        draw_caret(s, pen, lc.top, line.height, 0);
    }
}

void draw_lines(DrawState& s) {
    TextModel* m = s.m;
    int64_t y = s.inner.ymin;
    int64_t skip = m->scroll - 1;
    if (m->valign != 0) {
        int32_t total = 0;
        text_metrics(m, nullptr, nullptr, &total, false);
        if (m->paragraph_count == 0) total = m->default_char.ascent + m->default_char.descent;
        const int64_t inner_h = static_cast<int64_t>(s.inner.ymax) - s.inner.ymin;
        if (inner_h > total) y += m->valign == 1 ? inner_h - total : ((inner_h - total) / 40) * 20;
    }
    uint64_t base = 0;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        {
            WorkMeter::Loop named(s.meter, "text.draw_paragraphs");
            if (!walk(s, 1)) return;
        }
        const TextParagraph* p = m->paragraphs[i];
        const ParaFormat* P = text_para_format(m, p->para_format);
        uint32_t first = 0;
        for (uint32_t l = 0; l < p->line_count; ++l) {
            {
                WorkMeter::Loop named(s.meter, "text.draw_lines");
                if (!walk(s, 1)) return;
            }
            const TextLine& line = p->lines[l];
            if (skip > 0) {
                skip -= 1;
                first = static_cast<uint32_t>(line.end);
                continue;
            }
            if (y > s.clip.ymax || s.stop) return;
            if (y + line.height >= s.clip.ymin) draw_line(s, LineCursor{p, P, l, first, y, base});
            if (s.stop) return;
            y += static_cast<int64_t>(line.height) + P->leading;
            first = static_cast<uint32_t>(line.end);
        }
        base += p->length;
    }
    if (s.caret_pending) {
        // No characters at or after the caret: it stands at the start of an empty line.
        const TextLine empty{0, m->default_char.size, m->default_char.descent, 0, 0, 0};
        const ParaFormat* P = text_para_format(m, 0);
        int64_t x = text_line_start_x(&empty, s.inner, P, m->hscroll, true);
        int64_t top = y;
        if (m->paragraph_count > 0) {
            const TextParagraph* last = m->paragraphs[m->paragraph_count - 1];
            if (last->length > 0 && last->line_count > 0) {
                // Caret after the text of a line that has no break: at its end.
                top = y - last->lines[last->line_count - 1].height - text_para_format(m, last->para_format)->leading;
                int64_t pen =
                    text_line_start_x(&last->lines[last->line_count - 1], s.inner,
                                      text_para_format(m, last->para_format), m->hscroll, last->line_count == 1);
                uint32_t from = last->line_count > 1 ? static_cast<uint32_t>(last->lines[last->line_count - 2].end) : 0;
                for (uint32_t k = from; k < last->length; ++k) {
                    if (!walk(s, 1)) return;
                    pen += last->layout[2 * k];
                }
                x = pen;
            }
        }
        draw_caret(s, x, top, empty.height, 0);
    }
}

void first_embedded_font(DrawState& s) {
    TextModel* m = s.m;
    for (uint32_t i = 0; i < m->char_count && !s.base_known; ++i) {
        const auto* font = reinterpret_cast<const FontCharacter*>(m->char_formats[i].font);
        if (font != nullptr) {
            s.base_ascent = font->ascent / 20;
            s.base_descent = font->descent / 20;
            s.base_known = true;
        }
    }
    if (!s.base_known) {
        const auto* font = reinterpret_cast<const FontCharacter*>(m->default_char.font);
        if (font != nullptr) {
            s.base_ascent = font->ascent / 20;
            s.base_descent = font->descent / 20;
        }
    }
}

}  // namespace

void text_render(TextModel* m, const TextRenderTarget* target, const AffineMatrix& matrix, const CxForm* cx,
                 const TextSelection* selection) {
    if (m == nullptr || target == nullptr || target->rasterizer == nullptr) return;
    // Drawn as its variable's value even when a stop kept it from taking it then.
    text_model_catch_up(m, false);
    Rasterizer* r = target->rasterizer;
    DrawState s{};
    s.m = m;
    s.target = target;
    s.r = r;
    s.matrix = matrix;
    s.cx = cx;
    s.sel = selection;
    s.device = (m->flags & TEXT_FLAG_EMBEDDED_FONTS) == 0;
    s.utf8 = (m->player->context.profile.flags & PROFILE_UTF8) != 0;
    s.shift = r->quality;
    // A screen draw replaces what the owner's lists held: the kept layers went with it (and their
    // records could otherwise name recycled edges).
    TextRenderCache* cache = &m->render_cache;
    if (!target->to_bitmap) *cache = TextRenderCache{};
    if (!s.device && !target->to_bitmap) s.recording = cache;
    // The host draws device text only upright, and a field drawn turned, skewed or mirrored shows
    // none of it; except under a view turned by quarter turns (the phone's landscape screens): then
    // the runs are drawn upright and turned onto the target.
    if (s.device) {
        if (!device_turn_of(matrix, &s.turn)) return;
        s.turned = s.turn.xx != 1 || s.turn.yy != 1;
        if (s.turned && !turn_from_view(m, s.turn)) return;
        const int64_t along = matrix.a != 0 ? matrix.a : matrix.b;
        s.x_scale = sat32(along < 0 ? -along : along);
    }
    text_relayout(m, &matrix, s.shift);
    // A layout the player's stop cut short leaves its last paragraphs without lines: nothing of it
    // is drawn (nor would the rasterizer draw anything once the player is aborted).
    if (player_is_aborted(m->player)) return;
    WorkMeter meter(r->player != nullptr ? &r->player->runtime : nullptr, "text.draw");
    s.meter = &meter;

    Layer frame;
    if ((m->flags & TEXT_FLAG_BACKGROUND) != 0) {
        uint8_t c[4];
        colour_through(cx, m->background, c);
        RasterPaint* paint = paint_solid_find_or_add(&frame.paints, c, r);
        if (paint != nullptr) path_add_rect(&frame.edges, m->rect, &matrix, paint, r);
    }
    if ((m->flags & TEXT_FLAG_BORDER) != 0) {
        uint8_t c[4];
        colour_through(cx, m->border, c);
        RasterPaint* paint = paint_solid_find_or_add(&frame.paints, c, r);
        if (paint != nullptr) {
            StrokeBuilder builder;
            stroker_setup(&builder, r, &frame.edges, r->quality);
            stroke_path(&builder, &m->rect, &matrix, paint);
        }
    }
    if (selection != nullptr && selection->focus_overlay && !target->to_bitmap) {
        RasterPaint* paint = paint_solid_find_or_add(&frame.paints, kFocusOverlay, r);
        if (paint != nullptr) path_add_rect(&frame.edges, m->rect, &matrix, paint, r);
    }
    hand_over(s, frame, target->mask);

    s.inner = BoundsRect{m->rect.xmin + TEXT_GUTTER, m->rect.ymin + TEXT_GUTTER, m->rect.xmax - TEXT_GUTTER,
                         m->rect.ymax - TEXT_GUTTER};
    if (s.inner.xmin >= s.inner.xmax || s.inner.ymin >= s.inner.ymax) return;
    // Device clip: the pass's area and the inner rectangle, in pixels; and back in field twips.
    BoundsRect inner_dev;
    rect_transform(matrix, s.inner, &inner_dev);
    s.device_clip =
        PixelRect{r->clip_xmin >> s.shift, r->clip_ymin >> s.shift, r->clip_xmax >> s.shift, r->clip_ymax >> s.shift};
    if ((inner_dev.xmin >> s.shift) > s.device_clip.xmin) s.device_clip.xmin = inner_dev.xmin >> s.shift;
    if ((inner_dev.ymin >> s.shift) > s.device_clip.ymin) s.device_clip.ymin = inner_dev.ymin >> s.shift;
    if ((inner_dev.xmax >> s.shift) < s.device_clip.xmax) s.device_clip.xmax = inner_dev.xmax >> s.shift;
    if ((inner_dev.ymax >> s.shift) < s.device_clip.ymax) s.device_clip.ymax = inner_dev.ymax >> s.shift;
    AffineMatrix inverse;
    matrix_invert(matrix, &inverse);
    const BoundsRect clip_sub{s.device_clip.xmin << s.shift, s.device_clip.ymin << s.shift,
                              s.device_clip.xmax << s.shift, s.device_clip.ymax << s.shift};
    rect_transform(inverse, clip_sub, &s.clip);
    if (rect_is_empty(s.clip)) s.clip = s.inner;
    if (s.turned) s.device_clip = upright_rect(s.turn, s.device_clip);

    s.caret_pending = selection != nullptr && selection->show_caret && !selection->show_selection;
    // A kept draw must serve every later pass, whatever part of the field that pass covers: all
    // visible lines are drawn, not only those in this pass (the rasterizer clips them).
    if (s.recording != nullptr) s.clip = s.inner;
    if (s.device) {
        // Everything beneath the field is on the target before the host draws on it.
        raster_flush(r);
        draw_lines(s);
        hand_over(s, s.boxes, target->mask);
        return;
    }
    first_embedded_font(s);
    shape_geometry_init(&s.glyphs, player_heap(m->player));
    draw_lines(s);
    if (s.halted) {
        // The selection boxes, underlines and caret made before the stop would show without the
        // glyphs they go with.
        edges_recycle(&s.boxes.edges);
        paint_nodes_free(&s.boxes.paints);
        shape_geometry_free(&s.glyphs);
        return;
    }
    hand_over(s, s.boxes, target->mask);
    // The field rectangle is the clip of its glyphs: they never leave the field.
    Layer clip;
    RasterPaint* clip_paint = paint_node_new_default(&clip.paints, r->runtime, r);
    if (clip_paint != nullptr) path_add_rect(&clip.edges, m->rect, &matrix, clip_paint, r);
    hand_over(s, clip, target->mask);
    Layer glyphs;
    shape_geometry_to_raster(&s.glyphs, r, matrix, cx, &glyphs.edges, &glyphs.paints);
    hand_over(s, glyphs, clip_paint, true);
    shape_geometry_free(&s.glyphs);
    // Kept only when every layer was recorded and the owner's lists start with them.
    if (s.recording != nullptr && *target->edges != nullptr) {
        cache_key(cache, matrix, cx, selection);
        cache->owner_edges = *target->edges;
        cache->owner_paints = *target->paints;
        cache->field_clip = clip_paint;
        cache->valid = 1;
    }
}

bool text_render_cached(TextModel* m, const TextRenderTarget* target, const AffineMatrix& matrix, const CxForm* cx,
                        const TextSelection* selection) {
    if (m == nullptr || target == nullptr || target->rasterizer == nullptr || target->to_bitmap) return false;
    const TextRenderCache& c = m->render_cache;
    if (c.valid == 0 || (m->flags & TEXT_FLAG_EMBEDDED_FONTS) == 0 || m->binding_stale != 0) return false;
    if (*target->edges != c.owner_edges || *target->paints != c.owner_paints) return false;
    if (!cache_key_matches(c, matrix, cx, selection)) return false;
    Rasterizer* r = target->rasterizer;
    for (uint8_t i = 0; i < c.layer_count; ++i) {
        const TextRenderLayer& l = c.layers[i];
        // Each run is cut off the owner's lists for the call and joined again after it.
        Edge* edges_rest = l.edges_tail != nullptr ? l.edges_tail->next : nullptr;
        RasterPaint* paints_rest = l.paints_tail != nullptr ? l.paints_tail->next : nullptr;
        if (l.edges_tail != nullptr) l.edges_tail->next = nullptr;
        if (l.paints_tail != nullptr) l.paints_tail->next = nullptr;
        raster_add_edges(r, l.edges, l.paints, l.clipped_by_field != 0 ? c.field_clip : target->mask);
        if (l.edges_tail != nullptr) l.edges_tail->next = edges_rest;
        if (l.paints_tail != nullptr) l.paints_tail->next = paints_rest;
    }
    return true;
}

void text_render_cache_forget(TextModel* m) {
    if (m != nullptr) m->render_cache.valid = 0;
}
