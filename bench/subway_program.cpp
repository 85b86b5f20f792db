// The program on the headless platform with the built content: from start to the first frame on
// the window, and from the tap on "경로 검색" to the route screen drawn on the window.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"

namespace {

const std::filesystem::path kProgramFolder = std::filesystem::path(LUMIQ_BINARY_DIR) / "app";
// Virtual time runs in these steps while a benchmark waits for the program.
constexpr std::uint32_t kStepMs = 5;
constexpr int kStepLimit = 2000;

struct Program {
    Program() : headless(kProgramFolder) {
        options.programFolder = kProgramFolder;
        options.freeMemory = [] { return std::uint64_t{64u << 20}; };
    }
    platform::HeadlessPlatform headless;
    SubwayAppOptions options;
    std::unique_ptr<CSubwayApp> app;

    // A pointer comes to the spot before it presses (the screen under it may have changed since
    // the last event there).
    void Tap(std::int32_t x, std::int32_t y) {
        const intptr_t at = platform::make_lparam(x, y);
        headless.windows().send_message(app->MainWindow(), platform::WM_MOUSEMOVE, 0, platform::make_lparam(x + 1, y));
        headless.windows().send_message(app->MainWindow(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
        headless.windows().send_message(app->MainWindow(), platform::WM_LBUTTONUP, 0, at);
    }
    // The window's pixel at (x, y), RGB565.
    std::uint16_t Pixel(std::int32_t x, std::int32_t y) {
        platform::Canvas565 surface;
        if (!headless.windows().window_surface(app->MainWindow(), &surface) || x >= surface.width ||
            y >= surface.height) {
            return 0;
        }
        const auto* row = reinterpret_cast<const std::uint8_t*>(surface.pixels) + std::size_t(y) * surface.stride;
        return reinterpret_cast<const std::uint16_t*>(row)[x];
    }
    // Runs until the window shows the route screen: its white route panel covers (240, 170),
    // where the station entry shows the background between its two station slots.
    bool RunUntilRouteShown() {
        for (int step = 0; step < kStepLimit; ++step) {
            headless.windows().pump();
            if (Pixel(240, 170) == kWhite) return true;
            headless.advance(kStepMs);
        }
        return false;
    }
    static constexpr std::uint16_t kWhite = 0xFFFF;
};

void BM_StartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Program program;
        program.app = std::make_unique<CSubwayApp>(program.headless.platform(), program.options);
        if (!program.app->Start()) {
            state.SkipWithError("the program did not start");
            break;
        }
        program.headless.windows().pump();
        if (program.headless.windows().present_count(program.app->MainWindow()) == 0) {
            state.SkipWithError("no frame was shown");
            break;
        }
        state.PauseTiming();
        program.app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_RouteRequestTapToDrawnResult(benchmark::State& state) {
    Program program;
    program.app = std::make_unique<CSubwayApp>(program.headless.platform(), program.options);
    if (!program.app->Start()) {
        state.SkipWithError("the program did not start");
        return;
    }
    RunSubwayFor(program.headless, 300);
    // The capital area, then the first two stations of the list as start and arrival.
    program.Tap(240, 530);
    RunSubwayFor(program.headless, 300);
    program.Tap(100, 232);
    RunSubwayFor(program.headless, 300);
    program.Tap(100, 288);
    RunSubwayFor(program.headless, 300);
    for (auto _ : state) {
        program.Tap(240, 600);  // "경로 검색"
        if (!program.RunUntilRouteShown()) {
            state.SkipWithError("the route screen was not shown");
            break;
        }
        state.PauseTiming();
        RunSubwayFor(program.headless, 300);
        program.Tap(240, 600);  // the route screen's "돌아가기"
        RunSubwayFor(program.headless, 300);
        program.headless.debug().clear();
        if (program.Pixel(240, 170) == Program::kWhite) {
            state.SkipWithError("the station entry did not come back");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RouteRequestTapToDrawnResult)->Unit(benchmark::kMillisecond);

}  // namespace
