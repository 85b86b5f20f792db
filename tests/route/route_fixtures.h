#pragma once

// Small hand-built city tables for the route tests. Station names are ASCII (a subset of code
// page 949); every name passed in must be a string literal or otherwise outlive the fixture.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/route/CityTables.h"
#include "app/route/SubwayNetwork.h"
#include "lumiq/codepage.h"
#include "platform/utf.h"

namespace route_test {

// One station row: time and distance to the next row (tenths), transfer flag and transfer time.
struct Stop {
    const char* name;
    std::uint32_t time = kRouteNone;
    std::uint32_t distance = kRouteNone;
    std::uint32_t transfer = 0;
    std::uint32_t transferTime = 0;
};

// A plain station followed by a segment of `time` tenths of a minute and `distance` tenths of a km.
inline Stop S(const char* name, std::uint32_t time = kRouteNone, std::uint32_t distance = kRouteNone) {
    return {name, time, distance, 0, 0};
}
// A transfer station (rows of other lines with this name merge with it).
inline Stop X(const char* name, std::uint32_t time = kRouteNone, std::uint32_t distance = kRouteNone,
              std::uint32_t transferTime = 0) {
    return {name, time, distance, 1, transferTime};
}

// The tables of one city, served for one city index.
class CTestCity final : public CCityTableSource {
public:
    explicit CTestCity(std::uint32_t city) : m_city(city) {}

    CTestCity& Line(std::uint32_t code, std::initializer_list<Stop> stops, std::uint32_t reuseLimit = 1,
                    const char* name = nullptr) {
        std::vector<LineStationRow>& rows = m_rows.emplace_back();
        for (const Stop& stop : stops)
            rows.push_back({stop.name, stop.transfer, stop.time, stop.distance, stop.transferTime});
        m_lineSpecs.push_back({code, reuseLimit, name});
        return *this;
    }
    CTestCity& LineFrom(std::uint32_t code, const std::vector<Stop>& stops, std::uint32_t reuseLimit = 1) {
        std::vector<LineStationRow>& rows = m_rows.emplace_back();
        for (const Stop& stop : stops)
            rows.push_back({stop.name, stop.transfer, stop.time, stop.distance, stop.transferTime});
        m_lineSpecs.push_back({code, reuseLimit, nullptr});
        return *this;
    }
    CTestCity& Through(const char* station, const char* a, const char* b) {
        m_through.push_back({station, a, b});
        return *this;
    }
    CTestCity& Block(const char* from, const char* to) {
        m_blocks.push_back({from, to});
        return *this;
    }
    CTestCity& Door(const TransferDoorHint& row) {
        m_doors.push_back(row);
        return *this;
    }
    CTestCity& Markers(const char* special1, const char* special2) {
        m_tables.rules.specialLine1Marker = special1;
        m_tables.rules.specialLine2Marker = special2;
        return *this;
    }
    CTestCity& WideTransfer(const char* name) {
        m_wide.push_back(name);
        return *this;
    }
    CTestCity& Zone(std::initializer_list<const char*> names) {
        m_zone.assign(names);
        return *this;
    }
    CTestCity& Airport(std::initializer_list<const char*> names) {
        m_airport.assign(names);
        return *this;
    }
    CTestCity& HigherFarePair(const char* a, const char* b) {
        m_pairs.push_back({a, b});
        return *this;
    }
    CTestCity& OtherName(const char* other, const char* station) {
        m_otherNames.push_back({other, station});
        return *this;
    }

    const CityTables* Tables(std::uint32_t city) const override {
        ++m_requests;
        if (city != m_city) return nullptr;
        m_lines.clear();
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            m_lines.push_back({m_rows[i].data(), static_cast<std::uint32_t>(m_rows[i].size()), m_lineSpecs[i].code,
                               m_lineSpecs[i].reuseLimit, m_lineSpecs[i].name});
        }
        CityTables& t = m_tables;
        t.lines = m_lines.data();
        t.lineCount = static_cast<std::uint32_t>(m_lines.size());
        t.doors = m_doors.data();
        t.doorCount = static_cast<std::uint32_t>(m_doors.size());
        t.rules.throughPairs = m_through.data();
        t.rules.throughPairCount = static_cast<std::uint32_t>(m_through.size());
        t.rules.blocks = m_blocks.data();
        t.rules.blockCount = static_cast<std::uint32_t>(m_blocks.size());
        t.rules.wideTransferStations = m_wide.data();
        t.rules.wideTransferStationCount = static_cast<std::uint32_t>(m_wide.size());
        t.rules.surchargeZone = m_zone.data();
        t.rules.surchargeZoneCount = static_cast<std::uint32_t>(m_zone.size());
        t.rules.airportStations = m_airport.data();
        t.rules.airportStationCount = static_cast<std::uint32_t>(m_airport.size());
        t.rules.higherFarePairs = m_pairs.data();
        t.rules.higherFarePairCount = static_cast<std::uint32_t>(m_pairs.size());
        t.rules.otherNames = m_otherNames.data();
        t.rules.otherNameCount = static_cast<std::uint32_t>(m_otherNames.size());
        return &m_tables;
    }

    // How often a network asked for tables: one request per build.
    int Requests() const { return m_requests; }

private:
    struct LineSpec {
        std::uint32_t code;
        std::uint32_t reuseLimit;
        const char* name;
    };
    std::uint32_t m_city;
    std::deque<std::vector<LineStationRow>> m_rows;
    std::vector<LineSpec> m_lineSpecs;
    std::vector<ThroughPairRule> m_through;
    std::vector<LinkBlockRule> m_blocks;
    std::vector<TransferDoorHint> m_doors;
    std::vector<const char*> m_wide;
    std::vector<const char*> m_zone;
    std::vector<const char*> m_airport;
    std::vector<StationNamePair> m_pairs;
    std::vector<StationNamePair> m_otherNames;
    mutable std::vector<LineTableRow> m_lines;
    mutable CityTables m_tables{};
    mutable int m_requests = 0;
};

// Line 9 in small, all-stations A-B-C-D-E and the express A-C-E, crossed at C by line 2 (P-C-Q)
// and continued past E, with no change, by a piece of line 9 (E-F). Line 3 is two rows that
// meet at C without a passage between them (R-C and C-T), as a branch that ends at its junction.
inline CTestCity ExpressCrossingCity() {
    CTestCity city(5);
    city.Line(90, {X("A", 10, 10), S("B", 10, 10), X("C", 10, 10, 5), S("D", 10, 10), X("E")});
    city.Line(91, {X("A", 5, 20), X("C", 5, 20, 5), X("E")});
    city.Line(92, {X("E", 10, 10), S("F")});
    city.Line(20, {S("P", 10, 10), X("C", 10, 10, 5), S("Q")});
    city.Line(30, {S("R", 10, 10), X("C")});
    city.Line(31, {X("C", 10, 10, 5), S("T")});
    city.Through("E", "D", "F");
    return city;
}

// UTF-8 test text -> code page 949 through the project's conversion.
inline std::string Cp949(const char* utf8) {
    std::u16string wide;
    for (std::size_t i = 0; utf8[i];) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            wide.push_back(c);
            i += 1;
        } else {  // the test names are Hangul: three-byte sequences
            wide.push_back(
                static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F)));
            i += 3;
        }
    }
    char buffer[256];
    const int n = WideChar2MultiByte(wide.c_str(), static_cast<int>(wide.size()), buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// A station's name in UTF-8, for readable messages.
inline std::string Utf8(const CStationNode* station) {
    char16_t wide[64];
    const int n = MultiByte2WideChar(station->Name(), -1, wide, 64);
    return platform::utf16_to_utf8(std::u16string_view(wide, n > 0 ? static_cast<std::size_t>(n) : 0));
}

// Names of the path stations, for readable expectations.
inline std::vector<std::string> PathNames(const std::vector<RouteStop>& path) {
    std::vector<std::string> names;
    for (const RouteStop& stop : path) names.emplace_back(stop.Name());
    return names;
}

// A search request on a loaded network; the result lives in the network's route.
inline bool Find(CSubwayNetwork& network, const char* start, const char* arrival, std::uint32_t mode) {
    RouteResult& route = network.Route();
    route.start = start;
    route.arrival = arrival;
    route.mode = mode;
    route.path.clear();
    return network.FindBestRoute(route);
}

inline int Search(CSubwayNetwork& network, const char* start, const char* arrival, std::uint32_t mode) {
    RouteResult& route = network.Route();
    route.start = start;
    route.arrival = arrival;
    route.mode = mode;
    route.path.clear();
    route.fare = 0;
    route.distance = 0;
    route.totalTime = 0;
    return network.SearchRoute(route);
}

// Everything a search leaves for the user: the answer, the totals, and each path station with
// its path fields.
struct RouteSnapshot {
    int found = 0;
    std::int32_t fare = 0;
    std::uint32_t distance = 0;
    std::uint32_t totalTime = 0;
    struct Stop {
        const CStationNode* station;
        std::uint32_t time, distance;
        std::int32_t lineCode;
        bool transfer, express;
        const TransferDoorHint* door;
        bool operator==(const Stop&) const = default;
    };
    std::vector<Stop> path;
    bool operator==(const RouteSnapshot&) const = default;
};

inline RouteSnapshot Snapshot(CSubwayNetwork& network, int found) {
    const RouteResult& route = network.Route();
    RouteSnapshot snapshot{found, route.fare, route.distance, route.totalTime, {}};
    for (const RouteStop& stop : route.path) {
        snapshot.path.push_back({stop.station, stop.pathTime, stop.pathDistance, stop.pathLineCode, stop.pathTransfer,
                                 stop.express, stop.doorHint});
    }
    return snapshot;
}

}  // namespace route_test
