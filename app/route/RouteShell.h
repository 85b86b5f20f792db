#pragma once

// Records the route search shares with the application shell. The shell's interfaces themselves
// (recent searches, the host that wakes the engine and sends events) are in RouteRequest.h.

#include <cstdint>
#include <string>

// One recent search as the shell's list keeps it. Names are code page 949.
struct RecentSearchEntry {
    std::int32_t kind = 0;  // 0: added by the "ADD_RECENT_SEARCH" command, 1: by a route search
    std::string start;
    std::string arrival;
    std::int32_t stations = 0;  // stations passed (path length - 1)
    std::int32_t fare = 0;      // won
    std::int32_t time = 0;      // minutes
};
