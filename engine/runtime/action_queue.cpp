#include "runtime/action_queue.h"

#include <cstring>

#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/listener_list.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/vm.h"

namespace {

// The slot for a new entry (zeroed), or null when the queue is torn down or full.
ActionQueueEntry* append_slot(ActionQueue* queue) {
    if (queue->runtime == nullptr || queue->entries == nullptr) return nullptr;
    if (queue->count == queue->capacity && !action_queue_grow(queue)) return nullptr;
    ActionQueueEntry* e = &queue->entries[queue->count++];
    std::memset(e, 0, sizeof(*e));
    e->argument = value_undefined();
    return e;
}

void release_entry(ActionQueueEntry* e) {
    object_release(e->target);
    object_release(e->function);
    value_release(&e->argument);
    e->target = nullptr;
    e->function = nullptr;
    e->argument = value_undefined();
}

bool is_function(const ScriptValue* v) { return v->tag == VALUE_OBJECT && v->object->call != nullptr; }

// Calls `fn` with this = `self` and no arguments in a fresh context; the result is dropped.
void call_handler(ScriptObject* fn, ScriptObject* self) {
    ExecContextScope x(fn->runtime);
    if (!x.ok()) return;
    ValueGuard result;
    function_call(fn, self, 0, result.get(), x.get(), 0);
}

// Calls the member `name` of the clip when it is a function.
void call_member_handler(ScriptObject* clip, const char* name) {
    ValueGuard fn;
    object_get_member(clip, clip, name, fn.get(), nullptr);
    if (is_function(fn.get())) call_handler(fn->object, clip);
}

void run_block(ScriptRuntime* rt, ScriptObject* target, const uint8_t* code, uint32_t length) {
    ExecContextScope x(rt);
    if (!x.ok()) return;
    // Queued blocks run at top level: "this" is a local, the context has no this object.
    member_set_object(x.get()->locals, "this", target);
    CodeBlock block{code, length};
    vm_run_actions(&block, target, x.get(), nullptr, rt);
}

void run_call(ScriptRuntime* rt, ScriptObject* self, ScriptObject* function, const ScriptValue* argument) {
    ExecContextScope x(rt);
    if (!x.ok()) return;
    int32_t argc = 0;
    // An undefined argument means none: the function is called with no arguments.
    if (argument->tag != VALUE_UNDEFINED) {
        if (!vm_push_value(x.get(), argument)) return;
        argc = 1;
    }
    ValueGuard result;
    function_call(function, self, argc, result.get(), x.get(), 0);
}

// Whether the clip's constructor is the MovieClip class itself (not a registered subclass): the
// constructor that _global's MovieClip prototype links to. The MovieClip class has no instance
// descriptor of its own (its instances come from the timeline), so its constructor is recognised
// by identity.
bool is_plain_movieclip(ScriptObject* clip) {
    const ScriptObject* proto = global_prototype(clip->runtime, GLOBAL_PROTO_MOVIECLIP);
    return proto != nullptr && proto->constructor != nullptr && clip->constructor == proto->constructor;
}

void fire_clip_event(ScriptObject* clip, uint32_t event) {
    ScriptRuntime* rt = clip->runtime;
    const ScriptHooks* h = rt->hooks;
    if (event == CLIP_EVENT_ENTER_FRAME) {
        // Most clips have no enterFrame handler at all: nothing is read for them.
        if (!object_has_clip_event(clip, CLIP_EVENT_ENTER_FRAME)) return;
        if (h != nullptr && h->clip_event_dispatch != nullptr) {
            h->clip_event_dispatch(clip, CLIP_EVENT_ENTER_FRAME, CLIP_EVENT_NO_KEY);
        }
        call_member_handler(clip, "onEnterFrame");
        return;
    }
    if (h != nullptr && h->clip_event_dispatch != nullptr) h->clip_event_dispatch(clip, event, CLIP_EVENT_NO_KEY);
    if (event == CLIP_EVENT_UNLOAD) return;
    // A plain child MovieClip without clip actions gets its onLoad / onData from the frame step,
    // not from here.
    const bool has_actions = h != nullptr && h->clip_has_actions != nullptr && h->clip_has_actions(clip);
    const bool has_parent = h != nullptr && h->clip_parent != nullptr && h->clip_parent(clip) != nullptr;
    if (has_actions || !is_plain_movieclip(clip) || !has_parent) {
        call_member_handler(clip, event == CLIP_EVENT_LOAD ? "onLoad" : "onData");
    }
    if (h != nullptr && h->clip_loader_init != nullptr) h->clip_loader_init(clip);
}

}  // namespace

int action_queue_init(ActionQueue* queue, ScriptRuntime* runtime) {
    std::memset(queue, 0, sizeof(*queue));
    queue->runtime = runtime;
    if (runtime == nullptr) return 0;
    queue->entries = static_cast<ActionQueueEntry*>(
        heap_alloc_zeroed(runtime->context->heap, sizeof(ActionQueueEntry) * ACTION_QUEUE_INITIAL_CAPACITY));
    if (queue->entries == nullptr) return 0;
    queue->capacity = ACTION_QUEUE_INITIAL_CAPACITY;
    return 1;
}

void action_queue_free(ActionQueue* queue) {
    for (uint16_t i = queue->count; i > 0; --i) release_entry(&queue->entries[i - 1]);
    heap_free_block(queue->entries);
    std::memset(queue, 0, sizeof(*queue));
}

int action_queue_grow(ActionQueue* queue) {
    if (queue->runtime == nullptr || queue->capacity > ACTION_QUEUE_GROW_LIMIT) return 0;
    const uint32_t capacity = queue->capacity == 0 ? ACTION_QUEUE_INITIAL_CAPACITY : uint32_t{queue->capacity} * 2;
    auto* entries = static_cast<ActionQueueEntry*>(
        heap_alloc_zeroed(queue->runtime->context->heap, sizeof(ActionQueueEntry) * capacity));
    if (entries == nullptr) return 0;
    if (queue->count != 0) std::memcpy(entries, queue->entries, sizeof(ActionQueueEntry) * queue->count);
    heap_free_block(queue->entries);
    queue->entries = entries;
    queue->capacity = static_cast<uint16_t>(capacity);
    return 1;
}

void action_queue_push_block(ActionQueue* queue, ScriptObject* target, const uint8_t* code, uint32_t length) {
    ActionQueueEntry* e = append_slot(queue);
    if (e == nullptr) return;
    e->kind = ACTION_QUEUE_BLOCK;
    e->target = object_retain(target);
    e->code = code;
    e->length = length;
}

void action_queue_push_call(ActionQueue* queue, ScriptObject* self, ScriptObject* function) {
    ActionQueueEntry* e = append_slot(queue);
    if (e == nullptr) return;
    e->kind = ACTION_QUEUE_CALL;
    e->target = object_retain(self);
    e->function = object_retain(function);
}

void action_queue_push_call_arg(ActionQueue* queue, ScriptObject* self, ScriptObject* function,
                                const ScriptValue* argument) {
    ActionQueueEntry* e = append_slot(queue);
    if (e == nullptr) return;
    e->kind = ACTION_QUEUE_CALL;
    e->target = object_retain(self);
    e->function = object_retain(function);
    if (argument != nullptr) value_copy(&e->argument, argument);
}

void action_queue_push_clip_event(ActionQueue* queue, ScriptObject* clip, uint32_t event) {
    ActionQueueEntry* e = append_slot(queue);
    if (e == nullptr) return;
    e->kind = ACTION_QUEUE_CLIP_EVENT;
    e->target = object_retain(clip);
    e->event = event;
}

void action_queue_run(ActionQueue* queue, int discard) {
    if (queue->count == 0 || queue->entries == nullptr) return;
    ActionQueueEntry e = queue->entries[0];
    queue->count -= 1;
    if (queue->count != 0) std::memmove(queue->entries, queue->entries + 1, sizeof(ActionQueueEntry) * queue->count);
    std::memset(&queue->entries[queue->count], 0, sizeof(ActionQueueEntry));

    // No kind runs without a target (a call queued with a null this never runs).
    ScriptRuntime* rt = queue->runtime;
    if (discard == 0 && e.target != nullptr && rt != nullptr) {
        switch (e.kind) {
            case ACTION_QUEUE_BLOCK:
                run_block(rt, e.target, e.code, e.length);
                break;
            case ACTION_QUEUE_CLIP_EVENT:
                fire_clip_event(e.target, e.event);
                break;
            default:
                if (e.function != nullptr) run_call(rt, e.target, e.function, &e.argument);
                break;
        }
    }
    release_entry(&e);
}

int listener_queue_event(ActionQueue* queue, ListenerSlots* slots, const char* handler) {
    if (queue->runtime == nullptr || slots == nullptr || handler == nullptr) return 0;
    int queued = 0;
    for (int32_t i = 0; i < LISTENER_SLOT_COUNT; ++i) {
        ScriptObject* listener = slots->slots[i];
        if (listener == nullptr) continue;
        if (object_is_clip(listener) && !object_is_live_clip(listener)) {
            slots->slots[i] = nullptr;
            object_release(listener);
            continue;
        }
        ValueGuard fn;
        object_get_member(listener, listener, handler, fn.get(), nullptr);
        if (is_function(fn.get())) {
            action_queue_push_call(queue, listener, fn->object);
            queued = 1;
        }
    }
    return queued;
}

void stage_queues_init(StageQueues* q, ScriptRuntime* runtime) {
    for (ActionQueue& queue : q->queues) action_queue_init(&queue, runtime);
}

void stage_queues_free(StageQueues* q) {
    for (ActionQueue& queue : q->queues) action_queue_free(&queue);
}

namespace {

void drain(StageQueues* q, int discard) {
    static constexpr StageQueueIndex kDrainOrder[] = {STAGE_QUEUE_INIT_ACTION, STAGE_QUEUE_CONSTRUCT,
                                                      STAGE_QUEUE_DEFAULT, STAGE_QUEUE_LOAD_EVENT,
                                                      STAGE_QUEUE_DATA_EVENT};
    for (;;) {
        ActionQueue* next = nullptr;
        for (StageQueueIndex i : kDrainOrder) {
            if (q->queues[i].count != 0) {
                next = &q->queues[i];
                break;
            }
        }
        if (next == nullptr) return;
        // Content can keep a drain busy forever (a frame whose actions go back to that frame
        // queues them again): the work bound of the host call ends it, and what is left is
        // released without running.
        if (discard == 0 && next->runtime != nullptr &&
            !vm_charge_queue_entry(next->runtime, ACTION_QUEUE_ENTRY_WORK)) {
            discard = 1;
            if (next->runtime->aborted == 0) vm_abort(next->runtime, VM_ABORT_ACTION_LIMIT);
        }
        action_queue_run(next, discard);
    }
}

}  // namespace

void stage_queues_drain(StageQueues* q, int discard) {
    // Part of the host call that drains (a step, an event), or a host call of its own when the
    // runtime is driven without one.
    ScriptRuntime* runtime = q->queues[0].runtime;
    if (runtime != nullptr) script_runtime_begin_host_call(runtime);
    drain(q, discard);
    if (runtime != nullptr) script_runtime_end_host_call(runtime);
}
