/*
 * Holds the listener slots and the request-header list that several script classes share. The
 * native-shaped functions pop their arguments from the ExecContext stack and return how many of
 * argc the caller still has to pop. Both containers keep one reference per entry: taken when the
 * entry goes in, dropped on removal, clear or free. A header list is filled by
 * header_list_from_args through header_list_append, handed to a request by header_list_apply and
 * released by header_list_free.
 */
#include "runtime/listener_list.h"

#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

int32_t listener_add(ListenerSlots* slots, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, true);
    // Without an argument nothing is popped and the result stays true.
    if (argc <= 0) return argc;
    ScriptObject* listener = vm_pop_object(x);
    if (listener != nullptr) {
        bool placed = false;
        // Filled slots come first, so a listener already present is met before the first empty
        // slot; adding it twice changes nothing and still answers true.
        for (ScriptObject*& slot : slots->slots) {
            if (slot == listener) {
                placed = true;
                break;
            }
            if (slot == nullptr) {
                slot = object_retain(listener);
                placed = true;
                break;
            }
        }
        // All five slots hold other listeners: the result is false and the slots are unchanged.
        if (!placed) value_set_bool(result, false);
        // The popped reference is dropped whether or not the listener was stored; a stored slot
        // holds its own retained one.
        object_release(listener);
    }
    return argc - 1;
}

int32_t listener_remove(ListenerSlots* slots, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, false);
    if (argc <= 0) return argc;
    ScriptObject* listener = vm_pop_object(x);
    if (listener != nullptr) {
        for (int32_t i = 0; i < LISTENER_SLOT_COUNT; ++i) {
            if (slots->slots[i] != listener) continue;
            ScriptObject* removed = slots->slots[i];
            // Later slots move down one place so the filled ones stay contiguous. For example,
            // removing B from [A, B, C, -, -] gives [A, C, -, -, -].
            for (int32_t k = i; k + 1 < LISTENER_SLOT_COUNT; ++k) slots->slots[k] = slots->slots[k + 1];
            slots->slots[LISTENER_SLOT_COUNT - 1] = nullptr;
            object_release(removed);
            value_set_bool(result, true);
            break;
        }
        object_release(listener);
    }
    return argc - 1;
}

int32_t listener_slots_to_array(ListenerSlots* slots, int32_t argc, ScriptValue* result, ScriptRuntime* runtime) {
    const ScriptHooks* h = runtime->hooks;
    // Without the array hooks, or when array_new fails, the result is left untouched.
    if (h == nullptr || h->array_new == nullptr || h->array_element == nullptr) return argc;
    uint32_t count = 0;
    for (ScriptObject* slot : slots->slots) count += slot != nullptr ? 1 : 0;
    ScriptObject* array = h->array_new(runtime, count);
    if (array == nullptr) return argc;
    uint32_t i = 0;
    for (ScriptObject* slot : slots->slots) {
        if (slot != nullptr) value_set_object(h->array_element(array, i++), slot);
    }
    // The reference from array_new is released once the result holds the array.
    value_set_object(result, array);
    object_release(array);
    return argc;
}

void listener_slots_clear(ListenerSlots* slots) {
    for (ScriptObject*& slot : slots->slots) {
        ScriptObject* o = slot;
        // The slot is emptied before its reference is released, so it never points at a released
        // object, even while that release runs.
        slot = nullptr;
        object_release(o);
    }
}

void listener_slots_mark(ListenerSlots* slots) {
    for (ScriptObject* slot : slots->slots) gc_mark(slot);
}

int header_list_append(HeaderList* list, ScriptString* name, ScriptString* value, EngineHeap* heap) {
    if (name == nullptr || value == nullptr) return 0;
    if (list->count + 2 > list->capacity) {
        // Doubling past this would overflow int32_t, so the append fails instead.
        if (list->capacity > INT32_MAX / 2) return 0;
        // Capacity goes 0, 8, 16, 32 and so on. It stays even, so a pair always fits once count +
        // 2 <= capacity.
        const int32_t capacity = list->capacity != 0 ? list->capacity * 2 : 8;
        const size_t bytes = sizeof(ScriptString*) * static_cast<size_t>(capacity);
        auto** grown = static_cast<ScriptString**>(heap_realloc(heap, list->strings, bytes));
        if (grown == nullptr) return 0;
        list->strings = grown;
        list->capacity = capacity;
    }
    list->strings[list->count] = string_retain(name);
    list->strings[list->count + 1] = string_retain(value);
    list->count += 2;
    return 1;
}

int32_t header_list_from_args(HeaderList* list, int32_t argc, ExecContext* x) {
    // An empty stack or no argument pops nothing.
    if (argc <= 0 || x->depth <= 0) return argc;
    EngineHeap* heap = x->context->heap;
    const ScriptValue* top = &x->stack[x->depth - 1];
    // An object on top is always consumed. Only an Array is read, and any other object is simply
    // dropped.
    if (top->tag == VALUE_OBJECT) {
        ScriptObject* array = vm_pop_object(x);
        ScriptRuntime* rt = x->runtime;
        const ScriptHooks* h = rt->hooks;
        if (rt->builtins.array_class != nullptr && array->cls == rt->builtins.array_class && h != nullptr &&
            h->array_length != nullptr && h->array_element != nullptr) {
            const uint32_t length = h->array_length(array);
            // Each pair read from the array and kept is a step toward the net.
            WorkMeter meter(rt);
            // Pairs are read at 0-1, 2-3 and so on, and an odd last element is ignored. With
            // length 5, i takes the values 0 and 2. Reading also stops when the meter refuses a
            // step.
            for (uint32_t i = 0; i + 1 < length && meter.step(); i += 2) {
                const ScriptValue* name = h->array_element(array, i);
                const ScriptValue* value = h->array_element(array, i + 1);
                // A pair with a non-string name or value is skipped, and a failed append is not
                // reported.
                if (name->tag == VALUE_STRING && value->tag == VALUE_STRING) {
                    header_list_append(list, name->string, value->string, heap);
                }
            }
        }
        object_release(array);
        return argc - 1;
    }
    // The first argument, on top, is the name and the one below it is the value. Any other shape
    // pops nothing.
    if (argc >= 2 && x->depth >= 2 && top->tag == VALUE_STRING && x->stack[x->depth - 2].tag == VALUE_STRING) {
        ValueGuard name;
        ValueGuard value;
        vm_pop_value(x, name.get());
        vm_pop_value(x, value.get());
        header_list_append(list, name->string, value->string, heap);
        return argc - 2;
    }
    return argc;
}

void header_list_apply(const HeaderList* list, HeaderAddFn add, void* request, ScriptRuntime* runtime) {
    if (add == nullptr) return;
    // A pair handed over is its name checked against the names a script may not set and looked up
    // among the request's headers: a step toward the net.
    WorkMeter meter(runtime);
    // The i + 1 bound hands over only complete pairs.
    for (int32_t i = 0; i + 1 < list->count && meter.step(); i += 2) {
        add(request, list->strings[i], list->strings[i + 1]);
    }
}

void header_list_free(HeaderList* list) {
    for (int32_t i = list->count; i > 0; --i) string_release(list->strings[i - 1]);
    heap_free_block(list->strings);
    // The list is left empty and can be filled again.
    list->strings = nullptr;
    list->count = 0;
    list->capacity = 0;
}
