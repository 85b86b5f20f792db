// Random drawing-command sequences (script coordinates, widths, styles and matrices of any value)
// replayed through the stroker and the rasterizer into a small canvas: no crash, no hang, no write
// outside the canvas.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/draw_commands.h"
#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

namespace {

// Copies four bytes in host byte order through memcpy, so input offsets need no alignment.
int32_t take32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 26 bytes cover the two control bytes and the six 32-bit matrix values that follow them (2 +
    // 6 × 4).
    if (size < 26) return 0;
    static std::vector<uint8_t> block(16u << 20);
    // The same static block is set up as a fresh engine heap on every run.
    EngineHeap* heap = heap_init(block.data(), block.size());
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    Rasterizer* r = raster_create_with_runtime(nullptr, &context);
    // Quality is 0 to 2, and the plain scale below is shifted by it: quality 2 gives 3277 << 2 =
    // 13108.
    r->quality = data[0] % 3;
    const int shape_only = data[1] & 1;
    AffineMatrix m{take32(data + 2),  take32(data + 6),  take32(data + 10),
                   take32(data + 14), take32(data + 18), take32(data + 22)};
    // Most inputs use a plain twips-to-sub-pixels scale so that shapes land on the canvas.
    if ((data[1] & 2) == 0) m = AffineMatrix{3277 << r->quality, 0, 0, 3277 << r->quality, 0, 0};
    // A 34 × 26 buffer filled with a guard value holds the 32 × 24 canvas with a one-pixel border
    // on every side; the canvas starts at pixels[35] (row 1, column 1) with a stride of 34 pixels.
    std::vector<uint32_t> pixels(34 * 26, 0xDEADBEEFu);
    const CanvasDescriptor target{32, 24, &pixels[34 + 1], 34 * 4, CANVAS_FORMAT_ARGB32};
    raster_begin(r, &target, nullptr, 0);
    DrawingBuffer* buf = drawing_create(heap, nullptr, nullptr);
    size_t at = 26;
    // Each command takes 17 bytes: one op byte and four 32-bit values. Runs stop after 400
    // commands or when fewer than 17 bytes remain.
    for (int n = 0; buf != nullptr && n < 400 && at + 17 <= size; ++n, at += 17) {
        const uint8_t op = data[at];
        int32_t v[4];
        for (int i = 0; i < 4; ++i) v[i] = take32(data + at + 1 + 4 * i);
        // The op's top bit folds every value into -899 to 899, since % keeps the sign of the
        // dividend.
        if ((op & 0x80) != 0) {
            for (int32_t& x : v) x %= 900;
        }
        switch (op % 8) {
            case 0:
                drawing_move_to(buf, v[0], v[1]);
                break;
            case 1:
                drawing_line_to(buf, v[0], v[1]);
                break;
            case 2:
                drawing_curve_to(buf, v[0], v[1], v[2], v[3]);
                break;
            case 3:
                drawing_begin_fill(buf, v[2] & 1, static_cast<uint32_t>(v[0]), static_cast<uint16_t>(v[1]));
                break;
            case 4:
                drawing_end_fill(buf);
                break;
            case 5:
                // v[3] packs the small options: bit 0, bit 1, three 3-bit fields from bit 2, and
                // everything from bit 11 up.
                drawing_line_style(buf, v[3] & 1, v[0], static_cast<uint16_t>(v[1] & 0x1FF),
                                   static_cast<uint32_t>(v[2]), v[3] & 2, (v[3] >> 2) & 7, (v[3] >> 5) & 7,
                                   (v[3] >> 8) & 7, v[3] >> 11);
                break;
            case 6: {
                const uint32_t colors[2] = {static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1])};
                // The second stop is fixed at alpha 255 and ratio 255, while the first ratio comes
                // from 9 bits and so ranges from 0 to 511.
                const uint16_t alphas[2] = {static_cast<uint16_t>(v[2] & 0xFF), 255};
                const int32_t ratios[2] = {v[3] & 0x1FF, 255};
                drawing_begin_gradient_fill(buf, v[3] & 0x200, v[3] & 0x400, 2, colors, alphas, ratios, &m, 0, 0, 0, 0);
                break;
            }
            default:
                drawing_clear(buf);
                break;
        }
    }
    Edge* edges = nullptr;
    RasterPaint* paints = nullptr;
    if (buf != nullptr) drawing_render(buf, r, &m, nullptr, shape_only, &edges, &paints);
    raster_add_edges(r, edges, paints, nullptr);
    rasterize_pass(r);
    // Any border pixel that lost its guard value means a write landed outside the canvas.
    for (int x = 0; x < 34; ++x) {
        if (pixels[x] != 0xDEADBEEFu || pixels[25 * 34 + x] != 0xDEADBEEFu) __builtin_trap();
    }
    for (int y = 0; y < 26; ++y) {
        if (pixels[y * 34] != 0xDEADBEEFu || pixels[y * 34 + 33] != 0xDEADBEEFu) __builtin_trap();
    }
    paint_nodes_free(&paints);
    edges_recycle(&edges);
    drawing_destroy(buf);
    raster_destroy(r);
    pools_free(&context);
    return 0;
}
