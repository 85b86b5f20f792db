// Two small containers several script classes share: the five listener slots of Key, Mouse,
// Stage, Selection, TextField and MovieClipLoader, and the request-header list of LoadVars and
// XML objects.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct EngineHeap;
struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;
struct ScriptString;

constexpr int32_t LISTENER_SLOT_COUNT = 5;

// Each slot null or holding one reference; filled slots are contiguous from the first, in the
// order of addition.
struct ListenerSlots {
    ScriptObject* slots[LISTENER_SLOT_COUNT];
};

// Native shapes: pop their argument and return how many the caller still has to pop.
int32_t listener_add(ListenerSlots* slots, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t listener_remove(ListenerSlots* slots, int32_t argc, ScriptValue* result, ExecContext* x);
// Result: a new Array of the listeners in slot order; consumes nothing.
int32_t listener_slots_to_array(ListenerSlots* slots, int32_t argc, ScriptValue* result, ScriptRuntime* runtime);
// Releases every listener (the owner empties its slots when it goes).
void listener_slots_clear(ListenerSlots* slots);
void listener_slots_mark(ListenerSlots* slots);

// Name, value, name, value, ... each with one reference; `count` entries in use of `capacity`
// (doubled when full, so a long run of addRequestHeader copies each entry a bounded number of times).
struct HeaderList {
    int32_t count;
    int32_t capacity;
    ScriptString** strings;
};

// 1 when the pair was appended, 0 when the array could not grow (the list is then unchanged).
int header_list_append(HeaderList* list, ScriptString* name, ScriptString* value, EngineHeap* heap);
// addRequestHeader: (name, value) strings or one Array of alternating names and values.
int32_t header_list_from_args(HeaderList* list, int32_t argc, ExecContext* x);
// Hands every complete pair in order to the request's header operation, each pair a step toward
// `runtime`'s CPU-time net; stops early when the net says so.
using HeaderAddFn = void (*)(void* request, ScriptString* name, ScriptString* value);
void header_list_apply(const HeaderList* list, HeaderAddFn add, void* request, ScriptRuntime* runtime);
// Releases every string (last to first) and frees the array.
void header_list_free(HeaderList* list);
