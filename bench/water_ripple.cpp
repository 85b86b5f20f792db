// One ripple step plus the refraction of a 240 x 320 RGB565 canvas, with waves everywhere.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/water_ripple.h"
#include "runtime/heap.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

void BM_RippleStepAndApply(benchmark::State& state) {
    // An 8 MiB buffer (8 << 20 bytes) handed to heap_init as the engine heap; the ripple calls
    // below allocate from it, so it has to stay alive until ripple_stop.
    std::vector<uint8_t> block(8u << 20);
    EngineHeap* heap = heap_init(block.data(), block.size());
    std::vector<uint16_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 40503u);
    // The row stride is kWidth * 2 = 480 bytes, since each RGB565 pixel takes two bytes.
    CanvasDescriptor canvas{kWidth, kHeight, pixels.data(), kWidth * 2, CANVAS_FORMAT_RGB565};
    RippleEffect effect;
    ripple_effect_reset(&effect);
    ripple_set_view(&effect, BoundsRect{0, 0, kWidth, kHeight}, kMatrixIdentity, 0);
    // The benchmark argument, 1 or 2, becomes shape_level, and each Arg is timed as its own run.
    effect.shape_level = static_cast<uint8_t>(state.range(0));
    ripple_init(&effect, &canvas, heap);
    const RippleDrop drop{30, 20, RIPPLE_DROP_CIRCLE, 0, 0};
    int frame = 0;
    for (auto _ : state) {
        // A fresh drop now and then keeps the water from calming down.
        if ((frame++ & 15) == 0)
            ripple_disturb(&effect, (frame * 37) % kWidth, (frame * 53) % kHeight, &drop, &canvas, heap);
        // Resetting countdown each iteration starts every timed step from the same value.
        effect.countdown = 1000;
        ripple_step(&effect, &canvas, heap);
        ripple_apply_rgb565(&effect, &canvas, heap);
        benchmark::DoNotOptimize(pixels.data());
    }
    ripple_stop(&effect);
}
BENCHMARK(BM_RippleStepAndApply)->Arg(1)->Arg(2);

}  // namespace
