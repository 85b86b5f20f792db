// A player with an open stage and a render view over a small RGB565 canvas, plus a solid-rectangle
// character type whose draw entry builds its rectangle the way the shape code will.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/raster_paint.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "support/fake_host.h"

// Test character: a filled rectangle in twips with a straight colour.
struct SolidRectCharacter {
    // The header comes first so a CharacterRecord pointer to a SolidRectCharacter can be cast back
    // to the whole struct.
    CharacterRecord header;
    BoundsRect twips;
    uint8_t rgb[3];
};

// Always reports success and returns the stored twips rectangle unchanged; the matrix is not
// applied.
inline bool solid_rect_bounds(const DisplayObject* obj, BoundsRect* out) {
    *out = reinterpret_cast<const SolidRectCharacter*>(obj->character)->twips;
    return true;
}

inline void solid_rect_line(DisplayObject* obj, RenderView* view, Point32 a, Point32 b, uint16_t fill) {
    // Horizontal edges are skipped because no scanline crosses them. Otherwise the ends are
    // ordered top to bottom, and dir is -1 when the edge was drawn upward.
    if (a.y == b.y) return;
    int8_t dir = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
    }
    // If edge_new fails the edge is dropped silently, and the shape is drawn incomplete.
    Edge* e = edge_new(&obj->edges, view->runtime);
    if (e == nullptr) return;
    // A control point at the midpoint makes the curve a straight line.
    edge_set_curve(e, a.x, a.y, (a.x + b.x) / 2, (a.y + b.y) / 2, b.x, b.y, 1);
    e->first_fill = fill;
    e->second_fill = 0;
    e->kind = EDGE_KIND_WINDING;
    e->direction = dir;
}

inline int solid_rect_draw(DisplayObject* obj, RenderView* view) {
    const auto* c = reinterpret_cast<const SolidRectCharacter*>(obj->character);
    // -13 is returned when the paint node can't be allocated.
    RasterPaint* p = paint_node_new(&obj->paints, view->runtime, view->rasterizer, 1);
    if (p == nullptr) return -13;
    // The colour is opaque; paint_setup_solid applies the object's world colour transform to it.
    p->color = Color16{c->rgb[0], c->rgb[1], c->rgb[2], 255};
    paint_setup_solid(p, &obj->world_cxform);
    // The corners are mapped to device space, and the edges go tl→tr→br→bl→tl so the two side
    // edges have opposite directions and the winding count is nonzero inside the rectangle.
    const Point32 tl = matrix_transform_point(obj->device_matrix, {c->twips.xmin, c->twips.ymin});
    const Point32 tr = matrix_transform_point(obj->device_matrix, {c->twips.xmax, c->twips.ymin});
    const Point32 br = matrix_transform_point(obj->device_matrix, {c->twips.xmax, c->twips.ymax});
    const Point32 bl = matrix_transform_point(obj->device_matrix, {c->twips.xmin, c->twips.ymax});
    solid_rect_line(obj, view, tl, tr, p->index);
    solid_rect_line(obj, view, tr, br, p->index);
    solid_rect_line(obj, view, br, bl, p->index);
    solid_rect_line(obj, view, bl, tl, p->index);
    return 0;
}

// Installed in place of the shape character ops in SetUp, so every CHARACTER_SHAPE placed in a
// test uses these.
inline const DisplayCharacterOps kSolidRectOps{solid_rect_bounds, solid_rect_draw};

class DisplayFixture : public ::testing::Test {
protected:
    // A 16 MiB heap for the player and a 16 x 16 pixel canvas.
    static constexpr size_t kHeapBytes = 16u << 20;
    static constexpr int32_t kCanvasW = 16;
    static constexpr int32_t kCanvasH = 16;
    // The classes-layer members of the stage's _global; a suite above this layer sets it.
    const GlobalClassRoutines* class_routines_ = nullptr;
    // The shape ops and render entry in use before SetUp, put back in TearDown.
    const DisplayCharacterOps* saved_shape_ops_ = nullptr;
    DisplayCharacterRender saved_shape_render_ = nullptr;

    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        // The player runs inside the malloc'd block, so the block is freed only after
        // player_delete.
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        ASSERT_NE(player_, nullptr);
        // Copied before the stage is created, so a subclass must set class_routines_ before
        // calling this SetUp.
        player_->runtime.class_routines = class_routines_;
        stage_ = stage_create(player_);
        ASSERT_NE(stage_, nullptr);
        player_->stage = stage_;
        // 16 pixels × 20 twips = 320 twips a side, with a white background.
        stage_->stage_rect = BoundsRect{0, 0, kCanvasW * 20, kCanvasH * 20};
        stage_->background[0] = stage_->background[1] = stage_->background[2] = 255;
        view_ = render_view_create(player_, stage_);
        ASSERT_NE(view_, nullptr);
        ASSERT_NE(view_->root, nullptr);
        pixels_.assign(static_cast<size_t>(kCanvasW * kCanvasH), 0);
        // Only the ops are replaced; the render entry is saved here so TearDown can restore both.
        saved_shape_ops_ = display_character_ops(CHARACTER_SHAPE);
        saved_shape_render_ = display_character_render(CHARACTER_SHAPE);
        display_set_character_ops(CHARACTER_SHAPE, &kSolidRectOps);
    }
    void TearDown() override {
        // The production tables are installed once per process: later suites need them back.
        display_set_character_ops(CHARACTER_SHAPE, saved_shape_ops_);
        display_set_character_render(CHARACTER_SHAPE, saved_shape_render_);
        // The view, stage and player are freed in the reverse of creation order, and the heap
        // block is freed last.
        render_view_free(view_);
        stage_destroy(stage_);
        player_delete(player_);
        std::free(block_);
    }

    // No scale, top-left: one pixel per 20 twips.
    void attach_canvas(uint32_t mode = 0x11, uint8_t quality = 0) {
        render_view_set_quality(view_, quality);
        view_->canvas_mode = mode;
        // The stride is kCanvasW × 2 bytes, since each RGB565 pixel takes 16 bits.
        const CanvasDescriptor canvas{kCanvasW, kCanvasH, pixels_.data(), kCanvasW * 2, CANVAS_FORMAT_RGB565};
        render_view_set_canvas(view_, &canvas);
    }

    SolidRectCharacter* rect_character(uint16_t id, BoundsRect twips, uint8_t r, uint8_t g, uint8_t b) {
        // Each character is owned by characters_ and freed with the fixture; its owner movie is
        // left null unless the caller sets it.
        auto* c = new SolidRectCharacter{};
        c->header.type = CHARACTER_SHAPE;
        c->header.id = id;
        c->twips = twips;
        c->rgb[0] = r;
        c->rgb[1] = g;
        c->rgb[2] = b;
        characters_.emplace_back(c);
        return c;
    }

    static PlaceCommand place_command(CharacterRecord* character, uint32_t depth,
                                      uint32_t flags = PLACE_HAS_CHARACTER) {
        PlaceCommand cmd{};
        cmd.flags = flags;
        cmd.character = character;
        cmd.depth = depth;
        // Identity matrix and neutral colour transform, so a placed character keeps its own
        // geometry and colour.
        cmd.matrix = kMatrixIdentity;
        cmd.cxform = kCxFormNeutral;
        return cmd;
    }

    DisplayObject* place(DisplayObject* container, CharacterRecord* character, uint32_t depth,
                         uint16_t frame = DISPLAY_FRAME_SCRIPT) {
        const PlaceCommand cmd = place_command(character, depth);
        return display_place(container, frame, &cmd, 0, nullptr, player_);
    }

    // Row-major lookup in the canvas; x and y must both be inside 0..15.
    uint16_t pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y * kCanvasW + x)]; }

    FakeHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    StageContext* stage_ = nullptr;
    RenderView* view_ = nullptr;
    std::vector<uint16_t> pixels_;
    std::vector<std::unique_ptr<SolidRectCharacter>> characters_;
};
