// setInterval and setTimeout: the timer records a stage keeps, the natives that add and clear
// them, and the timer pass the stage runs on every frame step and input call. Timers never ask
// the host for a timer of their own: the stage polls this list against the host's tick count.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;

// Id of a record that was cleared or whose timeout has fired; the next sweep frees it.
constexpr uint32_t TIMER_ID_DEAD = 0xFFFFFFFFu;
// Elapsed times above this never fire: a host clock that went backwards makes the difference to
// the start huge, and the timer then waits until the clock passes its start again.
constexpr uint32_t TIMER_ELAPSED_LIMIT = 0x3FFFFFFFu;

struct TimerRecord {
    uint32_t id;             // returned to script; TIMER_ID_DEAD once cancelled or finished
    ScriptObject* self;      // this of the calls; one reference or null
    ScriptObject* function;  // one reference or null
    int32_t interval;        // milliseconds between calls; 0 or less fires on every pass
    uint32_t start;          // host ticks (31 bits) at creation and at the latest firing
    ScriptValue* arguments;  // extra arguments in call order; null when there are none
    // 32 bits (the device kept 16): a call with more extra arguments must not lose the count of
    // the references the array holds.
    uint32_t argument_count;
    uint8_t repeat;  // 1 setInterval, 0 setTimeout
    TimerRecord* next;
    uint32_t number;  // the id given at creation, kept after the record died
};

// The stage's share of the timers: the list in creation order and the id counter. The stage
// embeds one and points its runtime's `timers` at it.
struct GlobalTimers {
    TimerRecord* head;
    TimerRecord* tail;
    uint32_t last_id;  // 0 at creation; the first timer gets 1
    uint8_t firing;    // a pass is calling timers: records must stay in place
    // The records by id, in creation order and so in ascending numbers (heap block): a clear finds
    // its record by a binary search rather than a walk over every timer. A record the index could
    // not take (memory ran out) makes clears walk the list until the sweep frees it.
    TimerRecord** by_number;
    uint32_t indexed;
    uint32_t index_capacity;
    uint32_t unindexed;
};

// Natives (common native shape). setInterval and setTimeout take (function, interval, args...)
// or (object, method name, interval, args...) and answer the id; clearInterval and clearTimeout
// are one native taking an id.
int32_t global_set_interval(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_set_timeout(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_clear_timer(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);

// Calls the record's function now on its this object with the stored arguments (the first stored
// argument is argument 0); nothing unless both are set and the function is callable.
void timer_fire(TimerRecord* timer);
// Releases what the record holds and frees it; the caller has unlinked it.
void timer_free(TimerRecord* timer);

// One timer pass: calls every due record that existed when the pass began, in list order.
// Records a called function adds wait for the next pass, so a chain of setTimeout(0) calls
// cannot keep one pass going forever.
void global_timers_fire(ScriptRuntime* runtime);
// Unlinks and frees every record whose id is TIMER_ID_DEAD (the stage calls this after running
// its action queues). Does nothing while a pass is firing.
void global_timers_sweep(GlobalTimers* timers);
// Frees every record (the stage going away).
void global_timers_free(GlobalTimers* timers);
