// The desktop program on a virtual X display: one tap through the X server, the window captured
// by the X server and compared with the headless program's screenshot of the same step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/headless/png_canvas.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

constexpr int kCapitalAreaX = 240, kCapitalAreaY = 530;

std::string FindTool(const char* name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// An X window dump (XWD, version 7) of a 24- or 32-bit TrueColor window, as 0xRRGGBB pixels.
bool ReadXwd(const std::string& bytes, int* width, int* height, std::vector<std::uint32_t>* pixels) {
    auto field = [&](int index) -> std::uint32_t {
        const std::size_t at = static_cast<std::size_t>(index) * 4;
        if (at + 4 > bytes.size()) return 0;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    const std::uint32_t headerSize = field(0), version = field(1), byteOrder = field(7), bitsPerPixel = field(11),
                        bytesPerLine = field(12), redMask = field(14), greenMask = field(15), blueMask = field(16),
                        colours = field(19);
    *width = static_cast<int>(field(4));
    *height = static_cast<int>(field(5));
    if (version != 7 || bitsPerPixel != 32 || *width <= 0 || *height <= 0 || *width > 4096 || *height > 4096 ||
        bytesPerLine < static_cast<std::uint32_t>(*width) * 4) {
        return false;
    }
    const std::size_t data = headerSize + static_cast<std::size_t>(colours) * 12;
    if (data + static_cast<std::size_t>(bytesPerLine) * *height > bytes.size()) return false;
    auto shift = [](std::uint32_t mask) {
        int s = 0;
        while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++s;
        return s;
    };
    pixels->assign(static_cast<std::size_t>(*width) * *height, 0);
    for (int y = 0; y < *height; ++y) {
        for (int x = 0; x < *width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + data +
                                                                   static_cast<std::size_t>(y) * bytesPerLine + x * 4);
            const std::uint32_t value = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
                                                       : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            const std::uint32_t r = (value & redMask) >> shift(redMask);
            const std::uint32_t g = (value & greenMask) >> shift(greenMask);
            const std::uint32_t b = (value & blueMask) >> shift(blueMask);
            (*pixels)[static_cast<std::size_t>(y) * *width + x] = r << 16 | g << 8 | b;
        }
    }
    return true;
}

// Pixels of `actual` (0xRRGGBB) that differ from `expected` by more than the RGB565 the
// desktop widens for the display can lose in a channel.
int DifferentPixels(const std::vector<std::uint32_t>& actual, const platform::Canvas32& expected) {
    int different = 0;
    for (int y = 0; y < expected.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            reinterpret_cast<const std::uint8_t*>(expected.pixels) + static_cast<std::size_t>(y) * expected.stride);
        for (int x = 0; x < expected.width; ++x) {
            const std::uint32_t a = actual[static_cast<std::size_t>(y) * expected.width + x], b = row[x];
            for (int s : {0, 8, 16}) {
                if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 8) {
                    ++different;
                    break;
                }
            }
        }
    }
    return different;
}

TEST(SubwayDesktopTest, ATapOnTheDesktopWindowShowsWhatTheHeadlessProgramShowsAndASecondStartCallsItForward) {
    const std::string xvfb = FindTool("Xvfb"), xdotool = FindTool("xdotool"), xwd = FindTool("xwd");
    if (xvfb.empty() || xdotool.empty() || xwd.empty()) {
        GTEST_SKIP() << "Xvfb, xdotool and xwd are needed (scripts/install-deps.sh installs them)";
    }
    TempFolder work;

    // What the headless program shows first and after the tap.
    const std::string pos = "\"pos\": [" + std::to_string(kCapitalAreaX) + ", " + std::to_string(kCapitalAreaY) + "]";
    WriteFile(work.path() / "events.json", "[{\"type\": \"Wait\"}, {\"type\": \"MouseDown\", " + pos +
                                               "}, {\"type\": \"MouseUp\", " + pos + "}, {\"type\": \"Wait\"}]");
    const ProcessResult headless = RunProcess(
        SUBWAY_PROGRAM, {"--headless", "--content", (kBuiltProgramFolder / "V_Tramwise.kpx").string(), "--input",
                         (work.path() / "events.json").string(), "--screenshots", (work.path() / "shots").string()});
    ASSERT_EQ(headless.status, 0) << headless.err;
    platform::CanvasBuffer32 first, tapped;
    ASSERT_TRUE(platform::read_png(work.path() / "shots" / "frame-0000.png", &first));
    ASSERT_TRUE(platform::read_png(work.path() / "shots" / "frame-0001.png", &tapped));

    // The X server chooses a free display and writes its number to descriptor 3.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Background server(xvfb, {"-displayfd", "3", "-screen", "0", "800x900x24", "-nolisten", "tcp"}, {},
                      work.path() / "xvfb.log", pipeFds[1]);
    ::close(pipeFds[1]);
    ASSERT_TRUE(server.Started());
    std::string number;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFds[0]);
    ASSERT_FALSE(number.empty()) << ReadFile(work.path() / "xvfb.log");
    const std::string display = "DISPLAY=:" + number;

    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    // The desktop's system libraries (D-Bus through SDL) keep allocations past exit; the leak
    // check of a sanitizer build would turn them into a failed exit status.
    const std::vector<std::string> environment = {display, "XDG_DATA_HOME=" + data.string(), "SDL_AUDIODRIVER=dummy",
                                                  "ASAN_OPTIONS=detect_leaks=0"};
    Background program(SUBWAY_PROGRAM, {}, environment, work.path() / "subway.log");
    ASSERT_TRUE(program.Started());
    const ProcessResult found =
        RunProcess(xdotool, {"search", "--sync", "--onlyvisible", "--pid", std::to_string(program.Pid())}, {display});
    ASSERT_EQ(found.status, 0) << found.err << ReadFile(work.path() / "subway.log");
    const std::string window = Lines(found.out).at(0);

    // The window as the X server shows it, compared with a headless frame until they agree (the
    // program runs on the real clock) or ten seconds pass; the pixels that still differ.
    const std::filesystem::path capture = work.path() / "window.xwd";
    auto settle = [&](const platform::Canvas32& expected) {
        int different = expected.width * expected.height;
        for (int attempt = 0; attempt < 50 && different >= expected.width * expected.height / 100; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (RunProcess(xwd, {"-id", window, "-silent", "-out", capture.string()}, {display}).status != 0) continue;
            int width = 0, height = 0;
            std::vector<std::uint32_t> actual;
            if (!ReadXwd(ReadFile(capture), &width, &height, &actual) || width != expected.width ||
                height != expected.height) {
                continue;
            }
            different = DifferentPixels(actual, expected);
        }
        return different;
    };
    const int pixels = first.canvas().width * first.canvas().height;
    EXPECT_LT(settle(first.canvas()), pixels / 100) << "the first screen";

    // Focus reaches the program as its activation, which keeps the desktop window's size (the
    // settling compares the whole window with the headless frame).
    EXPECT_EQ(RunProcess(xdotool, {"windowfocus", "--sync", window}, {display}).status, 0);
    bool activated = false;
    for (int wait = 0; wait < 50 && !activated; ++wait) {
        activated = ReadFile(work.path() / "subway.log").find("(the desktop window keeps its size)") != std::string::npos;
        if (!activated) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(activated) << ReadFile(work.path() / "subway.log");
    EXPECT_LT(settle(first.canvas()), pixels / 100) << "the first screen after the activation";

    // A second start while the first runs ends at once and brings the first to the front.
    Background second(SUBWAY_PROGRAM, {}, environment, work.path() / "second.log");
    EXPECT_EQ(second.WaitExit(10000), 0) << ReadFile(work.path() / "second.log");
    bool fronted = false;
    for (int wait = 0; wait < 50 && !fronted; ++wait) {
        fronted = ReadFile(work.path() / "subway.log").find("[shell] window brought to the front") != std::string::npos;
        if (!fronted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(fronted) << ReadFile(work.path() / "subway.log");

    ASSERT_EQ(RunProcess(xdotool,
                         {"mousemove", "--window", window, std::to_string(kCapitalAreaX), std::to_string(kCapitalAreaY),
                          "click", "1"},
                         {display})
                  .status,
              0);
    EXPECT_LT(settle(tapped.canvas()), pixels / 100) << "the screen after the tap";
    EXPECT_EQ(program.Stop(), 0) << ReadFile(work.path() / "subway.log");
}

}  // namespace
