// Arbitrary bytes as the record data of a shape, a morph shape and a font glyph, decoded in every
// mode the renderer asks for. The first byte picks the shape kind (alpha colours, LINESTYLE2)
// and the morph ratio; the rest is the data, copied into a block of its exact size so that any
// read past it trips the address sanitizer. The decoder must neither crash, hang nor over-read,
// and every edge it produces must lie inside the bounds it reports.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "player/shape_decoder.h"
#include "runtime/heap.h"

namespace {

constexpr size_t kHeapBytes = 32u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

const void* any_bitmap(void*, uint16_t id, int32_t* version) {
    static const int bitmap = 0;
    *version = id & 15;
    return (id & 1) ? &bitmap : nullptr;
}

uint32_t fake_zones(void*, const void*, Point32 p, AffineMatrix* zone) {
    *zone = AffineMatrix{0x8000, 0, 0, 0x18000, p.x < 0 ? 40 : -40, 0};
    return (p.x < 0 ? 1u : 4u) | (p.y < 0 ? 16u : 64u);
}

void check_inside(const ShapeGeometry& g, const ShapeEdge& e) {
    const int32_t xs[3] = {e.prev_x, e.control_x, e.anchor_x};
    const int32_t ys[3] = {e.prev_y, e.control_y, e.anchor_y};
    for (int i = 0; i < 3; ++i) {
        check(xs[i] >= g.bounds.xmin && xs[i] <= g.bounds.xmax);
        check(ys[i] >= g.bounds.ymin && ys[i] <= g.bounds.ymax);
    }
}

void check_geometry(const ShapeGeometry& g) {
    for (uint32_t i = 0; i < g.fill_edge_count; ++i) check_inside(g, g.fill_edges[i].edge);
    for (uint32_t i = 0; i < g.segment_count; ++i) {
        check(g.segments[i].stroke < g.stroke_count);
        check_inside(g, g.segments[i].edge);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::vector<uint8_t> block(kHeapBytes);
    EngineHeap* heap = heap_init(block.data(), block.size());
    check(heap != nullptr);

    uint8_t mode = data[0];
    size_t length = size - 1;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(bytes.get(), data + 1, length);

    ShapeHooks hooks{nullptr, any_bitmap, fake_zones};
    ShapeSource src{bytes.get(), static_cast<uint32_t>(length), static_cast<uint8_t>(mode & 1),
                    static_cast<uint8_t>((mode >> 1) & 1)};
    AffineMatrix m{0x10000 + (mode << 8), 0, mode & 4 ? 0x4000 : 0, 0x10000, 100, -100};
    static const int grid = 0;

    for (int coverage = 0; coverage < 2; ++coverage) {
        ShapeGeometry g;
        shape_geometry_init(&g, heap);
        int32_t error = 0;
        shape_draw(src, m, kCxFormNeutral, &g, coverage, (mode & 8) ? &grid : nullptr, &hooks, &error);
        check(error == 0 || error == SHAPE_ERROR_BAD_DATA);
        check_geometry(g);
        shape_geometry_free(&g);

        shape_geometry_init(&g, heap);
        morph_shape_draw(src, m, kCxFormNeutral, static_cast<uint16_t>(mode * 257), &g, coverage, &hooks, &error);
        check_geometry(g);
        shape_geometry_free(&g);

        shape_geometry_init(&g, heap);
        ShapePaint* paint = shape_paint_new(&g, 0);
        glyph_draw(bytes.get(), static_cast<uint32_t>(length), m, paint, &g, coverage);
        check_geometry(g);
        shape_geometry_free(&g);
    }
    return 0;
}
