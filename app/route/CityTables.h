#pragma once

// The constant tables of the five city networks. The rows themselves are written at build time
// by tools/gen_city_tables from data/cities/*.csv; every name is code page 949 text.

#include <cstdint>

// Travel time, distance or transfer time that does not exist: the last row of an open line, a
// blocked link, a cost not reached yet.
inline constexpr std::uint32_t kRouteNone = 1000000;

// City index of the empty network that has a name but no tables.
inline constexpr std::uint32_t kTestCityIndex = 6;

// One station of a line, in line order. Times are tenths of a minute, distances tenths of a km.
struct LineStationRow {
    const char* name;
    std::uint32_t transferStation;  // nonzero: rows of different lines with this name merge
    std::uint32_t timeToNext;       // kRouteNone on the last row of an open line
    std::uint32_t distanceToNext;   // kRouteNone on the last row of an open line
    std::uint32_t transferTime;     // changing onto this line here; 0 where no change is possible
};

// One line or line piece. Pieces and branches carry no name of their own.
struct LineTableRow {
    const LineStationRow* stations;
    std::uint32_t count;
    std::uint32_t lineCode;    // line number x 10 + branch digit
    std::uint32_t reuseLimit;  // how often one route may enter the line
    const char* lineName;      // null for pieces and branches
};

// One best-transfer-door hint: where to stand when arriving from `previousStation` on `fromLine`
// and leaving on `toLine` towards `nextStation`.
struct TransferDoorHint {
    const char* station;
    const char* previousStation;
    std::int32_t fromLine;    // line number, 0 = any
    std::int32_t toLine;      // line number, 0 = any
    const char* nextStation;  // null = any
    std::int32_t carriage;    // -1 where only the note applies
    std::int32_t door;        // -1 where only the note applies
    const char* note;         // null when none
};

// Passing `station` between neighbours a and b (either way) is no transfer although the line
// codes differ: where two pieces of one line meet.
struct ThroughPairRule {
    const char* station;
    const char* a;
    const char* b;
};

// The link from -> to is blocked (one-way running).
struct LinkBlockRule {
    const char* from;
    const char* to;
};

struct StationNamePair {
    const char* a;
    const char* b;
};

// City-specific data besides the line and door rows. Only city 5 applies the link rules and the
// special lines; only city 1 prices the pair list. Empty lists are allowed everywhere.
struct CityRules {
    const ThroughPairRule* throughPairs;
    std::uint32_t throughPairCount;
    const LinkBlockRule* blocks;
    std::uint32_t blockCount;
    const char* specialLine1Marker;  // a station of the line that carries the surcharge zone
    const char* specialLine2Marker;  // the airport terminus
    // Stations from or to which the shortest-distance pass allows more transfers.
    const char* const* wideTransferStations;
    std::uint32_t wideTransferStationCount;
    // Surcharge zone in line order: Z0 (entry station), then Z1 onwards.
    const char* const* surchargeZone;
    std::uint32_t surchargeZoneCount;
    // Airport line fare table stations: index 0 is the airport terminus.
    const char* const* airportStations;
    std::uint32_t airportStationCount;
    // Unordered pairs of stations that pay the higher fare of city 1.
    const StationNamePair* higherFarePairs;
    std::uint32_t higherFarePairCount;
    // Names a station is also known by (a: the other name, b: the station's name in the rows): one
    // interchange whose lines sign it under different names is one station of the rows' name, and
    // a lookup by either name finds it.
    const StationNamePair* otherNames;
    std::uint32_t otherNameCount;
};

// Everything one city is built from. The pointers are borrowed and must outlive the loaded
// network: the graph keeps pointers to the names and door rows instead of copying them.
struct CityTables {
    const LineTableRow* lines;
    std::uint32_t lineCount;
    const TransferDoorHint* doors;
    std::uint32_t doorCount;
    CityRules rules;
};

// Where a network takes its tables from: the built-in tables, or small hand-built ones in tests.
class CCityTableSource {
public:
    virtual ~CCityTableSource() = default;
    // The tables of the city, or null when the index has none.
    virtual const CityTables* Tables(std::uint32_t city) const = 0;
};

// The tables compiled into the program.
class CBuiltInCityTables final : public CCityTableSource {
public:
    const CityTables* Tables(std::uint32_t city) const override;
    static const CBuiltInCityTables& Instance();
};

// City index -> line rows and door rows of the built-in tables. An index without tables yields
// null pointers and zero counts and answers 0, else 1.
int GetCityTables(std::uint32_t city, const LineTableRow*& lines, std::uint32_t& lineCount,
                  const TransferDoorHint*& doors, std::uint32_t& doorCount);

// Code page 949 name of city 1 to 5, "Test" for 6, null otherwise.
const char* CityName(std::uint32_t city);
// Inverse of CityName; 0 when the name is none of them (null included).
std::uint32_t CityIndexFromName(const char* name);

// Written by the table generator.
namespace generated_city_tables {
inline constexpr std::uint32_t kCityCount = 5;
extern const char* const kCityNames[kCityCount];
extern const CityTables kCities[kCityCount];
}  // namespace generated_city_tables
