// The built-in class Date: a Date keeps its calendar fields in local time and converts to
// universal time through the player's time-zone offset (ScriptRuntime::timezone_offset, minutes
// east of UTC).
//
// Script numbers are 32.32 fixed point and cannot hold milliseconds since 1970, so every time
// value of this class (getTime, valueOf, setTime, the one-argument constructor, Date.UTC and the
// results of the setters) counts whole seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>

#include "runtime/script_object.h"

struct ScriptHooks;
struct ScriptRuntime;

struct DateObject {
    ScriptObject header;
    int32_t year;         // full year (2009, not 109)
    int32_t month;        // 0 = January
    int32_t day;          // day of the month from 1
    int32_t day_of_week;  // 0 = Sunday; brought up to date by getDay and toString
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t milliseconds;
    uint32_t valid;  // 0: Invalid Date
};

extern const ClassDescriptor kDateClass;

// Builds the Date constructor (with Date.UTC) and Date.prototype and records the prototype and
// the instance descriptor in the runtime's builtins. Returns the constructor with one reference,
// or null when memory ran out.
ScriptObject* register_date_class(ScriptRuntime* runtime);

// Field order of the records below: year, month from 0, day, day of week, hours, minutes,
// seconds, milliseconds.
constexpr int32_t DATE_FIELD_COUNT = 8;

// New valid Date (__proto__ = Date.prototype) from the fields, normalised; the day of week is
// recomputed. One reference, or null.
ScriptObject* date_new(ScriptRuntime* runtime, const int32_t fields[DATE_FIELD_COUNT]);
// Stores the fields into a Date, normalises it and marks it valid; other objects are ignored.
void date_set_fields(ScriptObject* date, const int32_t fields[DATE_FIELD_COUNT]);
// The local fields of a Date (zeros for any other object).
void date_get_fields(ScriptObject* date, int32_t fields[DATE_FIELD_COUNT]);

// Fills the Date entries of a hook table (the value store reads and makes Dates through them).
void date_install_hooks(ScriptHooks* hooks);
