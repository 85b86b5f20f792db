#include "runtime/date_math.h"

namespace {

constexpr int64_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},  // common year
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},  // leap year
};

constexpr int64_t kMillisecondsPerDay = 86400000;

// Leap years from year 0 up to and including y. Floor division keeps the count right for
// negative years too, so that dates before year 0 convert back to the same fields.
int64_t leap_years_through(int64_t y) {
    return date_floor_div(y, 4) - date_floor_div(y, 100) + date_floor_div(y, 400) + 1;
}

int64_t year_length(int64_t year) { return date_is_leap_year(year) ? 366 : 365; }

// A negative field borrows whole units from the next larger one, which leaves it in 1 .. unit.
void borrow(int64_t* field, int64_t unit, int64_t* next) {
    if (*field >= 0) return;
    const int64_t q = *field / unit;
    *field += (1 - q) * unit;
    *next -= 1 - q;
}

}  // namespace

int64_t date_floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t date_floor_mod(int64_t a, int64_t b) { return a - date_floor_div(a, b) * b; }

bool date_is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

void date_carry_month(int64_t* month, int64_t* year) {
    if (*month >= 0 && *month <= 11) return;
    // Floor division: month -12 is January of the year before, never a thirteenth month.
    const int64_t q = date_floor_div(*month, 12);
    *month -= q * 12;
    *year += q;
}

int64_t date_days_from_civil(int64_t year, int64_t month, int64_t day, int64_t base) {
    date_carry_month(&month, &year);
    // January and February come before this year's leap day.
    const int64_t counted_year = month < 2 ? year - 1 : year;
    return 365 * (year - base) + leap_years_through(counted_year) - leap_years_through(base - 1) +
           kDaysBeforeMonth[0][month] + day - 1;
}

void date_from_days(DateFields* f, int64_t base, int64_t days) {
    // 365.2425 days a year on average: the estimate is at most a year off either way.
    int64_t year = base + days * 10000 / 3652425;
    int64_t first = date_days_from_civil(year, 0, 1, base);
    while (first > days) {
        year -= 1;
        first -= year_length(year);
    }
    while (days >= first + year_length(year)) {
        first += year_length(year);
        year += 1;
    }
    const int64_t day_of_year = days - first;
    const int64_t* before = kDaysBeforeMonth[date_is_leap_year(year) ? 1 : 0];
    int64_t month = 11;
    for (int64_t m = 0; m < 11; ++m) {
        if (before[m + 1] > day_of_year) {
            month = m;
            break;
        }
    }
    f->year = year;
    f->month = month;
    f->day = day_of_year - before[month] + 1;
}

void date_normalise(DateFields* f) {
    borrow(&f->milliseconds, 1000, &f->seconds);
    borrow(&f->seconds, 60, &f->minutes);
    borrow(&f->minutes, 60, &f->hours);
    borrow(&f->hours, 24, &f->day);
    date_carry_month(&f->month, &f->year);
    // Every time field is now non-negative; whole days of the time carry into the date.
    const int64_t t = ((f->hours * 60 + f->minutes) * 60 + f->seconds) * 1000 + f->milliseconds;
    const int64_t carry = date_floor_div(t, kMillisecondsPerDay);
    const int64_t days = carry + date_days_from_civil(f->year, f->month, f->day, 0);
    const int64_t rest = t - carry * kMillisecondsPerDay;
    date_from_days(f, 0, days);
    f->hours = rest / 3600000;
    f->minutes = rest % 3600000 / 60000;
    f->seconds = rest % 60000 / 1000;
    f->milliseconds = rest % 1000;
}

int32_t date_day_of_week(const DateFields* f) {
    // 1 January of year 0 was a Saturday.
    return static_cast<int32_t>(date_floor_mod(date_days_from_civil(f->year, f->month, f->day, 0) + 6, 7));
}

void date_shift_minutes(DateFields* f, int64_t minutes) {
    if (f->year < 0) return;
    const int64_t days = date_days_from_civil(f->year, f->month, f->day, 0);
    const int64_t total = (f->hours + days * 24) * 60 + minutes + f->minutes;
    const int64_t hours = date_floor_div(total, 60);
    f->minutes = date_floor_mod(total, 60);
    f->hours = date_floor_mod(hours, 24);
    date_from_days(f, 0, date_floor_div(hours, 24));
}

int64_t date_seconds_since_1970(const DateFields* f, int64_t tz, int32_t* out_of_range) {
    const int64_t days = date_days_from_civil(f->year, f->month, f->day, 1970);
    // Seconds of the script's 32.32 numbers: about 68 years either side of 1970 fit.
    if (days < -24800 || days > 24800) {
        *out_of_range = days < 0 ? -1 : 1;
        return 0;
    }
    *out_of_range = 0;
    return ((f->hours + days * 24) * 60 - tz + f->minutes) * 60 + f->seconds;
}
