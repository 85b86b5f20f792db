/*
 * Builds the soft-key bar for the screen the content names. A fixed table maps screen ids to a
 * menu resource and two soft keys, and a second table gives the Korean key labels. CMenuBar
 * creates and destroys the bar through the platform shell, and g_strMenuBarId records the screen
 * whose bar was last built. ChangeMenuBar tears down the old bar before building the new one, and
 * builds only in portrait; ShowMenuBar rebuilds or hides the current screen's bar.
 */
#include "app/shell/MenuBar.h"

std::u16string g_strMenuBarId = kMainScreenId;

namespace {

// Command ids of the soft keys (the program's menu resources).
constexpr std::uint32_t kCmdSearchPath = 40004;
constexpr std::uint32_t kCmdMenu = 32780;
constexpr std::uint32_t kCmdSearchPathConfirm = 40007;
constexpr std::uint32_t kCmdSearchPathCancel = 40008;
constexpr std::uint32_t kCmdFindStationCancel = 40009;
constexpr std::uint32_t kCmdInfoHidden = 32805;
constexpr std::uint32_t kCmdInfoConfirm = 40010;
constexpr std::uint32_t kCmdAlarmCancel = 40011;
constexpr std::uint32_t kCmdAlarmDone = 40012;
constexpr std::uint32_t kCmdRecentSubwayMap = 40013;
constexpr std::uint32_t kCmdRecentDeleteMode = 40014;
constexpr std::uint32_t kCmdResultMapView = 40015;
constexpr std::uint32_t kCmdResultMapDetail = 40016;
constexpr std::uint32_t kCmdResultMapMenu = 40017;
constexpr std::uint32_t kCmdResultMenu = 40018;

// Also the fallback bar for any screen id that the table does not name.
constexpr MenuBarLayout kMainBar{138, false, {kCmdSearchPath, 106, false}, {kCmdMenu, 114, false}};

struct ScreenBar {
    std::u16string_view screen;
    MenuBarLayout layout;
};

// Screens are matched by exact id. The four alarm screens share the resource and commands and
// differ only in the input-panel button. On the station search, both keys send the cancel command,
// but the left one is hidden.
constexpr ScreenBar kScreenBars[] = {
    {u"main", kMainBar},
    {u"searchpath", {141, false, {kCmdSearchPathConfirm, 109, false}, {kCmdSearchPathCancel, 108, false}}},
    {u"findstation", {142, true, {kCmdFindStationCancel, 0, true}, {kCmdFindStationCancel, 108, false}}},
    {u"info", {143, false, {kCmdInfoHidden, 0, true}, {kCmdInfoConfirm, 110, false}}},
    {u"arrivalalarm", {144, true, {kCmdAlarmDone, 113, false}, {kCmdAlarmCancel, 108, false}}},
    {u"arrivalalarm_numeric", {144, true, {kCmdAlarmDone, 113, false}, {kCmdAlarmCancel, 108, false}}},
    {u"arrivalalarm_bell", {144, false, {kCmdAlarmDone, 113, false}, {kCmdAlarmCancel, 108, false}}},
    {u"arrivalalarm_touch", {144, false, {kCmdAlarmDone, 113, false}, {kCmdAlarmCancel, 108, false}}},
    {u"recentsearch", {145, false, {kCmdRecentDeleteMode, 111, true}, {kCmdRecentSubwayMap, 3, false}}},
    {u"searchresult", {146, false, {kCmdResultMapView, 4, false}, {kCmdResultMenu, 7, false}}},
    {u"searchresultmap", {149, false, {kCmdResultMapDetail, 5, false}, {kCmdResultMapMenu, 6, false}}},
};

struct Label {
    std::uint32_t id;
    std::u16string_view text;
};

// Label ids not listed here get an empty label.
constexpr Label kLabels[] = {
    {3, u"노선도"}, {4, u"노선도"}, {5, u"경로상세"}, {6, u"메뉴"},       {7, u"메뉴"},   {106, u"경로검색"},
    {108, u"취소"}, {109, u"검색"}, {110, u"확인"},   {111, u"삭제모드"}, {113, u"완료"}, {114, u"메뉴"},
};

// A hidden key gets an empty label whatever its label id holds.
platform::SoftKey MakeKey(const SoftKeyLayout& key) {
    return platform::SoftKey{
        key.command, std::u16string(key.hidden ? std::u16string_view() : SoftKeyLabel(key.labelId)), key.hidden};
}

}  // namespace

const MenuBarLayout& MenuBarLayoutForScreen(std::u16string_view screen) {
    for (const ScreenBar& bar : kScreenBars) {
        if (bar.screen == screen) return bar.layout;
    }
    return kMainBar;
}

std::u16string_view SoftKeyLabel(std::uint32_t stringId) {
    for (const Label& label : kLabels) {
        if (label.id == stringId) return label.text;
    }
    return {};
}

CMenuBar::CMenuBar(const platform::Platform& platform, platform::WindowHandle mainWindow)
    : m_platform(platform), m_mainWindow(mainWindow) {}

CMenuBar::~CMenuBar() { DestroyBar(); }

void CMenuBar::DestroyBar() {
    // A null shell cannot destroy the bar, so the handle is simply forgotten.
    if (m_bar != platform::MenuBarHandle::none && m_platform.shell != nullptr)
        m_platform.shell->destroy_menu_bar(m_bar);
    m_bar = platform::MenuBarHandle::none;
}

bool CMenuBar::Create(const MenuBarLayout& layout) {
    if (m_platform.shell == nullptr) return false;
    platform::MenuBarSpec spec;
    spec.parent = m_mainWindow;
    spec.flags = layout.inputPanelButton ? 0 : platform::SHCMBF_HIDESIPBUTTON;
    spec.resource_id = layout.resourceId;
    spec.left = MakeKey(layout.left);
    spec.right = MakeKey(layout.right);
    m_bar = m_platform.shell->create_menu_bar(spec);
    // A failed creation leaves the handle at none, so HasMenuBar reports no bar.
    return m_bar != platform::MenuBarHandle::none;
}

// The current screen id is left unchanged; only the bar is replaced.
bool CMenuBar::CreateStartMenuBar() {
    DestroyBar();
    return Create(kMainBar);
}

void CMenuBar::ChangeMenuBar(std::u16string_view id, bool portrait) {
    // A different screen always loses its old bar, even in landscape. The same screen with its bar
    // up is a no-op, and the same screen without a bar is rebuilt.
    if (id != g_strMenuBarId) {
        DestroyBar();
    } else if (HasMenuBar()) {
        return;
    }
    // In landscape the bar stays down and g_strMenuBarId keeps the last portrait screen.
    if (!portrait) return;
    const MenuBarLayout& layout = MenuBarLayoutForScreen(id);
    g_strMenuBarId = std::u16string(id);
    // The done button is set only when the bar was actually created.
    if (Create(layout)) {
        // Every screen but the start screen can be left with the title bar's done button.
        m_platform.shell->done_button(m_mainWindow, g_strMenuBarId != kMainScreenId);
    }
}

bool CMenuBar::ShowMenuBar(bool show, bool portrait) {
    if (show) {
        // Copied first: ChangeMenuBar assigns the current screen.
        const std::u16string current = g_strMenuBarId;
        ChangeMenuBar(current, portrait);
        return true;
    }
    if (HasMenuBar()) {
        // If the destroy fails, the handle is kept, so HasMenuBar stays true and a later hide
        // tries again.
        if (m_platform.shell == nullptr || !m_platform.shell->destroy_menu_bar(m_bar)) return false;
        m_bar = platform::MenuBarHandle::none;
    }
    return true;
}
