// The recent searches a run of the program left in its data folder, read back through the
// program's own list.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/route/SubwayNetwork.h"
#include "app/shell/InitInfo.h"
#include "app/shell/RecentSearchList.h"
#include "platform/registry.h"
#include "platform/registry_sqlite.h"

namespace program_test {

// The registry file a run left in its data folder `data`, or null when it cannot be opened.
inline std::unique_ptr<platform::SqliteRegistryStore> OpenDataRegistry(const std::filesystem::path& data) {
    std::string error;
    return platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
}

// The capital area's entries, newest first, as "START" or "START > ARRIVAL"; empty when the
// registry file cannot be opened.
inline std::vector<std::string> StoredRecentSearches(const std::filesystem::path& data) {
    std::unique_ptr<platform::SqliteRegistryStore> store = OpenDataRegistry(data);
    std::vector<std::string> entries;
    if (store == nullptr) return entries;
    platform::Registry registry(*store, nullptr);
    CSubwayNetwork network;
    network.SelectCity(kDefaultCity);
    CRecentSearchList list(registry, network, kDefaultCity);
    for (int i = 0; i < list.GetCount(); ++i) {
        const RecentSearchEntry* entry = list.At(i);
        entries.push_back(entry->start + (entry->kind == kRecentSearchRoute ? " > " + entry->arrival : ""));
    }
    return entries;
}

}  // namespace program_test
