// The desktop program on a virtual X display: one tap through the X server, the window captured
// by the X server and compared with the headless program's screenshot of the same step.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "alarm_fixtures.h"
#include "desktop_fixtures.h"
#include "platform/headless/png_canvas.h"
#include "platform/utf.h"
#include "content_input.h"
#include "program_fixtures.h"
#include "stopping_movie.h"

using namespace program_test;

namespace {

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

// The window as the X server shows it, compared with a headless frame until they agree (the
// program runs on the real clock) or ten seconds pass; the pixels that still differ. The soft-key
// bar lies below the canvas: the canvas is the window's top.
int DifferenceWhenSettled(const std::string& display, const std::string& window, const std::filesystem::path& file,
                          const platform::Canvas32& expected) {
    int different = expected.width * expected.height;
    for (int attempt = 0; attempt < 50 && different >= expected.width * expected.height / 100; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (RunProcess(FindTool("xwd"), {"-id", window, "-silent", "-out", file.string()}, {display}).status != 0) {
            continue;
        }
        int width = 0, height = 0;
        std::vector<std::uint32_t> actual;
        if (!ReadXwd(ReadFile(file), &width, &height, &actual) || width != expected.width || height < expected.height) {
            continue;
        }
        different = DifferentPixels(actual, expected);
    }
    return different;
}

// The canvas's pixels in rows, as ReadXwd gives a window's.
std::vector<std::uint32_t> RowsOf(const platform::Canvas32& canvas) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < canvas.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(canvas.pixels) +
                                                                 static_cast<std::size_t>(y) * canvas.stride);
        pixels.insert(pixels.end(), row, row + canvas.width);
    }
    return pixels;
}

// The number of the log's lines that start with `prefix`.
int LinesStarting(const std::filesystem::path& log, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : Lines(ReadFile(log))) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The last line of the log that starts with `prefix`; empty when none.
std::string LastLineStarting(const std::filesystem::path& log, const std::string& prefix) {
    std::string last;
    for (const std::string& line : Lines(ReadFile(log))) {
        if (line.rfind(prefix, 0) == 0) last = line;
    }
    return last;
}

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

bool CaptureWindow(const std::string& display, const std::string& window, const std::filesystem::path& file,
                   Capture* capture) {
    return RunProcess(FindTool("xwd"), {"-id", window, "-silent", "-out", file.string()}, {display}).status == 0 &&
           ReadXwd(ReadFile(file), &capture->width, &capture->height, &capture->pixels);
}

// A captured window kept among the test artefacts, for a person to look at.
void KeepCapture(const Capture& capture, const std::string& name) {
    if (capture.width <= 0 || capture.height <= 0) return;
    std::vector<std::uint32_t> pixels = capture.pixels;
    for (std::uint32_t& p : pixels) p |= 0xFF000000u;
    const platform::Canvas32 canvas{capture.width, capture.height, capture.width * 4, pixels.data()};
    std::filesystem::create_directories(kArtefactFolder);
    platform::write_png(canvas, kArtefactFolder / name);
}

// The desktop program on a virtual display, with a data folder of its own.
class DesktopProgram {
public:
    // `more`: further variables of the program's environment ("NAME=value").
    DesktopProgram(const std::filesystem::path& work, const VirtualDisplay& display,
                   const std::string& audioDriver = "dummy", const std::vector<std::string>& more = {})
        : work_(work), display_(display.Environment()) {
        std::filesystem::create_directories(work / "data");
        // The desktop's system libraries (D-Bus through SDL) keep allocations past exit; the leak
        // check of a sanitizer build would turn them into a failed exit status.
        // The runtime and temporary folders, which hold the one-instance locks, are the test's own:
        // programs of other tests running beside it are other users' instances.
        environment_ = {display_,
                        "XDG_DATA_HOME=" + (work / "data").string(),
                        "XDG_RUNTIME_DIR=" + work.string(),
                        "TMPDIR=" + work.string(),
                        "SDL_AUDIODRIVER=" + audioDriver,
                        "ASAN_OPTIONS=detect_leaks=0"};
        environment_.insert(environment_.end(), more.begin(), more.end());
        program_path_ = LinkProgramFolder(work / "program");
        program_ =
            std::make_unique<Background>(program_path_.string(), std::vector<std::string>{}, environment_, Log());
        if (!program_->Started()) return;
        window_ = WindowOf(program_->Pid(), display_);
    }
    bool Ready() const { return !window_.empty(); }
    std::filesystem::path Log() const { return work_ / "subway.log"; }
    // The program's environment and its own copy of the program, for a second start beside it.
    const std::vector<std::string>& Environment() const { return environment_; }
    std::string Program() const { return program_path_.string(); }
    int Stop() { return program_->Stop(); }
    // Runs xdotool with the arguments, the window's id first where "%w" stands.
    int Xdotool(std::vector<std::string> arguments) {
        for (std::string& a : arguments) {
            if (a == "%w") a = window_;
        }
        // Text to type is read in the locale's character set.
        return RunProcess(FindTool("xdotool"), arguments, {display_, "LC_ALL=C.UTF-8"}).status;
    }
    // The pixels of the window's canvas that still differ from `expected` once it settled.
    int Settle(const platform::Canvas32& expected) {
        return DifferenceWhenSettled(display_, window_, work_ / "window.xwd", expected);
    }
    // Waits until the window shows a picture of this size, drawn (a window just resized is black
    // until its next paint) and, where `shows` is given, showing what it asks (a window just
    // resized can still show the picture of its former size); the last capture.
    Capture WaitForSize(int width, int height, const std::function<bool(const Capture&)>& shows = {}) {
        Capture capture;
        // A program started beside others under the sanitizers can take long to show its picture.
        WaitUntil([&] {
            if (!CaptureWindow(display_, window_, work_ / "window.xwd", &capture)) {
                // The window first found may be gone: the video layer can make the window
                // again as it sets up its renderer. The program's visible window is looked up
                // afresh.
                const std::vector<std::string> now =
                    Lines(RunProcess(FindTool("xdotool"),
                                     {"search", "--onlyvisible", "--pid", std::to_string(program_->Pid())}, {display_})
                              .out);
                if (!now.empty()) window_ = now.front();
                return false;
            }
            if (capture.width != width || capture.height != height) return false;
            const auto black = std::count(capture.pixels.begin(), capture.pixels.end(), 0u);
            return black < static_cast<std::ptrdiff_t>(capture.pixels.size() / 2) && (!shows || shows(capture));
        });
        return capture;
    }

    // Waits until the window shows a picture other than `before` and it has settled (two
    // captures in a row agree): the screen a tap or key brought up; the last capture.
    Capture WaitForNewPicture(const Capture& before) {
        Capture previous, now;
        WaitUntil([&] {
            previous = std::move(now);
            now = Capture();
            if (!CaptureWindow(display_, window_, work_ / "window.xwd", &now)) return false;
            return now.pixels != before.pixels && now.width == previous.width && now.height == previous.height &&
                   now.pixels == previous.pixels;
        });
        return now;
    }
    // Waits until the window shows `expected`, settled (two captures in a row show it); false
    // when it does not within the patience of a wait.
    bool WaitForPicture(const Capture& expected) {
        int inARow = 0;
        return WaitUntil([&] {
            Capture now;
            const bool same = CaptureWindow(display_, window_, work_ / "window.xwd", &now) &&
                              now.width == expected.width && now.pixels == expected.pixels;
            inARow = same ? inARow + 1 : 0;
            return inARow >= 2;
        });
    }
    // Gives each character of `text` that the keyboard map lacks (Hangul) a spare key of its own
    // for as long as the display runs. Left to itself xdotool binds such a character to a spare
    // key only while it presses it, and a program that reads the press after the binding is gone
    // (a busy machine) sees no key.
    bool BindKeys(const std::string& text) {
        const std::string xmodmap = FindTool("xmodmap");
        std::vector<std::string> spare;
        for (const std::string& line : Lines(RunProcess(xmodmap, {"-pke"}, {display_}).out)) {
            // "keycode  93 =": nothing on the key. The lowest key code is left alone.
            int code = 0;
            char first = 0;
            if (std::sscanf(line.c_str(), "keycode %d = %c", &code, &first) == 1 && code > 8) {
                spare.push_back(std::to_string(code));
            }
        }
        for (const char16_t c : platform::utf8_to_utf16(text)) {
            if (c < 0x80 || bound_.count(c) != 0) continue;
            if (spare.empty()) return false;
            char keysym[16];
            std::snprintf(keysym, sizeof keysym, "U%04X", static_cast<unsigned>(c));
            const std::string binding = "keycode " + spare.back() + " = " + keysym + " " + keysym;
            spare.pop_back();
            if (RunProcess(xmodmap, {"-e", binding}, {display_}).status != 0) return false;
            bound_.insert(c);
        }
        return true;
    }

private:
    // First: the program and every later start beside it run in the test's own namespace.
    OwnNetwork network_;
    std::filesystem::path work_;
    std::string display_;
    std::vector<std::string> environment_;
    std::filesystem::path program_path_;
    std::unique_ptr<Background> program_;
    std::string window_;
    std::set<char16_t> bound_;
};

// The virtual display outlives its clients: a name one client gives the root window is there for
// the next. A server that reset as its last client left would have lost it, and with it any
// client connecting at that moment.
TEST(SubwayDesktopTest, TheVirtualDisplayKeepsWhatAClientLeftAfterItsLastClientEnds) {
    if (!HaveXTools())
        GTEST_SKIP() << "Xvfb, xdotool, xwd, xmodmap and xset are needed (scripts/install-deps.sh installs them)";
    TempFolder work;
    const VirtualDisplay display(work.path(), "64x64x24");
    ASSERT_TRUE(display.Ready()) << ReadFile(work.path() / "xvfb.log");
    const std::string xdotool = FindTool("xdotool");
    const ProcessResult root =
        RunProcess(xdotool, {"search", "--maxdepth", "0", "--name", ""}, {display.Environment()});
    ASSERT_FALSE(Lines(root.out).empty()) << root.err;
    const std::string window = Lines(root.out).at(0);
    ASSERT_EQ(RunProcess(xdotool, {"set_window", "--name", "left behind", window}, {display.Environment()}).status, 0);
    EXPECT_EQ(RunProcess(xdotool, {"getwindowname", window}, {display.Environment()}).out, "left behind\n");
}

// Displays made by tests in network namespaces of their own never share a number: a client in yet
// another namespace, which reaches a display through its socket file, reaches the server made for
// it, told apart here by the screen's size.
TEST(SubwayDesktopTest, DisplaysMadeInTwoNetworkNamespacesAreEachReachedFromAThird) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    TempFolder work;
    OwnNetwork network;
    std::filesystem::create_directories(work.path() / "a");
    std::filesystem::create_directories(work.path() / "b");
    const VirtualDisplay a(work.path() / "a", "640x480x24");
    ASSERT_TRUE(network.Renew());
    const VirtualDisplay b(work.path() / "b", "800x600x24");
    ASSERT_TRUE(a.Ready() && b.Ready());
    ASSERT_TRUE(network.Renew());
    for (const auto& [display, size] : {std::pair{&a, "640 480\n"}, std::pair{&b, "800 600\n"}}) {
        EXPECT_EQ(RunProcess(FindTool("xdotool"), {"getdisplaygeometry"}, {display->Environment()}).out, size)
            << display->Environment();
    }
}

TEST(SubwayDesktopTest, ATapOnTheDesktopWindowShowsWhatTheHeadlessProgramShowsAndASecondStartCallsItForward) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    const std::string xdotool = FindTool("xdotool");
    TempFolder work;
    const OwnNetwork network;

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

    const VirtualDisplay server(work.path(), "800x900x24");
    ASSERT_TRUE(server.Ready()) << ReadFile(work.path() / "xvfb.log");
    const std::string display = server.Environment();

    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    // The desktop's system libraries (D-Bus through SDL) keep allocations past exit; the leak
    // check of a sanitizer build would turn them into a failed exit status.
    const std::vector<std::string> environment = {display,
                                                  "XDG_DATA_HOME=" + data.string(),
                                                  "XDG_RUNTIME_DIR=" + work.path().string(),
                                                  "TMPDIR=" + work.path().string(),
                                                  "SDL_AUDIODRIVER=dummy",
                                                  "ASAN_OPTIONS=detect_leaks=0"};
    const std::string subway = LinkProgramFolder(work.path() / "program").string();
    Background program(subway, {}, environment, work.path() / "subway.log");
    ASSERT_TRUE(program.Started());
    const std::string window = WindowOf(program.Pid(), display);
    ASSERT_NE(window, "") << ReadFile(work.path() / "subway.log");

    const std::filesystem::path capture = work.path() / "window.xwd";
    auto settle = [&](const platform::Canvas32& expected) {
        return DifferenceWhenSettled(display, window, capture, expected);
    };
    const int pixels = first.canvas().width * first.canvas().height;
    EXPECT_LT(settle(first.canvas()), pixels / 100) << "the first screen";

    // Focus reaches the program as its activation, which keeps the desktop window's size (the
    // settling compares the whole window with the headless frame).
    EXPECT_EQ(RunProcess(xdotool, {"windowfocus", "--sync", window}, {display}).status, 0);
    bool activated = false;
    for (int wait = 0; wait < 50 && !activated; ++wait) {
        activated =
            ReadFile(work.path() / "subway.log").find("(the desktop window keeps its size)") != std::string::npos;
        if (!activated) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(activated) << ReadFile(work.path() / "subway.log");
    EXPECT_LT(settle(first.canvas()), pixels / 100) << "the first screen after the activation";

    // A second start while the first runs ends at once and brings the first to the front.
    Background second(subway, {}, environment, work.path() / "second.log");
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

// One instance per user whatever the data folder: with a data folder that cannot be written (its
// file system mounted read-only; where the test cannot mount, a folder without write permission) a
// second start still finds the first running, brings its window forward and ends with status 0.
TEST(SubwayDesktopTest, ASecondStartWithADataFolderThatCannotBeWrittenCallsTheFirstForwardAndEnds) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    ScratchMount mount(data, "4m");
    // A registry the program can read: settings stored by an earlier run.
    const std::filesystem::path folder = data / "tramwise";
    std::filesystem::create_directories(folder);
    {
        std::string error;
        ASSERT_NE(platform::SqliteRegistryStore::open(folder / "registry.sqlite", &error), nullptr) << error;
    }
    if (mount.Mounted()) {
        ASSERT_TRUE(mount.MakeReadOnly()) << std::strerror(errno);
    } else {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    ASSERT_FALSE(std::ofstream(folder / "probe")) << "the data folder can still be written";

    const VirtualDisplay display(work.path(), "1024x768x24");
    ASSERT_TRUE(display.Ready()) << ReadFile(work.path() / "xvfb.log");
    DesktopProgram first(work.path(), display);
    ASSERT_TRUE(first.Ready()) << ReadFile(first.Log());
    Background second(first.Program(), {}, first.Environment(), work.path() / "second.log");
    EXPECT_EQ(second.WaitExit(30000), 0) << ReadFile(work.path() / "second.log");
    EXPECT_TRUE(WaitUntil([&] { return Contains(first.Log(), "[shell] window brought to the front"); }))
        << ReadFile(first.Log());
    EXPECT_EQ(first.Stop(), 0) << ReadFile(first.Log());
    if (!mount.Mounted()) {
        std::filesystem::permissions(data, std::filesystem::perms::owner_all);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
}

bool Near(std::uint32_t pixel, std::uint32_t rgb) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)) > 8)
            return false;
    }
    return true;
}

bool White(std::uint32_t pixel) {
    return (pixel & 0xFF) > 0xC0 && ((pixel >> 8) & 0xFF) > 0xC0 && (pixel >> 16) > 0xC0;
}

// The soft key a bar line of the log names on the right: "F2 <command> "<label>"".
std::string RightKeyOf(const std::string& barLine) {
    const std::size_t at = barLine.find(", F2 ");
    return at == std::string::npos ? std::string() : barLine.substr(at + 5);
}

constexpr int kCanvasWidth = 480, kCanvasHeight = 640, kBarHeight = 52;

// The program's window on a virtual display of a 768-pixel high screen, shown upright.
class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
        display = std::make_unique<VirtualDisplay>(work.path(), "1024x768x24");
        ASSERT_TRUE(display->Ready()) << ReadFile(work.path() / "xvfb.log");
        // A key the X server saw held past its repeat delay (xdotool kept from its release on a
        // busy machine) would be typed again: the display repeats no key.
        ASSERT_EQ(RunProcess(FindTool("xset"), {"r", "off"}, {display->Environment()}).status, 0);
        desktop = std::make_unique<DesktopProgram>(work.path(), *display);
        ASSERT_TRUE(desktop->Ready()) << ReadFile(desktop->Log());
        // The window grows by the bar below the whole canvas.
        upright = desktop->WaitForSize(kCanvasWidth, kCanvasHeight + kBarHeight);
        ASSERT_EQ(upright.height, kCanvasHeight + kBarHeight) << ReadFile(desktop->Log());
    }

    TempFolder work;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<DesktopProgram> desktop;
    Capture upright;
};

TEST_F(DesktopWindowTest, TheSoftKeyBarIsDrawnBelowTheCanvasAndItsKeysAnswerClicksAndKeys) {
    DesktopProgram& program = *desktop;
    const Capture& shown = upright;
    EXPECT_NE(LastLineStarting(program.Log(), "[shell] menu bar 138: F1 40004 \"경로검색\", F2 32780 \"메뉴\""), "");
    int bar = 0, leftLabel = 0, rightLabel = 0;
    for (int y = kCanvasHeight + 1; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const std::uint32_t pixel = shown.at(x, y);
            if (Near(pixel, 0x2B3340)) ++bar;
            if (White(pixel)) ++(x < kCanvasWidth / 2 ? leftLabel : rightLabel);
        }
    }
    EXPECT_GT(bar, kCanvasWidth * kBarHeight / 2);
    // Both labels are drawn, one in each half.
    EXPECT_GT(leftLabel, 40);
    EXPECT_GT(rightLabel, 40);
    // The canvas above keeps its own picture: no bar colour in its last row.
    int barInCanvas = 0;
    for (int x = 0; x < shown.width; ++x) barInCanvas += Near(shown.at(x, kCanvasHeight - 1), 0x2B3340) ? 1 : 0;
    EXPECT_LT(barInCanvas, kCanvasWidth / 2);

    // A click on the right half is the right soft key.
    ASSERT_EQ(program.Xdotool(
                  {"mousemove", "--window", "%w", "360", std::to_string(kCanvasHeight + kBarHeight / 2), "click", "1"}),
              0);
    EXPECT_TRUE(WaitUntil([&] { return Contains(program.Log(), "[soft key] right 32780 \"메뉴\""); }))
        << ReadFile(program.Log());
    // F2 presses the right key of the bar shown once the click's screen is up.
    program.WaitForNewPicture(shown);
    const std::string right = RightKeyOf(LastLineStarting(program.Log(), "[shell] menu bar "));
    ASSERT_NE(right, "");
    const std::string pressed = "[soft key] right " + right;
    const std::size_t before = Lines(ReadFile(program.Log())).size();
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);
    ASSERT_EQ(program.Xdotool({"key", "F2"}), 0);
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<std::string> lines = Lines(ReadFile(program.Log()));
        return std::find(lines.begin() + std::min(before, lines.size()), lines.end(), pressed) != lines.end();
    })) << pressed
        << "\n"
        << ReadFile(program.Log());
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

// F3 turns the phone: the window shows the turned content upright, as wide as the landscape
// layout (which fits a 768-pixel screen), without a bar; a screen chosen while turned has its
// soft keys once the phone is upright again, and the window is the upright one once more.
TEST_F(DesktopWindowTest, TurningShowsTheLandscapeUprightAndTurningBackBringsTheBarOfTheScreenShown) {
    DesktopProgram& program = *desktop;
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);

    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
        const Capture turned = program.WaitForSize(800, 480);
        EXPECT_EQ(turned.width, 800) << ReadFile(program.Log());
        if (turn == 1) {
            // The capital area where the landscape layout shows the city choice: three quarters
            // of its size, in the middle of the 800-pixel width. The phone turns back once the
            // station entry shows.
            ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(400),
                                       std::to_string(kCapitalAreaY * 3 / 4), "click", "1"}),
                      0);
            program.WaitForNewPicture(turned);
        }
        ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
        EXPECT_EQ(program.WaitForSize(kCanvasWidth, kCanvasHeight + kBarHeight).height, kCanvasHeight + kBarHeight)
            << ReadFile(program.Log());
        const std::string bar = LastLineStarting(program.Log(), "[shell] menu bar ");
        // Upright first on the city choice, then on the station entry chosen while turned.
        EXPECT_EQ(bar.rfind(turn == 0 ? "[shell] menu bar 138:" : "[shell] menu bar 142:", 0), 0u)
            << bar << "\n"
            << ReadFile(program.Log());
    }
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

// Rotation follows the phone: with rotation switched off in the settings, F3 leaves the screen
// upright; switched on again, the next F3 turns it.
TEST_F(DesktopWindowTest, TheFirstTurnAfterRotationIsSwitchedOnAgainTurnsTheScreen) {
    DesktopProgram& program = *desktop;
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);
    Capture shown = upright;
    // Each step waits for the picture it brings up, settled, before the next one acts on it.
    const auto tap = [&](int x, int y, const char* step) {
        ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(x), std::to_string(y), "click", "1"}),
                  0);
        Capture now = program.WaitForNewPicture(shown);
        ASSERT_TRUE(now.pixels != shown.pixels) << "no new picture after " << step << "\n" << ReadFile(program.Log());
        shown = std::move(now);
    };
    tap(kSettingsButtonX, kSettingsButtonY, "the settings button");
    tap(kRotationValueX, kRotationValueY, "the rotation switched off");
    ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return LinesStarting(program.Log(), "SET_PHONE_VIEW_MODE 90") == 1; }))
        << ReadFile(program.Log());
    // The switch turned on again comes after the content's answer to the turn, which kept the
    // screen upright.
    tap(kRotationValueX, kRotationValueY, "the rotation switched on");
    EXPECT_EQ(shown.width, kCanvasWidth);
    EXPECT_EQ(shown.height, kCanvasHeight + kBarHeight);
    KeepCapture(shown, "desktop-rotation-switched-on.png");
    ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
    const Capture turned = program.WaitForSize(800, 480);
    EXPECT_EQ(turned.width, 800) << ReadFile(program.Log());
    KeepCapture(turned, "desktop-rotation-turned.png");
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

// Rotation follows its switch: switched off while the screen is turned, the screen turns upright
// at once, with the soft keys below it; F3 then leaves it upright, and with the switch on again
// the next F3 turns it.
TEST_F(DesktopWindowTest, TheRotationSwitchedOffWhileTurnedTurnsTheScreenUprightAtOnce) {
    // Turned, the settings screen is drawn at three quarters of its size from x 220, its title
    // bar's colour running on to both edges of the window.
    constexpr int kTurnedRotationValueX = 220 + kRotationValueX * 3 / 4,
                  kTurnedRotationValueY = kRotationValueY * 3 / 4;
    const auto landscapeDrawn = [](const Capture& shown) {
        const std::uint32_t pixel = shown.at(shown.width - 3, 4);
        return (pixel & 0xFF) > (pixel >> 16) + 60;
    };
    // Upright, the soft-key bar lies below the canvas.
    const auto barRows = [](const Capture& shown) {
        int bar = 0;
        for (int y = kCanvasHeight + 1; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) bar += Near(shown.at(x, y), 0x2B3340) ? 1 : 0;
        }
        return bar;
    };
    const auto uprightDrawn = [&](const Capture& shown) { return barRows(shown) > kCanvasWidth * kBarHeight / 2; };
    DesktopProgram& program = *desktop;
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);
    ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(kSettingsButtonX),
                               std::to_string(kSettingsButtonY), "click", "1"}),
              0);
    const Capture settings = program.WaitForNewPicture(upright);
    ASSERT_TRUE(settings.pixels != upright.pixels) << ReadFile(program.Log());
    ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
    const Capture turned = program.WaitForSize(800, 480, landscapeDrawn);
    ASSERT_TRUE(turned.width == 800 && landscapeDrawn(turned)) << ReadFile(program.Log());
    KeepCapture(turned, "desktop-rotation-settings-turned.png");

    ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(kTurnedRotationValueX),
                               std::to_string(kTurnedRotationValueY), "click", "1"}),
              0);
    const Capture switchedOff = program.WaitForSize(kCanvasWidth, kCanvasHeight + kBarHeight, uprightDrawn);
    EXPECT_EQ(switchedOff.height, kCanvasHeight + kBarHeight) << ReadFile(program.Log());
    EXPECT_GT(barRows(switchedOff), kCanvasWidth * kBarHeight / 2) << "no soft-key bar below the upright screen";
    KeepCapture(switchedOff, "desktop-rotation-switched-off-while-turned.png");

    // With the switch off a turn of the phone leaves the screen upright: the switch is found where
    // the upright screen has it once the content has answered the turn.
    const int turns = LinesStarting(program.Log(), "SET_PHONE_VIEW_MODE 90");
    ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return LinesStarting(program.Log(), "SET_PHONE_VIEW_MODE 90") > turns; }))
        << ReadFile(program.Log());
    ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(kRotationValueX),
                               std::to_string(kRotationValueY), "click", "1"}),
              0);
    const Capture switchedOn = program.WaitForNewPicture(switchedOff);
    EXPECT_TRUE(switchedOn.pixels != switchedOff.pixels) << ReadFile(program.Log());
    EXPECT_EQ(switchedOn.width, kCanvasWidth);
    EXPECT_EQ(switchedOn.height, kCanvasHeight + kBarHeight);
    KeepCapture(switchedOn, "desktop-rotation-switched-on-again.png");
    ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
    EXPECT_TRUE(landscapeDrawn(program.WaitForSize(800, 480, landscapeDrawn))) << ReadFile(program.Log());
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

// Typing on the keyboard: a click opens the station entry's query field and keys typed through
// the X server go into it as text, Hangul syllables included; the station list follows what was
// typed. The window shows what the headless program shows after the same text was typed into its
// edit control.
TEST_F(DesktopWindowTest, KeysTypedIntoTheQueryFieldFilterTheStationListAsTheHeadlessProgramShows) {
    struct Case {
        const char* name;
        const char* typed;
    };
    const Case cases[] = {
        {"syllables", "강남"},
        {"initial consonants", "ㅅㅇ"},
        {"latin letters and digits", "ab1"},
    };
    DesktopProgram& program = *desktop;
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);
    for (const Case& c : cases) ASSERT_TRUE(program.BindKeys(c.typed)) << c.typed;
    ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(kCapitalAreaX),
                               std::to_string(kCapitalAreaY), "click", "1"}),
              0);
    // The query field is tapped once the station entry shows.
    program.WaitForNewPicture(upright);
    ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(kQueryFieldX),
                               std::to_string(kQueryFieldY), "click", "1"}),
              0);
    // Keys pressed before the field has opened its text entry are no text: the program says when
    // it has.
    ASSERT_TRUE(WaitUntil([&] { return Contains(program.Log(), "input panel: up"); })) << ReadFile(program.Log());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The headless program: the field opened, then the text typed into its edit control.
        const std::filesystem::path headlessWork = work.path() / "headless";
        std::filesystem::create_directories(headlessWork);
        const ProcessResult headless = RunHeadlessProgram(
            headlessWork,
            Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kQueryFieldX, kQueryFieldY), Type({c.typed})}));
        ASSERT_EQ(headless.status, 0) << headless.err;
        ASSERT_TRUE(HasLine(Lines(headless.out), "command: SEARCH_STATIONS(서울^100^" + std::string(c.typed) + ")"))
            << headless.out;
        platform::CanvasBuffer32 open, typed;
        ASSERT_TRUE(platform::read_png(headlessWork / "shots" / "frame-0001.png", &open));
        ASSERT_TRUE(platform::read_png(headlessWork / "shots" / "frame-0002.png", &typed));
        const int pixels = open.canvas().width * open.canvas().height;
        // The list shows what was typed: the two pictures tell the field's states apart.
        ASSERT_GT(DifferentPixels(RowsOf(open.canvas()), typed.canvas()), pixels / 100);

        // The field is open and empty, as the headless program shows it before typing.
        EXPECT_LT(program.Settle(open.canvas()), pixels / 100) << ReadFile(program.Log());
        // Backspace takes the text away, one character a press (more presses leave it empty).
        const auto clear = [&] {
            for (std::size_t i = 0; i < platform::utf8_to_utf16(c.typed).size(); ++i) {
                ASSERT_EQ(program.Xdotool({"key", "--delay", "100", "BackSpace"}), 0);
            }
        };
        ASSERT_EQ(program.Xdotool({"type", "--delay", "100", c.typed}), 0);
        EXPECT_LT(program.Settle(typed.canvas()), pixels / 100) << ReadFile(program.Log());
        clear();
    }
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

// The alarm's hour and minute retyped as a user does it: a click on either field, held as a
// finger or a mouse button is held, selects the whole field (the hour field is the one the program
// opened, the minute field opens with the click), so two BackSpaces empty it and the hour and
// minute typed are those the clock's store gets.
TEST_F(DesktopWindowTest, TheAlarmsHourAndMinuteAreRetypedWithKeysAfterAClickOnEach) {
    constexpr int kHourFieldX = 200, kMinuteFieldX = 330, kMinuteFieldY = 240;
    DesktopProgram& program = *desktop;
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);
    // Each step waits for the picture it brings up, settled, before the next one acts on it.
    Capture shown = upright;
    const auto next = [&](const char* step) {
        Capture now = program.WaitForNewPicture(shown);
        ASSERT_TRUE(now.pixels != shown.pixels) << "no new picture after " << step << "\n" << ReadFile(program.Log());
        shown = std::move(now);
    };
    // A click held as a finger is held.
    const auto click = [&](int x, int y) {
        ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(x), std::to_string(y), "mousedown",
                                   "1", "sleep", "0.3", "mouseup", "1"}),
                  0);
    };
    // A log line the program writes when a step has been taken: the number of such lines.
    const auto logged = [&](const std::string& prefix) { return LinesStarting(program.Log(), prefix); };
    click(kCapitalAreaX, kCapitalAreaY);
    // The station entry's bar, then its list drawn.
    ASSERT_TRUE(WaitUntil([&] { return logged("[shell] menu bar 142:") > 0; })) << ReadFile(program.Log());
    next("the capital");
    click(kRowX, kFirstRowY);
    next("the first station");
    click(kRowX, kFirstRowY + kRowStep);
    next("the second station");
    click(kRouteButtonX, kRouteButtonY);
    ASSERT_TRUE(WaitUntil([&] { return logged("<Trace> route: ") > 0 && logged("[shell] menu bar 146:") > 0; }))
        << ReadFile(program.Log());
    next("the route");
    click(kAlarmButtonX, kAlarmButtonY);
    // The program taps the hour field itself as the time page opens: its text entry is up.
    ASSERT_TRUE(WaitUntil([&] { return logged("input panel: up") >= 1; })) << ReadFile(program.Log());
    next("the alarm");
    // The hour field, open already, then the minute field. The hour's whole text is selected
    // already, so the held click leaves the picture as it was.
    click(kHourFieldX, kMinuteFieldY);
    // The release selects the whole text again: the picture is the one before the click, settled.
    ASSERT_TRUE(program.WaitForPicture(shown)) << ReadFile(program.Log());
    // One key at a time, each once the picture the one before brought up has settled: with the
    // whole text selected, one BackSpace empties the field.
    const auto key = [&](const char* name, const char* step) {
        ASSERT_EQ(program.Xdotool({"key", name}), 0);
        next(step);
    };
    key("BackSpace", "the emptied hour");
    key("5", "the hour typed");
    click(kMinuteFieldX, kMinuteFieldY);
    ASSERT_TRUE(WaitUntil([&] { return logged("input panel: up") >= 2; })) << ReadFile(program.Log());
    next("the minute field");
    key("BackSpace", "the emptied minute");
    key("4", "the first digit of the minute");
    key("7", "the minute typed");
    click(kAlarmConfirmX, kAlarmConfirmY);
    ASSERT_TRUE(WaitUntil([&] { return Contains(program.Log(), "<Trace> message: 알람을 맞췄습니다"); }))
        << ReadFile(program.Log());
    const std::string told = LastLineStarting(program.Log(), "<Trace> message: ");
    EXPECT_NE(told.find(" 5:47"), std::string::npos) << told;
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
    const ClockAlarmList alarms = StoredClockAlarms(work.path() / "data" / "tramwise" / "registry.sqlite");
    ASSERT_FALSE(alarms.empty());
    EXPECT_EQ(alarms.back()->hour % 12, 5);
    EXPECT_EQ(alarms.back()->minute, 47);
}

// A press held on the station entry's query field, as a finger is held, opens it with its whole
// text selected once the press is released (whatever the held stylus did to the selection): what
// is typed next takes the place of the text typed before, and the route search names only that.
TEST_F(DesktopWindowTest, AHeldPressOnTheQueryFieldSelectsItsTextForRetyping) {
    // In the query field, between the two letters of "ab" (the field's text starts at x 18).
    constexpr int kBetweenTheLettersX = 31;
    DesktopProgram& program = *desktop;
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);
    const auto held = [&](int x, int y) {
        ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(x), std::to_string(y), "mousedown",
                                   "1", "sleep", "0.3", "mouseup", "1"}),
                  0);
    };
    held(kCapitalAreaX, kCapitalAreaY);
    Capture shown = program.WaitForNewPicture(upright);
    held(kQueryFieldX, kQueryFieldY);
    ASSERT_TRUE(WaitUntil([&] { return Contains(program.Log(), "input panel: up"); })) << ReadFile(program.Log());
    ASSERT_EQ(program.Xdotool({"type", "--delay", "150", "ab"}), 0);
    shown = program.WaitForNewPicture(shown);
    // Enter ends the entry; the held press opens it again on the text typed, and the stylus moves
    // while it is held, across the text towards its start.
    ASSERT_EQ(program.Xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return Contains(program.Log(), "input panel: down"); })) << ReadFile(program.Log());
    shown = program.WaitForNewPicture(shown);
    ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(kQueryFieldX),
                               std::to_string(kQueryFieldY), "mousedown", "1", "sleep", "0.3", "mousemove", "--window",
                               "%w", std::to_string(kBetweenTheLettersX), std::to_string(kQueryFieldY), "sleep", "0.3",
                               "mouseup", "1"}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return LinesStarting(program.Log(), "input panel: up") >= 2; }))
        << ReadFile(program.Log());
    // The field as the press left it, selected, before the keys come.
    shown = program.WaitForNewPicture(shown);
    ASSERT_EQ(program.Xdotool({"type", "--delay", "150", "cd"}), 0);
    shown = program.WaitForNewPicture(shown);
    held(kRouteButtonX, kRouteButtonY);
    ASSERT_TRUE(WaitUntil([&] { return LinesStarting(program.Log(), "<Trace> message: ") > 0; }))
        << ReadFile(program.Log());
    EXPECT_EQ(LastLineStarting(program.Log(), "<Trace> message: "), "<Trace> message: 'cd' 역을 찾을 수 없습니다")
        << ReadFile(program.Log());
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

// Turned, the screen is drawn smaller in the middle of the view, but its title bar's colour
// runs across the window's whole width.
TEST_F(DesktopWindowTest, TheLandscapeTitleBarSpansTheWindowsWidth) {
    DesktopProgram& program = *desktop;
    ASSERT_EQ(program.Xdotool({"windowfocus", "--sync", "%w"}), 0);
    ASSERT_EQ(program.Xdotool({"key", "F3"}), 0);
    ASSERT_EQ(program.WaitForSize(800, 480).width, 800) << ReadFile(program.Log());
    const auto blue = [](std::uint32_t pixel) {
        const int r = static_cast<int>(pixel >> 16), b = static_cast<int>(pixel & 0xFF);
        return b > r + 60;
    };
    // The bar's rows (three quarters of 64 pixels high) beside the screen, which is drawn from
    // x 220 to 580, on both sides; the layout follows the turn within a frame or two.
    std::string other;
    WaitUntil([&] {
        const Capture shown = program.WaitForSize(800, 480);
        other.clear();
        for (const int x : {2, 100, 200, 600, 700, 797}) {
            for (const int y : {4, 30}) {
                if (!blue(shown.at(x, y))) other += " " + std::to_string(x) + "," + std::to_string(y);
            }
        }
        return other.empty();
    });
    EXPECT_EQ(other, "") << "points beside the screen not in the bar's colour";
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

// DISPLAY names a display no X server answers on: one line says so, the status is 1, and a
// second start is not taken for another instance.
TEST(SubwayDesktopTest, ADisplayWithoutAServerIsNamedInOneLineAndLocksNoLaterStartOut) {
    const OwnNetwork network;
    if (!network.Made()) GTEST_SKIP() << "a network namespace of the test's own is needed (as root)";
    TempFolder work;
    int number = 90;
    while (number < 200 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    const std::string display = ":" + std::to_string(number);
    const std::vector<std::string> environment = {"DISPLAY=" + display,
                                                  "XDG_DATA_HOME=" + work.path().string(),
                                                  "XDG_RUNTIME_DIR=" + work.path().string(),
                                                  "TMPDIR=" + work.path().string(),
                                                  "SDL_AUDIODRIVER=dummy",
                                                  "ASAN_OPTIONS=detect_leaks=0"};
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const ProcessResult run = RunProcess(SUBWAY_PROGRAM, {}, environment);
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find("cannot open the display " + display), std::string::npos) << lines[0];
    }
}

// Without an audio device the program says once that there is no sound, however many taps
// would sound and when a bell is asked for too, and the sound system's own complaints stay
// unsaid (an audio driver that does not exist, or ALSA asked for a device it does not have,
// stands for a machine without a device).
TEST(SubwayDesktopTest, WithoutAnAudioDeviceNoSoundIsSaidOnce) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    struct Case {
        const char* name;
        const char* driver;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"no such driver", "no_such_driver", {}},
        {"ALSA without the device", "alsa", {"AUDIODEV=tramwise_no_such_device"}},
    };
    constexpr int kBellTabX = 394, kBellTabY = 100, kPlayBellX = 86, kPlayBellY = 414;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        VirtualDisplay display(work.path(), "1024x768x24");
        ASSERT_TRUE(display.Ready());
        DesktopProgram program(work.path(), display, c.driver, c.environment);
        ASSERT_TRUE(program.Ready()) << ReadFile(program.Log());
        const auto sounds = [&] { return LinesStarting(program.Log(), "[sound]"); };
        // The capital, two stations of its list, the route, its arrival alarm, the bell page and
        // "듣기": each button sounds. Each tap waits for the screen it brought up, which the next
        // one lands on, and all are taken before the count.
        Capture shown = program.WaitForSize(kCanvasWidth, kCanvasHeight + kBarHeight);
        const int taps[][2] = {{kCapitalAreaX, kCapitalAreaY}, {kRowX, kFirstRowY},
                               {kRowX, kFirstRowY + kRowStep}, {kRouteButtonX, kRouteButtonY},
                               {kAlarmButtonX, kAlarmButtonY}, {kBellTabX, kBellTabY},
                               {kPlayBellX, kPlayBellY}};
        for (const auto& tap : taps) {
            ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(tap[0]), std::to_string(tap[1]),
                                       "click", "1"}),
                      0);
            // The route is searched before its screen shows.
            if (tap[0] == kRouteButtonX && tap[1] == kRouteButtonY) {
                ASSERT_TRUE(WaitUntil([&] { return LinesStarting(program.Log(), "<Trace> route: ") > 0; }))
                    << ReadFile(program.Log());
            }
            Capture tapped = program.WaitForNewPicture(shown);
            ASSERT_TRUE(tapped.pixels != shown.pixels)
                << "no new picture after the tap at " << tap[0] << "," << tap[1] << "\n"
                << ReadFile(program.Log());
            shown = std::move(tapped);
        }
        EXPECT_TRUE(WaitUntil([&] { return sounds() > 0; })) << ReadFile(program.Log());
        EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
        EXPECT_EQ(sounds(), 1) << ReadFile(program.Log());
        EXPECT_NE(LastLineStarting(program.Log(), "[sound] no audio device, so no sound"), "")
            << ReadFile(program.Log());
        EXPECT_EQ(LinesStarting(program.Log(), "ALSA lib "), 0) << ReadFile(program.Log());
    }
}

// Whether the process `pid` has started `program` and it still runs.
bool RunsChild(pid_t pid, const std::filesystem::path& program) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream children(ReadFile(task.path() / "children"));
        for (std::string child; children >> child;) {
            if (std::filesystem::read_symlink("/proc/" + child + "/exe", ec) == program) return true;
        }
    }
    return false;
}

// A process stopped (SIGSTOP) until Release or the end of the object let it go on (SIGCONT).
// Declared after the process's own object, it lets the process go before that stops it.
class HeldProcess {
public:
    HeldProcess() = default;
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;
    ~HeldProcess() { Release(); }
    void Hold(pid_t pid) {
        if (pid_ == 0 && pid > 0 && ::kill(pid, SIGSTOP) == 0) pid_ = pid;
    }
    void Release() {
        if (pid_ != 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// The program's title, which its message boxes carry too.
const std::string kTitle = "지하철 노선 안내";

// The visible top-level windows titled `title` (the UTF-8 name a window gives the window
// manager). xdotool's search by name reads names in the C locale, where a Hangul title cannot be
// read, so each window is asked for its name.
std::vector<std::string> WindowsTitled(const std::string& display, const std::string& title) {
    const std::string xdotool = FindTool("xdotool");
    std::vector<std::string> titled;
    const ProcessResult all =
        RunProcess(xdotool, {"search", "--onlyvisible", "--maxdepth", "1", "--class", ""}, {display});
    for (const std::string& window : Lines(all.out)) {
        if (RunProcess(xdotool, {"getwindowname", window}, {display}).out == title + "\n") titled.push_back(window);
    }
    return titled;
}

// The message box among the windows titled `title`: the one no process claims (the program's own
// window names its process, the box of the message-box program does not); empty when none shows.
std::string BoxTitled(const std::string& display, const std::string& title) {
    const std::string xdotool = FindTool("xdotool");
    for (const std::string& window : WindowsTitled(display, title)) {
        if (RunProcess(xdotool, {"getwindowpid", window}, {display}).status == 0) continue;
        // A window that ended meanwhile cannot name its process either: it must still be there.
        if (RunProcess(xdotool, {"getwindowname", window}, {display}).out == title + "\n") return window;
    }
    return {};
}

// The window's picture once it is drawn: two captures in a row that agree and hold more than one
// colour. False when none came.
bool CaptureWhenDrawn(const std::string& display, const std::string& window, const std::filesystem::path& file,
                      Capture* drawn) {
    Capture previous;
    return WaitUntil([&] {
        Capture now;
        if (!CaptureWindow(display, window, file, &now)) return false;
        const bool settled =
            now.width == previous.width && now.height == previous.height && now.pixels == previous.pixels &&
            std::adjacent_find(now.pixels.begin(), now.pixels.end(), std::not_equal_to<std::uint32_t>()) !=
                now.pixels.end();
        previous = std::move(now);
        if (settled) *drawn = previous;
        return settled;
    });
}

// The message-box program's text arrives in UTF-8, and its box shows it whatever the locale the
// program is started in: in the C locale as in a UTF-8 one. (The desktop's system libraries keep
// allocations past exit, which the leak check of a sanitizer build would turn into a failure.)
TEST(SubwayDesktopTest, TheMessageBoxShowsItsTextInAnyLocale) {
    if (!HaveXTools())
        GTEST_SKIP() << "Xvfb, xdotool, xwd, xmodmap and xset are needed (scripts/install-deps.sh installs them)";
    TempFolder work;
    const VirtualDisplay display(work.path(), "1024x768x24");
    ASSERT_TRUE(display.Ready()) << ReadFile(work.path() / "xvfb.log");
    const char* const locales[] = {"C.UTF-8", "C"};
    Capture boxes[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(locales[i]);
        Background program((kBuiltProgramFolder / "Notiq2").string(),
                           {"0", kTitle, kTitle, "메모리가_부족합니다^", "10000"},
                           {display.Environment(), std::string("LC_ALL=") + locales[i],
                            std::string("LANG=") + locales[i], "ASAN_OPTIONS=detect_leaks=0"},
                           work.path() / "notiq.log");
        std::string box;
        ASSERT_TRUE(WaitUntil([&] {
            box = BoxTitled(display.Environment(), kTitle);
            return !box.empty();
        })) << ReadFile(work.path() / "notiq.log");
        ASSERT_TRUE(CaptureWhenDrawn(display.Environment(), box, work.path() / "box.xwd", &boxes[i]));
        EXPECT_EQ(RunProcess(FindTool("xdotool"), {"key", "--window", box, "Return"}, {display.Environment()}).status,
                  0);
        EXPECT_EQ(program.WaitExit(30000), 0);
        ASSERT_TRUE(WaitUntil([&] { return BoxTitled(display.Environment(), kTitle).empty(); }));
    }
    EXPECT_EQ(boxes[1].width, boxes[0].width);
    EXPECT_EQ(boxes[1].height, boxes[0].height);
    EXPECT_TRUE(boxes[1].pixels == boxes[0].pixels) << "the C locale's box differs";
}

// A long line in the message box is broken into lines that fit the screen: a failure's reason
// with a long path in it ran off the screen in one line. Words, Hangul and a path without a
// blank alike.
TEST(SubwayDesktopTest, TheMessageBoxBreaksALongLineToFitTheScreen) {
    if (!HaveXTools())
        GTEST_SKIP() << "Xvfb, xdotool, xwd, xmodmap and xset are needed (scripts/install-deps.sh installs them)";
    constexpr int kScreenWidth = 800, kScreenHeight = 600;
    struct Case {
        const char* name;
        std::string word;  // repeated with a blank between
        int times;
    };
    const Case cases[] = {
        {"words", "the_content_stopped", 24},
        {"Hangul", "지하철_노선_안내가", 24},
        {"a path", "/a-folder-of-a-long-name", 1},
    };
    TempFolder work;
    const VirtualDisplay display(work.path(),
                                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
    ASSERT_TRUE(display.Ready()) << ReadFile(work.path() / "xvfb.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int i = 0; i < c.times; ++i) text += (i ? "_" : "") + c.word;
        // The path: one word of some 500 characters.
        if (c.times == 1) {
            for (int i = 0; i < 20; ++i) text += c.word;
        }
        Background box((kBuiltProgramFolder / "Notiq2").string(), {"0", kTitle, kTitle, text + "^", "10000"},
                       {display.Environment(), "ASAN_OPTIONS=detect_leaks=0"}, work.path() / "notiq.log");
        std::string window;
        ASSERT_TRUE(WaitUntil([&] {
            window = BoxTitled(display.Environment(), kTitle);
            return !window.empty();
        })) << ReadFile(work.path() / "notiq.log");
        Capture shown;
        ASSERT_TRUE(CaptureWhenDrawn(display.Environment(), window, work.path() / "box.xwd", &shown));
        // The box lies on the screen whole (a capture shows only what is on the screen).
        int x = -1, y = -1, width = 0, height = 0;
        for (const std::string& line :
             Lines(RunProcess(FindTool("xdotool"), {"getwindowgeometry", "--shell", window}, {display.Environment()})
                       .out)) {
            std::sscanf(line.c_str(), "X=%d", &x);
            std::sscanf(line.c_str(), "Y=%d", &y);
            std::sscanf(line.c_str(), "WIDTH=%d", &width);
            std::sscanf(line.c_str(), "HEIGHT=%d", &height);
        }
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_GT(width, 0);
        EXPECT_LE(x + width, kScreenWidth);
        EXPECT_LE(y + height, kScreenHeight);
        std::filesystem::create_directories(kArtefactFolder);
        std::filesystem::copy_file(work.path() / "box.xwd",
                                   kArtefactFolder / (std::string("notiq-long-line-") + c.name + ".xwd"),
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(
            RunProcess(FindTool("xdotool"), {"key", "--window", window, "Return"}, {display.Environment()}).status, 0);
        EXPECT_EQ(box.WaitExit(30000), 0);
        ASSERT_TRUE(WaitUntil([&] { return BoxTitled(display.Environment(), kTitle).empty(); }));
    }
}

// Failures the program cannot run with name themselves in one line and in a message box under
// the program's title, which shows that line; the program ends with status 1 once the box is
// closed, content that the player stopped as it played included. The box's picture is compared
// with that of a box the test opens with the line itself.
TEST(SubwayDesktopTest, ADataFolderThatCannotBeMadeAndMissingOrDamagedContentNameThemselves) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    struct Case {
        const char* name;
        bool blockDataFolder;
        std::optional<std::string> content;  // none: no content beside the program
        const char* expected;
    };
    const Case cases[] = {
        {"data folder", true, "", "no data folder for the settings"},
        {"no content", false, std::nullopt, "no content: neither V_Tramwise.kpx nor QV_Tramwise.kpx"},
        {"damaged content", false, "FWS\x08 not a movie", "V_Tramwise.kpx cannot be played"},
        {"content the player stops", false, SelfNestingMovie(),
         "the content V_Tramwise.kpx stopped: its display tree nests too deeply (error -1)"},
    };
    const std::string xdotool = FindTool("xdotool");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const OwnNetwork network;
        VirtualDisplay display(work.path(), "1024x768x24");
        ASSERT_TRUE(display.Ready());
        // The program beside its own content (or none), with the message-box program.
        const std::filesystem::path folder = work.path() / "program";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(SUBWAY_PROGRAM, folder / "Subway");
        CopyProgramFiles(folder, {"Notiq2"});
        if (c.blockDataFolder) {
            CopyProgramFiles(folder, {"V_Tramwise.kpx"});
        } else if (c.content) {
            WriteFile(folder / "V_Tramwise.kpx", *c.content);
        }
        // A file where the data folder would go cannot be made a folder.
        const std::filesystem::path data = work.path() / "data";
        if (c.blockDataFolder) {
            WriteFile(data, "in the way");
        } else {
            std::filesystem::create_directories(data);
        }
        const std::vector<std::string> environment = {display.Environment(),
                                                      "XDG_DATA_HOME=" + data.string(),
                                                      "XDG_RUNTIME_DIR=" + work.path().string(),
                                                      "TMPDIR=" + work.path().string(),
                                                      "SDL_AUDIODRIVER=dummy",
                                                      "ASAN_OPTIONS=detect_leaks=0"};
        const std::filesystem::path log = work.path() / "subway.log";
        Background program((folder / "Subway").string(), {}, environment, log);
        ASSERT_TRUE(program.Started());

        // The box; the program ends early only where the box could not be shown. A busy machine
        // can take longer to show the box than the program waits for its answer (ten seconds), so
        // the program is held from the moment it has started the message-box program until the box
        // has been seen and closed.
        HeldProcess held;
        std::string box;
        WaitUntil(
            [&] {
                if (RunsChild(program.Pid(), std::filesystem::canonical(folder / "Notiq2"))) held.Hold(program.Pid());
                box = BoxTitled(display.Environment(), kTitle);
                return !box.empty() || program.WaitExit(0) != -1;
            },
            60);
        ASSERT_NE(box, "") << "no message box (an X server without core fonts has the message-box program print "
                              "the notice instead; scripts/install-deps.sh installs xfonts-base)\n"
                           << ReadFile(log);
        Capture shown;
        ASSERT_TRUE(CaptureWhenDrawn(display.Environment(), box, work.path() / "box.xwd", &shown)) << ReadFile(log);
        // Return is the box's button: it closes, and the program ends.
        EXPECT_EQ(RunProcess(xdotool, {"key", "--window", box, "Return"}, {display.Environment()}).status, 0);
        held.Release();
        EXPECT_EQ(program.WaitExit(30000), 1) << ReadFile(log);
        EXPECT_TRUE(WaitUntil([&] { return WindowsTitled(display.Environment(), kTitle).empty(); }))
            << "the box stays up";

        std::vector<std::string> said;
        for (const std::string& line : Lines(ReadFile(log))) {
            if (line.rfind("Subway: ", 0) == 0) said.push_back(line);
        }
        ASSERT_EQ(said.size(), 1u) << ReadFile(log);
        EXPECT_NE(said[0].find(c.expected), std::string::npos) << said[0];

        // The same line in a box of the test's own, in the message-box program's form: '_' for a
        // blank, '\' before a '_', '^' or '\' of the line itself, '^' closing the line.
        std::string text;
        for (const char ch : said[0].substr(std::string("Subway: ").size())) {
            if (ch == '_' || ch == '^' || ch == '\\') text += '\\';
            text += ch == ' ' ? '_' : ch;
        }
        Background reference((folder / "Notiq2").string(), {"0", kTitle, kTitle, text + "^", "10000"}, environment,
                             work.path() / "reference.log");
        std::string referenceBox;
        ASSERT_TRUE(WaitUntil([&] {
            referenceBox = BoxTitled(display.Environment(), kTitle);
            return !referenceBox.empty();
        })) << ReadFile(work.path() / "reference.log");
        Capture expected;
        ASSERT_TRUE(CaptureWhenDrawn(display.Environment(), referenceBox, work.path() / "reference.xwd", &expected));
        EXPECT_EQ(RunProcess(xdotool, {"key", "--window", referenceBox, "Return"}, {display.Environment()}).status, 0);
        EXPECT_EQ(reference.WaitExit(30000), 0);
        EXPECT_EQ(shown.width, expected.width);
        EXPECT_EQ(shown.height, expected.height);
        EXPECT_TRUE(shown.pixels == expected.pixels) << "the box does not show the line";
    }
}

// The window does not answer while an alarm's notice shows: a click made on it then is dropped,
// not acted on once the notice is closed. An alarm of the clock's store rings at the next minute
// of the machine's clock; while its notice shows, the capital area of the city choice is clicked.
// After the notice a soft key is clicked: by the time it is taken, the city choice still shows.
TEST(SubwayDesktopTest, AClickMadeWhileTheAlarmNoticeShowsIsDropped) {
    if (!CanRunDesktopProgram()) GTEST_SKIP() << kDesktopNeeds;
    TempFolder work;
    VirtualDisplay display(work.path(), "1024x768x24");
    ASSERT_TRUE(display.Ready()) << ReadFile(work.path() / "xvfb.log");
    // The alarm, a minute or two ahead of the machine's local time (never in the minute now
    // ending, which could pass before the program has read it).
    const std::filesystem::path folder = work.path() / "data" / "tramwise";
    std::filesystem::create_directories(folder);
    {
        std::string error;
        std::unique_ptr<platform::SqliteRegistryStore> store =
            platform::SqliteRegistryStore::open(folder / "registry.sqlite", &error);
        ASSERT_NE(store, nullptr) << error;
        platform::Registry registry(*store, nullptr);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ASSERT_NE(::localtime_r(&now, &local), nullptr);
        const int ahead = local.tm_sec < 40 ? 1 : 2;
        const int minutes = (local.tm_hour * 60 + local.tm_min + ahead) % (24 * 60);
        ClockAlarmRecord record(platform::LocalTime{});
        record.id = kClockAlarmBaseId + 1;
        record.name = u"강남 도착";
        record.repeatMask = 0;  // every day
        record.hour = minutes / 60;
        record.minute = minutes % 60;
        ASSERT_TRUE(record.Save(registry));
    }
    DesktopProgram program(work.path(), display);
    ASSERT_TRUE(program.Ready()) << ReadFile(program.Log());
    ASSERT_EQ(program.WaitForSize(kCanvasWidth, kCanvasHeight + kBarHeight).height, kCanvasHeight + kBarHeight);

    std::string box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            box = BoxTitled(display.Environment(), kTitle);
            return !box.empty();
        },
        180))
        << ReadFile(program.Log());
    EXPECT_EQ(LinesStarting(program.Log(), "alarm: "), 1) << ReadFile(program.Log());
    Capture notice;
    if (CaptureWhenDrawn(display.Environment(), box, work.path() / "box.xwd", &notice)) {
        KeepCapture(notice, "desktop-alarm-notice.png");
    }
    ASSERT_EQ(program.Xdotool({"mousemove", "--window", "%w", std::to_string(kCapitalAreaX),
                               std::to_string(kCapitalAreaY), "click", "1"}),
              0);
    // Return is the box's button.
    ASSERT_EQ(RunProcess(FindTool("xdotool"), {"key", "--window", box, "Return"}, {display.Environment()}).status, 0);
    ASSERT_TRUE(WaitUntil([&] { return BoxTitled(display.Environment(), kTitle).empty(); }));

    // The right soft key, taken after whatever the program still held.
    ASSERT_EQ(program.Xdotool(
                  {"mousemove", "--window", "%w", "360", std::to_string(kCanvasHeight + kBarHeight / 2), "click", "1"}),
              0);
    ASSERT_TRUE(WaitUntil([&] { return LinesStarting(program.Log(), "[soft key] right ") > 0; }))
        << ReadFile(program.Log());
    EXPECT_EQ(LinesStarting(program.Log(), "[shell] menu bar 142:"), 0) << ReadFile(program.Log());
    EXPECT_EQ(LastLineStarting(program.Log(), "[soft key] right "), "[soft key] right 32780 \"메뉴\"");
    KeepCapture(program.WaitForSize(kCanvasWidth, kCanvasHeight + kBarHeight), "desktop-after-alarm-notice.png");
    EXPECT_EQ(program.Stop(), 0) << ReadFile(program.Log());
}

}  // namespace
