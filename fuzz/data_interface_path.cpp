// Data-interface paths and values: the content chooses the path texts that reach the
// "SubwayClass" callbacks, the values it writes, and (through the engine's buffers) nothing else.
// The input's first byte picks the callback and the value buffer's capacity; the rest, cut at
// its first zero byte, is the path, and for writes whatever follows that zero is the value. The
// state is fixed: a built-in city with a found route, both station indexes with results,
// station information, recent searches, settings and the alarm with two ringtones. The value
// buffer is exactly as large as its capacity, so any write beyond it is caught.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "app/route/StationInfo.h"
#include "app/route/SubwayNetwork.h"
#include "app/shell/ArrivalAlarm.h"
#include "app/shell/InitInfo.h"
#include "app/shell/SubwayDataInterface.h"
#include "platform/registry.h"
#include "platform/registry_memory.h"

namespace {

class FixedRecent final : public CRecentSearchAccess {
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

struct State {
    CSubwayNetwork network;
    CStationIndex allStations;
    CStationIndex recentStations;
    CStationInfo stationInfo;
    FixedRecent recent;
    platform::MemoryRegistryStore store;
    platform::Registry registry{store, nullptr};
    CInitInfo settings{registry};
    platform::Platform platform{};
    CArrivalAlarm alarm{platform};

    State() {
        network.LoadCity(3);
        const std::vector<CStationNode*>& stations = network.Stations();
        if (stations.size() >= 2) {
            RecentSearchEntry route;
            route.kind = kRecentSearchRoute;
            route.start = stations.front()->Name();
            route.arrival = stations.back()->Name();
            route.stations = 4;
            route.fare = 1200;
            route.time = 9;
            recent.entries.push_back(route);
            network.Query() = "mintime^" + route.start + "^" + route.arrival;
            network.RunRouteSearch();
            RecentSearchEntry station;
            station.start = stations[1]->Name();
            recent.entries.push_back(station);
        }
        network.BuildStationIndex(allStations);
        allStations.Search("3^100^");
        recentStations.AddStation(u"역", 1, 2, 0);
        recentStations.Search("3^101^");
        alarm.SetRingtoneList({{u"a.pkg", u"A"}, {u"b.pkg", u"B"}}, 1);
        ConnectSubwayDataInterface({&network, &allStations, &recentStations, &stationInfo, &recent, &settings, &alarm});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static State* state = new State();
    if (size < 1) return 0;
    // Reading station information empties what it hands out; refill so every run sees texts.
    state->stationInfo.Items() = {{u"1", u"출구 1"}, {u"2", std::u16string(300, u'가')}};

    const std::uint8_t selector = data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t zero = input.find('\0');
    const std::string path = input.substr(0, zero);
    const std::string value = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    switch (selector & 3) {
        case 0: {
            // Capacities from none to a little over the native's UTF-16 buffer.
            const int capacity = static_cast<int>((selector >> 2) * 17 % 1100);
            std::vector<unsigned char> buffer(static_cast<std::size_t>(capacity));
            FlashDataRelease release{};
            SubwayClassGetValue(nullptr, path.c_str(), buffer.empty() ? nullptr : buffer.data(), capacity, &release);
            break;
        }
        case 1: {
            // Exactly the value's bytes, without a zero after them: nothing past `length` is read.
            const std::vector<char> bytes(value.begin(), value.end());
            SubwayClassSetValue(nullptr, path.c_str(), bytes.data(), static_cast<int>(bytes.size()));
            break;
        }
        case 2:
            SubwayClassGetCount(nullptr, path.c_str());
            break;
        default: {
            int kind = 0;
            SubwayClassGetKind(nullptr, path.c_str(), &kind);
            break;
        }
    }
    return 0;
}
