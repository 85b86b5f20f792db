/*
 * Keeps the start-up settings in the registry and switches the program's city. The constructor
 * loads the city DWORD and the zoom and position strings, and falls back to city 5 and zoom "1"
 * when no usable city is stored. Save writes them back, storing `currentCity` rather than `city`.
 * SetLocation moves the settings, recent list, station index and network to a new city together,
 * and CityFromMenuId maps menu commands to city numbers.
 */
#include "app/shell/InitInfo.h"

#include <climits>

#include "app/route/CityTables.h"
#include "app/route/StationIndex.h"
#include "app/route/SubwayNetwork.h"
#include "app/shell/RecentSearchList.h"
#include "app/shell/RegistryFunctions.h"
#include "lumiq/codepage.h"

namespace {

// Room for reading the zoom and position texts; a longer value is not one of ours.
constexpr std::size_t kSettingTextUnits = 64;

// The leading decimal number of a text, as the C runtime's conversion reads it, saturated to
// the 16-bit range of a map position; 0 when the text starts with no number.
std::int16_t PositionFromText(const char16_t* text) {
    const char16_t* p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    std::int64_t value = 0;
    while (*p >= u'0' && *p <= u'9' && value <= 1'000'000) value = value * 10 + (*p++ - u'0');
    if (negative) value = -value;
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<std::int16_t>(value);
}

// Widens the ASCII digits of std::to_string one by one; no code page conversion is needed for
// them.
std::u16string Decimal(std::int32_t value) {
    std::u16string text;
    for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
    return text;
}

}  // namespace

CInitInfo::CInitInfo(platform::Registry& registry) : m_registry(registry) {
    // Load can leave `city` at 0, either because no key existed (only `currentCity` is set there)
    // or because 0 was stored; both cases reach the defaults below.
    Load();
    defaultPosition = 0;
    if (city <= 0) {
        city = kDefaultCity;
        zoom = kDefaultZoom;
        defaultPosition = 1;
    }
}

void CInitInfo::Load() {
    platform::RegKey key = 0;
    if (m_registry.open_key(platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, &key) != platform::ERROR_SUCCESS) {
        currentCity = kDefaultCity;
        zoom = kDefaultZoom;
        x = y = 0;
        // A first start writes the defaults, so the next start finds the key.
        Save();
        return;
    }
    std::uint32_t type = platform::REG_NONE;
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    const bool cityRead =
        m_registry.query_value(key, kInitInfoCityValue, &type, bytes, &size) == platform::ERROR_SUCCESS &&
        type == platform::REG_DWORD && size == 4;
    m_registry.close_key(key);
    if (!cityRead) {
        currentCity = kDefaultCity;
        zoom = kDefaultZoom;
        x = y = 0;
        return;
    }
    // The DWORD is rebuilt from its four bytes, low byte first.
    const std::uint32_t stored = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                 (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                 (static_cast<std::uint32_t>(bytes[3]) << 24);
    // Only 0 to 4 and 6 are kept: a stored 5 or 9 both read as 5, and a stored 0 stays 0 and takes
    // the constructor's default path.
    city = (stored <= 4 || stored == 6) ? static_cast<std::int32_t>(stored) : kDefaultCity;

    char16_t text[kSettingTextUnits] = {};
    if (RegReadString(m_registry, platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, kInitInfoZoomValue, text,
                      sizeof text)) {
        char cp949[kZoomMaxBytes + 1] = {};
        // The conversion fills at most 20 bytes, so the stored zoom is never longer than the
        // field.
        WideChar2MultiByte(text, -1, cp949, static_cast<int>(sizeof cp949));
        zoom = cp949;
    }
    // Cleared so that a failed read parses as an empty text, which gives position 0 rather than
    // the zoom text left in the buffer.
    text[0] = 0;
    if (!RegReadString(m_registry, platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, kInitInfoXValue, text, sizeof text))
        text[0] = 0;
    x = PositionFromText(text);
    if (!RegReadString(m_registry, platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, kInitInfoYValue, text, sizeof text))
        text[0] = 0;
    y = PositionFromText(text);
}

void CInitInfo::Save() {
    const platform::RegKey root = platform::HKEY_LOCAL_MACHINE;
    RegWriteDword(m_registry, root, kInitInfoKeyPath, kInitInfoCityValue, static_cast<std::uint32_t>(currentCity));
    char16_t wide[kZoomMaxBytes + 1] = {};
    // The zoom is converted into a buffer of 20 units, matching the byte limit that SetZoom keeps.
    MultiByte2WideChar(zoom.c_str(), -1, wide, static_cast<int>(kZoomMaxBytes + 1));
    RegWriteString(m_registry, root, kInitInfoKeyPath, kInitInfoZoomValue, wide);
    RegWriteString(m_registry, root, kInitInfoKeyPath, kInitInfoXValue, Decimal(x));
    RegWriteString(m_registry, root, kInitInfoKeyPath, kInitInfoYValue, Decimal(y));
}

// Does nothing unless the constructor chose the defaults, so a stored position is never
// overwritten.
void CInitInfo::SetDefaultPosition(int clientWidth) {
    if (!defaultPosition) return;
    if (clientWidth == kVgaClientWidth) {
        x = kVgaDefaultX;
        y = kVgaDefaultY;
    } else {
        x = kQvgaDefaultX;
        y = kQvgaDefaultY;
    }
}

void CInitInfo::SetZoom(std::string_view cp949) {
    // Lead bytes of code page 949 start a two-byte character; a cut never separates the pair.
    std::size_t length = 0;
    while (length < cp949.size() && cp949[length] != '\0') {
        // For example, with 18 bytes taken and a lead byte next, 18 + 2 > 19 stops the cut at 18,
        // so the trailing byte is never kept alone.
        const std::size_t width = static_cast<unsigned char>(cp949[length]) >= 0x81 ? 2 : 1;
        if (length + width > kZoomMaxBytes || length + width > cp949.size()) break;
        length += width;
    }
    zoom.assign(cp949.substr(0, length));
}

void SetLocation(const char* cityName, const LocationLinks& links) {
    // Only the five cities' names select a city: the test city has none, and an unknown name
    // must not leave the program with an empty network in city 0.
    const std::uint32_t found = CityIndexFromName(cityName);
    const std::int32_t city = (found >= 1 && found <= 5) ? static_cast<std::int32_t>(found) : 0;
    CInitInfo* settings = links.settings;
    // Comparing with `currentCity` makes selecting the city already shown a no-op.
    if (city != 0 && settings && city != settings->currentCity) {
        settings->city = city;
        settings->currentCity = city;
        if (links.recent) links.recent->SetCity(static_cast<std::uint32_t>(city));
        // The index is emptied before the network switches and rebuilt only after SelectCity, so
        // it never holds stations from two cities.
        if (links.allStations) links.allStations->Reset();
        if (links.network) {
            links.network->SelectCity(static_cast<std::uint32_t>(city));
            if (links.allStations) links.network->BuildStationIndex(*links.allStations);
        }
    }
    if (links.windows) links.windows->invalidate(links.window, nullptr);
}

// Any id outside 32782 to 32786 gives 0, which selects no city.
std::int32_t CityFromMenuId(std::uint32_t menuId) {
    switch (menuId) {
        case 32782:
            return 5;
        case 32783:
            return 1;
        case 32784:
            return 2;
        case 32785:
            return 4;
        case 32786:
            return 3;
        default:
            return 0;
    }
}
