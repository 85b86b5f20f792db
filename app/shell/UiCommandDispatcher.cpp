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

bool Equals(std::u16string_view a, const char16_t* b) { return a == std::u16string_view(b); }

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

std::uint32_t CommandHostWork(std::u16string_view command) {
    // Each costs about one write of the store: a store write, a file read, or the clock's store
    // read in one pass (with the alarm written as one unit for SET_ARRIVAL_ALARM: 3.5 ms of a
    // release build's CPU time with ten alarms stored).
    for (const char16_t* name : {u"SET_ARRIVAL_ALARM", u"GET_ARRIVAL_ALARM", u"ADD_RECENT_SEARCH", u"GET_GATE_INFO",
                                 u"GET_TRAFFIC_INFO", u"GET_TIME_INFO", u"PLAY_BELL"}) {
        if (Equals(command, name)) return kSubwayStoreWork;
    }
    return 0;
}

namespace {

// An arrival alarm belongs to the city of the route whose arrival it is: the network's, as the
// alarm page shows only a route of the city loaded.
std::int32_t ArrivalAlarmCity(const UiCommandLinks& links) {
    return links.network != nullptr ? static_cast<std::int32_t>(links.network->City()) : 0;
}

}  // namespace

CUiCommandDispatcher::CUiCommandDispatcher(const UiCommandLinks& links) : m_links(links) {}

std::uint32_t CUiCommandDispatcher::HostWork(std::u16string_view command) const {
    // A search that wrote nothing costs what any command costs: its station's look-up in the
    // network takes about what the engine charges for the command itself.
    return m_searchUnwritten ? 0 : CommandHostWork(command);
}

bool CUiCommandDispatcher::Dispatch(std::u16string_view command, std::u16string_view argument, std::u16string* result) {
    m_searchUnwritten = false;
    const std::string cp949 = ToCp949(argument);
    auto answer = [result](std::u16string text) {
        if (result != nullptr) *result = std::move(text);
        return true;
    };

    // The table's order: the first equal name runs.
    if (Equals(command, u"SEARCH_STATIONS")) {
        SearchStations(cp949);
    } else if (Equals(command, u"SEARCH_PATH")) {
        if (m_links.network != nullptr) m_links.network->RequestRouteSearch(cp949.c_str());
    } else if (Equals(command, u"ADD_RECENT_SEARCH")) {
        m_searchUnwritten = !AddRecentSearch(argument);
    } else if (Equals(command, u"SET_ARRIVAL_ALARM")) {
        // The phone's command answered nothing. Here an alarm the clock's store refused is answered
        // "NO" and one that rings in this run only (a registry that keeps nothing) "UNSAVED", so
        // the screen never says an alarm is set that will not ring.
        if (m_links.alarm != nullptr) {
            switch (m_links.alarm->SetArrivalAlarm(ArrivalAlarmCity(m_links))) {
                case ArrivalAlarmOutcome::kNotSet:
                    return answer(u"NO");
                case ArrivalAlarmOutcome::kSetForThisRun:
                    return answer(u"UNSAVED");
                case ArrivalAlarmOutcome::kSet:
                    break;
            }
        }
    } else if (Equals(command, u"GET_ARRIVAL_ALARM")) {
        // Not among the phone's commands, whose alarm page knew only the alarms of its own run:
        // the alarm stored for the arrival named, so the page shows it after a restart too.
        return answer(m_links.alarm != nullptr ? m_links.alarm->StoredAlarm(argument, ArrivalAlarmCity(m_links))
                                               : std::u16string());
    } else if (Equals(command, u"GET_GATE_INFO")) {
        if (m_links.stationInfo != nullptr) m_links.stationInfo->GetGateInfo(cp949.c_str());
    } else if (Equals(command, u"GET_TRAFFIC_INFO")) {
        if (m_links.stationInfo != nullptr) m_links.stationInfo->GetTrafficInfo(cp949.c_str());
    } else if (Equals(command, u"GET_NEXT_STATIONS")) {
        return answer(NextStations(cp949));
    } else if (Equals(command, u"GET_TIME_INFO")) {
        if (m_links.stationInfo != nullptr) m_links.stationInfo->GetTimeInfo(cp949.c_str());
    } else if (Equals(command, u"PLAY_BELL")) {
        return answer(PlayBell(argument));
    } else if (Equals(command, u"STOP_BELL")) {
        if (m_links.bells != nullptr) m_links.bells->StopBell();
    } else if (Equals(command, u"PLAY_VIBRATION")) {
        // The content counts effects from 1, the device from 0.
        if (m_links.vibe != nullptr) m_links.vibe->PlayEffect(ParseAngleText(argument) - 1);
    } else if (Equals(command, u"STOP_VIBRATION")) {
        if (m_links.vibe != nullptr) m_links.vibe->StopAll();
    } else if (Equals(command, u"SET_SCREEN_STATUS")) {
        SetScreenStatus(argument);
    } else if (Equals(command, u"SET_FLASH_CANVAS_MODE")) {
        if (m_links.rotation != nullptr) m_links.rotation->SetFlashCanvasMode(argument);
    } else if (Equals(command, u"EXIST_STATION")) {
        // The phone's program gave this name the canvas-mode handler and no answer. Here it asks
        // what its name says, answered with the name the station has in the network (empty for
        // none): the lookup is in the code page, which drops the characters it cannot hold, and
        // the content takes the station by the name answered, not by the text it sent.
        return answer(StationName(cp949));
    } else if (Equals(command, u"HIDE_SIP")) {
        if (m_links.host != nullptr) m_links.host->ForceInputPanelDown();
    } else if (Equals(command, u"PLAY_TOUCH_EFFECT")) {
        return answer(PlayTouchEffectCommand(argument));
    } else if (Equals(command, u"SET_LOCATION")) {
        SetLocation(cp949.c_str(), m_links.location);
    } else if (Equals(command, u"GOTO_STATION_SEARCH")) {
        ChangeMenuBar(u"findstation");
    } else if (Equals(command, u"GOTO_RECENT_SEARCH")) {
        ChangeMenuBar(u"recentsearch");
    } else if (Equals(command, u"GOTO_ARRIVAL_ALARM")) {
        ChangeMenuBar(u"arrivalalarm");
    } else if (Equals(command, u"GET_LINE_NUM")) {
        return answer(LineNumbers(cp949));
    } else if (Equals(command, u"EXPRESS_TIMEINFO")) {
        if (m_links.stationInfo == nullptr) return answer(u"");
        const std::u16string description(argument);
        return answer(m_links.stationInfo->GetExpressTimeInfo(description.c_str()));
    } else if (Equals(command, u"EXIT")) {
        Exit(argument);
    } else if (Equals(command, u"TEXT_LIMIT")) {
        return answer(TextLimitCommand(argument));
    } else if (Equals(command, u"MENU_POPUP_ON") || Equals(command, u"MENU_POPUP_OFF")) {
        m_popupMenu = Equals(command, u"MENU_POPUP_ON");
        if (m_links.host != nullptr && g_strMenuBarId == kMainScreenId) m_links.host->ShowDoneButton(m_popupMenu);
    } else {
        return answer(kUnknownCommandResult);
    }
    return false;
}

void CUiCommandDispatcher::SearchStations(const std::string& cp949) {
    // The line-filter field 101 asks for the stations of the recent searches: that index is
    // rebuilt from the list first, so it follows every change of the list.
    const std::u16string argument = ToUtf16(cp949);
    if (CommandField(argument, 1) == u"101") {
        if (m_links.recentStations == nullptr) return;
        if (m_links.network != nullptr && m_links.recent != nullptr)
            RefillRecentStationIndex(*m_links.recentStations, *m_links.network, *m_links.recent);
        m_links.recentStations->Search(cp949.c_str());
    } else if (m_links.allStations != nullptr) {
        m_links.allStations->Search(cp949.c_str());
    }
}

bool CUiCommandDispatcher::AddRecentSearch(std::u16string_view argument) {
    if (m_links.recent == nullptr) return false;
    // The station is the second field, read into a buffer of 510 bytes; the first is not used.
    std::string station = ToCp949(CommandField(argument, 1, true));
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
    return m_links.recent->AddSearch(entry);
}

std::u16string CUiCommandDispatcher::NextStations(const std::string& cp949) const {
    std::u16string out;
    if (m_links.network == nullptr) return out;
    std::vector<std::int32_t> lines;
    std::vector<std::string> stations;
    m_links.network->GetNextStations(cp949.c_str(), lines, stations);
    for (std::size_t i = 0; i < stations.size() && i < lines.size(); ++i) {
        if (!out.empty()) out += u'^';
        std::u16string name = ToUtf16(stations[i]);
        if (name.size() > kNextStationNameChars) name.resize(kNextStationNameChars);
        out += Decimal(lines[i]);
        out += u',';
        out += name;
    }
    return out;
}

std::u16string CUiCommandDispatcher::StationName(const std::string& cp949) const {
    // The name as typed may carry blanks around it (and what the code page dropped may have stood
    // between them and the name) and full-width forms where the name has plain ones.
    const std::string name = PlainStationName(cp949);
    const CStationNode* station = m_links.network != nullptr ? m_links.network->FindStation(name.c_str()) : nullptr;
    return station != nullptr && station->Name() != nullptr ? ToUtf16(station->Name()) : std::u16string();
}

std::u16string CUiCommandDispatcher::LineNumbers(const std::string& cp949) const {
    std::vector<std::uint32_t> lines;
    if (m_links.network != nullptr) m_links.network->GetStationLines(cp949.c_str(), lines);
    if (lines.empty()) return u"0";
    std::u16string out;
    for (const std::uint32_t line : lines) {
        if (!out.empty()) out += u'^';
        out += Decimal(line);
    }
    return out;
}

std::u16string CUiCommandDispatcher::PlayBell(std::u16string_view argument) {
    if (m_links.bells == nullptr) return u"NO";
    const int index = ParseAngleText(CommandField(argument, 0));
    const int volume = ParseAngleText(CommandField(argument, 1));
    return m_links.bells->RequestBell(index, volume, g_strMenuBarId) ? u"OK" : u"NO";
}

std::u16string CUiCommandDispatcher::PlayTouchEffectCommand(std::u16string_view argument) {
    if (m_links.platform == nullptr) return u"NO";
    const std::u16string_view kind = CommandField(argument, 0, true);
    const std::u16string_view name = CommandField(argument, 1, true);
    const int effect = kind == u"vibe" ? kTouchEffectVibe : kTouchEffectSound;
    return PlayTouchEffect(*m_links.platform, name, effect) ? u"OK" : u"NO";
}

void CUiCommandDispatcher::SetScreenStatus(std::u16string_view argument) {
    m_screenStatus.assign(argument.substr(0, std::min(argument.size(), kScreenStatusMaxChars)));
    if (m_screenStatus == kAlarmNumericScreen && m_links.host != nullptr) m_links.host->ArmKeypadTapTimer();
    ChangeMenuBar(m_screenStatus);
}

void CUiCommandDispatcher::Exit(std::u16string_view argument) {
    // The popup menu owns the soft keys while it is open: an exit then would leave it behind.
    if (m_popupMenu) return;
    if (m_links.settings != nullptr) {
        m_links.settings->SetZoom(ToCp949(CommandField(argument, 0)));
        const auto position = [&](std::size_t field) {
            const std::int32_t v = ParseAngleText(CommandField(argument, field));
            return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
        };
        m_links.settings->x = position(1);
        m_links.settings->y = position(2);
        m_links.settings->Save();
    }
    if (m_links.host != nullptr) m_links.host->ArmExitTimer();
}

std::u16string CUiCommandDispatcher::TextLimitCommand(std::u16string_view argument) {
    m_textLimit = ParseAngleText(argument);
    const bool accepted = m_links.host != nullptr && m_links.host->LimitEditText(m_textLimit);
    return accepted ? u"YES" : u"NO";
}

void CUiCommandDispatcher::ChangeMenuBar(std::u16string_view screen) {
    if (m_links.rotation != nullptr) m_links.rotation->ChangeMenuBar(screen);
}
