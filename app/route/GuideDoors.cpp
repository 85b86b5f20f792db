/*
 * Turns UTF-8 transfer-guide rows into door positions matched against a loaded network. The
 * constructor translates each row's names into the tables' names and keeps only rows it can place.
 * For then picks a row for one transfer, given by its arriving and departing links, using
 * TrainHeadings to learn where the arriving train runs next. LoadGuideDoors reads the city's guide
 * file and replaces the given CGuideDoors; with an empty path it has no rows.
 */
#include "app/route/GuideDoors.h"

#include <algorithm>
#include <optional>

#include "lumiq/codepage.h"
#include "platform/utf.h"

namespace {

// The code page 949 name of a UTF-8 guide name; none when it has characters outside the code
// page (no station has such a name).
std::optional<std::string> Cp949Name(const std::string& utf8) {
    const std::optional<std::u16string> wide = platform::utf8_to_utf16_strict(utf8);
    // Input is capped at 256 UTF-16 units; at two bytes each at most, the 520-byte buffer holds
    // the result.
    if (!wide || wide->size() > 256) return std::nullopt;
    char bytes[520];
    const int written = WideChar2MultiByte(wide->c_str(), static_cast<int>(wide->size()), bytes, sizeof bytes);
    if (written <= 0) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(written));
}

// The tables' name of a station the guide names: its own, or the station's whose other name it
// is. None for a station the tables do not have.
std::optional<std::string> TableName(const CSubwayNetwork& network, const std::string& utf8) {
    const std::optional<std::string> name = Cp949Name(utf8);
    // FindStation accepts either name of a station and Name() returns the rows' name, so both
    // spellings end up as one string.
    const CStationNode* station = name ? network.FindStation(name->c_str()) : nullptr;
    if (!station) return std::nullopt;
    return std::string(station->Name());
}

const CStationNode* NeighbourNamed(const CStationNode& station, std::int32_t lineCode, const char* name) {
    for (const StationLink& link : station.Links()) {
        if ((lineCode == 0 || link.lineCode == lineCode) && SameStationName(link.to->Name(), name)) return link.to;
    }
    return nullptr;
}

std::int64_t RowIndex(const LineTableRow& row, const char* name) {
    for (std::uint32_t i = 0; i < row.count; ++i) {
        if (SameStationName(row.stations[i].name, name)) return i;
    }
    return -1;
}

}  // namespace

CGuideDoors::CGuideDoors(const CSubwayNetwork& network, const std::vector<TransferGuideRow>& rows)
    : m_network(&network) {
    for (const TransferGuideRow& entry : rows) {
        if (entry.carriage == 0) continue;  // no position to alight at
        const std::optional<std::string> station = TableName(network, entry.station);
        const std::optional<std::string> heading = TableName(network, entry.heading);
        const std::optional<std::string> onward = TableName(network, entry.onward);
        std::set<int> lines = GuideLineNumbers(entry.line);
        // A row naming a station outside the network, or no line number, is dropped without
        // failing the load.
        if (!station || !heading || !onward || lines.empty()) continue;
        m_rows.push_back({*station, *heading, *onward, std::move(lines), {entry.carriage, entry.door}});
    }
}

std::vector<const CStationNode*> CGuideDoors::TrainHeadings(const StationLink& arrival) const {
    std::vector<const CStationNode*> headings;
    const CityTables* tables = m_network ? m_network->Tables() : nullptr;
    if (!tables || !arrival.from || !arrival.to) return headings;
    const CStationNode& here = *arrival.to;
    auto add = [&headings](const CStationNode* station) {
        if (station && std::find(headings.begin(), headings.end(), station) == headings.end())
            headings.push_back(station);
    };
    for (std::uint32_t r = 0; r < tables->lineCount; ++r) {
        const LineTableRow& row = tables->lines[r];
        // Line numbers are compared without the branch digit, so codes 20 and 21 are the same
        // line.
        if (row.lineCode / 10 != static_cast<std::uint32_t>(arrival.lineCode) / 10) continue;
        const std::int64_t at = RowIndex(row, here.Name());
        const std::int64_t from = RowIndex(row, arrival.from->Name());
        if (at < 0 || from < 0 || at == from) continue;
        // The station one step further in the direction of travel: from index 3 to index 4 gives
        // 5. A step past either end of the row is skipped.
        const std::int64_t beyond = at + (at > from ? 1 : -1);
        if (beyond < 0 || beyond >= static_cast<std::int64_t>(row.count)) continue;
        // Only a neighbour linked here under that row's own code counts.
        add(NeighbourNamed(here, static_cast<std::int32_t>(row.lineCode), row.stations[beyond].name));
    }
    // Where two pieces of one line meet, the other side of a through pair is also a heading.
    for (const auto& [a, b] : here.ThroughPairs()) {
        if (SameStationName(a, arrival.from->Name())) add(NeighbourNamed(here, 0, b));
        if (SameStationName(b, arrival.from->Name())) add(NeighbourNamed(here, 0, a));
    }
    return headings;
}

GuideDoor CGuideDoors::For(const StationLink& arrival, const StationLink& departure) const {
    if (m_rows.empty() || !arrival.to || !departure.to) return {};
    const CStationNode& station = *arrival.to;
    const int line = arrival.lineCode / 10;
    std::set<int> leavingLines;
    for (const StationLink& link : station.Links()) {
        // Collects the line numbers, other than the arriving one, that link this station to the
        // departure's next station.
        if (link.to == departure.to && link.lineCode / 10 != line) leavingLines.insert(link.lineCode / 10);
    }
    // A door is given only when exactly one other line reaches that next station and it is the
    // departing line. A departure on the arriving line's number, or a choice of lines, gives none.
    if (leavingLines != std::set<int>{departure.lineCode / 10}) return {};
    const std::vector<const CStationNode*> headings = TrainHeadings(arrival);
    for (const Row& row : m_rows) {
        if (!SameStationName(row.station.c_str(), station.Name()) || !row.lines.count(line) ||
            !SameStationName(row.onward.c_str(), departure.to->Name()))
            continue;
        for (const CStationNode* heading : headings) {
            // The first kept row whose heading matches any of the train's headings wins.
            if (SameStationName(row.heading.c_str(), heading->Name())) return row.door;
        }
    }
    return {};
}

bool LoadGuideDoors(const std::string& dataDir, const CSubwayNetwork& network, CGuideDoors& doors, std::string& error) {
    std::string path;
    if (!CityTransferGuidePath(dataDir, network.City(), path, error)) return false;
    std::vector<TransferGuideRow> rows;
    if (!path.empty() && !ReadTransferGuide(path, rows, error)) return false;
    // Assigned only once reading has succeeded, so on failure doors keeps its earlier rows.
    doors = CGuideDoors(network, rows);
    return true;
}
