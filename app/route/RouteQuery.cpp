/*
 * Splits the "SEARCH_PATH" query into three fixed rooms, maps its mode field to a RouteMode, and
 * splits station-command arguments into "^"-separated fields cut to a given room.
 */
#include "app/route/RouteQuery.h"

#include <cstring>

#include "app/route/RouteResult.h"

void SplitRouteQuery(const char* query, RouteQueryFields& fields) {
    // Clearing first leaves every field not reached empty and zero-ended.
    std::memset(fields.buffer, 0, sizeof(fields.buffer));
    if (!query) return;
    std::size_t field = 0;
    std::size_t used = 0;
    for (const char* p = query; *p; ++p) {
        if (*p == '^') {
            // A third "^" ends the split, so bytes of any fourth field are dropped.
            if (++field == kRouteQueryFieldCount) return;
            used = 0;
            continue;
        }
        // The last byte of each field stays zero.
        if (used + 1 < kRouteQueryFieldRoom) fields.buffer[field * kRouteQueryFieldRoom + used++] = *p;
    }
}

std::uint32_t RouteModeFromField(const char* mode) {
    if (!mode) return kRouteShortestDistance;
    if (std::strncmp(mode, "mintransfer", 11) == 0) return kRouteFewestTransfers;
    if (std::strncmp(mode, "mintime", 7) == 0) return kRouteLeastTime;
    return kRouteShortestDistance;
}

std::vector<std::string> SplitScanFields(const char* argument, std::size_t count, std::size_t room) {
    std::vector<std::string> fields(count);
    if (!argument) return fields;
    const char* p = argument;
    for (std::size_t i = 0; i < count; ++i) {
        const char* begin = p;
        while (*p && *p != '^' && *p != '\'') ++p;
        // An empty run stops scanning: "a^^b" fills only the first field.
        if (p == begin) break;
        const std::size_t length = static_cast<std::size_t>(p - begin);
        // `p` is already past the whole run, so the part beyond `room` is skipped.
        fields[i].assign(begin, length < room ? length : room);
        if (*p != '^') break;
        ++p;
    }
    return fields;
}
