#pragma once

// The route search over a flat copy of the loaded graph. It runs the depth-first
// branch-and-bound walk of the straightforward search kept in RouteSearchReference.cpp and
// leaves the same costs on every link, so the same route; what the walk asks on every visit is
// answered from tables made once per load (whether going on from one link to another changes
// line, which links lead back, each link's cost in either pass and its line's reuse limit,
// whether a station bears the target's name), and visits that provably change nothing are not
// walked: they would return their entry bound and leave every cost as it was.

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

    // The cost the last Run left on the `link`-th link of `station`; false when the tables are
    // not made or do not hold it.
    bool LinkCost(const CStationNode& station, std::size_t link, std::uint32_t& cost) const;

private:
    static constexpr std::uint32_t kNoLink = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMaxLinksPerStation = 32;
    // A check follows at most this many runs one after the other and this many forks in all
    // before it answers "maybe"; the data needs a few of each.
    static constexpr std::uint32_t kMaxRunHops = 12;
    static constexpr std::int32_t kMaxBranches = 64;
    // Visits with at most this many changes left are checked before they are walked; a check
    // for more changes costs about what the walk it would spare costs.
    static constexpr std::uint32_t kMaxCheckedChanges = 1;
    // Line changes of one check's walk that it counts against the line-use rule.
    static constexpr std::uint32_t kWalkLines = 4;
    // How the walk of a check ends on taking a link (EndsAt).
    static constexpr std::uint32_t kEndsNot = 0;
    static constexpr std::uint32_t kEndsAnswering = 1;
    static constexpr std::uint32_t kEndsQuiet = 2;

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
        // The run of links a route goes on by without a change (see Build): this link's place
        // in m_runOrder, the end of its run there, the costs summed along the run up to and
        // including this link, and whether the run stops here although the route could go on.
        std::uint32_t runPos;
        std::uint32_t runEnd;
        std::uint64_t runCost[2];
        bool runCut;
        const StationLink* source;
    };
    struct Station {
        std::uint32_t firstLink;
        std::uint32_t linkCount;
        std::uint32_t allLinks;       // mask of every link
        std::uint32_t nameId;         // index of the first station with this name
        std::uint32_t firstIncoming;  // range in m_incoming: the links that lead here
        std::uint32_t incomingCount;
        bool transferStation;
        CStationNode* node;
    };
    // A visit over a link that changed nothing, and what it was allowed: a later visit over the
    // same link with no more allowed, and nothing changed since, changes nothing either.
    struct NullVisit {
        std::uint64_t change = ~std::uint64_t{0};  // m_changes when it ended
        std::uint64_t leftMask = 0;
        std::uint32_t bound = 0;
        std::uint32_t depth = 0;
        std::uint32_t transferBudget = 0;
        bool counting = false;
        bool extension = false;
        bool noLineLeft = false;
    };

    void BuildRuns();
    std::uint32_t Visit(std::uint32_t s, std::uint32_t arrival, std::uint32_t bound, std::uint32_t depth,
                        std::uint32_t transferBudget, bool counting, bool extension, std::uint32_t scanFrom);
    std::uint32_t Cheapest(const Station& station, std::uint32_t arrival, std::uint32_t extra,
                           std::uint32_t& cost) const;
    void MarkExpanded(std::uint32_t s);
    void LowerBestCost(std::uint32_t l, std::uint32_t cost);
    void RecheckLink(std::uint32_t l);
    void SetHot(std::uint32_t l);
    // What a visit that changes nothing may still do below: stay under `bound`, take `steps`
    // more links, and pass transfer stations for `quiet` more links (the depth extension).
    struct Reach {
        std::uint32_t bound;
        std::uint32_t steps;  // kNoLink: not counted yet
        std::uint32_t quiet;  // kNoLink: the extension is not in sight
    };
    static Reach After(const Reach& reach, std::uint64_t cost, std::uint32_t steps);
    static std::uint32_t NextBit(const std::vector<std::uint64_t>& bits, std::uint32_t from, std::uint32_t to);
    std::uint32_t NextLookAt(std::uint32_t from, std::uint32_t to) const;
    bool StopsAt(const Reach& reach, std::uint32_t steps, std::uint32_t station) const;
    std::uint32_t EndsAt(const Reach& reach, std::uint32_t steps, std::uint32_t l) const;
    bool RunLineRefused(std::uint32_t q, std::uint32_t* walkLeft, std::uint32_t& walkCount) const;
    std::uint32_t NextMarked(std::uint32_t from, std::uint32_t to) const;
    static bool IsBitSet(const std::vector<std::uint64_t>& bits, std::uint32_t p) {
        return (bits[p >> 6] >> (p & 63)) & 1u;
    }
    void SetBlocked(std::uint32_t l);
    bool ChangesOnEntry(std::uint32_t l) const;
    bool RunMayChange(std::uint32_t arrival, const Reach& reach, std::uint32_t hops) const;
    // `position`, when given, is where to start looking on the run (a place before it was
    // already found to change nothing) and receives where a change was found possible.
    bool ChangeMayChange(std::uint32_t arrival, const Reach& reach, std::uint32_t changesLeft, std::uint32_t hops,
                         std::uint32_t* position) const;
    bool OnwardMayChange(std::uint32_t arrival, const Reach& reach, std::uint32_t changesLeft,
                         std::uint32_t hops) const;
    bool BranchMayChange(std::uint32_t x, const Reach& reach, std::uint32_t changesLeft, std::uint32_t hops) const;
    void LeaveLine(std::uint32_t slot);
    void ReturnToLine(std::uint32_t slot);

    std::vector<Station> m_stations;
    std::vector<Link> m_links;
    std::vector<std::uint32_t> m_incoming;
    std::vector<std::uint32_t> m_runOrder;        // links in run order
    std::vector<std::uint64_t> m_slotChange;      // per run position: its link is on another line than the one before
    std::vector<std::uint64_t> m_entersTransfer;  // per run position: its link enters a transfer station
    // Per line slot: the first bit of its entry counter in the left-lines mask and its limit.
    std::vector<std::uint32_t> m_slotBit;
    std::vector<std::uint32_t> m_slotLimit;
    bool m_nullVisitsUsable = false;  // the counters fit the 64-bit mask
    bool m_ready = false;

    // Scratch of one pass.
    std::vector<std::uint32_t> m_bestCost;
    std::vector<std::uint32_t> m_transferTime;
    std::vector<std::uint8_t> m_closed;
    std::vector<std::uint8_t> m_expanded;
    std::vector<std::uint8_t> m_settled;
    std::vector<std::uint8_t> m_stale;      // per link: a visit over it would lower its cost
    std::vector<std::uint8_t> m_changesAt;  // per link: stale, or it enters a line end still open
    // per run position: the link is closed or enters a station whose visit answers at once
    std::vector<std::uint64_t> m_blocked;
    std::vector<std::uint64_t> m_hot;         // per run position: the visit may change something there
    std::vector<NullVisit> m_nullVisits;      // per arrival link
    std::vector<std::uint32_t> m_leftCounts;  // per line slot: how often the branch has left it
    mutable std::int32_t m_branchBudget = 0;  // forks the current check may still follow
    std::uint64_t m_leftMask = 0;             // the counters as bits (see LeaveLine)
    std::uint32_t m_leftLines = 0;            // entries of the left lines on the current branch
    std::uint64_t m_changes = 0;              // scratch writes so far, over all passes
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
