#pragma once

// Soft keys and menu commands: each plays a touch sound and a touch vibration and turns into a
// "SUBWAY" event for the content, sometimes changing the menu bar. While the content's popup menu
// is open, every one of them sends "CUBIC_CLICK" instead, so the popup sees the key and the
// screen under it does not.

#include <cstdint>
#include <functional>
#include <string_view>

class CUiCommandDispatcher;

namespace platform {
struct Platform;
}

struct UiMenuLinks {
    const platform::Platform* platform = nullptr;  // touch effects; null plays none
    CUiCommandDispatcher* dispatcher = nullptr;    // the popup-menu flag
    // CLumiqHalWin32::SendEvent with the format "ss" and kSubwayEventName first; empty while the
    // program has no host object (events are then not sent, touch effects still play).
    std::function<void(std::u16string_view event)> sendEvent;
    // ChangeMenuBar of the screen rotation; may be empty.
    std::function<void(std::u16string_view screen)> changeMenuBar;
};

// WM_COMMAND: true when the id is one of the program's menu commands (handled), false for
// default processing. Ids 1 and 2 (the soft keys) go to OnSoftKey.
bool OnMenuCommand(const UiMenuLinks& links, std::uint32_t id);
// The left soft key (IDOK, 1) by the current screen; other ids do nothing.
void OnSoftKey(const UiMenuLinks& links, std::uint32_t id);
