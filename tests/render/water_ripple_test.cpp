/*
 * Tests the water ripple effect end to end. The fixture carves an 8 MiB engine heap out of a byte
 * block, resets one RippleEffect, and the area helper gives it an identity view. Tests then drive
 * the usual order: set the view, ripple_init with a canvas, ripple_disturb, then ripple_step
 * followed by an apply or render call. They inspect the current and previous height maps and the
 * canvas pixels. Each table case stops and resets the effect first so no heap state or setting
 * leaks into the next case, and a parameterised suite repeats the pixel tests for the 16-bit and
 * 32-bit formats.
 */
#include "render/water_ripple.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/stage_view.h"
#include "runtime/heap.h"

namespace {

class RippleTest : public ::testing::Test {
protected:
    // The block holds 16 bytes more than the heap so that rounding its start up to a 16-byte
    // boundary still leaves a full 8 MiB.
    RippleTest() : block_((8u << 20) + 16) {
        auto addr = reinterpret_cast<uintptr_t>(block_.data());
        // Adding 15 and clearing the low four bits rounds up to a multiple of 16, e.g. 0x1003
        // becomes 0x1010 and 0x1010 stays put.
        heap_ = heap_init(reinterpret_cast<void*>((addr + 15) & ~uintptr_t{15}), 8u << 20);
        ripple_effect_reset(&e_);
    }
    // The destructor body runs before block_ is destroyed, so the effect is stopped while the
    // memory behind heap_ is still alive.
    ~RippleTest() override { ripple_stop(&e_); }

    void area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // The last argument is the quality; 0 keeps view units equal to pixels, whereas
        // GeometryChangeKeepsTheWaves shows quality 1 halving them.
        ripple_set_view(&e_, BoundsRect{x0, y0, x1, y1}, kMatrixIdentity, 0);
    }
    // A canvas of w x h in the given format, every pixel distinct.
    CanvasDescriptor canvas(int32_t w, int32_t h, uint16_t format) {
        const int32_t bpp = format == CANVAS_FORMAT_RGB565 ? 2 : 4;
        pixels_.assign(static_cast<size_t>(w) * h, 0);
        for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint32_t>(i * 2654435761u);
        if (bpp == 2) {
            // Assigning from pixels_ only sizes the 16-bit buffer to w*h; the loop then overwrites
            // it with the index, which stays distinct while w*h is at most 65536.
            pixels16_.assign(pixels_.begin(), pixels_.end());
            for (size_t i = 0; i < pixels16_.size(); ++i) pixels16_[i] = static_cast<uint16_t>(i);
            return CanvasDescriptor{w, h, pixels16_.data(), w * 2, format};
        }
        return CanvasDescriptor{w, h, pixels_.data(), w * 4, format};
    }
    static uint32_t pixel(const CanvasDescriptor& c, int32_t x, int32_t y) {
        // The stride is in bytes and the row offset is computed in size_t so a large y*stride
        // cannot overflow int.
        const auto* row = static_cast<const uint8_t*>(c.pixels) + static_cast<size_t>(y) * c.stride;
        if (c.format == CANVAS_FORMAT_RGB565) {
            uint16_t v;
            std::memcpy(&v, row + x * 2, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        return v;
    }
    // Indexes the current map row-major in grid cells, not pixels; the grid includes the outer
    // ring and any margins.
    int16_t& cell(int32_t row, int32_t col) { return e_.current[row * e_.grid_width + col]; }
    // The ring is the outermost row and column of both maps; the stepping code is expected to
    // leave it at zero as a fixed boundary.
    bool ring_is_zero() {
        const int32_t w = e_.grid_width, h = e_.grid_height;
        for (int16_t* map : {e_.current, e_.previous}) {
            for (int32_t x = 0; x < w; ++x) {
                if (map[x] != 0 || map[(h - 1) * w + x] != 0) return false;
            }
            for (int32_t y = 0; y < h; ++y) {
                if (map[y * w] != 0 || map[y * w + w - 1] != 0) return false;
            }
        }
        return true;
    }
    int32_t nonzero_cells() {
        int32_t n = 0;
        // Only the current map is counted, so a drop that only touched previous would read as no
        // change.
        for (int32_t i = 0; i < e_.grid_width * e_.grid_height; ++i) n += e_.current[i] != 0;
        return n;
    }

    std::vector<uint8_t> block_;
    EngineHeap* heap_;
    RippleEffect e_;
    std::vector<uint32_t> pixels_;
    std::vector<uint16_t> pixels16_;
    // A canvas with null pixels and zero size, used to check that init and render leave such a
    // canvas alone.
    CanvasDescriptor none_{0, 0, nullptr, 0, CANVAS_FORMAT_RGB565};
};

// Expected sizes trace as: reflection 1 uses one ring cell and ignores extra cells (31+2=33,
// 21+2=23). Reflection 0 adds extra cells plus the ring (31+40+2=73, 21+40+2=63). Shift 1 halves
// first (31>>1=15, 15+2=17; 21>>1=10, 10+6+2=18), and shift 2 gives 31>>2=7 and 21>>2=5, hence 9
// and 7.
TEST_F(RippleTest, GridCoversAreaPlusMargins) {
    struct Case {
        uint8_t reflection;
        int32_t extra_x, extra_y;
        uint8_t shift;
        int32_t want_w, want_h;
    };
    // 31 x 21 pixel area.
    const Case cases[] = {
        {1, 20, 20, 0, 33, 23},  // one ring cell per side
        {0, 20, 20, 0, 73, 63},  // extra cells + 1 per side
        {0, 0, 3, 1, 17, 18},    // 15 x 10 cells at shift 1
        {0, -50, -1, 2, 9, 7},   // negative extra cells count as none
        {1, 0, 0, 9, 9, 7},      // shifts above 2 act as 2
    };
    for (const Case& c : cases) {
        ripple_stop(&e_);
        ripple_effect_reset(&e_);
        e_.reflection = c.reflection;
        e_.extra_cells_x = c.extra_x;
        e_.extra_cells_y = c.extra_y;
        e_.heightmap_shift = c.shift;
        area(10, 20, 41, 41);
        // The canvas is larger than the 31 x 21 area; only the area decides the grid size.
        CanvasDescriptor cv = canvas(64, 64, CANVAS_FORMAT_RGB565);
        ripple_init(&e_, &cv, heap_);
        EXPECT_EQ(e_.grid_width, c.want_w) << int(c.reflection) << " " << int(c.shift);
        EXPECT_EQ(e_.grid_height, c.want_h) << int(c.reflection) << " " << int(c.shift);
        EXPECT_EQ(e_.active, 1);
        EXPECT_EQ(nonzero_cells(), 0);
    }
}

TEST_F(RippleTest, CircleDropChangesAboutPiRSquaredCells) {
    area(0, 0, 64, 64);
    CanvasDescriptor cv = canvas(64, 64, CANVAS_FORMAT_RGB565);
    ripple_init(&e_, &cv, heap_);
    // The second field acts as the radius (OneRippleAreaGrowsPerStepUpToTheSource sees a span of
    // 10±3 for value 3), so radius 10 gives about pi*100 = 314 cells.
    const RippleDrop drop{10, 10, RIPPLE_DROP_CIRCLE, 0, 0};
    ripple_disturb(&e_, 32, 32, &drop, &cv, heap_);
    EXPECT_NEAR(nonzero_cells(), 314, 20);
    EXPECT_LT(cell(33, 33), 0);  // a drop pushes the surface down
    // A 64-pixel area gives a 66-cell grid, so the countdown starts at 33.
    EXPECT_EQ(e_.countdown, e_.grid_width >> 1);
}

TEST_F(RippleTest, DropSpreadsSymmetricallyAndCalmsDown) {
    // 31 x 31 pixels: a 33 x 33 grid whose centre is cell 16; pixel 15 is that cell.
    area(0, 0, 31, 31);
    CanvasDescriptor cv = canvas(31, 31, CANVAS_FORMAT_RGB565);
    ripple_init(&e_, &cv, heap_);
    // Radius 5 around cell 16 reaches cells 11..21, so any value at column 26 can only come from
    // propagation.
    const RippleDrop drop{40, 5, RIPPLE_DROP_CIRCLE, 0, 0};
    ripple_disturb(&e_, 15, 15, &drop, &cv, heap_);
    const int32_t n = e_.grid_width;
    int steps = 0;
    bool spread = false;
    // The 2000-step cap keeps a surface that never calms from hanging the test.
    while (e_.active != 0 && steps < 2000) {
        ripple_step(&e_, &cv, heap_);
        ++steps;
        if (steps <= 40) {
            for (int32_t y = 0; y < n; ++y) {
                for (int32_t x = 0; x < n; ++x) {
                    const int16_t v = cell(y, x);
                    // Mirror checks across the vertical axis, the horizontal axis and the
                    // diagonal; any off-by-one in the stencil or the drop centre breaks one of
                    // them early.
                    ASSERT_EQ(v, cell(y, n - 1 - x)) << steps << ": " << x << "," << y;
                    ASSERT_EQ(v, cell(n - 1 - y, x)) << steps << ": " << x << "," << y;
                    ASSERT_EQ(v, cell(x, y)) << steps << ": " << x << "," << y;
                }
            }
            spread = spread || cell(16, 26) != 0;  // beyond the drop's radius
        }
        ASSERT_TRUE(ring_is_zero()) << steps;
        // Applying each step exercises the pixel pass on a live surface; the loop ends when the
        // effect clears active.
        ripple_apply_rgb565(&e_, &cv, heap_);
    }
    EXPECT_TRUE(spread);
    // The countdown started at 33 >> 1 = 16, so at least 16 steps must pass before the effect can
    // go inactive.
    EXPECT_GE(steps, n >> 1);  // never before the countdown has run out
    EXPECT_LT(steps, 2000);
    EXPECT_EQ(e_.active, 0);
    // Once calm, the effect is expected to have released both heap blocks.
    EXPECT_EQ(e_.heightmap_block, nullptr);
    EXPECT_EQ(e_.snapshot, nullptr);

    // The next disturbance sets everything up again.
    ripple_init(&e_, &cv, heap_);
    ripple_disturb(&e_, 15, 15, &drop, &cv, heap_);
    EXPECT_EQ(e_.active, 1);
    EXPECT_GT(nonzero_cells(), 0);
}

TEST_F(RippleTest, DropsAtAndBeyondEdgesStayInsideTheInterior) {
    struct Case {
        int32_t x, y;
        int32_t shape;
        bool changes;
    };
    // The area spans pixels 0..40 and 0..30, so drops exactly on xmax or ymax still land while one
    // pixel beyond (41, 31, -1) or the extreme integers change nothing.
    const Case cases[] = {
        {0, 0, RIPPLE_DROP_CIRCLE, true},    {40, 30, RIPPLE_DROP_CIRCLE, true},
        {40, 0, RIPPLE_DROP_RECT, true},     {0, 30, RIPPLE_DROP_RECT, true},
        {41, 10, RIPPLE_DROP_CIRCLE, false}, {-1, 10, RIPPLE_DROP_CIRCLE, false},
        {10, 31, RIPPLE_DROP_RECT, false},   {INT32_MIN, INT32_MAX, RIPPLE_DROP_CIRCLE, false},
    };
    for (const Case& c : cases) {
        ripple_stop(&e_);
        ripple_effect_reset(&e_);
        e_.reflection = 0;
        // Margins of 2 and 1 cells put the disturbable interior away from the grid edge, so
        // margin_x and margin_y locate relative column and row 0.
        e_.extra_cells_x = 2;
        e_.extra_cells_y = 1;
        area(0, 0, 40, 30);
        CanvasDescriptor cv = canvas(40, 30, CANVAS_FORMAT_RGB565);
        ripple_init(&e_, &cv, heap_);
        const RippleDrop drop{50, 8, c.shape, 12, 12};
        ripple_disturb(&e_, c.x, c.y, &drop, &cv, heap_);
        EXPECT_TRUE(ring_is_zero()) << c.x << "," << c.y;
        EXPECT_EQ(nonzero_cells() > 0, c.changes) << c.x << "," << c.y;
        EXPECT_EQ(e_.countdown > 0, c.changes) << c.x << "," << c.y;
        // Relative cell column and row 0 are never disturbed.
        for (int32_t i = 0; i < e_.grid_height; ++i) EXPECT_EQ(cell(i, e_.margin_x), 0);
        for (int32_t i = 0; i < e_.grid_width; ++i) EXPECT_EQ(cell(e_.margin_y, i), 0);
        // Five steps and an apply must not push any wave into the ring either.
        for (int k = 0; k < 5; ++k) ripple_step(&e_, &cv, heap_);
        ripple_apply_rgb565(&e_, &cv, heap_);
        EXPECT_TRUE(ring_is_zero()) << c.x << "," << c.y;
    }
}

TEST_F(RippleTest, HugeAndNegativeParametersAreBounded) {
    // Extreme radius, strength and rectangle sizes are fed to all three ripple shapes, giving 18
    // cases.
    const RippleDrop drops[] = {
        {INT32_MAX, INT32_MAX, RIPPLE_DROP_CIRCLE, 0, 0},
        {INT32_MIN, 1 << 20, RIPPLE_DROP_CIRCLE, 0, 0},
        {INT32_MAX, 0, RIPPLE_DROP_RECT, INT32_MAX, INT32_MAX},
        {7, INT32_MIN, RIPPLE_DROP_CIRCLE, INT32_MIN, INT32_MIN},
        {7, -5, RIPPLE_DROP_RECT, -5, -9},
        {3, 300, 99, 0, 0},  // any shape but the rectangle is a circle
    };
    for (uint8_t shape : {RIPPLE_SHAPE_REGULAR, RIPPLE_SHAPE_VERTICAL, RIPPLE_SHAPE_HORIZONTAL}) {
        for (const RippleDrop& d : drops) {
            ripple_stop(&e_);
            ripple_effect_reset(&e_);
            // one_ripple makes the effect track changed_area, which the checks below require to
            // stay inside the 4..60 x 4..44 area.
            e_.one_ripple = 1;
            e_.shape = shape;
            e_.shape_level = 6;
            e_.speed = 3;
            e_.heightmap_shift = 1;
            area(4, 4, 60, 44);
            CanvasDescriptor cv = canvas(64, 48, CANVAS_FORMAT_RGB565);
            ripple_init(&e_, &cv, heap_);
            ripple_disturb(&e_, 30, 20, &d, &cv, heap_);
            EXPECT_TRUE(ring_is_zero());
            const BoundsRect& c = e_.changed_area;
            // An empty changed area is acceptable, e.g. for a negative or absurd radius that
            // touches no cell.
            if (!rect_is_empty(c)) {
                EXPECT_GE(c.xmin, 4);
                EXPECT_GE(c.ymin, 4);
                EXPECT_LE(c.xmax, 60);
                EXPECT_LE(c.ymax, 44);
            }
            ripple_step(&e_, &cv, heap_);
            ripple_apply_rgb565(&e_, &cv, heap_);
            EXPECT_TRUE(ring_is_zero());
        }
    }
    // Script settings outside their ranges.
    ripple_stop(&e_);
    ripple_effect_reset(&e_);
    e_.damping = 200;
    e_.speed = 250;
    e_.shape = 9;
    e_.shape_level = 0;
    e_.reflection = 0;
    // INT32_MAX extra cells cannot give a sizeable grid; init must refuse it, and the calls that
    // follow must cope with no maps and end inactive.
    e_.extra_cells_x = INT32_MAX;
    area(0, 0, 20, 20);
    CanvasDescriptor cv = canvas(20, 20, CANVAS_FORMAT_RGB565);
    ripple_init(&e_, &cv, heap_);
    EXPECT_EQ(e_.heightmap_block, nullptr);  // refused like a failed allocation
    const RippleDrop d{5, 5, RIPPLE_DROP_CIRCLE, 0, 0};
    ripple_disturb(&e_, 10, 10, &d, &cv, heap_);
    ripple_step(&e_, &cv, heap_);
    ripple_apply_rgb565(&e_, &cv, heap_);
    EXPECT_EQ(e_.active, 0);
}

TEST_F(RippleTest, ZeroSizedAreasAndCanvases) {
    // A single point, an inverted rectangle (xmax below xmin) and the empty constant must all
    // yield no grid and no canvas change.
    const BoundsRect areas[] = {{5, 5, 5, 5}, {5, 5, 4, 9}, kRectEmpty};
    for (const BoundsRect& a : areas) {
        ripple_stop(&e_);
        ripple_effect_reset(&e_);
        ripple_set_view(&e_, a, kMatrixIdentity, 0);
        CanvasDescriptor cv = canvas(8, 8, CANVAS_FORMAT_RGB565);
        // Snapshot taken before init so any write by init, disturb, step or render is caught.
        const std::vector<uint16_t> before = pixels16_;
        ripple_init(&e_, &cv, heap_);
        const RippleDrop d{5, 5, RIPPLE_DROP_CIRCLE, 0, 0};
        ripple_disturb(&e_, 5, 5, &d, &cv, heap_);
        ripple_step(&e_, &cv, heap_);
        ripple_render(&e_, &cv, heap_);
        EXPECT_EQ(pixels16_, before);
        EXPECT_EQ(e_.active, 0);
    }
    // A canvas without pixels or with a short stride is left alone.
    area(0, 0, 8, 8);
    CanvasDescriptor cv = canvas(8, 8, CANVAS_FORMAT_RGB565);
    // Init sees the pixel-less canvas while disturb and step get a real one.
    ripple_init(&e_, &none_, heap_);
    const RippleDrop d{5, 3, RIPPLE_DROP_CIRCLE, 0, 0};
    ripple_disturb(&e_, 4, 4, &d, &cv, heap_);
    ripple_step(&e_, &cv, heap_);
    ripple_render(&e_, &none_, heap_);
    CanvasDescriptor short_stride = cv;
    // Four bytes is shorter than one 8-pixel RGB565 row of 16 bytes.
    short_stride.stride = 4;
    const std::vector<uint16_t> before = pixels16_;
    ripple_render(&e_, &short_stride, heap_);
    EXPECT_EQ(pixels16_, before);
}

// Same fixture, parameterised by canvas format; apply dispatches to the matching pixel routine.
class RippleFormatTest : public RippleTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    void apply(const CanvasDescriptor* cv) {
        if (GetParam() == CANVAS_FORMAT_RGB565) {
            ripple_apply_rgb565(&e_, cv, heap_);
        } else {
            ripple_apply_32(&e_, cv, heap_);
        }
    }
};

TEST_P(RippleFormatTest, FlatSurfaceLeavesPixelsUnchanged) {
    area(0, 0, 16, 12);
    CanvasDescriptor cv = canvas(16, 12, GetParam());
    const std::vector<uint32_t> before32 = pixels_;
    const std::vector<uint16_t> before16 = pixels16_;
    ripple_init(&e_, &cv, heap_);
    // On a flat map every displacement is zero, so apply must copy each pixel onto itself.
    e_.countdown = 5;  // keep it active through the apply
    apply(&cv);
    EXPECT_EQ(pixels_, before32);
    EXPECT_EQ(pixels16_, before16);
    EXPECT_EQ(e_.active, 1);
}

TEST_P(RippleFormatTest, SlopeMovesTheSourcePixel) {
    // Height difference between the left and right neighbour -> horizontal displacement.
    struct Case {
        int16_t diff;
        int32_t shift;
    };
    // The shift is the height difference floor-divided by 32: 95 gives 2, -1 and -32 give -1, -33
    // gives -2. 30000 gives 937, which the clamp below cuts to 15 - 8 = 7.
    const Case cases[] = {{0, 0}, {31, 0}, {32, 1}, {95, 2}, {-1, -1}, {-32, -1}, {-33, -2}, {30000, 7}};
    for (const Case& c : cases) {
        ripple_stop(&e_);
        ripple_effect_reset(&e_);
        area(0, 0, 16, 12);
        CanvasDescriptor cv = canvas(16, 12, GetParam());
        // copy points at a snapshot of the original bytes, so pixel(copy, ...) reads the image as
        // it was before apply.
        CanvasDescriptor copy = cv;
        std::vector<uint8_t> orig(static_cast<const uint8_t*>(cv.pixels),
                                  static_cast<const uint8_t*>(cv.pixels) + cv.stride * cv.height);
        copy.pixels = orig.data();
        ripple_init(&e_, &cv, heap_);
        // Making the changed area the whole source area forces apply to process every pixel.
        e_.changed_area = e_.source_area;
        e_.countdown = 1;
        // Pixel (8, 5) lies in cell (9, 6); its left neighbour is cell column 8.
        cell(6, 8) = c.diff;
        apply(&cv);
        const int32_t want_x = 8 + c.shift < 15 ? 8 + c.shift : 15;  // limited to the changed area
        EXPECT_EQ(pixel(cv, 8, 5), pixel(copy, want_x, 5)) << c.diff;
        EXPECT_EQ(pixel(cv, 3, 5), pixel(copy, 3, 5)) << c.diff;  // far from the bump
    }
}

TEST_P(RippleFormatTest, MaskSpansAreLeftAlone) {
    area(0, 0, 16, 12);
    CanvasDescriptor cv = canvas(16, 12, GetParam());
    CanvasDescriptor copy = cv;
    std::vector<uint8_t> orig(static_cast<const uint8_t*>(cv.pixels),
                              static_cast<const uint8_t*>(cv.pixels) + cv.stride * cv.height);
    copy.pixels = orig.data();
    ripple_init(&e_, &cv, heap_);
    e_.changed_area = e_.source_area;
    e_.countdown = 1;
    // A steep tilt everywhere: every pixel outside the mask reads from further right.
    for (int32_t y = 0; y < e_.grid_height; ++y) {
        // For each pixel the left neighbour minus the right is -32(x-1) + 32(x+1) = 64, and 64/32
        // = 2, so every unmasked pixel reads from two columns right.
        for (int32_t x = 0; x < e_.grid_width; ++x) cell(y, x) = static_cast<int16_t>(-32 * x);
    }
    e_.mask = RippleMask{1, RIPPLE_MASK_RECT, 5, 2, 0, 4, 0};  // width 0: column 5 of rows 2..6
    apply(&cv);
    for (int32_t y = 0; y < 12; ++y) {
        const bool masked = y >= 2 && y <= 6;
        // Outside rows 2..6, column 5 takes pixel 7's value, which differs because all canvas
        // pixels are distinct.
        EXPECT_EQ(pixel(cv, 5, y) == pixel(copy, 5, y), masked) << y;
        // Column 4 is never masked, so in every row it shows the pixel two to the right.
        EXPECT_EQ(pixel(cv, 4, y), pixel(copy, 6, y)) << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RippleFormatTest, ::testing::Values(CANVAS_FORMAT_RGB565, CANVAS_FORMAT_ARGB32));

TEST_F(RippleTest, RenderRefractsOnlyThe565Canvas) {
    area(0, 0, 16, 12);
    // The canvas is 32-bit, so render must not refract it even with a steep slope in place.
    CanvasDescriptor cv = canvas(16, 12, CANVAS_FORMAT_ARGB32);
    const std::vector<uint32_t> before = pixels_;
    ripple_init(&e_, &cv, heap_);
    e_.changed_area = e_.source_area;
    // Render judges calmness from the cells of the middle row, so tilting only that row keeps the
    // effect active.
    const int32_t probe_row = e_.grid_height >> 1;
    for (int32_t x = 0; x < e_.grid_width; ++x) cell(probe_row, x) = static_cast<int16_t>(-64 * x);
    ripple_render(&e_, &cv, heap_);
    EXPECT_EQ(pixels_, before);
    EXPECT_EQ(e_.active, 1);  // probe cells of row H/2 are not calm
    // Flattening the probe row again lets the next render declare the surface calm.
    for (int32_t x = 0; x < e_.grid_width; ++x) cell(probe_row, x) = 0;
    ripple_render(&e_, &cv, heap_);
    EXPECT_EQ(e_.active, 0);
}

TEST_F(RippleTest, MaskShapes) {
    int64_t a = 0, b = 0;
    // The x, y fields are the top-left of the circle's box, so radius 5 centres it at (15, 25):
    // row 25 spans 15±5, row 20 is the single top pixel, and row 31 lies below the box.
    RippleMask circle{1, RIPPLE_MASK_CIRCLE, 10, 20, 0, 0, 5};
    ASSERT_EQ(ripple_mask_span(&circle, 25, &a, &b), 1);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    ASSERT_EQ(ripple_mask_span(&circle, 20, &a, &b), 1);  // top: a single pixel
    EXPECT_EQ(a, 15);
    EXPECT_EQ(b, 15);
    EXPECT_EQ(ripple_mask_span(&circle, 31, &a, &b), 0);
    // Row 10 is clear of the corners and spans the full width 0..40; row 0 is inset by the radius
    // 4 on each side.
    RippleMask round{1, RIPPLE_MASK_ROUND_RECT, 0, 0, 40, 20, 4};
    ASSERT_EQ(ripple_mask_span(&round, 10, &a, &b), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 40);
    ASSERT_EQ(ripple_mask_span(&round, 0, &a, &b), 1);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 36);
    // Radius larger than half the height, or huge values, never take a root of a negative.
    RippleMask odd{1, RIPPLE_MASK_ROUND_RECT, 0, 0, 10, 4, 100};
    ASSERT_EQ(ripple_mask_span(&odd, 0, &a, &b), 1);
    EXPECT_GT(a, b);  // an empty span
    RippleMask huge{1, RIPPLE_MASK_CIRCLE, INT32_MAX, INT32_MAX, 0, 0, INT32_MAX};
    // Extreme coordinates must not overflow the span arithmetic; the far row lands on one pixel.
    ASSERT_EQ(ripple_mask_span(&huge, INT32_MAX, &a, &b), 1);
    EXPECT_EQ(a, b);
    RippleMask off{0, RIPPLE_MASK_RECT, 0, 0, 100, 100, 0};
    EXPECT_EQ(ripple_mask_span(&off, 5, &a, &b), 0);
}

TEST_F(RippleTest, OneRippleAreaGrowsPerStepUpToTheSource) {
    e_.one_ripple = 1;
    area(0, 0, 30, 30);
    CanvasDescriptor cv = canvas(30, 30, CANVAS_FORMAT_RGB565);
    ripple_init(&e_, &cv, heap_);
    const RippleDrop d{5, 3, RIPPLE_DROP_CIRCLE, 0, 0};
    ripple_disturb(&e_, 10, 20, &d, &cv, heap_);
    // The drop at (10, 20) with radius 3 marks x 7..13 and, by the same rule, y 17..23.
    EXPECT_EQ(e_.changed_area.xmin, 7);
    EXPECT_EQ(e_.changed_area.xmax, 13);
    // Each regular step widens the area by one pixel per side: xmin 7 to 6, ymax 23 to 24.
    ripple_step(&e_, &cv, heap_);
    EXPECT_EQ(e_.changed_area.xmin, 6);
    EXPECT_EQ(e_.changed_area.ymax, 24);
    e_.shape = RIPPLE_SHAPE_HORIZONTAL;
    e_.shape_level = 3;
    // With the horizontal shape at level 3 the step widens x by 4 (6 to 2) but y still only by 1
    // (16 to 15).
    ripple_step(&e_, &cv, heap_);
    EXPECT_EQ(e_.changed_area.xmin, 2);
    EXPECT_EQ(e_.changed_area.ymin, 15);
    // Twenty more steps must reach and stop at the 0..30 source area rather than run past it.
    for (int k = 0; k < 20; ++k) ripple_step(&e_, &cv, heap_);
    EXPECT_EQ(e_.changed_area.xmin, 0);
    EXPECT_EQ(e_.changed_area.xmax, 30);
    EXPECT_EQ(e_.changed_area.ymax, 30);
}

TEST_F(RippleTest, SpeedRunsThatManyStepsAndZeroSmooths) {
    area(0, 0, 20, 20);
    CanvasDescriptor cv = canvas(20, 20, CANVAS_FORMAT_RGB565);
    const RippleDrop d{30, 4, RIPPLE_DROP_CIRCLE, 0, 0};
    RippleEffect one;
    ripple_effect_reset(&one);
    ripple_set_view(&one, BoundsRect{0, 0, 20, 20}, kMatrixIdentity, 0);
    ripple_init(&one, &cv, heap_);
    ripple_disturb(&one, 10, 10, &d, &cv, heap_);
    // Reference effect with the default speed, stepped three times to compare against one step at
    // speed 3.
    for (int k = 0; k < 3; ++k) ripple_step(&one, &cv, heap_);
    e_.speed = 3;
    ripple_init(&e_, &cv, heap_);
    ripple_disturb(&e_, 10, 10, &d, &cv, heap_);
    ripple_step(&e_, &cv, heap_);
    const size_t cells = static_cast<size_t>(e_.grid_width) * e_.grid_height;
    // Cells are int16_t, hence two bytes per cell in the byte comparison.
    EXPECT_EQ(std::memcmp(e_.current, one.current, cells * 2), 0);
    EXPECT_EQ(e_.countdown, one.countdown);
    ripple_stop(&one);

    // Speed 0: a lone spike of 1024 spreads a quarter (damped) to each neighbour and leaves.
    ripple_stop(&e_);
    ripple_effect_reset(&e_);
    e_.speed = 0;
    area(0, 0, 20, 20);
    ripple_init(&e_, &cv, heap_);
    cell(10, 10) = 1024;
    ripple_step(&e_, &cv, heap_);
    EXPECT_EQ(cell(10, 10), 0);
    // The spike's quarter is 1024 / 4 = 256, and damping removes 256 >> 6 = 4, leaving 252 in each
    // neighbour.
    EXPECT_EQ(cell(10, 11), 256 - (256 >> 6));
    EXPECT_EQ(cell(9, 10), 256 - (256 >> 6));
}

TEST_F(RippleTest, ResampleCopiesInteriorByNearestCell) {
    std::vector<int16_t> old_map(6 * 6);
    for (int i = 0; i < 36; ++i) old_map[i] = static_cast<int16_t>(i);
    std::vector<int16_t> same(36, -1);
    // Same size: each interior cell 1..4 copies straight across.
    ripple_resample(old_map.data(), 6, 6, same.data(), 6, 6);
    for (int y = 1; y <= 4; ++y) {
        for (int x = 1; x <= 4; ++x) EXPECT_EQ(same[y * 6 + x], old_map[y * 6 + x]);
    }
    EXPECT_EQ(same[0], -1);  // the ring is not written
    std::vector<int16_t> small(3 * 3, -1);
    // A 3 x 3 target has one interior cell, index 4, which maps to old (1, 1) at index 7.
    ripple_resample(old_map.data(), 6, 6, small.data(), 3, 3);
    EXPECT_EQ(small[4], old_map[7]);  // first interior cell takes old (1, 1)
    std::vector<int16_t> big(12 * 12, -1);
    ripple_resample(old_map.data(), 6, 6, big.data(), 12, 12);  // never reads past the old map
    EXPECT_EQ(big[13], old_map[7]);
    std::vector<int16_t> tiny(2 * 2, -1);
    // A 2 x 2 target is all ring, so nothing is written.
    ripple_resample(old_map.data(), 6, 6, tiny.data(), 2, 2);
    EXPECT_EQ(tiny[0], -1);
}

TEST_F(RippleTest, GeometryChangeKeepsTheWaves) {
    area(0, 0, 30, 30);
    CanvasDescriptor cv = canvas(40, 40, CANVAS_FORMAT_RGB565);
    ripple_init(&e_, &cv, heap_);
    cell(10, 10) = 500;
    // Setting the same view again must not flag a rebuild.
    area(0, 0, 30, 30);  // unchanged view: no rebuild
    EXPECT_EQ(e_.geometry_changed, 0);
    area(0, 0, 30, 31);
    ripple_step(&e_, &cv, heap_);
    // Height 31 pixels plus the two ring cells gives 33.
    EXPECT_EQ(e_.grid_height, 33);
    EXPECT_EQ(e_.previous[10 * e_.grid_width + 10], 500);  // carried over, then stepped past
    // Height-map bounds map through the view matrix, then sub-pixels >> quality, clipped to the
    // source area.
    ripple_set_view(&e_, BoundsRect{0, 0, 30, 31}, kMatrixIdentity, 1);
    // With quality 1 the bounds halve to 4, 4, 20, 50, and clipping ymax to the 31-pixel source
    // area gives 4, 4, 20, 31. The grid is then 16+2 = 18 by 27+2 = 29.
    e_.heightmap_bounds = BoundsRect{8, 8, 40, 100};
    ripple_step(&e_, &cv, heap_);
    EXPECT_EQ(e_.area.xmin, 4);
    EXPECT_EQ(e_.area.ymin, 4);
    EXPECT_EQ(e_.area.xmax, 20);
    EXPECT_EQ(e_.area.ymax, 31);
    EXPECT_EQ(e_.grid_width, 18);
    EXPECT_EQ(e_.grid_height, 29);
    // Bounds that miss the source area fall back to it.
    e_.heightmap_bounds = BoundsRect{400, 400, 500, 500};
    e_.geometry_changed = 1;
    ripple_step(&e_, &cv, heap_);
    // Falling back to the 30-pixel-wide source area gives 30+2 = 32 cells.
    EXPECT_EQ(e_.grid_width, 32);
}

TEST_F(RippleTest, FrameMarksChangedAreaOrWholeView) {
    RenderView view{};
    view.quality = 1;
    view.visible_area = BoundsRect{0, 0, 80, 60};
    view.dirty[0] = BoundsRect{10, 10, 12, 12};
    view.dirty_count = 1;
    // An inactive effect leaves the dirty list untouched, even with one rectangle already in it.
    ripple_mark_dirty(&e_, &view);  // inactive: nothing
    EXPECT_EQ(view.dirty_count, 1);
    e_.active = 1;
    // Without one_ripple an active effect replaces the list with the whole visible area.
    ripple_mark_dirty(&e_, &view);  // whole view, only rectangle
    ASSERT_EQ(view.dirty_count, 1);
    EXPECT_EQ(view.dirty[0].xmax, 80);
    EXPECT_EQ(view.dirty[0].ymax, 60);
    EXPECT_EQ(view.changed, 1);

    view.dirty_count = 0;
    e_.one_ripple = 1;
    e_.changed_area = BoundsRect{10, 10, 20, 15};
    // With quality 1, x 10..20 doubles to 20..40 and a 4 sub-pixel fringe gives 16..44; ymax 15
    // gives 30 + 4 = 34.
    ripple_mark_dirty(&e_, &view);  // pixels to sub-pixels, with the usual fringe
    ASSERT_EQ(view.dirty_count, 1);
    EXPECT_EQ(view.dirty[0].xmin, 16);
    EXPECT_EQ(view.dirty[0].xmax, 44);
    EXPECT_EQ(view.dirty[0].ymax, 34);
    view.dirty_count = 0;
    e_.changed_area = kRectEmpty;
    // An empty changed area adds no rectangle even though the effect is active.
    ripple_mark_dirty(&e_, &view);
    EXPECT_EQ(view.dirty_count, 0);
}

}  // namespace
