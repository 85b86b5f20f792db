#pragma once

#include <vector>

// What station information needs of the loaded network: the lines of a station, line names, and
// the walk along a line that tells which terminus lies beyond a given next station. The network
// supplies the primitives; the direction matching built on them lives here so that any network
// (the city tables, a test fixture) answers timetable directions the same way. All names are
// code page 949 byte strings compared byte for byte; returned names are borrowed from the network
// and stay valid until it loads another city.
class CStationInfoNetwork {
public:
    virtual ~CStationInfoNetwork() = default;

    // Index of the loaded city (1-5, 6 for the test city, 0 when none).
    virtual unsigned LoadedCity() const = 0;
    // The distinct line numbers (line code / 10) of the named station in link order; empty for an
    // unknown station.
    virtual void GetStationLines(const char* name, std::vector<int>& out) const = 0;
    // The line name of a line number, or null when it has none.
    virtual const char* LineName(unsigned number) const = 0;
    // Whether the named station has a neighbour on that line code; express (code 91) and blocked
    // links are not counted.
    virtual bool HasNeighbourOnLine(const char* name, int lineCode) const = 0;
    // The neighbours of the named station on a line number, in link order, leaving out the station
    // named leaveOut (null: none), links of code 91 and blocked links. False when no station has the
    // name (out is then empty).
    virtual bool GetNeighboursOnLine(const char* name, int lineNumber, const char* leaveOut,
                                     std::vector<const char*>& out) const = 0;
    // The station names of the rows of one line code, in row order (empty for an unknown code).
    virtual void GetLineRowNames(int lineCode, std::vector<const char*>& out) const = 0;

    // Whether one of the termini listed in text ("A,B(remark)", "...(외선)", "...(내선)") lies
    // beyond next when leaving station on the line number.
    bool MatchDirectionList(int lineNumber, const char* station, const char* next, const char* text) const;
    // The station that follows station on the way to terminus along the line number, or null.
    // On the ring of city 5 the termini "외선" and "내선" name the two directions of travel.
    const char* NextStationToward(const char* station, int lineNumber, const char* terminus) const;
    // The ring neighbour of station in ring-list order (forward) or against it; null off the ring.
    const char* CircleLineNeighbour(const char* station, bool forward) const;
};
