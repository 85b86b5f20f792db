#pragma once

// Stations and directed links of the loaded city graph.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "app/route/CityTables.h"

class CStationNode;

// Station names are code page 949 text compared byte for byte; null matches nothing.
inline bool SameStationName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// A directed edge, kept by value in its source station. Times are hundredths of a minute,
// distances tenths of a kilometre.
struct StationLink {
    CStationNode* from = nullptr;
    CStationNode* to = nullptr;
    std::int32_t lineCode = 0;
    std::uint32_t distance = 0;
    std::uint32_t time = 0;          // kRouteNone = blocked: no search or listing takes the link
    std::uint32_t transferTime = 0;  // the source station's transfer time onto this line

    // The neighbour's link back to the source, or null. Borrowed; valid until the next load.
    StationLink* FindReverse() const;
};

class CStationNode {
public:
    CStationNode(const char* name, bool transferStation) : m_name(name), m_transferStation(transferStation) {}

    const char* Name() const { return m_name; }
    bool IsTransferStation() const { return m_transferStation; }

    void AddLink(const StationLink& link) { m_links.push_back(link); }
    void AddTransferDoor(const TransferDoorHint* row) { m_doorHints.push_back(row); }
    void AddThroughPair(const char* a, const char* b) { m_throughPairs.emplace_back(a, b); }

    std::vector<StationLink>& Links() { return m_links; }
    const std::vector<StationLink>& Links() const { return m_links; }
    const std::vector<const TransferDoorHint*>& DoorHints() const { return m_doorHints; }
    // Pairs of neighbour names between which passing here is no transfer.
    const std::vector<std::pair<const char*, const char*>>& ThroughPairs() const { return m_throughPairs; }

    // The first link whose neighbour has this name, or null.
    StationLink* FindLinkTo(const char* name);
    // Blocks the first link to the named neighbour; the link stays in place.
    void BlockLinkTo(const char* name);

    // Distinct values of lineCode / divisor over the links, in link order. Empties out first.
    void GetLines(std::vector<std::uint32_t>& out, std::uint32_t divisor) const;

    // Whether going on from `arrival` (previous -> here) to `departure` (here -> next) changes line.
    bool IsTransfer(const StationLink& arrival, const StationLink& departure) const {
        if (arrival.lineCode == departure.lineCode) return false;
        return m_throughPairs.empty() || !IsThroughPassage(arrival, departure);
    }

    // The door hint for a change here, or null: the first row in table order that matches.
    const TransferDoorHint* FindTransferDoor(std::int32_t arrivingLineCode, const char* previousName,
                                             std::int32_t leavingLineCode, const char* nextName) const;

    // The station's index in the production search's tables, set when they are made.
    std::uint32_t searchIndex = 0;

private:
    // Whether the station has a through pair naming the previous and the next station.
    bool IsThroughPassage(const StationLink& arrival, const StationLink& departure) const;

    const char* m_name;  // borrowed from the constant tables
    bool m_transferStation;
    std::vector<StationLink> m_links;
    std::vector<std::pair<const char*, const char*>> m_throughPairs;
    std::vector<const TransferDoorHint*> m_doorHints;
};
