#include "app/shell/SubwayHeadless.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHal.h"
#include "app/shell/SubwayHeadlessDevices.h"
#include "platform/device_settings.h"
#include "platform/files.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/input_script.h"
#include "platform/headless/png_canvas.h"
#include "platform/headless/recording_launcher.h"
#include "platform/headless/slow_registry_store.h"
#include "platform/messages.h"
#include "platform/registry_memory.h"
#include "platform/registry_sqlite.h"
#include "platform/utf.h"

namespace {

// Event files larger than this are refused before they are read.
constexpr std::uintmax_t kMaxInputBytes = 16u << 20;
constexpr std::uint32_t kMaxWaitMs = 60000;
// Time moves in steps of this size while a wait passes, so posted messages and paints are
// handled between timers as the real loop would.
constexpr std::uint32_t kSliceMs = 5;
// The program gets this long to show its first screen before the events start, and to close
// after they end.
constexpr std::uint32_t kSettleMs = 500;
constexpr std::uint32_t kCloseLimitMs = 5000;
// The virtual phone's free memory.
constexpr std::uint64_t kHeadlessFreeMemory = 64u << 20;
// Virtual keys the headless form gives meaning: the two soft keys.
constexpr std::int32_t kEngineKeyF1 = 192, kEngineKeyF2 = 193;

int Fail(const std::string& line) {
    std::fprintf(stderr, "Subway: %s\n", line.c_str());
    return 1;
}

bool ReadText(const std::filesystem::path& file, std::string* text) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxInputBytes) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The stylus point as a mouse message carries it: 16 bits a coordinate. A point beyond them is
// held at the edge, so it stays outside the window instead of wrapping into it.
intptr_t PointerLparam(const InputStep& step) {
    constexpr std::int32_t kLow = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int16_t>::max();
    return platform::make_lparam(std::clamp(step.x, kLow, kHigh), std::clamp(step.y, kLow, kHigh));
}

void Apply(platform::HeadlessPlatform& headless, CSubwayApp& app, const InputStep& step) {
    platform::WindowSystem& windows = headless.windows();
    const platform::WindowHandle window = app.MainWindow();
    switch (step.kind) {
        case InputKind::MouseMove:
            windows.send_message(window, platform::WM_MOUSEMOVE, 0, PointerLparam(step));
            break;
        case InputKind::MouseDown:
            windows.send_message(window, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, PointerLparam(step));
            break;
        case InputKind::MouseUp:
            windows.send_message(window, platform::WM_LBUTTONUP, 0, PointerLparam(step));
            break;
        case InputKind::TextInput:
            if (headless.edit().is_open()) {
                headless.edit().type(platform::utf8_to_utf16(step.text));
            } else {
                std::fprintf(stderr, "Subway: typed text with no text entry open: %s\n", step.text.c_str());
            }
            break;
        case InputKind::Compose:
            if (headless.edit().is_open()) headless.edit().compose(platform::utf8_to_utf16(step.text));
            break;
        case InputKind::KeyDown: {
            const platform::MenuBarSpec* bar = headless.shell().current_bar();
            if ((step.key == kEngineKeyF1 || step.key == kEngineKeyF2) && bar != nullptr) {
                const platform::SoftKey& key = step.key == kEngineKeyF1 ? bar->left : bar->right;
                if (!key.hidden && key.command != 0) windows.send_message(window, platform::WM_COMMAND, key.command, 0);
            } else {
                windows.send_message(window, platform::WM_KEYDOWN, static_cast<uintptr_t>(step.key), 0);
            }
            break;
        }
        case InputKind::SetClock:
            headless.clock().set_local_time(step.time);
            break;
        case InputKind::KeyUp:
        case InputKind::Wait:
            break;
        case InputKind::Unsupported:
        default:  // events the program has no counterpart for
            std::fprintf(stderr, "Subway: skipped input event %s\n", step.name.c_str());
            break;
    }
    headless.windows().pump();
}

bool Screenshot(platform::HeadlessPlatform& headless, const CSubwayApp& app, const std::filesystem::path& folder,
                int index) {
    platform::Canvas565 surface;
    if (!headless.windows().window_surface(app.MainWindow(), &surface)) return false;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", index);
    std::string error;
    if (!platform::write_png(surface, folder / name, &error)) {
        std::fprintf(stderr, "Subway: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The engine heap's use as the player reports it: bytes in use when last sampled and the most
// seen at any sample. The run samples after the first screen and after every input event.
struct EngineHeapWatch {
    std::uint32_t inUse = 0;
    std::uint32_t peak = 0;
    void Sample(const CSubwayApp& app) {
        CSubwayHal* hal = app.Host();
        lqCore* engine = hal != nullptr ? hal->GetEngine() : nullptr;
        std::uint32_t freeBytes = 0;
        std::uint32_t totalBytes = 0;
        if (engine == nullptr || px_player_get_memory_usage(engine, &freeBytes, &totalBytes) != PX_OK) return;
        inUse = totalBytes - std::min(freeBytes, totalBytes);
        peak = std::max(peak, inUse);
    }
};

// The process's start as the kernel records it (field 22 of /proc/self/stat, in clock ticks since
// boot) on the boot-time clock; null when it cannot be read.
std::optional<std::chrono::nanoseconds> ProcessStartSinceBoot() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) is in parentheses and may hold blanks: count from after it.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i < 22) continue;
        const long ticks = ::sysconf(_SC_CLK_TCK);
        if (ticks <= 0) return std::nullopt;
        return std::chrono::nanoseconds(std::stoull(field) * (1000000000ull / static_cast<unsigned long long>(ticks)));
    }
    return std::nullopt;
}

void WriteFirstFrameTime(platform::HeadlessPlatform& headless, const std::filesystem::path& file) {
    const auto shown = headless.windows().first_present();
    std::ofstream out(file);
    if (!shown) {
        out << "no frame was shown\n";
        return;
    }
    using std::chrono::duration_cast;
    const auto monotonic = duration_cast<std::chrono::nanoseconds>(shown->time.time_since_epoch());
    out << "first_frame_monotonic_ns " << monotonic.count() << "\n";
    // The boot-time clock at the frame: the monotonic clock's offset to it now, added to the frame.
    timespec boot{}, mono{};
    const auto start = ProcessStartSinceBoot();
    if (start && ::clock_gettime(CLOCK_BOOTTIME, &boot) == 0 && ::clock_gettime(CLOCK_MONOTONIC, &mono) == 0) {
        const auto offset =
            std::chrono::seconds(boot.tv_sec - mono.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec - mono.tv_nsec);
        const auto after = monotonic + offset - *start;
        out << "first_frame_after_start_ms " << duration_cast<std::chrono::milliseconds>(after).count() << "\n";
    }
    out << "first_frame_cpu_us " << duration_cast<std::chrono::microseconds>(shown->process_cpu).count() << "\n";
}

}  // namespace

void RunSubwayFor(platform::HeadlessPlatform& headless, std::uint32_t ms) {
    headless.windows().pump();
    for (std::uint32_t passed = 0; passed < ms && !headless.windows().quit_seen(); passed += kSliceMs) {
        headless.advance(std::min(kSliceMs, ms - passed));
        headless.windows().pump();
    }
}

bool ParseSubwayHeadlessArguments(const std::vector<std::string>& arguments, SubwayHeadlessOptions* options,
                                  std::string* error) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (!hasValue) {
            *error = "unexpected argument " + a;
            return false;
        }
        // A second copy of an option would silently win over the first: neither is taken.
        if (!seen.insert(a).second) {
            *error = a + " given twice";
            return false;
        }
        const std::string& value = arguments[++i];
        if (a == "--content") {
            options->content = value;
        } else if (a == "--input") {
            options->input = value;
        } else if (a == "--screenshots") {
            options->screenshots = value;
        } else if (a == "--data-dir") {
            options->dataDir = value;
        } else if (a == "--registry-mount") {
            if (value != "ro" && value != "rw" && value != "full") {
                *error = "--registry-mount takes ro, rw or full";
                return false;
            }
            options->registryAccess = value == "ro"     ? platform::RegistryFileAccess::read_only_mount
                                      : value == "full" ? platform::RegistryFileAccess::full_disk
                                                        : platform::RegistryFileAccess::as_is;
        } else if (a == "--first-frame-time") {
            options->firstFrameTime = value;
        } else if (a == "--start-time") {
            platform::LocalTime start;
            if (!parse_local_time(value, &start)) {
                *error = "--start-time takes a local time YYYY-MM-DDTHH:MM[:SS]";
                return false;
            }
            options->startTime = start;
        } else if (a == "--wait-ms") {
            char* end = nullptr;
            const long ms = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || ms < 1 || ms > static_cast<long>(kMaxWaitMs)) {
                *error = "--wait-ms takes a number from 1 to 60000";
                return false;
            }
            options->waitMs = static_cast<std::uint32_t>(ms);
        } else if (a == "--cpu-limit") {
            if (!ParseSubwayCpuLimit(value, &options->cpuLimitMs)) {
                *error = "--cpu-limit takes milliseconds from 0 to 3600000";
                return false;
            }
        } else if (a == "--store-write-limit") {
            if (!ParseSubwayCpuLimit(value, &options->storeWriteLimitMs)) {
                *error = "--store-write-limit takes milliseconds from 0 to 3600000";
                return false;
            }
        } else if (a == "--store-write-time") {
            if (!ParseSubwayCpuLimit(value, &options->storeWriteTimeMs)) {
                *error = "--store-write-time takes milliseconds from 0 to 3600000";
                return false;
            }
        } else if (a == "--work-limit") {
            if (!ParseSubwayWorkLimit(value, &options->workLimit)) {
                *error = "--work-limit takes a number from 1 to 4294967295";
                return false;
            }
        } else if (a == "--log-limit") {
            std::uint32_t bytes = 0;
            if (!ParseSubwayWorkLimit(value, &bytes)) {
                *error = "--log-limit takes bytes from 1 to 4294967295";
                return false;
            }
            options->logRunBytes = bytes;
        } else {
            *error = "unexpected argument " + a;
            return false;
        }
    }
    if (options->content.empty() || options->input.empty() || options->screenshots.empty()) {
        *error = "--headless needs --content FILE, --input EVENTS.json and --screenshots DIR";
        return false;
    }
    return true;
}

namespace {

// A folder of its own under the system's temporary folder, removed with everything in it.
struct ScratchFolder {
    std::filesystem::path path;
    // False with `*error` naming the folder it could not make and why.
    bool Make(std::string* error) {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) {
            *error = "no temporary folder for this run's data: " + ec.message();
            return false;
        }
        std::random_device random;
        std::filesystem::path candidate;
        for (int attempt = 0; attempt < 16; ++attempt) {
            candidate = base / ("subway-data-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, ec)) {
                path = candidate;
                return true;
            }
            // A name another run took is tried again under another; any other failure is the folder's.
            if (ec) break;
        }
        if (!ec) ec = std::make_error_code(std::errc::file_exists);
        *error = "cannot create " + candidate.string() + ": " + ec.message();
        return false;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int RunSubwayHeadless(const SubwayHeadlessOptions& options) {
    std::error_code ec;
    const std::filesystem::path content = std::filesystem::absolute(options.content, ec);
    if (ec || !std::filesystem::is_regular_file(content, ec))
        return Fail("no content file " + options.content.string());
    std::string script;
    if (!ReadText(options.input, &script)) return Fail("cannot read " + options.input.string());
    std::vector<InputStep> steps;
    std::string error;
    if (!parse_input_script(script, &steps, &error)) return Fail(options.input.string() + ": " + error);
    if (!platform::make_folder(options.screenshots, &error)) return Fail(error);

    // A registry file that cannot be opened, or only read, leaves the program running on what
    // could be read; the program says once that nothing will be saved. Damage mended at the open
    // is said once too.
    std::unique_ptr<platform::SqliteRegistryStore> store;
    std::string settingsProblem;
    std::string registryRepair;
    if (!options.dataDir.empty()) {
        if (!platform::make_folder(options.dataDir, &error)) return Fail(error);
        const std::filesystem::path file = options.dataDir / "registry.sqlite";
        store = platform::SqliteRegistryStore::open(file, &error, options.registryAccess);
        if (store == nullptr || !store->problem().empty()) settingsProblem = file.string() + ": " + error;
        if (store != nullptr && !store->repair().empty()) registryRepair = file.string() + ": " + store->repair();
    }

    // The content's data files go to the data folder too. Without one they last for this run only,
    // like the registry: left in the program's folder (where the phone keeps them) they would
    // reach every later run of the same build.
    ScratchFolder scratch;
    std::filesystem::path dataFolder = options.dataDir;
    if (dataFolder.empty()) {
        if (!scratch.Make(&error)) return Fail(error);
        dataFolder = scratch.path;
    }

    // A disk of a known speed in place of this one's: the store underneath is the registry file,
    // or the platform's memory, made once the platform is.
    platform::MemoryRegistryStore memory;
    std::unique_ptr<platform::SlowRegistryStore> slow;
    platform::RegistryStore* kept = store.get();
    if (options.storeWriteTimeMs > 0) {
        slow = std::make_unique<platform::SlowRegistryStore>(kept != nullptr ? *kept : memory,
                                                             std::chrono::milliseconds(options.storeWriteTimeMs));
        kept = slow.get();
    }

    // Content files are looked up in the content's folder; the program's own files beside it.
    platform::HeadlessPlatform headless(content.parent_path(), kept);
    if (options.startTime) headless.clock().set_local_time(*options.startTime);
    // The virtual phone comes with its own settings (volume, touch feedback), as the desktop does.
    platform::seed_device_settings(headless.registry());
    platform::StreamDebugOutput stream(stdout);
    CBoundedLog out(stream, kSubwayLogUnitBytes, options.logRunBytes);
    platform::Platform platform = headless.platform();
    platform.debug = &out;
    // The phone's devices answer as the headless platform's recorders do, and each call is a line.
    CTracingHaptics haptics(headless.haptics(), out);
    CTracingLedDriver leds(headless.leds(), out);
    CTracingSoundPlayer sounds(headless.sounds(), out);
    platform.haptics = &haptics;
    platform.leds = &leds;
    platform.sounds = &sounds;
    platform::RecordingProgramLauncher recordingLauncher(&headless.clock());
    CTracingLauncher launcher(recordingLauncher, out);

    SubwayAppOptions appOptions;
    appOptions.programFolder = options.programFolder;
    appOptions.contentFile = content;
    appOptions.dataFolder = dataFolder;
    appOptions.buildDate = options.buildDate;
    appOptions.buildTime = options.buildTime;
    appOptions.launcher = &launcher;
    appOptions.freeMemory = [] { return kHeadlessFreeMemory; };
    appOptions.trace = true;
    appOptions.cpuLimitMs = options.cpuLimitMs;
    appOptions.workLimit = options.workLimit;
    appOptions.settingsProblem = settingsProblem;
    appOptions.registryRepair = registryRepair;
    appOptions.storeWriteLimitMs = options.storeWriteLimitMs;
    appOptions.onWorkUnit = [&out] { out.StartUnit(); };

    CSubwayApp app(platform, appOptions);
    // Nothing here asks for one instance only, so a refused start is a failure of the run.
    if (!app.Start()) return Fail("the program did not start");
    // The phone's program would run on with an empty window; a scripted run has nothing to show.
    if (!app.HasContent()) return Fail(app.ContentProblem());

    RunSubwayFor(headless, kSettleMs);
    EngineHeapWatch heap;
    heap.Sample(app);
    int shots = 0;
    for (const InputStep& step : steps) {
        if (headless.windows().quit_seen()) break;
        Apply(headless, app, step);
        if (step.kind == InputKind::Wait) {
            RunSubwayFor(headless, options.waitMs);
            if (!headless.windows().quit_seen()) Screenshot(headless, app, options.screenshots, shots++);
        }
        if (!headless.windows().quit_seen()) heap.Sample(app);
    }
    // The events are over: the window is closed as a user would close it.
    if (!headless.windows().quit_seen()) {
        headless.windows().post_message(app.MainWindow(), platform::WM_CLOSE, 0, 0);
        RunSubwayFor(headless, kCloseLimitMs);
    }
    if (!options.firstFrameTime.empty()) WriteFirstFrameTime(headless, options.firstFrameTime);
    std::fflush(stdout);
    std::printf("engine heap: %u bytes, peak %u\n", heap.inUse, heap.peak);
    std::fflush(stdout);
    // The player stopped the content and the program closed itself: it says why.
    if (!app.ContentProblem().empty()) return Fail(app.ContentProblem());
    return headless.windows().quit_seen() ? headless.windows().quit_code() : 0;
}
