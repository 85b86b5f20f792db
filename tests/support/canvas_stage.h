// A production-wired player that draws into a canvas of its own (CanvasHal over FakeHal) and
// plays a movie opened from bytes with its stage: for tests of what a frame's render draws.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/player_wiring.h"
#include "lumiq/lq_core.h"
#include "platform/canvas.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "support/canvas_hal.h"
#include "support/fake_hal.h"

namespace fixture {

// Makes the stage of `file` for `player`, its data complete and its first frame due; the movie's
// bytes are in `*data`, which the caller frees once the stage is gone.
inline void open_stage(lqCore* player, const std::vector<uint8_t>& file, void** data) {
    *data = std::malloc(file.size());
    std::memcpy(*data, file.data(), file.size());
    StageContext* stage =
        stage_create_with_root(static_cast<uint8_t*>(*data), static_cast<int32_t>(file.size()), 0, player);
    ASSERT_NE(stage, nullptr);
    player->stage = stage;
    ASSERT_NE(stage->render_view, nullptr);
    MovieStream* root = stage->streams;
    root->data_complete(root, 1);
    root->next_frame_time = player_time_ms(player);
}

class CanvasStage {
public:
    using Hal = CanvasHalOf<FakeHal>;

    CanvasStage(int32_t width, int32_t height, size_t heap_bytes = size_t{32} << 20) : width_(width), height_(height) {
        block_ = std::malloc(heap_bytes);
        player_ = player_create(static_cast<CLumiqHal*>(&hal_), heap_bytes, block_, 1, nullptr);
        EXPECT_NE(player_, nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
        player_wiring_install(player_);
        EXPECT_TRUE(hal_.buffer.reset(width, height));
    }
    ~CanvasStage() {
        close();
        player_delete(player_);
        std::free(block_);
    }
    CanvasStage(const CanvasStage&) = delete;
    CanvasStage& operator=(const CanvasStage&) = delete;

    // Makes the stage of `file` (its data complete, its first frame due) on a fresh canvas.
    void open(const std::vector<uint8_t>& file) {
        close();
        ASSERT_TRUE(hal_.buffer.reset(width_, height_));
        open_stage(player_, file, &data_);
    }
    // Ends the stage and frees the movie's bytes.
    void close() {
        if (player_ != nullptr && player_->stage != nullptr) {
            stage_destroy(player_->stage);
            player_->stage = nullptr;
        }
        std::free(data_);
        data_ = nullptr;
    }

    lqCore* player() const { return player_; }
    // The canvas's RGB565 pixel at (x, y).
    uint16_t pixel(int32_t x, int32_t y) const {
        const platform::Canvas565& c = hal_.buffer.canvas();
        return *reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(c.pixels) +
                                                  static_cast<size_t>(y) * c.stride + static_cast<size_t>(x) * 2);
    }

private:
    int32_t width_;
    int32_t height_;
    Hal hal_;
    void* block_ = nullptr;
    void* data_ = nullptr;
    lqCore* player_ = nullptr;
};

}  // namespace fixture
