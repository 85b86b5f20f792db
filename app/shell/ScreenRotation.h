#pragma once

// Screen rotation. The display itself stays upright: when the motion sensor reports a new
// orientation the program turns the content's view inside the player, resizes the canvas and the
// main window, hides the shell's bars in landscape and shows the screen's soft-key bar in
// portrait. The content takes part in a handshake: the program sends "SET_PHONE_VIEW_MODE" with
// the angle, the content answers with the command "SET_FLASH_CANVAS_MODE", and 10 ms later the
// view is turned and "VIEW_MODE_COMPLETED" sent. Orientation changes that arrive meanwhile wait
// (the newest one) until the cycle has finished.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/shell/InitInfo.h"  // kVgaClientWidth: a main window this wide is the VGA phone
#include "app/shell/MenuBar.h"
#include "platform/platform.h"

inline constexpr char16_t kMotionSensorDevice[] = u"MAG0:";
// Driver codes: start reporting to a window, stop reporting.
inline constexpr std::uint32_t kMotionSensorStartCode = 36;
inline constexpr std::uint32_t kMotionSensorStopCode = 37;

// Window timer on the main window that turns the canvas after the content's answer.
inline constexpr std::uintptr_t kRotateCanvasTimerId = 34987;
inline constexpr std::uint32_t kRotateCanvasDelayMs = 10;
// No scaling (0x1) with alignment (0x10): the canvas mode the content is laid out for.
inline constexpr std::int32_t kRotationCanvasMode = 17;

inline constexpr char16_t kSubwayEventName[] = u"SUBWAY";
inline constexpr char16_t kSetPhoneViewModeEvent[] = u"SET_PHONE_VIEW_MODE";
inline constexpr char16_t kViewModeCompletedEvent[] = u"VIEW_MODE_COMPLETED";

struct ScreenLayoutRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// Where the main window goes: below the task bar and above the menu bar in portrait, the whole
// screen in landscape.
ScreenLayoutRect LayoutWindowRect(bool vga, bool portrait);
// The canvas the content is drawn into after a rotation (at 0, 0).
ScreenLayoutRect LayoutCanvasRect(bool vga, bool portrait);
// Portrait means an angle of 0 or 180.
bool IsPortraitAngle(std::int32_t angle);
// The decimal value of the content's angle text, as atoi reads it (leading blanks, a sign,
// digits up to the first other character; 0 without digits), saturated to 32 bits.
std::int32_t ParseAngleText(std::u16string_view text);

// The application's host object as the rotation uses it: the engine calls of the canvas
// rotation, each answering 0 on success as the host class does.
class CRotationHost {
public:
    virtual ~CRotationHost() = default;
    virtual bool HasContent() = 0;
    // CLumiqHalWin32::GetAccessRightToEngine with an infinite time-out (the host waits at most
    // 5000 ms); false when the lock was not obtained. Each success is matched by one release.
    virtual bool GetAccessRightToEngine() = 0;
    virtual void ReleaseAccessRightToEngine() = 0;
    // lqCore_resetTransform: the view back to upright and unscaled.
    virtual std::int32_t ResetTransform() = 0;
    virtual std::int32_t ResetCanvasArea(const platform::Rect& area) = 0;
    // lqCore_getDirtyRect: the player's pending dirty rectangles are taken (and dropped).
    virtual void TakeDirtyRects() = 0;
    // lqCore_rotate: angle and centre in 16.16 fixed point.
    virtual std::int32_t Rotate(std::int32_t angle16, std::int32_t centerX16, std::int32_t centerY16) = 0;
    virtual std::int32_t SetCanvasMode(std::int32_t mode) = 0;
    // lqCore_process: one engine step.
    virtual std::int32_t Process() = 0;
    virtual std::int32_t Play() = 0;
    // lqCore_redraw of the rectangle.
    virtual void Redraw(const platform::Rect& area) = 0;
    // CLumiqHalWin32::SendEvent with the formats "ss" and "ssd".
    virtual void SendEvent(std::u16string_view name, std::u16string_view argument) = 0;
    virtual void SendEvent(std::u16string_view name, std::u16string_view argument, std::int32_t number) = 0;
};

// What deactivation asks of the bells and vibration (connected by the program; either may be empty).
struct ScreenRotationHooks {
    // Stops the bell when the MP3 library is loaded.
    std::function<void()> stopBell;
    // On the alarm-bell screen: stops the vibration and the bell and sends the bell-finished events.
    std::function<void()> stopAlarmBell;
};

class CScreenRotation {
public:
    // Borrows the platform and the menu bar; `mainWindow` carries the rotation timer and is the
    // window the sensor reports to and the layout moves.
    CScreenRotation(const platform::Platform& platform, platform::WindowHandle mainWindow, CMenuBar& menuBar,
                    ScreenRotationHooks hooks = {});
    // Closes the sensor and kills the timer: both carry this object's address.
    ~CScreenRotation();
    CScreenRotation(const CScreenRotation&) = delete;
    CScreenRotation& operator=(const CScreenRotation&) = delete;

    // The host object, borrowed; null while there is none (before creation, after shutdown).
    void SetHost(CRotationHost* host) { m_host = host; }
    // The canvas the host was made with, upright. Turned back upright the content gets this
    // canvas and the window this size again: the window it was laid out for, with no strip below
    // it (on the phone both are the portrait layout's). Until it is set the portrait canvas of
    // the layout table and the work area's window are used.
    void SetUprightCanvas(std::int32_t width, std::int32_t height) {
        m_uprightWidth = width;
        m_uprightHeight = height;
    }

    void OpenRotationSensor();
    void CloseRotationSensor();
    void RestartRotationSensor();
    bool IsRotationSensorOpen() const { return m_sensorOpen; }

    // The registry callback's work: reads "Rotation" and starts or queues a request.
    void OnRotationSettingChanged();
    void SendAngleChangeRequest(std::int32_t angle);
    void OnFinishProcessingAngleRequest();
    // "SET_FLASH_CANVAS_MODE": remembers the angle and arms the rotation timer.
    void SetFlashCanvasMode(std::u16string_view angleText);
    // Timer kRotateCanvasTimerId.
    void OnRotateCanvasTimer();

    bool IsPortrait() const { return IsPortraitAngle(m_currentAngle); }
    bool SetLandscapeLayout(bool landscape, platform::WindowHandle window);
    void HideShellBarsInLandscape();
    void ShowShellBars();
    bool ShowMenuBar(bool show);
    void ChangeMenuBar(std::u16string_view id);
    // At window creation: the display back to upright if something left it turned.
    void ResetDisplayOrientation();
    // WM_ACTIVATE with LOWORD(wParam).
    void OnActivate(std::uint32_t state);

    // The shell-notification registration clears it at start-up.
    void SetDeactivated(bool deactivated) { m_deactivated = deactivated; }
    bool IsDeactivated() const { return m_deactivated; }
    std::int32_t CurrentAngle() const { return m_currentAngle; }
    std::int32_t RequestedAngle() const { return m_requestedAngle; }
    bool IsRequestInProgress() const { return m_requestInProgress; }
    bool HasPendingAngle() const { return m_pending; }
    std::int32_t PendingAngle() const { return m_pendingAngle; }

private:
    static void RotateCanvasTimerProc(void* context, platform::WindowHandle window, std::uint32_t message,
                                      std::uintptr_t id, std::uint32_t tick);
    bool IsVga() const;
    bool MoveMainWindow(const ScreenLayoutRect& rect);
    void Debug(const std::string& line);

    const platform::Platform& m_platform;
    platform::WindowHandle m_mainWindow;
    CMenuBar& m_menuBar;
    ScreenRotationHooks m_hooks;
    CRotationHost* m_host = nullptr;

    bool m_sensorOpen = false;
    platform::DeviceHandle m_sensor = platform::kNoDevice;
    platform::RegNotify m_rotationNotify = 0;
    std::int32_t m_currentAngle = 0;
    std::int32_t m_requestedAngle = 0;
    bool m_requestInProgress = false;
    std::int32_t m_pendingAngle = 0;
    bool m_pending = false;
    bool m_deactivated = false;
    bool m_timerArmed = false;
    std::int32_t m_uprightWidth = 0;
    std::int32_t m_uprightHeight = 0;
};

// Registry callback on "Rotation"; `userData` is the CScreenRotation it was registered for.
void OnRotationSettingChanged(platform::RegNotify notify, std::uintptr_t userData, const std::uint8_t* data,
                              std::uint32_t size);
