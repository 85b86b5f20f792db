#pragma once

// The program's headless form: the same program on the headless platform (virtual clock,
// in-memory window surfaces), driven by a list of input events in the conformance format and
// photographed after every "Wait".
//
//   Subway --headless --content FILE --input EVENTS.json --screenshots DIR [--data-dir DIR]
//          [--registry-mount ro|rw|full] [--wait-ms N] [--start-time YYYY-MM-DDTHH:MM[:SS]]
//          [--first-frame-time FILE] [--cpu-limit MS] [--work-limit N] [--store-write-limit MS]
//          [--store-write-time MS] [--log-limit BYTES]
//
// The program first runs 500 ms of virtual time to show its first screen. Stylus events then go
// to the main window as the window system would deliver them; "TextInput" types into the edit
// control the content opened; keys F1 and F2 press the left and right soft keys of the menu bar
// shown; {"type": "SetClock", "time": "YYYY-MM-DDTHH:MM[:SS]"} sets the wall clock there, as a
// user sets the phone's clock, while virtual time and its timers go on unmoved. Each "Wait" lets N ms of virtual time pass (default 200) and writes
// DIR/frame-NNNN.png of the window (numbered from 0). After the last event the window is closed
// as a user closes it, so the program shuts down and saves its settings; the exit status is
// the program's. --data-dir keeps the registry (settings, recent searches, the clock's alarms) in
// DIR/registry.sqlite and the content's data files (the settings it keeps itself) beside it, so a
// later run with the same folder sees what this one stored; --registry-mount ro reaches that file
// as on a file system mounted read-only, full as on a disk without a free block (default rw: as
// the folder lets it be). --start-time sets the virtual clock's
// local time at the start (default 2024-01-01 00:00, a Monday); it moves with virtual time from
// there. --cpu-limit sets the thread CPU time in milliseconds that one call into the player (a
// frame step, an event) may use before the player stops the content's script (default 10000, a
// backstop under which the work bound decides; 0 for no limit). --store-write-limit sets the wall time in milliseconds that the registry's writes may
// take in one unit of the program's work (a message handled or a timer run) before further writes
// are refused until the next (default 2000, 0 for no limit); --store-write-time makes each write
// of the registry take at least that many milliseconds, as on a slow disk, so the bound can be
// tried whatever the disk's speed (default 0: as fast as the disk is). Standard output carries the
// program's trace, one line each, at most kSubwayLogUnitBytes of them in one unit of work and
// --log-limit bytes of them in the whole run (default kSubwayLogRunBytes, 64 MB):
//   command: NAME(ARGUMENT) -> ANSWER      a command of the content (the answer when it has one)
//   event: SUBWAY NAME [NUMBER] | NAME     an event sent to the content
//   stylus: down|move|up X,Y               a stylus event that reached the engine
//   data: SubwayClass.PATH = "TEXT" | N    a data-interface read and the value served
//   data: SubwayClass.PATH ! RESULT        a read that served nothing, with the answer
//   count: SubwayClass.OBJECT = N          a data-interface count
//   input panel: up|down|mode N            the on-screen keyboard the program asked for
//   sound: N samples, R Hz, C channel(s)   a decoded bell handed to the sound output
//   haptics: CALL(ARGUMENTS) -> RESULT[, OUTPUT]
//                                          a call of the vibration device (alarm patterns): the
//                                          library's answer and what it handed back (device,
//                                          capability, effect handle, duration); an effect block
//                                          shows as its size, "N-byte block"
//   led: set_device(INFO, LED N on|off|blink[, "FILE"]) -> true|false
//                                          a call of the notification-LED driver; LED 10 plays
//                                          the named vibration file (touch vibration)
//   touch sound: play_sound("PATH", FLAGS) -> true|false
//                                          a touch sound asked of the sound player
//   alarm: HH:MM TITLE (RINGTONE)          a clock alarm ringing at its minute
//   message box: Notiq2 "ARG"... -> ANSWER a notice of the message-box program (a ringing alarm
//                                          shows one), its arguments and its answer (-1: none;
//                                          the wait passes on the virtual clock)
//   <Trace> TEXT                           a trace() of the content, through the host's log filter;
//                                          one such line for each line of the traced text (every
//                                          carriage return and every line feed ends one)
//   log: the rest of this call's lines are dropped (N bytes written)
//                                          the unit of work wrote its bound: its later lines
//                                          are not written
//   log: the rest of this run's lines are dropped (N bytes written)
//                                          the run wrote its bound: no later line of the trace
//                                          is written
//   engine heap: N bytes, peak M           last line: the engine heap's bytes in use after the last
//                                          event and the most in use after any event (sampled
//                                          after the first screen and after each event)
//
// --first-frame-time FILE writes when the window first showed a frame, for measuring start-up:
//   first_frame_monotonic_ns N     the monotonic clock (CLOCK_MONOTONIC) at that moment, to set
//                                  against the time the process was started by its parent
//   first_frame_after_start_ms M   the same moment after the process's start as the kernel
//                                  records it (in its clock ticks, 10 ms here)
//   first_frame_cpu_us C           the processor time all the process's threads had used by then

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHeadlessDevices.h"
#include "platform/clock.h"
#include "platform/registry_sqlite.h"

struct SubwayHeadlessOptions {
    std::filesystem::path programFolder;  // StationInfo.zip, the MP3 library, ringtones
    std::filesystem::path content;
    std::filesystem::path input;
    std::filesystem::path screenshots;
    std::filesystem::path dataDir;  // empty: the registry and data files last for this run only
    // The registry file reached as the folder lets it be, as on a read-only mount or as on a full disk.
    platform::RegistryFileAccess registryAccess = platform::RegistryFileAccess::as_is;
    std::filesystem::path firstFrameTime;  // empty: not written
    std::uint32_t waitMs = 200;
    std::optional<platform::LocalTime> startTime;  // empty: the virtual clock's own start
    std::string buildDate;
    std::string buildTime;
    std::uint32_t cpuLimitMs = kSubwayCpuLimitMs;                // the player's CPU-time net for one call into it
    std::uint32_t workLimit = 0;                                 // the bound on its work (0: the engine's own)
    std::uint32_t storeWriteLimitMs = kSubwayStoreWriteLimitMs;  // the registry's write time in one unit
    std::uint32_t storeWriteTimeMs = 0;  // the least wall time each write of the registry takes (0: the disk's own)
    std::uint64_t logRunBytes = kSubwayLogRunBytes;  // what the whole run may write to the log
};

namespace platform {
class HeadlessPlatform;
}

// Lets `ms` of virtual time pass for a program on `headless`, handling posted messages and
// paints between timers as the real loop would; stops early once the program has quit.
void RunSubwayFor(platform::HeadlessPlatform& headless, std::uint32_t ms);

// Reads the arguments after "--headless". False with a one-line reason.
bool ParseSubwayHeadlessArguments(const std::vector<std::string>& arguments, SubwayHeadlessOptions* options,
                                  std::string* error);

// Runs the program; the process's exit status. Problems with the files named are reported as
// one line on standard error with status 1.
int RunSubwayHeadless(const SubwayHeadlessOptions& options);
