// Large blocks (canvases, the engine's heap) start on 2 MB boundaries so that the kernel can back
// them with huge pages; smaller ones are plain heap blocks. Either kind is zero-filled on request
// and released with std::free.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/canvas.h"
#include "platform/large_block.h"

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

TEST(LargeBlock, BlocksFromTheMinimumUpStartOnHugePageBoundaries) {
    struct Case {
        size_t bytes;
        bool huge;
    };
    const Case cases[] = {{1, false},
                          {platform::kLargeBlockMinimum - 1, false},
                          {platform::kLargeBlockMinimum, true},
                          {kHugePage + 1, true},
                          {size_t{64} << 20, true}};
    for (const Case& c : cases) {
        void* block = platform::allocate_zeroed_block(c.bytes);
        ASSERT_NE(block, nullptr) << c.bytes;
        const auto* bytes = static_cast<const uint8_t*>(block);
        EXPECT_EQ(bytes[0], 0) << c.bytes;
        EXPECT_EQ(bytes[c.bytes - 1], 0) << c.bytes;
        if (c.huge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePage, 0u) << c.bytes;
        }
        std::free(block);
    }
}

// The program's 480 x 640 canvas is one such block; a moved canvas keeps its pixels.
TEST(LargeBlock, ACanvasOfTheScreensSizeIsOneAndMovesWithItsPixels) {
    platform::CanvasBuffer565 canvas;
    ASSERT_TRUE(canvas.reset(480, 640));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(canvas.canvas().pixels) % kHugePage, 0u);
    canvas.at(479, 639) = 0xF800;
    platform::CanvasBuffer565 moved(std::move(canvas));
    EXPECT_EQ(moved.at(479, 639), 0xF800);
    EXPECT_EQ(moved.at(0, 0), 0);
    EXPECT_EQ(canvas.canvas().pixels, nullptr);
}

}  // namespace
