/*
 * Tests a render view's dirty-rectangle list and its stage-to-canvas matrix. Each added rectangle
 * grows by two pixels, is clipped to the visible area, and is merged into a small list of slots.
 * The finalize step re-cuts overlapping slots and clips them to the content's stage limit. The
 * matrix tests cover scale modes, quality, zoom and pan clamping, and the user matrix. The last
 * tests render placed rectangles and check that a frame redraws only its dirty area.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/dirty_rects.h"
#include "render/display_fixture.h"
#include "render/rasterizer.h"

namespace {

using StageViewTest = DisplayFixture;

bool same(const BoundsRect& a, const BoundsRect& b) {
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax;
}

// Copies the view's first dirty_count slots so the list can be compared element by element.
std::vector<BoundsRect> dirty_list(const RenderView* v) { return {v->dirty, v->dirty + v->dirty_count}; }

class DirtyRectTest : public DisplayFixture {
protected:
    // Clears full_redraw because while it is set dirty_add ignores every rectangle, as the
    // suspended-add test shows; also empties the list and the changed flag.
    void SetUp() override {
        DisplayFixture::SetUp();
        attach_canvas();  // quality 0: sub-pixels are pixels, visible area 16 x 16
        view_->full_redraw = 0;
        view_->changed = 0;
        view_->dirty_count = 0;
    }
};

TEST_F(DirtyRectTest, IdenticalRectanglesMergeAtOnce) {
    dirty_add(view_, {2, 2, 3, 3});
    dirty_add(view_, {2, 2, 3, 3});
    ASSERT_EQ(view_->dirty_count, 1);
    EXPECT_TRUE(same(view_->dirty[0], {0, 0, 5, 5}));  // grown by two pixels, clipped
    EXPECT_EQ(view_->dirty_area[0], 25u);
}

// Each rectangle grows by two pixels and is clipped at 0, so a 1x1 rectangle at 1 becomes
// {0,0,3,3} (area 9) and one at 12 becomes {10,10,14,14}.
TEST_F(DirtyRectTest, FourthRectangleForcesTheCheapestMergeLastPairWinning) {
    dirty_add(view_, {1, 1, 1, 1});      // {0,0,3,3}
    dirty_add(view_, {12, 12, 12, 12});  // {10,10,14,14}
    dirty_add(view_, {1, 12, 1, 12});    // {0,10,3,14}
    ASSERT_EQ(view_->dirty_count, 3);
    // {10,0,14,3}: pairs (0,2) and (0,3) both add 21; the later one is merged.
    dirty_add(view_, {12, 1, 12, 1});
    // Slot 0 takes the union of pairs (0,3), 42 - 9 - 12 = 21 added. Pair (0,2) adds the same 21
    // but loses the tie, and pair (1,3) adds 56 - 16 - 12 = 28.
    const std::vector<BoundsRect> expected{{0, 0, 14, 3}, {10, 10, 14, 14}, {0, 10, 3, 14}};
    const std::vector<BoundsRect> got = dirty_list(view_);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], expected[i])) << i;
}

TEST_F(DirtyRectTest, EmptyOutsideHugeAndSuspendedAdds) {
    // An empty rectangle adds no slot but still marks the view changed.
    dirty_add(view_, kRectEmpty);
    EXPECT_EQ(view_->dirty_count, 0);
    EXPECT_EQ(view_->changed, 1);
    dirty_add(view_, {100, 100, 120, 120});  // misses the visible area
    dirty_add(view_, {5, 5, 2, 2});          // inverted, but growing makes it {3,3,4,4}
    dirty_add(view_, {9, 9, 2, 2});          // still inverted after growing: dropped
    ASSERT_EQ(view_->dirty_count, 1);
    EXPECT_TRUE(same(view_->dirty[0], {3, 3, 4, 4}));
    // Growing gives {-7,-7,0,0}, which clips to the zero-area {0,0,0,0} and still takes a slot.
    dirty_add(view_, {-5, -5, -2, -2});  // touches the corner: kept, zero area
    EXPECT_EQ(view_->dirty_count, 2);
    dirty_add(view_, {INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX});
    // Clipped to the visible area; the merge folds the small first slot into it.
    EXPECT_EQ(view_->dirty_count, 2);
    EXPECT_TRUE(same(view_->dirty[0], {0, 0, 16, 16}));
    // With a full redraw pending, adds neither store a slot nor set changed.
    view_->full_redraw = 1;
    const int8_t before = view_->dirty_count;
    view_->changed = 0;
    dirty_add(view_, {1, 1, 2, 2});
    EXPECT_EQ(view_->dirty_count, before);
    EXPECT_EQ(view_->changed, 0);
}

TEST_F(DirtyRectTest, FinalizeRecutsPartlyOverlappingPairs) {
    // The union {0,0,12,12} (144) exceeds the two areas of 64 each, so no merge happens at add
    // time.
    dirty_add(view_, {2, 2, 6, 6});    // {0,0,8,8}
    dirty_add(view_, {6, 6, 10, 10});  // {4,4,12,12}: the union would add area
    ASSERT_EQ(view_->dirty_count, 2);
    dirty_finalize(view_);
    ASSERT_EQ(view_->dirty_count, 2);
    const BoundsRect a = view_->dirty[0];
    const BoundsRect b = view_->dirty[1];
    const int32_t ox = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
    const int32_t oy = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
    // After finalize the two slots may share an edge but no area of positive size.
    EXPECT_FALSE(ox > 0 && oy > 0);
    // Every pixel of both originals is still covered.
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            const bool wanted = (x < 8 && y < 8) || (x >= 4 && y >= 4);
            const bool covered = (x >= a.xmin && x < a.xmax && y >= a.ymin && y < a.ymax) ||
                                 (x >= b.xmin && x < b.xmax && y >= b.ymin && y < b.ymax);
            if (wanted) {
                EXPECT_TRUE(covered) << x << "," << y;
            }
        }
    }
}

TEST_F(DirtyRectTest, FinalizeClipsToTheContentStageLimit) {
    dirty_add(view_, {2, 2, 12, 12});
    // At 1:20, 100 x 200 twips are 5 x 10 pixels, so the grown {0,0,14,14} is cut to {0,0,5,10}.
    view_->rasterizer->stage_limit = BoundsRect{0, 0, 100, 200};  // twips: 5 x 10 pixels
    dirty_finalize(view_);
    ASSERT_EQ(view_->dirty_count, 1);
    EXPECT_TRUE(same(view_->dirty[0], {0, 0, 5, 10}));
    view_->rasterizer->stage_limit = kRectEmpty;
}

TEST_F(StageViewTest, NoScaleTopLeftIsOneToTwentyAtEveryQuality) {
    for (uint8_t q = 0; q <= 2; ++q) {
        attach_canvas(0x11, q);
        // 1/20 in 16.16 fixed point, rounded to nearest and scaled by 2^q, the sub-pixels per
        // pixel at quality q. For q = 0, (65536 + 10) / 20 = 3277, and for q = 1, 6554.
        const Fixed16 expected = static_cast<Fixed16>(((1 << (q + 16)) + 10) / 20);
        EXPECT_EQ(view_->view_matrix.a, expected) << int(q);
        EXPECT_EQ(view_->view_matrix.d, expected) << int(q);
        EXPECT_EQ(view_->view_matrix.tx, 0);
        EXPECT_EQ(view_->view_matrix.ty, 0);
        const Point32 p = view_transform_point(view_, {20 * 3, 20 * 7});
        EXPECT_EQ(p.x, 3 << q);
        EXPECT_EQ(p.y, 7 << q);
        EXPECT_TRUE(same(view_->visible_area, {0, 0, 16 << q, 16 << q}));
    }
    // Attaching a canvas leaves a full redraw pending.
    EXPECT_EQ(view_->full_redraw, 1);
}

TEST_F(StageViewTest, ShowAllOnAWideCanvasAlignsHorizontally) {
    stage_->stage_rect = BoundsRect{0, 0, 160, 320};  // 8 x 16 pixels on a 16 x 16 canvas
    struct Case {
        uint32_t mode;
        int32_t tx;
    };
    // Both scales are equal, so the 8-pixel-wide stage leaves 8 pixels free. Modes 0x20 and 0x50
    // centre it (tx 4 = 8 / 2), and 0x30 puts it at the right edge (tx 8).
    for (const Case& k : {Case{0x10, 0}, Case{0x20, 4}, Case{0x50, 4}, Case{0x30, 8}}) {
        attach_canvas(k.mode);
        view_update_matrix(view_);
        EXPECT_EQ(view_->view_matrix.tx, k.tx) << std::hex << k.mode;
        EXPECT_EQ(view_->view_matrix.ty, 0);
        EXPECT_EQ(view_->view_matrix.a, view_->view_matrix.d);
        EXPECT_TRUE(same(view_->stage_pixels, {k.tx, 0, k.tx + 8, 16})) << std::hex << k.mode;
    }
}

TEST_F(StageViewTest, ZoomIsClampedAndPanKeepsTheStageOnTheCanvas) {
    attach_canvas(0x00);
    struct ZoomCase {
        Fixed16 asked, stored;
    };
    // Zoom in 16.16 is clamped to 1..3: 4 is stored as 3, 0.5 as 1, and 2 is kept.
    for (const ZoomCase& k : {ZoomCase{0x40000, 0x30000}, ZoomCase{0x8000, 0x10000}, ZoomCase{0x20000, 0x20000}}) {
        view_->zoom = k.asked;
        view_update_matrix(view_);
        EXPECT_EQ(view_->zoom, k.stored);
    }
    // Zoom 2 on a stage as large as the canvas: half the stage shows, the pan stays in 4..12.
    struct PanCase {
        int32_t asked, stored, tx;
    };
    // tx = 8 - 2 * pan, with the pan clamped to 4..12 so the 32-pixel zoomed stage always covers
    // the canvas. An unset pan centres at 8 (tx -8), 0 is clamped to 4 (tx 0), and 100 to 12 (tx
    // -16).
    for (const PanCase& k : {PanCase{VIEW_PAN_UNSET, 8, -8}, PanCase{0, 4, 0}, PanCase{100, 12, -16}}) {
        view_->zoom = 0x20000;
        view_->pan_x = k.asked;
        view_->pan_y = VIEW_PAN_UNSET;
        view_update_matrix(view_);
        EXPECT_EQ(view_->pan_x, k.stored) << k.asked;
        EXPECT_EQ(view_->view_matrix.tx, k.tx) << k.asked;
    }
    view_->pan_x = VIEW_PAN_UNSET;
    view_update_matrix(view_);
    BoundsRect r;
    view_transform_rect(view_, BoundsRect{0, 0, 320, 320}, &r);
    // With the pan unset again, the 16-pixel stage doubles to 32 pixels centred on the 16-pixel
    // canvas, starting at -8.
    EXPECT_TRUE(same(r, {-8, -8, 24, 24}));
    EXPECT_EQ(view_transform_point(view_, {160, 160}).x, 8);  // the centre stays in the middle
}

TEST_F(StageViewTest, UserMatrixPrecedesTheModeMatrix) {
    attach_canvas(0x11);
    view_->user_matrix = kMatrixIdentity;
    view_->user_matrix.tx = 40;  // twips, before the 1:20 mapping
    view_update_matrix(view_);
    // The 40-twip user translation becomes 2 pixels, so the user matrix acts in twips before the
    // 1:20 scale.
    EXPECT_EQ(view_transform_point(view_, {0, 0}).x, 2);
}

TEST_F(StageViewTest, OverlappingRectanglesRenderAndOnlyTheDirtyAreaIsTouched) {
    attach_canvas(0x11, 0);
    // Red spans pixels 1..8 after its 20-twip offset, and blue spans 5..9 after its 100-twip
    // offset. The colours are RGB565.
    SolidRectCharacter* red = rect_character(1, {0, 0, 160, 160}, 255, 0, 0);   // 8 x 8 pixels
    SolidRectCharacter* blue = rect_character(2, {0, 0, 100, 100}, 0, 0, 255);  // 5 x 5 pixels
    PlaceCommand a = place_command(&red->header, 1, PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX);
    a.matrix.tx = a.matrix.ty = 20;
    PlaceCommand b = place_command(&blue->header, 2, PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX);
    b.matrix.tx = b.matrix.ty = 100;
    ASSERT_NE(display_place(view_->root, 1, &a, 0, nullptr, player_), nullptr);
    ASSERT_NE(display_place(view_->root, 1, &b, 0, nullptr, player_), nullptr);

    BoundsRect report;
    EXPECT_EQ(render_view_render_frame(view_, &report), 1);  // the first frame redraws everything
    EXPECT_TRUE(same(report, {0, 0, 16, 16}));
    // kMark fills the canvas before the move so any pixel outside the dirty area that gets drawn
    // shows up.
    constexpr uint16_t kWhite = 0xFFFF, kRed = 0xF800, kBlue = 0x001F, kMark = 0x1234;
    EXPECT_EQ(pixel(0, 0), kWhite);
    EXPECT_EQ(pixel(2, 2), kRed);
    EXPECT_EQ(pixel(8, 2), kRed);
    EXPECT_EQ(pixel(6, 6), kBlue);  // the deeper instance is painted on top
    EXPECT_EQ(pixel(9, 9), kBlue);
    EXPECT_EQ(pixel(12, 12), kWhite);

    // Nothing changed: nothing is drawn.
    EXPECT_EQ(render_view_render_frame(view_, &report), 0);

    std::fill(pixels_.begin(), pixels_.end(), kMark);
    PlaceCommand move = place_command(nullptr, 2, PLACE_MOVE | PLACE_HAS_MATRIX);
    move.matrix = b.matrix;
    move.matrix.tx += 40;  // two pixels right
    ASSERT_NE(display_place(view_->root, 2, &move, 0, nullptr, player_), nullptr);
    EXPECT_EQ(render_view_render_frame(view_, &report), 1);
    // Old {5,5,10,10} and new {7,5,12,10}, each grown by two pixels, merged.
    EXPECT_TRUE(same(report, {3, 3, 14, 12}));
    EXPECT_EQ(player_->last_dirty_count, 1);
    EXPECT_TRUE(same(player_->last_dirty[0], {3, 3, 14, 12}));
    for (int32_t y = 0; y < kCanvasH; ++y) {
        for (int32_t x = 0; x < kCanvasW; ++x) {
            const bool inside = x >= 3 && x < 14 && y >= 3 && y < 12;
            if (!inside) {
                EXPECT_EQ(pixel(x, y), kMark) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(pixel(4, 4), kRed);
    EXPECT_EQ(pixel(6, 6), kRed);  // uncovered by the move
    EXPECT_EQ(pixel(8, 6), kBlue);
    EXPECT_EQ(pixel(11, 9), kBlue);
    // The moved blue now spans pixels 7..11, so x = 12 is background again.
    EXPECT_EQ(pixel(12, 6), kWhite);
    EXPECT_EQ(pixel(13, 11), kWhite);
}

TEST_F(StageViewTest, NoCanvasDrawStillReportsTheRectangles) {
    attach_canvas(0x11, 0);
    // With this flag set, the frame still reports the full first-frame rectangle but leaves the
    // canvas at 0. The flag is cleared afterwards.
    player_->render_flags |= PLAYER_RENDER_NO_CANVAS_DRAW;
    BoundsRect report;
    EXPECT_EQ(render_view_render_frame(view_, &report), 1);
    EXPECT_TRUE(same(report, {0, 0, 16, 16}));
    EXPECT_EQ(pixel(0, 0), 0);
    player_->render_flags &= ~PLAYER_RENDER_NO_CANVAS_DRAW;
}

}  // namespace
