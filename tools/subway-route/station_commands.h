#pragma once

// The station commands of subway-route, answered as the content's commands would be:
//
//   stations QUERY [--line N | --recent]
//       "SEARCH_STATIONS": [{"name", "lines": [...]}, ...], QUERY by name, initial consonants or
//       Latin letters; --recent searches the recent-stations index (the tool keeps no recent
//       searches, so it is empty).
//   info STATION LINE-NUMBER gate|traffic|time|express [NEXT-STATION [SELECTOR]] [--archive PATH]
//       "GET_GATE_INFO", "GET_TRAFFIC_INFO", "GET_TIME_INFO" (SELECTOR as in the station files,
//       e.g. weekday) or "EXPRESS_TIMEINFO": {"answer", "items": [{"name", "data"}, ...]}, the
//       command's answer text and the rows the content reads as "StationInfo_F". gate and traffic
//       read the station's first line, as the commands do. The archive is StationInfo.zip beside
//       the build's program (PATH: the file or its folder).
//
// Names are UTF-8 on the command line and in the output.

#include <vector>

class CSubwayNetwork;

// words[0] is "stations" or "info", followed by the command's words and options. Returns the exit
// code: 0, 1 for a refused name or a missing archive, 2 for a usage error.
int RunStationCommand(CSubwayNetwork& network, const std::vector<const char*>& words);
