// Deferred script work: a first-in-first-out queue of action blocks to run, function calls with at
// most one argument, and clip events to fire, drained by the stage after every frame step, input
// event and host event. The stage owns five queues (StageQueues) and drains them in a fixed
// priority order, one entry at a time.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct ListenerSlots;
struct ScriptObject;
struct ScriptRuntime;

enum ActionQueueKind : uint32_t {
    ACTION_QUEUE_BLOCK = 0,       // run an action block on the target
    ACTION_QUEUE_CALL = 1,        // call a function with the target as this
    ACTION_QUEUE_CLIP_EVENT = 3,  // fire a clip event on the target clip
};

// Clip-event bits the queue runner treats specially.
constexpr uint32_t CLIP_EVENT_LOAD = 0x1;
constexpr uint32_t CLIP_EVENT_ENTER_FRAME = 0x2;
constexpr uint32_t CLIP_EVENT_UNLOAD = 0x4;
constexpr uint32_t CLIP_EVENT_DATA = 0x100;

// Key code given to clip-action dispatch for events that carry no key.
constexpr uint32_t CLIP_EVENT_NO_KEY = 0xFF;

constexpr uint16_t ACTION_QUEUE_INITIAL_CAPACITY = 32;
// Growth is refused above this capacity, so a queue holds at most twice as many entries (2048).
constexpr uint16_t ACTION_QUEUE_GROW_LIMIT = 1024;

// Ownership: an entry holds one reference on its target, its function and an argument string or
// object; removing the entry (run or not) releases all three. Entries move inside the array by
// plain copies, which move their references with them.
struct ActionQueueEntry {
    uint32_t kind;           // any kind other than 0 and 3 runs as a call
    ScriptObject* target;    // block: the object it runs on; call: this; clip event: the clip
    const uint8_t* code;     // block: first action record (inside loaded content, not owned)
    uint32_t length;         // block: byte length of the records
    ScriptObject* function;  // call: the function object; null otherwise
    uint32_t event;          // clip event: the event bit
    ScriptValue argument;    // call: the one argument; undefined means none
};

struct ActionQueue {
    ScriptRuntime* runtime;     // null once torn down: pushes then do nothing
    ActionQueueEntry* entries;  // engine heap
    uint16_t count;             // entry 0 is the oldest
    uint16_t capacity;
};

// Sets the queue up with ACTION_QUEUE_INITIAL_CAPACITY entries. When the array cannot be had the
// queue still exists and accepts nothing (0 is returned).
int action_queue_init(ActionQueue* queue, ScriptRuntime* runtime);
// Releases every entry without running it, frees the array and clears the runtime.
void action_queue_free(ActionQueue* queue);

// Appends; each takes its own references and reports nothing (a full queue or an exhausted heap
// drops the entry without taking any reference).
void action_queue_push_block(ActionQueue* queue, ScriptObject* target, const uint8_t* code, uint32_t length);
void action_queue_push_call(ActionQueue* queue, ScriptObject* self, ScriptObject* function);
void action_queue_push_call_arg(ActionQueue* queue, ScriptObject* self, ScriptObject* function,
                                const ScriptValue* argument);
void action_queue_push_clip_event(ActionQueue* queue, ScriptObject* clip, uint32_t event);

// Doubles the capacity: 1, or 0 when refused (limit reached or heap exhausted).
int action_queue_grow(ActionQueue* queue);

// Removes the first entry and runs it, or only releases it when `discard` is set. Does nothing on
// an empty queue.
void action_queue_run(ActionQueue* queue, int discard);

// Queues a call of the member `handler` for every live listener of the slots that has a function
// there; listener clips whose display object is gone are dropped from the slots. 1 when at least
// one call was queued.
int listener_queue_event(ActionQueue* queue, ListenerSlots* slots, const char* handler);

// The stage's five queues, in the stage's field order.
enum StageQueueIndex : uint32_t {
    STAGE_QUEUE_DEFAULT = 0,
    STAGE_QUEUE_INIT_ACTION = 1,
    STAGE_QUEUE_CONSTRUCT = 2,
    STAGE_QUEUE_LOAD_EVENT = 3,
    STAGE_QUEUE_DATA_EVENT = 4,
    STAGE_QUEUE_COUNT = 5,
};

struct StageQueues {
    ActionQueue queues[STAGE_QUEUE_COUNT];
};

// A queue whose array cannot be had still exists and accepts nothing.
void stage_queues_init(StageQueues* q, ScriptRuntime* runtime);
void stage_queues_free(StageQueues* q);
// What running one entry costs of the host call's work bound, in units (a plain action is one),
// beside the actions it runs: most entries make a context and free it. Weighed when a context
// still cleared 256 registers; kept, so that content that keeps queueing itself stops after as
// many entries.
constexpr uint32_t ACTION_QUEUE_ENTRY_WORK = 128;

// Runs (or with `discard` releases) entries until all five queues are empty, always taking the
// first entry of the first non-empty queue in the order init-action, construct, default,
// load-event, data-event, so work an entry adds to a higher queue runs before the rest of a lower
// one. Each entry run is charged to the host call's work bound (vm_charge_queue_entry), so work
// that keeps queueing itself again ends there: the player is aborted as for an endless action
// loop and what is left is released without running.
void stage_queues_drain(StageQueues* q, int discard);
