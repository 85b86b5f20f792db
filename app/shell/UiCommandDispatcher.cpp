#include "app/shell/UiCommandDispatcher.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "app/route/StationInfo.h"
#include "app/route/SubwayNetwork.h"
#include "app/shell/ArrivalAlarm.h"
#include "app/shell/BellPlayer.h"
#include "app/shell/ScreenRotation.h"
#include "app/shell/TouchFeedback.h"
#include "app/shell/TouchVibe.h"
#include "app/shell/SubwayDataInterface.h"
#include "lumiq/codepage.h"

namespace {

// ADD_RECENT_SEARCH reads its fields into buffers of this many bytes, the zero included.
constexpr std::size_t kRecentFieldBytes = 510;
// GET_NEXT_STATIONS gives each neighbour's name in at most this many UTF-16 characters.
constexpr std::size_t kNextStationNameChars = 20;

// The code page 949 copy of a UTF-16 text; the buffer has room for two bytes per character, so
// nothing is cut.
std::string ToCp949(std::u16string_view text) {
    if (text.empty()) return {};
    const std::size_t units = std::min<std::size_t>(text.size(), (INT_MAX - 1) / 2);
    std::string bytes(units * 2 + 1, '\0');
    const int written =
        WideChar2MultiByte(text.data(), static_cast<int>(units), bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max(written, 0)));
    return bytes;
}

std::u16string ToUtf16(std::string_view cp949) {
    if (cp949.empty()) return {};
    const std::size_t bytes = std::min<std::size_t>(cp949.size(), INT_MAX - 1);
    std::u16string text(bytes + 1, u'\0');
    const int written =
        MultiByte2WideChar(cp949.data(), static_cast<int>(bytes), text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(written, 0)));
    return text;
}

std::u16string Decimal(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string_view CommandField(std::u16string_view argument, std::size_t index, bool quoteEnds) {
    std::size_t begin = 0;
    for (std::size_t field = 0;; ++field) {
        std::size_t end = begin;
        while (end < argument.size() && argument[end] != u'^' && !(quoteEnds && argument[end] == u'\'')) ++end;
        if (field == index) return argument.substr(begin, end - begin);
        if (end >= argument.size()) return {};
        begin = end + 1;
    }
}

std::span<const UiCommandRow> UiCommands() {
    using D = CUiCommandDispatcher;
    // The order the content's names are compared in; the first equal name runs. No row charges
    // the host call's bound, which counts the interpreter's actions only: a script repeating a
    // command stops at the CPU-time net.
    static const UiCommandRow kRows[] = {
        {u"SEARCH_STATIONS", &D::SearchStations,
         "the station-index entries matched and the result rows filled (the recent searches' index "
         "refilled first for line filter 101)"},
        {u"SEARCH_PATH", &D::SearchPath, "nothing: the query is kept and the search runs once, from its timer"},
        {u"ADD_RECENT_SEARCH", &D::AddRecentSearch,
         "the store: the recent list read on first use and written in one batch when it changed"},
        {u"SET_ARRIVAL_ALARM", &D::SetArrivalAlarm,
         "the store: the arrival's alarm found through the index (the whole store read where it changed behind "
         "the program), the alarm written"},
        {u"GET_ARRIVAL_ALARM", &D::GetArrivalAlarm,
         "the store: the arrival's alarm found through the index (the whole store read where it changed behind "
         "the program)"},
        {u"GET_GATE_INFO", &D::GetGateInfo, "the archive: the station's file read and parsed"},
        {u"GET_TRAFFIC_INFO", &D::GetTrafficInfo, "the archive: the station's file read and parsed"},
        {u"GET_NEXT_STATIONS", &D::GetNextStations, "nothing: one station looked up, its few links"},
        {u"GET_TIME_INFO", &D::GetTimeInfo,
         "the archive: the station's file read and parsed, when the station is on the line"},
        {u"PLAY_BELL", &D::PlayBell, "the store: the device's settings read; the bell starts from its timer"},
        {u"STOP_BELL", &D::StopBell, "nothing: the player stopped"},
        {u"PLAY_VIBRATION", &D::PlayVibration, "the log: the device's calls"},
        {u"STOP_VIBRATION", &D::StopVibration, "the log: the device's calls"},
        {u"SET_SCREEN_STATUS", &D::SetScreenStatus, "nothing: a text kept, the menu bar changed"},
        {u"SET_FLASH_CANVAS_MODE", &D::SetFlashCanvasMode,
         "nothing: the angle kept; the canvas turns once, from its timer"},
        {u"EXIST_STATION", &D::ExistStation, "nothing: one station looked up"},
        {u"HIDE_SIP", &D::HideSip, "nothing: the input panel told"},
        {u"PLAY_TOUCH_EFFECT", &D::PlayTouchEffect, "the store: the touch settings read; the log: the device's call"},
        {u"SET_LOCATION", &D::SetLocation, "the stations of another city's network built and indexed"},
        {u"GOTO_STATION_SEARCH", &D::GotoStationSearch, "nothing: the menu bar changed"},
        {u"GOTO_RECENT_SEARCH", &D::GotoRecentSearch, "nothing: the menu bar changed"},
        {u"GOTO_ARRIVAL_ALARM", &D::GotoArrivalAlarm, "nothing: the menu bar changed"},
        {u"GET_LINE_NUM", &D::GetLineNumbers, "nothing: one station looked up, its few lines"},
        {u"EXPRESS_TIMEINFO", &D::ExpressTimeInfo,
         "the archive: the station's file read and parsed, when the station is on the line"},
        {u"EXIT", &D::Exit, "the store: the settings written"},
        {u"TEXT_LIMIT", &D::TextLimitCommand, "nothing: the edit window told"},
        {u"MENU_POPUP_ON", &D::MenuPopupOn, "nothing: a flag, the title bar's button"},
        {u"MENU_POPUP_OFF", &D::MenuPopupOff, "nothing: a flag, the title bar's button"},
        {u"SET_TOUCH_FEEDBACK", &D::SetTouchFeedback, "nothing: two switches kept"},
    };
    return kRows;
}

const UiCommandRow* FindUiCommand(std::u16string_view name) {
    for (const UiCommandRow& row : UiCommands()) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

namespace {

// An arrival alarm belongs to the city of the route whose arrival it is: the network's, as the
// alarm page shows only a route of the city loaded.
std::int32_t ArrivalAlarmCity(const UiCommandLinks& links) {
    return links.network != nullptr ? static_cast<std::int32_t>(links.network->City()) : 0;
}

}  // namespace

CUiCommandDispatcher::CUiCommandDispatcher(const UiCommandLinks& links) : m_links(links) {}

bool CUiCommandDispatcher::Dispatch(std::u16string_view command, std::u16string_view argument, std::u16string* result) {
    const UiCommandRow* row = FindUiCommand(command);
    if (row == nullptr) {
        if (result != nullptr) *result = kUnknownCommandResult;
        return true;
    }
    UiCommandCall call;
    call.argument = argument;
    call.cp949 = ToCp949(argument);
    const bool answered = (this->*row->run)(call);
    if (answered && result != nullptr) *result = std::move(call.answer);
    return answered;
}

bool CUiCommandDispatcher::SearchStations(UiCommandCall& call) {
    // The line-filter field 101 asks for the stations of the recent searches: that index is
    // rebuilt from the list first, so it follows every change of the list.
    CStationIndex* index = m_links.allStations;
    if (CommandField(call.argument, 1) == u"101") {
        index = m_links.recentStations;
        if (index == nullptr) return false;
        if (m_links.network != nullptr && m_links.recent != nullptr)
            RefillRecentStationIndex(*index, *m_links.network, *m_links.recent);
    }
    if (index == nullptr) return false;
    index->Search(call.cp949.c_str());
    return false;
}

bool CUiCommandDispatcher::SearchPath(UiCommandCall& call) {
    // Stores the query and arms the search's timer: the search itself runs once, from the timer.
    if (m_links.network != nullptr) m_links.network->RequestRouteSearch(call.cp949.c_str());
    return false;
}

bool CUiCommandDispatcher::AddRecentSearch(UiCommandCall& call) {
    if (m_links.recent == nullptr) return false;
    // The station is the second field, read into a buffer of 510 bytes; the first is not used.
    std::string station = ToCp949(CommandField(call.argument, 1, true));
    if (station.size() >= kRecentFieldBytes) {
        std::size_t cut = kRecentFieldBytes - 1;
        // Never keep half of a two-byte character: back up to the start of the last one.
        std::size_t at = 0;
        while (at < cut) at += static_cast<unsigned char>(station[at]) >= 0x81 ? 2 : 1;
        if (at > cut) cut = at - 2;
        station.resize(cut);
    }
    RecentSearchEntry entry;
    entry.kind = kRecentSearchStation;
    entry.start = std::move(station);
    m_links.recent->AddSearch(entry);
    return false;
}

bool CUiCommandDispatcher::SetArrivalAlarm(UiCommandCall& call) {
    // The phone's command answered nothing. Here an alarm the clock's store refused is answered
    // "NO" and one that rings in this run only (a registry that keeps nothing) "UNSAVED", so the
    // screen never says an alarm is set that will not ring.
    if (m_links.alarm == nullptr) return false;
    switch (m_links.alarm->SetArrivalAlarm(ArrivalAlarmCity(m_links))) {
        case ArrivalAlarmOutcome::kNotSet:
            call.answer = u"NO";
            return true;
        case ArrivalAlarmOutcome::kSetForThisRun:
            call.answer = u"UNSAVED";
            return true;
        case ArrivalAlarmOutcome::kSet:
            break;
    }
    return false;
}

bool CUiCommandDispatcher::GetArrivalAlarm(UiCommandCall& call) {
    // Not among the phone's commands, whose alarm page knew only the alarms of its own run: the
    // alarm stored for the arrival named, so the page shows it after a restart too.
    if (m_links.alarm != nullptr) call.answer = m_links.alarm->StoredAlarm(call.argument, ArrivalAlarmCity(m_links));
    return true;
}

bool CUiCommandDispatcher::GetGateInfo(UiCommandCall& call) {
    if (m_links.stationInfo != nullptr) m_links.stationInfo->GetGateInfo(call.cp949.c_str());
    return false;
}

bool CUiCommandDispatcher::GetTrafficInfo(UiCommandCall& call) {
    if (m_links.stationInfo != nullptr) m_links.stationInfo->GetTrafficInfo(call.cp949.c_str());
    return false;
}

bool CUiCommandDispatcher::GetNextStations(UiCommandCall& call) {
    std::u16string& out = call.answer;
    if (m_links.network == nullptr) return true;
    std::vector<std::int32_t> lines;
    std::vector<std::string> stations;
    m_links.network->GetNextStations(call.cp949.c_str(), lines, stations);
    for (std::size_t i = 0; i < stations.size() && i < lines.size(); ++i) {
        if (!out.empty()) out += u'^';
        std::u16string name = ToUtf16(stations[i]);
        if (name.size() > kNextStationNameChars) name.resize(kNextStationNameChars);
        out += Decimal(lines[i]);
        out += u',';
        out += name;
    }
    return true;
}

bool CUiCommandDispatcher::GetTimeInfo(UiCommandCall& call) {
    if (m_links.stationInfo != nullptr) m_links.stationInfo->GetTimeInfo(call.cp949.c_str());
    return false;
}

bool CUiCommandDispatcher::PlayBell(UiCommandCall& call) {
    call.answer = u"NO";
    if (m_links.bells == nullptr) return true;
    const int index = ParseAngleText(CommandField(call.argument, 0));
    const int volume = ParseAngleText(CommandField(call.argument, 1));
    if (m_links.bells->RequestBell(index, volume, g_strMenuBarId)) call.answer = u"OK";
    return true;
}

bool CUiCommandDispatcher::StopBell(UiCommandCall&) {
    if (m_links.bells != nullptr) m_links.bells->StopBell();
    return false;
}

bool CUiCommandDispatcher::PlayVibration(UiCommandCall& call) {
    // The content counts effects from 1, the device from 0.
    if (m_links.vibe != nullptr) m_links.vibe->PlayEffect(ParseAngleText(call.argument) - 1);
    return false;
}

bool CUiCommandDispatcher::StopVibration(UiCommandCall&) {
    if (m_links.vibe != nullptr) m_links.vibe->StopAll();
    return false;
}

bool CUiCommandDispatcher::SetScreenStatus(UiCommandCall& call) {
    m_screenStatus.assign(call.argument.substr(0, std::min(call.argument.size(), kScreenStatusMaxChars)));
    if (m_screenStatus == kAlarmNumericScreen && m_links.host != nullptr) m_links.host->ArmKeypadTapTimer();
    ChangeMenuBar(m_screenStatus);
    return false;
}

bool CUiCommandDispatcher::SetFlashCanvasMode(UiCommandCall& call) {
    if (m_links.rotation != nullptr) m_links.rotation->SetFlashCanvasMode(call.argument);
    return false;
}

bool CUiCommandDispatcher::ExistStation(UiCommandCall& call) {
    // The phone's program gave this name the canvas-mode handler and no answer. Here it asks what
    // its name says, answered with the name the station has in the network (empty for none): the
    // lookup is in the code page, which drops the characters it cannot hold, and the content
    // takes the station by the name answered, not by the text it sent. The name as typed may
    // carry blanks around it (and what the code page dropped may have stood between them and the
    // name) and full-width forms where the name has plain ones.
    const std::string name = PlainStationName(call.cp949);
    const CStationNode* station = m_links.network != nullptr ? m_links.network->FindStation(name.c_str()) : nullptr;
    if (station != nullptr && station->Name() != nullptr) call.answer = ToUtf16(station->Name());
    return true;
}

bool CUiCommandDispatcher::HideSip(UiCommandCall&) {
    if (m_links.host != nullptr) m_links.host->ForceInputPanelDown();
    return false;
}

bool CUiCommandDispatcher::PlayTouchEffect(UiCommandCall& call) {
    call.answer = u"NO";
    if (m_links.platform == nullptr) return true;
    const std::u16string_view kind = CommandField(call.argument, 0, true);
    const std::u16string_view name = CommandField(call.argument, 1, true);
    const int effect = kind == u"vibe" ? kTouchEffectVibe : kTouchEffectSound;
    if (::PlayTouchEffect(*m_links.platform, name, effect)) call.answer = u"OK";
    return true;
}

bool CUiCommandDispatcher::SetLocation(UiCommandCall& call) {
    // Another city builds its network and its station index anew.
    ::SetLocation(call.cp949.c_str(), m_links.location);
    return false;
}

bool CUiCommandDispatcher::GotoStationSearch(UiCommandCall&) {
    ChangeMenuBar(u"findstation");
    return false;
}

bool CUiCommandDispatcher::GotoRecentSearch(UiCommandCall&) {
    ChangeMenuBar(u"recentsearch");
    return false;
}

bool CUiCommandDispatcher::GotoArrivalAlarm(UiCommandCall&) {
    ChangeMenuBar(u"arrivalalarm");
    return false;
}

bool CUiCommandDispatcher::GetLineNumbers(UiCommandCall& call) {
    std::vector<std::uint32_t> lines;
    if (m_links.network != nullptr) m_links.network->GetStationLines(call.cp949.c_str(), lines);
    if (lines.empty()) {
        call.answer = u"0";
        return true;
    }
    for (const std::uint32_t line : lines) {
        if (!call.answer.empty()) call.answer += u'^';
        call.answer += Decimal(line);
    }
    return true;
}

bool CUiCommandDispatcher::ExpressTimeInfo(UiCommandCall& call) {
    if (m_links.stationInfo == nullptr) return true;
    const std::u16string description(call.argument);
    call.answer = m_links.stationInfo->GetExpressTimeInfo(description.c_str());
    return true;
}

bool CUiCommandDispatcher::Exit(UiCommandCall& call) {
    // The popup menu owns the soft keys while it is open: an exit then would leave it behind.
    if (m_popupMenu) return false;
    if (m_links.settings != nullptr) {
        m_links.settings->SetZoom(ToCp949(CommandField(call.argument, 0)));
        const auto position = [&](std::size_t field) {
            const std::int32_t v = ParseAngleText(CommandField(call.argument, field));
            return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
        };
        m_links.settings->x = position(1);
        m_links.settings->y = position(2);
        m_links.settings->Save();
    }
    if (m_links.host != nullptr) m_links.host->ArmExitTimer();
    return false;
}

bool CUiCommandDispatcher::TextLimitCommand(UiCommandCall& call) {
    m_textLimit = ParseAngleText(call.argument);
    const bool accepted = m_links.host != nullptr && m_links.host->LimitEditText(m_textLimit);
    call.answer = accepted ? u"YES" : u"NO";
    return true;
}

bool CUiCommandDispatcher::MenuPopupOn(UiCommandCall&) {
    SetPopup(true);
    return false;
}

bool CUiCommandDispatcher::MenuPopupOff(UiCommandCall&) {
    SetPopup(false);
    return false;
}

bool CUiCommandDispatcher::SetTouchFeedback(UiCommandCall& call) {
    // "SOUND^VIBRATION", each "1" for on or "0" for off; any other text leaves that switch on, as
    // the content's switches are before it says anything.
    m_contentTouchSound = CommandField(call.argument, 0, false) != u"0";
    m_contentTouchVibe = CommandField(call.argument, 1, false) != u"0";
    return false;
}

void CUiCommandDispatcher::SetPopup(bool on) {
    m_popupMenu = on;
    if (m_links.host != nullptr && g_strMenuBarId == kMainScreenId) m_links.host->ShowDoneButton(m_popupMenu);
}

void CUiCommandDispatcher::ChangeMenuBar(std::u16string_view screen) {
    if (m_links.rotation != nullptr) m_links.rotation->ChangeMenuBar(screen);
}
