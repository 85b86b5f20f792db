#pragma once

// The UI command channel: the content calls PXExt.command(name, argument), the engine hands both
// to the host object's command operation, and the host subclass passes them here. Every command
// only stores a request or reads the application's data: work that needs the engine (the route
// search, the canvas rotation, the exit, a bell start, the keypad tap) runs later from a timer,
// because the engine is never re-entered from inside a command.
//
// The dispatcher holds the program-wide UI state the commands change (popup-menu flag, screen
// status, text limit) and borrows the application's objects through UiCommandLinks; the parts of
// the host window it touches (input panel, edit control, title-bar button, its timers) go
// through CUiHostControls, so the whole channel runs and is tested without a window.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/InitInfo.h"
#include "app/shell/SubwayDataInterface.h"

class CArrivalAlarm;
class CBellPlayer;
class CRecentSearchAccess;
class CScreenRotation;
class CStationIndex;
class CStationInfo;
class CSubwayNetwork;
class CTouchVibe;

namespace platform {
struct Platform;
}

// What the commands ask of the host window.
class CUiHostControls {
public:
    virtual ~CUiHostControls() = default;
    // "HIDE_SIP": the input panel forced down (only when the host object has a window).
    virtual void ForceInputPanelDown() = 0;
    // "TEXT_LIMIT": EM_LIMITTEXT to the host's edit window; true when the window answered
    // non-zero.
    virtual bool LimitEditText(int limit) = 0;
    // "MENU_POPUP_ON" / "MENU_POPUP_OFF" on the main screen: the title bar's done button.
    virtual void ShowDoneButton(bool show) = 0;
    // Timer 405: taps the numeric field of the alarm screen 100 ms later.
    virtual void ArmKeypadTapTimer() = 0;
    // Timer 300: closes the rotation sensor and shuts the program down 250 ms later.
    virtual void ArmExitTimer() = 0;
};

// The application's objects the commands reach; all borrowed and all required except where
// noted. The program connects them once at start-up.
struct UiCommandLinks {
    CSubwayNetwork* network = nullptr;
    CStationIndex* allStations = nullptr;
    CStationIndex* recentStations = nullptr;
    CRecentSearchAccess* recent = nullptr;
    CStationInfo* stationInfo = nullptr;
    CArrivalAlarm* alarm = nullptr;
    CBellPlayer* bells = nullptr;         // may be null: "PLAY_BELL" answers "NO"
    CTouchVibe* vibe = nullptr;           // may be null: vibrations do nothing
    CScreenRotation* rotation = nullptr;  // may be null: menu-bar and canvas-mode changes do nothing
    CInitInfo* settings = nullptr;
    LocationLinks location;
    const platform::Platform* platform = nullptr;
    CUiHostControls* host = nullptr;
};

// Text limit of the input field until "TEXT_LIMIT" changes it.
inline constexpr int kDefaultTextLimit = 255;
// The screen-status text is kept in a 32-character field, its zero included.
inline constexpr std::size_t kScreenStatusMaxChars = 31;
inline constexpr char16_t kAlarmNumericScreen[] = u"arrivalalarm_numeric";

// Answer of a command that is not in the table.
inline constexpr char16_t kUnknownCommandResult[] = u"undefined";

// What a handler gets: the argument as the content sent it and as code page 949, and where it
// puts its answer.
struct UiCommandCall {
    std::u16string_view argument;
    std::string cp949;
    std::u16string answer;
};

class CUiCommandDispatcher;

// One command of the content: the census of the program's commands is the table of these rows
// (UiCommands), in the order the content's names are compared.
struct UiCommandRow {
    const char16_t* name;
    // Runs the command; true when it answers (the answer is in call.answer).
    bool (CUiCommandDispatcher::*run)(UiCommandCall& call);
    // What its cost grows with: the items of its own data it walks, or the store, the archive or
    // the log it works through, or "nothing" and why its cost does not grow.
    const char* growsWith;
};

// The table of commands, and the row of `name` (null for a name outside it).
std::span<const UiCommandRow> UiCommands();
const UiCommandRow* FindUiCommand(std::u16string_view name);

class CUiCommandDispatcher {
public:
    explicit CUiCommandDispatcher(const UiCommandLinks& links);
    CUiCommandDispatcher(const CUiCommandDispatcher&) = delete;
    CUiCommandDispatcher& operator=(const CUiCommandDispatcher&) = delete;

    // Runs one command. Returns true and sets *result when the command answers; false leaves
    // the caller's result record as it was. A name outside the table answers "undefined".
    bool Dispatch(std::u16string_view command, std::u16string_view argument, std::u16string* result);
    bool PopupMenuOn() const { return m_popupMenu; }
    // The content's own switches of its touch feedback ("SET_TOUCH_FEEDBACK"; on until it says
    // otherwise): the soft keys' effects follow them as the content's buttons do.
    bool ContentTouchSoundOn() const { return m_contentTouchSound; }
    bool ContentTouchVibeOn() const { return m_contentTouchVibe; }
    void SetPopupMenu(bool on) { m_popupMenu = on; }
    const std::u16string& ScreenStatus() const { return m_screenStatus; }
    int TextLimit() const { return m_textLimit; }

private:
    friend std::span<const UiCommandRow> UiCommands();

    // The handlers, one per row of the table.
    bool SearchStations(UiCommandCall& call);
    bool SearchPath(UiCommandCall& call);
    bool AddRecentSearch(UiCommandCall& call);
    bool SetArrivalAlarm(UiCommandCall& call);
    bool GetArrivalAlarm(UiCommandCall& call);
    bool GetGateInfo(UiCommandCall& call);
    bool GetTrafficInfo(UiCommandCall& call);
    bool GetNextStations(UiCommandCall& call);
    bool GetTimeInfo(UiCommandCall& call);
    bool PlayBell(UiCommandCall& call);
    bool StopBell(UiCommandCall& call);
    bool PlayVibration(UiCommandCall& call);
    bool StopVibration(UiCommandCall& call);
    bool SetScreenStatus(UiCommandCall& call);
    bool SetFlashCanvasMode(UiCommandCall& call);
    bool ExistStation(UiCommandCall& call);
    bool HideSip(UiCommandCall& call);
    bool PlayTouchEffect(UiCommandCall& call);
    bool SetLocation(UiCommandCall& call);
    bool GotoStationSearch(UiCommandCall& call);
    bool GotoRecentSearch(UiCommandCall& call);
    bool GotoArrivalAlarm(UiCommandCall& call);
    bool GetLineNumbers(UiCommandCall& call);
    bool ExpressTimeInfo(UiCommandCall& call);
    bool Exit(UiCommandCall& call);
    bool TextLimitCommand(UiCommandCall& call);
    bool MenuPopupOn(UiCommandCall& call);
    bool MenuPopupOff(UiCommandCall& call);
    bool SetTouchFeedback(UiCommandCall& call);

    void ChangeMenuBar(std::u16string_view screen);
    void SetPopup(bool on);

    UiCommandLinks m_links;
    bool m_popupMenu = false;
    bool m_contentTouchSound = true;
    bool m_contentTouchVibe = true;
    std::u16string m_screenStatus = u"main";
    int m_textLimit = kDefaultTextLimit;
};

// Field `index` of a command argument, the fields split at "^" (and, where a command says so,
// also at "'"); empty past the last field.
std::u16string_view CommandField(std::u16string_view argument, std::size_t index, bool quoteEnds = false);
