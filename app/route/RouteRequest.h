#pragma once

// The "SEARCH_PATH" request: the command stores the query and arms a thread timer, so it returns
// at once and the engine is never re-entered from inside a command; the timer runs the search on
// the UI thread and tells the content through the application's host object.
//
// What the route requests and the station index need of the application shell is kept to narrow
// interfaces here, so both run (and are tested) without the shell: the recent-search list, the
// host object that wakes the engine and sends events to the content, and the window system whose
// thread timer runs a requested search. The shell connects its objects once at start-up.

#include <cstdint>

#include "app/route/RouteShell.h"
#include "platform/window.h"

inline constexpr std::uint32_t kRouteSearchDelayMs = 10;
inline constexpr char16_t kRouteSearchCompletedEvent[] = u"SEARCH_PATH_COMPLETED";

// RecentSearchEntry kinds.
inline constexpr std::int32_t kRecentSearchStation = 0;  // added by "ADD_RECENT_SEARCH"
inline constexpr std::int32_t kRecentSearchRoute = 1;    // added by a completed route search

// The recent-search list as the route core uses it; the shell's `CRecentSearchList` provides it.
// AddSearch loads the list on first use, validates the entry against the loaded network (refusing
// it silently), drops an older duplicate, inserts at the front, keeps at most 100 and saves; it
// answers whether it wrote the store (false for an entry refused or a store that refused the write).
class CRecentSearchAccess {
public:
    virtual ~CRecentSearchAccess() = default;
    virtual bool AddSearch(const RecentSearchEntry& entry) = 0;
    // Number of entries, loading the list on first use.
    virtual int GetCount() = 0;
    // Entry n (0 = newest), or null when n is out of range. Borrowed until the list changes.
    virtual const RecentSearchEntry* At(int n) = 0;
};

// The application's host object as the route-search timer uses it.
class CRouteSearchHost {
public:
    virtual ~CRouteSearchHost() = default;
    // The wait cursor shown while a search runs; the token handed back restores the previous one.
    virtual std::uintptr_t ShowWaitCursor() { return 0; }
    virtual void RestoreCursor(std::uintptr_t /*previous*/) {}
    virtual void WakeUpFromIdlePause() = 0;
    // CLumiqHalWin32::SendEvent with the format "s" and this one argument; the content's
    // handlers run inside the call.
    virtual void SendEvent(const char16_t* argument) = 0;
};

// The shell's objects as the route core sees them; all borrowed, any of them may be absent
// (tools and tests connect only what they use).
struct RouteShellLinks {
    platform::WindowSystem* windows = nullptr;
    CRecentSearchAccess* recent = nullptr;
    CRouteSearchHost* host = nullptr;
};

// Replaces the connected objects; connecting default links detaches them. The objects must
// outlive their connection.
void ConnectRouteShell(const RouteShellLinks& links);
const RouteShellLinks& ConnectedRouteShell();

// 1 from a "SEARCH_PATH" request until its timer callback has finished, else 0. The shell's
// rotation handling ignores orientation changes while it is 1; the shell-notification
// registration clears it.
extern std::int32_t g_routeSearchBusy;

// The timer callback armed by CSubwayNetwork::RequestRouteSearch: kills its timer, runs the
// search of the network that armed it under the wait cursor, wakes the engine, sends
// "SEARCH_PATH_COMPLETED" whether or not a route was found, and clears the busy flag.
void OnRouteSearchTimer(void* context, platform::WindowHandle window, std::uint32_t message, std::uintptr_t id,
                        std::uint32_t tick);
