// The production route search: the reference walk of RouteSearchReference.cpp over flat tables.
// Every decision below mirrors a step of CSubwayNetwork::SearchFrom; the tables only change how
// a question is answered, never the answer. Most visits of the walk change nothing: no cost of a
// link, no closed line end, no settled station. Such a visit returns what its station's links
// promise at entry, so the walk skips the visits it can prove to be of that kind, and both
// searches leave the same costs. The test suite compares the two.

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

    BuildRuns();

    // The left-lines counters as a mask for comparing what two visits were allowed: slot k
    // owns as many bits as its line may be entered, bit j set once the branch has left it j + 1
    // times. Counts at or above the limit all refuse the line, so nothing more is needed.
    m_slotBit.assign(lineCodes.size(), 0);
    m_slotLimit.assign(lineCodes.size(), 1);
    for (const Link& link : m_links) m_slotLimit[link.slot] = link.reuseLimit;
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < lineCodes.size(); ++k) {
        m_slotBit[k] = static_cast<std::uint32_t>(std::min<std::uint64_t>(bits, 64));
        bits += m_slotLimit[k];
    }
    m_nullVisitsUsable = bits <= 64;

    m_bestCost.assign(m_links.size(), kRouteNone);
    m_transferTime.assign(m_links.size(), 0);
    m_closed.assign(m_links.size(), 0);
    m_stale.assign(m_links.size(), 0);
    m_changesAt.assign(m_links.size(), 0);
    m_hot.assign(m_links.size() / 64 + 1, 0);
    m_blocked.assign(m_links.size() / 64 + 1, 0);
    m_slotChange.assign(m_links.size() / 64 + 1, 0);
    for (std::uint32_t q = 1; q < m_runOrder.size(); ++q) {
        const Link& link = m_links[m_runOrder[q]];
        const Link& before = m_links[m_runOrder[q - 1]];
        if (before.runEnd == link.runEnd && before.slot != link.slot)
            m_slotChange[q >> 6] |= std::uint64_t{1} << (q & 63);
    }
    m_entersTransfer.assign(m_links.size() / 64 + 1, 0);
    for (const Link& link : m_links) {
        if (m_stations[link.to].transferStation)
            m_entersTransfer[link.runPos >> 6] |= std::uint64_t{1} << (link.runPos & 63);
    }
    m_nullVisits.assign(m_links.size(), NullVisit{});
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

// Runs: the links a route goes on by without a change, one after the other. Arriving by link a
// at a station, the one way on that is neither back nor a change nor blocked continues a's run;
// a station with two such ways (a junction of through passages) ends it, as does a link that two
// runs would continue into. A visit that may not change any more follows its run and nothing
// else, so whether it can change anything is a question about the links further down the run.
void CRouteSearch::BuildRuns() {
    const std::size_t n = m_links.size();
    std::vector<std::uint32_t> next(n, kNoLink);
    std::vector<std::uint32_t> predecessors(n, 0);
    for (std::uint32_t a = 0; a < n; ++a) {
        Link& arrival = m_links[a];
        const Station& here = m_stations[arrival.to];
        arrival.runCut = false;
        std::uint32_t onward = here.allLinks & ~arrival.backMask & ~arrival.transferMask;
        std::uint32_t ways = 0;
        for (; onward; onward &= onward - 1) {
            const std::uint32_t l = here.firstLink + LowestBit(onward);
            if (m_links[l].cost[0] >= kRouteNone) continue;
            next[a] = l;
            ++ways;
        }
        if (ways > 1) {
            next[a] = kNoLink;
            arrival.runCut = true;
        }
        if (next[a] != kNoLink) ++predecessors[next[a]];
    }
    std::vector<std::uint8_t> hasPrevious(n, 0);
    for (std::uint32_t a = 0; a < n; ++a) {
        if (next[a] == kNoLink) continue;
        if (predecessors[next[a]] == 1) {
            hasPrevious[next[a]] = 1;
        } else {
            next[a] = kNoLink;
            m_links[a].runCut = true;
        }
    }

    m_runOrder.clear();
    m_runOrder.reserve(n);
    std::vector<std::uint8_t> placed(n, 0);
    auto place = [&](std::uint32_t head) {
        const std::uint32_t begin = static_cast<std::uint32_t>(m_runOrder.size());
        std::uint64_t sum[2] = {0, 0};
        for (std::uint32_t l = head; l != kNoLink; l = next[l]) {
            if (placed[l]) {
                // A circle of runs: it is cut where it closes.
                m_links[m_runOrder.back()].runCut = true;
                break;
            }
            placed[l] = 1;
            Link& link = m_links[l];
            link.runPos = static_cast<std::uint32_t>(m_runOrder.size());
            for (int k = 0; k < 2; ++k) {
                sum[k] += link.cost[k];
                link.runCost[k] = sum[k];
            }
            m_runOrder.push_back(l);
        }
        const std::uint32_t end = static_cast<std::uint32_t>(m_runOrder.size());
        for (std::uint32_t i = begin; i < end; ++i) m_links[m_runOrder[i]].runEnd = end;
    };
    for (std::uint32_t l = 0; l < n; ++l) {
        if (!hasPrevious[l]) place(l);
    }
    for (std::uint32_t l = 0; l < n; ++l) {
        if (!placed[l]) place(l);
    }
}

void CRouteSearch::MarkExpanded(std::uint32_t s) {
    const Station& station = m_stations[s];
    m_expanded[s] = 1;
    ++m_changes;
    for (std::uint32_t i = 0; i < station.incomingCount; ++i) {
        const std::uint32_t l = m_incoming[station.firstIncoming + i];
        m_closed[l] = 1;
        SetBlocked(l);
        RecheckLink(l);
    }
}

// A link is stale when a visit over it would lower its cost: its cost is above the link's own
// cost plus what the neighbour's links promise (0 at the target), which is what a visit of the
// neighbour that changes nothing returns. A visit that can reach no stale link, no line end
// not yet closed and no station it would settle changes nothing and returns its entry bound.
void CRouteSearch::RecheckLink(std::uint32_t l) {
    const Link& link = m_links[l];
    const std::uint32_t cost = link.cost[m_timeCosts];
    bool stale = false;
    if (!m_closed[l] && cost < kRouteNone && m_stations[link.from].nameId != m_targetName) {
        std::uint32_t promised = 0;
        const Station& next = m_stations[link.to];
        if (next.nameId != m_targetName) Cheapest(next, l, 1, promised);
        stale = m_bestCost[l] > static_cast<std::uint64_t>(cost) + promised;
    }
    m_stale[l] = stale ? 1 : 0;
    SetHot(l);
}

inline void CRouteSearch::SetHot(std::uint32_t l) {
    const Link& link = m_links[l];
    const Station& next = m_stations[link.to];
    // A visit over the link would change something there: the link is stale or enters a line
    // end that is still open.
    m_changesAt[l] = m_stale[l] || (next.linkCount <= 1 && !m_expanded[link.to]);
    const bool hot = m_changesAt[l] || link.runCut;
    const std::uint64_t bit = std::uint64_t{1} << (link.runPos & 63);
    if (hot)
        m_hot[link.runPos >> 6] |= bit;
    else
        m_hot[link.runPos >> 6] &= ~bit;
}

void CRouteSearch::SetBlocked(std::uint32_t l) {
    const Link& link = m_links[l];
    const bool blocked = m_closed[l] || m_settled[link.to] || m_stations[link.to].nameId == m_targetName;
    const std::uint64_t bit = std::uint64_t{1} << (link.runPos & 63);
    if (blocked)
        m_blocked[link.runPos >> 6] |= bit;
    else
        m_blocked[link.runPos >> 6] &= ~bit;
}

void CRouteSearch::LowerBestCost(std::uint32_t l, std::uint32_t cost) {
    if (cost >= m_bestCost[l]) return;
    m_bestCost[l] = cost;
    ++m_changes;
    // The link itself may be settled now, and every link into its station promises less.
    RecheckLink(l);
    const Station& station = m_stations[m_links[l].from];
    for (std::uint32_t i = 0; i < station.incomingCount; ++i) RecheckLink(m_incoming[station.firstIncoming + i]);
}

// The first set bit of `bits` in [from, to), or `to`.
inline std::uint32_t CRouteSearch::NextBit(const std::vector<std::uint64_t>& bits, std::uint32_t from,
                                           std::uint32_t to) {
    for (std::uint32_t p = from; p < to; p = (p | 63) + 1) {
        const std::uint64_t word = bits[p >> 6] & (~std::uint64_t{0} << (p & 63));
        if (word) return std::min(to, (p & ~63u) + static_cast<std::uint32_t>(__builtin_ctzll(word)));
    }
    return to;
}

// The next run position in [from, to) whose link is hot, blocked or changes line (marked).
inline std::uint32_t CRouteSearch::NextMarked(std::uint32_t from, std::uint32_t to) const {
    for (std::uint32_t p = from; p < to; p = (p | 63) + 1) {
        const std::uint64_t word =
            (m_hot[p >> 6] | m_blocked[p >> 6] | m_slotChange[p >> 6]) & (~std::uint64_t{0} << (p & 63));
        if (word) return std::min(to, (p & ~63u) + static_cast<std::uint32_t>(__builtin_ctzll(word)));
    }
    return to;
}

// The next run position in [from, to) that is marked or whose station is a transfer station.
inline std::uint32_t CRouteSearch::NextLookAt(std::uint32_t from, std::uint32_t to) const {
    for (std::uint32_t p = from; p < to; p = (p | 63) + 1) {
        const std::uint64_t word =
            (m_hot[p >> 6] | m_blocked[p >> 6] | m_slotChange[p >> 6] | m_entersTransfer[p >> 6]) &
            (~std::uint64_t{0} << (p & 63));
        if (word) return std::min(to, (p & ~63u) + static_cast<std::uint32_t>(__builtin_ctzll(word)));
    }
    return to;
}

inline CRouteSearch::Reach CRouteSearch::After(const Reach& reach, std::uint64_t cost, std::uint32_t steps) {
    Reach next;
    next.bound = reach.bound - static_cast<std::uint32_t>(cost);
    next.steps = reach.steps == kNoLink ? kNoLink : reach.steps - steps;
    next.quiet = reach.quiet == kNoLink ? kNoLink : reach.quiet > steps ? reach.quiet - steps : 0;
    return next;
}

// Whether the visit of `station`, `steps` links on, returns at once: past the depth extension a
// transfer station ends every walk.
inline bool CRouteSearch::StopsAt(const Reach& reach, std::uint32_t steps, std::uint32_t station) const {
    return reach.quiet != kNoLink && steps >= reach.quiet && m_stations[station].transferStation;
}

// What a visit over `l` that returns at once can still change: the link into the target, which
// that visit answers with 0, and a line end, which it closes.
inline bool CRouteSearch::ChangesOnEntry(std::uint32_t l) const {
    const Station& next = m_stations[m_links[l].to];
    return m_changesAt[l] && (next.nameId == m_targetName || next.linkCount <= 1);
}

// How the walk of a check ends on taking link `l`, `steps` links on: the visit of its station
// answers at once with the promised cost (a station with the target's name or a settled one),
// returns at once with nothing (a transfer station past the extension), or goes on.
inline std::uint32_t CRouteSearch::EndsAt(const Reach& reach, std::uint32_t steps, std::uint32_t l) const {
    const std::uint32_t to = m_links[l].to;
    if (m_stations[to].nameId == m_targetName || m_settled[to]) return kEndsAnswering;
    return StopsAt(reach, steps, to) ? kEndsQuiet : kEndsNot;
}

// Where a run is cut, the ways on from its last link `x`, with `reach` left there: each may
// change something when its own run may.
bool CRouteSearch::BranchMayChange(std::uint32_t x, const Reach& reach, std::uint32_t changesLeft,
                                   std::uint32_t hops) const {
    // Forks may follow forks; past a few the answer is "maybe", so a check never costs more
    // than a small walk.
    if (m_branchBudget-- <= 0) return true;
    const Link& link = m_links[x];
    const Station& here = m_stations[link.to];
    // A visit of a station with the target's name returns at once.
    if (here.nameId == m_targetName || reach.steps == 0) return false;
    std::uint32_t onward = here.allLinks & ~link.backMask & ~link.transferMask;
    for (; onward; onward &= onward - 1) {
        const std::uint32_t l = here.firstLink + LowestBit(onward);
        const Link& next = m_links[l];
        const std::uint32_t cost = next.cost[m_timeCosts];
        if (cost >= kRouteNone || cost >= reach.bound || m_closed[l]) continue;
        if (m_leftCounts[next.slot] >= next.reuseLimit) continue;
        const std::uint32_t ends = EndsAt(reach, 1, l);
        if (ends == kEndsAnswering) {
            if (m_changesAt[l]) return true;
            continue;
        }
        if (ends == kEndsQuiet) {
            if (ChangesOnEntry(l)) return true;
            continue;
        }
        if (m_changesAt[l] || OnwardMayChange(l, After(reach, cost, 1), changesLeft, hops + 1)) return true;
    }
    return false;
}

// The line-use rule on the way down a run: the link at run position `q` changes line (a
// through passage) and is refused when its line was left often enough, counting the lines the
// branch had left and those this walk left so far (`walkLeft`, `walkCount` of them, at most
// kWalkLines; beyond that the walk counts no more, which only lets it go further).
bool CRouteSearch::RunLineRefused(std::uint32_t q, std::uint32_t* walkLeft, std::uint32_t& walkCount) const {
    const Link& link = m_links[m_runOrder[q]];
    std::uint32_t count = m_leftCounts[link.slot];
    for (std::uint32_t i = 0; i < walkCount; ++i) count += walkLeft[i] == link.slot ? 1 : 0;
    if (count >= link.reuseLimit) return true;
    if (walkCount < kWalkLines) walkLeft[walkCount++] = m_links[m_runOrder[q - 1]].slot;
    return false;
}

// Whether a visit over `arrival` that may make no change of line can change anything with
// `reach` left: each step costs its link's cost at least, so the visit reaches no further down
// its runs than the bound and the steps allow, nor past a closed link, a refused line, a
// station that answers at once or a transfer station once the extension is spent, and it can
// only change something at a hot link it reaches.
bool CRouteSearch::RunMayChange(std::uint32_t arrival, const Reach& reach, std::uint32_t hops) const {
    // Far enough for every junction of the data; beyond it the answer is "maybe".
    if (hops > kMaxRunHops) return true;
    const Link& from = m_links[arrival];
    if (from.runCut) return BranchMayChange(arrival, reach, 0, hops);
    const std::uint32_t end = from.runEnd;
    const std::uint32_t quietFrom =
        reach.quiet == kNoLink ? end : from.runPos + std::max<std::uint32_t>(reach.quiet, 1);
    std::uint32_t walkLeft[kWalkLines];
    std::uint32_t walkCount = 0;
    for (std::uint32_t p = from.runPos + 1;;) {
        const std::uint32_t q = std::min(NextMarked(p, end), NextBit(m_entersTransfer, std::max(p, quietFrom), end));
        if (q >= end) return false;
        const std::uint32_t steps = q - from.runPos;
        if (reach.steps != kNoLink && steps > reach.steps) return false;
        const std::uint32_t x = m_runOrder[q];
        const std::uint64_t reached = m_links[x].runCost[m_timeCosts] - from.runCost[m_timeCosts];
        if (reached >= reach.bound || m_closed[x]) return false;
        if (IsBitSet(m_slotChange, q) && RunLineRefused(q, walkLeft, walkCount)) return false;
        const std::uint32_t ends = EndsAt(reach, steps, x);
        if (ends == kEndsAnswering) return m_changesAt[x];
        if (ends == kEndsQuiet) return ChangesOnEntry(x);
        if (m_changesAt[x]) return true;
        if (m_links[x].runCut) return BranchMayChange(x, After(reach, reached, steps), 0, hops);
        p = q + 1;
    }
}

// A visit over `arrival` with `changesLeft` changes of line left.
bool CRouteSearch::OnwardMayChange(std::uint32_t arrival, const Reach& reach, std::uint32_t changesLeft,
                                   std::uint32_t hops) const {
    return changesLeft ? ChangeMayChange(arrival, reach, changesLeft, hops, nullptr)
                       : RunMayChange(arrival, reach, hops);
}

// The same question for a visit with changes left: it follows its runs and may change at any
// station of them, onto a link whose own visit then has one change less. Only the arrival's
// station, hot links and transfer stations need a look.
bool CRouteSearch::ChangeMayChange(std::uint32_t arrival, const Reach& reach, std::uint32_t changesLeft,
                                   std::uint32_t hops, std::uint32_t* position) const {
    if (hops > kMaxRunHops) return true;
    const Link& from = m_links[arrival];
    std::uint32_t i = position && *position != kNoLink ? std::max(*position, from.runPos) : from.runPos;
    const std::uint32_t end = from.runEnd;
    // A start further down has no line change behind it that this walk must count: the caller's
    // walk found nothing refused there either, and counting fewer only lets the walk go further.
    std::uint32_t walkLeft[kWalkLines];
    std::uint32_t walkCount = 0;
    while (i < end) {
        const std::uint32_t in = m_runOrder[i];
        const Link& link = m_links[in];
        const std::uint64_t reached = link.runCost[m_timeCosts] - from.runCost[m_timeCosts];
        const std::uint32_t taken = i - from.runPos;
        bool may = false;
        bool stops = false;
        if (taken != 0) {
            if (reached >= reach.bound || (reach.steps != kNoLink && taken > reach.steps) || m_closed[in]) return false;
            if (IsBitSet(m_slotChange, i) && RunLineRefused(i, walkLeft, walkCount)) return false;
            const std::uint32_t ends = EndsAt(reach, taken, in);
            stops = ends != kEndsNot;
            may = ends == kEndsQuiet ? ChangesOnEntry(in) : m_changesAt[in];
        }
        const Station& here = m_stations[link.to];
        if (!may && (stops || here.nameId == m_targetName || taken == reach.steps)) return false;
        std::uint32_t changes = may ? 0 : here.allLinks & link.transferMask & ~link.backMask;
        for (; changes && !may; changes &= changes - 1) {
            const std::uint32_t l = here.firstLink + LowestBit(changes);
            const Link& onto = m_links[l];
            const std::uint32_t cost = onto.cost[m_timeCosts];
            // Lines the branch has left stay left below it.
            if (cost >= kRouteNone || m_closed[l] || m_leftCounts[onto.slot] >= onto.reuseLimit) continue;
            const std::uint64_t step = reached + cost + (m_timeCosts ? std::uint64_t{m_transferTime[l]} + 1 : 0);
            if (step >= reach.bound) continue;
            const std::uint32_t ends = EndsAt(reach, taken + 1, l);
            if (ends == kEndsAnswering)
                may = m_changesAt[l];
            else if (ends == kEndsQuiet)
                may = ChangesOnEntry(l);
            else
                may = m_changesAt[l] || OnwardMayChange(l, After(reach, step, taken + 1), changesLeft - 1, hops + 1);
        }
        if (!may && link.runCut) may = BranchMayChange(in, After(reach, reached, taken), changesLeft, hops);
        if (may) {
            if (position) *position = i;
            return true;
        }
        if (link.runCut) return false;
        // On to the next position that is marked or enters a transfer station.
        i = NextLookAt(i + 1, end);
    }
    return false;
}

// The branch leaves the line of `slot`; bit (first bit of the slot + count) records it while
// the count is below the line's limit.
void CRouteSearch::LeaveLine(std::uint32_t slot) {
    const std::uint32_t count = m_leftCounts[slot]++;
    ++m_leftLines;
    if (m_nullVisitsUsable && count < m_slotLimit[slot]) m_leftMask |= std::uint64_t{1} << (m_slotBit[slot] + count);
}

void CRouteSearch::ReturnToLine(std::uint32_t slot) {
    const std::uint32_t count = --m_leftCounts[slot];
    --m_leftLines;
    if (m_nullVisitsUsable && count < m_slotLimit[slot]) m_leftMask &= ~(std::uint64_t{1} << (m_slotBit[slot] + count));
}

std::uint32_t CRouteSearch::Visit(std::uint32_t s, std::uint32_t arrival, std::uint32_t bound, std::uint32_t depth,
                                  std::uint32_t transferBudget, bool counting, bool extension, std::uint32_t scanFrom) {
    const Station& station = m_stations[s];
    if (station.nameId == m_targetName) return 0;
    std::uint32_t best;
    Cheapest(station, arrival, 1, best);
    if (m_settled[s]) return best;
    // The start and every line end a branch enters are closed to later paths.
    if (!m_expanded[s] && (arrival == kNoLink || station.linkCount <= 1)) MarkExpanded(s);
    // Past the depth extension a route may pass no further transfer station.
    if (!extension && station.transferStation) return kRouteNone;

    // Visits that provably change nothing return their entry bound at once: that is all the
    // walk below would return, and the costs it leaves are the same. With the line left behind
    // the visit settles nothing; without transfers left it can only follow its run.
    const bool noLineLeft = m_leftLines == 0;
    // Where the check below found the first place this visit may change something: the visit
    // that goes on along the run, with nothing changed meanwhile, need not look before it.
    std::uint32_t scanAt = kNoLink;
    if (arrival != kNoLink) {
        // How many more links the walk below may take: the depth counts once a transfer station
        // was passed, and the extension adds its steps once (one more step may always reach the
        // target).
        const std::uint32_t steps = !counting    ? kNoLink
                                    : depth == 0 ? 1
                                                 : depth + (extension ? kRouteDepthExtension : 0) + 1;
        // Allowed no more means changing nothing either only while the depth extension is
        // spent: until then the first of a visit's links that needs the extension takes it from
        // every later one, so a visit that walks fewer links may let a later one go deeper.
        const NullVisit& last = m_nullVisits[arrival];
        const bool same = bound == last.bound && depth == last.depth && transferBudget == last.transferBudget &&
                          counting == last.counting && extension == last.extension && m_leftMask == last.leftMask &&
                          noLineLeft == last.noLineLeft;
        const bool fewer = !last.extension && !extension && bound <= last.bound && depth <= last.depth &&
                           transferBudget <= last.transferBudget && (counting || !last.counting) &&
                           (m_leftMask & last.leftMask) == last.leftMask && (last.noLineLeft || !noLineLeft);
        if (m_nullVisitsUsable && last.change == m_changes && (same || fewer)) return best;
        if (transferBudget <= kMaxCheckedChanges && !noLineLeft) {
            scanAt = scanFrom;
            m_branchBudget = kMaxBranches;
            const Reach reach{bound, steps, !counting ? kNoLink : extension ? depth : 0};
            const bool may = transferBudget == 0 ? RunMayChange(arrival, reach, 0)
                                                 : ChangeMayChange(arrival, reach, transferBudget, 0, &scanAt);
            if (!may) {
                m_nullVisits[arrival] =
                    NullVisit{m_changes, m_leftMask, bound, depth, transferBudget, counting, extension, noLineLeft};
                return best;
            }
        }
    }
    const std::uint64_t changesBefore = m_changes;
    const std::uint32_t runNext = arrival != kNoLink && m_links[arrival].runPos + 1 < m_links[arrival].runEnd
                                      ? m_runOrder[m_links[arrival].runPos + 1]
                                      : kNoLink;
    const std::uint32_t entryBound = bound;
    const std::uint32_t entryDepth = depth;
    const bool entryExtension = extension;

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
            if (lineChange) LeaveLine(arrivalSlot);
            const std::uint32_t childScan = l == runNext && m_changes == changesBefore ? scanAt : kNoLink;
            total += Visit(link.to, l, nextBound, nextDepth, transfer ? transferBudget - 1 : transferBudget,
                           nextCounting, extension, childScan);
            if (lineChange) ReturnToLine(arrivalSlot);
        }
        LowerBestCost(l, total - change);
        best = std::min(best, total);
    }

    // Stations reached without leaving the first line keep their costs for later branches.
    const bool settled = noLineLeft && !station.transferStation;
    if (m_settled[s] != settled) {
        m_settled[s] = settled;
        ++m_changes;
        for (std::uint32_t i = 0; i < station.incomingCount; ++i) SetBlocked(m_incoming[station.firstIncoming + i]);
    }
    if (arrival != kNoLink && m_changes == changesBefore) {
        m_nullVisits[arrival] = NullVisit{m_changes,      m_leftMask, entryBound,     entryDepth,
                                          transferBudget, counting,   entryExtension, noLineLeft};
    }
    return best;
}

std::uint32_t CRouteSearch::Run(const CStationNode* start, const CStationNode* target, std::uint32_t depth,
                                std::uint32_t transferBudget, bool timeCosts, bool penalties) {
    std::fill(m_bestCost.begin(), m_bestCost.end(), kRouteNone);
    std::fill(m_closed.begin(), m_closed.end(), 0);
    std::fill(m_expanded.begin(), m_expanded.end(), 0);
    std::fill(m_settled.begin(), m_settled.end(), 0);
    std::fill(m_leftCounts.begin(), m_leftCounts.end(), 0);
    m_leftLines = 0;
    m_leftMask = 0;
    // Records of the last pass describe another graph state.
    ++m_changes;
    for (std::uint32_t l = 0; l < m_links.size(); ++l) {
        const bool penalised = penalties && m_stations[m_links[l].from].transferStation;
        m_transferTime[l] = m_links[l].transferTime + (penalised ? kRouteTransferPenalty : 0);
    }
    m_target = target->searchIndex;
    m_targetName = m_stations[m_target].nameId;
    m_timeCosts = timeCosts ? 1 : 0;
    // With no costs known only the links into the target are stale.
    for (std::uint32_t l = 0; l < m_links.size(); ++l) {
        SetBlocked(l);
        if (m_stations[m_links[l].to].nameId == m_targetName)
            RecheckLink(l);
        else {
            m_stale[l] = 0;
            SetHot(l);
        }
    }
    return Visit(start->searchIndex, kNoLink, kRouteNone, depth, transferBudget, false, true, kNoLink);
}

bool CRouteSearch::LinkCost(const CStationNode& station, std::size_t link, std::uint32_t& cost) const {
    if (!m_ready || station.searchIndex >= m_stations.size()) return false;
    const Station& flat = m_stations[station.searchIndex];
    if (flat.node != &station || link >= flat.linkCount) return false;
    cost = m_bestCost[flat.firstLink + link];
    return true;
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
