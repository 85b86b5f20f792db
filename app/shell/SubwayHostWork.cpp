/*
 * Samples the store's, the archive's and the log's running counters, takes the difference of two
 * samples, and weighs such a difference into one charge in the engine's units. A caller samples
 * before and after a command or call, passes the difference (with its own walked count set) to the
 * charge, and every step of the charge saturates rather than wraps.
 */
#include "app/shell/SubwayHostWork.h"

#include <initializer_list>

#include "app/route/StationInfo.h"
#include "platform/debug_output.h"
#include "platform/registry.h"

// A source that is null leaves its fields at zero.
SubwayHostWork SampleSubwayWork(const SubwayWorkSources& sources) {
    SubwayHostWork now;
    if (sources.registry != nullptr) {
        const platform::Registry::Traffic& traffic = sources.registry->traffic();
        now.storeWrites = traffic.writes;
        now.storeCommits = traffic.commits;
        now.storeLookups = traffic.lookups;
        now.storeValues = traffic.values_read;
    }
    if (sources.stationInfo != nullptr) {
        now.filesRead = sources.stationInfo->ReadsSoFar().files;
        now.bytesRead = sources.stationInfo->ReadsSoFar().bytes;
    }
    if (sources.log != nullptr) now.linesLogged = sources.log->kept().lines;
    return now;
}

// Each field is after minus before, walked included, so a walked count the caller set on `after`
// passes through.
SubwayHostWork SubwayWorkSince(const SubwayHostWork& before, const SubwayHostWork& after) {
    SubwayHostWork since;
    since.storeWrites = after.storeWrites - before.storeWrites;
    since.storeCommits = after.storeCommits - before.storeCommits;
    since.storeLookups = after.storeLookups - before.storeLookups;
    since.storeValues = after.storeValues - before.storeValues;
    since.filesRead = after.filesRead - before.filesRead;
    since.bytesRead = after.bytesRead - before.bytesRead;
    since.linesLogged = after.linesLogged - before.linesLogged;
    since.walked = after.walked - before.walked;
    return since;
}

std::uint32_t SubwayHostWorkCharge(std::uint32_t itemWork, const SubwayHostWork& work) {
    // Each term saturates on its own, so no count wraps into a small charge.
    const auto times = [](std::uint64_t count, std::uint64_t units) {
        // Returns UINT64_MAX where the product would overflow; for example 3 writes at 1 << 14
        // give 49152.
        return count != 0 && units > UINT64_MAX / count ? UINT64_MAX : count * units;
    };
    std::uint64_t total = 0;
    for (const std::uint64_t term :
         {times(work.storeCommits, kSubwayStoreCommitWork), times(work.storeWrites, kSubwayStoreWriteWork),
          times(work.storeLookups, kSubwayStoreLookupWork), times(work.storeValues, kSubwayStoreValueWork),
          times(work.filesRead, kSubwayFileReadWork), times(work.bytesRead, kSubwayFileByteWork),
          times(work.linesLogged, kSubwayLoggedReadWork), times(work.walked, itemWork)}) {
        // The sum clamps at UINT64_MAX, so one huge term cannot wrap the total.
        total = term > UINT64_MAX - total ? UINT64_MAX : total + term;
    }
    // For example 10 commits at 5 << 16 give 3,276,800, well under the 32-bit cap.
    return total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}
