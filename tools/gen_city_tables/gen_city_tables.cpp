// Writes the constant city tables of the route finder from data/cities:
//   cities.csv   city index, name, station file, optional transfer guide for door hints, and the
//                stop at a station (tenths of a minute) that the file's running times leave out
//   lines.csv    line rows in table order: city, line code, reuse limit, name (empty = none), the
//                midday headway (tenths of a minute) and where it comes from
//   rules.csv    special rules: through pairs, blocks, markers, surcharge zone, airport stations,
//                stations with a wider transfer budget, higher-fare pairs, other names of stations
//   cityN_*.csv  one row per station of a line, in line order
// Text is read as UTF-8 and written as code page 949 through the project's own conversion. Any
// inconsistency (unknown station, counts, unconvertible name) fails the build.
//
// Usage: gen_city_tables DATA_DIR OUTPUT.cpp

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/route/CsvFile.h"
#include "app/route/TransferGuide.h"
#include "platform/utf.h"

#include "lumiq/codepage.h"

namespace {

using Row = CsvRow;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Rows of a CSV file without its header line.
std::vector<Row> ReadCsv(const std::string& path, std::size_t minFields) {
    std::vector<Row> rows;
    std::string error;
    if (!ReadCsvFile(path, minFields, rows, error)) Fail(error);
    return rows;
}

std::uint32_t ParseUnsigned(const std::string& text, const std::string& what) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        Fail("not a number for " + what + ": '" + text + "'");
    return static_cast<std::uint32_t>(std::stoul(text));
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::optional<std::u16string> wide = platform::utf8_to_utf16_strict(text);
    if (!wide) Fail("bad UTF-8 in '" + text + "'");
    return std::move(*wide);
}

// The code page 949 bytes of a UTF-8 name; every character must survive the round trip.
std::string ToCp949(const std::string& utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8);
    std::vector<char> bytes(wide.size() * 2 + 1);
    const int written =
        WideChar2MultiByte(wide.c_str(), static_cast<int>(wide.size()), bytes.data(), static_cast<int>(bytes.size()));
    if (written < 0) Fail("cannot convert '" + utf8 + "'");
    std::string result(bytes.data(), static_cast<std::size_t>(written));
    std::vector<char16_t> back(result.size() + 1);
    const int chars =
        MultiByte2WideChar(result.c_str(), static_cast<int>(result.size()), back.data(), static_cast<int>(back.size()));
    if (chars < 0 || std::u16string(back.data(), static_cast<std::size_t>(chars)) != wide)
        Fail("'" + utf8 + "' has characters outside code page 949");
    return result;
}

// A C++ string literal; octal escapes cannot swallow the characters that follow them.
std::string Literal(const std::string& utf8) {
    const std::string bytes = ToCp949(utf8);
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        }
    }
    out += '"';
    return out;
}

std::string LiteralOrNull(const std::string& utf8) { return utf8.empty() ? "nullptr" : Literal(utf8); }

struct StationRow {
    std::string name;
    std::uint32_t transfer = 0;
    std::uint32_t time = 0;
    std::uint32_t distance = 0;
    std::uint32_t transferTime = 0;
};

struct LineRow {
    std::uint32_t code = 0;
    std::uint32_t reuseLimit = 1;
    std::uint32_t headway = 0;  // tenths of a minute
    std::string name;
    std::vector<StationRow> stations;
};

struct DoorRow {
    std::string station, previous, next;
    int fromLine = 0, toLine = 0, carriage = -1, door = -1;
};

struct City {
    std::uint32_t index = 0;
    std::string name;
    std::vector<LineRow> lines;
    std::vector<DoorRow> doors;
    std::map<std::string, std::vector<Row>> rules;  // kind -> rows (station, a, b)
};

constexpr std::uint32_t kNone = 1000000;

// Neighbours of every station name of a city: (neighbour, line code).
using Adjacency = std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>>;

Adjacency BuildAdjacency(const City& city) {
    Adjacency adjacency;
    for (const LineRow& line : city.lines) {
        for (std::size_t i = 1; i < line.stations.size(); ++i) {
            adjacency[line.stations[i - 1].name].emplace_back(line.stations[i].name, line.code);
            adjacency[line.stations[i].name].emplace_back(line.stations[i - 1].name, line.code);
        }
    }
    return adjacency;
}

// Whether a train of `line` that comes from `previous` runs on from `station` towards `onward`:
// along a row of the line that holds all three, with `onward` next to `station` and `previous`
// on the other side of it (a neighbour on the express row lies further along the all-stations
// row), or through a passage where two pieces of the line meet. A train whose row ends at
// `station` runs towards none of its neighbours.
bool RunsOnTowards(const City& city, const std::string& station, const std::string& previous, int line,
                   const std::string& onward) {
    for (const LineRow& row : city.lines) {
        if (static_cast<int>(row.code / 10) != line) continue;
        auto at = [&row](const std::string& name) {
            const auto found = std::find_if(row.stations.begin(), row.stations.end(),
                                            [&name](const StationRow& s) { return s.name == name; });
            return found == row.stations.end() ? -1L : static_cast<long>(found - row.stations.begin());
        };
        const long here = at(station), from = at(previous), to = at(onward);
        if (here < 0 || from < 0 || to < 0) continue;
        if ((to == here + 1 && from < here) || (to == here - 1 && from > here)) return true;
    }
    if (const auto through = city.rules.find("through"); through != city.rules.end()) {
        for (const Row& pair : through->second) {
            if (pair[0] == station &&
                ((pair[1] == previous && pair[2] == onward) || (pair[1] == onward && pair[2] == previous)))
                return true;
        }
    }
    return false;
}

// Best-transfer-door rows from the transfer guide: per transfer station, the direction the
// arriving train runs on in and the car and door to alight at. A row is placed on every station a
// route may arrive from on a train running in that direction (RunsOnTowards), express stops'
// neighbours included; the leaving line is the line that links the station with the guide's
// onward direction. Rows that the tables cannot place (lines or stations that did not exist,
// ambiguous lines, "All" positions, a direction no arriving train of the tables runs in) are left
// out, never put on a train of the other direction.
std::vector<DoorRow> DeriveDoorRows(const City& city, const std::string& guidePath, int& skipped) {
    const Adjacency adjacency = BuildAdjacency(city);
    // The guide names a station of two names by the name of the line it describes.
    std::map<std::string, std::string> tableNames;
    if (const auto others = city.rules.find("other_name"); others != city.rules.end())
        for (const Row& row : others->second) tableNames[row[1]] = row[0];
    auto tableName = [&tableNames](const std::string& name) {
        const auto found = tableNames.find(name);
        return found == tableNames.end() ? name : found->second;
    };
    std::vector<TransferGuideRow> guide;
    std::string error;
    if (!ReadTransferGuide(guidePath, guide, error)) Fail(error);
    std::vector<DoorRow> rows;
    std::set<std::string> seen;
    skipped = 0;
    for (const TransferGuideRow& entry : guide) {
        const std::string station = tableName(entry.station);
        const auto here = adjacency.find(station);
        const std::set<int> lineCandidates = GuideLineNumbers(entry.line);
        const std::string heading = tableName(entry.heading);
        const std::string next = tableName(entry.onward);
        if (here == adjacency.end() || lineCandidates.empty() || entry.carriage == 0) {
            ++skipped;
            continue;
        }
        std::set<int> fromLines;
        for (const auto& [neighbour, code] : here->second) {
            if (neighbour == heading && lineCandidates.count(static_cast<int>(code / 10)))
                fromLines.insert(static_cast<int>(code / 10));
        }
        if (fromLines.size() != 1) {
            ++skipped;
            continue;
        }
        const int fromLine = *fromLines.begin();
        std::set<int> toLines;
        for (const auto& [neighbour, code] : here->second) {
            if (neighbour == next && static_cast<int>(code / 10) != fromLine)
                toLines.insert(static_cast<int>(code / 10));
        }
        if (toLines.size() != 1) {
            ++skipped;
            continue;
        }
        const int toLine = *toLines.begin();
        bool placed = false;
        for (const auto& [previous, code] : here->second) {
            if (static_cast<int>(code / 10) != fromLine || !RunsOnTowards(city, station, previous, fromLine, heading))
                continue;
            const std::string key =
                station + "|" + previous + "|" + std::to_string(fromLine) + "|" + std::to_string(toLine) + "|" + next;
            if (!seen.insert(key).second) continue;
            rows.push_back({station, previous, next, fromLine, toLine, entry.carriage, entry.door});
            placed = true;
        }
        if (!placed) ++skipped;
    }
    return rows;
}

// The tables' times are what a rider spends: a link's time includes the stop at the station it
// leads to (`stop`, where the file's running times leave it out), and a station's transfer time
// onto a line the walk plus the mean wait for that line's train, half its headway.
void LoadCity(const std::string& dir, City& city, const std::string& stationsFile, const std::vector<Row>& lineRows,
              std::uint32_t stop) {
    std::map<std::uint32_t, std::vector<StationRow>> byCode;
    std::vector<std::uint32_t> order;
    for (const Row& row : ReadCsv(dir + "/" + stationsFile, 7)) {
        const std::uint32_t code = ParseUnsigned(row[0], "line code");
        if (!byCode.count(code)) order.push_back(code);
        StationRow station;
        station.name = row[2];
        station.transfer = ParseUnsigned(row[3], "transfer flag");
        station.time = ParseUnsigned(row[4], "time");
        station.distance = ParseUnsigned(row[5], "distance");
        station.transferTime = ParseUnsigned(row[6], "transfer time");
        if (station.name.empty()) Fail(stationsFile + ": empty station name");
        byCode[code].push_back(station);
    }
    for (const Row& row : lineRows) {
        if (ParseUnsigned(row[0], "city") != city.index) continue;
        LineRow line;
        line.code = ParseUnsigned(row[1], "line code");
        line.reuseLimit = ParseUnsigned(row[2], "reuse limit");
        line.name = row[3];
        line.headway = ParseUnsigned(row[4], "headway");
        const auto found = byCode.find(line.code);
        if (found == byCode.end() || found->second.size() < 2)
            Fail(stationsFile + ": line " + std::to_string(line.code) + " has fewer than two stations");
        line.stations = found->second;
        // The data marks the end of an open line with 0 and 0; the tables with "none".
        StationRow& last = line.stations.back();
        if (last.time == 0 && last.distance == 0) last.time = last.distance = kNone;
        for (StationRow& station : line.stations) {
            if (station.time < kNone) station.time += stop;
            if (station.transfer) station.transferTime += (line.headway + 1) / 2;
        }
        city.lines.push_back(std::move(line));
        byCode.erase(found);
    }
    if (!byCode.empty())
        Fail(stationsFile + ": line " + std::to_string(byCode.begin()->first) + " is missing from lines.csv");
}

bool HasStation(const City& city, const std::string& name) {
    for (const LineRow& line : city.lines)
        for (const StationRow& station : line.stations)
            if (station.name == name) return true;
    return false;
}

void CheckRules(const City& city) {
    const std::string where = "rules.csv: city " + std::to_string(city.index);
    for (const auto& [kind, rows] : city.rules) {
        for (const Row& row : rows) {
            // An other name is no station's own: the lookup by name would find two stations.
            const std::size_t names = kind == "other_name" ? 1 : 3;
            for (std::size_t i = 0; i < names; ++i) {
                if (!row[i].empty() && !HasStation(city, row[i])) Fail(where + " has no station '" + row[i] + "'");
            }
            if (kind == "other_name" && (row[1].empty() || HasStation(city, row[1])))
                Fail(where + ": '" + row[1] + "' is no other name: empty or a station's own name");
        }
    }
}

// Every station flagged as a transfer station lies on two line rows or more: the flag only merges
// rows of one name, so a flagged row alone is an interchange whose partner line has another name
// (or a junction whose other row is missing), and no change is possible there.
void CheckTransferStations(const City& city) {
    std::map<std::string, std::set<std::uint32_t>> rowsOf;
    for (const LineRow& line : city.lines)
        for (const StationRow& station : line.stations)
            if (station.transfer) rowsOf[station.name].insert(line.code);
    for (const auto& [name, codes] : rowsOf) {
        if (codes.size() < 2)
            Fail("city " + std::to_string(city.index) + ": '" + name + "' is flagged as a transfer station on line " +
                 std::to_string(*codes.begin()) + " only");
    }
}

std::string NameList(std::ostream& out, const std::string& symbol, const std::vector<Row>* rows) {
    if (!rows || rows->empty()) return "nullptr, 0";
    out << "const char* const " << symbol << "[] = {";
    for (const Row& row : *rows) out << Literal(row[0]) << ", ";
    out << "};\n";
    return symbol + ", " + std::to_string(rows->size());
}

void WriteCity(std::ostream& out, const City& city) {
    const std::string prefix = "kCity" + std::to_string(city.index);
    for (const LineRow& line : city.lines) {
        out << "const LineStationRow " << prefix << "Line" << line.code << "[] = {\n";
        for (const StationRow& s : line.stations)
            out << "    {" << Literal(s.name) << ", " << s.transfer << ", " << s.time << ", " << s.distance << ", "
                << s.transferTime << "},\n";
        out << "};\n";
    }
    out << "const LineTableRow " << prefix << "Lines[] = {\n";
    for (const LineRow& line : city.lines)
        out << "    {" << prefix << "Line" << line.code << ", " << line.stations.size() << ", " << line.code << ", "
            << line.reuseLimit << ", " << LiteralOrNull(line.name) << "},\n";
    out << "};\n";

    std::string doors = "nullptr, 0";
    if (!city.doors.empty()) {
        out << "const TransferDoorHint " << prefix << "Doors[] = {\n";
        for (const DoorRow& d : city.doors)
            out << "    {" << Literal(d.station) << ", " << Literal(d.previous) << ", " << d.fromLine << ", "
                << d.toLine << ", " << LiteralOrNull(d.next) << ", " << d.carriage << ", " << d.door << ", nullptr},\n";
        out << "};\n";
        doors = prefix + "Doors, " + std::to_string(city.doors.size());
    }

    auto rulesOf = [&city](const std::string& kind) -> const std::vector<Row>* {
        const auto it = city.rules.find(kind);
        return it == city.rules.end() ? nullptr : &it->second;
    };
    std::string through = "nullptr, 0";
    if (const auto* rows = rulesOf("through")) {
        out << "const ThroughPairRule " << prefix << "Through[] = {\n";
        for (const Row& r : *rows)
            out << "    {" << Literal(r[0]) << ", " << Literal(r[1]) << ", " << Literal(r[2]) << "},\n";
        out << "};\n";
        through = prefix + "Through, " + std::to_string(rows->size());
    }
    // A table of two names per row of `kind`, fields `first` and `second` of the rule in that order.
    auto nameTable = [&](const std::string& kind, const std::string& type, const std::string& symbol, std::size_t first,
                         std::size_t second) -> std::string {
        const auto* rows = rulesOf(kind);
        if (!rows) return "nullptr, 0";
        out << "const " << type << " " << prefix << symbol << "[] = {\n";
        for (const Row& r : *rows) out << "    {" << Literal(r[first]) << ", " << Literal(r[second]) << "},\n";
        out << "};\n";
        return prefix + symbol + ", " + std::to_string(rows->size());
    };
    const std::string blocks = nameTable("block", "LinkBlockRule", "Blocks", 0, 1);
    const std::string pairs = nameTable("higher_fare_pair", "StationNamePair", "HigherFarePairs", 0, 1);
    // The other name first, then the station's.
    const std::string others = nameTable("other_name", "StationNamePair", "OtherNames", 1, 0);
    auto single = [&](const std::string& kind) {
        const auto* rows = rulesOf(kind);
        if (rows && rows->size() > 1)
            Fail("rules.csv: more than one " + kind + " in city " + std::to_string(city.index));
        return rows ? Literal(rows->front()[0]) : std::string("nullptr");
    };
    const std::string marker1 = single("special_line_1_marker");
    const std::string marker2 = single("special_line_2_marker");
    const std::string wide = NameList(out, prefix + "WideTransfer", rulesOf("wide_transfer"));
    const std::string zone = NameList(out, prefix + "SurchargeZone", rulesOf("surcharge_zone"));
    const std::string airport = NameList(out, prefix + "Airport", rulesOf("airport"));

    out << "const CityTables " << prefix << "Tables = {" << prefix << "Lines, " << city.lines.size() << ", " << doors
        << ",\n    {" << through << ", " << blocks << ", " << marker1 << ", " << marker2 << ", " << wide << ", " << zone
        << ", " << airport << ", " << pairs << ", " << others << "}};\n\n";
}

int Run(const std::string& dir, const std::string& output) {
    const std::vector<Row> lineRows = ReadCsv(dir + "/lines.csv", 6);
    const std::vector<Row> ruleRows = ReadCsv(dir + "/rules.csv", 5);
    const std::set<std::string> kinds = {"through",        "block",   "special_line_1_marker", "special_line_2_marker",
                                         "surcharge_zone", "airport", "wide_transfer",         "higher_fare_pair",
                                         "other_name"};
    std::vector<City> cities;
    for (const Row& row : ReadCsv(dir + "/cities.csv", 5)) {
        City city;
        city.index = ParseUnsigned(row[0], "city");
        if (city.index != cities.size() + 1) Fail("cities.csv: cities must be numbered 1, 2, ... in order");
        city.name = row[1];
        LoadCity(dir, city, row[2], lineRows, ParseUnsigned(row[4], "stop"));
        for (const Row& rule : ruleRows) {
            if (ParseUnsigned(rule[0], "city") != city.index) continue;
            if (!kinds.count(rule[1])) Fail("rules.csv: unknown kind '" + rule[1] + "'");
            city.rules[rule[1]].push_back({rule[2], rule[3], rule[4]});
        }
        CheckRules(city);
        CheckTransferStations(city);
        if (!row[3].empty()) {
            int skipped = 0;
            city.doors = DeriveDoorRows(city, dir + "/" + row[3], skipped);
            std::cerr << "gen_city_tables: city " << city.index << ": " << city.doors.size() << " door rows, "
                      << skipped << " guide rows left out\n";
        }
        cities.push_back(std::move(city));
    }
    if (cities.size() != 5) Fail("cities.csv: expected five cities");

    std::ostringstream out;
    out << "// Generated by tools/gen_city_tables from data/cities. Do not edit.\n"
        << "#include \"app/route/CityTables.h\"\n\nnamespace {\n\n";
    for (const City& city : cities) WriteCity(out, city);
    out << "}  // namespace\n\nnamespace generated_city_tables {\n\nconst char* const kCityNames[kCityCount] = {";
    for (const City& city : cities) out << Literal(city.name) << ", ";
    out << "};\n\nconst CityTables kCities[kCityCount] = {";
    for (const City& city : cities) out << "kCity" << city.index << "Tables, ";
    out << "};\n\n}  // namespace generated_city_tables\n";

    // Written only when changed, so an unchanged table does not rebuild the program.
    std::string previous;
    {
        std::ifstream in(output, std::ios::binary);
        if (in) previous.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (previous != out.str()) {
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) Fail("cannot write " + output);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_city_tables DATA_DIR OUTPUT.cpp\n";
        return 2;
    }
    try {
        return Run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "gen_city_tables: " << error.what() << "\n";
        return 1;
    }
}
