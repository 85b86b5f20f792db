#pragma once

// Seoul Metro's transfer guide (data/cities/sources), read as its file gives it: per transfer
// station, arriving line and direction of the arriving train, the car and door to alight at for
// the train onward in a given direction. The table generator derives the door hints from it; the
// route checks hold every hint a route shows against it.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One row of the guide; names in UTF-8 as the file writes them, directions without " 방면".
struct TransferGuideRow {
    std::string station;  // where the change is made
    std::string line;     // the arriving line as the guide names it: "2", "경의선", ...
    std::string heading;  // the station the arriving train runs on to
    int carriage = 0;     // the car to alight from, 1 to 10; 0 where the guide gives none ("All")
    int door = 0;         // its door, 1 to 4; 0 where the guide gives none
    std::string onward;   // the station the onward train runs on to
};

// The line numbers of the tables a guide's line name may stand for: a digit is its line; the
// lines the guide names otherwise are today's names of lines the tables number 10 to 14. Empty
// for lines that did not run in the tables' year.
std::set<int> GuideLineNumbers(const std::string& name);

// Every row of the guide at `path`, in file order. False with `error` when it cannot be read.
bool ReadTransferGuide(const std::string& path, std::vector<TransferGuideRow>& rows, std::string& error);

// The path of the transfer guide that cities.csv in `dataDir` names for `city`, empty when the
// city has none. False with `error` when cities.csv cannot be read.
bool CityTransferGuidePath(const std::string& dataDir, std::uint32_t city, std::string& path, std::string& error);
