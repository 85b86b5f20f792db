// The reference route search, kept as the definition of the answer: a depth-first
// branch-and-bound walk that memoises on every link the best cost found from that link to the
// arrival, followed by a rebuild walk along the cheapest links. Every search runs a
// shortest-distance pass first (its distance prices the trip); the least-time and
// fewest-transfers modes then run a time pass whose route is the one shown. The production search
// (RouteSearch.cpp) runs the same walk over tables made at load; the tests and the route
// benchmark hold it to this one.

#include <algorithm>

#include "app/route/SubwayNetwork.h"

namespace {

constexpr std::uint32_t kRouteDepthDistanceAndTime = 45;
constexpr std::uint32_t kRouteDepthFewestTransfers = 50;
constexpr std::uint32_t kRouteDepthExtension = 19;

}  // namespace

void CSubwayNetwork::ResetAllCosts() {
    for (CStationNode* station : m_stations) {
        for (StationLink& link : station->Links()) {
            link.bestCost = kRouteNone;
            link.closed = 0;
            // Removes the penalties of an earlier fewest-transfers pass.
            if (link.transferTime < kRouteNone) link.transferTime %= kRouteTransferPenalty;
        }
        station->expanded = false;
        station->settled = false;
    }
}

void CSubwayNetwork::AddAllTransferPenalties() {
    for (CStationNode* station : m_stations) {
        if (!station->IsTransferStation()) continue;
        for (StationLink& link : station->Links()) link.transferTime += kRouteTransferPenalty;
    }
}

bool CSubwayNetwork::IsLineUseAllowed(const std::vector<std::int32_t>& leftLines, std::int32_t lineCode) const {
    const std::uint32_t entries = static_cast<std::uint32_t>(std::count(leftLines.begin(), leftLines.end(), lineCode));
    std::uint32_t limit = 1;
    for (const LineUseLimit& row : m_lineUseLimits) {
        if (static_cast<std::int32_t>(row.lineCode) == lineCode)
            limit = row.maxEntries;  // the last matching row counts
    }
    return entries < limit;
}

// The search visits tens of thousands of stations per pass, so what it asks on every visit is
// precomputed here: whether a station bears the target's name, each link's reuse limit, and
// per-line counters that answer the line-use rule without counting the left lines each time.
void CSubwayNetwork::PrepareSearch(const CStationNode* target, const std::vector<std::int32_t>& leftLines) {
    auto slotOf = [this](std::int32_t code) -> std::size_t {
        const auto it = std::find(m_lineSlots.begin(), m_lineSlots.end(), code);
        return static_cast<std::size_t>(it - m_lineSlots.begin());
    };
    if (!m_linksPrepared) {
        m_lineSlots.clear();
        for (CStationNode* station : m_stations) {
            for (StationLink& link : station->Links()) {
                std::size_t slot = slotOf(link.lineCode);
                if (slot == m_lineSlots.size()) m_lineSlots.push_back(link.lineCode);
                link.lineSlot = static_cast<std::uint32_t>(slot);
                link.reuseLimit = 1;
                for (const LineUseLimit& row : m_lineUseLimits) {
                    if (static_cast<std::int32_t>(row.lineCode) == link.lineCode) link.reuseLimit = row.maxEntries;
                }
            }
        }
        m_linksPrepared = true;
    }
    m_leftCounts.assign(m_lineSlots.size(), 0);
    for (std::int32_t code : leftLines) {
        const std::size_t slot = slotOf(code);
        if (slot < m_leftCounts.size()) ++m_leftCounts[slot];
    }
    for (CStationNode* station : m_stations) station->isTarget = SameStationName(station->Name(), target->Name());
}

std::uint32_t CSubwayNetwork::SearchRouteRecursive(CStationNode* station, const StationLink* arrival,
                                                   const CStationNode* target, std::uint32_t bound, std::uint32_t depth,
                                                   std::uint32_t transferBudget, bool counting, bool extension,
                                                   std::vector<std::int32_t>& leftLines, bool timeCosts) {
    PrepareSearch(target, leftLines);
    return SearchFrom(station, arrival, target, bound, depth, transferBudget, counting, extension, leftLines,
                      timeCosts);
}

std::uint32_t CSubwayNetwork::SearchFrom(CStationNode* station, const StationLink* arrival, const CStationNode* target,
                                         std::uint32_t bound, std::uint32_t depth, std::uint32_t transferBudget,
                                         bool counting, bool extension, std::vector<std::int32_t>& leftLines,
                                         bool timeCosts) {
    if (station->isTarget) return 0;
    std::uint32_t best = station->MinArrivalCost(arrival, timeCosts);
    if (station->settled) return best;
    // The start and every line end a branch enters are closed to later paths.
    if (!station->expanded && (!arrival || station->Links().size() <= 1)) station->MarkExpanded();
    // Past the depth extension a route may pass no further transfer station.
    if (!extension && station->IsTransferStation()) return kRouteNone;

    for (StationLink& link : station->Links()) {
        if (arrival && link.to == arrival->from) continue;
        // A blocked link (time "none") is one-way running: the distance pass must not take it
        // either, or the fare distance and the shortest route would run against the trains.
        const std::uint32_t cost = link.closed || link.time >= kRouteNone ? kRouteNone
                                   : timeCosts                            ? link.time
                                                                          : link.distance;
        if (cost >= kRouteNone) continue;
        // The line-use rule, answered by the counters that mirror the left lines.
        if (m_leftCounts[link.lineSlot] >= link.reuseLimit) continue;

        std::uint32_t change = 0;
        bool transfer = false;
        bool lineChange = false;
        if (arrival) {
            lineChange = arrival->lineCode != link.lineCode;
            if (station->IsTransfer(*arrival, link)) {
                if (transferBudget == 0) continue;
                change = timeCosts ? link.transferTime + 1 : 0;
                transfer = true;
            }
        }

        const std::uint32_t limit = std::min(best, bound);
        if (change >= limit) continue;
        std::uint32_t total = change + cost;
        if (total >= limit) continue;

        if (link.to != target) {
            if (depth == 0) continue;
            std::uint32_t nextDepth = counting ? depth - 1 : depth;
            if (nextDepth == 0 && extension) {
                extension = false;
                nextDepth = kRouteDepthExtension;
            }
            const bool nextCounting = counting || (arrival && station->IsTransferStation());
            const std::uint32_t nextBound = limit < kRouteNone ? limit - total : limit;
            if (lineChange) {
                leftLines.push_back(arrival->lineCode);
                ++m_leftCounts[arrival->lineSlot];
            }
            total +=
                SearchFrom(link.to, &link, target, nextBound, nextDepth, transfer ? transferBudget - 1 : transferBudget,
                           nextCounting, extension, leftLines, timeCosts);
            if (lineChange) {
                leftLines.pop_back();
                --m_leftCounts[arrival->lineSlot];
            }
        }
        link.bestCost = std::min(link.bestCost, total - change);
        best = std::min(best, total);
    }

    // Stations reached without leaving the first line keep their costs for later branches.
    station->settled = leftLines.empty() && !station->IsTransferStation();
    return best;
}

bool CSubwayNetwork::BuildRoutePath(CStationNode* start, const CStationNode* target, std::vector<CStationNode*>& path,
                                    bool timeCosts) const {
    return WalkCheapestLinks(start, target, path, m_stations.size(),
                             [timeCosts](CStationNode* station, const StationLink* arrival) {
                                 const StationLink* next = station->CheapestNextLink(arrival, timeCosts);
                                 return next ? RouteStep{next, next->transferTime} : RouteStep{};
                             });
}

bool CSubwayNetwork::FindBestRouteReference(RouteResult& route) {
    CStationNode* start = FindStation(route.start);
    CStationNode* arrival = FindStation(route.arrival);
    if (!start || !arrival) return false;

    std::vector<std::int32_t> leftLines;
    ResetAllCosts();
    const std::uint32_t distanceCost =
        SearchRouteRecursive(start, nullptr, arrival, kRouteNone, kRouteDepthDistanceAndTime,
                             MaxTransfers(route.start, route.arrival), false, true, leftLines, false);
    if (distanceCost >= kRouteNone) return false;
    route.path.clear();
    const bool distanceReached = BuildRoutePath(start, arrival, route.path, false);
    route.distance = route.path.back()->pathDistance;
    if (route.mode != kRouteLeastTime && route.mode != kRouteFewestTransfers)
        return distanceReached && route.distance < kRouteNone;

    leftLines.clear();
    ResetAllCosts();
    const bool fewestTransfers = route.mode == kRouteFewestTransfers;
    if (fewestTransfers) AddAllTransferPenalties();
    std::uint32_t timeCost = SearchRouteRecursive(
        start, nullptr, arrival, kRouteNone, fewestTransfers ? kRouteDepthFewestTransfers : kRouteDepthDistanceAndTime,
        kRouteTransferBudget, false, true, leftLines, true);
    route.path.clear();
    const bool timeReached = BuildRoutePath(start, arrival, route.path, true);
    StripTransferPenalties(route.path);
    timeCost = StripTransferPenalties(timeCost);
    route.totalTime = timeCost;
    return timeReached && timeCost < kRouteNone;
}
