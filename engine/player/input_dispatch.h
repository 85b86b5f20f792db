// The stage's input entry: one pointer, wheel or key event turned into what content sees, then
// the queues drained and, for the player API's calls, the frame rendered. What an event does to
// clips, buttons, the focus and the drag belongs to the layers above and is reached through
// InputDispatchHooks; this file owns the event record, the posted list and the fixed order around
// each event.
#pragma once

#include <cstdint>

struct StageContext;

// Event types; other values are ignored.
enum InputEventType : uint32_t {
    INPUT_EVENT_MOVE = 0,
    INPUT_EVENT_DOWN = 1,
    INPUT_EVENT_UP = 2,
    INPUT_EVENT_WHEEL = 3,
    INPUT_EVENT_KEY_DOWN = 4,
    INPUT_EVENT_KEY_UP = 5,
};

// One event (engine heap when posted).
struct InputEvent {
    uint32_t type;     // InputEventType
    int32_t a;         // x in canvas pixels (pointer); wheel delta; engine key code (keys)
    int32_t b;         // y in canvas pixels (pointer)
    InputEvent* next;  // next posted event
};

// What the layers above do with an event. Every entry may be null; the event then only drains
// the queues.
struct InputDispatchHooks {
    // Pointer move, down, up and wheel.
    void (*pointer)(StageContext* stage, const InputEvent* event);
    // Key down and up; 0 when a navigation key found nothing to move to, else 1.
    int (*key)(StageContext* stage, const InputEvent* event);
    // Serves the request list after an event (the request service), draining the queues.
    void (*service_requests)(StageContext* stage, int drain);
};

// Borrowed; must outlive every player. Null uninstalls;
// once the wiring has sealed the tables, nothing changes them.
void input_dispatch_set_hooks(const InputDispatchHooks* hooks);

// Appends a copy of the event at the tail of the stage's posted list (dispatched at the next
// pending-work pass). 0, or -1 when the copy could not be allocated.
int stage_post_input_event(StageContext* stage, const InputEvent* event);

// Dispatches one event. Before the first frame step nothing happens (1). With `render` the stage
// renders when the event changed what is shown and serves its requests. 1 handled, 0 a navigation
// key found nothing.
int stage_dispatch_input(StageContext* stage, const InputEvent* event, int render);

// The frame step's entry for the posted events: dispatches the detached list in posting order
// without render and frees it.
void stage_dispatch_posted_input(StageContext* stage, InputEvent* list);

// Frees a posted list without dispatching it (the stage is going).
void stage_free_posted_input(StageContext* stage);
