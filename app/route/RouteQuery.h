#pragma once

// Parsing of the command arguments that the route core serves: the "SEARCH_PATH" query and the
// "^"-separated fields of the station commands. Both read content-supplied bytes and never write
// past their fixed rooms.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "SEARCH_PATH" fields: mode, start and arrival, each in 30 bytes of one 90-byte buffer (at most
// 29 bytes and a terminating zero).
inline constexpr std::size_t kRouteQueryFieldRoom = 30;
inline constexpr std::size_t kRouteQueryFieldCount = 3;

struct RouteQueryFields {
    char buffer[kRouteQueryFieldRoom * kRouteQueryFieldCount] = {};

    const char* Mode() const { return buffer; }
    const char* Start() const { return buffer + kRouteQueryFieldRoom; }
    const char* Arrival() const { return buffer + 2 * kRouteQueryFieldRoom; }
};

// Splits a zero-ended query at every "^". The device let a long field run on into the next one
// and a fourth field past the buffer; here each field is cut at 29 bytes and anything after the
// third field is ignored. A null query gives three empty fields.
void SplitRouteQuery(const char* query, RouteQueryFields& fields);

// RouteMode of a mode field: only its leading bytes are compared, so "mintimeX" is still
// "mintime"; anything else (also "1" or empty) is the shortest distance.
std::uint32_t RouteModeFromField(const char* mode);

// Splits an argument the way the device's scan pattern "%[^'^']^%[^'^']..." did: each field is a
// non-empty run of bytes other than "^" and "'", fields are separated by one "^", and scanning
// stops at an empty run or a missing separator, leaving the fields not reached empty (so an
// apostrophe ends the field it stands in and everything after it). A run longer than `room` bytes
// is cut to it and its rest skipped, where the device overran its buffer.
std::vector<std::string> SplitScanFields(const char* argument, std::size_t count, std::size_t room);
