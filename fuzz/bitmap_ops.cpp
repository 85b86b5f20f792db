// Pixel-store operations as content reaches them: three BitmapData objects of sizes the input
// picks (small ones, or the edge sizes: 0, negative, the side and byte limits), then up to 24
// method calls whose rectangles, points, colours, channels, multipliers and matrices come from
// the input as 32-bit values or as the numbers conversion finds hardest (NaN, infinities,
// fractions, text). The calls are written as script, compiled and run as the only frame action of
// a one-frame movie on the production wiring, so the class's argument handling, the clipping of
// every region and the store's copies all see what a script can ask. Nothing may crash, hang or
// write outside a pixel buffer. With LUMIQ_FUZZ_PRINT=1 each input's script goes to standard
// error, to replay a finding with lumiq-play.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "action_movie.h"
#include "fuzz_player_host.h"
#include "script_compiler.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    // A number as script text: mostly the input's 32-bit value, sometimes one of the values
    // conversion treats specially.
    std::string number() {
        static const char* const kSpecial[] = {"NaN",       "Infinity", "-Infinity",  "0.5",  "-1e10", "1e10",
                                               "undefined", "'7'",      "2147483648", "-0.0", "null",  "4294967296"};
        const uint8_t pick = byte();
        if (pick % 8 == 0) return kSpecial[(pick / 8) % (sizeof kSpecial / sizeof kSpecial[0])];
        return std::to_string(word());
    }
    std::string small() { return std::to_string(static_cast<int32_t>(byte() % 80) - 8); }
    std::string side() {
        static const char* const kEdge[] = {"0", "-1", "1", "2880", "4097", "32767", "65535", "65536"};
        const uint8_t pick = byte();
        if (pick & 0x80) return kEdge[pick % (sizeof kEdge / sizeof kEdge[0])];
        return std::to_string(pick % 40);
    }
    std::string bitmap() { return "b" + std::to_string(byte() % 3); }
    std::string flag() { return byte() & 1 ? "true" : "false"; }
    std::string rect() {
        const uint8_t shape = byte();
        // Small rectangles around the bitmaps as often as arbitrary ones.
        if (shape & 1) return "new R(" + small() + ", " + small() + ", " + small() + ", " + small() + ")";
        return "new R(" + number() + ", " + number() + ", " + number() + ", " + number() + ")";
    }
    std::string point() {
        if (byte() & 1) return "new P(" + small() + ", " + small() + ")";
        return "new P(" + number() + ", " + number() + ")";
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::string script_from(Input& in) {
    std::string s =
        "var R = flash.geom.Rectangle, P = flash.geom.Point, B = flash.display.BitmapData, r;\n"
        "var M = flash.geom.Matrix;\n";
    for (int i = 0; i < 3; ++i) {
        s += "var b" + std::to_string(i) + " = new B(" + in.side() + ", " + in.side() + ", " + in.flag() + ", " +
             in.number() + ");\n";
    }
    for (int call = 0; call < 24 && !in.empty(); ++call) {
        const std::string target = in.bitmap();
        std::string c;
        switch (in.byte() % 15) {
            case 0:
                c = "fillRect(" + in.rect() + ", " + in.number() + ")";
                break;
            case 1:
                c = "floodFill(" + in.small() + ", " + in.small() + ", " + in.number() + ")";
                break;
            case 2:
                c = "setPixel(" + in.number() + ", " + in.small() + ", " + in.number() + ")";
                break;
            case 3:
                c = "setPixel32(" + in.small() + ", " + in.number() + ", " + in.number() + ")";
                break;
            case 4:
                c = "getPixel(" + in.number() + ", " + in.small() + ")";
                break;
            case 5:
                c = "getPixel32(" + in.small() + ", " + in.number() + ")";
                break;
            case 6:
                c = "copyPixels(" + in.bitmap() + ", " + in.rect() + ", " + in.point() + ")";
                break;
            case 7:
                c = "copyPixels(" + in.bitmap() + ", " + in.rect() + ", " + in.point() + ", " + in.bitmap() + ", " +
                    in.point() + ", " + in.flag() + ")";
                break;
            case 8:
                c = "copyChannel(" + in.bitmap() + ", " + in.rect() + ", " + in.point() + ", " + in.number() + ", " +
                    in.number() + ")";
                break;
            case 9:
                c = "merge(" + in.bitmap() + ", " + in.rect() + ", " + in.point() + ", " + in.number() + ", " +
                    in.number() + ", " + in.number() + ", " + in.number() + ")";
                break;
            case 10:
                c = "getColorBoundsRect(" + in.number() + ", " + in.number() + ", " + in.flag() + ")";
                break;
            case 11:
                c = "noise(" + in.number() + ", " + in.number() + ", " + in.number() + ", " + in.number() + ", " +
                    in.flag() + ")";
                break;
            case 12:
                c = "draw(" + in.bitmap() + ", new M(" + in.number() + ", " + in.number() + ", " + in.number() + ", " +
                    in.number() + ", " + in.small() + ", " + in.small() + "))";
                break;
            case 13:
                s += in.bitmap() + " = " + target + ".clone();\n";
                continue;
            default:
                c = "dispose()";
                break;
        }
        s += "r = " + target + "." + c + "; trace(r);\n";
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    Input in(data, size);
    const std::string script = script_from(in);
    static const bool print = [] {
        const char* v = std::getenv("LUMIQ_FUZZ_PRINT");
        return v != nullptr && *v == '1';
    }();
    if (print) std::fprintf(stderr, "%s\n", script.c_str());
    const ascript::CompileResult compiled = ascript::compile_script(script, "bitmap_ops.as");
    if (!compiled.ok) __builtin_trap();  // the script is ours: it always compiles
    const std::vector<uint8_t> movie = action_movie(compiled.code.data(), compiled.code.size(), 8);
    play_first_frame(movie, false, (data[0] & 0x40) != 0);
    return 0;
}
