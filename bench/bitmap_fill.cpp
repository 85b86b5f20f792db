// Bitmap-fill rows of a 240 x 320 RGB565 canvas: a 64 x 64 RGB565 bitmap tiled through the
// direct-span operation at 1:1 (row copy), scaled (nearest), scaled and smoothed, and turned.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/paint_bitmap.h"
#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr uint16_t kSide = 64;

// One fill case: the bitmap's fill matrix, its paint flags and the rasterizer quality.
struct Case {
    AffineMatrix fill;
    uint8_t flags;
    uint8_t quality;
};

// Matrices are 16.16 fixed point: 0x10000 is 1 and 0x18000 is 1.5; in the last case 0xDDB3 and
// 0x8000 are about 0.866 and 0.5, a turn of 30 degrees, with a translation of 40.
const Case kCases[] = {
    {AffineMatrix{0x10000, 0, 0, 0x10000, 0, 0}, BITMAP_FILL_CLIP, 0},
    {AffineMatrix{0x18000, 0, 0, 0x18000, 0, 0}, BITMAP_FILL_NO_SMOOTHING, 0},
    {AffineMatrix{0x18000, 0, 0, 0x18000, 0, 0}, 0, 1},
    {AffineMatrix{0xDDB3, 0x8000, -0x8000, 0xDDB3, 40, 0}, 0, 1},
};

void BM_BitmapRows(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    // A 16 MB engine heap for the rasterizer and the paint node.
    std::vector<uint8_t> block(16u << 20);
    EngineHeap* heap = heap_init(block.data(), block.size());
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    Rasterizer* r = raster_create_with_runtime(nullptr, &context);
    r->quality = c.quality;
    std::vector<uint16_t> canvas(kWidth * kHeight);
    // The stride is kWidth * 2 bytes, one uint16_t per RGB565 pixel.
    const CanvasDescriptor target{kWidth, kHeight, canvas.data(), kWidth * 2, CANVAS_FORMAT_RGB565};
    raster_begin(r, &target, nullptr, 0);

    std::vector<uint16_t> pixels(kSide * kSide);
    // Each index is scrambled by a multiply, so neighbouring pixels differ.
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    BitmapCharacter bitmap{};
    bitmap.width = bitmap.height = kSide;
    bitmap.stride = kSide * 2;
    bitmap.pixel_kind = PIXEL_KIND_RGB565;
    bitmap.render_copy = pixels.data();

    RasterPaint* list = nullptr;
    RasterPaint* p = paint_node_new(&list, &context, r, 1);
    // The second matrix is an identity scaled by the quality: 0x10000 at quality 0 and 0x20000 at
    // quality 1.
    const Fixed16 unit = 0x10000 << c.quality;
    paint_setup_bitmap(p, c.flags, &bitmap, c.fill, AffineMatrix{unit, 0, 0, unit, 0, 0}, nullptr);
    for (auto _ : state) {
        // Each pass fills all 320 rows; the rasterizer's current row index and row pointer are set
        // before each full-width span.
        for (int y = 0; y < kHeight; ++y) {
            r->pixel_row = y;
            r->row = reinterpret_cast<uint8_t*>(canvas.data() + y * kWidth);
            p->direct_span(p, 0, kWidth);
        }
        benchmark::DoNotOptimize(canvas.data());
    }
    // Freed in reverse order of creation.
    paint_nodes_free(&list);
    raster_destroy(r);
    pools_free(&context);
}
// Runs one benchmark per entry of kCases, 0 through 3.
BENCHMARK(BM_BitmapRows)->DenseRange(0, 3);

}  // namespace
