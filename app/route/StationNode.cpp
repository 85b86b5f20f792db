/*
 * Implements lookups over one station's outgoing links and its tables of through pairs and door
 * hints. Links are held by value in the station's vector, so returned link pointers stay valid
 * only while that vector is not resized.
 */
#include "app/route/StationNode.h"

#include <algorithm>

// Returns the first link of the target station that points back to this link's source.
StationLink* StationLink::FindReverse() const {
    if (!to) return nullptr;
    for (StationLink& back : to->Links()) {
        if (back.to == from) return &back;
    }
    return nullptr;
}

StationLink* CStationNode::FindLinkTo(const char* name) {
    for (StationLink& link : m_links) {
        if (SameStationName(link.to->Name(), name)) return &link;
    }
    return nullptr;
}

void CStationNode::BlockLinkTo(const char* name) {
    // Sets the time to kRouteNone instead of erasing, so the vector keeps its size and pointers to
    // the other links stay valid.
    if (StationLink* link = FindLinkTo(name)) link->time = kRouteNone;
}

void CStationNode::GetLines(std::vector<std::uint32_t>& out, std::uint32_t divisor) const {
    out.clear();
    // A zero divisor leaves out empty instead of dividing by zero.
    if (divisor == 0) return;
    for (const StationLink& link : m_links) {
        // Example: line codes 21, 20, 31 with divisor 10 give 2, 2, 3, and out ends as {2, 3}.
        const std::uint32_t value = static_cast<std::uint32_t>(link.lineCode) / divisor;
        if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
    }
}

bool CStationNode::IsThroughPassage(const StationLink& arrival, const StationLink& departure) const {
    const char* previous = arrival.from->Name();
    const char* next = departure.to->Name();
    // A pair is checked in both orders, so it holds whichever way the train passes.
    for (const auto& [a, b] : m_throughPairs) {
        if ((SameStationName(a, previous) && SameStationName(b, next)) ||
            (SameStationName(a, next) && SameStationName(b, previous)))
            return true;
    }
    return false;
}

const TransferDoorHint* CStationNode::FindTransferDoor(std::int32_t arrivingLineCode, const char* previousName,
                                                       std::int32_t leavingLineCode, const char* nextName) const {
    for (const TransferDoorHint* row : m_doorHints) {
        if (!SameStationName(row->previousStation, previousName)) continue;
        // Zero line fields and a null next station match anything. Line codes are divided by 10 to
        // compare with line numbers, so an arriving code of 21 matches fromLine 2.
        if (row->fromLine != 0 && row->fromLine != arrivingLineCode / 10) continue;
        if (row->toLine != 0 && row->toLine != leavingLineCode / 10) continue;
        if (row->nextStation && !SameStationName(row->nextStation, nextName)) continue;
        return row;
    }
    return nullptr;
}
