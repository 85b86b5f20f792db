// Script values: the tagged unit of operand stacks, registers, members, arguments and results,
// and the loose-typing conversions between them. Conversions read the active version profile.
#pragma once

#include <cstdint>

#include "runtime/fixed32.h"

struct ExecContext;
struct RuntimeContext;
struct ScriptObject;
struct ScriptString;
struct ScriptValue;
class WorkMeter;

enum ValueTag : uint32_t {
    VALUE_UNDEFINED = 0,
    VALUE_NULL = 1,
    VALUE_STRING = 2,
    VALUE_NUMBER = 3,
    VALUE_BOOLEAN = 4,
    VALUE_OBJECT = 5,
    VALUE_NATIVE = 6,
};

// Native methods: pop what they use from the context's stack and return how many arguments the
// caller still has to pop.
using NativeFunction = int32_t (*)(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* context);

// A u32 tag and 8 payload bytes. The payload starts at offset 8 on this 64-bit build (pointer
// alignment); boundaries that need the device's 12-byte form convert explicitly.
// A string or object value owns one reference. Releasing leaves the tag as it was, so a released
// value is reset before reuse.
struct ScriptValue {
    uint32_t tag;
    union {
        ScriptString* string;
        Fixed32 number;
        uint8_t boolean;
        ScriptObject* object;
        NativeFunction native;
        uint64_t raw;
    };
};

// A fresh undefined value.
inline ScriptValue value_undefined() {
    ScriptValue v;
    v.tag = VALUE_UNDEFINED;
    v.raw = 0;
    return v;
}

// Whether the value owns a reference (a string or an object).
inline bool value_holds_reference(const ScriptValue* v) { return v->tag == VALUE_STRING || v->tag == VALUE_OBJECT; }
// Releases the string or object a value holds, leaving the tag as it was.
void value_release_reference(ScriptValue* v);

// Values are released, copied and set on every action: the cases without a reference to count
// stay inline, the counting is out of line.
inline void value_release(ScriptValue* v) {
    if (v != nullptr && value_holds_reference(v)) value_release_reference(v);
}
inline void value_set_undefined(ScriptValue* v) {
    value_release(v);
    *v = value_undefined();
}
inline void value_set_null(ScriptValue* v) {
    value_release(v);
    v->tag = VALUE_NULL;
    v->raw = 0;
}
void value_set_string(ScriptValue* v, ScriptString* s);  // takes its own reference
// Undefined when the string cannot be made.
void value_set_cstring(ScriptValue* v, const char* text, RuntimeContext* context);
inline void value_set_bool(ScriptValue* v, bool b) {
    value_release(v);
    v->tag = VALUE_BOOLEAN;
    v->raw = 0;
    v->boolean = b ? 1 : 0;
}
inline void value_set_number(ScriptValue* v, Fixed32 n) {
    value_release(v);
    v->tag = VALUE_NUMBER;
    v->raw = 0;
    v->number = n;
}
inline void value_set_int(ScriptValue* v, int32_t n) { value_set_number(v, fixed_from_int(n)); }
void value_set_float(ScriptValue* v, float f);
void value_set_object(ScriptValue* v, ScriptObject* o);  // takes its own reference; null gives null
void value_set_native(ScriptValue* v, NativeFunction f);
// Releases the destination, copies, and adds a reference for strings and objects.
void value_copy_counted(ScriptValue* dst, const ScriptValue* src);
inline void value_copy(ScriptValue* dst, const ScriptValue* src) {
    if (value_holds_reference(dst) || value_holds_reference(src)) {
        value_copy_counted(dst, src);
    } else {
        *dst = *src;
    }
}
// Moves src into dst (dst released first); src becomes undefined.
void value_move(ScriptValue* dst, ScriptValue* src);

// New reference, or null when memory ran out.
ScriptString* value_to_string(const ScriptValue* v, RuntimeContext* context);
// Heap C string (free with heap_free_block), or null: memory ran out, or the CPU-time net stopped
// the copy (then nothing of the text is given).
char* value_to_cstring(const ScriptValue* v, RuntimeContext* context);
// Integer text in `base` (2 to 36; any other base fails): leading blanks, one sign, digits
// 0-9 A-Z a-z accumulated in wrapping 32-bit arithmetic, as the player's radix parser does. Lax
// mode accepts one "." whose digits are read and ignored and ends the number at the first other
// character; strict mode fails on any such character. 1 with *out set on success, 0 on failure
// (empty number included). When `meter` is given, each byte looked at is a step of it
// (work_meter.h): a parse the net stops fails, the player aborted.
int parse_integer_text(const char* text, int32_t base, bool strict, int32_t* out, WorkMeter* meter = nullptr);
// The C library's decimal integer conversion (leading blanks, sign, digits up to the first other
// byte), without its undefined overflow: the digits wrap in 32 bits. Each byte looked at is a step
// of `meter` (null: none); a parse it stops reads as 0, the player aborted (meter->stopped()).
int32_t parse_atoi_text(const char* text, WorkMeter* meter);
void value_to_number(const ScriptValue* v, RuntimeContext* context, Fixed32* out);
int32_t value_to_int(const ScriptValue* v, RuntimeContext* context);
float value_to_float(const ScriptValue* v, RuntimeContext* context);
int value_to_bool(const ScriptValue* v, RuntimeContext* context);

enum PrimitiveHint : int32_t { HINT_STRING = 2, HINT_NUMBER = 3, HINT_DEFAULT = 255 };
// Replaces an object value by a primitive, in place; other values are left alone.
void value_to_primitive(ScriptValue* v, int32_t hint, RuntimeContext* context);
// Replaces the value by its type name string, in place.
void value_typeof(ScriptValue* v, RuntimeContext* context);
int value_loose_equals(const ScriptValue* a, const ScriptValue* b, RuntimeContext* context);
// Same tag and loosely equal.
int value_strict_equals(const ScriptValue* a, const ScriptValue* b, RuntimeContext* context);

// Sort flags of Array.sort / sortOn.
constexpr uint32_t SORT_CASELESS = 1;
constexpr uint32_t SORT_DESCENDING = 2;
constexpr uint32_t SORT_NUMERIC = 16;
// Element comparison for sorting; `compare` (a callable object) may be null. Texts are compared
// by a walk that looks at `meter` (null: none): 0 as well once it ends the walk.
int32_t value_compare_for_sort(const ScriptValue* a, const ScriptValue* b, ScriptObject* compare, uint32_t flags,
                               RuntimeContext* context, WorkMeter* meter);

// Holds a value for a scope and releases it at exit; for temporaries on early-return paths.
class ValueGuard {
public:
    ValueGuard() : v_(value_undefined()) {}
    ~ValueGuard() { value_release(&v_); }
    ValueGuard(const ValueGuard&) = delete;
    ValueGuard& operator=(const ValueGuard&) = delete;
    ScriptValue* get() { return &v_; }
    const ScriptValue* get() const { return &v_; }
    ScriptValue* operator->() { return &v_; }

private:
    ScriptValue v_;
};
