#pragma once

// The loaded city network: a graph of stations joined by directed links, built from the city
// tables, with the route search and the fares on top of it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/route/CityTables.h"
#include "app/route/RouteResult.h"
#include "app/route/RouteSearch.h"
#include "app/route/StationNode.h"

class CStationIndex;

// Line codes of the special lines when the city has none.
inline constexpr std::uint32_t kNoSpecialLine = 9999;
// Line code of the express service of line 9, and of the line its stops are expanded from.
inline constexpr std::int32_t kExpressLineCode = 91;
inline constexpr std::int32_t kLine9LineCode = 90;
// The city whose special link rules, special lines and distance fares apply.
inline constexpr std::uint32_t kCapitalCityIndex = 5;
inline constexpr std::uint32_t kCity1Index = 1;

// How often one route may enter a line; a line without a row may be entered once.
struct LineUseLimit {
    std::uint32_t lineCode;
    std::uint32_t maxEntries;
};

class CSubwayNetwork {
public:
    // The tables come from `source`, which must outlive the network (the built-in tables when
    // none is given).
    explicit CSubwayNetwork(const CCityTableSource* source = nullptr);
    ~CSubwayNetwork();
    CSubwayNetwork(const CSubwayNetwork&) = delete;
    CSubwayNetwork& operator=(const CSubwayNetwork&) = delete;

    // Loading. Both answer 1; a city without tables loads as an empty network.
    int SelectCity(std::uint32_t city);
    int LoadCity(std::uint32_t city);
    void Clear();
    std::uint32_t City() const { return m_city; }

    // Lookups. Station pointers stay valid until the next load. A station is found by its own
    // name and by the other names the tables give it.
    CStationNode* FindStation(const char* name) const;
    void GetStationLinesBy(const char* name, std::vector<std::uint32_t>& out, std::uint32_t divisor) const;
    void GetStationLines(const char* name, std::vector<std::uint32_t>& out) const { GetStationLinesBy(name, out, 10); }
    const char* LineName(std::uint32_t number) const;
    bool IsEmpty() const { return m_stations.empty(); }
    bool HasStations() const { return !m_stations.empty(); }
    void SortStations();
    const std::vector<CStationNode*>& Stations() const { return m_stations; }
    const std::vector<LineUseLimit>& LineUseLimits() const { return m_lineUseLimits; }
    std::uint32_t SpecialLine1() const { return m_specialLine1; }
    std::uint32_t SpecialLine2() const { return m_specialLine2; }
    // The loaded city's tables, or null for a city without tables.
    const CityTables* Tables() const { return m_tables; }

    // Building blocks of a load, public for the tools that inspect a network.
    void AddLine(const LineStationRow* rows, std::uint32_t count, std::uint32_t lineCode, std::uint32_t reuseLimit);
    void AttachTransferDoor(const TransferDoorHint* row);
    void BlockLink(const char* from, const char* to);
    void AddThroughPair(const char* station, const char* a, const char* b);

    // Route search: fills the path, the distance and (modes 1 and 2) the total time of `route`
    // from its start, arrival and mode. False when no route was found.
    bool FindBestRoute(RouteResult& route);
    // FindBestRoute followed by FinishRoute. 1 on success, 0 when the network is empty or no
    // route was found.
    int SearchRoute(RouteResult& route);
    // The display rounding, the fare and the express expansion of the route FindBestRoute found
    // (public for the checks that hold the found route beside the finished one). Answers 1.
    int FinishRoute(RouteResult& route);
    // Puts the stations that an express run passes without stopping back into the path.
    void ExpandExpressStops(std::vector<RouteStop>& path) const;
    std::uint32_t MaxTransfers(const char* start, const char* arrival) const;

    RouteResult& Route() { return m_route; }
    std::string& Query() { return m_query; }

    // Route requests and small station queries (RouteRequest.cpp). RequestRouteSearch stores the
    // query and arms the search timer (one already armed and not yet fired keeps its place and
    // runs the new query, answering its id); RunRouteSearch runs the stored query (1 when a route was
    // found). Neighbours leave out express (code 91) and blocked links; both queries leave their
    // outputs untouched for an unknown name.
    std::uintptr_t RequestRouteSearch(const char* query);
    int RunRouteSearch();
    void GetNextStations(const char* name, std::vector<std::int32_t>& lineNumbers,
                         std::vector<std::string>& stations) const;
    void GetAdjacentStations(const char* name, std::vector<std::int32_t>& lineCodes,
                             std::vector<std::string>& stations) const;
    // Sorts the stations by name and adds each to `index` (StationIndex.cpp).
    void BuildStationIndex(CStationIndex& index);

private:
    void DeleteStations();
    // The graph changed: the production search remakes its tables before the next search.
    void GraphChanged();
    // Lets the names a station is also known by find it (after the lines, before anything that
    // looks stations up by name).
    void AddOtherNames();
    void ApplySpecialLinkRules();
    void FindSpecialLines();

    const CCityTableSource* m_source;
    const CityTables* m_tables = nullptr;
    std::vector<CStationNode*> m_stations;  // owned
    // Name -> the first station created with that name (sorting is stable, so it stays the first
    // in vector order). The names are borrowed from the tables, as the stations' are.
    std::unordered_map<std::string_view, CStationNode*> m_byName;
    std::uint32_t m_city = 0;
    std::map<std::uint32_t, const char*> m_lineNames;
    std::uint32_t m_specialLine1 = kNoSpecialLine;
    std::uint32_t m_specialLine2 = kNoSpecialLine;
    std::vector<LineUseLimit> m_lineUseLimits;
    CRouteSearch m_search;
    RouteResult m_route;
    std::string m_query;
};

// Removes the fewest-transfers penalties from a time-pass cost: hundredths with penalties in,
// tenths of a minute out; costs of 999999 and above pass unchanged.
std::uint32_t StripTransferPenalties(std::uint32_t cost);
void StripTransferPenalties(std::vector<RouteStop>& path);

// The whole minutes a time-pass path time of `hundredths` of a minute shows: the search cuts it
// to tenths, the route totals round those up. LongestTimeShowing is the most hundredths that
// still show `minutes`.
std::uint32_t ShownMinutes(std::uint32_t hundredths);
inline std::uint32_t LongestTimeShowing(std::uint32_t minutes) { return minutes * 100 + 9; }

// Fares in won.
std::int32_t DistanceFareOf(std::int64_t tenthsKm);
std::int32_t FareForCity1(const CityRules& rules, std::uint32_t distance, const char* start, const char* arrival);
std::int32_t AirportRailFare(const CityRules& rules, const char* entry, const char* exit);
std::int32_t DistanceFare(const CSubwayNetwork& network, std::uint32_t distance, const std::vector<RouteStop>& path);
