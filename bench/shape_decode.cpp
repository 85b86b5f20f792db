// Decoding a shape of a few thousand edges (a dense outline such as a line map), with and
// without its strokes, into fresh geometry each time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "player/bit_writer.h"
#include "player/shape_decoder.h"
#include "runtime/heap.h"

namespace {

// Two solid fills and one line; a zigzag of `edges` straight and curved edges written with the
// engine's own bit writer.
std::vector<uint8_t> zigzag_shape(EngineHeap* heap, int edges) {
    BitWriter w;
    bit_writer_init(&w, heap, BIT_WRITER_INITIAL_CAPACITY);
    bytes_write_u8(&w, 2);
    for (int i = 0; i < 2; ++i) {
        bytes_write_u8(&w, 0);
        bytes_write_u8(&w, 10);
        bytes_write_u8(&w, 20);
        bytes_write_u8(&w, 30);
    }
    bytes_write_u8(&w, 1);
    bytes_write_u16(&w, 40);
    bytes_write_u8(&w, 1);
    bytes_write_u8(&w, 2);
    bytes_write_u8(&w, 3);
    bits_write(&w, 4, 2);
    bits_write(&w, 4, 1);
    // Style change: move-to (0, 0), fill 0 = 1, fill 1 = 2, line 1.
    bits_write(&w, 1, 0);
    bits_write(&w, 5, 15);
    bits_write(&w, 5, 1);
    bits_write(&w, 1, 0);
    bits_write(&w, 1, 0);
    bits_write(&w, 2, 1);
    bits_write(&w, 2, 2);
    bits_write(&w, 1, 1);
    for (int i = 0; i < edges; ++i) {
        if (i % 3 == 2) {
            bits_write(&w, 1, 1);
            bits_write(&w, 1, 0);
            bits_write(&w, 4, 10);
            bits_write(&w, 12, 300);
            bits_write(&w, 12, static_cast<uint32_t>(-150));
            bits_write(&w, 12, 300);
            bits_write(&w, 12, 150);
        } else {
            edge_write_horizontal(&w, i % 2 ? 4000 : -1000);
            edge_write_vertical(&w, i % 2 ? 500 : -500);
        }
    }
    bits_write(&w, 6, 0);
    bits_finish(&w);
    std::vector<uint8_t> out(w.buffer, w.buffer + w.length);
    bit_writer_release(&w);
    return out;
}

void BM_ShapeDecode(benchmark::State& state) {
    static std::vector<uint8_t> block(64u << 20);
    EngineHeap* heap = heap_init(block.data(), block.size());
    std::vector<uint8_t> shape = zigzag_shape(heap, static_cast<int>(state.range(0)));
    ShapeSource src{shape.data(), static_cast<uint32_t>(shape.size()), 0, 0};
    AffineMatrix m{0x8000, 0, 0, 0x8000, 200, 200};
    int coverage = static_cast<int>(state.range(1));
    for (auto _ : state) {
        ShapeGeometry g;
        shape_geometry_init(&g, heap);
        int32_t error = 0;
        benchmark::DoNotOptimize(shape_draw(src, m, kCxFormNeutral, &g, coverage, nullptr, nullptr, &error));
        shape_geometry_free(&g);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShapeDecode)->Args({3000, 0})->Args({3000, 1});

}  // namespace
