#include "app/shell/ArrivalAlarm.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "lumiq/codepage.h"

namespace {

// The phone converted the time text into a buffer of this many bytes, zero included.
constexpr int kTimeTextBytes = 10;

// atoi as the phone's runtime reads a field: blanks, a sign, digits; saturating instead of
// overflowing.
int ReadDecimal(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = std::min<long long>(value * 10 + (field[i] - '0'), INT_MAX);
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool ParseArrivalAlarmTime(std::u16string_view text, AlarmClockTime* time) {
    char bytes[kTimeTextBytes] = {};
    // The conversion stops before a character that no longer fits and always terminates.
    WideChar2MultiByte(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX)), bytes,
                       kTimeTextBytes);
    const std::string_view converted(bytes, std::strlen(bytes));

    const bool morning = converted.size() >= 2 && converted[0] == 'A' && converted[1] == 'M';
    const std::string_view clock = converted.size() > 3 ? converted.substr(3) : std::string_view();
    int hour = 0;
    int minute = 0;
    const std::size_t colon = clock.find(':');
    if (colon != std::string_view::npos) {
        hour = ReadDecimal(clock.substr(0, colon));
        const std::string_view rest = clock.substr(colon + 1);
        minute = ReadDecimal(rest.substr(0, rest.find(':')));
    }
    // 12 AM is midnight and 12 PM noon.
    if (morning) {
        if (hour >= 12) hour -= 12;
    } else {
        hour += 12;
        if (hour >= 24) hour -= 12;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    time->hour = hour;
    time->minute = minute;
    return true;
}

std::int32_t ClockSnoozeCode(int snooze) {
    if (snooze == 0) return 0;
    return snooze == 10 ? 2 : 1;
}

std::int32_t ClockRepeatFreqCode(int snoozeCount) {
    switch (snoozeCount) {
        case 0:
            return -1;
        case 2:
            return 1;
        case 3:
            return 2;
        case 5:
            return 3;
        case 10:
            return 4;
        default:
            return 0;
    }
}

std::int32_t ClockVolumeCode(int volume) {
    switch (volume) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 3;
        case 5:
            return 4;
        default:
            return 2;
    }
}

std::int32_t ClockSoundProfileCode(int bellMode) {
    switch (bellMode) {
        case 1:
            return 0;
        case 2:
            return 1;
        default:
            return 2;
    }
}

CArrivalAlarm::CArrivalAlarm(const platform::Platform& platform) : m_platform(platform) {}

void CArrivalAlarm::SetRingtoneList(std::vector<RingtoneEntry> ringtones, int builtInCount) {
    m_ringtones = std::move(ringtones);
    m_builtInCount = std::clamp(builtInCount, 0, GetRingtoneCount());
}

bool CArrivalAlarm::GetRingtoneName(int n, std::u16string* name) const {
    if (n < 0 || n >= GetRingtoneCount()) return false;
    *name = m_ringtones[static_cast<std::size_t>(n)].displayName;
    return true;
}

bool CArrivalAlarm::GetRingtonePath(int n, std::u16string* path) const {
    *path = n < m_builtInCount ? kBuiltinRingtoneFolder : kStoreRingtoneFolder;
    if (n < 0 || n >= GetRingtoneCount()) return false;
    *path += m_ringtones[static_cast<std::size_t>(n)].fileName;
    return true;
}

ArrivalAlarmOutcome CArrivalAlarm::SetArrivalAlarm() {
    AlarmClockTime time;
    if (!ParseArrivalAlarmTime(m_settings.time, &time)) {
        if (m_platform.debug != nullptr)
            m_platform.debug->write("[ArrivalAlarm] alarm time is no time of day; not set");
        return ArrivalAlarmOutcome::kNotSet;
    }
    const platform::LocalTime now = m_platform.clock->local_time();
    ClockAlarmRecord record(now);
    record.name = m_settings.title;
    record.hour = time.hour;
    record.minute = time.minute;
    // The record rings on the weekdays of its mask, today's. A time of day already begun today
    // (this minute too) would then first ring a week later: it rings tomorrow instead, the next
    // time the clock shows it, as the alarm screen says. Its date says which day that is: it
    // rings then and on no other day.
    const bool tomorrow = time.hour * 60 + time.minute <= now.hour * 60 + now.minute;
    if (tomorrow) record.repeatMask = static_cast<std::int32_t>(1u << ((now.day_of_week + 1) % 7));
    record.ringDate = ClockAlarmDate(platform::days_from_civil(now.year, now.month, now.day) + (tomorrow ? 1 : 0));
    record.snooze = ClockSnoozeCode(m_settings.snooze);
    record.repeatFreq = ClockRepeatFreqCode(m_settings.snoozeCount);
    record.volume = ClockVolumeCode(m_settings.volume);
    record.soundProfile = ClockSoundProfileCode(m_settings.bellMode);
    GetRingtonePath(m_settings.soundIndex, &record.ringTonePath);
    if (!GetRingtoneName(m_settings.soundIndex, &record.ringToneName)) record.ringToneName.clear();
    record.vibrate = m_settings.vibrationIndex;

    LoadClockAlarms(*m_platform.registry, now, m_clockAlarms);
    // The program rings each arrival alarm once and then switches it off: one still switched on
    // has not rung. Of several (stored before alarms were corrected in place) the newest is taken.
    bool saved = false;
    ClockAlarmRecord* pending = nullptr;
    for (auto it = m_clockAlarms.rbegin(); it != m_clockAlarms.rend() && pending == nullptr; ++it) {
        if ((*it)->permanent == 0 && (*it)->use != 0 && (*it)->name == record.name) pending = it->get();
    }
    if (pending != nullptr) {
        record.id = pending->id;
        saved = record.Save(*m_platform.registry);
        if (saved) {
            *pending = record;
            BumpClockAlarmChanged(*m_platform.registry);
        }
    } else {
        AddClockAlarm(*m_platform.registry, m_clockAlarms, record, &saved);
    }
    if (!saved) return ArrivalAlarmOutcome::kNotSet;
    return m_registryKept ? ArrivalAlarmOutcome::kSet : ArrivalAlarmOutcome::kSetForThisRun;
}
