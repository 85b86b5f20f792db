// Array.prototype.sort and sortOn: argument decoding, the sort itself and its three outcomes
// (the array reordered, a permutation array, or 0 when UNIQUESORT met equal elements).
//
// Comparisons may run script (a compare function, toString and valueOf of elements, getters of
// sortOn fields) that changes the array while it is being sorted. The sort therefore works on a
// snapshot that holds its own references to the elements, orders an index array over it with a
// merge sort of bounded comparison count (an inconsistent compare function cannot make it loop
// or step outside the snapshot), and writes the sorted snapshot back at the end.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct ExecContext;
struct ScriptObject;

// Sort flags beyond the comparison flags of script_value.h (SORT_CASELESS, SORT_DESCENDING,
// SORT_NUMERIC): they choose the outcome, not the order.
constexpr uint32_t SORT_UNIQUE = 4;
constexpr uint32_t SORT_RETURN_INDEXED_ARRAY = 8;

// sort([compareFunction][, options]).
int32_t array_sort_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
// sortOn(fieldNames[, options]).
int32_t array_sort_on_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
