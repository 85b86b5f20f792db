/*
 * Compares a rendered canvas pixel by pixel with a golden PNG, using one tolerance per channel. A
 * single template serves both the RGB565 and the 32-bit canvases, which differ only in how a pair
 * of pixels is judged. On any mismatch the rendered canvas is written to the working directory.
 * With the update variable set, the golden is rewritten instead of compared.
 */
#include "support/golden_image.h"

#include <cstdlib>

#include "platform/headless/png_canvas.h"

namespace fixture {

namespace {

int channel_diff(uint32_t a, uint32_t b, int shift, uint32_t mask) {
    // Absolute difference of the field selected by shift and mask; for red in RGB565 these are
    // shift 11 and mask 31.
    return std::abs(static_cast<int>((a >> shift) & mask) - static_cast<int>((b >> shift) & mask));
}

template <typename Buffer, typename Canvas, typename Diff>
std::string check(const std::string& path, const Canvas& canvas, Diff beyond) {
    std::string error;
    // Update mode writes the golden and returns without comparing, so the check passes whenever
    // the write succeeds.
    if (std::getenv("LUMIQ_UPDATE_GOLDENS") != nullptr) {
        return platform::write_png(canvas, path, &error) ? std::string() : "cannot write " + path + ": " + error;
    }
    Buffer golden;
    if (!platform::read_png(path, &golden, &error)) return "cannot read golden " + path + ": " + error;
    const Canvas& g = golden.canvas();
    long differing = 0;
    if (g.width != canvas.width || g.height != canvas.height) {
        // The value -1 marks a size mismatch, so it is reported apart from a pixel count.
        differing = -1;
    } else {
        for (int32_t y = 0; y < canvas.height; ++y) {
            for (int32_t x = 0; x < canvas.width; ++x) {
                // Each row is found by its stride in bytes, because the stride may be larger than
                // the width times the pixel size.
                const auto* row =
                    reinterpret_cast<const uint8_t*>(canvas.pixels) + static_cast<size_t>(y) * canvas.stride;
                const auto* grow = reinterpret_cast<const uint8_t*>(g.pixels) + static_cast<size_t>(y) * g.stride;
                using Pixel = std::remove_pointer_t<decltype(canvas.pixels)>;
                if (beyond(reinterpret_cast<const Pixel*>(row)[x], reinterpret_cast<const Pixel*>(grow)[x]))
                    ++differing;
            }
        }
    }
    if (differing == 0) return std::string();
    // Only the part after the last '/' is kept: "goldens/a.png" gives "actual_a.png", and a path
    // with no '/' is used whole because npos + 1 is 0.
    const std::string actual = "actual_" + path.substr(path.find_last_of('/') + 1);
    platform::write_png(canvas, actual, &error);
    return path + ": " +
           (differing < 0 ? std::string("size differs") : std::to_string(differing) + " pixels beyond tolerance") +
           " (rendered canvas written to " + actual + ")";
}

}  // namespace

std::string golden_check(const std::string& path, const platform::Canvas565& canvas, int tolerance) {
    // Channels compared in their stored widths, the tolerance scaled from 8 bits.
    return check<platform::CanvasBuffer565>(path, canvas, [tolerance](uint16_t a, uint16_t b) {
        // One step of a 5-bit channel counts as 8 in 8-bit terms, and one step of the 6-bit green
        // counts as 4. So with tolerance 7, any red or blue step fails while a single green step
        // passes.
        return channel_diff(a, b, 11, 31) * 8 > tolerance || channel_diff(a, b, 5, 63) * 4 > tolerance ||
               channel_diff(a, b, 0, 31) * 8 > tolerance;
    });
}

std::string golden_check(const std::string& path, const platform::Canvas32& canvas, int tolerance) {
    return check<platform::CanvasBuffer32>(path, canvas, [tolerance](uint32_t a, uint32_t b) {
        // All four 8-bit fields are compared, and the top byte is included.
        for (int s = 0; s < 32; s += 8) {
            if (channel_diff(a, b, s, 255) > tolerance) return true;
        }
        return false;
    });
}

}  // namespace fixture
