#pragma once

// The route search over a flat copy of the loaded graph. A route is a walk from the start along
// unblocked links that ends at the first station bearing the arrival's name, passes no station
// twice, never turns back to the station it came from, changes line at most as often as the
// pass allows and enters no line more often than its reuse limit. The search answers a route of
// least cost among all of them: a label-setting search over (arrival link, changes made, lines
// left) states, ordered by cost plus a lower bound of the cost still to come, in which a state
// is dropped when another at the same link is no more expensive, no more constrained and, at
// equal cost, comes first in link order. Of several least-cost routes the one whose link
// choices come first in link order at the first station where they part is answered.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/route/CityTables.h"
#include "app/route/RouteResult.h"
#include "app/route/StationNode.h"

struct LineUseLimit;

// Added to every transfer time of a transfer station in the fewest-transfers pass: far more
// than any difference in travel time, so fewer changes always win.
inline constexpr std::uint32_t kRouteTransferPenalty = 50000;
inline constexpr std::uint32_t kRouteTransferBudget = 4;
inline constexpr std::uint32_t kRouteWideTransferBudget = 6;

// The link the rebuild walk leaves a station by, and the transfer time it pays there when the
// step changes line (the pass's own value: with the fewest-transfers penalty in that pass).
struct RouteStep {
    const StationLink* departure = nullptr;
    std::uint32_t transferTime = 0;
};

// The rebuild walk: from the start along the link that `next` (station, arrival link or null)
// chooses, appending each station with its path fields, until a station bears the target's name or no
// link is chosen, at most `maxSteps` steps. True when it reached the target.
template <class NextStep>
bool WalkCheapestLinks(CStationNode* start, const CStationNode* target, std::vector<RouteStop>& path,
                       std::size_t maxSteps, NextStep next);

class CRouteSearch {
public:
    // Copies the graph of `stations` (which keep their addresses until the next Build) and the
    // line-use table. False when the lines' reuse counters do not fit the 64 bits a state keeps
    // for them; every search then answers "no route".
    bool Build(const std::vector<CStationNode*>& stations, const std::vector<LineUseLimit>& limits);
    bool Ready() const { return m_ready; }
    void Invalidate() { m_ready = false; }

    // One pass from `start` to the first station bearing `target`'s name: the least cost of a
    // route keeping the rules with at most `transferBudget` changes, kRouteNone when there is
    // none. Distances are the cost unless `timeCosts`; the fewest-transfers pass (`penalties`)
    // adds the penalty to the transfer times of transfer stations.
    std::uint32_t Run(const CStationNode* start, const CStationNode* target, std::uint32_t transferBudget,
                      bool timeCosts, bool penalties);
    // Right after a least-time Run between the same stations: the route with the fewest changes,
    // fewer than `fewerThan`, among those keeping the rules whose time (link and transfer times,
    // without the + 1 per change) is at most `timeLimit` hundredths of a minute; of those the
    // least time-pass cost, which it answers (kRouteNone when there is no such route).
    std::uint32_t RunFewerChanges(const CStationNode* start, const CStationNode* target, std::uint32_t fewerThan,
                                  std::uint32_t timeLimit);
    // The changes of the route the last pass found.
    std::uint32_t Changes() const { return m_best == kNoLink ? 0 : m_labels[m_best].changes; }
    // Writes the route the last pass found into `path`; false when it found none.
    bool Rebuild(CStationNode* start, const CStationNode* target, std::vector<RouteStop>& path) const;

private:
    static constexpr std::uint32_t kNoLink = 0xFFFFFFFFu;
    // Flags per (arrival link, link of the station it enters).
    static constexpr std::uint8_t kLeadsBack = 1;
    static constexpr std::uint8_t kChanges = 2;

    struct Link {
        std::uint32_t from;
        std::uint32_t to;
        std::uint32_t cost[2];       // distance, time; kRouteNone for a blocked link
        std::uint32_t transferTime;  // without any penalty
        std::uint32_t slot;          // index of the line code among the network's codes
        std::uint32_t onward;        // first of this link's flags in m_onward
        // The bit of the reuse counters that is set once the line was left as often as it may
        // be entered: the line-use rule refuses the link then.
        std::uint64_t refusedBit;
        const StationLink* source;
    };
    struct Station {
        std::uint32_t firstLink;
        std::uint32_t linkCount;
        std::uint32_t firstIncoming;  // range in m_incoming: the links that lead here
        std::uint32_t incomingCount;
        std::uint32_t nameId;    // index of the first station with this name
        std::uint32_t sameName;  // the next station with this name, kNoLink after the last
        bool transferStation;
        // Three or more neighbours: a route that comes back to a station comes back to one of
        // these or to its start, so only these are looked up on the route so far.
        bool junction;
        // The station's bit in a label's `visited`: junctions share the 64 bits in turn, so a
        // clear bit proves the station is not on the route and a set one asks for the walk.
        std::uint64_t routeBit;
    };
    // One state of the search: the route so far, known by its last link and its parent state.
    struct Label {
        std::uint32_t cost;
        std::uint32_t link;     // kNoLink for the start
        std::uint32_t parent;   // kNoLink for the start
        std::uint32_t next;     // the next live label at the same link, kNoLink at the end
        std::uint32_t jump;     // an ancestor: the parent, or further up by the depth's rule
        std::uint64_t left;     // reuse counters: per line slot, one bit per time it was left
        std::uint64_t visited;  // routeBit of the start and of every junction on the route
        // The route's first link choices, each its index among its station's links, from the
        // top bits down: routes whose keys differ part where they first differ.
        std::uint64_t order;
        std::uint32_t depth;  // links taken
        std::uint32_t changes;
        bool dead;
    };

    // Clears the last pass and starts one; false when the search cannot run.
    bool Start(const CStationNode* start, const CStationNode* target, bool timeCosts);
    // Runs the labels from the start's; the least cost found, kRouteNone for none.
    std::uint32_t Search(std::uint32_t transferBudget);
    bool Bound(std::uint32_t start, bool penalties);
    // Per line slot, the least the changes from it to one of the target's lines cost in a time
    // pass (with the fewest-transfers penalty or without).
    void BoundChanges(bool penalties, std::vector<std::uint32_t>& bound) const;
    // Least cost, whatever the rules, from each station to every landmark and back, per cost.
    void MeasureLandmarks();
    // The pass's lower bound of the cost from station `s` on to the target.
    std::uint32_t StationBound(std::uint32_t s) {
        if (m_boundStamp[s] != m_pass) {
            m_boundStamp[s] = m_pass;
            m_stationBound[s] = std::max(m_boundFloor, LandmarkBound(s));
        }
        return m_stationBound[s];
    }
    std::uint32_t LandmarkBound(std::uint32_t s) const;
    void Expand(std::uint32_t x, std::uint32_t transferBudget);
    // Whether label `a`'s route makes the earlier link choice where it parts from `b`'s.
    bool ComesFirst(std::uint32_t a, std::uint32_t b) const;
    // Label `x`'s ancestor (or itself) at `depth`, which is at most its own.
    std::uint32_t Ancestor(std::uint32_t x, std::uint32_t depth) const;
    bool OnRoute(std::uint32_t x, std::uint32_t station) const;
    void Offer(std::uint32_t parent, std::uint32_t l, std::uint32_t cost, std::uint32_t changes, std::uint64_t left,
               std::uint64_t visited);

    std::vector<Station> m_stations;
    std::vector<Link> m_links;
    std::vector<std::uint32_t> m_incoming;
    std::vector<std::uint8_t> m_onward;
    // Per line slot: the first of its reuse counter bits.
    std::vector<std::uint32_t> m_slotBit;
    // Per pair of line slots (from * count + to), whatever the rules: the least the changes from
    // one line to the other cost in the time pass, then the same with the fewest-transfers
    // penalty; kRouteNone when no changes lead there.
    std::vector<std::uint32_t> m_slotChanges;
    std::uint32_t m_slotCount = 0;
    // Per line slot, then per link: the fewest changes from arriving by the link to arriving by a
    // link of the line, whatever the rules; kNoNeed when no route leads there.
    static constexpr std::uint8_t kNoNeed = 0xFF;
    std::vector<std::uint8_t> m_linkNeed;
    std::uint64_t m_zeroLimitBits = 0;  // counter bits of lines that may not be entered at all
    std::uint32_t m_choiceBits = 1;     // bits of a link choice in a label's order key
    std::uint32_t m_orderDepth = 0;     // the link choices an order key holds
    // Per cost, station and landmark: the least cost from the station to the landmark, then
    // from the landmark to the station (a value far above any cost when there is no way).
    std::vector<std::uint32_t> m_toLandmark[2];
    std::vector<std::uint32_t> m_fromLandmark[2];
    bool m_ready = false;

    // Scratch of one pass.
    std::uint32_t m_timeCosts = 0;  // index into Link::cost
    // What a change costs in a time pass besides its transfer time: 1, or with the weight that
    // puts fewer changes first.
    std::uint32_t m_changeCost = 1;
    // The most time (hundredths of a minute, without the change costs) a route may take, or
    // kRouteNone for no limit.
    std::uint32_t m_timeLimit = kRouteNone;
    // What the last bounds were made for: they hold for a later pass of the same stations and
    // costs.
    bool m_boundValid = false;
    std::uint32_t m_boundStart = 0;
    std::uint32_t m_boundTarget = 0;
    std::uint32_t m_boundTimeCosts = 0;
    std::uint32_t m_targetName = 0;
    std::uint32_t m_start = 0;
    std::uint32_t m_best = kNoLink;  // the label of the best route found so far
    // Per link its transfer time, then the same with the fewest-transfers penalty.
    std::vector<std::uint32_t> m_transferTimes;
    const std::uint32_t* m_transferTime = nullptr;  // the pass's half of m_transferTimes
    std::vector<std::uint32_t> m_stationBound;      // per station: no route on from it costs less
    std::vector<std::uint32_t> m_boundStamp;        // per station: the pass its bound was set in
    std::vector<std::uint32_t> m_backward;          // per station: cost to the target found so far
    std::vector<std::uint32_t> m_backwardStamp;     // per station: the pass its backward cost is of
    std::uint32_t m_pass = 0;
    // No station the backward search left unsettled lies nearer the target than this.
    std::uint32_t m_boundFloor = 0;
    // The refusing counter bits of every line that leads into the target: a route whose
    // counters hold them all can never arrive.
    std::uint64_t m_targetLines = 0;
    // Per landmark: the most any target station costs to reach it (far above any cost when one
    // has no way), and the least it costs to reach a target station (0 when it reaches none).
    std::vector<std::uint32_t> m_targetToLandmark;
    std::vector<std::uint32_t> m_landmarkToTarget;
    std::vector<std::uint32_t> m_slotBound;  // per line slot: least change cost still to pay
    // Per line slot, under a time limit: the least the changes still to make cost in time.
    std::vector<std::uint32_t> m_slotTimeBound;
    // Per link: the fewest changes from arriving by it to arriving at the target; the row of
    // m_linkNeed of the target's line, or of several the least of their rows, in m_needRows.
    const std::uint8_t* m_targetNeed = nullptr;
    std::vector<std::uint8_t> m_needRows;
    std::vector<std::uint32_t> m_targetSlots;  // the line slots of the links into the target
    std::vector<std::uint32_t> m_labelsAt;     // per link: its first live label
    std::vector<Label> m_labels;
    std::vector<std::uint64_t> m_queue;  // heap of (cost + bound) << 32 | label
    std::vector<std::uint32_t> m_route;  // the links of the best route, from the start
};

template <class NextStep>
bool WalkCheapestLinks(CStationNode* start, const CStationNode* target, std::vector<RouteStop>& path,
                       std::size_t maxSteps, NextStep next) {
    CStationNode* station = start;
    const StationLink* arrival = nullptr;
    std::uint32_t time = 0;
    std::uint32_t distance = 0;
    for (std::size_t step = 0;; ++step) {
        const RouteStep chosen = next(station, arrival);
        const StationLink* departure = chosen.departure;
        RouteStop stop;
        stop.station = station;
        stop.pathTime = time;
        stop.pathDistance = distance;
        if (arrival && departure) {
            stop.pathTransfer = station->IsTransfer(*arrival, *departure);
            if (stop.pathTransfer) {
                stop.doorHint = station->FindTransferDoor(arrival->lineCode, arrival->from->Name(), departure->lineCode,
                                                          departure->to->Name());
            }
        }
        const bool reached = SameStationName(station->Name(), target->Name());
        if (reached || !departure || step >= maxSteps) {
            if (arrival)
                stop.pathLineCode = arrival->lineCode;
            else if (!station->Links().empty())
                stop.pathLineCode = station->Links().front().lineCode;
            path.push_back(stop);
            return reached;
        }
        stop.pathLineCode = departure->lineCode;
        path.push_back(stop);
        const bool changed = stop.pathTransfer;
        // Each term is below kRouteNone (+ the penalty) and there are at most as many steps as
        // stations, so the sums stay far inside 32 bits.
        time += departure->time;
        if (changed) time += chosen.transferTime;
        distance += departure->distance;
        arrival = departure;
        station = departure->to;
    }
}
