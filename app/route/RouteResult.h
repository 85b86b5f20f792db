#pragma once

// The outcome of one route search, kept in the network until the next search or city load.

#include <cstdint>
#include <vector>

#include "app/route/StationNode.h"

enum RouteMode : std::uint32_t {
    kRouteShortestDistance = 0,
    kRouteLeastTime = 1,
    kRouteFewestTransfers = 2,
};

// One entry of a route: a station where the route stops, or one that an express passes without
// stopping. The fields belong to the entry, not to the station: the express may pass a station
// where the same route also stops (its start, its arrival or a change), and each entry keeps
// its own values.
struct RouteStop {
    CStationNode* station = nullptr;  // borrowed from the network; valid until the next load
    bool pathTransfer = false;        // the route changes line here
    std::uint32_t pathTime = 0;       // from the start of the route to here
    std::uint32_t pathDistance = 0;   // tenths of a km from the start of the route to here
    // The line of the step leaving here; the last entry takes the line it is reached on.
    std::int32_t pathLineCode = 0;
    bool express = false;  // passed by an express without stopping
    const TransferDoorHint* doorHint = nullptr;

    const char* Name() const { return station ? station->Name() : nullptr; }
};

struct RouteResult {
    // Code page 949 names, borrowed; valid only while a search runs.
    const char* start = nullptr;
    const char* arrival = nullptr;
    std::uint32_t mode = kRouteShortestDistance;
    // The route in travel order.
    std::vector<RouteStop> path;
    std::int32_t fare = 0;        // won
    std::uint32_t distance = 0;   // tenths of a km, from the shortest-distance pass
    std::uint32_t totalTime = 0;  // modes 1 and 2 only
};
