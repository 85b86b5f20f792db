// When a clock alarm rings next: its weekdays, its time of day, and the records that never ring.
#include <gtest/gtest.h>

#include "app/shell/ClockAlarmRinger.h"

namespace {

std::int64_t At(int day, int hour, int minute) {
    platform::LocalTime t;
    t.year = 2024;
    t.month = 1;
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    return platform::epoch_ms_from_local_time(t);
}

TEST(ClockAlarmTime, NextRingFollowsTheWeekdaysAndSkipsRecordsThatNeverRing) {
    // 2024-01-01 was a Monday; the look starts at 10:00 that day.
    const std::int64_t after = At(1, 10, 0);
    constexpr std::int32_t kSunday = 1 << 0, kMonday = 1 << 1;
    const struct {
        const char* name;
        std::int32_t use, permanent, mask, hour, minute;
        std::int64_t expected;
    } cases[] = {
        {"daily, earlier in the day: tomorrow", 1, 0, 0, 9, 0, At(2, 9, 0)},
        {"daily, later today", 1, 0, 0, 23, 59, At(1, 23, 59)},
        {"Mondays, later today", 1, 0, kMonday, 11, 30, At(1, 11, 30)},
        {"Mondays, this very minute: next week", 1, 0, kMonday, 10, 0, At(8, 10, 0)},
        {"Sundays", 1, 0, kSunday, 8, 0, At(7, 8, 0)},
        {"Sundays and Mondays", 1, 0, kSunday | kMonday, 8, 0, At(7, 8, 0)},
        {"switched off", 0, 0, 0, 11, 0, -1},
        {"the clock's permanent slot", 1, 1, 0, 11, 0, -1},
        {"no hour of a day", 1, 0, 0, 24, 0, -1},
        {"no minute of an hour", 1, 0, 0, 11, -1, -1},
        {"a mask of no weekday", 1, 0, 0x80, 11, 0, -1},
        {"every bit", 1, 0, -1, 11, 0, At(1, 11, 0)},
    };
    platform::LocalTime now;
    now.year = 2024;
    now.month = 1;
    now.day = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockAlarmRecord record(now);
        record.use = c.use;
        record.permanent = c.permanent;
        record.repeatMask = c.mask;
        record.hour = c.hour;
        record.minute = c.minute;
        EXPECT_EQ(NextClockAlarmTime(record, after), c.expected);
    }
}

// An arrival alarm rings at its date's hour and minute, past or not. One without a date (or with
// a date of no calendar) is taken as set for its next time when that comes within a day of when
// it was seen; further off, its time was before, and it is taken as passed when seen.
TEST(ClockAlarmTime, AnArrivalAlarmRingsAtItsOneTime) {
    const std::int64_t seen = At(1, 10, 0);  // Monday 10:00
    constexpr std::int32_t kMonday = 1 << 1, kTuesday = 1 << 2;
    const struct {
        const char* name;
        std::int32_t use, mask, hour, minute, date;
        std::int64_t expected;
    } cases[] = {
        {"dated, later that day", 1, kMonday, 11, 30, 20240101, At(1, 11, 30)},
        {"dated, tomorrow", 1, kTuesday, 9, 0, 20240102, At(2, 9, 0)},
        {"dated, a week before", 1, kMonday, 11, 30, 20231225, At(1, 11, 30) - 7 * 86400000LL},
        {"dated across a leap day", 1, 0, 8, 0, 20240229, At(29, 8, 0) + 31 * 86400000LL},
        {"undated, later that day", 1, kMonday, 11, 30, 0, At(1, 11, 30)},
        {"undated, the next morning", 1, kTuesday, 9, 0, 0, At(2, 9, 0)},
        {"undated, every day", 1, 0, 9, 0, 0, At(2, 9, 0)},
        {"undated, its weekday days off", 1, 1 << 5, 9, 0, 0, seen},
        {"undated, this very minute a week on", 1, kMonday, 10, 0, 0, seen},
        {"a date of no calendar", 1, kMonday, 11, 30, 20240231, At(1, 11, 30)},
        {"switched off", 0, kMonday, 11, 30, 20240101, -1},
        {"no hour of a day", 1, kMonday, 24, 0, 20240101, -1},
    };
    platform::LocalTime now;
    now.year = 2024;
    now.month = 1;
    now.day = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockAlarmRecord record(now);
        record.use = c.use;
        record.permanent = 0;
        record.repeatMask = c.mask;
        record.hour = c.hour;
        record.minute = c.minute;
        record.ringDate = c.date;
        EXPECT_EQ(ArrivalAlarmTime(record, seen), c.expected);
    }
}

// YYYYMMDD dates and days since 1970 are one another's inverse for the calendar's dates only.
TEST(ClockAlarmTime, DatesAreDaysOfTheCalendar) {
    const struct {
        std::int32_t date;
        bool valid;
        std::int64_t day;
    } cases[] = {
        {19700101, true, 0},  {20240101, true, 19723}, {20240229, true, 19782},
        {20230229, false, 0}, {20241301, false, 0},    {20240100, false, 0},
        {20240431, false, 0}, {0, false, 0},           {-20240101, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        std::int64_t day = -1;
        EXPECT_EQ(ClockAlarmDay(c.date, &day), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(ClockAlarmDate(c.day), c.date);
    }
}

}  // namespace

namespace {

// The notice of a ringing alarm: its time, as the screens show it, and its name on two lines, each
// shown as written, so a name's own '_', '^' or '\' is not read as a blank, a line break or an
// escape.
TEST(ClockAlarmTime, TheNoticeShowsTheTimeAndTheNameAsWritten) {
    ClockAlarmRecord record(platform::LocalTime{});
    record.hour = 7;
    record.minute = 5;
    record.name = u"A_B^C\\D 역";
    EXPECT_EQ(ClockAlarmNotice(record), u"오전_7:05_알람^A\\_B\\^C\\\\D_역");
    record.name.clear();
    EXPECT_EQ(ClockAlarmNotice(record), u"오전_7:05_알람");
}

}  // namespace
