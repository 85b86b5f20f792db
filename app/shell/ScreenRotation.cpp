#include "app/shell/ScreenRotation.h"

#include <cstdlib>
#include <limits>

#include "app/route/RouteRequest.h"
#include "app/shell/BellPlayer.h"
#include "platform/messages.h"

using platform::HKEY_CURRENT_USER;

namespace {

// The layouts of the two phones: the VGA one has a 480 × 800 screen with 52-pixel task and menu
// bars, the QVGA one 26-pixel bars. The QVGA landscape window (480 high) is taller than its
// canvas (400); both are the values the QVGA build has always used, and the shell clips a window
// to the screen.
constexpr ScreenLayoutRect kWindowVgaPortrait{0, 52, 480, 696};
constexpr ScreenLayoutRect kWindowVgaLandscape{0, 0, 480, 800};
constexpr ScreenLayoutRect kWindowQvgaPortrait{0, 26, 240, 348};
constexpr ScreenLayoutRect kWindowQvgaLandscape{0, 0, 240, 480};
constexpr ScreenLayoutRect kCanvasVgaPortrait{0, 0, 480, 696};
constexpr ScreenLayoutRect kCanvasVgaLandscape{0, 0, 480, 800};
constexpr ScreenLayoutRect kCanvasQvgaPortrait{0, 0, 240, 348};
constexpr ScreenLayoutRect kCanvasQvgaLandscape{0, 0, 240, 400};

// The driver's "turned over" report: never shown upside down.
constexpr std::int32_t kUpsideDown = 180;

std::int32_t ToFixed16(std::int32_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16);
}

// Holds the engine lock for one call sequence; the lock is always given back, also when a
// step fails.
class CEngineLock {
public:
    explicit CEngineLock(CRotationHost& host) : m_host(host), m_held(host.GetAccessRightToEngine()) {}
    ~CEngineLock() {
        if (m_held) m_host.ReleaseAccessRightToEngine();
    }
    CEngineLock(const CEngineLock&) = delete;
    CEngineLock& operator=(const CEngineLock&) = delete;
    bool Held() const { return m_held; }

private:
    CRotationHost& m_host;
    bool m_held;
};

}  // namespace

ScreenLayoutRect LayoutWindowRect(bool vga, bool portrait) {
    if (vga) return portrait ? kWindowVgaPortrait : kWindowVgaLandscape;
    return portrait ? kWindowQvgaPortrait : kWindowQvgaLandscape;
}

ScreenLayoutRect LayoutCanvasRect(bool vga, bool portrait) {
    if (vga) return portrait ? kCanvasVgaPortrait : kCanvasVgaLandscape;
    return portrait ? kCanvasQvgaPortrait : kCanvasQvgaLandscape;
}

bool IsPortraitAngle(std::int32_t angle) { return angle == 0 || angle == 180; }

std::int32_t ParseAngleText(std::u16string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + (text[at] - u'0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return value >= kLimit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(value);
}

CScreenRotation::CScreenRotation(const platform::Platform& platform, platform::WindowHandle mainWindow,
                                 CMenuBar& menuBar, ScreenRotationHooks hooks)
    : m_platform(platform), m_mainWindow(mainWindow), m_menuBar(menuBar), m_hooks(std::move(hooks)) {}

CScreenRotation::~CScreenRotation() {
    CloseRotationSensor();
    if (m_timerArmed && m_platform.windows != nullptr)
        m_platform.windows->kill_timer(m_mainWindow, kRotateCanvasTimerId);
}

void CScreenRotation::Debug(const std::string& line) {
    if (m_platform.debug != nullptr) m_platform.debug->write(line);
}

void CScreenRotation::OpenRotationSensor() {
    // A second registration would deliver every change twice and leak the first handle.
    if (m_sensorOpen || m_platform.registry == nullptr) return;
    if (m_platform.motion_sensor != nullptr) {
        m_sensor = m_platform.motion_sensor->open(kMotionSensorDevice);
        if (m_sensor != platform::kNoDevice) {
            m_platform.motion_sensor->control(m_sensor, kMotionSensorStartCode, m_mainWindow);
        }
    }
    // The orientation arrives through the registry value, so the registration, not the device,
    // decides whether rotation works.
    if (m_platform.registry->notify_callback(
            HKEY_CURRENT_USER, platform::kMotionSettingsKey, platform::kMotionRotationValue, ::OnRotationSettingChanged,
            reinterpret_cast<std::uintptr_t>(this), &m_rotationNotify) == platform::ERROR_SUCCESS) {
        m_sensorOpen = true;
    } else {
        m_rotationNotify = 0;
    }
}

void CScreenRotation::CloseRotationSensor() {
    if (!m_sensorOpen) {
        // A device opened by a failed registration is still given back.
        if (m_sensor != platform::kNoDevice && m_platform.motion_sensor != nullptr) {
            m_platform.motion_sensor->control(m_sensor, kMotionSensorStopCode, m_mainWindow);
            m_platform.motion_sensor->close(m_sensor);
        }
        m_sensor = platform::kNoDevice;
        return;
    }
    m_sensorOpen = false;
    if (m_rotationNotify != 0 && m_platform.registry != nullptr)
        m_platform.registry->close_notification(m_rotationNotify);
    m_rotationNotify = 0;
    if (m_sensor != platform::kNoDevice && m_platform.motion_sensor != nullptr) {
        m_platform.motion_sensor->control(m_sensor, kMotionSensorStopCode, m_mainWindow);
        m_platform.motion_sensor->close(m_sensor);
    }
    m_sensor = platform::kNoDevice;
}

void CScreenRotation::RestartRotationSensor() {
    if (m_sensorOpen) CloseRotationSensor();
    if (!m_sensorOpen) OpenRotationSensor();
}

void CScreenRotation::OnRotationSettingChanged() {
    if (!m_sensorOpen || g_routeSearchBusy == 1 || m_deactivated) return;
    std::uint32_t value = 0;
    if (m_platform.registry == nullptr ||
        m_platform.registry->get_dword(HKEY_CURRENT_USER, platform::kMotionSettingsKey, platform::kMotionRotationValue,
                                       &value) != platform::ERROR_SUCCESS) {
        value = 0;
    }
    std::int32_t angle = static_cast<std::int32_t>(value);
    if (angle == kUpsideDown) {
        // Turned over while upright stays upright; turned over from landscape returns upright.
        if (m_currentAngle == 0) return;
        angle = 0;
    }
    if (!m_requestInProgress) {
        SendAngleChangeRequest(angle);
    } else {
        m_pendingAngle = angle;
        m_pending = true;
    }
}

void CScreenRotation::SendAngleChangeRequest(std::int32_t angle) {
    if (!m_sensorOpen) return;
    m_requestInProgress = true;
    Debug("SET_PHONE_VIEW_MODE " + std::to_string(angle));
    if (m_host != nullptr) m_host->SendEvent(kSubwayEventName, kSetPhoneViewModeEvent, angle);
}

void CScreenRotation::OnFinishProcessingAngleRequest() {
    m_requestInProgress = false;
    if (m_pending) {
        Debug("pending SET_PHONE_VIEW_MODE " + std::to_string(m_pendingAngle));
        if (m_sensorOpen) SendAngleChangeRequest(m_pendingAngle);
    }
    m_pending = false;
}

void CScreenRotation::SetFlashCanvasMode(std::u16string_view angleText) {
    if (!m_sensorOpen || m_platform.windows == nullptr) return;
    m_requestedAngle = ParseAngleText(angleText);
    // Arming the same id again restarts the 10 ms, so a second answer before the timer fires
    // turns the canvas once, to the newer angle.
    if (m_platform.windows->set_timer(m_mainWindow, kRotateCanvasTimerId, kRotateCanvasDelayMs, RotateCanvasTimerProc,
                                      this) != 0) {
        m_timerArmed = true;
    }
}

void CScreenRotation::RotateCanvasTimerProc(void* context, platform::WindowHandle, std::uint32_t, std::uintptr_t,
                                            std::uint32_t) {
    static_cast<CScreenRotation*>(context)->OnRotateCanvasTimer();
}

bool CScreenRotation::IsVga() const {
    platform::Rect client;
    if (m_platform.windows == nullptr || !m_platform.windows->client_rect(m_mainWindow, &client)) return false;
    return client.right - client.left == kVgaClientWidth;
}

void CScreenRotation::OnRotateCanvasTimer() {
    if (m_platform.windows != nullptr) m_platform.windows->kill_timer(m_mainWindow, kRotateCanvasTimerId);
    m_timerArmed = false;
    if (m_host == nullptr || !m_sensorOpen) return;
    CRotationHost& host = *m_host;

    if (m_requestedAngle != m_currentAngle) {
        {
            CEngineLock lock(host);
            if (!lock.Held() || host.ResetTransform() != 0) return;
        }
        // Both angles come from the content's text: 64 bits so no difference can overflow.
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(m_requestedAngle) - m_currentAngle);
        m_currentAngle = m_requestedAngle;
        const bool portrait = IsPortrait();
        ScreenLayoutRect canvas = LayoutCanvasRect(IsVga(), portrait);
        if (portrait && m_uprightWidth > 0 && m_uprightHeight > 0) canvas = {0, 0, m_uprightWidth, m_uprightHeight};
        if (host.ResetCanvasArea({canvas.x, canvas.y, canvas.x + canvas.width, canvas.y + canvas.height}) != 0) return;
        if (!portrait) {
            host.TakeDirtyRects();
            // Turned about (h, h) the content's top-left corner lands on the canvas's: h is half
            // the canvas width for a quarter turn, half its height for three quarters.
            const std::int32_t half = (m_currentAngle == 90 ? canvas.width : canvas.height) / 2;
            CEngineLock lock(host);
            if (!lock.Held() || host.Rotate(ToFixed16(m_currentAngle), ToFixed16(half), ToFixed16(half)) != 0) return;
        }
        if (host.SetCanvasMode(kRotationCanvasMode) != 0) return;
        // Between the two landscapes the content's layout does not change, so it is not told.
        if (distance != 180) host.SendEvent(kSubwayEventName, kViewModeCompletedEvent);
        {
            CEngineLock lock(host);
            if (!lock.Held() || host.Process() != 0) return;
        }
        if (!SetLandscapeLayout(!portrait, m_mainWindow)) return;
        if (host.Play() != 0) return;
    }
    OnFinishProcessingAngleRequest();
}

bool CScreenRotation::SetLandscapeLayout(bool landscape, platform::WindowHandle window) {
    platform::Shell* shell = m_platform.shell;
    if (!m_sensorOpen || shell == nullptr) return false;
    if (!landscape) {
        platform::Rect work;
        if (!shell->work_area(&work)) return false;
        if (!shell->full_screen(window, platform::SHFS_SHOWTASKBAR | platform::SHFS_SHOWSTARTICON)) return false;
        if (!ShowMenuBar(true)) return false;
        // The menu bar takes as much below as the task bar above; a program that started on a
        // smaller canvas than that gets its own canvas back, with no strip below the content.
        std::int64_t height = static_cast<std::int64_t>(work.bottom) - 2 * static_cast<std::int64_t>(work.top);
        std::int64_t width = static_cast<std::int64_t>(work.right) - work.left;
        if (m_uprightWidth > 0 && m_uprightHeight > 0) {
            width = m_uprightWidth;
            height = m_uprightHeight;
        }
        if (height <= 0 || width <= 0 || height > std::numeric_limits<std::int32_t>::max() ||
            width > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        return shell->move_window(window, work.left, work.top, static_cast<std::int32_t>(width),
                                  static_cast<std::int32_t>(height), true);
    }
    const std::int32_t width = shell->screen_width();
    const std::int32_t height = shell->screen_height();
    if (!shell->full_screen(window, platform::SHFS_HIDETASKBAR | platform::SHFS_HIDESTARTICON)) return false;
    if (!shell->move_window(window, 0, 0, width, height, true) || !ShowMenuBar(false)) {
        shell->full_screen(window, platform::SHFS_SHOWTASKBAR | platform::SHFS_SHOWSTARTICON);
        return false;
    }
    return true;
}

void CScreenRotation::HideShellBarsInLandscape() {
    if (m_currentAngle == 0 || m_currentAngle == 180 || m_platform.shell == nullptr) return;
    m_platform.shell->full_screen(m_mainWindow, platform::SHFS_HIDETASKBAR | platform::SHFS_HIDESIPBUTTON);
}

void CScreenRotation::ShowShellBars() {
    if (m_platform.shell != nullptr) {
        m_platform.shell->full_screen(m_mainWindow, platform::SHFS_SHOWTASKBAR | platform::SHFS_SHOWSTARTICON);
    }
}

bool CScreenRotation::ShowMenuBar(bool show) { return m_menuBar.ShowMenuBar(show, IsPortrait()); }

void CScreenRotation::ChangeMenuBar(std::u16string_view id) { m_menuBar.ChangeMenuBar(id, IsPortrait()); }

void CScreenRotation::ResetDisplayOrientation() {
    platform::DisplayOrientation* display = m_platform.display;
    if (display == nullptr) return;
    std::uint32_t orientation = platform::DMDO_0;
    if (display->query_orientation(&orientation) == platform::DISP_CHANGE_SUCCESSFUL &&
        orientation != platform::DMDO_0) {
        display->set_orientation(platform::DMDO_0);
    }
}

bool CScreenRotation::MoveMainWindow(const ScreenLayoutRect& rect) {
    return m_platform.shell != nullptr &&
           m_platform.shell->place_in_layout(m_mainWindow, rect.x, rect.y, rect.width, rect.height, true);
}

void CScreenRotation::OnActivate(std::uint32_t state) {
    const bool vga = IsVga();
    if (state == platform::WA_ACTIVE || state == platform::WA_CLICKACTIVE) {
        m_deactivated = false;
        if (m_host == nullptr || !m_host->HasContent()) return;
        if (!m_sensorOpen) OpenRotationSensor();
        HideShellBarsInLandscape();
        if (IsPortrait()) {
            ShowShellBars();
            MoveMainWindow(LayoutWindowRect(vga, true));
        } else {
            const ScreenLayoutRect rect = LayoutWindowRect(vga, false);
            MoveMainWindow(rect);
            m_host->Redraw({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height});
        }
        return;
    }
    m_deactivated = true;
    if (m_hooks.stopBell) m_hooks.stopBell();
    if (m_sensorOpen) CloseRotationSensor();
    if (g_strMenuBarId == kBellScreenId && m_hooks.stopAlarmBell) m_hooks.stopAlarmBell();
    MoveMainWindow(LayoutWindowRect(vga, IsPortrait()));
}

void OnRotationSettingChanged(platform::RegNotify, std::uintptr_t userData, const std::uint8_t*, std::uint32_t) {
    // The value is read again from the registry rather than from the notification's bytes, so a
    // value of another type or size reads as upright, like an unreadable one.
    if (userData != 0) reinterpret_cast<CScreenRotation*>(userData)->OnRotationSettingChanged();
}
