#pragma once

// The route search over a flat copy of the loaded graph. It runs the same depth-first
// branch-and-bound walk as the straightforward search kept in RouteSearchReference.cpp, visit
// for visit, and leaves the same route; what the walk asks on every visit is answered from
// tables made once per load: whether going on from one link to another changes line, which links
// lead back, each link's cost in either pass and its line's reuse limit, and whether a station
// bears the target's name.

#include <cstdint>
#include <utility>
#include <vector>

#include "app/route/CityTables.h"
#include "app/route/StationNode.h"

struct LineUseLimit;

// Added to every transfer time of a transfer station in the fewest-transfers pass: far more
// than any difference in travel time, so fewer changes always win.
inline constexpr std::uint32_t kRouteTransferPenalty = 50000;
inline constexpr std::uint32_t kRouteDepthDistanceAndTime = 45;
inline constexpr std::uint32_t kRouteDepthFewestTransfers = 50;
// Granted once when the depth budget runs out; past it no transfer station may be passed.
inline constexpr std::uint32_t kRouteDepthExtension = 19;
inline constexpr std::uint32_t kRouteTransferBudget = 4;
inline constexpr std::uint32_t kRouteWideTransferBudget = 6;

// The link the rebuild walk leaves a station by, and the transfer time it pays there when the
// step changes line (the pass's own value: with the fewest-transfers penalty in that pass).
struct RouteStep {
    const StationLink* departure = nullptr;
    std::uint32_t transferTime = 0;
};

// The rebuild walk shared by both searches: from the start along the link that `next` (station,
// arrival link or null) chooses, writing each station's path fields, until a station bears the
// target's name or no link qualifies. The cached costs need not be consistent between branches,
// so the walk could run in a circle: it stops after `maxSteps` steps. True when it reached the
// target.
template <class NextStep>
bool WalkCheapestLinks(CStationNode* start, const CStationNode* target, std::vector<CStationNode*>& path,
                       std::size_t maxSteps, NextStep next);

class CRouteSearch {
public:
    // Copies the graph of `stations` (which keep their addresses until the next Build) and the
    // line-use table. False when a station has more links than the per-station link masks hold;
    // the network then searches with the reference walk.
    bool Build(const std::vector<CStationNode*>& stations, const std::vector<LineUseLimit>& limits);
    bool Ready() const { return m_ready; }
    void Invalidate() { m_ready = false; }

    // One pass from `start` with empty left lines, counting off and the extension on: returns
    // the best cost to `target`, leaving the costs for Rebuild. The fewest-transfers pass adds
    // the penalty to the transfer times of transfer stations.
    std::uint32_t Run(const CStationNode* start, const CStationNode* target, std::uint32_t depth,
                      std::uint32_t transferBudget, bool timeCosts, bool penalties);
    // The rebuild walk over the costs of the last Run.
    bool Rebuild(CStationNode* start, const CStationNode* target, std::vector<CStationNode*>& path) const;

private:
    static constexpr std::uint32_t kNoLink = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMaxLinksPerStation = 32;

    struct Link {
        std::uint32_t from;
        std::uint32_t to;
        std::uint32_t cost[2];       // distance, time; kRouteNone for a blocked link
        std::uint32_t transferTime;  // as the cost reset leaves it, before any penalty
        std::uint32_t slot;          // index of the line code among the network's codes
        std::uint32_t reuseLimit;    // how often a route may enter the line
        // Over the links of `to`, bit j for its j-th link: it leads back to `from`, and going
        // on to it from this link changes line.
        std::uint32_t backMask;
        std::uint32_t transferMask;
        // When `to` is a plain station in the middle of a line, the one link a route arriving by
        // this link can go on by (same line, no change); kNoLink otherwise.
        std::uint32_t chainNext;
        const StationLink* source;
    };
    // A plain station the walk passed on its way down a line, waiting for the cost from below.
    struct ChainStep {
        std::uint32_t station;
        std::uint32_t link;  // the link it went on by
        std::uint32_t best;  // its lower bound at entry
        std::uint32_t cost;  // that link's cost
    };
    struct Station {
        std::uint32_t firstLink;
        std::uint32_t linkCount;
        std::uint32_t allLinks;       // mask of every link
        std::uint32_t nameId;         // index of the first station with this name
        std::uint32_t firstIncoming;  // range in m_incoming: links that expanding this station closes
        std::uint32_t incomingCount;
        bool transferStation;
        CStationNode* node;
    };

    std::uint32_t Visit(std::uint32_t s, std::uint32_t arrival, std::uint32_t bound, std::uint32_t depth,
                        std::uint32_t transferBudget, bool counting, bool extension);
    // Visit of the neighbour of `arrival`, walking down the plain stations of a line in a loop.
    std::uint32_t Descend(std::uint32_t arrival, std::uint32_t bound, std::uint32_t depth, std::uint32_t transferBudget,
                          bool counting, bool extension);
    std::uint32_t Cheapest(const Station& station, std::uint32_t arrival, std::uint32_t extra,
                           std::uint32_t& cost) const;
    void MarkExpanded(std::uint32_t s);

    std::vector<Station> m_stations;
    std::vector<Link> m_links;
    std::vector<std::uint32_t> m_incoming;
    bool m_ready = false;

    // Scratch of one pass.
    std::vector<std::uint32_t> m_bestCost;
    std::vector<std::uint32_t> m_transferTime;
    std::vector<std::uint8_t> m_closed;
    std::vector<std::uint8_t> m_expanded;
    std::vector<std::uint8_t> m_settled;
    std::vector<ChainStep> m_chain;
    std::vector<std::uint32_t> m_leftCounts;  // per line slot: how often the branch has left it
    std::uint32_t m_leftLines = 0;            // entries of the left lines on the current branch
    std::uint32_t m_target = 0;
    std::uint32_t m_targetName = 0;
    std::uint32_t m_timeCosts = 0;  // index into Link::cost
};

template <class NextStep>
bool WalkCheapestLinks(CStationNode* start, const CStationNode* target, std::vector<CStationNode*>& path,
                       std::size_t maxSteps, NextStep next) {
    CStationNode* station = start;
    const StationLink* arrival = nullptr;
    std::uint32_t time = 0;
    std::uint32_t distance = 0;
    for (std::size_t step = 0;; ++step) {
        const RouteStep chosen = next(station, arrival);
        const StationLink* departure = chosen.departure;
        station->pathTime = time;
        station->pathDistance = distance;
        station->pathTransfer = false;
        station->express = false;
        station->doorHint = nullptr;
        if (arrival && departure) {
            station->pathTransfer = station->IsTransfer(*arrival, *departure);
            if (station->pathTransfer) {
                station->doorHint = station->FindTransferDoor(arrival->lineCode, arrival->from->Name(),
                                                              departure->lineCode, departure->to->Name());
            }
        }
        path.push_back(station);
        const bool reached = SameStationName(station->Name(), target->Name());
        if (reached || !departure || step >= maxSteps) {
            if (arrival)
                station->pathLineCode = arrival->lineCode;
            else if (!station->Links().empty())
                station->pathLineCode = station->Links().front().lineCode;
            else
                station->pathLineCode = 0;
            return reached;
        }
        station->pathLineCode = departure->lineCode;
        // Each term is below kRouteNone (+ the penalty) and there are at most as many steps as
        // stations, so the sums stay far inside 32 bits.
        time += departure->time;
        if (station->pathTransfer) time += chosen.transferTime;
        distance += departure->distance;
        arrival = departure;
        station = departure->to;
    }
}
