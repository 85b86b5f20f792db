#pragma once

// What a route answer must be, worked out apart from the production search: a walk over an
// answer that checks every route rule and prices it, and an exhaustive enumeration of the
// routes that keep the rules, in link order, bounded by the best cost found. Both read only the
// loaded graph (stations, links, through pairs, the line-use table).

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/route/SubwayNetwork.h"

namespace route_test {

// The cost of one step onto `link` in a pass; `change` when the step changes line.
inline std::uint64_t StepCost(const StationLink& link, bool change, std::uint32_t mode) {
    if (mode == kRouteShortestDistance) return link.distance;
    std::uint64_t cost = link.time;
    if (change) {
        cost += link.transferTime % 50000 + 1;
        if (mode == kRouteFewestTransfers && link.from->IsTransferStation()) cost += 50000;
    }
    return cost;
}

inline std::uint32_t ReuseLimit(const CSubwayNetwork& network, std::int32_t lineCode) {
    std::uint32_t limit = 1;
    for (const LineUseLimit& row : network.LineUseLimits()) {
        if (static_cast<std::int32_t>(row.lineCode) == lineCode) limit = row.maxEntries;
    }
    return limit;
}

inline std::uint32_t ChangeBudget(const CSubwayNetwork& network, const char* start, const char* arrival,
                                  std::uint32_t mode) {
    return mode == kRouteShortestDistance ? network.MaxTransfers(start, arrival) : 4;
}

// Walks a route as FindBestRoute leaves it (one pass's path: before the display rounding and the
// express expansion) and checks every rule. Returns an empty string when it keeps them all and
// sets `cost` to its cost in the pass of `mode` (with the fewest-transfers penalties).
inline std::string CheckRouteRules(const CSubwayNetwork& network, const RouteResult& route, std::uint32_t mode,
                                   std::uint64_t& cost) {
    const auto& path = route.path;
    if (path.empty()) return "empty path";
    if (!SameStationName(path.front().Name(), route.start)) return "does not begin at the start";
    if (!SameStationName(path.back().Name(), route.arrival)) return "does not end at the arrival";
    const std::uint32_t budget = ChangeBudget(network, route.start, route.arrival, mode);
    std::map<std::int32_t, std::uint32_t> left;
    std::uint32_t changes = 0;
    std::uint64_t time = 0, distance = 0;
    cost = 0;
    const StationLink* arrival = nullptr;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const RouteStop& stop = path[i];
        const CStationNode* here = stop.station;
        if (SameStationName(here->Name(), route.arrival)) return std::string("passes the arrival at ") + here->Name();
        for (std::size_t k = 0; k < i; ++k) {
            if (path[k].station == here) return std::string("passes twice through ") + here->Name();
        }
        const StationLink* link = nullptr;
        for (const StationLink& candidate : here->Links()) {
            if (candidate.to == path[i + 1].station && candidate.lineCode == stop.pathLineCode) link = &candidate;
        }
        if (!link) return std::string("no link on the shown line after ") + here->Name();
        if (link->time >= kRouteNone) return std::string("runs against a one-way block after ") + here->Name();
        if (arrival && link->to == arrival->from) return std::string("turns back at ") + here->Name();
        if (left[link->lineCode] >= ReuseLimit(network, link->lineCode))
            return std::string("enters a left line again at ") + here->Name();
        const bool change = arrival && here->IsTransfer(*arrival, *link);
        if (change != stop.pathTransfer) return std::string("change mark wrong at ") + here->Name();
        if (change && ++changes > budget) return std::string("too many changes at ") + here->Name();
        if (arrival && arrival->lineCode != link->lineCode) ++left[arrival->lineCode];
        cost += StepCost(*link, change, mode);
        distance += link->distance;
        time += link->time + (change ? link->transferTime % 50000 : 0);
        if (path[i + 1].pathDistance != distance) return std::string("distance breaks at ") + path[i + 1].Name();
        const std::uint64_t shown = mode == kRouteShortestDistance ? time : time / 10;
        if (path[i + 1].pathTime != shown) return std::string("time breaks at ") + path[i + 1].Name();
        arrival = link;
    }
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        if (path[k].station == path.back().station) return "ends where it passed";
    }
    if (mode == kRouteShortestDistance && route.distance != distance) return "route distance differs from the path";
    if (mode != kRouteShortestDistance && route.totalTime != (cost % 50000) / 10)
        return "total time differs from the route's cost";
    return {};
}

// The whole minutes the route screen shows for a time-pass path time in hundredths of a minute:
// the program keeps tenths (cut) and the screen counts a started minute as a minute.
inline std::uint64_t ShownMinutesOf(std::uint64_t hundredths) { return (hundredths / 10 + 9) / 10; }

// A time-pass answer as the rider sees it: its changes and its time in hundredths of a minute
// (walks and waits in, without the + 1 per change), from the cost the rule walk gave.
struct RideTime {
    std::uint64_t time = 0;
    std::uint32_t changes = 0;
};
inline RideTime RideTimeOf(const RouteResult& route, std::uint64_t cost) {
    RideTime ride;
    for (const RouteStop& stop : route.path) ride.changes += stop.pathTransfer ? 1 : 0;
    ride.time = cost % 50000 - ride.changes;
    return ride;
}

// Least time against fewest transfers between the same stations: least time shows no more
// minutes, and makes more changes only where that saves at least a whole shown minute. Empty
// when both hold.
inline std::string CheckChangesAgainstMinutes(const RideTime& least, const RideTime& fewest) {
    const std::uint64_t leastMinutes = ShownMinutesOf(least.time), fewestMinutes = ShownMinutesOf(fewest.time);
    if (leastMinutes > fewestMinutes) return "least time shows more minutes than fewest transfers";
    if (least.changes > fewest.changes && leastMinutes == fewestMinutes)
        return "least time makes " + std::to_string(least.changes) +
               " changes for the minutes fewest transfers shows with " + std::to_string(fewest.changes);
    return {};
}

// Every route that keeps the rules, walked depth first in link order; a route is kept when it
// costs less than every route before it, so the one kept last is the first in link order of
// the cheapest. `bound` (exclusive) prunes from the start; `remaining[s]` is a lower bound of
// the cost from station index s on (the cheapest sum of link costs, whatever the rules).
class CRouteEnumeration {
public:
    CRouteEnumeration(const CSubwayNetwork& network, std::uint32_t mode) : m_network(network), m_mode(mode) {
        const auto& stations = network.Stations();
        for (std::size_t s = 0; s < stations.size(); ++s) m_index[stations[s]] = s;
    }

    // The cheapest route's cost (kRouteNone when none below `bound`) and its stations.
    std::uint64_t Cheapest(const CStationNode* start, const char* arrival, std::uint64_t bound,
                           std::vector<const CStationNode*>& route) {
        m_arrival = arrival;
        m_budget = ChangeBudget(m_network, start->Name(), arrival, m_mode);
        m_best = bound;
        m_found.clear();
        m_foundChanges = 0;
        m_foundTime = 0;
        if (!SameStationName(m_boundsFor, arrival)) LowerBounds();
        m_boundsFor = arrival;
        m_walk.assign(1, start);
        m_onRoute.assign(m_network.Stations().size(), false);
        m_onRoute[m_index.at(start)] = true;
        m_left.clear();
        if (SameStationName(start->Name(), arrival)) {
            route.assign(1, start);
            return 0;
        }
        Walk(start, nullptr, 0, 0, 0);
        route = m_found;
        return m_found.empty() ? kRouteNone : m_best;
    }

    // What least time answers (an enumeration made for kRouteLeastTime): the cheapest route,
    // unless among the routes whose time shows its whole minutes some make fewer changes; then
    // of those the ones with the fewest changes, of them the cheapest, and of those the first in
    // link order. `bound` as for Cheapest; the answer's cost is returned.
    std::uint64_t LeastTimeAnswer(const CStationNode* start, const char* arrival, std::uint64_t bound,
                                  std::vector<const CStationNode*>& route) {
        const std::uint64_t cheapest = Cheapest(start, arrival, bound, route);
        if (cheapest >= kRouteNone || m_foundChanges == 0) return cheapest;
        // Walk again in link order for a route with fewer changes, or as many and less cost,
        // showing the same minutes; one with fewer changes is kept whatever it costs.
        m_showing = true;
        m_minutes = ShownMinutesOf(m_foundTime);
        m_walk.assign(1, start);
        m_onRoute.assign(m_network.Stations().size(), false);
        m_onRoute[m_index.at(start)] = true;
        m_left.clear();
        Walk(start, nullptr, 0, 0, 0);
        m_showing = false;
        route = m_found;
        return m_best;
    }

private:
    // Cheapest link sums to the arrival, whatever the rules, by relaxing every link until
    // nothing changes.
    void LowerBounds() {
        const auto& stations = m_network.Stations();
        m_remaining.assign(stations.size(), kRouteNone);
        for (std::size_t s = 0; s < stations.size(); ++s) {
            if (SameStationName(stations[s]->Name(), m_arrival)) m_remaining[s] = 0;
        }
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t s = 0; s < stations.size(); ++s) {
                for (const StationLink& link : stations[s]->Links()) {
                    if (link.time >= kRouteNone) continue;
                    const std::uint64_t via = m_remaining[m_index.at(link.to)] + StepCost(link, false, m_mode);
                    if (via < m_remaining[s]) {
                        m_remaining[s] = via;
                        changed = true;
                    }
                }
            }
        }
    }

    // `time` is the route's time so far without the change costs' + 1 (least time).
    void Walk(const CStationNode* here, const StationLink* arrival, std::uint64_t cost, std::uint32_t changes,
              std::uint64_t time) {
        for (const StationLink& link : here->Links()) {
            if (link.time >= kRouteNone) continue;
            if (arrival && link.to == arrival->from) continue;
            const std::size_t next = m_index.at(link.to);
            if (m_onRoute[next]) continue;
            auto left = m_left.find(link.lineCode);
            if (left != m_left.end() && left->second >= ReuseLimit(m_network, link.lineCode)) continue;
            const bool change = arrival && here->IsTransfer(*arrival, link);
            if (change && changes == m_budget) continue;
            const std::uint64_t reached = cost + StepCost(link, change, m_mode);
            const std::uint32_t made = changes + (change ? 1 : 0);
            const std::uint64_t taken = time + link.time + (change ? link.transferTime % 50000 : 0);
            if (m_showing) {
                if (made > m_foundChanges || ShownMinutesOf(taken + m_remaining[next]) > m_minutes) continue;
                if (made == m_foundChanges && reached + m_remaining[next] >= m_best) continue;
            } else if (reached + m_remaining[next] >= m_best) {
                continue;
            }
            m_walk.push_back(link.to);
            if (SameStationName(link.to->Name(), m_arrival)) {
                // Walking for fewer changes, a route that got here has fewer, or as many and
                // costs less.
                if (m_showing || reached < m_best) {
                    m_best = reached;
                    m_found = m_walk;
                    m_foundChanges = made;
                    m_foundTime = taken;
                }
            } else {
                const bool lineChange = arrival && arrival->lineCode != link.lineCode;
                if (lineChange) ++m_left[arrival->lineCode];
                m_onRoute[next] = true;
                Walk(link.to, &link, reached, made, taken);
                m_onRoute[next] = false;
                if (lineChange) --m_left[arrival->lineCode];
            }
            m_walk.pop_back();
        }
    }

    const CSubwayNetwork& m_network;
    std::uint32_t m_mode;
    std::unordered_map<const CStationNode*, std::size_t> m_index;
    const char* m_arrival = nullptr;
    const char* m_boundsFor = nullptr;  // the arrival m_remaining was worked out for
    std::uint32_t m_budget = 0;
    std::uint64_t m_best = 0;
    std::vector<std::uint64_t> m_remaining;
    std::vector<const CStationNode*> m_walk;
    std::vector<const CStationNode*> m_found;
    std::uint32_t m_foundChanges = 0;
    std::uint64_t m_foundTime = 0;
    bool m_showing = false;  // walking for fewer changes among routes showing m_minutes
    std::uint64_t m_minutes = 0;
    std::vector<bool> m_onRoute;
    std::map<std::int32_t, std::uint32_t> m_left;
};

}  // namespace route_test
