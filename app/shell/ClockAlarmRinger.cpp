#include "app/shell/ClockAlarmRinger.h"

#include "app/shell/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mp3drm/mp3drm.h"
#include "platform/utf.h"

namespace {

constexpr std::int64_t kMinuteMs = 60000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// 1970-01-01 was a Thursday.
constexpr std::int64_t kEpochWeekday = 4;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t NowMs(platform::Clock& clock) { return platform::epoch_ms_from_local_time(clock.local_time()); }

}  // namespace

std::int64_t NextClockAlarmTime(const ClockAlarmRecord& record, std::int64_t afterMs) {
    if (record.use == 0 || record.permanent != 0) return -1;
    if (record.hour < 0 || record.hour > 23 || record.minute < 0 || record.minute > 59) return -1;
    const std::uint32_t mask = static_cast<std::uint32_t>(record.repeatMask) & 0x7F;
    // A mask of bits that are no weekdays names no day to ring on.
    if (record.repeatMask != 0 && mask == 0) return -1;
    const std::int64_t firstDay = FloorDiv(afterMs, kDayMs);
    // Eight days: the alarm's weekday may be today, already past, and so next week.
    for (std::int64_t day = firstDay; day <= firstDay + 7; ++day) {
        const std::int64_t weekday = ((day + kEpochWeekday) % 7 + 7) % 7;
        if (mask != 0 && (mask & (1u << weekday)) == 0) continue;
        const std::int64_t at = ClockAlarmMoment(day, record.hour, record.minute);
        if (at > afterMs) return at;
    }
    return -1;
}

namespace {

// The record's day when it has a date of the calendar.
bool RingDay(const ClockAlarmRecord& record, std::int64_t* day) {
    return record.ringDate != 0 && ClockAlarmDay(record.ringDate, day);
}

}  // namespace

std::int64_t ArrivalAlarmTime(const ClockAlarmRecord& record, std::int64_t seenMs) {
    const std::int64_t next = NextClockAlarmTime(record, seenMs);
    if (next < 0) return -1;
    std::int64_t day = 0;
    if (RingDay(record, &day)) return ClockAlarmMoment(day, record.hour, record.minute);
    return next - seenMs <= kDayMs ? next : seenMs;
}

std::u16string ClockAlarmNotice(const ClockAlarmRecord& record) {
    // The time as every screen shows it: the half of the day, then the hour of the 12-hour clock
    // (12 for noon and midnight) and the minute in two digits.
    const int hour = static_cast<int>(record.hour);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d", hour % 12 == 0 ? 12 : hour % 12, static_cast<int>(record.minute));
    // Each line is written as the message-box program shows it; '^' between them breaks the line.
    std::u16string notice =
        NotiqLiteralText((hour < 12 ? u"오전 " : u"오후 ") + platform::utf8_to_utf16(clock) + u" 알람");
    if (!record.name.empty()) notice += u"^" + NotiqLiteralText(record.name);
    return notice;
}

CClockAlarmRinger::CClockAlarmRinger(const platform::Platform& platform, CMp3Library& library, CArrivalAlarm& alarm,
                                     Notify notify, Rang rang)
    : m_platform(platform), m_library(library), m_alarm(alarm), m_notify(std::move(notify)), m_rang(std::move(rang)) {
    m_startedAt = NowMs(*m_platform.clock);
    m_checkedThrough = m_startedAt;
    m_platform.registry->notify_callback(platform::HKEY_CURRENT_USER, kClockAlarmStoreKey, kClockAlarmChangedValue,
                                         &OnStoreChanged, reinterpret_cast<std::uintptr_t>(this), &m_storeNotify);
    Reload();
}

CClockAlarmRinger::~CClockAlarmRinger() {
    if (m_storeNotify != 0) m_platform.registry->close_notification(m_storeNotify);
    if (m_timer != 0) m_platform.windows->kill_timer(platform::WindowHandle::none, m_timer);
}

void CClockAlarmRinger::OnStoreChanged(platform::RegNotify, std::uintptr_t userData, const std::uint8_t* data,
                                       std::uint32_t size) {
    auto* ringer = reinterpret_cast<CClockAlarmRinger*>(userData);
    // The count of a set of the program's own comes with the record it saved, which is all that
    // changed: that one is taken as it is. Any other count (the clock's, a switching off) reads
    // the store whole.
    const ClockAlarmRecord* saved = nullptr;
    if (data != nullptr && size == 4) {
        const std::uint32_t changed = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                                      (static_cast<std::uint32_t>(data[2]) << 16) |
                                      (static_cast<std::uint32_t>(data[3]) << 24);
        saved = ringer->m_alarm.SavingChange(changed);
    }
    ringer->Look(saved);
}

void CClockAlarmRinger::Reload() { Look(nullptr); }

void CClockAlarmRinger::Take(const ClockAlarmRecord& record) {
    const auto at = std::lower_bound(
        m_alarms.begin(), m_alarms.end(), record.id,
        [](const std::unique_ptr<ClockAlarmRecord>& stored, std::int32_t id) { return stored->id < id; });
    if (at != m_alarms.end() && (*at)->id == record.id) {
        **at = record;
    } else {
        m_alarms.insert(at, std::make_unique<ClockAlarmRecord>(record));
    }
}

void CClockAlarmRinger::Look(const ClockAlarmRecord* saved) {
    // The ringer's own switching off changes the store, and so does what a ringing alarm starts
    // (the content, told it rang, may set another): a change heard while a look runs is read
    // once that look is over, never by a look inside it.
    if (m_busy) {
        m_changedMeanwhile = true;
        return;
    }
    m_busy = true;
    // A clock set back since the last look is lived again from its new time: an alarm set in the
    // stretch lived again is still ahead, not passed. (Those rung or switched off are done with.)
    m_checkedThrough = std::min(m_checkedThrough, NowMs(*m_platform.clock));
    // Each round switches off only alarms no earlier round handled, so the rounds end.
    do {
        m_changedMeanwhile = false;
        if (saved != nullptr) {
            Take(*saved);
            saved = nullptr;
        } else {
            m_alarms = ReadClockAlarms(*m_platform.registry, m_platform.clock->local_time());
        }
        Settle();
    } while (m_changedMeanwhile);
    m_busy = false;
    Arm();
}

void CClockAlarmRinger::Settle() {
    // Copies: switching an alarm off changes the store, which reloads the list.
    std::vector<ClockAlarmRecord> passed;
    std::vector<ClockAlarmRecord> undated;
    for (const auto& record : m_alarms) {
        const std::int64_t at = ArrivalAlarmTime(*record, m_startedAt);
        std::int64_t day = 0;
        if (at < 0 || m_alarm.AlarmDone(record->id, at)) continue;
        if (at <= m_checkedThrough) {
            passed.push_back(*record);
        } else if (!RingDay(*record, &day)) {
            undated.push_back(*record);
            undated.back().ringDate = ClockAlarmDateAt(at);
        }
    }
    // Dated as it is taken, so a later start knows its day. Not a change of the clock's values:
    // "Changed" stays.
    for (const ClockAlarmRecord& record : undated) {
        ClockAlarmRecord stored = record;
        if (!stored.Load(*m_platform.registry)) continue;
        stored.ringDate = record.ringDate;
        stored.Save(*m_platform.registry);
    }
    // Where the store cannot be written they stay switched on, and are still never rung: their
    // time is behind every look to come.
    for (const ClockAlarmRecord& record : passed) {
        m_alarm.NoteAlarmDone(record, ArrivalAlarmTime(record, m_startedAt), false);
        SwitchOff(record, false);
    }
}

void CClockAlarmRinger::Arm() {
    m_nextRing = -1;
    for (const auto& record : m_alarms) {
        const std::int64_t at = ArrivalAlarmTime(*record, m_startedAt);
        if (at > m_checkedThrough && (m_nextRing < 0 || at < m_nextRing)) m_nextRing = at;
    }
    if (m_timer != 0) m_platform.windows->kill_timer(platform::WindowHandle::none, m_timer);
    m_timer = 0;
    if (m_nextRing < 0) return;
    const std::int64_t now = NowMs(*m_platform.clock);
    const std::int64_t wait = std::clamp<std::int64_t>(m_nextRing - now, 1, kClockAlarmMaxWaitMs);
    m_timer = m_platform.windows->set_timer(platform::WindowHandle::none, 0, static_cast<std::uint32_t>(wait),
                                            &TimerProc, this);
}

void CClockAlarmRinger::TimerProc(void* context, platform::WindowHandle, std::uint32_t, std::uintptr_t, std::uint32_t) {
    static_cast<CClockAlarmRinger*>(context)->OnTimer();
}

void CClockAlarmRinger::OnTimer() {
    // A look already running (a ringing alarm's notice holds it) re-arms the timer when it ends.
    if (m_busy) return;
    m_busy = true;
    const std::int64_t now = NowMs(*m_platform.clock);
    // Each look covers the time since the last one. A clock set back rings nothing then, and the
    // looks go on from the new time; an alarm that rang is switched off, so the stretch lived
    // again rings only what has not rung.
    if (now > m_checkedThrough) {
        // Copies: the list is read again once the store changed.
        std::vector<ClockAlarmRecord> due;
        for (const auto& record : m_alarms) {
            const std::int64_t at = ArrivalAlarmTime(*record, m_startedAt);
            if (at > m_checkedThrough && at <= now && !m_alarm.AlarmDone(record->id, at)) due.push_back(*record);
        }
        for (const ClockAlarmRecord& record : due) Ring(record);
    }
    m_checkedThrough = now;
    m_busy = false;
    if (m_changedMeanwhile) {
        Reload();
    } else {
        Arm();
    }
}

void CClockAlarmRinger::SwitchOff(const ClockAlarmRecord& record, bool rang) {
    // The store's record as it is now: only its switch (and whether it rang) changes.
    ClockAlarmRecord stored = record;
    if (!stored.Load(*m_platform.registry)) return;
    stored.use = 0;
    stored.rang = rang;
    SaveClockAlarmChange(*m_platform.registry, stored);
}

void CClockAlarmRinger::Ring(const ClockAlarmRecord& record) {
    if (m_platform.debug != nullptr) {
        char clock[8];
        std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(record.hour), static_cast<int>(record.minute));
        std::string line = std::string("alarm: ") + clock + " " + platform::utf16_to_utf8(record.name);
        line += record.soundProfile == kClockAlarmVibrateOnly
                    ? " (vibration)"
                    : " (" + platform::utf16_to_utf8(record.ringToneName) + ")";
        m_platform.debug->write(line);
    }
    if (record.soundProfile != kClockAlarmVibrateOnly) PlayBell(record);
    // Rung once whatever the store makes of its switching off: a store that takes the write
    // without keeping it (or cannot be written at all) does not make it ring again, and its page
    // says it rang.
    m_alarm.NoteAlarmDone(record, ArrivalAlarmTime(record, m_startedAt), true);
    // An arrival alarm rings once, at the time it was set for: the clock's weekly repeat would ring
    // it again a week later. Switched off before the notice, which holds the program until it is
    // closed.
    SwitchOff(record, true);
    if (m_rang) m_rang(record);
    // Told after the bell started, so it sounds while the notice shows.
    if (m_notify) m_notify(ClockAlarmNotice(record));
}

void CClockAlarmRinger::PlayBell(const ClockAlarmRecord& record) {
    m_library.Stop();
    m_library.Close();
    std::u16string path = record.ringTonePath;
    // A ringtone that has gone since the alarm was set gives way to the first one.
    if (m_library.Open(path) != mp3drm::kOk) {
        if (!m_alarm.GetRingtonePath(0, &path) || m_library.Open(path) != mp3drm::kOk) return;
    }
    const std::int32_t volume = std::clamp<std::int32_t>(record.volume, 0, 4) + 1;
    if (m_library.OpenAlarmEdit(path, volume) == mp3drm::kOk) m_library.Play(0, 0);
}
