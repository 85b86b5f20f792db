/*
 * Reads the transfer guide CSV into rows and maps the guide's line names to the tables' line
 * numbers. Directions lose a trailing direction word, and the car and door columns become 1-based
 * positions or 0. CityTransferGuidePath finds which guide file, if any, cities.csv assigns to a
 * city.
 */
#include "app/route/TransferGuide.h"

#include <algorithm>

#include "app/route/CsvFile.h"

namespace {

// Columns of the guide file.
enum GuideColumn : std::size_t {
    kGuideStation = 1,
    kGuideLine = 3,
    kGuideHeading = 4,
    kGuideCarriage = 5,
    kGuideDoor = 6,
    kGuideOnward = 8,
    kGuideColumns = 12,
};

std::string WithoutDirectionWord(const std::string& text) {
    // Only a strict suffix is stripped, so a text made of the suffix alone is kept unchanged.
    const std::string suffix = " 방면";
    if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        return text.substr(0, text.size() - suffix.size());
    return text;
}

// A number from `low` to `high`, else 0 ("All" and anything else that names no one position).
int Position(const std::string& text, int low, int high) {
    // At most two digits, so stoi cannot throw or overflow: "07" gives 7, while "All" or a car of
    // "11" gives 0.
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int value = std::stoi(text);
    return value >= low && value <= high ? value : 0;
}

}  // namespace

std::set<int> GuideLineNumbers(const std::string& name) {
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') return {name[0] - '0'};
    if (name == "경의선") return {10, 12};  // today's combined line: 중앙선 or 경의선 of the tables
    if (name == "수인분당선") return {11};
    if (name == "인천선") return {13};
    if (name == "공항철도") return {14};
    return {};
}

bool ReadTransferGuide(const std::string& path, std::vector<TransferGuideRow>& rows, std::string& error) {
    std::vector<CsvRow> lines;
    if (!ReadCsvFile(path, kGuideColumns, lines, error)) return false;
    rows.clear();
    for (const CsvRow& line : lines) {
        TransferGuideRow row;
        row.station = line[kGuideStation];
        row.line = line[kGuideLine];
        row.heading = WithoutDirectionWord(line[kGuideHeading]);
        row.carriage = Position(line[kGuideCarriage], 1, 10);
        row.door = Position(line[kGuideDoor], 1, 4);
        // A car without a door, or a door without a car, names no usable position, so both are
        // zeroed together.
        if (row.carriage == 0 || row.door == 0) row.carriage = row.door = 0;
        row.onward = WithoutDirectionWord(line[kGuideOnward]);
        rows.push_back(std::move(row));
    }
    return true;
}

bool CityTransferGuidePath(const std::string& dataDir, std::uint32_t city, std::string& path, std::string& error) {
    std::vector<CsvRow> cities;
    if (!ReadCsvFile(dataDir + "/cities.csv", 4, cities, error)) return false;
    path.clear();
    for (const CsvRow& row : cities) {
        // The last matching row with a file column wins, and the city is compared as decimal text,
        // so a row reading "05" does not match city 5.
        if (row[0] == std::to_string(city) && !row[3].empty()) path = dataDir + "/" + row[3];
    }
    return true;
}
