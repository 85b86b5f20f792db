// The production route search; see RouteSearch.h for what it answers.

#include "app/route/RouteSearch.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "app/route/SubwayNetwork.h"

namespace {

using MinHeap = std::greater<std::uint64_t>;

inline std::uint64_t HeapKey(std::uint64_t cost, std::uint32_t item) { return cost << 32 | item; }

void PushKey(std::vector<std::uint64_t>& heap, std::uint64_t key) {
    heap.push_back(key);
    std::push_heap(heap.begin(), heap.end(), MinHeap{});
}

std::uint64_t PopLeastKey(std::vector<std::uint64_t>& heap) {
    std::pop_heap(heap.begin(), heap.end(), MinHeap{});
    const std::uint64_t key = heap.back();
    heap.pop_back();
    return key;
}

constexpr std::uint32_t kLandmarks = 8;
// No way, in the landmark tables: above any cost, and the difference of two stays in 31 bits.
constexpr std::uint32_t kFar = 0x3FFFFFFF;
// Tables per pair of line slots: least change cost in time, the same with the fewest-transfers
// penalty.
constexpr std::size_t kSlotTables = 2;

}  // namespace

bool CRouteSearch::Build(const std::vector<CStationNode*>& stations, const std::vector<LineUseLimit>& limits) {
    m_ready = false;
    m_boundValid = false;
    m_stations.clear();
    m_links.clear();
    m_incoming.clear();
    m_onward.clear();

    std::unordered_map<const CStationNode*, std::uint32_t> indexOf;
    std::unordered_map<std::string_view, std::uint32_t> firstNamed;
    std::vector<std::int32_t> lineCodes;
    std::vector<std::uint32_t> slotLimits;
    indexOf.reserve(stations.size());
    for (std::uint32_t s = 0; s < stations.size(); ++s) {
        indexOf.emplace(stations[s], s);
        firstNamed.try_emplace(stations[s]->Name(), s);
    }

    for (std::uint32_t s = 0; s < stations.size(); ++s) {
        CStationNode* node = stations[s];
        node->searchIndex = s;
        Station station{};
        station.firstLink = static_cast<std::uint32_t>(m_links.size());
        station.linkCount = static_cast<std::uint32_t>(node->Links().size());
        station.nameId = firstNamed.at(node->Name());
        station.sameName = kNoLink;
        station.transferStation = node->IsTransferStation();
        for (const StationLink& link : node->Links()) {
            const auto to = indexOf.find(link.to);
            if (to == indexOf.end()) return false;
            Link flat{};
            flat.from = s;
            flat.to = to->second;
            // A blocked link (time "none") is one-way running: the distance pass must not take
            // it either, or the fare distance would run against the trains.
            const bool blocked = link.time >= kRouteNone;
            flat.cost[0] = blocked ? kRouteNone : std::min(link.distance, kRouteNone);
            flat.cost[1] = blocked ? kRouteNone : link.time;
            flat.transferTime = link.transferTime < kRouteNone ? link.transferTime % kRouteTransferPenalty : kRouteNone;
            const auto code = std::find(lineCodes.begin(), lineCodes.end(), link.lineCode);
            flat.slot = static_cast<std::uint32_t>(code - lineCodes.begin());
            if (code == lineCodes.end()) {
                lineCodes.push_back(link.lineCode);
                std::uint32_t limit = 1;
                for (const LineUseLimit& row : limits) {
                    if (static_cast<std::int32_t>(row.lineCode) == link.lineCode)
                        limit = row.maxEntries;  // the last matching row counts
                }
                slotLimits.push_back(limit);
            }
            flat.source = &link;
            m_links.push_back(flat);
        }
        m_stations.push_back(station);
    }

    // A link choice takes as many bits as the most links a station has need.
    std::uint32_t mostLinks = 1;
    for (const Station& station : m_stations) mostLinks = std::max(mostLinks, station.linkCount);
    m_choiceBits = std::max<std::uint32_t>(1, std::bit_width(mostLinks - 1));
    m_orderDepth = 64 / m_choiceBits;

    // The stations of one name in a chain from the first, which a route's end is found by.
    std::vector<std::uint32_t> lastNamed(m_stations.size(), kNoLink);
    for (std::uint32_t s = 0; s < m_stations.size(); ++s) {
        std::uint32_t& last = lastNamed[m_stations[s].nameId];
        if (last != kNoLink) m_stations[last].sameName = s;
        last = s;
    }

    // Each line owns as many counter bits as it may be entered, filled from its first bit: a
    // route that left it k times has its k first bits set, and the last bit refuses the line.
    // A line that may not be entered at all is refused from the start by a bit always set.
    m_slotCount = static_cast<std::uint32_t>(lineCodes.size());
    m_slotBit.assign(m_slotCount, 0);
    std::uint32_t bits = 0;
    for (std::uint32_t k = 0; k < m_slotCount; ++k) {
        m_slotBit[k] = bits;
        bits += std::max<std::uint32_t>(slotLimits[k], 1);
        if (bits > 64) return false;
    }
    for (Link& link : m_links) {
        const std::uint32_t limit = slotLimits[link.slot];
        link.refusedBit = std::uint64_t{1} << (m_slotBit[link.slot] + (limit == 0 ? 0 : limit - 1));
    }
    m_zeroLimitBits = 0;
    for (std::uint32_t k = 0; k < m_slotCount; ++k) {
        if (slotLimits[k] == 0) m_zeroLimitBits |= std::uint64_t{1} << m_slotBit[k];
    }

    // What arriving by each link means for the links of the station it enters, the links that
    // lead to each station, and which stations a returning route must pass again.
    for (Link& arrival : m_links) {
        arrival.onward = static_cast<std::uint32_t>(m_onward.size());
        const CStationNode* here = stations[arrival.to];
        for (const StationLink& link : here->Links()) {
            std::uint8_t flags = 0;
            if (link.to == stations[arrival.from]) flags |= kLeadsBack;
            if (here->IsTransfer(*arrival.source, link)) flags |= kChanges;
            m_onward.push_back(flags);
        }
    }
    std::vector<std::uint32_t> neighbours;
    for (std::uint32_t s = 0; s < m_stations.size(); ++s) {
        Station& station = m_stations[s];
        station.firstIncoming = static_cast<std::uint32_t>(m_incoming.size());
        neighbours.clear();
        for (std::uint32_t i = 0; i < station.linkCount; ++i) {
            const std::uint32_t n = m_links[station.firstLink + i].to;
            if (std::find(neighbours.begin(), neighbours.end(), n) != neighbours.end()) continue;
            neighbours.push_back(n);
            const Station& neighbour = m_stations[n];
            for (std::uint32_t k = 0; k < neighbour.linkCount; ++k) {
                if (m_links[neighbour.firstLink + k].to == s) m_incoming.push_back(neighbour.firstLink + k);
            }
        }
        station.incomingCount = static_cast<std::uint32_t>(m_incoming.size()) - station.firstIncoming;
        for (std::uint32_t i = 0; i < station.incomingCount; ++i) {
            const std::uint32_t n = m_links[m_incoming[station.firstIncoming + i]].from;
            if (std::find(neighbours.begin(), neighbours.end(), n) == neighbours.end()) neighbours.push_back(n);
        }
        station.junction = neighbours.size() >= 3;
    }
    std::uint32_t junctions = 0;
    for (std::uint32_t s = 0; s < m_stations.size(); ++s) {
        Station& station = m_stations[s];
        station.routeBit = std::uint64_t{1} << (station.junction ? junctions++ % 64 : s % 64);
    }

    m_transferTimes.assign(2 * m_links.size(), 0);
    for (std::uint32_t l = 0; l < m_links.size(); ++l) {
        const Link& link = m_links[l];
        m_transferTimes[l] = link.transferTime;
        m_transferTimes[m_links.size() + l] =
            link.transferTime + (m_stations[link.from].transferStation ? kRouteTransferPenalty : 0);
    }

    // From line to line, whatever the rules: the least the changes cost in the time pass and in
    // the fewest-transfers pass. Every route on from a line pays at least these on top of its
    // links' costs.
    const std::size_t pairs = std::size_t{m_slotCount} * m_slotCount;
    m_slotChanges.assign(kSlotTables * pairs, kRouteNone);
    for (std::size_t table = 0; table < kSlotTables * pairs; table += pairs) {
        for (std::uint32_t k = 0; k < m_slotCount; ++k) m_slotChanges[table + std::size_t{k} * m_slotCount + k] = 0;
    }
    for (const Link& arrival : m_links) {
        const Station& here = m_stations[arrival.to];
        for (std::uint32_t j = 0; j < here.linkCount; ++j) {
            const std::uint8_t flags = m_onward[arrival.onward + j];
            if (flags & kLeadsBack) continue;
            const std::uint32_t l = here.firstLink + j;
            const std::size_t at = std::size_t{arrival.slot} * m_slotCount + m_links[l].slot;
            const bool change = (flags & kChanges) != 0;
            const std::uint32_t steps[kSlotTables] = {change ? m_transferTimes[l] + 1 : 0,
                                                      change ? m_transferTimes[m_links.size() + l] + 1 : 0};
            for (std::size_t t = 0; t < kSlotTables; ++t)
                m_slotChanges[t * pairs + at] = std::min(m_slotChanges[t * pairs + at], steps[t]);
        }
    }
    for (std::size_t table = 0; table < kSlotTables * pairs; table += pairs) {
        std::uint32_t* changes = &m_slotChanges[table];
        for (std::uint32_t k = 0; k < m_slotCount; ++k) {
            for (std::uint32_t i = 0; i < m_slotCount; ++i) {
                const std::uint32_t ik = changes[std::size_t{i} * m_slotCount + k];
                if (ik >= kRouteNone) continue;
                for (std::uint32_t j = 0; j < m_slotCount; ++j) {
                    std::uint32_t& ij = changes[std::size_t{i} * m_slotCount + j];
                    ij = std::min(ij, ik + changes[std::size_t{k} * m_slotCount + j]);
                }
            }
        }
    }

    // Per line slot and link: the fewest changes, whatever the rules, from arriving by the link
    // to arriving by a link of the line; a route into the target arrives by one of its lines.
    const std::size_t linkCount = m_links.size();
    m_linkNeed.assign(std::size_t{m_slotCount} * linkCount, kNoNeed);
    std::vector<std::uint32_t> now, later;
    for (std::uint32_t t = 0; t < m_slotCount; ++t) {
        std::uint8_t* need = &m_linkNeed[std::size_t{t} * linkCount];
        now.clear();
        for (std::uint32_t l = 0; l < linkCount; ++l) {
            if (m_links[l].slot != t) continue;
            need[l] = 0;
            now.push_back(l);
        }
        // Breadth-first by changes: `now` holds links at the current count, which spread at no
        // change to more of it and with a change to `later`.
        for (std::uint8_t count = 0; !now.empty() && count < kNoNeed - 1; ++count) {
            later.clear();
            for (std::size_t i = 0; i < now.size(); ++i) {
                const std::uint32_t m = now[i];
                const Link& onward = m_links[m];
                if (onward.cost[0] >= kRouteNone) continue;  // blocked: no route goes on by it
                const Station& station = m_stations[onward.from];
                const std::uint32_t j = m - station.firstLink;
                for (std::uint32_t k = 0; k < station.incomingCount; ++k) {
                    const std::uint32_t a = m_incoming[station.firstIncoming + k];
                    const std::uint8_t flags = m_onward[m_links[a].onward + j];
                    if ((flags & kLeadsBack) || need[a] <= count) continue;
                    if (flags & kChanges) {
                        if (need[a] > count + 1) {
                            need[a] = static_cast<std::uint8_t>(count + 1);
                            later.push_back(a);
                        }
                    } else {
                        need[a] = count;
                        now.push_back(a);
                    }
                }
            }
            now.swap(later);
        }
    }
    m_transferTime = m_transferTimes.data();
    m_stationBound.assign(m_stations.size(), kRouteNone);
    m_boundStamp.assign(m_stations.size(), 0);
    m_backward.assign(m_stations.size(), kRouteNone);
    m_backwardStamp.assign(m_stations.size(), 0);
    m_pass = 0;
    MeasureLandmarks();
    m_slotBound.assign(m_slotCount, 0);
    m_labelsAt.assign(m_links.size(), kNoLink);
    m_labels.clear();
    m_ready = true;
    return true;
}

// Landmarks spread to the network's edges, chosen once per graph: each station's least cost to
// and from every landmark bounds its cost to any target by the triangle inequality, with no
// search per pass.
void CRouteSearch::MeasureLandmarks() {
    const auto n = static_cast<std::uint32_t>(m_stations.size());
    // Rows are kLandmarks wide however few stations there are: a landmark nobody reaches adds
    // nothing to a bound.
    const std::uint32_t count = kLandmarks;
    for (std::uint32_t c = 0; c < 2; ++c) {
        m_toLandmark[c].assign(std::size_t{n} * count, kFar);
        m_fromLandmark[c].assign(std::size_t{n} * count, kFar);
    }
    m_targetToLandmark.assign(count, kFar);
    m_landmarkToTarget.assign(count, kFar);
    if (n == 0) return;
    // Least costs from `source` (to it when `backward`), written at out[s * count].
    const auto measure = [&](std::uint32_t source, std::uint32_t c, bool backward, std::uint32_t* out) {
        m_queue.clear();
        out[std::size_t{source} * count] = 0;
        m_queue.push_back(HeapKey(0, source));
        while (!m_queue.empty()) {
            const std::uint64_t key = PopLeastKey(m_queue);
            const auto cost = static_cast<std::uint32_t>(key >> 32);
            const auto s = static_cast<std::uint32_t>(key);
            if (cost != out[std::size_t{s} * count]) continue;
            const Station& station = m_stations[s];
            const std::uint32_t links = backward ? station.incomingCount : station.linkCount;
            for (std::uint32_t i = 0; i < links; ++i) {
                const Link& link =
                    backward ? m_links[m_incoming[station.firstIncoming + i]] : m_links[station.firstLink + i];
                const std::uint32_t step = link.cost[c];
                const std::uint32_t next = backward ? link.from : link.to;
                std::uint32_t& best = out[std::size_t{next} * count];
                if (step >= kRouteNone || cost + step >= best) continue;
                best = cost + step;
                PushKey(m_queue, HeapKey(best, next));
            }
        }
    };
    // Each landmark is the station farthest (by distance) from those chosen before it, the first
    // the one farthest from station 0.
    std::vector<std::uint32_t> nearest(n, kFar);
    std::vector<std::uint32_t> fromFirst(std::size_t{n} * count, kFar);
    measure(0, 0, false, fromFirst.data());
    std::uint32_t landmark = 0;
    for (std::uint32_t s = 0; s < n; ++s) {
        const std::uint32_t d = fromFirst[std::size_t{s} * count];
        if (d != kFar && d > fromFirst[std::size_t{landmark} * count]) landmark = s;
    }
    for (std::uint32_t k = 0; k < std::min(count, n); ++k) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            measure(landmark, c, true, &m_toLandmark[c][k]);
            measure(landmark, c, false, &m_fromLandmark[c][k]);
        }
        std::uint32_t farthest = landmark;
        std::uint32_t distance = 0;
        for (std::uint32_t s = 0; s < n; ++s) {
            const std::uint32_t d = m_fromLandmark[0][std::size_t{s} * count + k];
            nearest[s] = std::min(nearest[s], d);
            if (nearest[s] != kFar && nearest[s] > distance) {
                distance = nearest[s];
                farthest = s;
            }
        }
        landmark = farthest;
    }
}

std::uint32_t CRouteSearch::LandmarkBound(std::uint32_t s) const {
    const std::uint32_t* to = &m_toLandmark[m_timeCosts][std::size_t{s} * kLandmarks];
    const std::uint32_t* from = &m_fromLandmark[m_timeCosts][std::size_t{s} * kLandmarks];
    // A side with no way is kFar, or 0 for a landmark that reaches no target: its term is at most
    // 0, unless the station cannot reach a landmark that every target reaches, when it is far
    // above any cost.
    std::int32_t bound = 0;
    for (std::uint32_t k = 0; k < kLandmarks; ++k) {
        bound = std::max(bound, static_cast<std::int32_t>(to[k]) - static_cast<std::int32_t>(m_targetToLandmark[k]));
        bound = std::max(bound, static_cast<std::int32_t>(m_landmarkToTarget[k]) - static_cast<std::int32_t>(from[k]));
    }
    return std::min(static_cast<std::uint32_t>(bound), kRouteNone);
}

// A lower bound of the cost from every station on to the target, whatever the rules: the least
// sum of link costs, found backwards from the target for the stations nearest it (until the
// start or an eighth of the network is settled), and for the others the landmarks' bound or the
// cost of the last station settled, whichever is more. In the time passes a line also owes the
// least cost of the changes it needs at least to reach a line into the target.
bool CRouteSearch::Bound(std::uint32_t start, bool penalties) {
    m_boundValid = false;
    if (++m_pass == 0) {
        std::fill(m_boundStamp.begin(), m_boundStamp.end(), 0);
        std::fill(m_backwardStamp.begin(), m_backwardStamp.end(), 0);
        m_pass = 1;
    }
    const std::uint32_t count = kLandmarks;
    std::fill(m_targetToLandmark.begin(), m_targetToLandmark.end(), 0);
    std::fill(m_landmarkToTarget.begin(), m_landmarkToTarget.end(), kFar);
    m_queue.clear();
    m_targetLines = 0;
    // A station's backward cost holds for this pass only once the pass has stamped it.
    const auto backward = [this](std::uint32_t s) { return m_backwardStamp[s] == m_pass ? m_backward[s] : kRouteNone; };
    for (std::uint32_t s = m_targetName; s != kNoLink; s = m_stations[s].sameName) {
        const Station& target = m_stations[s];
        for (std::uint32_t i = 0; i < target.incomingCount; ++i)
            m_targetLines |= m_links[m_incoming[target.firstIncoming + i]].refusedBit;
        m_backward[s] = 0;
        m_backwardStamp[s] = m_pass;
        m_queue.push_back(HeapKey(0, s));
        for (std::uint32_t k = 0; k < count; ++k) {
            m_targetToLandmark[k] =
                std::max(m_targetToLandmark[k], m_toLandmark[m_timeCosts][std::size_t{s} * count + k]);
            m_landmarkToTarget[k] =
                std::min(m_landmarkToTarget[k], m_fromLandmark[m_timeCosts][std::size_t{s} * count + k]);
        }
    }
    const std::size_t settleAtMost = std::max<std::size_t>(32, m_stations.size() / 8);
    std::size_t settled = 0;
    bool reached = false;
    bool stopped = false;
    m_boundFloor = 0;
    while (!m_queue.empty()) {
        const std::uint64_t key = PopLeastKey(m_queue);
        const auto cost = static_cast<std::uint32_t>(key >> 32);
        const auto s = static_cast<std::uint32_t>(key);
        if (cost != backward(s)) continue;
        m_boundFloor = cost;
        m_stationBound[s] = cost;
        m_boundStamp[s] = m_pass;
        if (s == start) {
            reached = true;
            break;
        }
        if (++settled == settleAtMost) {
            stopped = true;
            break;
        }
        const Station& station = m_stations[s];
        for (std::uint32_t i = 0; i < station.incomingCount; ++i) {
            const Link& link = m_links[m_incoming[station.firstIncoming + i]];
            const std::uint32_t step = link.cost[m_timeCosts];
            if (step >= kRouteNone || cost + step >= backward(link.from)) continue;
            m_backward[link.from] = cost + step;
            m_backwardStamp[link.from] = m_pass;
            PushKey(m_queue, HeapKey(cost + step, link.from));
        }
    }
    // Every station that reaches the target was settled, and the start was not among them.
    if (!reached && !stopped) return false;
    for (std::uint32_t& toTarget : m_landmarkToTarget) {
        if (toTarget == kFar) toTarget = 0;
    }

    // From the lines into the target: per link the fewest changes still needed to arrive by one,
    // and per line the least the changes still needed to reach one cost in this pass.
    m_targetSlots.clear();
    for (std::uint32_t s = m_targetName; s != kNoLink; s = m_stations[s].sameName) {
        const Station& station = m_stations[s];
        for (std::uint32_t i = 0; i < station.incomingCount; ++i) {
            const std::uint32_t slot = m_links[m_incoming[station.firstIncoming + i]].slot;
            if (std::find(m_targetSlots.begin(), m_targetSlots.end(), slot) == m_targetSlots.end())
                m_targetSlots.push_back(slot);
        }
    }
    BoundChanges(penalties, m_slotBound);
    if (m_targetSlots.empty()) return false;  // no link leads into the target
    const std::size_t linkCount = m_links.size();
    m_targetNeed = &m_linkNeed[std::size_t{m_targetSlots.front()} * linkCount];
    if (m_targetSlots.size() > 1) {
        m_needRows.assign(m_targetNeed, m_targetNeed + linkCount);
        std::uint8_t* rows = m_needRows.data();
        for (std::size_t t = 1; t < m_targetSlots.size(); ++t) {
            const std::uint8_t* row = &m_linkNeed[std::size_t{m_targetSlots[t]} * linkCount];
            for (std::size_t l = 0; l < linkCount; ++l) rows[l] = std::min(rows[l], row[l]);
        }
        m_targetNeed = rows;
    }
    m_boundValid = true;
    m_boundStart = start;
    m_boundTarget = m_targetName;
    m_boundTimeCosts = m_timeCosts;
    return true;
}

void CRouteSearch::BoundChanges(bool penalties, std::vector<std::uint32_t>& bound) const {
    const std::size_t pairs = std::size_t{m_slotCount} * m_slotCount;
    const std::uint32_t* changeCosts = m_timeCosts ? &m_slotChanges[(penalties ? 1 : 0) * pairs] : nullptr;
    bound.assign(m_slotCount, changeCosts ? kRouteNone : 0);
    for (const std::uint32_t slot : m_targetSlots) {
        for (std::uint32_t k = 0; changeCosts && k < m_slotCount; ++k)
            bound[k] = std::min(bound[k], changeCosts[std::size_t{k} * m_slotCount + slot]);
    }
}

std::uint32_t CRouteSearch::Ancestor(std::uint32_t x, std::uint32_t depth) const {
    while (m_labels[x].depth > depth) {
        const std::uint32_t jump = m_labels[x].jump;
        x = m_labels[jump].depth >= depth ? jump : m_labels[x].parent;
    }
    return x;
}

bool CRouteSearch::ComesFirst(std::uint32_t a, std::uint32_t b) const {
    const std::uint32_t depthA = m_labels[a].depth;
    const std::uint32_t depthB = m_labels[b].depth;
    // Routes that part within the keys' choices, or where one goes on after the other ends
    // (its further choices are not all the first), are told apart by their keys.
    if (m_labels[a].order != m_labels[b].order) return m_labels[a].order < m_labels[b].order;
    if (std::min(depthA, depthB) <= m_orderDepth) return depthA < depthB;
    a = Ancestor(a, std::min(depthA, depthB));
    b = Ancestor(b, std::min(depthA, depthB));
    if (a == b) return depthA < depthB;  // one route goes on where the other ends
    // Labels of one depth jump to labels of one depth: where those differ, so do the routes
    // above them.
    while (m_labels[a].parent != m_labels[b].parent) {
        if (m_labels[a].jump != m_labels[b].jump) {
            a = m_labels[a].jump;
            b = m_labels[b].jump;
        } else {
            a = m_labels[a].parent;
            b = m_labels[b].parent;
        }
    }
    // Both leave the same station after the same route: links of one station are numbered in
    // link order.
    return m_labels[a].link < m_labels[b].link;
}

bool CRouteSearch::OnRoute(std::uint32_t x, std::uint32_t station) const {
    for (; x != kNoLink; x = m_labels[x].parent) {
        const std::uint32_t link = m_labels[x].link;
        if ((link == kNoLink ? m_start : m_links[link].to) == station) return true;
    }
    return false;
}

void CRouteSearch::Offer(std::uint32_t parent, std::uint32_t l, std::uint32_t cost, std::uint32_t changes,
                         std::uint64_t left, std::uint64_t visited) {
    const Link& link = m_links[l];
    const std::uint64_t rest = std::uint64_t{StationBound(link.to)} + m_slotBound[link.slot];
    const std::uint64_t estimate = cost + rest;
    if (rest >= kRouteNone || (m_best != kNoLink && estimate > m_labels[m_best].cost)) return;
    const auto n = static_cast<std::uint32_t>(m_labels.size());
    // Skew-binary jumps: the jump of a label depends on its depth alone, and an ancestor or the
    // point where two routes part is found in steps logarithmic in the depth.
    const std::uint32_t depth = m_labels[parent].depth;
    const std::uint32_t jump = m_labels[parent].jump;
    const std::uint32_t jumpDepth = m_labels[jump].depth;
    const std::uint32_t further = m_labels[jump].jump;
    const std::uint32_t next = depth - jumpDepth == jumpDepth - m_labels[further].depth ? further : parent;
    std::uint64_t order = m_labels[parent].order;
    if (depth < m_orderDepth) {
        const std::uint64_t choice = l - m_stations[link.from].firstLink;
        order |= choice << (64 - m_choiceBits * (depth + 1));
    }
    m_labels.push_back(Label{cost, l, parent, kNoLink, next, left, visited, order, depth + 1, changes, false});
    if (m_stations[link.to].nameId == m_targetName) {
        const bool better = m_best == kNoLink || cost < m_labels[m_best].cost ||
                            (cost == m_labels[m_best].cost && ComesFirst(n, m_best));
        if (better) m_best = n;
        return;
    }
    // A label makes another at the same link needless when every way on from the other is open
    // to it at no more cost, and at equal cost its route is the one the tie rule prefers.
    std::uint32_t* at = &m_labelsAt[l];
    while (*at != kNoLink) {
        const std::uint32_t y = *at;
        const Label& old = m_labels[y];
        bool oldCovers = old.cost <= cost && old.changes <= changes && (old.left & ~left) == 0;
        bool newCovers = cost <= old.cost && changes <= old.changes && (left & ~old.left) == 0;
        if (m_timeLimit != kRouteNone) {
            // Under a time limit a route with fewer changes may take longer: it covers another
            // only when its time is no more either, or it might miss the limit the other keeps.
            const std::uint64_t oldTime = old.cost - std::uint64_t{old.changes} * m_changeCost;
            const std::uint64_t newTime = cost - std::uint64_t{changes} * m_changeCost;
            oldCovers = oldCovers && oldTime <= newTime;
            newCovers = newCovers && newTime <= oldTime;
        }
        if (oldCovers || newCovers) {
            const bool oldFirst = old.cost != cost ? old.cost < cost : ComesFirst(y, n);
            if (oldCovers && oldFirst) {
                m_labels.pop_back();
                return;
            }
            if (newCovers && !oldFirst) {
                m_labels[y].dead = true;
                *at = old.next;
                continue;
            }
        }
        at = &m_labels[y].next;
    }
    m_labels[n].next = m_labelsAt[l];
    m_labelsAt[l] = n;
    PushKey(m_queue, HeapKey(estimate, n));
}

void CRouteSearch::Expand(std::uint32_t x, std::uint32_t transferBudget) {
    const Label label = m_labels[x];
    const bool atStart = label.link == kNoLink;
    const std::uint32_t s = atStart ? m_start : m_links[label.link].to;
    const Station& station = m_stations[s];
    const std::uint8_t* onward = atStart ? nullptr : &m_onward[m_links[label.link].onward];
    // Leaving the arrival's line counts against its reuse limit.
    std::uint64_t leftOnChange = label.left;
    std::uint32_t arrivalSlot = kNoLink;
    if (!atStart) {
        arrivalSlot = m_links[label.link].slot;
        const std::uint32_t first = m_slotBit[arrivalSlot];
        const std::uint64_t counter = label.left >> first;
        leftOnChange |= std::uint64_t{1} << (first + static_cast<std::uint32_t>(__builtin_ctzll(~counter)));
    }
    for (std::uint32_t j = 0; j < station.linkCount; ++j) {
        const std::uint8_t flags = onward ? onward[j] : 0;
        if (flags & kLeadsBack) continue;
        const std::uint32_t l = station.firstLink + j;
        const Link& link = m_links[l];
        const std::uint32_t step = link.cost[m_timeCosts];
        if (step >= kRouteNone || (label.left & link.refusedBit) != 0) continue;
        std::uint32_t changes = label.changes;
        std::uint64_t cost = std::uint64_t{label.cost} + step;
        if (flags & kChanges) {
            if (changes >= transferBudget) continue;
            ++changes;
            if (m_timeCosts) cost += std::uint64_t{m_transferTime[l]} + m_changeCost;
        }
        if (cost >= kRouteNone || changes + m_targetNeed[l] > transferBudget) continue;
        if (m_timeLimit != kRouteNone) {
            // The time still to come is at least the links' and the changes' least costs, less the
            // + 1 of each change the budget still allows.
            const std::uint32_t owed = m_slotTimeBound[link.slot];
            const std::uint32_t spare = transferBudget - changes;
            const std::uint64_t rest = std::uint64_t{StationBound(link.to)} + (owed > spare ? owed - spare : 0);
            if (cost - std::uint64_t{changes} * m_changeCost + rest > m_timeLimit) continue;
        }
        const std::uint64_t left = atStart || link.slot == arrivalSlot ? label.left : leftOnChange;
        if ((left & m_targetLines) == m_targetLines) continue;
        const Station& next = m_stations[link.to];
        const bool lookedUp = next.junction || link.to == m_start;
        if (lookedUp && (label.visited & next.routeBit) != 0 && OnRoute(x, link.to)) continue;
        Offer(x, l, static_cast<std::uint32_t>(cost), changes, left,
              next.junction ? label.visited | next.routeBit : label.visited);
    }
}

bool CRouteSearch::Start(const CStationNode* start, const CStationNode* target, bool timeCosts) {
    m_route.clear();
    // Only the links the last pass reached hold labels.
    for (const Label& label : m_labels) {
        if (label.link != kNoLink) m_labelsAt[label.link] = kNoLink;
    }
    m_labels.clear();
    m_best = kNoLink;
    if (!m_ready || start->searchIndex >= m_stations.size() || target->searchIndex >= m_stations.size()) return false;
    m_timeCosts = timeCosts ? 1 : 0;
    m_start = start->searchIndex;
    m_targetName = m_stations[target->searchIndex].nameId;
    m_labels.push_back(
        Label{0, kNoLink, kNoLink, kNoLink, 0, m_zeroLimitBits, m_stations[m_start].routeBit, 0, 0, 0, false});
    return true;
}

std::uint32_t CRouteSearch::Search(std::uint32_t transferBudget) {
    m_queue.clear();
    Expand(0, transferBudget);
    while (!m_queue.empty()) {
        const std::uint64_t key = PopLeastKey(m_queue);
        const auto x = static_cast<std::uint32_t>(key);
        if (m_best != kNoLink && (key >> 32) > m_labels[m_best].cost) break;
        if (!m_labels[x].dead) Expand(x, transferBudget);
    }
    if (m_best == kNoLink) return kRouteNone;
    for (std::uint32_t x = m_best; m_labels[x].link != kNoLink; x = m_labels[x].parent)
        m_route.push_back(m_labels[x].link);
    std::reverse(m_route.begin(), m_route.end());
    return m_labels[m_best].cost;
}

std::uint32_t CRouteSearch::Run(const CStationNode* start, const CStationNode* target, std::uint32_t transferBudget,
                                bool timeCosts, bool penalties) {
    m_changeCost = 1;
    m_timeLimit = kRouteNone;
    if (!Start(start, target, timeCosts)) return kRouteNone;
    if (m_stations[m_start].nameId == m_targetName) {
        m_best = 0;
        return 0;
    }
    if (!Bound(m_start, penalties)) return kRouteNone;
    m_transferTime = &m_transferTimes[penalties ? m_links.size() : 0];
    return Search(transferBudget);
}

std::uint32_t CRouteSearch::RunFewerChanges(const CStationNode* start, const CStationNode* target,
                                            std::uint32_t fewerThan, std::uint32_t timeLimit) {
    // Each change weighs more than any time, so the pass orders routes by their changes first
    // and their time-pass cost second.
    m_changeCost = 1 + kRouteTransferPenalty;
    m_timeLimit = timeLimit;
    if (fewerThan == 0 || !Start(start, target, true) || m_stations[m_start].nameId == m_targetName) return kRouteNone;
    // The bounds of a time pass between the same stations hold as they are; only the lines'
    // change costs take the new weight.
    const bool bounded =
        m_boundValid && m_boundStart == m_start && m_boundTarget == m_targetName && m_boundTimeCosts == m_timeCosts;
    if (!bounded && !Bound(m_start, false)) return kRouteNone;
    BoundChanges(false, m_slotTimeBound);
    BoundChanges(true, m_slotBound);
    // No route needs fewer changes than the fewest from the start's links, whatever the rules.
    const Station& station = m_stations[m_start];
    std::uint32_t fewest = kNoNeed;
    for (std::uint32_t l = station.firstLink; l < station.firstLink + station.linkCount; ++l)
        fewest = std::min<std::uint32_t>(fewest, m_targetNeed[l]);
    if (fewest >= fewerThan) return kRouteNone;
    m_transferTime = m_transferTimes.data();
    const std::uint32_t cost = Search(fewerThan - 1);
    if (cost >= kRouteNone) return kRouteNone;
    return cost - m_labels[m_best].changes * kRouteTransferPenalty;
}

bool CRouteSearch::Rebuild(CStationNode* start, const CStationNode* target, std::vector<RouteStop>& path) const {
    if (m_best == kNoLink) {
        // No route: the path holds the start alone.
        return WalkCheapestLinks(start, target, path, 0, [](CStationNode*, const StationLink*) { return RouteStep{}; });
    }
    std::size_t step = 0;
    return WalkCheapestLinks(start, target, path, m_route.size(), [this, &step](CStationNode*, const StationLink*) {
        if (step == m_route.size()) return RouteStep{};
        const std::uint32_t l = m_route[step++];
        return RouteStep{m_links[l].source, m_transferTime[l]};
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

void StripTransferPenalties(std::vector<RouteStop>& path) {
    for (RouteStop& stop : path) {
        if (stop.pathTime < kRouteNone) stop.pathTime = (stop.pathTime % kRouteTransferPenalty) / 10;
    }
}

bool CSubwayNetwork::FindBestRoute(RouteResult& route) {
    CStationNode* start = FindStation(route.start);
    CStationNode* arrival = FindStation(route.arrival);
    if (!start || !arrival) return false;
    if (!m_search.Ready() && !m_search.Build(m_stations, m_lineUseLimits)) return false;

    const std::uint32_t distanceCost =
        m_search.Run(start, arrival, MaxTransfers(route.start, route.arrival), false, false);
    if (distanceCost >= kRouteNone) return false;
    route.path.clear();
    const bool distanceReached = m_search.Rebuild(start, arrival, route.path);
    route.distance = route.path.back().pathDistance;
    if (route.mode != kRouteLeastTime && route.mode != kRouteFewestTransfers)
        return distanceReached && route.distance < kRouteNone;

    const bool fewestTransfers = route.mode == kRouteFewestTransfers;
    std::uint32_t timeCost = m_search.Run(start, arrival, kRouteTransferBudget, true, fewestTransfers);
    route.path.clear();
    bool timeReached = m_search.Rebuild(start, arrival, route.path);
    if (!fewestTransfers && timeReached && timeCost < kRouteNone && m_search.Changes() > 0) {
        // A change that saves no whole minute on the screen is not worth making: of the routes
        // showing the least time's minutes, least time answers the one with the fewest changes.
        const std::uint32_t minutes = ShownMinutes(route.path.back().pathTime);
        const std::uint32_t fewer =
            m_search.RunFewerChanges(start, arrival, m_search.Changes(), LongestTimeShowing(minutes));
        if (fewer < kRouteNone) {
            timeCost = fewer;
            route.path.clear();
            timeReached = m_search.Rebuild(start, arrival, route.path);
        }
    }
    StripTransferPenalties(route.path);
    timeCost = StripTransferPenalties(timeCost);
    route.totalTime = timeCost;
    return timeReached && timeCost < kRouteNone;
}
