// Command strings content sends the shell: the rotation angle ("SET_PHONE_VIEW_MODE"), the alarm
// time of the arrival alarm, the city name of "SET_LOCATION" and the zoom text of "EXIT". The
// first byte picks the command; the rest is its text, as UTF-16 units (angle, alarm time) or code
// page 949 bytes cut at the first zero (city name, zoom). None may crash, hang or over-read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/route/SubwayNetwork.h"
#include "app/shell/ArrivalAlarm.h"
#include "app/shell/InitInfo.h"
#include "app/shell/RecentSearchList.h"
#include "platform/registry.h"
#include "platform/registry_memory.h"

// From app/shell/ScreenRotation.h, which cannot share a unit with InitInfo.h (both define
// kVgaClientWidth).
std::int32_t ParseAngleText(std::u16string_view text);
bool IsPortraitAngle(std::int32_t angle);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    struct State {
        platform::MemoryRegistryStore store;
        platform::Registry registry{store, nullptr};
        CSubwayNetwork network;
        CInitInfo settings{registry};
        CRecentSearchList recent{registry, network, 5};
        State() {
            network.LoadCity(5);
            settings.Load();
        }
    };
    static State* state = new State();
    if (size < 1) return 0;
    std::u16string wide;
    for (std::size_t i = 1; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    const std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);

    switch (data[0] % 4) {
        case 0:
            IsPortraitAngle(ParseAngleText(wide));
            break;
        case 1: {
            AlarmClockTime time;
            ParseArrivalAlarmTime(wide, &time);
            break;
        }
        case 2: {
            LocationLinks links;
            links.settings = &state->settings;
            links.recent = &state->recent;
            links.network = &state->network;
            SetLocation(narrow.c_str(), links);
            break;
        }
        default:
            state->settings.SetZoom(std::string_view(narrow.c_str()));
            break;
    }
    return 0;
}
