// Array storage: the class data of Array objects (a dense, growable array of values outside the
// member table), the Array class descriptor whose hooks make "length" and the element indexes
// look like members, and the routines the rest of the engine uses to make and fill arrays.
//
// The Array methods (push, sort, join, ...) and the constructor live with the Array class; this
// file owns only the storage and its invariants:
//   length <= capacity <= ARRAY_MAX_LENGTH;
//   every element below length owns the reference of the string or object it holds;
//   slots at or above length hold nothing that needs releasing (they read as undefined).
#pragma once

#include <cstdint>

#include "runtime/script_object.h"
#include "runtime/script_value.h"

struct ScriptHooks;
struct ScriptRuntime;

// No array grows beyond this many elements: lengths are clamped, and an index assignment at or
// past it becomes an ordinary member.
constexpr uint32_t ARRAY_MAX_LENGTH = 16384;

struct ArrayObjectIndex;

struct ArrayObject {
    ScriptObject header;
    uint16_t length;
    uint16_t capacity;  // 0, or a power of two up to ARRAY_MAX_LENGTH
    // Non-zero while join or toString of this array runs: an array that holds itself (directly or
    // through others) then joins as the empty text at the inner level instead of recursing once
    // per element and nesting level.
    uint16_t joining;
    ScriptValue* elements;  // capacity values from the engine heap, zero-filled; null while capacity is 0
    // Counts every access that may change the elements (any place handed out, any store, resize
    // or release); the object index below is current while its own count equals this one.
    uint32_t changes;
    ArrayObjectIndex* object_index;  // heap block, or null; made by the first question asked of it
};

extern const ClassDescriptor kArrayClass;

// Whether the object uses the Array class data.
bool array_is_array(const ScriptObject* o);

// New Array of min(count, ARRAY_MAX_LENGTH) undefined elements; __proto__ = the Array prototype,
// constructor copied from it. One reference, or null when memory ran out. Has the shape of the
// runtime's array_new hook.
ScriptObject* array_new(ScriptRuntime* runtime, uint32_t count);
// Length of an Array (0 for any other object).
uint32_t array_length(ScriptObject* array);
// The place of element `index` (borrowed; stores go through value_copy/value_move), or null when
// the object is no Array or the index is not below the length.
ScriptValue* array_element(ScriptObject* array, uint32_t index);
// The object element `index` holds (borrowed), or null (no Array, the index not below the
// length, or no object there). A read: the array's change count stays.
ScriptObject* array_object_at(ScriptObject* array, uint32_t index);
// Sets the length to min(n, ARRAY_MAX_LENGTH), growing the storage when needed. Shrinking
// releases nothing: callers release the dropped elements first. 1 on success, 0 when the heap
// is exhausted (the array is unchanged).
int array_resize(ScriptObject* array, uint32_t n);
// Replaces element `index` (below the length) by the integer as a number; other indexes do
// nothing.
void array_set_int(ScriptObject* array, uint32_t index, int32_t value);
// Releases every element and leaves it undefined; the length stays.
void array_clear(ScriptObject* array);

// Whether an element of the array holds `o`. The array keeps an index of the objects it holds for
// this question, current while only the two routines below change the array (a listener list):
// the answer then costs the same whatever the length. After any other change the index is made
// again from the elements.
bool array_holds_object(ScriptObject* array, const ScriptObject* o);
// Takes out the first element holding `o`, as array_remove_element does. False when none holds it.
bool array_remove_object(ScriptObject* array, const ScriptObject* o);
// Puts `o` in as element `index` (at most the length; one reference taken), the later elements
// moving up, keeping the index current. False when the array's limit or the heap refused (the
// array is then unchanged).
bool array_insert_object(ScriptObject* array, uint32_t index, ScriptObject* o);
// The array's change count (ArrayObject::changes): a holder that changed the array itself can
// tell whether anyone else did since.
uint32_t array_changes(ScriptObject* array);
// Takes element `index` (below the length) out, the later ones moving down, keeping the index
// current. The element's reference is released after it left the array, so whatever its release
// sets off sees a consistent array.
void array_remove_element(ScriptObject* array, uint32_t index);

// Exchanges the elements of two arrays (storage, lengths and capacities) in one move, whatever
// their lengths: a holder that made a whole new list apart puts it in place at once, and the
// list it replaced goes with the other array.
void array_swap_elements(ScriptObject* a, ScriptObject* b);

// Element index of a member name: base-10, leading blanks and one sign allowed, every other
// character a digit. 1 with *out set on success; values beyond the 32-bit range saturate, so
// they never alias a small index.
int array_parse_index(const char* name, int64_t* out);

// Fills the Array entries of a hook table with this storage.
void array_install_hooks(ScriptHooks* hooks);
