// Route totals: display rounding, the fare rules of each city, and the express expansion of
// city 5. Fares always use the distance of the shortest-distance pass, whatever route is shown.

#include <algorithm>
#include <cstring>

#include "app/route/SubwayNetwork.h"

namespace {

bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Flat fares of the smaller cities, in won.
constexpr std::int32_t kFlatFare = 950;
constexpr std::int32_t kCity3LongFare = 1050;
constexpr std::uint32_t kCity3LongDistance = 100;  // above 10 km
constexpr std::int32_t kCity1Fare = 1100;
constexpr std::int32_t kCity1HigherFare = 1300;
constexpr std::uint32_t kCity1LongDistance = 106;  // above 10.6 km
constexpr std::int32_t kBaseFare = 900;

// Airport line fares in won, indexed from the airport terminus. Only the lower triangle is set;
// the fare between two stations is the larger of the two mirrored cells.
constexpr int kAirportStations = 6;
constexpr std::int32_t kAirportFares[kAirportStations][kAirportStations] = {
    {0, 0, 0, 0, 0, 0},          {1000, 0, 0, 0, 0, 0},          {1000, 1000, 0, 0, 0, 0},
    {2200, 2000, 1700, 0, 0, 0}, {2700, 2500, 2100, 1000, 0, 0}, {3200, 3000, 2700, 1100, 1000, 0},
};

int IndexOf(const char* const* names, std::uint32_t count, const char* name) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (SameName(names[i], name)) return static_cast<int>(i);
    }
    return -1;
}

// Rounds up to the next display unit (tenths become whole units).
std::uint32_t RoundUpTenth(std::uint32_t value) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) + 9u) / 10u);
}

}  // namespace

std::uint32_t ShownMinutes(std::uint32_t hundredths) { return RoundUpTenth(hundredths / 10); }

// 900 won up to 10 km, 100 won more for every started 5 km up to 40 km, and 100 won more for
// every started 10 km beyond; zero or less prices as 900.
std::int32_t DistanceFareOf(std::int64_t tenthsKm) {
    const std::int64_t over = std::max<std::int64_t>(tenthsKm - 400, 0);
    const std::int64_t mid = std::max<std::int64_t>(tenthsKm - over - 100, 0);
    const std::int64_t fare = ((over + 99) / 100 + (mid + 49) / 50 + 9) * 100;
    return static_cast<std::int32_t>(std::min<std::int64_t>(fare, INT32_MAX));
}

std::int32_t FareForCity1(const CityRules& rules, std::uint32_t distance, const char* start, const char* arrival) {
    if (distance > kCity1LongDistance) return kCity1HigherFare;
    for (std::uint32_t i = 0; i < rules.higherFarePairCount; ++i) {
        const StationNamePair& pair = rules.higherFarePairs[i];
        if ((SameName(pair.a, start) && SameName(pair.b, arrival)) ||
            (SameName(pair.a, arrival) && SameName(pair.b, start)))
            return kCity1HigherFare;
    }
    return kCity1Fare;
}

std::int32_t AirportRailFare(const CityRules& rules, const char* entry, const char* exit) {
    const std::uint32_t count = std::min<std::uint32_t>(rules.airportStationCount, kAirportStations);
    const int i = IndexOf(rules.airportStations, count, entry);
    const int j = IndexOf(rules.airportStations, count, exit);
    if (i < 0 || j < 0) return 0;
    return std::max(kAirportFares[i][j], kAirportFares[j][i]);
}

std::int32_t DistanceFare(const CSubwayNetwork& network, std::uint32_t distance, const std::vector<RouteStop>& path) {
    if (path.empty()) return 0;
    static const CityRules kNoRules{};
    const CityRules& rules = network.Tables() ? network.Tables()->rules : kNoRules;
    const char* zoneEntry = rules.surchargeZoneCount > 0 ? rules.surchargeZone[0] : nullptr;
    const char* zoneNext = rules.surchargeZoneCount > 1 ? rules.surchargeZone[1] : nullptr;
    const std::int64_t special1 = network.SpecialLine1();
    const std::int64_t special2 = network.SpecialLine2();

    // Signed and wide: the segments come from the shown route and `distance` from the
    // shortest-distance route, so the main distance may come out below 0.
    std::int64_t zone = 0;       // B: inside the surcharge zone
    std::int64_t airport = 0;    // T: on the airport line
    std::int64_t afterward = 0;  // S: after leaving the airport line that was reached from elsewhere
    const char* entry = nullptr;
    const char* exit = nullptr;
    bool otherLineSeen = false;
    bool airportAfterOther = false;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const RouteStop& here = path[i];
        const RouteStop& next = path[i + 1];
        const std::int64_t segment =
            static_cast<std::int64_t>(next.pathDistance) - static_cast<std::int64_t>(here.pathDistance);
        const std::int64_t code = here.pathLineCode;
        if (code == special1) {
            if (SameName(here.Name(), zoneEntry)) {
                // The zone's entry station counts only for the step into the zone.
                if (SameName(next.Name(), zoneNext)) zone += segment;
            } else if (IndexOf(rules.surchargeZone, rules.surchargeZoneCount, here.Name()) > 0) {
                zone += segment;
            }
        } else if (code == special2) {
            if (otherLineSeen) airportAfterOther = true;
            if (!entry) entry = here.Name();
            airport += segment;
            exit = next.Name();
        } else {
            otherLineSeen = true;
            if (airportAfterOther && airport > 0) afterward += segment;
        }
    }

    const std::int64_t main = static_cast<std::int64_t>(distance) - afterward - airport - zone;
    std::int64_t fare;
    if (main != 0) {
        fare = DistanceFareOf(main);
    } else if (zone != 0) {
        // A trip inside the zone pays the zone distance as its base fare and no surcharge.
        fare = DistanceFareOf(zone);
        zone = 0;
    } else {
        fare = kBaseFare;
    }
    // 100 won for every started 4 km in the surcharge zone (negative segments add nothing).
    if (zone > 0) fare += 100 * ((zone + 39) / 40);
    if (airport > 0) fare += AirportRailFare(rules, entry, exit);
    if (afterward > 0) fare += DistanceFareOf(afterward);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(fare, INT32_MIN, INT32_MAX));
}

int CSubwayNetwork::SearchRoute(RouteResult& route) {
    if (IsEmpty() || !FindBestRoute(route)) return 0;
    return FinishRoute(route);
}

int CSubwayNetwork::FinishRoute(RouteResult& route) {
    for (RouteStop& stop : route.path) stop.pathTime = RoundUpTenth(stop.pathTime);
    route.totalTime = RoundUpTenth(route.totalTime);

    switch (m_city) {
        case 1:
            route.fare =
                m_tables ? FareForCity1(m_tables->rules, route.distance, route.start, route.arrival) : kCity1Fare;
            break;
        case 2:
        case 4:
            route.fare = kFlatFare;
            break;
        case 3:
            route.fare = route.distance > kCity3LongDistance ? kCity3LongFare : kFlatFare;
            break;
        case kCapitalCityIndex:
            route.fare = DistanceFare(*this, route.distance, route.path);
            break;
        default:
            route.fare = 0;
            break;
    }
    if (m_city == kCapitalCityIndex) ExpandExpressStops(route.path);
    return 1;
}

void CSubwayNetwork::ExpandExpressStops(std::vector<RouteStop>& path) const {
    if (!m_tables) return;
    const LineTableRow* line9 = nullptr;
    for (std::uint32_t i = 0; i < m_tables->lineCount; ++i) {
        if (static_cast<std::int32_t>(m_tables->lines[i].lineCode) == kLine9LineCode) {
            line9 = &m_tables->lines[i];
            break;
        }
    }
    if (!line9) return;
    auto rowIndex = [line9](const char* name) -> std::int64_t {
        for (std::uint32_t r = 0; r < line9->count; ++r) {
            if (SameName(line9->stations[r].name, name)) return r;
        }
        return -1;
    };

    // The length is read anew on every round: insertions grow the path.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i].pathLineCode != kExpressLineCode) continue;
        const std::int64_t from = rowIndex(path[i].Name());
        const std::int64_t to = rowIndex(path[i + 1].Name());
        // Two consecutive stations of one name have nothing between them; stepping away from
        // the row would never meet it again.
        if (from < 0 || to < 0 || from == to) continue;
        const std::int64_t step = to > from ? 1 : -1;
        for (std::int64_t b = from + step; b != to; b += step) {
            CStationNode* passed = FindStation(line9->stations[b].name);
            if (!passed) continue;
            // A passage of its own: the route may also stop at the station it passes (its start,
            // its arrival, a change), and that stop keeps its own time and distance.
            RouteStop passage;
            passage.station = passed;
            passage.pathLineCode = kExpressLineCode;
            passage.express = true;
            path.insert(path.begin() + static_cast<std::ptrdiff_t>(i) + 1, passage);
            ++i;
        }
    }
}
