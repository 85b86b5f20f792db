// View and settings entries through the shared library, checked where the host sees them: the
// canvas point a scale keeps fixed, the frame rate over the last ten refreshes, the quality a load
// resets, and the UTF conversions at their edges.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <string>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// The red half ends at x = 32: a scale by two about a point of that edge leaves the edge where it
// is; about the origin it moves the edge to the canvas's right side.
TEST(ExportedView, AScaleKeepsItsPivotWhereItIs) {
    FunctionHost h;
    h.open(movie());
    h.step();
    struct Case {
        const char* name;
        int32_t (*scale)(lqCore*);
        int32_t done;
        uint16_t right_of_the_edge;
    } cases[] = {
        {"px_player_scale about the origin", [](lqCore* p) { return px_player_scale(p, 2 << 16, 0, 0); }, 1, kRed},
        {"px_player_scale about the edge", [](lqCore* p) { return px_player_scale(p, 2 << 16, 32 << 16, 24 << 16); }, 1,
         kWhite},
        {"lqCore_scale about the edge", [](lqCore* p) { return lqCore_scale(p, 2 << 16, 2 << 16, 32 << 16, 24 << 16); },
         0, kWhite},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.scale(h.player), k.done);
        h.clear();
        ASSERT_EQ(px_player_redraw_all(h.player), PX_OK);
        EXPECT_EQ(h.at(30, 10), kRed);
        EXPECT_EQ(h.at(34, 10), k.right_of_the_edge);
        EXPECT_EQ(px_player_reset_transform(h.player), 1);
    }
}

// Frames per second over the last ten canvas refreshes, 100 ms apart here: 9000 / 900.
TEST(ExportedView, FramesPerSecondOverTheLastTenRefreshes) {
    FunctionHost h;
    h.open(movie());
    EXPECT_LT(px_player_get_fps(h.player), 0.0f);
    for (int i = 0; i < 12; ++i) {
        PXS_InvalidateCanvas(h.player);
        h.step();
    }
    EXPECT_FLOAT_EQ(px_player_get_fps(h.player), 10.0f);
}

// Without content the quality is kept as given; every load starts at 2.
TEST(ExportedView, QualityBeforeAndAfterALoad) {
    FunctionHost h;
    EXPECT_EQ(px_player_set_quality(h.player, 5), PX_OK);
    EXPECT_EQ(px_player_get_quality(h.player), 5);
    h.open(movie());
    EXPECT_EQ(px_player_get_quality(h.player), 2);
    EXPECT_EQ(lqCore_setQuality(h.player, -3), PX_OK);
    EXPECT_EQ(lqCore_getQuality(h.player), 0) << "a negative quality gives 0";
}

// UTF-8 and UCS-2 at their edges: a sequence cut by the end stops the walk, a character beyond
// U+FFFF is a surrogate pair on one side and one four-byte sequence on the other.
TEST(ExportedView, Utf8AndUcs2AtTheirEdges) {
    FunctionHost h;
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string ucs2;
    } cases[] = {
        {"empty", "", u""},
        {"a cut three-byte sequence", "\xE2\x82", u""},
        {"text before a cut sequence", "a\xE2\x82", u"a"},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        char16_t wide[8];
        uint32_t units = 8;
        px_player_utf8_to_ucs2(h.player, k.utf8.data(), static_cast<uint32_t>(k.utf8.size()), wide, &units);
        EXPECT_EQ(std::u16string(wide, units), k.ucs2);
        EXPECT_EQ(wide[units], 0);
    }
    char narrow[16];
    uint32_t bytes = 16;
    px_player_ucs2_to_utf8(h.player, u"\U0001F600", 2, narrow, &bytes);
    EXPECT_EQ(std::string(narrow, bytes), "\xF0\x9F\x98\x80");
    EXPECT_EQ(narrow[bytes], 0);
}

}  // namespace
