#pragma once

// Ringing the clock's alarms. On the phone the clock application rang the records of its alarm
// store; here the program does it while it runs: it reads the store at start and again whenever
// "Changed" moves (but for the move of a set of the program's own, which hands it the one record
// it saved), and at each alarm's time it writes "alarm: HH:MM NAME" to the debug output and plays
// the alarm's ringtone through the MP3 player library.
//
// The records that ring are the arrival alarms the program set (the clock's own are its permanent
// slots), and an arrival alarm rings at most once, at the one time it was set for: its date
// (kept beside the store) and its hour and minute. When it has rung, the program switches it off
// ("Use" 0, saved, "Changed" bumped), where the clock would ring it again on its weekday; an
// alarm whose time passed while the program was not running is switched off the same way when
// the program next reads the store, without ringing late.
//
// A record rings when it is switched on ("Use" non-zero) and is not one of the clock's own
// permanent slots ("Permanent" non-zero). A record without a date (set before dates were kept)
// rings at its next time by the weekdays of "RepeatMask" (every day when the mask is empty) when
// that comes within a day of the program's start, and is dated so; otherwise its time has passed.
// Its "Sound Profile" 1 (vibration only) rings without the bell, as this device has no vibration
// motor; its "Volume" code 0 to 4 is the bell volume 1 to 5. A ringing alarm is also told on
// screen (the clock showed its alarms), so a machine without sound still says which one rang.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/ArrivalAlarm.h"
#include "app/shell/BellPlayer.h"
#include "app/shell/ClockAlarmRecord.h"
#include "platform/platform.h"

// The longest the ringer sleeps before it looks at the clock again, so a clock set forward or
// back is noticed within this time.
inline constexpr std::uint32_t kClockAlarmMaxWaitMs = 60000;
// The event that tells the content an alarm rang, with the alarm's name (its title) as its text.
inline constexpr char16_t kArrivalAlarmRangEvent[] = u"ARRIVAL_ALARM_RANG";
// The clock's "Sound Profile" of an alarm that only vibrates.
inline constexpr std::int32_t kClockAlarmVibrateOnly = 1;

// The first moment after `afterMs` (local epoch milliseconds) at which `record` rings; -1 when
// it never rings (switched off, a permanent slot, no time of day, or no weekday in its mask).
std::int64_t NextClockAlarmTime(const ClockAlarmRecord& record, std::int64_t afterMs);

// The one moment an arrival alarm rings (local epoch milliseconds), which may have passed: its
// date's hour and minute. A record without a date is taken as set for its next time after
// `seenMs` (when the program first saw it) if that comes within a day, as every arrival alarm is
// set at most a day ahead; one whose next time is further off was set for a time before, and
// `seenMs` is returned. -1 when it never rings (NextClockAlarmTime's records, or a date that is
// no date of the calendar).
std::int64_t ArrivalAlarmTime(const ClockAlarmRecord& record, std::int64_t seenMs);

// The notice of a ringing alarm: "오전|오후 H:MM 알람" and the alarm's name on the next line ('^').
std::u16string ClockAlarmNotice(const ClockAlarmRecord& record);

class CClockAlarmRinger {
public:
    // Shows the notice of a ringing alarm (lines separated by '^') after its bell started.
    using Notify = std::function<void(std::u16string_view notice)>;
    // Hears of an alarm that rang (switched off by then), before its notice shows.
    using Rang = std::function<void(const ClockAlarmRecord& record)>;

    // Reads the store and arms the first alarm still ahead. Borrows everything it is given; all
    // must outlive the object. `alarm` gives the ringtones and the record of a set being saved,
    // and keeps the run's memory of the alarms rung or passed. `notify` and `rang` may be empty.
    CClockAlarmRinger(const platform::Platform& platform, CMp3Library& library, CArrivalAlarm& alarm,
                      Notify notify = {}, Rang rang = {});
    // Stops watching the store and kills the timer.
    ~CClockAlarmRinger();
    CClockAlarmRinger(const CClockAlarmRinger&) = delete;
    CClockAlarmRinger& operator=(const CClockAlarmRinger&) = delete;

    // Re-reads the store, switches off the alarms whose time has passed, dates those without a
    // date, and re-arms the timer. Asked while a look of its own runs (its own writes, or what a
    // ringing alarm set off), it reads the store again once that look is over.
    void Reload();
    // Rings every alarm due since the last look and re-arms.
    void OnTimer();

    // The next moment an alarm rings (local epoch milliseconds), -1 when none is ahead.
    std::int64_t NextRing() const { return m_nextRing; }

private:
    static void TimerProc(void* context, platform::WindowHandle window, std::uint32_t message, std::uintptr_t id,
                          std::uint32_t tick);
    static void OnStoreChanged(platform::RegNotify notify, std::uintptr_t userData, const std::uint8_t* data,
                               std::uint32_t size);
    // A look at the store: read whole, or, after a set of the program's own, with `saved` (that
    // set's record) taken into the list instead; then as Reload.
    void Look(const ClockAlarmRecord* saved);
    // Puts `record` into the list in place of the one of its id.
    void Take(const ClockAlarmRecord& record);
    void Arm();
    // Switches off the alarms whose time is behind the last look, unrung, and gives the others
    // without a date the date they ring on.
    void Settle();
    void Ring(const ClockAlarmRecord& record);
    // Switches the stored record off, so it rings no more, and marks whether it rang (or was
    // missed).
    void SwitchOff(const ClockAlarmRecord& record, bool rang);
    void PlayBell(const ClockAlarmRecord& record);

    const platform::Platform& m_platform;
    CMp3Library& m_library;
    CArrivalAlarm& m_alarm;
    Notify m_notify;
    Rang m_rang;
    ClockAlarmList m_alarms;
    std::int64_t m_startedAt = 0;       // when the ringer first read the store
    std::int64_t m_checkedThrough = 0;  // alarms up to this moment have rung or were missed
    std::int64_t m_nextRing = -1;
    std::uintptr_t m_timer = 0;
    platform::RegNotify m_storeNotify = 0;
    // A look (a reload or a ring) is running; a change of the store heard meanwhile waits for it.
    bool m_busy = false;
    bool m_changedMeanwhile = false;
};
