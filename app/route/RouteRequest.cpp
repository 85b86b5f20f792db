#include "app/route/RouteRequest.h"

#include <algorithm>
#include <vector>

#include "app/route/RouteQuery.h"
#include "app/route/SubwayNetwork.h"

std::int32_t g_routeSearchBusy = 0;

namespace {

RouteShellLinks g_shell;

// The request the pending timer serves. There is one program-wide network, so one record is
// enough. A request while a search is armed and not yet run only replaces the query: that one
// search runs with the newest, with one event, so content that asks for thousands of searches in
// a frame costs one search, not thousands of timers each searching after the frame.
struct PendingRouteSearch {
    CSubwayNetwork* network = nullptr;
    platform::WindowSystem* windows = nullptr;
    // Every armed timer that has not fired yet: a disconnect cancels all of them, or one left
    // behind would find no window system to stop it and fire again and again.
    std::vector<std::uintptr_t> timers;
};
PendingRouteSearch g_pending;

}  // namespace

void ConnectRouteShell(const RouteShellLinks& links) {
    // A search still waiting for its timer belongs to the shell connected so far: it is
    // cancelled, or its timer would later run on a network and window system that may be gone.
    if (!g_pending.timers.empty() && g_pending.windows != nullptr) {
        for (const std::uintptr_t timer : g_pending.timers) {
            g_pending.windows->kill_timer(platform::WindowHandle::none, timer);
        }
        g_routeSearchBusy = 0;
    }
    g_pending = {};
    g_shell = links;
}

const RouteShellLinks& ConnectedRouteShell() { return g_shell; }

std::uintptr_t CSubwayNetwork::RequestRouteSearch(const char* query) {
    g_routeSearchBusy = 1;
    m_query = query ? query : "";
    platform::WindowSystem* windows = g_shell.windows;
    if (windows != nullptr && windows == g_pending.windows && !g_pending.timers.empty()) {
        g_pending.network = this;
        return g_pending.timers.back();
    }
    std::uintptr_t id = 0;
    if (windows) {
        g_pending.network = this;
        g_pending.windows = windows;
        id = windows->set_timer(platform::WindowHandle::none, 0, kRouteSearchDelayMs, OnRouteSearchTimer, &g_pending);
        if (id != 0) g_pending.timers.push_back(id);
    }
    // Without a timer no callback would ever clear the flag, and the shell would ignore
    // rotations for the rest of the run.
    if (id == 0) g_routeSearchBusy = 0;
    return id;
}

void OnRouteSearchTimer(void* context, platform::WindowHandle window, std::uint32_t /*message*/, std::uintptr_t id,
                        std::uint32_t /*tick*/) {
    const PendingRouteSearch* pending = static_cast<const PendingRouteSearch*>(context);
    // Thread timers repeat until killed; this one is meant to fire once.
    if (pending && pending->windows) pending->windows->kill_timer(window, id);
    // Only this timer is done: one armed meanwhile (also from the content's handler of the event
    // below) keeps its place.
    std::vector<std::uintptr_t>& timers = g_pending.timers;
    timers.erase(std::remove(timers.begin(), timers.end(), id), timers.end());

    CRouteSearchHost* host = g_shell.host;
    const std::uintptr_t cursor = host ? host->ShowWaitCursor() : 0;
    if (pending && pending->network) pending->network->RunRouteSearch();
    if (host) {
        host->RestoreCursor(cursor);
        host->WakeUpFromIdlePause();
        host->SendEvent(kRouteSearchCompletedEvent);
    }
    g_routeSearchBusy = 0;
}

int CSubwayNetwork::RunRouteSearch() {
    RouteQueryFields fields;
    SplitRouteQuery(m_query.c_str(), fields);
    const std::uint32_t mode = RouteModeFromField(fields.Mode());

    // The names live in `fields`: the route must not keep pointing at them once the search ends.
    struct NameReset {
        RouteResult& route;
        ~NameReset() {
            route.start = nullptr;
            route.arrival = nullptr;
        }
    } reset{m_route};
    m_route.start = fields.Start();
    m_route.arrival = fields.Arrival();

    // A name without lines names no station; the previous route stays.
    std::vector<std::uint32_t> lines;
    GetStationLines(m_route.start, lines);
    if (lines.empty()) return 0;
    GetStationLines(m_route.arrival, lines);
    if (lines.empty()) return 0;

    m_route.mode = mode;
    m_route.path.clear();
    if (!SearchRoute(m_route) || m_route.path.empty()) return 0;

    if (CRecentSearchAccess* recent = g_shell.recent) {
        const std::vector<RouteStop>& path = m_route.path;
        RecentSearchEntry entry;
        entry.kind = kRecentSearchRoute;
        entry.start = m_route.start;
        entry.arrival = m_route.arrival;
        entry.stations = static_cast<std::int32_t>(path.size() - 1);
        entry.fare = m_route.fare;
        // The list keeps minutes; the shortest-distance search leaves its path times in tenths of a
        // minute, and a started minute counts as a minute.
        std::uint32_t time = path.back().pathTime - path.front().pathTime;
        if (mode == kRouteShortestDistance) time = time / 10 + (time % 10 != 0 ? 1 : 0);
        entry.time = static_cast<std::int32_t>(time);
        recent->AddSearch(entry);
    }
    return 1;
}

void CSubwayNetwork::GetAdjacentStations(const char* name, std::vector<std::int32_t>& lineCodes,
                                         std::vector<std::string>& stations) const {
    const CStationNode* station = FindStation(name);
    if (!station) return;
    lineCodes.clear();
    stations.clear();
    for (const StationLink& link : station->Links()) {
        // The express service and blocked links (the one-way loop) lead nowhere a passenger
        // can go from here.
        if (link.lineCode == kExpressLineCode || link.time >= kRouteNone || !link.to) continue;
        lineCodes.push_back(link.lineCode);
        stations.emplace_back(link.to->Name());
    }
}

void CSubwayNetwork::GetNextStations(const char* name, std::vector<std::int32_t>& lineNumbers,
                                     std::vector<std::string>& stations) const {
    if (!FindStation(name)) return;
    GetAdjacentStations(name, lineNumbers, stations);
    for (std::int32_t& code : lineNumbers) code /= 10;
}
