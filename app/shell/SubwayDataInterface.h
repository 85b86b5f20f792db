#pragma once

// The data interface "SubwayClass": the callbacks through which the content reads the route,
// the station search results, the recent searches, the station information, the start-up
// settings, the arrival alarm and the ringtones, and writes a few settings.
//
// Every path is "SubwayClass" "." object, then (get) a decimal record number and the property,
// (set, kind) the property, or (count) nothing or a further dotted tail. Objects:
//   "ShortestPath_F"        stations of the current route, records from 1
//   "StationList_F"         result rows of the all-stations index, from 1
//   "RecentStationList_F"   result rows of the recent-stations index, from 1
//   "FavorityList_F"        recent searches, from 0; its tail "ShortestPathListInfo_F" reads an
//                           entry's totals, "ShortestPath_F" (count) re-searches an entry's route
//   "FavorityList_Type_F"   the kind of each recent search, from 1
//   "InitInfo_F"            start-up settings (one record)
//   "ArrivedAlarm_F"        arrival-alarm settings (one record)
//   "StationInfo_F"         items of the last station-information command, from 1
//   "DownloadBell_F"        ringtones, from 1
// Texts are code page 949 (the alarm title UTF-16), numbers 32-bit little-endian.

#include <cstdint>
#include <functional>
#include <string>

#include "lumiq/data_interface.h"

class CArrivalAlarm;
class CInitInfo;
class CRecentSearchAccess;
class CStationIndex;
class CStationInfo;
class CSubwayNetwork;

// Answers of the callbacks. The engine does not look at them; the content sees a cleared value
// (0 or the empty text) whenever nothing was written.
inline constexpr int kSubwayDataOk = 0;
// Not a "SubwayClass" path, an object not served, a record that does not exist, a value that
// does not fit, or (set and kind) a property that cannot be written.
inline constexpr int kSubwayDataUnknownPath = -4;
// A property the object does not have (get; "StationInfo_F" and "DownloadBell_F" answer -4).
inline constexpr int kSubwayDataUnknownProperty = -6;

// Paths of more bytes are refused whole: the device kept them in a 200-byte buffer.
inline constexpr int kSubwayDataMaxPath = 199;

// The program's objects the callbacks serve; all borrowed, any may be absent (its object then
// answers -4 in get and 0 in count).
struct SubwayDataLinks {
    CSubwayNetwork* network = nullptr;
    CStationIndex* allStations = nullptr;
    CStationIndex* recentStations = nullptr;
    CStationInfo* stationInfo = nullptr;
    CRecentSearchAccess* recent = nullptr;
    CInitInfo* settings = nullptr;
    CArrivalAlarm* alarm = nullptr;  // alarm settings and the ringtone list
};

// Replaces the objects the callbacks serve (the callbacks carry no context of their own); the
// objects must outlive their connection. Connecting default links detaches them.
void ConnectSubwayDataInterface(const SubwayDataLinks& links);
const SubwayDataLinks& ConnectedSubwayDataInterface();

// One answered read, as the program's trace writes it: the path, the callback's answer and the
// value written (a text converted to UTF-8, or a number; neither when nothing was written). A
// count is reported as a number (isCount set).
struct SubwayDataRead {
    const char* path = nullptr;
    int result = 0;
    bool isCount = false;
    bool isText = false;
    bool isNumber = false;
    std::string text;
    std::int32_t number = 0;
};
// Called after every get and every count while set (the headless log writes the read); empty
// stops it.
void SetSubwayDataReadObserver(std::function<void(const SubwayDataRead&)> observer);

// get: writes the value of "SubwayClass.<object>.<n>.<property>" into buffer. Texts are cut at
// `capacity` (never inside a two-byte character); a number needs 4 bytes. Never stores a
// release function.
int SubwayClassGetValue(lqCore* player, const char* path, void* buffer, int capacity, FlashDataRelease* release);
// set: "SubwayClass.<object>.<property>" with `length` bytes of code page 949 text.
int SubwayClassSetValue(lqCore* player, const char* path, const char* value, int length);
// count: "SubwayClass.<object part>"; -4 unless the path starts with "SubwayClass".
int SubwayClassGetCount(lqCore* player, const char* path);
// kind: 1 for every writable property, kind untouched and -4 otherwise.
int SubwayClassGetKind(lqCore* player, const char* path, int* kind);

// {get, set, count, no delete, kind}, the record the host installs.
extern const FlashDataInterfaceCallbacks SubwayDataInterfaceCallbacks;
