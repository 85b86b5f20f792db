#pragma once

// The outcome of one route search, kept in the network until the next search or city load.

#include <cstdint>
#include <vector>

class CStationNode;

enum RouteMode : std::uint32_t {
    kRouteShortestDistance = 0,
    kRouteLeastTime = 1,
    kRouteFewestTransfers = 2,
};

struct RouteResult {
    // Code page 949 names, borrowed; valid only while a search runs.
    const char* start = nullptr;
    const char* arrival = nullptr;
    std::uint32_t mode = kRouteShortestDistance;
    // The stations of the route in travel order with their path fields. Borrowed from the
    // network; valid until the next city load.
    std::vector<CStationNode*> path;
    std::int32_t fare = 0;        // won
    std::uint32_t distance = 0;   // tenths of a km, from the shortest-distance pass
    std::uint32_t totalTime = 0;  // modes 1 and 2 only
};
