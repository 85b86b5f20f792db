#pragma once

// The soft-key menu bar of each screen. The content names its screen ("SET_SCREEN_STATUS" and the
// screen-changing commands); in portrait the bar of that screen is shown below the content, in
// landscape the content has the whole screen and no bar is shown. The bar's two soft keys send
// WM_COMMAND ids that the command dispatcher handles.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The screen of the current menu bar, "main" at start. The soft keys, the bell volume rule, the
// numeric input mode and the window-activation handling compare it.
extern std::u16string g_strMenuBarId;

inline constexpr char16_t kMainScreenId[] = u"main";

struct SoftKeyLayout {
    std::uint32_t command;
    std::uint32_t labelId;  // string resource of the label; 0 for a hidden key, which shows none
    bool hidden;
};

struct MenuBarLayout {
    std::uint32_t resourceId;
    bool inputPanelButton;  // false: created with SHCMBF_HIDESIPBUTTON
    SoftKeyLayout left;
    SoftKeyLayout right;
};

// The bar of a screen id; the "main" bar for ids the table does not name.
const MenuBarLayout& MenuBarLayoutForScreen(std::u16string_view screen);
// The Korean label text of a soft-key string resource; empty for other ids.
std::u16string_view SoftKeyLabel(std::uint32_t stringId);

class CMenuBar {
public:
    // Borrows the platform; the bars belong to `mainWindow`.
    CMenuBar(const platform::Platform& platform, platform::WindowHandle mainWindow);
    ~CMenuBar();
    CMenuBar(const CMenuBar&) = delete;
    CMenuBar& operator=(const CMenuBar&) = delete;

    // The bar of the window's creation: the "main" bar without input-panel button, whatever the
    // current screen. False when the shell refused it.
    bool CreateStartMenuBar();
    // Shows the bar of screen `id`. Asking again for the screen whose bar is up changes nothing;
    // in landscape the screen is not even remembered, so turning back to portrait shows the bar
    // of the last portrait screen.
    void ChangeMenuBar(std::u16string_view id, bool portrait);
    // Show: the current screen's bar, TRUE. Hide: destroys the bar, FALSE when the shell refuses
    // (the bar is then kept, so a later hide can try again).
    bool ShowMenuBar(bool show, bool portrait);
    bool HasMenuBar() const { return m_bar != platform::MenuBarHandle::none; }
    platform::MenuBarHandle Handle() const { return m_bar; }

private:
    bool Create(const MenuBarLayout& layout);
    void DestroyBar();

    const platform::Platform& m_platform;
    platform::WindowHandle m_mainWindow;
    platform::MenuBarHandle m_bar = platform::MenuBarHandle::none;
};
