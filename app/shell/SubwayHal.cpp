#include "app/shell/SubwayHal.h"

#include <algorithm>
#include <string_view>

#include "app/route/StationIndex.h"
#include "app/shell/MenuBar.h"
#include "app/shell/RegistryFunctions.h"
#include "platform/debug_output.h"
#include "platform/messages.h"
#include "platform/utf.h"

namespace {

// Edit-window messages after which the edit text is applied again: keyboard input, the IME's
// composition and its own messages, the stylus and losing the capture.
constexpr std::uint32_t WM_KEYFIRST = 0x100, WM_KEYLAST = 0x108;
constexpr std::uint32_t WM_IME_FIRST_COMPOSITION = 0x10D, WM_IME_LAST_COMPOSITION = 0x10F;
constexpr std::uint32_t WM_IME_FIRST = 0x281, WM_IME_LAST = 0x291;
constexpr std::uint32_t WM_CAPTURECHANGED = 0x215;

bool IsEditActivity(std::uint32_t message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_IME_FIRST_COMPOSITION && message <= WM_IME_LAST_COMPOSITION) ||
           (message >= WM_IME_FIRST && message <= WM_IME_LAST) || message == platform::WM_MOUSEMOVE ||
           message == platform::WM_LBUTTONDOWN || message == platform::WM_LBUTTONUP || message == WM_CAPTURECHANGED;
}

// Diagnostic lines the engine writes for every drawn text and every refresh: far too many to keep.
constexpr std::u16string_view kQuietLogMarkers[] = {u"text_drawText]      inputs", u"canvas_refresh]      inputs"};
constexpr std::u16string_view kTracePrefix = u"<Trace> ";

std::string Narrow(std::u16string_view text) { return platform::utf16_to_utf8(std::u16string(text)); }

}  // namespace

// The route-search timer's view of the host: wakes the engine and sends its one-text event.
class CSubwayHal::RouteHost final : public CRouteSearchHost {
public:
    explicit RouteHost(CSubwayHal& hal) : m_hal(hal) {}
    // The system's wait cursor while the search runs, then the cursor shown before it.
    std::uintptr_t ShowWaitCursor() override {
        platform::Shell* shell = m_hal.Platform().shell;
        const platform::Cursor previous =
            shell != nullptr ? shell->set_cursor(platform::Cursor::wait) : platform::Cursor::arrow;
        return static_cast<std::uintptr_t>(previous);
    }
    void RestoreCursor(std::uintptr_t previous) override {
        if (platform::Shell* shell = m_hal.Platform().shell) shell->set_cursor(static_cast<platform::Cursor>(previous));
    }
    void WakeUpFromIdlePause() override { m_hal.CLumiqHalWin32::WakeUpFromIdlePause(); }
    void SendEvent(const char16_t* argument) override { m_hal.SendContentEvent(argument != nullptr ? argument : u""); }

private:
    CSubwayHal& m_hal;
};

// The screen rotation's view: the engine calls of turning the canvas, each under the engine lock
// the rotation takes.
class CSubwayHal::RotationHostView final : public CRotationHost {
public:
    explicit RotationHostView(CSubwayHal& hal) : m_hal(hal) {}
    bool HasContent() override { return m_hal.IsContentLoaded() != 0; }
    bool GetAccessRightToEngine() override { return m_hal.GetAccessRightToEngine(kWaitInfinite) != 0; }
    void ReleaseAccessRightToEngine() override { m_hal.ReleaseAccessRightToEngine(); }
    std::int32_t ResetTransform() override { return lqCore_resetTransform(m_hal.GetEngine()); }
    std::int32_t ResetCanvasArea(const platform::Rect& area) override {
        const _lqRect rect{area.left, area.top, area.right, area.bottom};
        return m_hal.ResetCanvasArea(&rect);
    }
    void TakeDirtyRects() override {
        std::uint32_t count = 0;
        const _lqRect* rects = nullptr;
        lqCore_getDirtyRect(m_hal.GetEngine(), &count, &rects);
    }
    std::int32_t Rotate(std::int32_t angle16, std::int32_t centerX16, std::int32_t centerY16) override {
        return lqCore_rotate(m_hal.GetEngine(), angle16, centerX16, centerY16);
    }
    std::int32_t SetCanvasMode(std::int32_t mode) override {
        return m_hal.setCanvasMode(static_cast<_lqCanvasMode>(mode));
    }
    std::int32_t Process() override { return lqCore_process(m_hal.GetEngine()); }
    std::int32_t Play() override { return m_hal.Play(); }
    void Redraw(const platform::Rect& area) override {
        const _lqRect rect{area.left, area.top, area.right, area.bottom};
        lqCore_redraw(m_hal.GetEngine(), &rect);
    }
    void SendEvent(std::u16string_view name, std::u16string_view argument) override {
        const std::u16string a(name), b(argument);
        if (m_hal.m_links.traceCommands) m_hal.Debug("event: " + Narrow(a) + " " + Narrow(b));
        m_hal.CLumiqHalWin32::SendEvent(u"ss", a.c_str(), b.c_str());
    }
    void SendEvent(std::u16string_view name, std::u16string_view argument, std::int32_t number) override {
        const std::u16string a(name), b(argument);
        if (m_hal.m_links.traceCommands) {
            m_hal.Debug("event: " + Narrow(a) + " " + Narrow(b) + " " + std::to_string(number));
        }
        m_hal.CLumiqHalWin32::SendEvent(u"ssd", a.c_str(), b.c_str(), number);
    }

private:
    CSubwayHal& m_hal;
};

CSubwayHal::CSubwayHal(const platform::Platform& platform, platform::WindowHandle mainWindow, const _lqRect& canvas,
                       SubwayHalLinks links)
    : CLumiqHalWin32(platform, mainWindow, &canvas, kSubwayInitialHeap, kSubwayMaximumHeap), m_links(std::move(links)),
      m_routeHost(std::make_unique<RouteHost>(*this)), m_rotationHost(std::make_unique<RotationHostView>(*this)) {}

CRouteSearchHost& CSubwayHal::RouteSearchHost() { return *m_routeHost; }

CRotationHost& CSubwayHal::RotationHost() { return *m_rotationHost; }

CSubwayHal::~CSubwayHal() {
    for (const std::uintptr_t id : {kKeypadTapTimerId, kDragWatchTimerId, kEditChangeTimerId, kExitTimerId}) {
        KillTimer(id);
    }
}

// --- Timers ---------------------------------------------------------------------------------------

void CSubwayHal::ArmTimer(std::uintptr_t id, std::uint32_t ms) {
    if (Platform().windows != nullptr) Platform().windows->set_timer(Window(), id, ms, TimerProc, this);
}

void CSubwayHal::KillTimer(std::uintptr_t id) {
    if (Platform().windows != nullptr) Platform().windows->kill_timer(Window(), id);
}

void CSubwayHal::TimerProc(void* context, platform::WindowHandle, std::uint32_t, std::uintptr_t id, std::uint32_t) {
    auto* self = static_cast<CSubwayHal*>(context);
    switch (id) {
        case kKeypadTapTimerId:
            self->OnKeypadTapTimer();
            break;
        case kDragWatchTimerId:
            self->OnDragWatchTimer();
            break;
        case kEditChangeTimerId:
            self->OnEditChangeTimer();
            break;
        case kExitTimerId: {
            self->KillTimer(kExitTimerId);
            // Shutdown deletes this object: nothing of it may be touched afterwards.
            const std::function<void()> exit = self->m_links.onExitTimer;
            if (exit) exit();
            break;
        }
        default:
            break;
    }
}

void CSubwayHal::ArmKeypadTapTimer() { ArmTimer(kKeypadTapTimerId, kKeypadTapDelayMs); }

void CSubwayHal::ArmExitTimer() { ArmTimer(kExitTimerId, kExitDelayMs); }

// --- Events ---------------------------------------------------------------------------------------

void CSubwayHal::SendSubwayEvent(std::u16string_view event) { m_rotationHost->SendEvent(kSubwayEventName, event); }

void CSubwayHal::SendContentEvent(std::u16string_view event) {
    const std::u16string text(event);
    if (m_links.traceCommands) Debug("event: " + Narrow(text));
    CLumiqHalWin32::SendEvent(u"s", text.c_str());
}

void CSubwayHal::SendContentEvent(std::u16string_view event, std::u16string_view argument) {
    m_rotationHost->SendEvent(event, argument);
}

// --- Stylus ---------------------------------------------------------------------------------------

void CSubwayHal::PressAccepted(std::int32_t x, std::int32_t y) {
    m_releaseDelivered = false;
    m_tapX = x;
    m_tapY = y;
    m_pressPending = true;
    ArmTimer(kDragWatchTimerId, kDragWatchIntervalMs);
}

void CSubwayHal::ReleaseAccepted() {
    m_releaseDelivered = true;
    m_pressPending = false;
    KillTimer(kDragWatchTimerId);
}

_lqResult CSubwayHal::SendStylus(std::uint32_t message, std::int32_t x, std::int32_t y) {
    if (m_links.traceCommands) {
        const char* what = message == platform::WM_MOUSEMOVE     ? "move"
                           : message == platform::WM_LBUTTONDOWN ? "down"
                                                                 : "up";
        Debug(std::string("stylus: ") + what + " " + std::to_string(x) + "," + std::to_string(y));
    }
    return MouseEvent(message, x, y);
}

_lqResult CSubwayHal::ForwardMouse(std::uint32_t message, std::int32_t x, std::int32_t y) {
    m_cursorX = x;
    m_cursorY = y;
    // A release the engine already had (the drag watch may send one more) is not sent twice.
    if (message == platform::WM_LBUTTONUP && m_releaseDelivered) return LQ_RESULT_OK;
    const std::uint32_t now = Platform().clock != nullptr ? Platform().clock->tick_count() : 0;
    if (message == platform::WM_MOUSEMOVE && m_stylusSeen && now - m_lastStylusTick < kStylusMoveThrottleMs) {
        return LQ_RESULT_OK;
    }
    m_lastStylusTick = now;
    m_stylusSeen = true;
    if (message == platform::WM_LBUTTONDOWN) m_stylusHeld = true;
    if (message == platform::WM_LBUTTONUP) m_stylusHeld = false;
    const _lqResult result = SendStylus(message, x, y);
    if (result == LQ_RESULT_OK) {
        if (message == platform::WM_LBUTTONDOWN) PressAccepted(x, y);
        if (message == platform::WM_LBUTTONUP) ReleaseAccepted();
    }
    // On the phone the edit window lies over the field from the moment the press opened it, so
    // the release of that press is the edit window's, and the text (with the field's old text
    // selected whole) is applied 10 ms after it. Our edit control sees no stylus: the release
    // arms the application here. Until then the engine may have moved the selection with the
    // held stylus; the application after the release selects the whole text again.
    const platform::EditControl* edit = Platform().edit;
    if (message == platform::WM_LBUTTONUP && edit != nullptr && edit->is_open()) {
        // The alarm's hour and minute hold two digits each, and a tap on the one being edited is
        // to retype it: its digits are selected whole again, as when the tap opened it, rather
        // than a caret being put between them.
        if (g_strMenuBarId == kAlarmNumericScreen) {
            m_selectAllPending = true;
            m_entryText = edit->text();
        }
        if (m_selectAllPending) ArmTimer(kEditChangeTimerId, kEditChangeDelayMs);
    }
    return result;
}

void CSubwayHal::OnDragWatchTimer() {
    platform::Rect client;
    if (Platform().windows == nullptr || !Platform().windows->client_rect(Window(), &client)) return;
    // The stylus left the window while pressed: its release will never reach the window, so one
    // is made up at the edge nearest to where it left.
    if (m_cursorY >= client.top && m_cursorY <= client.bottom) return;
    KillTimer(kDragWatchTimerId);
    const std::int32_t x = std::clamp(m_cursorX - client.left, 0, client.right - client.left);
    const std::int32_t y = std::clamp(m_cursorY - client.top, 0, client.bottom - client.top);
    ForwardMouse(platform::WM_LBUTTONUP, x, y);
}

void CSubwayHal::OnKeypadTapTimer() {
    KillTimer(kKeypadTapTimerId);
    const std::int32_t x = m_links.vga ? kVgaKeypadTapX : kQvgaKeypadTapX;
    const std::int32_t y = m_links.vga ? kVgaKeypadTapY : kQvgaKeypadTapY;
    if (Platform().clock != nullptr) m_lastStylusTick = Platform().clock->tick_count();
    m_stylusSeen = true;
    if (SendStylus(platform::WM_LBUTTONDOWN, x, y) == LQ_RESULT_OK) {
        PressAccepted(x, y);
    } else {
        m_tapX = x;
        m_tapY = y;
        m_pressPending = true;
        ArmTimer(kDragWatchTimerId, kDragWatchIntervalMs);
    }
    if (!m_releaseDelivered && SendStylus(platform::WM_LBUTTONUP, x, y) == LQ_RESULT_OK) ReleaseAccepted();
}

// --- Painting and diagnostics ------------------------------------------------------------------------

void CSubwayHal::OnPaint() {
    platform::WindowSystem* windows = Platform().windows;
    if (windows == nullptr) return;
    platform::PaintInfo info;
    if (!windows->begin_paint(Window(), &info)) return;
    const _lqRect destination{info.area.left, info.area.top, info.area.right, info.area.bottom};
    Paint(info.surface, &destination, info.area.left - CanvasRect().left, info.area.top - CanvasRect().top);
    windows->end_paint(Window());
}

void CSubwayHal::LogMessage(const char16_t* text) {
    if (text == nullptr) return;
    const std::u16string_view view(text);
    for (const std::u16string_view marker : kQuietLogMarkers) {
        if (view.find(marker) != std::u16string_view::npos) return;
    }
    if (view.substr(0, kTracePrefix.size()) == kTracePrefix) {
        // Each line of a trace is a line of the log of its own.
        platform::for_each_trace_line(view.substr(kTracePrefix.size()), [this](std::u16string_view line) {
            std::u16string out(kTracePrefix);
            out.append(line);
            CLumiqHalWin32::LogMessage(out.c_str());
        });
        return;
    }
    CLumiqHalWin32::LogMessage(text);
}

void CSubwayHal::Debug(const std::string& line) {
    if (Platform().debug != nullptr) Platform().debug->write(line);
}

// --- Commands ----------------------------------------------------------------------------------------

int32_t CSubwayHal::misc_notify(_lqNotify code) {
    if (code == LQ_NOTIFY_ERROR && Platform().windows != nullptr) {
        const int32_t reason = GetEngine() != nullptr ? lqCore_getAbortedReason(GetEngine()) : 0;
        Platform().windows->post_message(Window(), kEngineFaultMessage, static_cast<std::uintptr_t>(reason), 0);
    }
    return CLumiqHalWin32::misc_notify(code);
}

void CSubwayHal::command_call(_lqString* command, _lqString* argument, _lqString* result) {
    const char16_t* name = command != nullptr ? lqStringEx::GetTstringFrom(this, command) : nullptr;
    const char16_t* text = argument != nullptr ? lqStringEx::GetTstringFrom(this, argument) : nullptr;
    const std::u16string_view nameView = name != nullptr ? name : u"";
    const std::u16string_view argumentView = text != nullptr ? text : u"";
    std::u16string answer;
    bool answered;
    if (m_dispatcher != nullptr) {
        answered = m_dispatcher->Dispatch(nameView, argumentView, &answer);
    } else {
        answer = kUnknownCommandResult;
        answered = true;
    }
    if (m_links.traceCommands) {
        Debug("command: " + Narrow(nameView) + "(" + Narrow(argumentView) + ")" +
              (answered ? " -> " + Narrow(answer) : std::string()));
    }
    if (!answered || result == nullptr) return;
    // The engine reads the answer after this call returns; it lives until the next command.
    m_commandResult = std::move(answer);
    lqStringEx::SetValue(this, result, m_commandResult.c_str());
}

void CSubwayHal::ForceInputPanelDown() { Debug("input panel: down"); }

bool CSubwayHal::LimitEditText(int /*limit*/) {
    // The limit itself is applied with every text the edit control hands over (TextLimit).
    return Platform().edit != nullptr;
}

void CSubwayHal::ShowDoneButton(bool show) {
    if (Platform().shell != nullptr) Platform().shell->done_button(Window(), show);
}

// --- Text input --------------------------------------------------------------------------------------

void CSubwayHal::SetSipInputMode(std::int32_t mode) {
    // The platform has no input panel of its own; the request is recorded.
    Debug("input panel: mode " + std::to_string(mode));
}

_lqHALInputTextType CSubwayHal::inputtext_begin(_lqHALInputTextInfo* info) {
    const _lqHALInputTextType result = CLumiqHalWin32::inputtext_begin(info);
    m_selectAllPending = true;
    // On the phone the tap that opened the entry also reaches the edit window, whose stylus
    // messages arm the text application: the field's old text is then selected at once, so the
    // first typed character replaces it rather than being selected and replaced by the second.
    // Our edit control receives no stylus messages, so the timer is armed here.
    if (PlatformLayer().edit != nullptr && PlatformLayer().edit->is_open()) {
        m_entryText = m_acceptedText = PlatformLayer().edit->text();
        PlatformLayer().edit->selection(&m_acceptedStart, &m_acceptedEnd);
        ArmTimer(kEditChangeTimerId, kEditChangeDelayMs);
    }
    if (g_strMenuBarId == kAlarmNumericScreen) SetSipInputMode(kSipNumericMode);
    Debug("input panel: up");
    return result;
}

void CSubwayHal::inputtext_end(std::uint8_t flag) {
    CLumiqHalWin32::inputtext_end(flag);
    m_selectAllPending = true;
    Debug("input panel: down");
}

intptr_t CSubwayHal::EditWndProcReal(std::uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const intptr_t result = CLumiqHalWin32::EditWndProcReal(message, wparam, lparam);
    if (IsEditActivity(message)) ArmTimer(kEditChangeTimerId, kEditChangeDelayMs);
    return result;
}

void CSubwayHal::OnEditChangeTimer() {
    KillTimer(kEditChangeTimerId);
    ApplyInputTextValue(TextLimit());
}

void CSubwayHal::ApplyInputTextValue(std::int32_t maximum) {
    platform::EditControl* edit = Platform().edit;
    if (edit == nullptr || !edit->is_open()) {
        CLumiqHalWin32::ApplyInputTextValue(maximum);
        return;
    }
    if (g_strMenuBarId == kAlarmNumericScreen) {
        std::u16string text = edit->text();
        // The numeric field takes two digits; anything longer is left alone.
        if (text.size() > 2) return;
        std::int32_t start = 0;
        std::int32_t end = 0;
        edit->selection(&start, &end);
        const std::size_t typed = text.size();
        StripNonDigits(text);
        std::u16string accepted = m_acceptedText;
        // A refused character that replaced selected digits would leave the field with fewer
        // digits than it held: the keystroke is refused whole, so the field keeps its digits and
        // their selection, as if the key had not been pressed.
        if (text.size() < typed && accepted.size() <= 2 && text.size() < StripNonDigits(accepted).size()) {
            text = accepted;
            start = m_acceptedStart;
            end = m_acceptedEnd;
        }
        edit->set_text(text);
        edit->set_selection(start, end);
    }
    std::u16string text = edit->text();
    // Hangul typed or pasted decomposed (conjoining jamo, as some input methods send it) is given
    // to the field composed, as the names it is compared with are; the selection keeps its place
    // among the characters.
    const std::u16string composed = ComposeHangul(text);
    if (composed != text) {
        std::int32_t start = 0;
        std::int32_t end = 0;
        edit->selection(&start, &end);
        const auto place = [&text](std::int32_t at) {
            const std::size_t before =
                static_cast<std::size_t>(std::clamp(at, 0, static_cast<std::int32_t>(text.size())));
            return static_cast<std::int32_t>(ComposeHangul(std::u16string_view(text).substr(0, before)).size());
        };
        edit->set_text(composed);
        edit->set_selection(place(start), place(end));
        text = composed;
    }
    // The edit control's own change notice carries no limit; the content's limit holds for it too.
    if (maximum <= 0) maximum = TextLimit();
    if (maximum > 0 && text.size() > static_cast<std::size_t>(maximum)) {
        // The limit refuses what would pass it, as the phone's edit control did: the text before
        // the refused characters stays, with the caret where it was.
        std::int32_t start = 0;
        std::int32_t end = 0;
        edit->selection(&start, &end);
        const std::int32_t typed = static_cast<std::int32_t>(text.size());
        text = m_acceptedText.size() <= static_cast<std::size_t>(maximum)
                   ? m_acceptedText
                   : text.substr(0, static_cast<std::size_t>(maximum));
        const std::int32_t refused = typed - static_cast<std::int32_t>(text.size());
        const std::int32_t caret = std::clamp(start - refused, std::int32_t{0}, static_cast<std::int32_t>(text.size()));
        edit->set_text(text);
        edit->set_selection(caret, caret);
    }
    // The field's old text is selected so that the first character typed replaces it; once
    // something was typed, that character stays.
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    if (length > 0 && m_selectAllPending && text == m_entryText) edit->set_selection(0, length);
    // While the press that opened the entry is held, the whole text is selected once more after
    // its release.
    if (!m_stylusHeld) m_selectAllPending = false;
    m_acceptedText = text;
    edit->selection(&m_acceptedStart, &m_acceptedEnd);
    CLumiqHalWin32::ApplyInputTextValue(maximum);
}
