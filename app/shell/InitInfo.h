#pragma once

// The start-up settings: the selected city, the map zoom and the map position, kept across runs
// in HKLM "Software\Halvorn\Tramwise\InitInfo\" (DWORD "지역", strings "줌배율", "x축", "y축").
// Loaded when the object is made at start-up; saved on "EXIT" and at shutdown. Also the
// "SET_LOCATION" command, which switches the city.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/window.h"

class CRecentSearchList;
class CStationIndex;
class CSubwayNetwork;

inline constexpr char16_t kInitInfoKeyPath[] = u"Software\\Halvorn\\Tramwise\\InitInfo\\";
inline constexpr char16_t kInitInfoCityValue[] = u"지역";
inline constexpr char16_t kInitInfoZoomValue[] = u"줌배율";
inline constexpr char16_t kInitInfoXValue[] = u"x축";
inline constexpr char16_t kInitInfoYValue[] = u"y축";

// The city a first start, a missing setting or an unknown stored city falls back to.
inline constexpr std::int32_t kDefaultCity = 5;
inline constexpr char kDefaultZoom[] = "1";
// The zoom text holds at most this many code page 949 bytes (a 20-byte field with its zero).
inline constexpr std::size_t kZoomMaxBytes = 19;
// Map positions that centre the default map on the two screen sizes.
inline constexpr int kVgaClientWidth = 480;
inline constexpr std::int16_t kVgaDefaultX = -890, kVgaDefaultY = -442;
inline constexpr std::int16_t kQvgaDefaultX = -558, kQvgaDefaultY = -300;

class CInitInfo {
public:
    // Loads the settings; with no usable city (none stored, or 0) starts in city 5 with zoom
    // "1" and asks for the default map position (SetDefaultPosition).
    explicit CInitInfo(platform::Registry& registry);

    // No key: the current city becomes 5 and the defaults are written. A key without a readable
    // city DWORD: the current city becomes 5 (nothing written). Otherwise the stored city (0 to
    // 4 or 6; any other value reads as 5), zoom and position (clamped to the 16-bit range).
    void Load();
    // Writes the current city, the zoom and the position, creating the key.
    void Save();
    // Once the window exists: with the default-position flag, the position for a client area
    // of `clientWidth` pixels.
    void SetDefaultPosition(int clientWidth);
    // The "EXIT" command's zoom text, cut to 19 bytes without splitting a character.
    void SetZoom(std::string_view cp949);

    std::int32_t city = 0;
    std::string zoom = kDefaultZoom;  // code page 949
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t defaultPosition = 0;
    // The program-wide current city: the network's city, which "SET_LOCATION" changes and Save
    // stores. Start-up takes it from `city`.
    std::int32_t currentCity = 0;

private:
    platform::Registry& m_registry;
};

// The objects a city switch updates; all borrowed. `windows` may be null (no repaint).
struct LocationLinks {
    CInitInfo* settings = nullptr;
    CRecentSearchList* recent = nullptr;
    CStationIndex* allStations = nullptr;
    CSubwayNetwork* network = nullptr;
    platform::WindowSystem* windows = nullptr;
    platform::WindowHandle window = platform::WindowHandle::none;
};

// "SET_LOCATION": the code page 949 name of one of the five cities selects it (settings, recent
// list, station index and network follow); the current city's name or any other name changes
// nothing. The window is repainted in every case.
void SetLocation(const char* cityName, const LocationLinks& links);
// The city of a menu command (32782 to 32786), or 0.
std::int32_t CityFromMenuId(std::uint32_t menuId);
