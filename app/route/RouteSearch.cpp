// The production route search: the reference walk of RouteSearchReference.cpp over flat tables.
// Every decision below mirrors a step of CSubwayNetwork::SearchFrom; the tables only change how
// a question is answered, never the answer, so both searches visit the same stations in the same
// order and leave the same costs. The test suite compares the two.

#include "app/route/RouteSearch.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "app/route/SubwayNetwork.h"

namespace {

// Index of the lowest set bit; the mask is not 0.
inline std::uint32_t LowestBit(std::uint32_t mask) { return static_cast<std::uint32_t>(__builtin_ctz(mask)); }

}  // namespace

bool CRouteSearch::Build(const std::vector<CStationNode*>& stations, const std::vector<LineUseLimit>& limits) {
    m_ready = false;
    m_stations.clear();
    m_links.clear();
    m_incoming.clear();

    std::unordered_map<const CStationNode*, std::uint32_t> indexOf;
    std::unordered_map<std::string_view, std::uint32_t> firstNamed;
    std::vector<std::int32_t> lineCodes;
    indexOf.reserve(stations.size());
    for (std::uint32_t s = 0; s < stations.size(); ++s) {
        const CStationNode* node = stations[s];
        if (node->Links().size() > kMaxLinksPerStation) return false;
        indexOf.emplace(node, s);
        firstNamed.try_emplace(node->Name(), s);
    }

    for (std::uint32_t s = 0; s < stations.size(); ++s) {
        CStationNode* node = stations[s];
        Station station{};
        station.firstLink = static_cast<std::uint32_t>(m_links.size());
        station.linkCount = static_cast<std::uint32_t>(node->Links().size());
        station.allLinks = station.linkCount == 32 ? 0xFFFFFFFFu : (1u << station.linkCount) - 1u;
        station.nameId = firstNamed.at(node->Name());
        station.transferStation = node->IsTransferStation();
        station.node = node;
        for (const StationLink& link : node->Links()) {
            const auto to = indexOf.find(link.to);
            if (to == indexOf.end()) return false;  // a link out of the network: only the reference walk copes
            Link flat{};
            flat.from = s;
            flat.to = to->second;
            // A blocked link (time "none") is taken by neither pass.
            const bool blocked = link.time >= kRouteNone;
            flat.cost[0] = blocked ? kRouteNone : link.distance;
            flat.cost[1] = blocked ? kRouteNone : link.time;
            // The cost reset of every pass reduces transfer times below "none" modulo the penalty.
            flat.transferTime =
                link.transferTime < kRouteNone ? link.transferTime % kRouteTransferPenalty : link.transferTime;
            auto code = std::find(lineCodes.begin(), lineCodes.end(), link.lineCode);
            flat.slot = static_cast<std::uint32_t>(code - lineCodes.begin());
            if (code == lineCodes.end()) lineCodes.push_back(link.lineCode);
            flat.reuseLimit = 1;
            for (const LineUseLimit& row : limits) {
                if (static_cast<std::int32_t>(row.lineCode) == link.lineCode)
                    flat.reuseLimit = row.maxEntries;  // the last matching row counts
            }
            flat.source = &link;
            m_links.push_back(flat);
        }
        m_stations.push_back(station);
    }

    // What arriving by each link means at its neighbour, and which links expanding a station
    // closes: every link of a neighbour that leads back to it.
    for (Link& arrival : m_links) {
        const CStationNode* here = stations[arrival.to];
        const CStationNode* previous = stations[arrival.from];
        const auto& links = here->Links();
        for (std::uint32_t j = 0; j < links.size(); ++j) {
            if (links[j].to == previous) arrival.backMask |= 1u << j;
            if (here->IsTransfer(*arrival.source, links[j])) arrival.transferMask |= 1u << j;
        }
    }
    for (Link& arrival : m_links) {
        const Station& here = m_stations[arrival.to];
        const std::uint32_t onward = here.allLinks & ~arrival.backMask;
        arrival.chainNext = kNoLink;
        // A plain station with more than one link is never expanded by a visit with an arrival
        // link, and one onward link on the same line is never a change.
        if (!here.transferStation && here.linkCount >= 2 && onward != 0 && (onward & (onward - 1)) == 0 &&
            (arrival.transferMask & onward) == 0) {
            const std::uint32_t next = here.firstLink + LowestBit(onward);
            if (m_links[next].slot == arrival.slot) arrival.chainNext = next;
        }
    }
    for (std::uint32_t s = 0; s < m_stations.size(); ++s) {
        Station& station = m_stations[s];
        station.firstIncoming = static_cast<std::uint32_t>(m_incoming.size());
        for (std::uint32_t i = 0; i < station.linkCount; ++i) {
            const Station& neighbour = m_stations[m_links[station.firstLink + i].to];
            for (std::uint32_t k = 0; k < neighbour.linkCount; ++k) {
                if (m_links[neighbour.firstLink + k].to == s) m_incoming.push_back(neighbour.firstLink + k);
            }
        }
        station.incomingCount = static_cast<std::uint32_t>(m_incoming.size()) - station.firstIncoming;
    }

    m_bestCost.assign(m_links.size(), kRouteNone);
    m_transferTime.assign(m_links.size(), 0);
    m_closed.assign(m_links.size(), 0);
    m_expanded.assign(m_stations.size(), 0);
    m_settled.assign(m_stations.size(), 0);
    m_leftCounts.assign(lineCodes.size(), 0);
    for (std::uint32_t s = 0; s < m_stations.size(); ++s) stations[s]->searchIndex = s;
    m_ready = true;
    return true;
}

// The first of the cheapest links of a station that do not lead back, by best cost plus, in the
// time passes, the transfer time + `extra` of a change; kNoLink when none costs less than
// "none". `cost` gets that smallest sum, at most "none". The search's lower bound at entry uses
// extra 1 (so an equally fast route without a change wins); the rebuild uses 0.
inline std::uint32_t CRouteSearch::Cheapest(const Station& station, std::uint32_t arrival, std::uint32_t extra,
                                            std::uint32_t& cost) const {
    std::uint32_t links = station.allLinks;
    std::uint32_t changes = 0;
    if (arrival != kNoLink) {
        links &= ~m_links[arrival].backMask;
        changes = m_timeCosts ? m_links[arrival].transferMask : 0;
    }
    std::uint32_t chosen = kNoLink;
    cost = kRouteNone;
    for (; links; links &= links - 1) {
        const std::uint32_t j = LowestBit(links);
        const std::uint32_t l = station.firstLink + j;
        std::uint32_t sum = m_bestCost[l];
        if (changes & (1u << j)) sum += m_transferTime[l] + extra;
        if (sum < cost) {
            chosen = l;
            cost = sum;
        }
    }
    return chosen;
}

void CRouteSearch::MarkExpanded(std::uint32_t s) {
    const Station& station = m_stations[s];
    for (std::uint32_t i = 0; i < station.incomingCount; ++i) m_closed[m_incoming[station.firstIncoming + i]] = 1;
    m_expanded[s] = 1;
}

std::uint32_t CRouteSearch::Visit(std::uint32_t s, std::uint32_t arrival, std::uint32_t bound, std::uint32_t depth,
                                  std::uint32_t transferBudget, bool counting, bool extension) {
    const Station& station = m_stations[s];
    if (station.nameId == m_targetName) return 0;
    std::uint32_t best;
    Cheapest(station, arrival, 1, best);
    if (m_settled[s]) return best;
    // The start and every line end a branch enters are closed to later paths.
    if (!m_expanded[s] && (arrival == kNoLink || station.linkCount <= 1)) MarkExpanded(s);
    // Past the depth extension a route may pass no further transfer station.
    if (!extension && station.transferStation) return kRouteNone;

    std::uint32_t links = station.allLinks;
    std::uint32_t transfers = 0;
    std::uint32_t arrivalSlot = 0;
    if (arrival != kNoLink) {
        const Link& in = m_links[arrival];
        links &= ~in.backMask;
        transfers = in.transferMask;
        arrivalSlot = in.slot;
    }
    const bool nextCounting = counting || (arrival != kNoLink && station.transferStation);
    for (; links; links &= links - 1) {
        const std::uint32_t j = LowestBit(links);
        const std::uint32_t l = station.firstLink + j;
        const Link& link = m_links[l];
        if (m_closed[l]) continue;
        const std::uint32_t cost = link.cost[m_timeCosts];
        if (cost >= kRouteNone) continue;
        // The line-use rule.
        if (m_leftCounts[link.slot] >= link.reuseLimit) continue;

        std::uint32_t change = 0;
        const bool transfer = (transfers >> j) & 1u;
        if (transfer) {
            if (transferBudget == 0) continue;
            change = m_timeCosts ? m_transferTime[l] + 1 : 0;
        }
        const std::uint32_t limit = std::min(best, bound);
        if (change >= limit) continue;
        std::uint32_t total = change + cost;
        if (total >= limit) continue;

        if (link.to != m_target) {
            if (depth == 0) continue;
            std::uint32_t nextDepth = counting ? depth - 1 : depth;
            if (nextDepth == 0 && extension) {
                extension = false;
                nextDepth = kRouteDepthExtension;
            }
            const std::uint32_t nextBound = limit < kRouteNone ? limit - total : limit;
            const bool lineChange = arrival != kNoLink && arrivalSlot != link.slot;
            if (lineChange) {
                ++m_leftLines;
                ++m_leftCounts[arrivalSlot];
            }
            total += Descend(l, nextBound, nextDepth, transfer ? transferBudget - 1 : transferBudget, nextCounting,
                             extension);
            if (lineChange) {
                --m_leftLines;
                --m_leftCounts[arrivalSlot];
            }
        }
        m_bestCost[l] = std::min(m_bestCost[l], total - change);
        best = std::min(best, total);
    }

    // Stations reached without leaving the first line keep their costs for later branches.
    m_settled[s] = m_leftLines == 0 && !station.transferStation;
    return best;
}

// Most visits are of plain stations in the middle of a line, where a visit has one way on and
// no choice: this is Visit for such stations, unrolled into a walk down the line and back up,
// reading and writing the scratch in the order the recursion would.
std::uint32_t CRouteSearch::Descend(std::uint32_t arrival, std::uint32_t bound, std::uint32_t depth,
                                    std::uint32_t transferBudget, bool counting, bool extension) {
    const std::size_t base = m_chain.size();
    std::uint32_t result;
    for (;;) {
        const std::uint32_t next = m_links[arrival].chainNext;
        const std::uint32_t s = m_links[arrival].to;
        if (next == kNoLink) {
            result = Visit(s, arrival, bound, depth, transferBudget, counting, extension);
            break;
        }
        if (m_stations[s].nameId == m_targetName) {
            result = 0;
            break;
        }
        // The one onward link involves no change, so the entry bound is its best cost.
        std::uint32_t best = m_bestCost[next];
        if (m_settled[s]) {
            result = best;
            break;
        }
        const Link& link = m_links[next];
        const std::uint32_t cost = link.cost[m_timeCosts];
        const std::uint32_t limit = std::min(best, bound);
        if (m_closed[next] || cost >= kRouteNone || m_leftCounts[link.slot] >= link.reuseLimit || cost >= limit ||
            (link.to != m_target && depth == 0)) {
            m_settled[s] = m_leftLines == 0;
            result = best;
            break;
        }
        if (link.to == m_target) {
            m_bestCost[next] = std::min(m_bestCost[next], cost);
            m_settled[s] = m_leftLines == 0;
            result = std::min(best, cost);
            break;
        }
        m_chain.push_back({s, next, best, cost});
        if (counting) --depth;
        if (depth == 0 && extension) {
            extension = false;
            depth = kRouteDepthExtension;
        }
        bound = limit < kRouteNone ? limit - cost : limit;
        arrival = next;
    }
    while (m_chain.size() > base) {
        const ChainStep step = m_chain.back();
        m_chain.pop_back();
        const std::uint32_t total = step.cost + result;
        m_bestCost[step.link] = std::min(m_bestCost[step.link], total);
        m_settled[step.station] = m_leftLines == 0;
        result = std::min(step.best, total);
    }
    return result;
}

std::uint32_t CRouteSearch::Run(const CStationNode* start, const CStationNode* target, std::uint32_t depth,
                                std::uint32_t transferBudget, bool timeCosts, bool penalties) {
    std::fill(m_bestCost.begin(), m_bestCost.end(), kRouteNone);
    std::fill(m_closed.begin(), m_closed.end(), 0);
    std::fill(m_expanded.begin(), m_expanded.end(), 0);
    std::fill(m_settled.begin(), m_settled.end(), 0);
    std::fill(m_leftCounts.begin(), m_leftCounts.end(), 0);
    m_leftLines = 0;
    for (std::uint32_t l = 0; l < m_links.size(); ++l) {
        const bool penalised = penalties && m_stations[m_links[l].from].transferStation;
        m_transferTime[l] = m_links[l].transferTime + (penalised ? kRouteTransferPenalty : 0);
    }
    m_target = target->searchIndex;
    m_targetName = m_stations[m_target].nameId;
    m_timeCosts = timeCosts ? 1 : 0;
    return Visit(start->searchIndex, kNoLink, kRouteNone, depth, transferBudget, false, true);
}

bool CRouteSearch::Rebuild(CStationNode* start, const CStationNode* target, std::vector<CStationNode*>& path) const {
    std::uint32_t arrival = kNoLink;
    return WalkCheapestLinks(
        start, target, path, m_stations.size(), [this, &arrival](CStationNode* station, const StationLink*) {
            std::uint32_t cost;
            const std::uint32_t next = Cheapest(m_stations[station->searchIndex], arrival, 0, cost);
            arrival = next;
            if (next == kNoLink) return RouteStep{};
            return RouteStep{m_links[next].source, m_transferTime[next]};
        });
}

std::uint32_t CSubwayNetwork::MaxTransfers(const char* start, const char* arrival) const {
    if (m_city != kCapitalCityIndex || !m_tables) return kRouteTransferBudget;
    const CityRules& rules = m_tables->rules;
    for (std::uint32_t i = 0; i < rules.wideTransferStationCount; ++i) {
        const char* name = rules.wideTransferStations[i];
        if (SameStationName(start, name) || SameStationName(arrival, name)) return kRouteWideTransferBudget;
    }
    return kRouteTransferBudget;
}

std::uint32_t StripTransferPenalties(std::uint32_t cost) {
    if (cost >= kRouteNone - 1) return cost;
    return (cost % kRouteTransferPenalty) / 10;
}

void StripTransferPenalties(std::vector<CStationNode*>& path) {
    for (CStationNode* station : path) {
        if (station->pathTime < kRouteNone) station->pathTime = (station->pathTime % kRouteTransferPenalty) / 10;
    }
}

bool CSubwayNetwork::FindBestRoute(RouteResult& route) {
    if (!m_search.Ready() && !m_search.Build(m_stations, m_lineUseLimits)) return FindBestRouteReference(route);
    CStationNode* start = FindStation(route.start);
    CStationNode* arrival = FindStation(route.arrival);
    if (!start || !arrival) return false;

    const std::uint32_t distanceCost = m_search.Run(start, arrival, kRouteDepthDistanceAndTime,
                                                    MaxTransfers(route.start, route.arrival), false, false);
    if (distanceCost >= kRouteNone) return false;
    route.path.clear();
    const bool distanceReached = m_search.Rebuild(start, arrival, route.path);
    route.distance = route.path.back()->pathDistance;
    if (route.mode != kRouteLeastTime && route.mode != kRouteFewestTransfers)
        return distanceReached && route.distance < kRouteNone;

    const bool fewestTransfers = route.mode == kRouteFewestTransfers;
    std::uint32_t timeCost =
        m_search.Run(start, arrival, fewestTransfers ? kRouteDepthFewestTransfers : kRouteDepthDistanceAndTime,
                     kRouteTransferBudget, true, fewestTransfers);
    route.path.clear();
    const bool timeReached = m_search.Rebuild(start, arrival, route.path);
    StripTransferPenalties(route.path);
    timeCost = StripTransferPenalties(timeCost);
    route.totalTime = timeCost;
    return timeReached && timeCost < kRouteNone;
}
