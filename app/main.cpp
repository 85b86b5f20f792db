// Subway: the route finder. Without arguments it opens its window on the desktop; with
// --headless it runs on the headless platform under scripted input (app/shell/SubwayHeadless.h).
//
//   Subway
//   Subway --headless --content FILE --input EVENTS.json --screenshots DIR [--data-dir DIR] [--wait-ms N]
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/files.h"
#include "platform/posix_launcher.h"
#include "platform/registry_sqlite.h"

namespace {

// One instance per user: the first holds a lock on a file beside its registry until it ends.
// The descriptor is left open on purpose; the lock goes with the process.
bool ClaimSingleInstance() {
    std::string error;
    const std::filesystem::path registry = platform::default_registry_file(&error);
    if (registry.empty()) return true;
    const std::filesystem::path lock = registry.parent_path() / "Subway.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A display the window can open on: an X or Wayland session, or a video driver the user chose
// for SDL. Without one SDL may still find a console driver and open nothing anyone sees.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

int RunDesktop() {
    if (!HasDisplay()) {
        std::fprintf(stderr, "Subway: no display to open the window on (DISPLAY is not set); see --headless\n");
        return 1;
    }
    std::string error;
    std::unique_ptr<platform::DesktopPlatform> desktop = platform::DesktopPlatform::create(&error);
    if (desktop == nullptr) {
        std::fprintf(stderr, "Subway: no display to open the window on (%s)\n", error.c_str());
        return 1;
    }
    platform::PosixProgramLauncher launcher(platform::executable_folder());
    SubwayAppOptions options;
    options.programFolder = platform::executable_folder();
    options.buildDate = __DATE__;
    options.buildTime = __TIME__;
    options.launcher = &launcher;
    options.claimSingleInstance = ClaimSingleInstance;
    CSubwayApp app(desktop->platform(), options);
    if (!app.Start()) return 0;
    return app.Run();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return RunDesktop();
    if (arguments[0] != "--headless") {
        std::fprintf(stderr,
                     "Subway: unexpected argument %s (usage: Subway [--headless --content FILE --input "
                     "EVENTS.json --screenshots DIR [--data-dir DIR] [--wait-ms N]])\n",
                     arguments[0].c_str());
        return 2;
    }
    SubwayHeadlessOptions options;
    std::string error;
    if (!ParseSubwayHeadlessArguments({arguments.begin() + 1, arguments.end()}, &options, &error)) {
        std::fprintf(stderr, "Subway: %s\n", error.c_str());
        return 2;
    }
    options.programFolder = platform::executable_folder();
    options.buildDate = __DATE__;
    options.buildTime = __TIME__;
    return RunSubwayHeadless(options);
}
