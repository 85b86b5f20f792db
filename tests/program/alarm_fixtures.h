// The clock's alarms a run of the program left in its registry file, read back as the clock
// reads them, and how many values each alarm's key holds.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/ClockAlarmRinger.h"
#include "platform/registry.h"
#include "platform/registry_sqlite.h"

namespace program_test {

// The records of the clock's store in `registryFile`, sorted by id; empty when the file cannot
// be opened.
inline ClockAlarmList StoredClockAlarms(const std::filesystem::path& registryFile) {
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(registryFile, &error);
    if (store == nullptr) return {};
    platform::Registry registry(*store, nullptr);
    return ReadClockAlarms(registry, platform::LocalTime{});
}

// The number of values under each alarm's key, by the key's name.
inline std::map<std::u16string, int> StoredAlarmValueCounts(const std::filesystem::path& registryFile) {
    std::map<std::u16string, int> counts;
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(registryFile, &error);
    if (store == nullptr) return counts;
    std::u16string name;
    for (std::uint32_t i = 0;
         store->subkey_at(platform::HKEY_CURRENT_USER, kClockAlarmStoreKey, i, &name) == platform::ERROR_SUCCESS; ++i) {
        const std::u16string path = std::u16string(kClockAlarmStoreKey) + u"\\" + name;
        int values = 0;
        std::u16string valueName;
        platform::RegistryValue value;
        while (store->value_at(platform::HKEY_CURRENT_USER, path, static_cast<std::uint32_t>(values), &valueName,
                               &value) == platform::ERROR_SUCCESS) {
            ++values;
        }
        counts[name] = values;
    }
    return counts;
}

}  // namespace program_test
