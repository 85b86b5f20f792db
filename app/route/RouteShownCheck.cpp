/*
 * Compares the finished route with the path the search found, stop by stop. It walks the shown
 * entries and checks that each express passage carries only the express line and nothing else.
 * Every other entry is matched in order against the next found stop, including its door hint,
 * which is checked against the transfer guide. The first break is answered as text naming the
 * shown entry's index; an empty string means all holds.
 */
#include "app/route/RouteShownCheck.h"

#include "app/route/SubwayNetwork.h"

namespace {

std::string At(const char* what, std::size_t entry) { return std::string(what) + " at entry " + std::to_string(entry); }

// The link leaving `from` on its own line towards `to`, or null when `from` has no station or no
// such link exists.
const StationLink* LinkOf(const RouteStop& from, const RouteStop& to) {
    if (!from.station) return nullptr;
    for (const StationLink& link : from.station->Links()) {
        if (link.to == to.station && link.lineCode == from.pathLineCode) return &link;
    }
    return nullptr;
}

std::string DoorText(int carriage, int door) {
    return carriage ? std::to_string(carriage) + "-" + std::to_string(door) : std::string("none");
}

// The door hint of found stop `k` against the guide's car and door for its change; empty when
// they agree.
std::string CheckDoor(const std::vector<RouteStop>& found, std::size_t k, const CGuideDoors& guide, std::size_t entry) {
    const RouteStop& stop = found[k];
    if (!stop.pathTransfer) return stop.doorHint ? At("a door hint where the route changes no line", entry) : "";
    // The arrival link comes from the previous found stop and the departure from this stop to the
    // next, so a change at the first or last stop lacks one of them and is reported.
    const StationLink* arrival = k > 0 ? LinkOf(found[k - 1], stop) : nullptr;
    const StationLink* departure = k + 1 < found.size() ? LinkOf(stop, found[k + 1]) : nullptr;
    if (!arrival || !departure) return At("a change without the links of its line", entry);
    const GuideDoor expected = guide.For(*arrival, *departure);
    // A stop without a hint compares as a default GuideDoor; DoorText prints carriage 0 as "none".
    const GuideDoor shown = stop.doorHint ? GuideDoor{stop.doorHint->carriage, stop.doorHint->door} : GuideDoor{};
    if (shown == expected) return {};
    return At("a door hint other than the transfer guide's", entry) + ": shows " +
           DoorText(shown.carriage, shown.door) + ", the guide " + DoorText(expected.carriage, expected.door);
}

}  // namespace

std::string CheckShownRoute(const std::vector<RouteStop>& found, const RouteResult& shown, const CGuideDoors& guide) {
    const std::vector<RouteStop>& path = shown.path;
    if (path.empty() || found.empty()) return "empty route";
    if (path.front().express) return "the start shows as passed";
    if (path.back().express) return "the arrival shows as passed";
    if (path.front().pathTime != 0 || path.front().pathDistance != 0) return "the start shows time or distance";

    // Advances only on non-express entries, so passages never use up a found stop.
    std::size_t stop = 0;  // the next found stop to meet
    const RouteStop* previous = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const RouteStop& entry = path[i];
        if (!entry.station) return At("no station", i);
        if (entry.express) {
            // `previous` is the last non-express entry, so a whole run of passages must follow one
            // express stop.
            if (!previous || previous->pathLineCode != kExpressLineCode)
                return At("a passage after no express stop", i);
            if (entry.pathLineCode != kExpressLineCode || entry.pathTime != 0 || entry.pathDistance != 0 ||
                entry.pathTransfer || entry.doorHint)
                return At("a passage shows more than being passed", i);
            continue;
        }
        if (stop == found.size()) return At("a stop the search did not find", i);
        const RouteStop& expected = found[stop++];
        if (entry.station != expected.station) return At("a stop other than the one found", i);
        if (entry.pathLineCode != expected.pathLineCode || entry.pathTransfer != expected.pathTransfer ||
            entry.doorHint != expected.doorHint || entry.pathDistance != expected.pathDistance)
            return At("a stop lost its own line, change or distance", i);
        // Time is never compared with the found stop; here it is only required not to fall.
        if (previous && (entry.pathTime < previous->pathTime || entry.pathDistance < previous->pathDistance))
            return At("time or distance falls", i);
        // `stop - 1` is the found index just matched, and `i` labels the message.
        if (std::string door = CheckDoor(found, stop - 1, guide, i); !door.empty()) return door;
        previous = &entry;
    }
    // Found stops left over were dropped from the shown route or shown as passages.
    if (stop != found.size()) return "a stop found is missing or shows as passed";
    // Zero time is allowed only when the start and arrival share a name.
    if (!SameStationName(path.front().Name(), path.back().Name()) && path.back().pathTime == 0)
        return "the arrival shows no time";
    return {};
}
