// Every reader the program runs over the registry at start-up: the start-up settings, the recent
// searches of the capital area (with the line each entry shows), the clock's alarm records and
// the next free alarm id, and the device settings the bell obeys. Shared by the targets that fill
// a registry from the input and the one that takes the input as the registry file itself.
#pragma once

#include <cstdint>
#include <string>

#include "app/route/SubwayNetwork.h"
#include "app/shell/BellPlayer.h"
#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/InitInfo.h"
#include "app/shell/RecentSearchList.h"
#include "platform/registry.h"

inline constexpr std::uint32_t kStartupCity = 5;

inline void run_startup_readers(platform::Registry& registry) {
    // The network is loaded once, not per input: it is the program's own data, not outside input.
    static CSubwayNetwork* network = [] {
        auto* n = new CSubwayNetwork();
        n->LoadCity(kStartupCity);
        return n;
    }();
    CInitInfo info(registry);
    info.Load();
    CRecentSearchList recent(registry, *network, kStartupCity);
    recent.Load();
    for (int i = 0; i < recent.Size(); ++i) {
        if (const RecentSearchEntry* entry = recent.At(i)) FormatRecentEntry(*entry);
    }
    ClockAlarmList list;
    LoadClockAlarms(registry, platform::LocalTime{2024, 3, 13, 3, 7, 30, 0, 0}, list);
    NextFreeAlarmId(list);
    IsRingerSilent(registry);
    std::uint32_t volume = 0;
    if (ReadDeviceVolume(registry, &volume)) BellVolumeForDeviceVolume(volume);
}
