/*
 * Adapts a borrowed CSubwayNetwork to the station-information interface. Each query resolves a
 * name through the network's name lookup, then either walks that station's outgoing links or reads
 * the loaded city's line tables. One shared test keeps out links of the express code, links whose
 * time is kRouteNone, and links that lead nowhere.
 */
#include "app/route/SubwayStationInfoNetwork.h"

#include <cstring>

namespace {

// Express runs and blocked links never show in listings or direction walks.
bool listed(const StationLink& link) { return link.lineCode != kExpressLineCode && link.time != kRouteNone && link.to; }

}  // namespace

unsigned CSubwayStationInfoNetwork::LoadedCity() const { return network_.City(); }

// The network's line numbers are line codes divided by 10, copied here into ints; an unknown name
// leaves `out` empty because it is cleared first.
void CSubwayStationInfoNetwork::GetStationLines(const char* name, std::vector<int>& out) const {
    out.clear();
    std::vector<std::uint32_t> lines;
    network_.GetStationLines(name, lines);
    for (std::uint32_t l : lines) out.push_back(static_cast<int>(l));
}

const char* CSubwayStationInfoNetwork::LineName(unsigned number) const { return network_.LineName(number); }

bool CSubwayStationInfoNetwork::HasNeighbourOnLine(const char* name, int lineCode) const {
    const CStationNode* station = name ? network_.FindStation(name) : nullptr;
    if (!station) return false;
    for (const StationLink& link : station->Links()) {
        if (listed(link) && link.lineCode == lineCode) return true;
    }
    return false;
}

// Answers true once the station is found, even when no link matches; `leaveOut` drops any
// neighbour of exactly that name.
bool CSubwayStationInfoNetwork::GetNeighboursOnLine(const char* name, int lineNumber, const char* leaveOut,
                                                    std::vector<const char*>& out) const {
    out.clear();
    const CStationNode* station = name ? network_.FindStation(name) : nullptr;
    if (!station) return false;
    for (const StationLink& link : station->Links()) {
        // Line numbers are line codes divided by 10, as unsigned values.
        if (!listed(link) || static_cast<std::uint32_t>(link.lineCode) / 10 != static_cast<std::uint32_t>(lineNumber))
            continue;
        if (leaveOut && std::strcmp(link.to->Name(), leaveOut) == 0) continue;
        out.push_back(link.to->Name());
    }
    return true;
}

// Only the first table row with this exact line code is copied, in table order; `out` stays empty
// when the city has no tables or no row matches.
void CSubwayStationInfoNetwork::GetLineRowNames(int lineCode, std::vector<const char*>& out) const {
    out.clear();
    const CityTables* tables = network_.Tables();
    if (!tables) return;
    for (std::uint32_t i = 0; i < tables->lineCount; ++i) {
        const LineTableRow& row = tables->lines[i];
        if (static_cast<int>(row.lineCode) != lineCode) continue;
        for (std::uint32_t r = 0; r < row.count; ++r) out.push_back(row.stations[r].name);
        return;
    }
}
