// subway-route: loads a built-in city and answers a route query or dumps the network, as JSON
// with names in UTF-8.
//
//   subway-route --city N route FROM TO [--mode mintime|mintransfer|distance]
//   subway-route --city N dump
//   subway-route --city N check [--mode mintime|mintransfer|distance] [--data DIR]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/route/RouteShownCheck.h"
#include "app/route/SubwayNetwork.h"
#include "json_out.h"
#include "lumiq/codepage.h"
#include "platform/utf.h"
#include "station_commands.h"

namespace {

std::string Utf8FromUtf16(const std::u16string& wide) { return platform::utf16_to_utf8(wide); }

// False on malformed UTF-8 (the argument is then refused, not guessed at).
bool Utf16FromUtf8(const char* text, std::u16string& out) {
    std::optional<std::u16string> wide = platform::utf8_to_utf16_strict(text);
    if (!wide) return false;
    out = std::move(*wide);
    return true;
}

std::string Utf8FromCp949(const char* text) {
    if (!text) return {};
    std::vector<char16_t> wide(std::strlen(text) + 1);
    const int n = MultiByte2WideChar(text, -1, wide.data(), static_cast<int>(wide.size()));
    return Utf8FromUtf16(std::u16string(wide.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

// Empty when the name has characters that code page 949 lacks: no station has such a name.
std::string Cp949FromUtf8(const char* text) {
    std::u16string wide;
    if (!Utf16FromUtf8(text, wide)) return {};
    std::vector<char> bytes(wide.size() * 2 + 1);
    const int n =
        WideChar2MultiByte(wide.c_str(), static_cast<int>(wide.size()), bytes.data(), static_cast<int>(bytes.size()));
    std::string result(bytes.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    std::vector<char16_t> back(result.size() + 1);
    const int m =
        MultiByte2WideChar(result.c_str(), static_cast<int>(result.size()), back.data(), static_cast<int>(back.size()));
    if (std::u16string(back.data(), m > 0 ? static_cast<std::size_t>(m) : 0) != wide) return {};
    return result;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

std::string DoorText(const TransferDoorHint* hint) {
    if (!hint) return "null";
    std::string text = std::to_string(hint->carriage) + "^" + std::to_string(hint->door);
    if (hint->note) text += "^" + Utf8FromCp949(hint->note);
    return JsonString(text);
}

int Usage() {
    std::fputs(
        "usage: subway-route --city N route FROM TO [--mode mintime|mintransfer|distance]\n"
        "       subway-route --city N dump\n"
        "       subway-route --city N check [--mode mintime|mintransfer|distance] [--data DIR]\n",
        stderr);
    return 2;
}

int Route(CSubwayNetwork& network, const char* from, const char* to, std::uint32_t mode) {
    const std::string start = Cp949FromUtf8(from);
    const std::string arrival = Cp949FromUtf8(to);
    for (const auto& [name, given] : {std::pair{start, from}, std::pair{arrival, to}}) {
        if (name.empty() || !network.FindStation(name.c_str())) {
            std::fprintf(stderr, "subway-route: unknown station: %s\n", given);
            return 1;
        }
    }
    RouteResult& route = network.Route();
    route.start = start.c_str();
    route.arrival = arrival.c_str();
    route.mode = mode;
    route.path.clear();
    if (!network.SearchRoute(route)) {
        std::fprintf(stderr, "subway-route: no route from %s to %s\n", from, to);
        return 1;
    }
    std::printf("{\"stations\": [");
    for (std::size_t i = 0; i < route.path.size(); ++i) {
        const RouteStop* station = &route.path[i];
        std::printf(
            "%s{\"name\": %s, \"line\": %d, \"time\": %u, \"distance\": %u, \"transfer\": %s, "
            "\"express\": %s, \"door\": %s}",
            i ? ", " : "", JsonString(Utf8FromCp949(station->Name())).c_str(), station->pathLineCode / 10,
            station->pathTime, station->pathDistance, Bool(station->pathTransfer), Bool(station->express),
            DoorText(station->pathTransfer ? station->doorHint : nullptr).c_str());
    }
    // The route's time is the last station's path time less the first's, as the recent list
    // records it; mode 0 has no total of its own.
    const std::uint32_t time = route.path.back().pathTime - route.path.front().pathTime;
    std::uint32_t transfers = 0;
    for (const RouteStop& stop : route.path) transfers += stop.pathTransfer ? 1 : 0;
    std::printf("], \"time\": %u, \"distance\": %u, \"fare\": %d, \"transfers\": %u}\n", time, route.distance,
                route.fare, transfers);
    return 0;
}

// Every ordered pair of stations of two names, in every mode or the one given: each route found
// is finished as a search request finishes it and checked against the stops the search found
// (the trip's minutes are the arrival's and positive, the stops keep their own times and
// distances, which never fall, the express's passages show nothing of their own) and against the
// transfer guide that `dataDir`'s cities.csv names for the city (each change shows the car and
// door the guide gives for the direction of the train it arrives by). Prints the counts and
// every pair that breaks; 1 when one does, 2 when the guide cannot be read.
int Check(CSubwayNetwork& network, std::optional<std::uint32_t> onlyMode, const std::string& dataDir) {
    CGuideDoors guide;
    std::string error;
    if (!LoadGuideDoors(dataDir, network, guide, error)) {
        std::fprintf(stderr, "subway-route: %s\n", error.c_str());
        return 2;
    }
    const std::vector<CStationNode*> stations = network.Stations();
    std::size_t searched = 0, found = 0, broken = 0;
    std::printf("{\"city\": %u, \"broken\": [", network.City());
    for (const CStationNode* from : stations) {
        for (const CStationNode* to : stations) {
            if (SameStationName(from->Name(), to->Name())) continue;
            for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
                if (onlyMode && mode != *onlyMode) continue;
                RouteResult& route = network.Route();
                route.start = from->Name();
                route.arrival = to->Name();
                route.mode = mode;
                route.path.clear();
                ++searched;
                if (!network.FindBestRoute(route)) continue;
                ++found;
                const std::vector<RouteStop> stops = route.path;
                network.FinishRoute(route);
                const std::string problem = CheckShownRoute(stops, route, guide);
                if (problem.empty()) continue;
                std::printf("%s\n  {\"from\": %s, \"to\": %s, \"mode\": %u, \"problem\": %s}", broken ? "," : "",
                            JsonString(Utf8FromCp949(from->Name())).c_str(),
                            JsonString(Utf8FromCp949(to->Name())).c_str(), mode, JsonString(problem).c_str());
                ++broken;
            }
        }
    }
    std::printf("\n], \"searched\": %zu, \"found\": %zu}\n", searched, found);
    return broken ? 1 : 0;
}

int Dump(const CSubwayNetwork& network) {
    std::printf("{\"city\": %u, \"stations\": [", network.City());
    bool firstStation = true;
    for (const CStationNode* station : network.Stations()) {
        std::printf("%s\n  {\"name\": %s, \"transfer\": %s, \"links\": [", firstStation ? "" : ",",
                    JsonString(Utf8FromCp949(station->Name())).c_str(), Bool(station->IsTransferStation()));
        firstStation = false;
        bool firstLink = true;
        for (const StationLink& link : station->Links()) {
            std::printf(
                "%s{\"to\": %s, \"line\": %d, \"time\": %u, \"distance\": %u, \"transfer_time\": %u, "
                "\"blocked\": %s}",
                firstLink ? "" : ", ", JsonString(Utf8FromCp949(link.to->Name())).c_str(), link.lineCode, link.time,
                link.distance, link.transferTime, Bool(link.time >= kRouteNone));
            firstLink = false;
        }
        std::printf("]}");
    }
    // The special rules as the graph holds them: through passages at the stations they were
    // resolved to, and the blocked links of one-way running.
    std::printf("\n], \"special_lines\": [%u, %u], \"through\": [", network.SpecialLine1(), network.SpecialLine2());
    bool first = true;
    for (const CStationNode* station : network.Stations()) {
        for (const auto& [a, b] : station->ThroughPairs()) {
            std::printf("%s\n  {\"station\": %s, \"a\": %s, \"b\": %s}", first ? "" : ",",
                        JsonString(Utf8FromCp949(station->Name())).c_str(), JsonString(Utf8FromCp949(a)).c_str(),
                        JsonString(Utf8FromCp949(b)).c_str());
            first = false;
        }
    }
    std::printf("\n], \"blocks\": [");
    first = true;
    for (const CStationNode* station : network.Stations()) {
        for (const StationLink& link : station->Links()) {
            if (link.time < kRouteNone) continue;
            std::printf("%s\n  {\"from\": %s, \"to\": %s, \"line\": %d}", first ? "" : ",",
                        JsonString(Utf8FromCp949(station->Name())).c_str(),
                        JsonString(Utf8FromCp949(link.to->Name())).c_str(), link.lineCode);
            first = false;
        }
    }
    std::printf("\n]}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t city = 0;
    std::optional<std::uint32_t> mode;
    std::string dataDir = LUMIQ_CITY_DATA_DIR;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--city" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 10);
            if (!*argv[i] || *end || value < 1 || value > kTestCityIndex) {
                std::fprintf(stderr, "subway-route: unknown city: %s\n", argv[i]);
                return 1;
            }
            city = static_cast<std::uint32_t>(value);
        } else if (arg == "--data" && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (arg == "--mode" && i + 1 < argc) {
            const std::string name = argv[++i];
            if (name == "mintime")
                mode = kRouteLeastTime;
            else if (name == "mintransfer")
                mode = kRouteFewestTransfers;
            else if (name == "distance")
                mode = kRouteShortestDistance;
            else
                return Usage();
        } else {
            words.push_back(argv[i]);
        }
    }
    if (city == 0 || words.empty()) return Usage();

    CSubwayNetwork network;
    network.LoadCity(city);
    const std::string command = words[0];
    if (command == "route" && words.size() == 3)
        return Route(network, words[1], words[2], mode.value_or(kRouteLeastTime));
    if (command == "check" && words.size() == 1) return Check(network, mode, dataDir);
    if (command == "dump" && words.size() == 1) return Dump(network);
    if (command == "stations" || command == "info") return RunStationCommand(network, words);
    return Usage();
}
