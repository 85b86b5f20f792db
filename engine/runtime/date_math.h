// Calendar arithmetic of the Date class: the proleptic Gregorian calendar (year 0 is a leap
// year), normalisation of out-of-range fields, and the shift between local and universal time.
//
// Everything works on 64-bit fields: content sets the fields to any 32-bit integers, and their
// carries (hours into days, months into years) must not wrap.
#pragma once

#include <cstdint>

// Calendar fields of one date: month 0 = January, day of the month from 1.
struct DateFields {
    int64_t year;
    int64_t month;
    int64_t day;
    int64_t hours;
    int64_t minutes;
    int64_t seconds;
    int64_t milliseconds;
};

// Division and remainder rounded toward minus infinity (b > 0).
int64_t date_floor_div(int64_t a, int64_t b);
int64_t date_floor_mod(int64_t a, int64_t b);

// Divisible by 4 and not by 100, or by 400.
bool date_is_leap_year(int64_t year);

// Moves a month outside 0 .. 11 into range, carrying whole years into *year.
void date_carry_month(int64_t* month, int64_t* year);

// Days from 1 January of year `base` to the given date (negative before it). Any day value is
// accepted; a month outside 0 .. 11 is first carried into the year.
int64_t date_days_from_civil(int64_t year, int64_t month, int64_t day, int64_t base);

// Year, month and day of the date `days` days after 1 January of year `base`; the time fields
// are left alone.
void date_from_days(DateFields* f, int64_t base, int64_t days);

// Carries every field into range: milliseconds 0 .. 999, seconds and minutes 0 .. 59, hours
// 0 .. 23, month 0 .. 11 and a day that exists in that month; the year takes what is left.
void date_normalise(DateFields* f);

// 0 = Sunday .. 6 = Saturday.
int32_t date_day_of_week(const DateFields* f);

// The same moment `minutes` minutes later (negative: earlier); seconds and milliseconds stay.
// Universal time is local time shifted by minus the time-zone offset; a date of a negative year
// is left as it is. The fields must be normalised.
void date_shift_minutes(DateFields* f, int64_t minutes);

// Seconds since 1970-01-01 00:00:00 of the fields, read with a time-zone offset of `tz` minutes
// east (milliseconds are not counted). Dates more than 24800 days from 1970 give *out_of_range
// -1 (before) or +1 (after) and return 0.
int64_t date_seconds_since_1970(const DateFields* f, int64_t tz, int32_t* out_of_range);
