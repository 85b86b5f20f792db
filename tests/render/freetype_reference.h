// FreeType's outline rasterizer as the independent reference of the rasterizer's coverage: the
// exact-area coverage (0..255 per pixel, rows top first) of closed contours on a square bitmap.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

// points and tags in FreeType's 26.6 units with y up; ends: the last point of each contour.
inline std::vector<uint8_t> freetype_coverage_of(std::vector<FT_Vector>& points, std::vector<char>& tags,
                                                 std::vector<short>& ends, int size, bool even_odd) {
    std::vector<uint8_t> gray(static_cast<size_t>(size) * size, 0);
    if (ends.empty()) return gray;
    FT_Library library;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    outline.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(size);
    bitmap.width = static_cast<unsigned>(size);
    bitmap.pitch = size;
    bitmap.buffer = gray.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, &outline, &bitmap), 0);
    FT_Done_FreeType(library);
    return gray;
}
