#pragma once

// The car and door the transfer guide gives for a change on a route, worked out from the guide's
// own rows and the loaded network's line order, apart from the door table the generator derived
// from the same guide: the route checks hold every hint a route shows against it.

#include <set>
#include <string>
#include <vector>

#include "app/route/SubwayNetwork.h"
#include "app/route/TransferGuide.h"

struct GuideDoor {
    int carriage = 0;  // 0: the guide gives no car and door for the change
    int door = 0;
    bool operator==(const GuideDoor&) const = default;
};

class CGuideDoors {
public:
    // A city without a guide: no change has a hint.
    CGuideDoors() = default;
    // The guide of the city loaded in `network` (rows as read, names in UTF-8). Borrows the
    // network, which must keep that city loaded while this is asked.
    CGuideDoors(const CSubwayNetwork& network, const std::vector<TransferGuideRow>& rows);

    // The first guide row, in file order, that gives a car and door for a change at the station
    // `arrival` leads to: a row of that station and of the arriving line, for a train running on
    // towards one of TrainHeadings(arrival), and towards the station `departure` leads to where
    // only the leaving line links the two (a name that two leaving lines reach names neither).
    // None when no row does.
    GuideDoor For(const StationLink& arrival, const StationLink& departure) const;

    // Where the train of `arrival` runs on to from the station it arrives at: on every line row
    // of its line that holds both ends of the link, the next station beyond (for an express, on
    // the express's row and on the all-stations row it runs along), and the far neighbour of a
    // through passage. None for a train whose rows end there.
    std::vector<const CStationNode*> TrainHeadings(const StationLink& arrival) const;

private:
    struct Row {
        std::string station, heading, onward;  // code page 949, the tables' names
        std::set<int> lines;
        GuideDoor door;
    };
    const CSubwayNetwork* m_network = nullptr;
    std::vector<Row> m_rows;
};

// The guide of `city` that cities.csv in `dataDir` names, for the city loaded in `network`: no
// rows for a city without one. False with `error` when a file cannot be read.
bool LoadGuideDoors(const std::string& dataDir, const CSubwayNetwork& network, CGuideDoors& doors, std::string& error);
