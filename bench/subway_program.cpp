// The program on the headless platform with the built content: from start to the first frame on
// the window, from the tap on "경로 검색" to the route screen drawn on the window, and an arrival
// alarm set, the registry file's open and the first second of a run, with many alarms in the
// clock's store of a registry file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/ClockAlarmRinger.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayHal.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"
#include "platform/registry_sqlite.h"

namespace {

const std::filesystem::path kProgramFolder = std::filesystem::path(LUMIQ_BINARY_DIR) / "app";
// Virtual time runs in these steps while a benchmark waits for the program.
constexpr std::uint32_t kStepMs = 5;
constexpr int kStepLimit = 2000;

struct Program {
    explicit Program(platform::RegistryStore* store = nullptr) : headless(kProgramFolder, store) {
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

// A registry file whose clock store holds the two standing alarms and `count` arrival alarms of
// distinct arrivals that have rung (switched off, dated, marked), as a week of use leaves them.
struct AlarmStore {
    explicit AlarmStore(int count) {
        folder = std::filesystem::temp_directory_path() / ("bench-alarms-" + std::to_string(count));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string error;
        store = platform::SqliteRegistryStore::open(folder / "registry.sqlite", &error);
        if (store == nullptr) return;
        platform::Registry registry(*store, nullptr);
        const platform::LocalTime now = platform::local_time_from_epoch_ms(0);
        ClockAlarmList list;
        LoadClockAlarms(registry, now, list);
        registry.begin_batch();
        for (int i = 0; i < count; ++i) {
            ClockAlarmRecord record(now);
            record.name = u"역 " + std::u16string(1, static_cast<char16_t>(u'가' + i)) + u" 도착";
            record.use = 0;
            record.rang = true;
            record.ringDate = 19700101;
            AddClockAlarm(registry, list, record);
        }
        registry.end_batch(true);
    }
    ~AlarmStore() {
        store.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::unique_ptr<platform::SqliteRegistryStore> store;
};

// "SET_ARRIVAL_ALARM" rounds with range(0) arrival alarms stored: each the arrival's alarm looked
// up, an alarm written and the ringer told of it. Of one arrival (`newArrival` false), as the
// alarm page gives it: the first set adds its alarm and each round moves it. Or each round of an
// arrival that has no alarm yet, whose record is added, and taken out again between rounds so
// that every round finds range(0) stored; the alarm page of that arrival then asks for it, so the
// program, which sees the store changed behind it, reads it whole once outside the round, as it
// would when the clock removed an alarm.
void SetArrivalAlarmRounds(benchmark::State& state, bool newArrival) {
    AlarmStore stored(static_cast<int>(state.range(0)));
    if (stored.store == nullptr) {
        state.SkipWithError("no registry file");
        return;
    }
    Program program(stored.store.get());
    program.app = std::make_unique<CSubwayApp>(program.headless.platform(), program.options);
    if (!program.app->Start()) {
        state.SkipWithError("the program did not start");
        return;
    }
    RunSubwayFor(program.headless, 300);
    CSubwayHal* host = program.app->Host();
    platform::Registry* registry = program.headless.platform().registry;
    // Each command is a unit of the program's work, with its own bound on the store's write time.
    const auto command = [host, registry](const char16_t* name, const char16_t* argument = u"") {
        registry->start_write_unit();
        lqStringEx text(host, name);
        lqStringEx parameter(host, argument);
        _lqString result{};
        host->command_call(text.GetLqString(), parameter.GetLqString(), &result);
    };
    const std::string time = "PM 9:05";
    SubwayClassSetValue(nullptr, "SubwayClass.ArrivedAlarm_F.time", time.c_str(), static_cast<int>(time.size()));
    if (!newArrival) command(u"SET_ARRIVAL_ALARM");
    int round = 0;
    std::u16string title;
    for (auto _ : state) {
        if (newArrival) {
            state.PauseTiming();
            const std::string text = "arrival " + std::to_string(round++);
            title.assign(text.begin(), text.end());
            SubwayClassSetValue(nullptr, "SubwayClass.ArrivedAlarm_F.title", text.c_str(),
                                static_cast<int>(text.size()));
            state.ResumeTiming();
        }
        command(u"SET_ARRIVAL_ALARM");
        if (newArrival) {
            state.PauseTiming();
            const ClockAlarmList alarms = ReadClockAlarms(*registry, platform::local_time_from_epoch_ms(0));
            if (!alarms.empty()) registry->delete_key(platform::HKEY_CURRENT_USER, alarms.back()->KeyPath());
            command(u"GET_ARRIVAL_ALARM", title.c_str());
            state.ResumeTiming();
        }
    }
}

void BM_SetArrivalAlarmWithStoredAlarms(benchmark::State& state) { SetArrivalAlarmRounds(state, false); }
BENCHMARK(BM_SetArrivalAlarmWithStoredAlarms)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SetArrivalAlarmOfANewArrivalWithStoredAlarms(benchmark::State& state) { SetArrivalAlarmRounds(state, true); }
BENCHMARK(BM_SetArrivalAlarmOfANewArrivalWithStoredAlarms)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// The registry file with range(0) arrival alarms stored opened as the program opens it at its
// start: checked whole, every index against its table, before anything is read.
void BM_OpenRegistryFileWithStoredAlarms(benchmark::State& state) {
    AlarmStore stored(static_cast<int>(state.range(0)));
    if (stored.store == nullptr) {
        state.SkipWithError("no registry file");
        return;
    }
    for (auto _ : state) {
        std::string error;
        const auto opened = platform::SqliteRegistryStore::open(stored.folder / "registry.sqlite", &error);
        if (opened == nullptr || !opened->problem().empty() || !opened->repair().empty()) {
            state.SkipWithError("the registry file did not open whole");
            break;
        }
    }
}
BENCHMARK(BM_OpenRegistryFileWithStoredAlarms)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// The program's first second of virtual time from its start, with range(0) arrival alarms stored.
void BM_FirstSecondWithStoredAlarms(benchmark::State& state) {
    AlarmStore stored(static_cast<int>(state.range(0)));
    if (stored.store == nullptr) {
        state.SkipWithError("no registry file");
        return;
    }
    for (auto _ : state) {
        Program program(stored.store.get());
        program.app = std::make_unique<CSubwayApp>(program.headless.platform(), program.options);
        if (!program.app->Start()) {
            state.SkipWithError("the program did not start");
            break;
        }
        RunSubwayFor(program.headless, 1000);
        state.PauseTiming();
        program.app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSecondWithStoredAlarms)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
