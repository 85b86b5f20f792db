// Random edge lists (16-bit positions, any kinds, directions and paint indices, curves included,
// tall ones and ones with far control points among them) through both scan modes into a small
// canvas: no crash, no hang, no undefined behaviour, no write outside the canvas.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static std::vector<uint8_t> block(8u << 20);
    EngineHeap* heap = heap_init(block.data(), block.size());
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    Rasterizer* r = raster_create_with_runtime(nullptr, &context);
    r->quality = data[0] % 3;
    std::vector<uint32_t> pixels(34 * 26, 0xDEADBEEFu);
    // The canvas sits inside a guard border of one pixel.
    const CanvasDescriptor target{32, 24, &pixels[34 + 1], 34 * 4, CANVAS_FORMAT_ARGB32};
    raster_begin(r, &target, nullptr, 0);
    RasterPaint* paints = nullptr;
    for (int i = 0; i < 4; ++i) {
        RasterPaint* p = paint_node_new(&paints, &context, r, static_cast<uint16_t>(i));
        if (p == nullptr) break;
        p->color = Color16{static_cast<uint16_t>(60 * i), 80, 200, static_cast<uint16_t>(i == 1 ? 100 : 255)};
        paint_setup_solid(p, nullptr);
        if (i == 3) p->kind = RASTER_PAINT_CLIP;
    }
    Edge* edges = nullptr;
    size_t at = 1;
    for (int n = 0; n < 200 && at + 16 <= size; ++n, at += 16) {
        Edge* e = edge_new(&edges, &context);
        if (e == nullptr) break;
        int16_t v[6];
        std::memcpy(v, data + at, sizeof v);
        // Keep positions near the canvas most of the time so runs are actually drawn. Other modes
        // keep the end points near while the control point stays anywhere (far outside the
        // edge's rows), or stretch the edge over thousands of rows across the canvas (tall
        // curves whose forward differences lose their second term).
        const uint8_t mode = static_cast<uint8_t>((data[at + 12] >> 2) & 3);
        for (int i = 0; i < 6; ++i) {
            const bool control = i == 2 || i == 3;
            if ((data[at + 12] & 1) != 0 && !(mode == 1 && control)) v[i] = static_cast<int16_t>(v[i] % 160 - 30);
        }
        if (mode == 2) {
            v[1] = static_cast<int16_t>(-2100 - (v[1] & 0x3FFF));
            v[5] = static_cast<int16_t>(2100 + (v[5] & 0x3FFF));
        }
        edge_set_curve(e, v[0], v[1], v[2], v[3], v[4], v[5], data[at + 12] & 2);
        e->first_fill = static_cast<uint16_t>(data[at + 13] % 6);
        e->second_fill = static_cast<uint16_t>(data[at + 14] % 6);
        e->kind = static_cast<uint8_t>(data[at + 15] % 3);
        e->direction = (data[at + 15] & 4) != 0 ? 1 : -1;
    }
    raster_add_edges(r, edges, paints, nullptr);
    rasterize_pass(r);
    for (int x = 0; x < 34; ++x) {
        if (pixels[x] != 0xDEADBEEFu || pixels[25 * 34 + x] != 0xDEADBEEFu) __builtin_trap();
    }
    for (int y = 0; y < 26; ++y) {
        if (pixels[y * 34] != 0xDEADBEEFu || pixels[y * 34 + 33] != 0xDEADBEEFu) __builtin_trap();
    }
    paint_nodes_free(&paints);
    edges_recycle(&edges);
    raster_destroy(r);
    pools_free(&context);
    return 0;
}
