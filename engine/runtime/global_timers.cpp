/*
 * Keeps a stage's setInterval and setTimeout records. timer_add pops a native's arguments into a
 * heap record, appends it to the creation-order list, and adds it to the by_number index while
 * numbers keep ascending. A clear marks the matching record dead, using a binary search over the
 * index and a list walk for unindexed records. global_timers_fire polls every record against the
 * host's tick count and calls the due ones. global_timers_sweep later unlinks and frees the dead
 * ones; it refuses to run while `firing` is set, so a pass never has records freed under it.
 */
#include "runtime/global_timers.h"

#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

void timer_free(TimerRecord* r) {
    object_release(r->self);
    object_release(r->function);
    // When argument_count is 0, arguments is null, and heap_free_block returns at once on null.
    for (uint32_t i = r->argument_count; i > 0; --i) value_release(&r->arguments[i - 1]);
    heap_free_block(r->arguments);
    heap_free_block(r);
}

void timer_fire(TimerRecord* r) {
    // A method-form timer whose member was not an object has no function; it stays silent but
    // keeps its id until cleared.
    if (r->self == nullptr || r->function == nullptr || r->function->call == nullptr) return;
    ExecContextScope scope(r->function->runtime);
    if (!scope.ok()) return;
    ExecContext* x = scope.get();
    // The callee pops its first argument first.
    for (uint32_t i = r->argument_count; i > 0; --i) {
        if (!vm_push_value(x, &r->arguments[i - 1])) return;
    }
    ValueGuard ignored;
    // The callee's result is dropped; the guard releases whatever it returned.
    function_call(r->function, r->self, static_cast<int32_t>(r->argument_count), ignored.get(), x, 0);
}

namespace {

// Appends a new record (the highest number yet) to the index; false when memory ran out.
bool index_add(GlobalTimers* timers, TimerRecord* r, EngineHeap* heap) {
    // Capacity doubles from 16 (16, 32, 64, ...); the first growth passes a null block, which
    // heap_realloc treats as a fresh allocation.
    if (timers->indexed == timers->index_capacity) {
        const uint32_t capacity = timers->index_capacity == 0 ? 16 : timers->index_capacity * 2;
        auto* grown =
            static_cast<TimerRecord**>(heap_realloc(heap, timers->by_number, sizeof(TimerRecord*) * capacity));
        if (grown == nullptr) return false;
        timers->by_number = grown;
        timers->index_capacity = capacity;
    }
    timers->by_number[timers->indexed++] = r;
    return true;
}

// setInterval (repeat 1) and setTimeout (repeat 0).
int32_t timer_add(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x, uint8_t repeat) {
    ScriptRuntime* rt = x->runtime;
    GlobalTimers* timers = rt->timers;
    // The return value is the count of arguments still on the stack: here none were popped, and
    // later returns are 0 once everything has been popped.
    if (argc < 2 || timers == nullptr) return argc;
    auto* r = static_cast<TimerRecord*>(heap_alloc_zeroed(x->context->heap, sizeof(TimerRecord)));
    if (r == nullptr) return argc;

    ScriptObject* first = vm_pop_object(x);
    ValueGuard second;
    vm_pop_value(x, second.get());
    // last_id starts at 0, so the first id is 1; number keeps that id even after id becomes
    // TIMER_ID_DEAD.
    r->id = ++timers->last_id;
    r->number = r->id;

    int32_t extra = argc - 2;
    bool method_form = false;
    // For example, setInterval(obj, "tick", 100, a) has argc 4 and obj has a member "tick": self
    // becomes obj, the interval 100 is popped next, and extra is 1.
    if (argc >= 3 && first != nullptr && second->tag == VALUE_STRING) {
        ValueGuard member;
        if (object_get_member(first, first, string_bytes(second->string), member.get(), nullptr)) {
            method_form = true;
            r->self = object_retain(first);
            if (member->tag == VALUE_OBJECT) r->function = object_retain(member->object);
            ValueGuard interval;
            vm_pop_value(x, interval.get());
            r->interval = value_to_int(interval.get(), x->context);
            extra = argc - 3;
        }
    }
    if (!method_form) {
        // Also taken when the named method does not exist: the name then reads as the interval.
        r->self = object_retain(self);
        r->function = object_retain(first);
        r->interval = value_to_int(second.get(), x->context);
    }
    r->start = host_seam_time_ms(x->context->host);

    // Arguments the stack does not hold would read as undefined; they are not stored, so a bogus
    // count cannot ask for a huge array.
    const uint32_t count = static_cast<uint32_t>(extra < x->depth ? extra : x->depth);
    if (count != 0) {
        r->arguments = static_cast<ScriptValue*>(heap_alloc_zeroed(x->context->heap, sizeof(ScriptValue) * count));
        if (r->arguments == nullptr) {
            for (uint32_t i = 0; i < count; ++i) vm_pop_discard(x);
            object_release(first);
            timer_free(r);
            return 0;
        }
        r->argument_count = count;
        // The first value popped becomes arguments[0], which timer_fire passes as argument 0.
        for (uint32_t i = 0; i < count; ++i) vm_pop_value(x, &r->arguments[i]);
    }
    r->repeat = repeat;
    // Numbers only grow, so appending keeps the index sorted; after the 32-bit count wraps, a
    // record goes unindexed.
    const bool ascending = timers->indexed == 0 || timers->by_number[timers->indexed - 1]->number < r->number;
    if (!ascending || !index_add(timers, r, x->context->heap)) {
        r->number = 0;
        timers->unindexed += 1;
    }
    if (timers->tail != nullptr)
        timers->tail->next = r;
    else
        timers->head = r;
    timers->tail = r;
    object_release(first);
    value_set_number(result, Fixed32{0, static_cast<int32_t>(r->id)});
    return 0;
}

}  // namespace

int32_t global_set_interval(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return timer_add(self, argc, result, x, 1);
}

int32_t global_set_timeout(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return timer_add(self, argc, result, x, 0);
}

int32_t global_clear_timer(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc <= 0) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    // The index is searched by number; a number already marked dead is simply marked dead again.
    const uint32_t id = static_cast<uint32_t>(value_to_int(v.get(), x->context));
    GlobalTimers* timers = x->runtime->timers;
    if (timers == nullptr) return argc - 1;
    uint32_t low = 0;
    uint32_t high = timers->indexed;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        TimerRecord* r = timers->by_number[mid];
        if (r->number == id) {
            r->id = TIMER_ID_DEAD;
            break;
        }
        if (r->number < id)
            low = mid + 1;
        else
            high = mid;
    }
    // Unindexed records have number 0, so they can only be matched by their id.
    if (timers->unindexed != 0) {
        for (TimerRecord* r = timers->head; r != nullptr; r = r->next) {
            if (r->number == 0 && r->id == id) r->id = TIMER_ID_DEAD;
        }
    }
    return argc - 1;
}

void global_timers_fire(ScriptRuntime* runtime) {
    GlobalTimers* timers = runtime->timers;
    if (timers == nullptr || timers->firing != 0 || timers->head == nullptr) return;
    timers->firing = 1;
    // Masked to 31 bits, the same width as start, so the difference below stays consistent when
    // the tick count wraps.
    const uint32_t now = host_seam_time_ms(runtime->context->host) & 0x7FFFFFFFu;
    // The pass ends with the record that was last when it began; records appended by the calls
    // below are due on a later pass.
    TimerRecord* const last = timers->tail;
    for (TimerRecord* r = timers->head; r != nullptr && !runtime->aborted; r = r->next) {
        if (r->id != TIMER_ID_DEAD) {
            // For example, a start of 0x7FFFFFF0 and a now of 0x10 give (0x80000020 & 0x7FFFFFFF)
            // = 0x20, which is 32 ms.
            const uint32_t elapsed = (now - r->start) & 0x7FFFFFFFu;
            // Widened to 64 bits so a negative interval compares below any elapsed time and fires
            // on every pass.
            if (elapsed <= TIMER_ELAPSED_LIMIT && int64_t{r->interval} <= int64_t{elapsed}) {
                timer_fire(r);
                // The next call is due one interval after this firing, not after the due time.
                r->start = now;
                // A setTimeout record dies after its single call and waits for the sweep.
                if (r->repeat == 0) r->id = TIMER_ID_DEAD;
            }
        }
        if (r == last) break;
    }
    timers->firing = 0;
}

void global_timers_sweep(GlobalTimers* timers) {
    if (timers == nullptr || timers->firing != 0) return;
    // The index keeps the records that stay, in their order.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < timers->indexed; ++i) {
        // The index is compacted before the list walk frees records, so no index slot is left
        // pointing at freed memory.
        if (timers->by_number[i]->id != TIMER_ID_DEAD) timers->by_number[kept++] = timers->by_number[i];
    }
    timers->indexed = kept;
    TimerRecord* previous = nullptr;
    for (TimerRecord* r = timers->head; r != nullptr;) {
        TimerRecord* next = r->next;
        if (r->id == TIMER_ID_DEAD) {
            if (previous != nullptr)
                previous->next = next;
            else
                timers->head = next;
            if (timers->tail == r) timers->tail = previous;
            // Keeping the unindexed count exact lets global_clear_timer skip its list walk once it
            // reaches 0.
            if (r->number == 0) timers->unindexed -= 1;
            timer_free(r);
        } else {
            previous = r;
        }
        r = next;
    }
}

void global_timers_free(GlobalTimers* timers) {
    if (timers == nullptr) return;
    TimerRecord* r = timers->head;
    // The list and index are emptied before any record is freed, so the timers are never left
    // pointing at freed records.
    timers->head = timers->tail = nullptr;
    heap_free_block(timers->by_number);
    timers->by_number = nullptr;
    timers->indexed = timers->index_capacity = timers->unindexed = 0;
    while (r != nullptr) {
        TimerRecord* next = r->next;
        timer_free(r);
        r = next;
    }
}
