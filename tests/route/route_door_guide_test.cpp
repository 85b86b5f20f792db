// Door hints against the transfer guide they come from: which way the train a route arrives by
// runs on (an express's neighbour lies beyond the all-stations neighbour on the same side), the
// guide's row for that direction, and every row the table generator built for the real networks
// held against the guide file itself.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/route/CsvFile.h"
#include "app/route/GuideDoors.h"
#include "app/route/TransferGuide.h"
#include "route/route_fixtures.h"

using namespace route_test;

void PrintTo(const GuideDoor& door, std::ostream* out) {
    *out << (door.carriage ? std::to_string(door.carriage) + "-" + std::to_string(door.door) : std::string("none"));
}

namespace {

using Names = std::vector<std::string>;

// The guide of ExpressCrossingCity: per arriving train's direction at C, where to alight for Q and for P.
std::vector<TransferGuideRow> GuideRows() {
    return {
        {"C", "9", "D", 6, 4, "Q"}, {"C", "9", "B", 1, 1, "Q"}, {"C", "9", "D", 0, 0, "P"},  // "All": no position
        {"C", "9", "B", 2, 2, "P"}, {"C", "3", "T", 7, 1, "Q"}, {"C", "2", "Q", 3, 3, "B"},
        {"C", "2", "Q", 9, 9, "B"},  // a later row for the same change
    };
}

const StationLink& LinkBetween(CSubwayNetwork& network, const char* from, const char* to, std::int32_t code) {
    const CStationNode* station = network.FindStation(from);
    for (const StationLink& link : station->Links()) {
        if (link.lineCode == code && SameStationName(link.to->Name(), to)) return link;
    }
    ADD_FAILURE() << "no link " << from << " -> " << to << " on " << code;
    return station->Links().front();
}

TEST(GuideDoors, TheTrainRunsOnAwayFromWhereItCameFromAndTheGuideRowOfThatDirectionApplies) {
    const CTestCity city = ExpressCrossingCity();
    CSubwayNetwork network(&city);
    network.LoadCity(5);
    const CGuideDoors guide(network, GuideRows());
    struct Case {
        const char* from;
        const char* at;
        std::int32_t line;  // of the arriving link
        Names headings;     // where its train runs on to, by the line rows' order
        const char* to;     // the station the route leaves towards, or null
        std::int32_t onto;  // on this line
        GuideDoor door;
    };
    const Case cases[] = {
        // The express from A runs on towards E, and so towards D on the all-stations row.
        {"A", "C", 91, {"D", "E"}, "Q", 20, {6, 4}},
        {"B", "C", 90, {"D"}, "Q", 20, {6, 4}},
        {"E", "C", 91, {"B", "A"}, "Q", 20, {1, 1}},
        {"D", "C", 90, {"B"}, "Q", 20, {1, 1}},
        // The guide gives no position for the train towards D, and the other direction's is not it.
        {"A", "C", 91, {"D", "E"}, "P", 20, {}},
        {"E", "C", 91, {"B", "A"}, "P", 20, {2, 2}},
        // A train whose row ends at C runs on nowhere: the row for the trains towards T is not its.
        {"R", "C", 30, {}, "Q", 20, {}},
        {"T", "C", 31, {}, "Q", 20, {}},
        // The first row of the guide for a change, in file order.
        {"P", "C", 20, {"Q"}, "B", 90, {3, 3}},
        // Through the passage where two pieces of line 9 meet; the express ends where its rows do.
        {"D", "E", 90, {"F"}, nullptr, 0, {}},
        {"C", "E", 91, {}, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.at + " on " + std::to_string(c.line));
        const StationLink& arrival = LinkBetween(network, c.from, c.at, c.line);
        Names headings;
        for (const CStationNode* station : guide.TrainHeadings(arrival)) headings.emplace_back(station->Name());
        EXPECT_EQ(headings, c.headings);
        if (c.to) {
            EXPECT_EQ(guide.For(arrival, LinkBetween(network, c.at, c.to, c.onto)), c.door);
        }
    }
    // No guide, no door.
    EXPECT_EQ(CGuideDoors().For(LinkBetween(network, "B", "C", 90), LinkBetween(network, "C", "Q", 20)), GuideDoor{});
}

// A name the leaving lines reach on two lines names neither: the guide's row cannot say which.
TEST(GuideDoors, AnOnwardStationTwoLeavingLinesReachNamesNoDoor) {
    CTestCity city(5);
    city.Line(10, {S("A", 10, 10), X("C", 10, 10, 5), S("B")});
    city.Line(20, {S("P", 10, 10), X("C", 10, 10, 5), X("Q")});
    city.Line(30, {S("R", 10, 10), X("C", 10, 10, 5), X("Q")});
    CSubwayNetwork network(&city);
    network.LoadCity(5);
    const CGuideDoors guide(network, {{"C", "1", "B", 5, 1, "Q"}, {"C", "1", "B", 5, 2, "P"}});
    const StationLink& arrival = LinkBetween(network, "A", "C", 10);
    EXPECT_EQ(guide.For(arrival, LinkBetween(network, "C", "Q", 20)), GuideDoor{});
    EXPECT_EQ(guide.For(arrival, LinkBetween(network, "C", "Q", 30)), GuideDoor{});
    EXPECT_EQ(guide.For(arrival, LinkBetween(network, "C", "P", 20)), (GuideDoor{5, 2}));
}

// Every door row the generator built, in every city whose cities.csv row names a guide, is the
// guide file's row for the change it describes: the car and door the guide gives for the station,
// the arriving line, the direction the train from the row's previous station runs on in (an
// express's too), and the onward station. Cities without a guide have no rows.
TEST(GuideDoors, EveryBuiltRowIsTheGuidesRowForTheDirectionOfItsTrain) {
    const std::string data = LUMIQ_SOURCE_DIR "/data/cities";
    std::vector<CsvRow> cities;
    std::string error;
    ASSERT_TRUE(ReadCsvFile(data + "/cities.csv", 4, cities, error)) << error;
    std::size_t guided = 0, express = 0;
    for (const CsvRow& row : cities) {
        const std::uint32_t index = static_cast<std::uint32_t>(std::stoul(row[0]));
        SCOPED_TRACE("city " + row[0]);
        const CityTables* tables = CBuiltInCityTables::Instance().Tables(index);
        ASSERT_NE(tables, nullptr);
        if (row[3].empty()) {
            EXPECT_EQ(tables->doorCount, 0u);
            continue;
        }
        std::vector<TransferGuideRow> rows;
        ASSERT_TRUE(ReadTransferGuide(data + "/" + row[3], rows, error)) << error;
        CSubwayNetwork network;
        network.LoadCity(index);
        const CGuideDoors guide(network, rows);
        ASSERT_GT(tables->doorCount, 0u);
        for (std::uint32_t i = 0; i < tables->doorCount; ++i) {
            const TransferDoorHint& hint = tables->doors[i];
            CStationNode* station = network.FindStation(hint.station);
            ASSERT_NE(station, nullptr) << i;
            const StationLink* arrival = nullptr;
            const StationLink* departure = nullptr;
            for (const StationLink& link : station->Links()) {
                if (link.lineCode / 10 == hint.toLine && SameStationName(link.to->Name(), hint.nextStation))
                    departure = &link;
                if (link.lineCode / 10 != hint.fromLine || !SameStationName(link.to->Name(), hint.previousStation))
                    continue;
                for (const StationLink& back : link.to->Links()) {
                    if (back.to == station && back.lineCode == link.lineCode) arrival = &back;
                }
            }
            ASSERT_TRUE(arrival && departure) << "row " << i << " at " << Utf8(station);
            EXPECT_EQ((GuideDoor{hint.carriage, hint.door}), guide.For(*arrival, *departure))
                << "row " << i << ": " << Utf8(station) << " from " << Utf8(arrival->from) << " on "
                << arrival->lineCode << " to " << Utf8(departure->to) << " on " << departure->lineCode;
            express += arrival->lineCode == kExpressLineCode ? 1 : 0;
        }
        guided += tables->doorCount;
    }
    EXPECT_GT(guided, 0u);
    // Arrivals by the express are among them.
    EXPECT_GT(express, 0u);
}

}  // namespace
