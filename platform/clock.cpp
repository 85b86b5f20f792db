/*
 * Conversions between broken-down dates and day or millisecond counts since 1970-01-01, using
 * 400-year eras of 146097 days.
 */
#include "platform/clock.h"

namespace platform {

// Civil-date conversions after Howard Hinnant's public-domain algorithms (era of 400 years).
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
    // Counting the year from March puts February, and any leap day, at the end of the year.
    // January and February therefore belong to the previous year.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t mp = (static_cast<int64_t>(month) + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + static_cast<int64_t>(day) - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // As a check, 1970-01-01 gives year 1969, era 4, yoe 369, mp 10 and doy 306. That makes doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

LocalTime local_time_from_epoch_ms(int64_t epoch_ms) {
    int64_t days = epoch_ms / 86400000;
    int64_t ms_of_day = epoch_ms % 86400000;
    // Division truncates toward zero, so a negative remainder is moved into the previous day. For
    // example, -1 ms gives day -1 at 86399999 ms, which is 1969-12-31 23:59:59.999.
    if (ms_of_day < 0) {
        ms_of_day += 86400000;
        days -= 1;
    }
    LocalTime t;
    // 1970-01-01 was a Thursday (4).
    t.day_of_week = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The subtracted and added terms remove the leap days within the era, so that dividing by 365
    // gives the year of the era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(ms_of_day / 3600000);
    t.minute = static_cast<uint16_t>(ms_of_day / 60000 % 60);
    t.second = static_cast<uint16_t>(ms_of_day / 1000 % 60);
    t.milliseconds = static_cast<uint16_t>(ms_of_day % 1000);
    return t;
}

int64_t epoch_ms_from_local_time(const LocalTime& time) {
    const int64_t days = days_from_civil(time.year, time.month, time.day);
    return days * 86400000 + static_cast<int64_t>(time.hour) * 3600000 + static_cast<int64_t>(time.minute) * 60000 +
           static_cast<int64_t>(time.second) * 1000 + time.milliseconds;
}

}  // namespace platform
