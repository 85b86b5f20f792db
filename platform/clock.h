// Time as the phone offers it: a millisecond tick count and the local wall-clock time.
#pragma once

#include <cstdint>

namespace platform {

// Broken-down local time (the phone's SYSTEMTIME fields).
struct LocalTime {
    uint16_t year = 0;
    uint16_t month = 0;        // 1..12
    uint16_t day = 0;          // 1..31
    uint16_t day_of_week = 0;  // 0 Sunday .. 6 Saturday
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps after 2^32 like the phone's GetTickCount, so
    // callers compare ticks by unsigned difference.
    virtual uint32_t tick_count() = 0;
    // The same clock without wrapping; timers are scheduled on it.
    virtual uint64_t monotonic_ms() = 0;
    virtual LocalTime local_time() = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back. Exact for every 16-bit year.
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);
// Milliseconds since 1970-01-01 00:00 (may be negative) to broken-down time.
LocalTime local_time_from_epoch_ms(int64_t epoch_ms);
int64_t epoch_ms_from_local_time(const LocalTime& time);

}  // namespace platform
