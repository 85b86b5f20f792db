/*
 * Turns window menu command ids and the left soft key into touch feedback, an event for the
 * content sent through links.sendEvent, and an optional menu-bar change. OnMenuCommand sends ids 1
 * and 2 to OnSoftKey and looks up every other id in kMenuCommands. OnSoftKey picks its row by the
 * current screen name, g_strMenuBarId, from kSoftKeys. The dispatcher's popup flag overrides both
 * tables: while it is set, only "CUBIC_CLICK" is sent and the bar stays as it is.
 */
#include "app/shell/UiMenuCommands.h"

#include <array>
#include <string>

#include "app/shell/MenuBar.h"
#include "app/shell/TouchFeedback.h"
#include "app/shell/UiCommandDispatcher.h"

namespace {

constexpr std::uint32_t kIdOk = 1;
constexpr std::uint32_t kIdCancel = 2;

// Up to three ids share one behaviour; menuBarBeforeEvent decides whether the bar changes before
// or after the event is sent.
struct MenuCommandRow {
    std::array<std::uint32_t, 3> ids;  // 0 pads the unused slots
    const char16_t* sound;
    const char16_t* vibration;
    const char16_t* event;
    const char16_t* menuBar;  // null: the bar stays
    bool menuBarBeforeEvent;
};

// The program's menu commands. The popup menu replaces every event by "CUBIC_CLICK" and keeps
// the bar as it is.
constexpr MenuCommandRow kMenuCommands[] = {
    {{32780, 40017, 40018}, u"12_List Popup", u"button", u"MENU_CLICK", nullptr, false},
    {{32795, 0, 0}, u"23_Select", u"press", u"COMPLETE", u"main", true},
    {{32812, 32819, 0}, u"03_Tool bar", u"button", u"GOTO_ARRIVAL_STATION_INFO", u"info", false},
    {{32815, 32821, 40013}, u"03_Tool bar", u"button", u"COMPLETE", u"main", false},
    {{40004, 40007, 0}, u"03_Tool bar", u"button", u"SEARCH_PATH", nullptr, false},
    {{40008, 0, 0}, u"22_Cancel", u"button", u"CANCEL", u"main", false},
    {{40009, 40011, 0}, u"22_Cancel", u"button", u"CANCEL", nullptr, false},
    {{40010, 40012, 0}, u"23_Select", u"button", u"COMPLETE", nullptr, false},
    {{40015, 0, 0}, u"03_Tool bar", u"button", u"GOTO_SEARCH_RESULT_MAP", u"searchresultmap", false},
    {{40016, 0, 0}, u"03_Tool bar", u"button", u"GOTO_SEARCH_RESULT_DETAIL", u"searchresult", false},
};

struct SoftKeyRow {
    const char16_t* screen;
    const char16_t* event;
    const char16_t* menuBar;  // null: the bar stays
    const char16_t* sound;
};

constexpr SoftKeyRow kSoftKeys[] = {
    {u"findstation", u"CANCEL", nullptr, u"22_Cancel"},
    {u"searchpath", u"CANCEL", u"main", u"22_Cancel"},
    {u"recentsearch", u"COMPLETE", u"main", u"23_Select"},
    {u"searchresult", u"COMPLETE", u"main", u"23_Select"},
    {u"searchresultmap", u"COMPLETE", u"main", u"23_Select"},
    {u"arrivalalarm_numeric", u"COMPLETE", nullptr, u"23_Select"},
    {u"arrivalalarm_touch", u"COMPLETE", nullptr, u"23_Select"},
    {u"arrivalalarm_bell", u"COMPLETE", nullptr, u"23_Select"},
    {u"arrivalalarm", u"COMPLETE", nullptr, u"23_Select"},
    {u"info", u"COMPLETE", nullptr, u"23_Select"},
};

bool PopupOn(const UiMenuLinks& links) { return links.dispatcher != nullptr && links.dispatcher->PopupMenuOn(); }

void Send(const UiMenuLinks& links, std::u16string_view event) {
    if (links.sendEvent) links.sendEvent(event);
}

void ChangeBar(const UiMenuLinks& links, const char16_t* screen) {
    if (screen != nullptr && links.changeMenuBar) links.changeMenuBar(screen);
}

// With a null dispatcher both effects play; with a null platform neither plays.
void PlayEffects(const UiMenuLinks& links, const char16_t* sound, const char16_t* vibration) {
    if (links.platform == nullptr) return;
    // The soft keys give the feedback the content's own switches allow its buttons, under the
    // phone's settings. Failures are not reported here: only the content's own touch-effect
    // command answers.
    if (links.dispatcher == nullptr || links.dispatcher->ContentTouchSoundOn()) {
        PlayTouchEffect(*links.platform, sound, kTouchEffectSound);
    }
    if (links.dispatcher == nullptr || links.dispatcher->ContentTouchVibeOn()) {
        PlayTouchEffect(*links.platform, vibration, kTouchEffectVibe);
    }
}

}  // namespace

bool OnMenuCommand(const UiMenuLinks& links, std::uint32_t id) {
    if (id == kIdOk || id == kIdCancel) {
        OnSoftKey(links, id);
        return true;
    }
    for (const MenuCommandRow& row : kMenuCommands) {
        bool match = false;
        // The nonzero test keeps padding slots from matching: without it, id 0 would hit the 32795
        // row through its zero slots.
        for (const std::uint32_t candidate : row.ids) match = match || (candidate != 0 && candidate == id);
        if (!match) continue;
        PlayEffects(links, row.sound, row.vibration);
        // Effects are played before this check, so a key that goes to the popup still sounds and
        // vibrates.
        if (PopupOn(links)) {
            Send(links, u"CUBIC_CLICK");
            return true;
        }
        // For example, 32795 shows "main" and then sends COMPLETE, while 40015 sends
        // GOTO_SEARCH_RESULT_MAP and then shows "searchresultmap".
        if (row.menuBarBeforeEvent) ChangeBar(links, row.menuBar);
        Send(links, row.event);
        if (!row.menuBarBeforeEvent) ChangeBar(links, row.menuBar);
        return true;
    }
    // Ids outside the table return false, so the window gives them its default processing.
    return false;
}

void OnSoftKey(const UiMenuLinks& links, std::uint32_t id) {
    // The cancel key, id 2, reaches here and is ignored.
    if (id != kIdOk) return;
    if (PopupOn(links)) {
        Send(links, u"CUBIC_CLICK");
        return;
    }
    // Without a host object there is no content to tell, and the key does nothing at all.
    if (!links.sendEvent) return;
    for (const SoftKeyRow& row : kSoftKeys) {
        // A screen with no row, such as "main", sends no event and plays no effect.
        if (g_strMenuBarId != row.screen) continue;
        Send(links, row.event);
        // Unlike menu rows, soft keys send the event and change the bar first, then play feedback;
        // the vibration is always "button".
        ChangeBar(links, row.menuBar);
        PlayEffects(links, row.sound, u"button");
        return;
    }
}
