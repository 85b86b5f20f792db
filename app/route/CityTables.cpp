/*
 * Maps city indexes 1 to kCityCount onto the generated tables and names, with index kTestCityIndex
 * named "Test" but given no tables. GetCityTables reads through the single static
 * CBuiltInCityTables instance, while the name lookups read the generated arrays directly.
 */
#include "app/route/CityTables.h"

#include <cstring>

// Indexes start at 1, so city 1 is kCities[0]; 0, the test city and anything above kCityCount give
// null.
const CityTables* CBuiltInCityTables::Tables(std::uint32_t city) const {
    if (city < 1 || city > generated_city_tables::kCityCount) return nullptr;
    return &generated_city_tables::kCities[city - 1];
}

const CBuiltInCityTables& CBuiltInCityTables::Instance() {
    // A function-local static, built on the first call and shared by every later caller.
    static const CBuiltInCityTables instance;
    return instance;
}

int GetCityTables(std::uint32_t city, const LineTableRow*& lines, std::uint32_t& lineCount,
                  const TransferDoorHint*& doors, std::uint32_t& doorCount) {
    const CityTables* tables = CBuiltInCityTables::Instance().Tables(city);
    if (!tables) {
        lines = nullptr;
        lineCount = 0;
        doors = nullptr;
        doorCount = 0;
        return 0;
    }
    lines = tables->lines;
    lineCount = tables->lineCount;
    doors = tables->doors;
    doorCount = tables->doorCount;
    return 1;
}

const char* CityName(std::uint32_t city) {
    if (city >= 1 && city <= generated_city_tables::kCityCount) return generated_city_tables::kCityNames[city - 1];
    if (city == kTestCityIndex) return "Test";
    return nullptr;
}

std::uint32_t CityIndexFromName(const char* name) {
    if (!name) return 0;
    // The scan runs up to the test index, so "Test" maps to 6 even though Tables(6) is null; a
    // found index need not have tables.
    for (std::uint32_t city = 1; city <= kTestCityIndex; ++city) {
        const char* candidate = CityName(city);
        if (candidate && std::strcmp(candidate, name) == 0) return city;
    }
    return 0;
}
