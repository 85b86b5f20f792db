#include "app/route/StationInfoNetwork.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

// Code page 949 texts of the two ring directions of city 5's line 2: "외선" (outer track) and
// "내선" (inner track).
constexpr char kOuterRing[] = "\xBF\xDC\xBC\xB1";
constexpr char kInnerRing[] = "\xB3\xBB\xBC\xB1";
constexpr char kOuterRingRemark[] = "(\xBF\xDC\xBC\xB1)";
constexpr char kInnerRingRemark[] = "(\xB3\xBB\xBC\xB1)";

// City 5's line 2 ring is stored as two half-lines that meet at both ends.
constexpr unsigned kRingCity = 5;
constexpr int kRingLineNumber = 2;
constexpr int kRingFirstHalf = 20;
constexpr int kRingSecondHalf = 21;

bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

bool CStationInfoNetwork::MatchDirectionList(int lineNumber, const char* station, const char* next,
                                             const char* text) const {
    if (!text || !*text) return false;
    std::string all(text);
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        std::string piece = all.substr(start, comma - start);
        start = comma + 1;
        // A terminus may carry a bracketed remark ("신창(급행)"); on the ring the remark itself names
        // the direction.
        if (piece.find(kOuterRingRemark) != std::string::npos) {
            piece = kOuterRing;
        } else if (piece.find(kInnerRingRemark) != std::string::npos) {
            piece = kInnerRing;
        } else if (size_t bracket = piece.find('('); bracket != std::string::npos) {
            piece.resize(bracket);
        }
        if (piece.empty()) continue;
        if (same(NextStationToward(station, lineNumber, piece.c_str()), next)) return true;
    }
    return false;
}

const char* CStationInfoNetwork::NextStationToward(const char* station, int lineNumber, const char* terminus) const {
    if (!station || !terminus || !*terminus || same(station, terminus)) return nullptr;

    if (LoadedCity() == kRingCity && lineNumber == kRingLineNumber) {
        if (same(terminus, kOuterRing)) return CircleLineNeighbour(station, true);
        if (same(terminus, kInnerRing)) return CircleLineNeighbour(station, false);
        // Between two ring stations every terminus lies both ways round: no direction is implied.
        auto onRing = [this](const char* name) {
            return HasNeighbourOnLine(name, kRingFirstHalf) || HasNeighbourOnLine(name, kRingSecondHalf);
        };
        if (onRing(station) && onRing(terminus)) return nullptr;
    }

    // Depth-first walk along the line from the station; the candidate is the first step of the
    // branch being explored, so it is the answer when that branch reaches the terminus.
    std::vector<std::pair<const char*, const char*>> stack{{nullptr, station}};
    std::set<std::string> visited{station};
    std::vector<const char*> neighbours;
    const char* candidate = nullptr;
    while (!stack.empty()) {
        auto [previous, current] = stack.back();
        stack.pop_back();
        if (same(previous, station)) candidate = current;
        if (same(current, terminus)) return candidate;
        if (!GetNeighboursOnLine(current, lineNumber, previous, neighbours)) return nullptr;
        for (const char* n : neighbours) {
            if (visited.insert(n).second) stack.emplace_back(current, n);
        }
    }
    return nullptr;
}

const char* CStationInfoNetwork::CircleLineNeighbour(const char* station, bool forward) const {
    if (!station) return nullptr;
    // Ring order: the rows of the first half without its last row (the junction the second half
    // starts with), then the second half without its last row (the first half's first station).
    std::vector<const char*> ring, half;
    GetLineRowNames(kRingFirstHalf, half);
    if (!half.empty()) ring.insert(ring.end(), half.begin(), half.end() - 1);
    GetLineRowNames(kRingSecondHalf, half);
    if (!half.empty()) ring.insert(ring.end(), half.begin(), half.end() - 1);
    const size_t count = ring.size();
    for (size_t i = 0; i < count; ++i) {
        if (same(ring[i], station)) return ring[forward ? (i + 1) % count : (i + count - 1) % count];
    }
    return nullptr;
}
