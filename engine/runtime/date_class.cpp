/*
 * Implements the Date built-in over a DateObject's stored local fields: year, zero-based month,
 * day, hours, minutes, seconds, milliseconds, a cached day of week and a valid flag. Getters load
 * the fields, shift a copy to universal time for the UTC forms and answer one field. Setters are
 * driven by SetterRule tables whose readers pop arguments into a field copy, which store_fields
 * normalises and stores. getTime, valueOf and every setter answer seconds since 1970 through
 * set_time_result, and an Invalid Date answers NaN. The constructor, Date.UTC and the engine hooks
 * build fields the same way; texts come from format_date or the host's locale operations.
 */
#include "runtime/date_class.h"

#include <cstdio>

#include "runtime/class_members.h"
#include "runtime/date_math.h"
#include "runtime/exec_context.h"
#include "runtime/fixed32.h"
#include "runtime/host_seam.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"

namespace {

// The eighth and thirteenth entries are the empty texts of the original tables.
const char* const kDayNames[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", ""};
// format_date maps a month outside 0..11 to the thirteenth entry, so such a month prints as an
// empty name instead of reading past the table.
const char* const kMonthNames[13] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                     "Aug", "Sep", "Oct", "Nov", "Dec", ""};

// Every entry point below starts here, so a receiver that is null or of another class does
// nothing.
DateObject* as_date(ScriptObject* o) {
    return (o != nullptr && o->cls == &kDateClass) ? reinterpret_cast<DateObject*>(o) : nullptr;
}

// Minutes, positive east of universal time: set_time adds it to universal minutes, and
// getTimezoneOffset answers its negation.
int64_t timezone_of(const ScriptRuntime* rt) { return rt->timezone_offset; }

// Copies the stored fields into the 64-bit record the date math works on. The cached day of week
// is not part of it.
DateFields load_fields(const DateObject* d) {
    return DateFields{d->year, d->month, d->day, d->hours, d->minutes, d->seconds, d->milliseconds};
}

// Stores normalised fields and marks the Date valid. A year beyond the 32-bit field (reachable
// only by piling carries onto extreme arguments) makes it Invalid Date instead of wrapping.
void store_fields(DateObject* d, DateFields f) {
    // date_normalise runs first, so the range check sees the year after every carry.
    date_normalise(&f);
    if (f.year < INT32_MIN || f.year > INT32_MAX) {
        // On overflow the old fields stay as they were; only valid drops to 0.
        d->valid = 0;
        return;
    }
    d->year = static_cast<int32_t>(f.year);
    d->month = static_cast<int32_t>(f.month);
    d->day = static_cast<int32_t>(f.day);
    d->hours = static_cast<int32_t>(f.hours);
    d->minutes = static_cast<int32_t>(f.minutes);
    d->seconds = static_cast<int32_t>(f.seconds);
    d->milliseconds = static_cast<int32_t>(f.milliseconds);
    // The day of week is recomputed from the normalised fields, so the cache matches the stored
    // date.
    d->day_of_week = date_day_of_week(&f);
    d->valid = 1;
}

// A whole number as a script number; beyond the 32-bit integer word it saturates, as every
// overflowing number does.
void set_whole_number(ScriptValue* result, int64_t n) {
    // For example, 3000000000 is above INT32_MAX and answers positive infinity, while -5 fits and
    // answers the integer -5.
    if (n > INT32_MAX)
        value_set_number(result, kFixedPosInfinity);
    else if (n < INT32_MIN)
        value_set_number(result, kFixedNegInfinity);
    else
        value_set_int(result, static_cast<int32_t>(n));
}

// getTime's answer: seconds since 1970 in universal time, NaN for Invalid Date.
void set_time_result(const DateObject* d, ScriptValue* result) {
    if (d->valid == 0) {
        value_set_number(result, kFixedNaN);
        return;
    }
    const DateFields f = load_fields(d);
    // Set by date_seconds_since_1970 when the seconds do not fit; its sign picks the infinity
    // answered.
    int32_t out_of_range = 0;
    const int64_t seconds = date_seconds_since_1970(&f, timezone_of(d->header.runtime), &out_of_range);
    if (out_of_range != 0)
        value_set_number(result, out_of_range < 0 ? kFixedNegInfinity : kFixedPosInfinity);
    else
        set_whole_number(result, seconds);
}

// The host's current local date; 1970-01-01 00:00:00 when the host has no date operation.
DateFields current_local_date(const ScriptRuntime* rt) {
    // Zero-initialised, then preset to 1970-01-01, so a host with no date operation leaves
    // midnight of that day.
    HostDate h{};
    h.year = 1970;
    h.month = 1;
    h.day = 1;
    host_seam_get_date(rt->context->host, &h);
    // The host counts months from 1.
    DateFields f{h.year, int64_t{h.month} - 1, h.day, h.hour, h.minute, h.second, h.milliseconds};
    // Normalised before use, as store_fields and format_date work on normalised fields.
    date_normalise(&f);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Argument reading

// One argument as its integer word, with what made it unusable.
struct DateArg {
    // The integer word of the converted number. It is 0 when the argument is missing, and it is
    // read only where the flags below allow.
    int32_t value = 0;
    bool nan = false;
    bool infinite = false;
    bool missing = false;  // undefined, or no value on the stack
};

// Pops one argument and converts it with value_to_number. An empty stack reports missing without
// popping, so arguments counted beyond the stack depth read as missing.
DateArg date_pop_int(ExecContext* x) {
    DateArg a;
    if (x->depth <= 0) {
        a.missing = true;
        return a;
    }
    ValueGuard v;
    vm_pop_value(x, v.get());
    // Undefined is caught before conversion, so it counts as missing rather than as whatever
    // value_to_number makes of it.
    if (v->tag == VALUE_UNDEFINED) {
        a.missing = true;
        return a;
    }
    Fixed32 n;
    value_to_number(v.get(), x->context, &n);
    a.nan = fixed_is_nan(n);
    a.infinite = fixed_is_infinite(n);
    a.value = n.integer;
    return a;
}

// How one setter argument lands in the fields. A _REQUIRED reader differs from its plain form only
// in how a missing argument is treated; apply_reader has each case.
enum DateReader : uint8_t {
    READ_NONE,
    READ_YEAR,
    READ_YEAR_SHORT,  // setYear: 0 .. 99 mean 1900 .. 1999
    READ_MONTH,
    READ_MONTH_REQUIRED,
    READ_DAY,
    READ_DAY_REQUIRED,
    READ_HOURS,
    READ_MINUTES,
    READ_SECONDS,
    READ_SECONDS_REQUIRED,
    READ_MILLISECONDS,
    READ_MILLISECONDS_REQUIRED,
};

// Day, seconds and milliseconds: NaN and infinite values invalidate; a missing value invalidates
// only where the field is required.
void read_checked(const DateArg& a, bool required, int64_t* field, bool* valid) {
    // For example, setDate(undefined) uses READ_DAY_REQUIRED and makes the Date invalid, while the
    // trailing undefined day of setMonth(3, undefined) keeps the current day.
    if (a.nan || a.infinite || (a.missing && required))
        *valid = false;
    else if (!a.missing)
        *field = a.value;
}

void apply_reader(DateReader r, const DateArg& a, DateFields* f, bool* valid) {
    switch (r) {
        case READ_NONE:
            break;
        case READ_YEAR:
            // No check here: the argument's integer word becomes the year, and a missing one gives
            // 0.
            f->year = a.value;
            break;
        case READ_YEAR_SHORT:
            if (a.nan || a.infinite || a.missing)
                f->year = 0;
            else
                f->year = (a.value >= 0 && a.value <= 99) ? int64_t{a.value} + 1900 : a.value;
            break;
        case READ_MONTH:
        case READ_MONTH_REQUIRED:
            // An infinite month resets both the year and the month to 0 instead of carrying.
            if (a.infinite) {
                f->year = 0;
                f->month = 0;
            } else if (!a.missing) {
                // A present month is passed together with the year to date_carry_month before any
                // later reader runs.
                f->month = a.value;
                date_carry_month(&f->month, &f->year);
            } else if (r == READ_MONTH) {
                f->month = 0;
            }
            break;
        case READ_DAY:
            read_checked(a, false, &f->day, valid);
            break;
        case READ_DAY_REQUIRED:
            read_checked(a, true, &f->day, valid);
            break;
        case READ_HOURS:
            // Hours have no optional form: a NaN, infinite or missing argument invalidates.
            if (a.nan || a.infinite || a.missing)
                *valid = false;
            else
                f->hours = a.value;
            break;
        case READ_MINUTES:
            // Minutes are never checked: the integer word is taken as it comes, and a missing
            // argument gives 0.
            f->minutes = a.value;
            break;
        case READ_SECONDS:
            read_checked(a, false, &f->seconds, valid);
            break;
        case READ_SECONDS_REQUIRED:
            read_checked(a, true, &f->seconds, valid);
            break;
        case READ_MILLISECONDS:
            read_checked(a, false, &f->milliseconds, valid);
            break;
        case READ_MILLISECONDS_REQUIRED:
            read_checked(a, true, &f->milliseconds, valid);
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Getters

enum DateField : uint8_t {
    FIELD_YEAR,
    FIELD_MONTH,
    FIELD_DAY,
    FIELD_HOURS,
    FIELD_MINUTES,
    FIELD_SECONDS,
    FIELD_MILLISECONDS,
    FIELD_DAY_OF_WEEK,
    FIELD_SHORT_YEAR,
    FIELD_TIMEZONE
};

// One getter per field and frame, chosen at compile time. The UTC forms work on a copy shifted by
// -tz, so the stored local fields never change here.
template <DateField Field, bool Universal>
int32_t date_get(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DateObject* d = as_date(self);
    if (d == nullptr) return argc;
    // An Invalid Date answers NaN for every field, getTimezoneOffset included.
    if (d->valid == 0) {
        value_set_number(result, kFixedNaN);
        return argc;
    }
    const int64_t tz = timezone_of(self->runtime);
    DateFields f = load_fields(d);
    // For example, with tz 540 (nine hours east), local 16:15 shifts back 540 minutes to 07:15
    // universal.
    if (Universal) date_shift_minutes(&f, -tz);
    int64_t n = 0;
    switch (Field) {
        case FIELD_YEAR:
            n = f.year;
            break;
        case FIELD_MONTH:
            n = f.month;
            break;
        case FIELD_DAY:
            n = f.day;
            break;
        case FIELD_HOURS:
            n = f.hours;
            break;
        case FIELD_MINUTES:
            n = f.minutes;
            break;
        case FIELD_SECONDS:
            n = f.seconds;
            break;
        case FIELD_MILLISECONDS:
            n = f.milliseconds;
            break;
        case FIELD_DAY_OF_WEEK:
            n = date_day_of_week(&f);
            // getDay refreshes the cached day of week. getUTCDay leaves it, since its answer
            // belongs to the shifted copy.
            if (!Universal) d->day_of_week = static_cast<int32_t>(n);
            break;
        case FIELD_SHORT_YEAR:
            // For example, 2009 answers 109 and 1899 answers -1.
            n = f.year - 1900;
            break;
        case FIELD_TIMEZONE:
            n = -tz;
            break;  // minutes, negative east of UTC
    }
    set_whole_number(result, n);
    return argc;
}

// getTime and valueOf both answer through set_time_result, which gives NaN for an Invalid Date.
int32_t date_get_time(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DateObject* d = as_date(self);
    if (d != nullptr) set_time_result(d, result);
    return argc;
}

// ---------------------------------------------------------------------------------------------
// Setters

enum NoArgumentRule : uint8_t { NO_ARG_INVALIDATES, NO_ARG_YEAR_ZERO, NO_ARG_MONTH_ZERO, NO_ARG_MINUTES_ZERO };

// One setter described as data: up to four readers applied in order to successive arguments, what
// a call with no arguments does, and whether the readers see universal time.
struct SetterRule {
    DateReader readers[4];
    NoArgumentRule no_argument;
    bool universal;  // the readers apply to the universal time copy
};

// A setter never revives an Invalid Date: it answers NaN and leaves every argument on the stack.
// Otherwise the fields are loaded and, when the rule says so, shifted to universal time. The
// readers then change them, they are shifted back and stored, and the new time is the answer. The
// count returned is argc less the arguments read.
int32_t run_setter(const SetterRule& rule, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    DateObject* d = as_date(self);
    if (d == nullptr) return argc;
    if (d->valid == 0) {
        set_time_result(d, result);
        return argc;
    }
    const int64_t tz = timezone_of(self->runtime);
    DateFields f = load_fields(d);
    if (rule.universal) date_shift_minutes(&f, -tz);
    bool valid = true;
    int32_t used = 0;
    // With no arguments nothing is popped. setFullYear() and setYear() set year 0, setMonth() sets
    // month 0 and setMinutes() sets minutes 0; the other setters invalidate.
    if (argc <= 0) {
        switch (rule.no_argument) {
            case NO_ARG_INVALIDATES:
                valid = false;
                break;
            case NO_ARG_YEAR_ZERO:
                f.year = 0;
                break;
            case NO_ARG_MONTH_ZERO:
                f.month = 0;
                break;
            case NO_ARG_MINUTES_ZERO:
                f.minutes = 0;
                break;
        }
    } else {
        // Each reader takes the next argument while any remain; once the Date is invalid the
        // later values cannot matter.
        for (DateReader r : rule.readers) {
            // For example, setHours(10, 30) reads two arguments and keeps seconds and
            // milliseconds, while setDate(1, 2, 3) reads one and returns 2 for the caller to drop.
            if (r == READ_NONE || used >= argc || !valid) break;
            const DateArg a = date_pop_int(x);
            ++used;
            apply_reader(r, a, &f, &valid);
        }
    }
    if (valid) {
        // Shifted back by +tz before store_fields normalises, so carries made in universal time
        // land in the local fields.
        if (rule.universal) date_shift_minutes(&f, tz);
        store_fields(d, f);
    } else {
        // An unusable argument keeps the stored fields but marks the whole Date invalid, so the
        // answer below is NaN.
        d->valid = 0;
    }
    set_time_result(d, result);
    return argc - used;
}

// Readers left unlisted are zero, which is READ_NONE, and the reading loop stops there.
constexpr SetterRule kSetDate = {{READ_DAY_REQUIRED}, NO_ARG_INVALIDATES, false};
constexpr SetterRule kSetFullYear = {{READ_YEAR, READ_MONTH_REQUIRED, READ_DAY}, NO_ARG_YEAR_ZERO, false};
constexpr SetterRule kSetYear = {{READ_YEAR_SHORT, READ_MONTH_REQUIRED, READ_DAY}, NO_ARG_YEAR_ZERO, false};
constexpr SetterRule kSetMonth = {{READ_MONTH, READ_DAY}, NO_ARG_MONTH_ZERO, false};
constexpr SetterRule kSetHours = {
    {READ_HOURS, READ_MINUTES, READ_SECONDS, READ_MILLISECONDS}, NO_ARG_INVALIDATES, false};
constexpr SetterRule kSetMinutes = {{READ_MINUTES, READ_SECONDS, READ_MILLISECONDS}, NO_ARG_MINUTES_ZERO, false};
// The time-zone offset is whole minutes, so seconds and milliseconds are the same in universal
// time: setUTCSeconds and setUTCMilliseconds use these two.
constexpr SetterRule kSetSeconds = {{READ_SECONDS_REQUIRED, READ_MILLISECONDS}, NO_ARG_INVALIDATES, false};
constexpr SetterRule kSetMilliseconds = {{READ_MILLISECONDS_REQUIRED}, NO_ARG_INVALIDATES, false};
constexpr SetterRule kSetUtcDate = {{READ_DAY_REQUIRED}, NO_ARG_INVALIDATES, true};
constexpr SetterRule kSetUtcFullYear = {{READ_YEAR, READ_MONTH_REQUIRED, READ_DAY}, NO_ARG_YEAR_ZERO, true};
constexpr SetterRule kSetUtcMonth = {{READ_MONTH, READ_DAY}, NO_ARG_MONTH_ZERO, true};
constexpr SetterRule kSetUtcHours = {
    {READ_HOURS, READ_MINUTES, READ_SECONDS, READ_MILLISECONDS}, NO_ARG_INVALIDATES, true};
constexpr SetterRule kSetUtcMinutes = {{READ_MINUTES, READ_SECONDS, READ_MILLISECONDS}, NO_ARG_MINUTES_ZERO, true};

// Binds a rule to the NativeFunction shape, so each setter is one table row.
template <const SetterRule& Rule>
int32_t date_set(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return run_setter(Rule, self, argc, result, x);
}

// Sets the Date from seconds since 1970 (universal time); anything but a finite number leaves
// it Invalid Date.
void set_time(DateObject* d, const DateArg& a) {
    // Marked invalid first: a non-finite or missing time keeps the old fields but leaves an
    // Invalid Date.
    d->valid = 0;
    if (a.nan || a.infinite || a.missing) return;
    const int64_t t = a.value;
    const int64_t tz = timezone_of(d->header.runtime);
    DateFields f{};
    // C++ division truncates toward zero, so a negative t gives negative seconds and minutes. For
    // example, t = -1 with tz 0 gives seconds -1 and every other field 0 before normalising.
    f.seconds = t - (t / 60) * 60;
    // Local minutes since 1970: universal minutes plus the zone offset.
    const int64_t m = t / 60 + tz;
    // The hours take the remainder of whole hours within a day, and the whole days go to
    // date_from_days counted from 1970.
    f.hours = (m / 60) % 24;
    f.minutes = m - (m / 60) * 60;
    // Negative remainders are left for the normalisation to borrow.
    date_from_days(&f, 1970, (m / 60) / 24);
    store_fields(d, f);
}

// A missing argument still runs set_time, so setTime() makes the Date invalid and answers NaN.
int32_t date_set_time(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    DateObject* d = as_date(self);
    if (d == nullptr) return argc;
    DateArg a;
    a.missing = true;
    if (argc > 0) a = date_pop_int(x);
    set_time(d, a);
    set_time_result(d, result);
    // At most one argument is consumed.
    return argc > 0 ? argc - 1 : argc;
}

// ---------------------------------------------------------------------------------------------
// Texts

// "Wed Sep 9 16:15:31 GMT+0900 2009" from normalised local fields.
void format_date(const DateFields& f, int64_t tz, char* out, size_t size) {
    const int32_t dow = date_day_of_week(&f);
    // The offset prints as sign, hours and minutes: tz 540 gives GMT+0900, and tz -330 gives
    // GMT-0530.
    const int64_t tz_abs = tz < 0 ? -tz : tz;
    const size_t month = (f.month >= 0 && f.month < 12) ? static_cast<size_t>(f.month) : 12;
    std::snprintf(out, size, "%s %s %d %02d:%02d:%02d GMT%c%02d%02d %d", kDayNames[dow], kMonthNames[month],
                  static_cast<int>(f.day), static_cast<int>(f.hours), static_cast<int>(f.minutes),
                  static_cast<int>(f.seconds), tz < 0 ? '-' : '+', static_cast<int>(tz_abs / 60),
                  static_cast<int>(tz_abs % 60), static_cast<int>(f.year));
}

// The buffer size given to snprintf, which cuts a longer text rather than writing past the buffer.
constexpr size_t kDateTextCapacity = 64;

int32_t date_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    DateObject* d = as_date(self);
    if (d == nullptr) return argc;
    if (d->valid == 0) {
        value_set_cstring(result, "Invalid Date", x->context);
        return argc;
    }
    const DateFields f = load_fields(d);
    // Refreshes the cached day of week as a side effect of formatting.
    d->day_of_week = date_day_of_week(&f);
    char text[kDateTextCapacity];
    format_date(f, timezone_of(self->runtime), text, sizeof(text));
    value_set_cstring(result, text, x->context);
    return argc;
}

enum LocaleText : uint8_t { LOCALE_LONG_DATE, LOCALE_SHORT_DATE, LOCALE_TIME };

template <LocaleText Kind>
int32_t date_locale(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    DateObject* d = as_date(self);
    if (d == nullptr) return argc;
    // Without a host seam, or without the operation asked for, the result is left untouched.
    const HostSeam* seam = x->context->host;
    if (seam == nullptr) return argc;
    // The host gets the local fields as they stand, valid or not, cut to its record's widths.
    const DateFields f = load_fields(d);
    HostDate h{};
    // The casts cut rather than clamp. For example, a year of 70000 reaches the host as 4464, its
    // remainder modulo 65536.
    h.year = static_cast<uint16_t>(d->year);
    h.month = static_cast<uint8_t>(d->month + 1);
    h.day = static_cast<uint8_t>(d->day);
    h.day_of_week = static_cast<uint8_t>(date_day_of_week(&f));
    h.hour = static_cast<uint8_t>(d->hours);
    h.minute = static_cast<uint8_t>(d->minutes);
    h.second = static_cast<uint8_t>(d->seconds);
    h.milliseconds = static_cast<uint16_t>(d->milliseconds);
    char* text = nullptr;
    if (Kind == LOCALE_TIME) {
        if (seam->locale_time == nullptr) return argc;
        seam->locale_time(seam->context, &h, &text);
    } else {
        if (seam->locale_date == nullptr) return argc;
        seam->locale_date(seam->context, &h, Kind == LOCALE_LONG_DATE ? 1 : 0, &text);
    }
    // The host's text is copied into a script string, then handed back to the host to free.
    if (text != nullptr) {
        value_set_cstring(result, text, x->context);
        host_seam_free(seam, text);
    }
    return argc;
}

// ---------------------------------------------------------------------------------------------
// Constructor and Date.UTC

// Year and month as the constructor and Date.UTC read them: NaN and infinite give 0, and a year
// below 100 (negative ones included) counts from 1900.
int64_t constructor_year(const DateArg& a) {
    // For example, 99 gives 1999, -5 gives 1895 and 100 stays 100. NaN gives 0, and so 1900.
    const int64_t year = (a.nan || a.infinite) ? 0 : a.value;
    return year < 100 ? year + 1900 : year;
}

int64_t constructor_month(const DateArg& a) { return (a.nan || a.infinite) ? 0 : a.value; }

int32_t date_constructor_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                              ExecContext* caller, int construct) {
    ScriptRuntime* rt = function->runtime;
    if (construct == 0) {
        // Date() as a function: the text of the current date, not a Date.
        if (result != nullptr) {
            char text[kDateTextCapacity];
            format_date(current_local_date(rt), timezone_of(rt), text, sizeof(text));
            value_set_cstring(result, text, rt->context);
        }
        return argc;
    }
    DateObject* d = as_date(self);
    if (d == nullptr) return argc;
    // new Date() with no arguments, or with no caller stack, takes the host's current local date.
    if (argc <= 0 || caller == nullptr) {
        store_fields(d, current_local_date(rt));
        return argc;
    }
    // A single argument is seconds since 1970 in universal time, read as setTime reads it; it is
    // consumed, so 0 is returned.
    if (argc == 1) {
        set_time(d, date_pop_int(caller));
        return 0;
    }

    const DateArg year = date_pop_int(caller);
    const DateArg month = date_pop_int(caller);
    int32_t used = 2;
    // The day defaults to 1 and the time to midnight. For example, new Date(2009, 8) is 1
    // September 2009.
    DateFields f{constructor_year(year), constructor_month(month), 1, 0, 0, 0, 0};
    bool valid = true;
    // An infinite year or month stops all reading after it; those two fields have already been set
    // by constructor_year and constructor_month.
    bool infinite = year.infinite || month.infinite;
    if (argc >= 3) {
        const DateArg day = date_pop_int(caller);
        used = 3;
        // For the third argument, NaN invalidates and infinite stops further reading with the day
        // left at 1. A missing day gives day 0.
        if (day.nan)
            valid = false;
        else if (day.infinite)
            infinite = true;  // the day stays 1
        else
            f.day = day.missing ? 0 : day.value;
    }
    // Reading stops at the first infinite value; its field and the later ones stay 0.
    int64_t* time_fields[] = {&f.hours, &f.minutes, &f.seconds, &f.milliseconds};
    for (int64_t* field : time_fields) {
        if (used >= argc || !valid || infinite) break;
        const DateArg a = date_pop_int(caller);
        ++used;
        if (a.nan)
            valid = false;
        else if (a.infinite)
            infinite = true;
        else if (!a.missing)
            *field = a.value;
    }
    if (valid)
        store_fields(d, f);
    else
        d->valid = 0;
    // Arguments after the first infinite value stay on the stack for the caller.
    return argc - used;
}

// Date.UTC needs both year and month. With fewer than two arguments nothing is popped. If either
// one is missing, both are popped and the result stays as it was.
int32_t date_utc(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 2) return argc;
    const DateArg year = date_pop_int(x);
    const DateArg month = date_pop_int(x);
    int32_t used = 2;
    if (year.missing || month.missing) return argc - used;
    DateFields f{constructor_year(year), constructor_month(month), 1, 0, 0, 0, 0};
    bool valid = true;
    bool stop = year.infinite || month.infinite;
    int64_t* fields[] = {&f.day, &f.hours, &f.minutes, &f.seconds, &f.milliseconds};
    for (int64_t* field : fields) {
        if (used >= argc || !valid || stop) break;
        const DateArg a = date_pop_int(x);
        ++used;
        if (a.nan) {
            valid = false;
        } else if (a.missing || a.infinite) {
            // A missing field keeps its default; an infinite day counts as 1, an infinite time 0.
            stop = true;
        } else {
            *field = a.value;
        }
    }
    // A NaN argument leaves the result untouched rather than answering NaN.
    if (!valid) return argc - used;
    date_normalise(&f);
    int32_t out_of_range = 0;
    // The fields are read as universal time, so the offset is 0.
    const int64_t seconds = date_seconds_since_1970(&f, 0, &out_of_range);
    if (out_of_range != 0)
        value_set_number(result, out_of_range < 0 ? kFixedNegInfinity : kFixedPosInfinity);
    else
        set_whole_number(result, seconds);
    return argc - used;
}

// ---------------------------------------------------------------------------------------------
// Registration

const ClassMember kPrototypeMembers[] = {
    member_method("getDate", date_get<FIELD_DAY, false>),
    member_method("getDay", date_get<FIELD_DAY_OF_WEEK, false>),
    member_method("getFullYear", date_get<FIELD_YEAR, false>),
    member_method("getHours", date_get<FIELD_HOURS, false>),
    member_method("getMilliseconds", date_get<FIELD_MILLISECONDS, false>),
    member_method("getMinutes", date_get<FIELD_MINUTES, false>),
    member_method("getMonth", date_get<FIELD_MONTH, false>),
    member_method("getSeconds", date_get<FIELD_SECONDS, false>),
    member_method("getTime", date_get_time),
    member_method("getTimezoneOffset", date_get<FIELD_TIMEZONE, false>),
    member_method("getUTCDate", date_get<FIELD_DAY, true>),
    member_method("getUTCDay", date_get<FIELD_DAY_OF_WEEK, true>),
    member_method("getUTCFullYear", date_get<FIELD_YEAR, true>),
    member_method("getUTCHours", date_get<FIELD_HOURS, true>),
    member_method("getUTCMilliseconds", date_get<FIELD_MILLISECONDS, false>),
    member_method("getUTCMinutes", date_get<FIELD_MINUTES, true>),
    member_method("getUTCMonth", date_get<FIELD_MONTH, true>),
    member_method("getUTCSeconds", date_get<FIELD_SECONDS, false>),
    member_method("getUTCYear", date_get<FIELD_SHORT_YEAR, true>),
    member_method("getYear", date_get<FIELD_SHORT_YEAR, false>),
    member_method("setDate", date_set<kSetDate>),
    member_method("setFullYear", date_set<kSetFullYear>),
    member_method("setHours", date_set<kSetHours>),
    member_method("setMilliseconds", date_set<kSetMilliseconds>),
    member_method("setMinutes", date_set<kSetMinutes>),
    member_method("setMonth", date_set<kSetMonth>),
    member_method("setSeconds", date_set<kSetSeconds>),
    member_method("setTime", date_set_time),
    member_method("setUTCDate", date_set<kSetUtcDate>),
    member_method("setUTCFullYear", date_set<kSetUtcFullYear>),
    member_method("setUTCHours", date_set<kSetUtcHours>),
    member_method("setUTCMilliseconds", date_set<kSetMilliseconds>),
    member_method("setUTCMinutes", date_set<kSetUtcMinutes>),
    member_method("setUTCMonth", date_set<kSetUtcMonth>),
    member_method("setUTCSeconds", date_set<kSetSeconds>),
    member_method("setYear", date_set<kSetYear>),
    member_method("toString", date_to_string),
    member_method("valueOf", date_get_time),
    member_method("getLocaleLongDate", date_locale<LOCALE_LONG_DATE>),
    member_method("getLocaleShortDate", date_locale<LOCALE_SHORT_DATE>),
    member_method("getLocaleTime", date_locale<LOCALE_TIME>),
};

const ClassMember kConstructorMembers[] = {
    member_method("UTC", date_utc),
};

DateFields fields_from_record(const int32_t fields[DATE_FIELD_COUNT]) {
    // fields[3], the day of week, is recomputed rather than trusted.
    return DateFields{fields[0], fields[1], fields[2], fields[4], fields[5], fields[6], fields[7]};
}

}  // namespace

// Date instances are sized for DateObject; the other descriptor entries are null.
const ClassDescriptor kDateClass = {sizeof(DateObject), nullptr, nullptr, nullptr, nullptr, nullptr};

ScriptObject* register_date_class(ScriptRuntime* runtime) {
    ScriptObject* date_class = make_class(&kNativeFunctionClass, date_constructor_call, &kDateClass, runtime);
    if (date_class == nullptr) return nullptr;
    ScriptObject* prototype = date_class->prototype;
    // Kept in the builtins so date_new can give hook-made Dates the same __proto__ and
    // constructor.
    script_runtime_set_builtin(&runtime->builtins.date_prototype, prototype);
    runtime->builtins.date_class = &kDateClass;
    class_install_members(prototype, kPrototypeMembers);
    class_install_members(date_class, kConstructorMembers);
    return date_class;
}

// Behind the engine's date_from_fields hook. The record order is year, month, day, day of week,
// hours, minutes, seconds, milliseconds.
ScriptObject* date_new(ScriptRuntime* runtime, const int32_t fields[DATE_FIELD_COUNT]) {
    ScriptObject* o = object_alloc(&kDateClass, runtime);
    if (o == nullptr) return nullptr;
    ScriptObject* prototype = runtime->builtins.date_prototype;
    object_set_proto(o, prototype);
    // With no registered prototype, the constructor step is skipped.
    if (prototype != nullptr) object_set_constructor(o, prototype->constructor);
    // Validity comes from store_fields: a year carried past the 32-bit range gives an Invalid
    // Date.
    store_fields(reinterpret_cast<DateObject*>(o), fields_from_record(fields));
    return o;
}

void date_set_fields(ScriptObject* date, const int32_t fields[DATE_FIELD_COUNT]) {
    DateObject* d = as_date(date);
    if (d != nullptr) store_fields(d, fields_from_record(fields));
}

void date_get_fields(ScriptObject* date, int32_t fields[DATE_FIELD_COUNT]) {
    const DateObject* d = as_date(date);
    // A non-Date answers zero in every field.
    if (d == nullptr) {
        for (int32_t i = 0; i < DATE_FIELD_COUNT; ++i) fields[i] = 0;
        return;
    }
    fields[0] = d->year;
    fields[1] = d->month;
    fields[2] = d->day;
    // Unlike date_new, reading hands out the cached day of week, which store_fields, getDay and
    // toString keep current.
    fields[3] = d->day_of_week;
    fields[4] = d->hours;
    fields[5] = d->minutes;
    fields[6] = d->seconds;
    fields[7] = d->milliseconds;
}

// Fills only the two date entries of the hook table.
void date_install_hooks(ScriptHooks* hooks) {
    hooks->date_get_fields = date_get_fields;
    hooks->date_from_fields = date_new;
}
