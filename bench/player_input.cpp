// Input on a screen of 100 buttons (a 10 x 10 grid over the 240 x 320 canvas) played through the
// player API as the host drives it: pointer moves that cross buttons (hit testing, pointer states,
// the up and over looks redrawn) and arrow-key navigation of the focus.
#include <benchmark/benchmark.h>

#include <string>

#include "contentwriter/definition_tags.h"
#include "player_host.h"
#include "support/swf_writer.h"

namespace {

constexpr uint32_t kHeapBytes = 16u << 20;
constexpr int kGrid = 10;
constexpr int32_t kCellWidth = 24, kCellHeight = 32;  // pixels

std::vector<uint8_t> button_grid_movie() {
    fixture::SwfHeader h;
    h.version = 8;
    fixture::SwfWriter w(h);
    w.define_shape_rect(1, {0, 400, 0, 500}, 200, 0, 0);
    w.define_shape_rect(2, {0, 400, 0, 500}, 0, 200, 0);
    const std::vector<swfout::ButtonRecordDefinition> records{
        {swfout::BUTTON_STATE_UP | swfout::BUTTON_STATE_HIT, 1, 1, {}},
        {swfout::BUTTON_STATE_OVER | swfout::BUTTON_STATE_DOWN, 2, 2, {}},
    };
    w.tag(swfout::TAG_DEFINE_BUTTON2, swfout::define_button2_data(3, false, records));
    uint16_t depth = 1;
    for (int r = 0; r < kGrid; ++r) {
        for (int c = 0; c < kGrid; ++c) {
            fixture::PlaceObject2 p;
            p.depth = depth++;
            p.character = 3;
            p.name = "b" + std::to_string(r) + "_" + std::to_string(c);
            p.matrix = fixture::SwfMatrix::translate(c * kCellWidth * 20, r * kCellHeight * 20);
            w.place_object2(p);
        }
    }
    w.show_frame().end();
    return w.finish();
}

// Each iteration moves the pointer onto the next button of a row (one rollOut, one rollOver and
// two redrawn buttons).
void BM_PointerAcrossButtonGrid(benchmark::State& state) {
    BenchHost host;
    lqCore* player = host.open(button_grid_movie(), kHeapBytes);
    if (player == nullptr || px_player_process(player) != PX_OK) {
        state.SkipWithError("the movie did not open");
        return;
    }
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t cell = i++ % (kGrid * kGrid);
        px_player_mouse_move(player, (cell % kGrid) * kCellWidth + 5, (cell / kGrid) * kCellHeight + 5);
    }
}
BENCHMARK(BM_PointerAcrossButtonGrid);

// Each iteration is one arrow key down and up: the focus walk over all 100 candidates and the
// move of the focus with its notifications.
void BM_ArrowKeyFocusWalk(benchmark::State& state) {
    BenchHost host;
    lqCore* player = host.open(button_grid_movie(), kHeapBytes);
    if (player == nullptr || px_player_process(player) != PX_OK) {
        state.SkipWithError("the movie did not open");
        return;
    }
    constexpr int32_t kRight = 2, kLeft = 1;
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t key = (i++ / (kGrid - 1)) % 2 == 0 ? kRight : kLeft;
        px_player_key_down(player, key);
        px_player_key_up(player, key);
    }
}
BENCHMARK(BM_ArrowKeyFocusWalk);

}  // namespace
