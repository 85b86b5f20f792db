#pragma once

// What the program's work for a script costs that script (px_player_charge_host_work): each UI
// command and each data-interface call reports what it did (the store's writes and reads, the
// station-information archive's files and bytes, the log's lines, the items of its own data it
// walked), and one charge turns that into the engine's units (a byte walked is one, about a
// tenth of a nanosecond of a release build's CPU time). The weights are sized so that a unit of
// each takes about what a unit of the engine's own work takes: a script repeating any command or
// call stops at the host call's bound after about the time a loop of plain actions takes, and a
// frame of thousands of cheap ones runs to its end.

#include <cstdint>

class CStationInfo;

namespace platform {
class DebugOutput;
class Registry;
}  // namespace platform

struct SubwayHostWork {
    std::uint64_t storeWrites = 0;   // writes the store took (values set or deleted, keys made)
    std::uint64_t storeCommits = 0;  // transactions they made (each write outside a batch, a batch)
    std::uint64_t storeLookups = 0;  // keys opened, values and names read, keys read in one pass
    std::uint64_t storeValues = 0;   // values such a pass read
    std::uint64_t filesRead = 0;     // the station-information archive opened and its directory read
    std::uint64_t bytesRead = 0;     // bytes of station files taken out of it and parsed
    std::uint64_t linesLogged = 0;   // lines the log kept (device calls, the program's own lines)
    std::uint64_t walked = 0;        // items of the caller's own data walked (its row says which)
};

// The store (measured on the headless program's SQLite registry): a transaction committed, each
// value written in it, a lookup (a statement run), each value a pass over a key read.
inline constexpr std::uint32_t kSubwayStoreCommitWork = 5u << 16;
inline constexpr std::uint32_t kSubwayStoreWriteWork = 1u << 14;
inline constexpr std::uint32_t kSubwayStoreLookupWork = 7u << 15;
inline constexpr std::uint32_t kSubwayStoreValueWork = 1u << 14;
// The archive opened and its directory read; each byte of a station file taken out, converted and
// parsed.
inline constexpr std::uint32_t kSubwayFileReadWork = 3u << 18;
inline constexpr std::uint32_t kSubwayFileByteWork = 3u << 6;
// A line the headless log writes (while it writes: a log past its bound costs nothing).
inline constexpr std::uint32_t kSubwayLoggedReadWork = 1u << 15;
// The line of a data-interface read the headless log writes: a short line of its path and value,
// made and written. It weighs a quarter of a command's line, which names the command, its
// arguments and what the devices did: weighed as much, a frame of reads the log writes was charged
// twice its time and cut at half the time of a nest of plain actions.
inline constexpr std::uint32_t kSubwayLoggedDataReadWork = kSubwayLoggedReadWork / 4;
// A command of the dispatcher itself, whatever it does: its argument converted to UTF-16 and to
// the code page, its row found, its line for the log made and its answer converted back, about as
// much again as the engine charges for handing it over.
inline constexpr std::uint32_t kSubwayCommandWork = 3u << 12;

// Where the work is counted; any may be absent (nothing counted there).
struct SubwayWorkSources {
    const platform::Registry* registry = nullptr;
    const CStationInfo* stationInfo = nullptr;
    const platform::DebugOutput* log = nullptr;
};

// What the sources have counted so far (walked stays 0), and the difference between two looks.
SubwayHostWork SampleSubwayWork(const SubwayWorkSources& sources);
SubwayHostWork SubwayWorkSince(const SubwayHostWork& before, const SubwayHostWork& after);

// Each thing `work` reports at its weight, its walked items at `itemWork` each; saturating.
std::uint32_t SubwayHostWorkCharge(std::uint32_t itemWork, const SubwayHostWork& work);
