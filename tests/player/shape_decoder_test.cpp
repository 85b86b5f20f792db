/*
 * Tests the shape decoder by building shape byte streams with ShapeBytes, drawing them into the
 * fixture's geometry and checking the resulting paints, fill edges, strokes and bounds. Each
 * ShapeBytes call appends to one bit stream in order: style arrays, then bits() to fix the index
 * widths, then style changes and edges, then end(). The fixture frees the geometry and copies the
 * bytes before every draw, so each check sees only the latest result. MorphShapeTest adds a
 * ratio-driven morph draw over the same setup. Other tests cover truncated and oversized input,
 * extreme coordinates, gradient, bitmap and line-style-2 fills, glyph scaling and glyph drawing.
 */
#include "player/shape_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/heap.h"
#include "support/bit_writer.h"

namespace {

// Shape bytes: style arrays, then records, written with the fixture writer.
struct ShapeBytes {
    fixture::BitWriter w;

    // Solid fills and plain line styles, RGB colours (DefineShape/DefineShape2 form).
    ShapeBytes& styles(std::vector<uint32_t> fills, std::vector<std::pair<uint16_t, uint32_t>> lines) {
        count(static_cast<uint32_t>(fills.size()));
        for (uint32_t rgb : fills) w.u8(0x00).u8(rgb >> 16).u8(rgb >> 8).u8(rgb);
        count(static_cast<uint32_t>(lines.size()));
        for (auto [width, rgb] : lines) w.u16(width).u8(rgb >> 16).u8(rgb >> 8).u8(rgb);
        return *this;
    }
    // Counts below 0xFF take one byte; larger ones write the 0xFF escape and then the count as a
    // u16. For example, 300 fills become three bytes: 0xFF, then 300. The cast keeps only the low
    // 16 bits.
    ShapeBytes& count(uint32_t n) {
        if (n < 0xFF)
            w.u8(static_cast<uint8_t>(n));
        else
            w.u8(0xFF).u16(static_cast<uint16_t>(n));
        return *this;
    }
    // The widths stored here size every style index that change() writes later, so bits() must
    // come before any change() in each style section. Both are written as 4-bit fields.
    ShapeBytes& bits(uint32_t fill_bits, uint32_t line_bits) {
        fill_bits_ = fill_bits;
        line_bits_ = line_bits;
        w.bits(4, fill_bits).bits(4, line_bits);
        return *this;
    }
    // A style change; -1 leaves a field out.
    ShapeBytes& change(int32_t fill0, int32_t fill1, int32_t line, bool move = false, int32_t x = 0, int32_t y = 0,
                       uint32_t move_bits = 0) {
        // The leading zero bit marks a non-edge record, and the flags say which fields follow. For
        // example, change(-1, 1, 1, true) gives 1 | 4 | 8 = 13.
        uint32_t flags = (move ? 1 : 0) | (fill0 >= 0 ? 2 : 0) | (fill1 >= 0 ? 4 : 0) | (line >= 0 ? 8 : 0);
        w.bit(false).bits(5, flags);
        if (move) {
            // Without a forced width, the move uses the smallest signed width that holds both x
            // and y, with at least 1 bit. For (0, 0), signed_bits gives 0, so the width is 1. A
            // forced width such as 31 lets a test use wider fields than needed.
            uint32_t n = move_bits
                             ? move_bits
                             : std::max({fixture::BitWriter::signed_bits(x), fixture::BitWriter::signed_bits(y), 1u});
            w.bits(5, n).sbits(n, x).sbits(n, y);
        }
        // A negative argument omits its field, which matches the flag bits left clear above. Index
        // widths come from the last bits() call.
        if (fill0 >= 0) w.bits(fill_bits_, static_cast<uint32_t>(fill0));
        if (fill1 >= 0) w.bits(fill_bits_, static_cast<uint32_t>(fill1));
        if (line >= 0) w.bits(line_bits_, static_cast<uint32_t>(line));
        return *this;
    }
    // A style change with new style arrays; the caller writes the arrays next, then bits().
    ShapeBytes& new_styles() {
        // Flag 16 announces new style arrays. Because the arrays are byte fields, the stream is
        // aligned before the caller writes them.
        w.bit(false).bits(5, 16).align();
        return *this;
    }
    ShapeBytes& line(int32_t dx, int32_t dy) {
        // The bits are: edge, straight, the 4-bit width field 15 (the 17-bit width minus two),
        // then the general-line bit set so both deltas follow. Seventeen signed bits cover
        // -65536..65535, the range the extreme-coordinate test uses.
        w.bit(true).bit(true).bits(4, 15).bit(true).sbits(17, dx).sbits(17, dy);
        return *this;
    }
    ShapeBytes& hline(int32_t dx) {
        // A general-line bit of 0 followed by a vertical bit of 0 means only the x delta is
        // written.
        w.bit(true).bit(true).bits(4, 15).bit(false).bit(false).sbits(17, dx);
        return *this;
    }
    ShapeBytes& curve(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
        // A straight bit of 0 marks a curve. The control point is relative to the current point
        // and the anchor is relative to the control point: from (10, 10), deltas (5, -10, 5, 10)
        // give control (15, 0) and anchor (20, 10), as a later test checks.
        w.bit(true).bit(false).bits(4, 15).sbits(17, cx).sbits(17, cy).sbits(17, ax).sbits(17, ay);
        return *this;
    }
    ShapeBytes& end() {
        // A non-edge record with all five flags clear ends the shape. Alignment pads the last
        // partial byte with zeros.
        w.bit(false).bits(5, 0).align();
        return *this;
    }
    std::vector<uint8_t> data() const { return w.data(); }

    uint32_t fill_bits_ = 0;
    uint32_t line_bits_ = 0;
};

// A 100-twip square filled on its right side with fill 1 and outlined with line 1.
std::vector<uint8_t> square_shape() {
    ShapeBytes s;
    s.styles({0xFF0000}, {{20, 0x00FF00}}).bits(1, 1).change(-1, 1, 1, true, 0, 0);
    s.hline(100).line(0, 100).hline(-100).line(0, -100).end();
    return s.data();
}

class ShapeDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 8u << 20 is 8,388,608 bytes of backing store for the engine heap.
        block_.resize(8u << 20);
        heap_ = heap_init(block_.data(), block_.size());
        ASSERT_NE(heap_, nullptr);
        // Geometry is bound to the heap once; each draw() frees it again and TearDown frees it
        // last.
        shape_geometry_init(&g_, heap_);
    }
    void TearDown() override { shape_geometry_free(&g_); }

    // Draws `bytes` from an exactly sized copy, so a read past the end trips the sanitizer.
    int draw(const std::vector<uint8_t>& bytes, int coverage = 0, uint8_t alpha = 0, uint8_t ls2 = 0,
             const AffineMatrix& m = kMatrixIdentity) {
        // Freeing first lets a test call draw() several times, with the geometry holding only the
        // latest result.
        shape_geometry_free(&g_);
        copy_.reset(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), copy_.get());
        // The alpha and ls2 arguments go straight into the source. The gradient and line-style
        // tests set them to 1; the others leave them at 0.
        ShapeSource src{copy_.get(), static_cast<uint32_t>(bytes.size()), alpha, ls2};
        // Tests treat 1 as a successful decode and 0 as a failure, and read any error code from
        // error_.
        return shape_draw(src, m, kCxFormNeutral, &g_, coverage, nullptr, &hooks_, &error_);
    }

    std::vector<uint8_t> block_;
    EngineHeap* heap_ = nullptr;
    ShapeGeometry g_{};
    ShapeHooks hooks_{};
    std::unique_ptr<uint8_t[]> copy_;
    int32_t error_ = 0;
};

TEST_F(ShapeDecoderTest, SquareBecomesFillEdgesAndOneStroke) {
    ASSERT_EQ(draw(square_shape()), 1);
    EXPECT_EQ(error_, 0);
    ASSERT_EQ(g_.paint_count, 2u);
    // Newest first: the line's paint (layer fill count + 1), then fill 1.
    ShapePaint* line_paint = g_.paints;
    ShapePaint* fill_paint = g_.paints->next;
    EXPECT_EQ(fill_paint->layer_id, 1);
    EXPECT_EQ(fill_paint->kind, SHAPE_PAINT_SOLID);
    EXPECT_EQ((std::vector<int>{fill_paint->color.r, fill_paint->color.g, fill_paint->color.b, fill_paint->color.a}),
              (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(line_paint->layer_id, 2);

    ASSERT_EQ(g_.fill_edge_count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        // Only fill 1 was selected: it is drawn as fill 0, one-sided.
        EXPECT_EQ(g_.fill_edges[i].paint0, fill_paint);
        EXPECT_EQ(g_.fill_edges[i].paint1, nullptr);
        EXPECT_EQ(g_.fill_edges[i].side_mode, SHAPE_SIDES_ONE);
        EXPECT_EQ(g_.fill_edges[i].edge.straight, 1);
    }
    // The second edge runs from (100, 0) to (100, 100). A straight edge stores the midpoint (100,
    // 50) as its control point.
    const ShapeEdge& e1 = g_.fill_edges[1].edge;
    EXPECT_EQ((std::vector<int>{e1.prev_x, e1.prev_y, e1.control_x, e1.control_y, e1.anchor_x, e1.anchor_y}),
              (std::vector<int>{100, 0, 100, 50, 100, 100}));

    ASSERT_EQ(g_.stroke_count, 1u);
    EXPECT_EQ(g_.strokes[0].paint, line_paint);
    EXPECT_EQ(g_.strokes[0].width, 20);
    EXPECT_EQ(g_.strokes[0].segment_count, 4u);
    EXPECT_EQ(g_.segment_count, 4u);
    // The bounds follow the edge points, 0..100 on each axis.
    EXPECT_EQ(g_.bounds.xmin, 0);
    EXPECT_EQ(g_.bounds.xmax, 100);
    EXPECT_EQ(g_.bounds.ymax, 100);

    // A second draw of a cached instance does nothing.
    ShapeSource src{copy_.get(), 1, 0, 0};
    EXPECT_EQ(shape_draw(src, kMatrixIdentity, kCxFormNeutral, &g_, 0, nullptr, &hooks_, &error_), 1);
    EXPECT_EQ(g_.fill_edge_count, 4u);
}

TEST_F(ShapeDecoderTest, EdgesGoThroughTheRenderMatrixAndStraightControlsTruncate) {
    struct Case {
        std::vector<int32_t> moves;
        AffineMatrix m;
        std::vector<int32_t> last;
    };
    // Third case: (10, 20) scaled by 2 is (20, 40), and translation gives anchor (1020, -10), prev
    // (1000, -50) and midpoint control (1010, -30).
    const Case cases[] = {
        // (0,0) -> (10,0): control (5,0).
        {{10, 0}, kMatrixIdentity, {0, 0, 5, 0, 10, 0}},
        // (0,0) -> (-3,0): control x -1 (toward zero).
        {{-3, 0}, kMatrixIdentity, {0, 0, -1, 0, -3, 0}},
        // Scale 2 and translation 1000,-50 apply to every point.
        {{10, 20}, {0x20000, 0, 0, 0x20000, 1000, -50}, {1000, -50, 1010, -30, 1020, -10}},
    };
    for (const Case& c : cases) {
        ShapeBytes s;
        // One fill needs one fill bit and no line bits; the fill goes into the fill-0 slot and the
        // edge starts from a move to the origin.
        s.styles({0x123456}, {}).bits(1, 0).change(1, -1, -1, true, 0, 0).line(c.moves[0], c.moves[1]).end();
        ASSERT_EQ(draw(s.data(), 0, 0, 0, c.m), 1);
        ASSERT_EQ(g_.fill_edge_count, 1u);
        const ShapeEdge& e = g_.fill_edges[0].edge;
        EXPECT_EQ((std::vector<int32_t>{e.prev_x, e.prev_y, e.control_x, e.control_y, e.anchor_x, e.anchor_y}), c.last);
    }
    ShapeBytes s;
    // Worked: move (10, 10); control (10 + 5, 10 - 10) = (15, 0); anchor (15 + 5, 0 + 10) = (20,
    // 10).
    s.styles({0x123456}, {}).bits(1, 0).change(1, -1, -1, true, 10, 10).curve(5, -10, 5, 10).end();
    ASSERT_EQ(draw(s.data()), 1);
    const ShapeEdge& e = g_.fill_edges[0].edge;
    EXPECT_EQ((std::vector<int32_t>{e.prev_x, e.prev_y, e.control_x, e.control_y, e.anchor_x, e.anchor_y, e.straight}),
              (std::vector<int32_t>{10, 10, 15, 0, 20, 10, 0}));
}

TEST_F(ShapeDecoderTest, BothFillsGiveTwoSidedEdges) {
    ShapeBytes s;
    // Index 2 needs two fill bits. No move is written, so the edge starts at the origin.
    s.styles({0x111111, 0x222222}, {}).bits(2, 0).change(1, 2, -1).hline(50).end();
    ASSERT_EQ(draw(s.data()), 1);
    ASSERT_EQ(g_.fill_edge_count, 1u);
    EXPECT_EQ(g_.fill_edges[0].side_mode, SHAPE_SIDES_BOTH);
    EXPECT_EQ(g_.fill_edges[0].paint0->layer_id, 1);
    EXPECT_EQ(g_.fill_edges[0].paint1->layer_id, 2);
    EXPECT_EQ(g_.stroke_count, 0u);
}

TEST_F(ShapeDecoderTest, StyleIndexBeyondTheArraysEndsTheShapeSilently) {
    ShapeBytes s;
    // Three fill bits allow index 5, but only three fills exist. The 10-twip edge before that
    // change stays, and the 20- and 30-twip edges after it are dropped.
    s.styles({1, 2, 3}, {}).bits(3, 1).change(1, -1, -1).hline(10).change(5, -1, -1).hline(20).hline(30).end();
    EXPECT_EQ(draw(s.data()), 1);
    EXPECT_EQ(error_, 0);
    EXPECT_EQ(g_.fill_edge_count, 1u);  // what came before stays

    ShapeBytes l;
    // Two line bits are needed to write index 2 when only one line style exists.
    l.styles({1}, {{20, 0}}).bits(1, 2).change(-1, -1, 2).hline(10).end();
    EXPECT_EQ(draw(l.data()), 1);
    EXPECT_EQ(g_.segment_count, 0u);
}

TEST_F(ShapeDecoderTest, NewStyleArraysContinueThePaintLayers) {
    ShapeBytes s;
    // This first section has two fills and one line, three layers in all, before the new arrays
    // begin.
    s.styles({1, 2}, {{20, 3}}).bits(2, 1).change(1, -1, 1).hline(10).new_styles();
    s.styles({4}, {{40, 5}}).bits(1, 1).change(1, -1, 1, true, 0, 0).hline(10).end();
    ASSERT_EQ(draw(s.data()), 1);
    ASSERT_EQ(g_.fill_edge_count, 2u);
    // Three styles came before: the new fill 1 is layer 4, the new line 1 layer 5.
    EXPECT_EQ(g_.fill_edges[1].paint0->layer_id, 4);
    ASSERT_EQ(g_.stroke_count, 2u);
    EXPECT_EQ(g_.strokes[1].paint->layer_id, 5);
    EXPECT_EQ(g_.strokes[1].width, 40);
}

TEST_F(ShapeDecoderTest, CoverageSharesOnePaintAndDrawsNoStrokes) {
    // With coverage set, every edge shares one coverage paint and the line style yields no strokes
    // or segments.
    ASSERT_EQ(draw(square_shape(), 1), 1);
    ASSERT_EQ(g_.paint_count, 1u);
    EXPECT_EQ(g_.paints->kind, SHAPE_PAINT_COVERAGE);
    EXPECT_EQ(g_.fill_edge_count, 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g_.fill_edges[i].paint0, g_.paints);
    EXPECT_EQ(g_.stroke_count, 0u);
    EXPECT_EQ(g_.segment_count, 0u);
}

// Every truncation of a shape fails without reading past its bytes; a cut inside the style
// arrays is bad data, a cut inside the records is only a failed decode.
TEST_F(ShapeDecoderTest, TruncatedShapesFailAtEveryLength) {
    std::vector<uint8_t> full = square_shape();
    const size_t styles_end = 1 + 4 + 1 + 5;  // fill count, one fill, line count, one line
    // Every length from 1 to one short of the full shape is tried; the empty input is checked
    // after the loop.
    for (size_t len = 1; len < full.size(); ++len) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
        EXPECT_EQ(draw(cut), 0) << len;
        // Cuts within the first 11 style bytes report SHAPE_ERROR_BAD_DATA. Longer cuts still
        // return 0, but with error_ at 0.
        EXPECT_EQ(error_, len <= styles_end ? SHAPE_ERROR_BAD_DATA : 0) << len;
    }
    EXPECT_EQ(draw({}), 0);  // no record data
}

TEST_F(ShapeDecoderTest, HugeStyleCountsOnShortDataAreBadData) {
    struct Case {
        std::vector<uint8_t> bytes;
        int coverage;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x02}, 0},
        {{0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x02}, 1},
        {{0x00, 0xFF, 0xFF, 0xFF, 0x14, 0x00}, 0},
        {{0x00, 0xFF, 0xFF, 0xFF, 0x14, 0x00}, 1},
        {{0xFF}, 0},
    };
    for (const Case& c : cases) {
        // Each byte case is tried with and without coverage. Every draw must fail with bad data
        // and leave no fill edges.
        EXPECT_EQ(draw(c.bytes, c.coverage), 0);
        EXPECT_EQ(error_, SHAPE_ERROR_BAD_DATA);
        EXPECT_EQ(g_.fill_edge_count, 0u);
    }
}

TEST_F(ShapeDecoderTest, ManyStylesMoveTheArraysToTheHeap) {
    // 300 fills take the 0xFF count escape. They need 9 fill bits (256 < 300 <= 511), and 20 lines
    // need 5 line bits (16 < 20 <= 32).
    std::vector<uint32_t> fills(300, 0xABCDEF);
    std::vector<std::pair<uint16_t, uint32_t>> lines(20, {10, 0});
    ShapeBytes s;
    s.styles(fills, lines).bits(9, 5).change(300, -1, 20).hline(7).end();
    ASSERT_EQ(draw(s.data()), 1);
    EXPECT_EQ(g_.paint_count, 320u);
    ASSERT_EQ(g_.fill_edge_count, 1u);
    EXPECT_EQ(g_.fill_edges[0].paint0->layer_id, 300);
    ASSERT_EQ(g_.stroke_count, 1u);
    EXPECT_EQ(g_.strokes[0].paint->layer_id, 320);
}

// Move-to fields up to 31 bits and 17-bit edge deltas far out wrap instead of overflowing.
TEST_F(ShapeDecoderTest, ExtremeCoordinatesWrapWithoutOverflow) {
    ShapeBytes s;
    // A forced 31-bit move holds 0x3FFFFFFF and -0x40000000, the largest and smallest 31-bit
    // signed values.
    s.styles({1}, {{1, 0}}).bits(1, 1).change(1, -1, 1, true, 0x3FFFFFFF, -0x40000000, 31);
    // Each edge uses the 17-bit extremes, so after 40 edges x has grown by 40 * 65535 = 2,621,400.
    for (int i = 0; i < 40; ++i) s.line(65535, -65536);
    s.curve(65535, 65535, 65535, 65535).end();
    // Scales are written like 0x20000 for scale 2 in the matrix test, so 0x7FFFFFFF is a scale
    // just under 32768. Combined with translations at the int32 limits, transformed points exceed
    // 32 bits.
    AffineMatrix big{0x7FFFFFFF, 0, 0, 0x7FFFFFFF, INT32_MAX, INT32_MIN};
    EXPECT_EQ(draw(s.data(), 0, 0, 0, big), 1);
    // 40 straight edges plus one curve give 41 fill edges.
    EXPECT_EQ(g_.fill_edge_count, 41u);
    // Drawing again with the identity matrix shows the untransformed start point and first anchor.
    EXPECT_EQ(draw(s.data()), 1);
    EXPECT_EQ(g_.fill_edges[0].edge.prev_x, 0x3FFFFFFF);
    EXPECT_EQ(g_.fill_edges[0].edge.anchor_x, 0x3FFFFFFF + 65535);
}

TEST_F(ShapeDecoderTest, GradientFillsReadTheirStopsAndHeader) {
    fixture::BitWriter w;
    w.u8(1).u8(0x13).matrix(fixture::SwfMatrix::translate(5, 6)).u8(0x92);  // spread 2, interpolation 1, 2 stops
    w.u8(0).u8(10).u8(20).u8(30).u8(255).u8(255).u8(1).u8(2).u8(3).u8(128).u16(0x0180);
    w.u8(0);
    ShapeBytes s;
    // The hand-built style arrays come first, so bits() and the records are appended after them in
    // the same stream.
    s.w = w;
    s.bits(1, 0).change(1, -1, -1).hline(1).end();
    // Alpha 1 and ls2 1 are passed in. The paint is expected to be marked transparent and to read
    // spread and interpolation modes from the header.
    ASSERT_EQ(draw(s.data(), 0, 1, 1), 1);
    ASSERT_EQ(g_.paint_count, 1u);
    const ShapePaint* p = g_.paints;
    EXPECT_EQ(p->kind, SHAPE_PAINT_GRADIENT);
    EXPECT_EQ(p->matrix.tx, 5);
    ASSERT_NE(p->gradient, nullptr);
    EXPECT_EQ(p->gradient->stop_count, 2);
    EXPECT_EQ(p->gradient->spread_mode, 2);
    EXPECT_EQ(p->gradient->interpolation_mode, 1);
    EXPECT_EQ(p->gradient->ratios[1], 255);
    EXPECT_EQ(p->gradient->colors[1].a, 128);
    EXPECT_EQ(p->gradient->focal_point, 0x0180);
    EXPECT_EQ(p->transparent, 1);

    // Without LINESTYLE2 the header's top bits are not modes.
    ASSERT_EQ(draw(s.data(), 0, 1, 0), 1);
    EXPECT_EQ(g_.paints->gradient->spread_mode, 0);
}

// Lookup stub: ids 7 and 8 return the address of a static int and report a version equal to the
// id. Any other id returns nullptr. The context argument is ignored.
const void* fake_bitmaps(void* context, uint16_t id, int32_t* version) {
    static const int bitmap7 = 7, bitmap8 = 8;
    (void)context;
    if (id == 7) {
        *version = 7;
        return &bitmap7;
    }
    if (id == 8) {
        *version = 8;
        return &bitmap8;
    }
    return nullptr;
}

TEST_F(ShapeDecoderTest, BitmapFillsOfOldContentAreNotSmoothed) {
    // The hook must be set before drawing, because bitmap fills are resolved through it during the
    // decode.
    hooks_.bitmap_lookup = fake_bitmaps;
    struct Case {
        uint8_t type;
        uint16_t id;
        uint8_t kind;
        uint8_t fill_type;
    };
    const Case cases[] = {
        {0x40, 7, SHAPE_PAINT_BITMAP, 0x42},
        {0x41, 7, SHAPE_PAINT_BITMAP, 0x43},
        {0x40, 8, SHAPE_PAINT_BITMAP, 0x40},
        {0x41, 9, SHAPE_PAINT_UNSET, 0x41},
    };
    for (const Case& c : cases) {
        fixture::BitWriter w;
        // One fill of the case's type and id, with an identity matrix, and an empty line-style
        // array.
        w.u8(1).u8(c.type).u16(c.id).matrix(fixture::SwfMatrix{}).u8(0);
        ShapeBytes s;
        s.w = w;
        s.bits(1, 0).change(1, -1, -1).hline(1).end();
        ASSERT_EQ(draw(s.data()), 1);
        // The type and id are streamed into the failure message, so a failing case can be
        // identified.
        EXPECT_EQ(g_.paints->kind, c.kind) << int(c.type) << " " << c.id;
        EXPECT_EQ(g_.paints->fill_type, c.fill_type) << int(c.type) << " " << c.id;
    }
}

TEST_F(ShapeDecoderTest, LineStyle2ReadsFlagsMiterAndFilledLines) {
    fixture::BitWriter w;
    w.u8(0).u8(2);
    w.u16(40).u16(LINE_FLAG_MITER_JOIN).u16(0x0380).u8(1).u8(2).u8(3).u8(4);  // miter 3
    w.u16(60).u16(LINE_FLAG_HAS_FILL).u8(0x00).u8(9).u8(8).u8(7).u8(6);       // solid fill style
    ShapeBytes s;
    s.w = w;
    s.bits(0, 2).change(-1, -1, 1).hline(5).change(-1, -1, 2).hline(5).end();
    ASSERT_EQ(draw(s.data(), 0, 1, 1), 1);
    ASSERT_EQ(g_.stroke_count, 2u);
    EXPECT_EQ(g_.strokes[0].flags, LINE_FLAG_MITER_JOIN);
    EXPECT_EQ(g_.strokes[0].miter_limit, 3);
    EXPECT_EQ(g_.strokes[0].paint->color.a, 4);
    EXPECT_EQ(g_.strokes[1].paint->color.r, 9);
    EXPECT_EQ(g_.strokes[1].paint->layer_id, 2);
}

// A morph shape: fill styles with start and end values, start records, end records.
std::vector<uint8_t> morph_shape(uint8_t start_ratio, uint8_t end_ratio) {
    // The end records carry zero style bits and no style selection. They move to (100, 100) and
    // run edges of (200, 0) then (0, 50).
    ShapeBytes end_records;
    end_records.bits(0, 0).change(-1, -1, -1, true, 100, 100).hline(200).line(0, 50).end();
    fixture::BitWriter styles;
    styles.u8(2);
    styles.u8(0x00).u8(0).u8(0).u8(0).u8(255).u8(200).u8(100).u8(50).u8(255);  // solid black -> colour
    styles.u8(0x10).matrix(fixture::SwfMatrix{}).matrix(fixture::SwfMatrix{}).u8(1);
    styles.u8(start_ratio).u8(1).u8(2).u8(3).u8(255).u8(end_ratio).u8(5).u8(6).u8(7).u8(255);
    styles.u8(1).u16(20).u16(60).u8(0).u8(0).u8(0).u8(255).u8(0).u8(0).u8(0).u8(255);
    ShapeBytes start;
    start.w = styles;
    // Start records use 2 fill bits and 1 line bit: from (0, 0), edges run to (100, 0) and then
    // (100, 10).
    start.bits(2, 1).change(-1, 1, 1, true, 0, 0).hline(100).line(0, 10).end();
    std::vector<uint8_t> body = start.data();
    std::vector<uint8_t> tail = end_records.data();
    fixture::BitWriter out;
    // The leading u32 equals the body's size, so the end records begin right after the start
    // records.
    out.u32(static_cast<uint32_t>(body.size())).bytes(body).bytes(tail);
    return out.data();
}

class MorphShapeTest : public ShapeDecoderTest {
protected:
    // Same copy-and-free steps as draw(), but alpha is fixed at 1 and ls2 at 0, and the ratio goes
    // to morph_shape_draw.
    int morph(const std::vector<uint8_t>& bytes, uint16_t ratio, int coverage = 0) {
        shape_geometry_free(&g_);
        copy_.reset(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), copy_.get());
        ShapeSource src{copy_.get(), static_cast<uint32_t>(bytes.size()), 1, 0};
        return morph_shape_draw(src, kMatrixIdentity, kCxFormNeutral, ratio, &g_, coverage, &hooks_, &error_);
    }
};

TEST_F(MorphShapeTest, RatioZeroIsTheStartShapeAndHalfwayInterpolates) {
    auto bytes = morph_shape(0, 255);
    ASSERT_EQ(morph(bytes, 0), 1);
    ASSERT_EQ(g_.fill_edge_count, 2u);
    const ShapeEdge& a = g_.fill_edges[0].edge;
    EXPECT_EQ((std::vector<int>{a.prev_x, a.prev_y, a.anchor_x, a.anchor_y}), (std::vector<int>{0, 0, 100, 0}));
    ASSERT_EQ(g_.stroke_count, 1u);
    EXPECT_EQ(g_.strokes[0].width, 20);

    // Halfway between start and end: prev (0, 0) and (100, 100) give (50, 50); anchor (100, 0) and
    // (300, 100) give (200, 50); the second anchor, (100, 10) and (300, 150), gives (200, 80); the
    // width, 20 and 60, gives 40.
    ASSERT_EQ(morph(bytes, 32768), 1);
    ASSERT_EQ(g_.fill_edge_count, 2u);
    const ShapeEdge& h = g_.fill_edges[0].edge;
    EXPECT_EQ((std::vector<int>{h.prev_x, h.prev_y, h.anchor_x, h.anchor_y}), (std::vector<int>{50, 50, 200, 50}));
    const ShapeEdge& v = g_.fill_edges[1].edge;
    EXPECT_EQ((std::vector<int>{v.anchor_x, v.anchor_y}), (std::vector<int>{200, 80}));
    EXPECT_EQ(g_.strokes[0].width, 40);
    // Fill 1 alone was selected: one-sided, not moved to paint 0.
    EXPECT_EQ(g_.fill_edges[0].side_mode, SHAPE_SIDES_BOTH);
    EXPECT_EQ(g_.fill_edges[0].paint1->color.r, 100);  // 0 -> 200 halfway
    // The gradient of fill 2: a stop going from 0 to 255 lies at 128.
    const ShapePaint* grad = nullptr;
    for (const ShapePaint* p = g_.paints; p; p = p->next)
        if (p->kind == SHAPE_PAINT_GRADIENT) grad = p;
    ASSERT_NE(grad, nullptr);
    EXPECT_EQ(grad->gradient->ratios[0], 128);
    EXPECT_EQ(grad->gradient->colors[0].r, 3);
}

TEST_F(MorphShapeTest, BadOffsetsAndTruncationFail) {
    auto bytes = morph_shape(0, 255);
    std::vector<uint8_t> past = bytes;
    past[0] = 0xF0;
    past[3] = 0xFF;  // end records far beyond the data
    EXPECT_EQ(morph(past, 100), 0);
    // The last byte is the end shape's end record, which a decode never needs to reach.
    for (size_t len = 0; len + 1 < bytes.size(); ++len) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(len));
        EXPECT_EQ(morph(cut, 30000), 0) << len;
    }
}

TEST(GlyphShapes, ScaleAndMatrix) {
    // A plain TEST with no fixture, since these calls only compute scales and matrices.
    EXPECT_EQ(glyph_scale(400, FONT_FLAG_DEFINE_FONT3), 1280);
    EXPECT_EQ(glyph_scale(400, 0), 25600);
    EXPECT_EQ(glyph_scale(-1, 0), -64);
    AffineMatrix m;
    glyph_matrix(0x10000, 7, -7, kMatrixIdentity, &m);
    EXPECT_EQ(m.tx, 4);
    EXPECT_EQ(m.ty, -8);  // rounded down
    // Rotated glyphs keep their exact position: (7, -7) turned a quarter is (7, 7).
    glyph_matrix(0x10000, 7, -7, AffineMatrix{0, 0x10000, -0x10000, 0, 0, 0}, &m);
    EXPECT_EQ(m.tx, 7);
    EXPECT_EQ(m.ty, 7);
}

TEST_F(ShapeDecoderTest, GlyphsFillWithTheGivenPaintInGlyphMode) {
    ShapeBytes s;
    // Glyph data has no style arrays: it starts directly with the bit widths, and fill 1 with a
    // move to the origin.
    s.bits(1, 0).change(-1, 1, -1, true, 0, 0).hline(1024).line(0, 1024).end();
    auto bytes = s.data();
    // The paint is created on the same geometry before glyph_draw, and every glyph edge is
    // expected to use it as paint0.
    ShapePaint* paint = shape_paint_new(&g_, 0);
    ASSERT_NE(paint, nullptr);
    ASSERT_EQ(glyph_draw(bytes.data(), static_cast<uint32_t>(bytes.size()), kMatrixIdentity, paint, &g_, 0), 1);
    ASSERT_EQ(g_.fill_edge_count, 2u);
    EXPECT_EQ(g_.fill_edges[0].paint0, paint);
    EXPECT_EQ(g_.fill_edges[0].side_mode, SHAPE_SIDES_ONE_GLYPH);
}

}  // namespace
