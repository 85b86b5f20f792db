// Moved shapes: an instance moved by a translation alone keeps its screen edges, moved with it,
// where that gives the very edges a new build would. The oracle is the straightforward path:
// every cache dropped and every shape built again at its new place, drawn pixel for pixel the same.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/rasterizer.h"
#include "render/render_fixture.h"

namespace {

using namespace render_fixture;
using fixture::GradientStop;
using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::SwfMatrix;
using fixture::TagWriter;
using fixture::TwipsRect;

constexpr int32_t kPx = 20;
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint16_t kShapes = 12;
constexpr uint16_t kInstances = kShapes + 2;  // the shapes and a static text placed twice
constexpr uint16_t kText = kShapes + 1;
constexpr int32_t kBox = 50 * kPx;  // each shape's points lie in this square (twips)

// Random closed outlines of lines and curves (and rectangles), filled solid or with a linear or
// radial gradient and outlined by a line from a hairline to several pixels wide, or not at all;
// shapes 1..kShapes. And a static text of embedded glyphs, kText.
TagWriter random_shapes(std::mt19937& rng) {
    TagWriter t(8);
    auto coord = [&rng] { return static_cast<int32_t>(rng() % kBox); };
    auto channel = [&rng] { return static_cast<uint8_t>(rng() % 256); };
    constexpr uint16_t kWidths[] = {0, 5, 10, 20, 40, 60, 90, 140};
    for (uint16_t id = 1; id <= kShapes; ++id) {
        ShapeWriter s;
        const Rgba colour{channel(), channel(), channel(), static_cast<uint8_t>(128 + rng() % 128)};
        SwfMatrix box;
        box.has_scale = true;
        box.scale_x = box.scale_y = 0x10000 * (kBox / 2) / 16384;
        box.translate_x = box.translate_y = kBox / 2;
        const std::vector<GradientStop> stops{GradientStop{0, colour}, GradientStop{255, Rgba{0, 0, 255, 200}}};
        switch (id % 3) {
            case 0:
                s.solid(colour);
                break;
            case 1:
                s.gradient(0x10, box, stops);
                break;
            default:
                s.gradient(0x12, box, stops);
                break;
        }
        const uint16_t width = kWidths[rng() % (sizeof kWidths / sizeof kWidths[0])];
        if (width != 0) s.line_style(width, Rgba{channel(), channel(), channel(), 255});
        const int32_t x0 = coord(), y0 = coord();
        s.select(0, 1, width != 0 ? 1 : 0, x0, y0);
        const int segments = 3 + static_cast<int>(rng() % 5);
        for (int i = 0; i < segments; ++i) {
            if (rng() % 3 == 0) {
                s.line_to(coord(), coord());
            } else {
                s.curve_to(coord(), coord(), coord(), coord());
            }
        }
        s.curve_to(coord(), coord(), x0, y0);
        // Level and upright lines, which the stroker aligns to the pixel grid.
        if (id % 2 == 0) {
            const int32_t left = coord() / 2, top = coord() / 2;
            s.rect(left, top, left + kBox / 4 + coord() / 2, top + kBox / 4 + coord() / 2);
        }
        t.tag(TAG_DEFINE_SHAPE3, s.define_shape3(id, TwipsRect{0, kBox, 0, kBox}));
    }
    // Glyphs on the 1024-unit square, baseline at 0: a ring of curves and a triangle.
    ShapeWriter ring, triangle;
    ring.select(0, 1, 0, 0, 0).circle(400, -400, 350);
    triangle.select(0, 1, 0, 0, 0).move_to(100, 0);
    triangle.line_to(700, 0).line_to(400, -800).line_to(100, 0);
    t.tag(TAG_DEFINE_FONT, fixture::define_font(kText + 1, {ring.records_only(), triangle.records_only()}));
    t.tag(TAG_DEFINE_TEXT, fixture::define_text(kText, TwipsRect{0, kBox, 0, kBox}, kText + 1, Rgba{20, 20, 160, 255},
                                                0, 20 * kPx, 20 * kPx, {{0, 14 * kPx}, {1, 14 * kPx}, {0, 14 * kPx}}));
    return t;
}

class MovedShapeTest : public RenderTest, public ::testing::WithParamInterface<int> {
public:
    std::vector<uint16_t> pixels() const {
        const platform::Canvas565& c = canvas565_.canvas();
        std::vector<uint16_t> out(static_cast<size_t>(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(&out[static_cast<size_t>(y) * kWidth],
                        reinterpret_cast<const uint8_t*>(c.pixels) + static_cast<size_t>(y) * c.stride, kWidth * 2);
        return out;
    }

    void redraw() {
        view_->full_redraw = 1;
        render();
    }

    // A timeline move of the instance at the depth to the matrix.
    void move(uint32_t depth, const AffineMatrix& m) {
        PlaceCommand cmd{};
        cmd.flags = PLACE_MOVE | PLACE_HAS_MATRIX;
        cmd.depth = depth;
        cmd.matrix = m;
        ASSERT_NE(display_place(view_->root, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player_), nullptr);
    }
};

// Some edge of the instance keeps the steps of its curve from an earlier pass: after a single
// pass since the move, only edges kept through the move can have them.
bool keeps_curve_steps(const DisplayObject* obj) {
    for (const Edge* e = obj->edges; e != nullptr; e = e->next)
        if (e->stepped_x != nullptr) return true;
    return false;
}

// Random shapes and a text, some turned and scaled, some partly off the canvas, moved by whole pixels and by
// any number of twips over several frames: each moved frame equals the frame drawn with every
// shape built afresh. Both kinds of instance occur: edges kept through the move, and edges built
// again (shapes reaching past the canvas's top or left edge, outlines moved by part of a pixel).
TEST_P(MovedShapeTest, MovedShapesDrawAsIfBuiltAfresh) {
    const int quality = GetParam();
    std::mt19937 rng(1234 + static_cast<unsigned>(quality));
    open(random_shapes(rng), kWidth, kHeight, CANVAS_FORMAT_RGB565, static_cast<uint8_t>(quality));
    std::vector<AffineMatrix> places;
    for (uint16_t id = 1; id <= kInstances; ++id) {
        AffineMatrix m = translate(static_cast<int32_t>(rng() % ((kWidth + 30) * kPx)) - 40 * kPx,
                                   static_cast<int32_t>(rng() % ((kHeight + 30) * kPx)) - 40 * kPx);
        if (id % 4 == 0) {
            m.a = 0xB000 + static_cast<Fixed16>(rng() % 0x10000);
            m.d = 0xC000 + static_cast<Fixed16>(rng() % 0x10000);
            m.b = static_cast<Fixed16>(rng() % 0x6000) - 0x3000;
            m.c = static_cast<Fixed16>(rng() % 0x6000) - 0x3000;
        }
        places.push_back(m);
        ASSERT_NE(place(id <= kShapes ? id : kText, id, m), nullptr);
    }
    int kept = 0, rebuilt = 0, text_kept = 0;
    for (int round = 0; round < 12; ++round) {
        // Two passes over the instances as they stand, so that their curves keep their steps.
        redraw();
        redraw();
        for (int frame = 0; frame < 3; ++frame) {
            for (uint16_t id = 1; id <= kInstances; ++id) {
                AffineMatrix& m = places[id - 1];
                if (rng() % 2 == 0) {
                    m.tx += (static_cast<int32_t>(rng() % 7) - 3) * kPx;
                    m.ty += (static_cast<int32_t>(rng() % 7) - 3) * kPx;
                } else {
                    m.tx += static_cast<int32_t>(rng() % 61) - 30;
                    m.ty += static_cast<int32_t>(rng() % 61) - 30;
                }
                move(id, m);
            }
            redraw();
            if (frame == 0) {
                for (uint16_t id = 1; id <= kInstances; ++id) {
                    const DisplayObject* obj = display_find_child_by_depth(view_->root, id);
                    ASSERT_NE(obj, nullptr);
                    (keeps_curve_steps(obj) ? kept : rebuilt) += 1;
                    if (id > kShapes && keeps_curve_steps(obj)) text_kept += 1;
                }
            }
        }
        const std::vector<uint16_t> moved = pixels();
        display_free_render_cache(view_->root, 1);
        redraw();
        const std::vector<uint16_t> fresh = pixels();
        for (size_t i = 0; i < moved.size(); ++i) {
            ASSERT_EQ(moved[i], fresh[i])
                << "round " << round << ", pixel (" << i % kWidth << ", " << i / kWidth << ")";
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(rebuilt, 0);
    // Glyph origins sit on whole pixels at 4 x 4 samples: a text moved by whole pixels keeps its
    // edges there.
    if (quality == 2) {
        EXPECT_GT(text_kept, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, MovedShapeTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return "Quality" + std::to_string(param.param);
                         });

}  // namespace
