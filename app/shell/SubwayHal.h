#pragma once

// CSubwayHal: the program's host object. It derives from the engine's host class and adds what
// the route finder needs around it: the command channel from the content to the UI command
// dispatcher, stylus forwarding with its move throttle and the watch over a press whose release
// never arrives, the synthetic tap of the alarm's numeric field, the text-input rules of the
// numeric field, painting and the filtered debug output.
//
// Timers (all on the main window): 405 taps the numeric field 100 ms after that screen opens,
// 12345 watches a press every 50 ms until its release, 200 applies the edit text 10 ms after the
// last edit event, 300 ends the program 250 ms after "EXIT".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/route/RouteRequest.h"
#include "app/shell/ScreenRotation.h"
#include "app/shell/UiCommandDispatcher.h"
#include "lumiq/lumiq.h"
#include "platform/platform.h"

inline constexpr std::uint32_t kSubwayInitialHeap = 0x300000;
inline constexpr std::uint32_t kSubwayMaximumHeap = 0xA00000;

inline constexpr std::uintptr_t kKeypadTapTimerId = 405;
inline constexpr std::uint32_t kKeypadTapDelayMs = 100;
inline constexpr std::uintptr_t kDragWatchTimerId = 12345;
inline constexpr std::uint32_t kDragWatchIntervalMs = 50;
inline constexpr std::uintptr_t kEditChangeTimerId = 200;
inline constexpr std::uint32_t kEditChangeDelayMs = 10;
inline constexpr std::uintptr_t kExitTimerId = 300;
inline constexpr std::uint32_t kExitDelayMs = 250;

// A move closer than this to the last forwarded stylus event is dropped: the engine would only
// redo the same hit test.
inline constexpr std::uint32_t kStylusMoveThrottleMs = 30;

// Where timer 405 taps the numeric field of the alarm screen, by content size.
inline constexpr std::int32_t kVgaKeypadTapX = 199, kVgaKeypadTapY = 264;
inline constexpr std::int32_t kQvgaKeypadTapX = 79, kQvgaKeypadTapY = 105;

// The input panel's numeric mode, asked for on the numeric alarm screen.
inline constexpr std::int32_t kSipNumericMode = 4;

// What the host object asks of the program around it; any entry may be empty.
struct SubwayHalLinks {
    // Timer 300 fired: the program closes the rotation sensor and shuts down.
    std::function<void()> onExitTimer;
    // Whether the VGA content runs (the numeric field's tap position).
    bool vga = true;
    // Every UI command with its argument and answer, every event sent to the content and every
    // stylus event forwarded to the engine also go to the debug output (headless runs).
    bool traceCommands = false;
};

class CSubwayHal : public CLumiqHalWin32, public CUiHostControls {
public:
    // Constructs the base with the program's engine heap; the canvas is `canvas` of `mainWindow`.
    CSubwayHal(const platform::Platform& platform, platform::WindowHandle mainWindow, const _lqRect& canvas,
               SubwayHalLinks links);
    // Kills this object's timers: each carries its address.
    ~CSubwayHal() override;

    // The dispatcher that serves the content's commands (borrowed; null answers "undefined").
    void SetDispatcher(CUiCommandDispatcher* dispatcher) { m_dispatcher = dispatcher; }

    // CLumiqHalWin32::SendEvent with ("ss", "SUBWAY", event): soft keys, menu commands, minimize.
    void SendSubwayEvent(std::u16string_view event);
    // The same with the one-text format "s" (route search, bells, vibration).
    void SendContentEvent(std::u16string_view event);
    // The event with one text for its listeners, format "ss" (an alarm rang).
    void SendContentEvent(std::u16string_view event, std::u16string_view argument);

    // The window procedure's stylus messages (WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP).
    _lqResult ForwardMouse(std::uint32_t message, std::int32_t x, std::int32_t y);
    // WM_PAINT: the canvas block under the paint area onto the window.
    void OnPaint();

    void OnDragWatchTimer();
    void OnKeypadTapTimer();
    void OnEditChangeTimer();

    bool PressPending() const { return m_pressPending; }
    void ClearPressPending() { m_pressPending = false; }
    bool ReleaseDelivered() const { return m_releaseDelivered; }
    std::int32_t LastTapX() const { return m_tapX; }
    std::int32_t LastTapY() const { return m_tapY; }
    int TextLimit() const { return m_dispatcher != nullptr ? m_dispatcher->TextLimit() : kDefaultTextLimit; }

    // The engine calls of the route-search timer and of the screen rotation, served by this
    // object (their names clash with the base class's, so they are views of their own).
    CRouteSearchHost& RouteSearchHost();
    CRotationHost& RotationHost();

    // CUiHostControls.
    void ForceInputPanelDown() override;
    bool LimitEditText(int limit) override;
    void ShowDoneButton(bool show) override;
    void ArmKeypadTapTimer() override;
    void ArmExitTimer() override;

    // Host operations this class overrides.
    void command_call(_lqString* command, _lqString* argument, _lqString* result) override;
    // The player stopped (notification 4, inside whatever engine call stopped it): the window
    // hears of it as of a fault in a timer step, by kEngineFaultMessage with the abort reason.
    // Every notification is answered 0, as the base class answers.
    int32_t misc_notify(_lqNotify code) override;
    _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo* info) override;
    void inputtext_end(std::uint8_t flag) override;

protected:
    void LogMessage(const char16_t* text) override;
    intptr_t EditWndProcReal(std::uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void ApplyInputTextValue(std::int32_t maximum) override;

private:
    class RouteHost;
    class RotationHostView;

    static void TimerProc(void* context, platform::WindowHandle window, std::uint32_t message, std::uintptr_t id,
                          std::uint32_t tick);
    void ArmTimer(std::uintptr_t id, std::uint32_t ms);
    void KillTimer(std::uintptr_t id);
    // A press reached the engine: watch it until its release.
    void PressAccepted(std::int32_t x, std::int32_t y);
    // MouseEvent, traced.
    _lqResult SendStylus(std::uint32_t message, std::int32_t x, std::int32_t y);
    void ReleaseAccepted();
    void SetSipInputMode(std::int32_t mode);
    void Debug(const std::string& line);
    const platform::Platform& Platform() const { return PlatformLayer(); }

    SubwayHalLinks m_links;
    CUiCommandDispatcher* m_dispatcher = nullptr;
    std::unique_ptr<RouteHost> m_routeHost;
    std::unique_ptr<RotationHostView> m_rotationHost;
    // The last command's answer: the engine copies it after the command returns.
    std::u16string m_commandResult;
    bool m_selectAllPending = true;
    // The stylus is down: from a press forwarded to the engine until its release.
    bool m_stylusHeld = false;
    // The edit text the entry opened with, and the last text handed to the field within the limit.
    std::u16string m_entryText;
    std::u16string m_acceptedText;
    // The selection in the accepted text.
    std::int32_t m_acceptedStart = 0;
    std::int32_t m_acceptedEnd = 0;
    bool m_pressPending = false;
    bool m_releaseDelivered = false;
    std::uint32_t m_lastStylusTick = 0;
    bool m_stylusSeen = false;
    std::int32_t m_tapX = 0;
    std::int32_t m_tapY = 0;
    // The stylus as last reported (throttled moves included): the drag watch's cursor.
    std::int32_t m_cursorX = 0;
    std::int32_t m_cursorY = 0;
};
