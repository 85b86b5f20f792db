// Fixtures of the settings suites: a small network whose station names are known, a registry
// store that can be told to refuse writes, and text helpers for registry paths.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/route/CityTables.h"
#include "app/route/RouteRequest.h"
#include "app/route/SubwayNetwork.h"
#include "lumiq/codepage.h"
#include "platform/registry.h"
#include "platform/registry_memory.h"
#include "route/route_fixtures.h"

namespace settings_test {

// Wraps the in-memory store; while `fail_writes` is set (or once `writes_left` runs out) every
// value write answers ERROR_CANTWRITE, as a full or read-only store would.
class FlakyRegistryStore : public platform::MemoryRegistryStore {
public:
    bool fail_writes = false;
    int writes_left = -1;  // -1: unlimited

    platform::RegResult set_value(platform::RegKey root, const std::u16string& path, const std::u16string& name,
                                  const platform::RegistryValue& value) override {
        if (fail_writes || writes_left == 0) return platform::ERROR_CANTWRITE;
        if (writes_left > 0) --writes_left;
        return MemoryRegistryStore::set_value(root, path, name, value);
    }
};

// One line of stations "S00", "S01", ... in city `city`.
class NumberedCity {
public:
    NumberedCity(std::uint32_t city, int stations) : tables_(city) {
        std::vector<route_test::Stop> stops;
        for (int i = 0; i < stations; ++i) {
            names_.push_back((i < 10 ? "S0" : "S") + std::to_string(i));
            stops.push_back(route_test::S(names_.back().c_str(), i + 1 < stations ? 20 : kRouteNone,
                                          i + 1 < stations ? 10 : kRouteNone));
        }
        tables_.LineFrom(10, stops);
        network_ = std::make_unique<CSubwayNetwork>(&tables_);
        network_->SelectCity(city);
    }
    CSubwayNetwork& network() { return *network_; }
    const std::string& name(int i) const { return names_[static_cast<std::size_t>(i)]; }

private:
    std::deque<std::string> names_;
    route_test::CTestCity tables_;
    std::unique_ptr<CSubwayNetwork> network_;
};

inline std::u16string Wide(const char* cp949) {
    std::u16string out(256, u'\0');
    out.resize(static_cast<std::size_t>(MultiByte2WideChar(cp949, -1, out.data(), 256)));
    return out;
}

inline std::u16string RecentKeyOf(std::uint32_t city) {
    return u"Software\\Halvorn\\Tramwise\\RecentSearch\\" + Wide(CityName(city)) + u"\\";
}

// A value as raw bytes, for values another program (or damage) left behind.
inline void PutRaw(platform::Registry& registry, platform::RegKey root, const std::u16string& path,
                   const std::u16string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
    platform::RegKey key = 0;
    ASSERT_EQ(registry.create_key(root, path, &key), platform::ERROR_SUCCESS);
    ASSERT_EQ(registry.set_value(key, name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
              platform::ERROR_SUCCESS);
    registry.close_key(key);
}

inline void PutString(platform::Registry& registry, platform::RegKey root, const std::u16string& path,
                      const std::u16string& name, const std::u16string& text) {
    platform::RegKey key = 0;
    ASSERT_EQ(registry.create_key(root, path, &key), platform::ERROR_SUCCESS);
    ASSERT_EQ(registry.set_string(key, name, text), platform::ERROR_SUCCESS);
    registry.close_key(key);
}

// The REG_SZ text of a value (without its zero), or "<missing>" / "<type N>".
inline std::u16string GetString(platform::Registry& registry, platform::RegKey root, const std::u16string& path,
                                const std::u16string& name) {
    platform::RegKey key = 0;
    if (registry.open_key(root, path, &key) != platform::ERROR_SUCCESS) return u"<missing>";
    std::uint8_t bytes[1024];
    std::uint32_t size = sizeof bytes, type = 0;
    const auto result = registry.query_value(key, name, &type, bytes, &size);
    registry.close_key(key);
    if (result != platform::ERROR_SUCCESS) return u"<missing>";
    if (type != platform::REG_SZ) return u"<type " + Wide(std::to_string(type).c_str()) + u">";
    std::u16string text;
    for (std::uint32_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

// The recent searches as a plain list, newest first.
class FakeRecent final : public CRecentSearchAccess {
public:
    std::deque<RecentSearchEntry> entries;
    bool AddSearch(const RecentSearchEntry& entry) override {
        entries.push_front(entry);
        return true;
    }
    int GetCount() override { return static_cast<int>(entries.size()); }
    const RecentSearchEntry* At(int n) override {
        return n >= 0 && n < GetCount() ? &entries[static_cast<std::size_t>(n)] : nullptr;
    }
};

}  // namespace settings_test
