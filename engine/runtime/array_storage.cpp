#include "runtime/array_storage.h"

#include <cstring>

#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

inline ArrayObject* as_array(ScriptObject* o) { return reinterpret_cast<ArrayObject*>(o); }

// "length" is found by its full hash first and then by the active profile's name comparison, so
// "LENGTH" is the length below version 7 and an ordinary member from 7.
bool is_length_name(const char* name, uint32_t hash, RuntimeContext* context) {
    static const uint32_t kLengthHash = name_hash("length");
    if (hash != kLengthHash) return false;
    NameEqualsFn eq = context->profile.name_equals;
    return eq != nullptr ? eq(name, "length") != 0 : name_equals_exact(name, "length") != 0;
}

uint32_t capacity_for(uint32_t n) {
    uint32_t c = 1;
    while (c < n) c <<= 1;
    return c;
}

void release_range(ArrayObject* a, uint32_t from, uint32_t to) {
    for (uint32_t i = to; i > from; --i) {
        value_release(&a->elements[i - 1]);
        a->elements[i - 1] = value_undefined();
    }
}

void array_destroy(ScriptObject* o) {
    ArrayObject* a = as_array(o);
    release_range(a, 0, a->length);
    heap_free_block(a->elements);
    a->elements = nullptr;
    a->length = 0;
    a->capacity = 0;
}

int array_get(ScriptObject* o, const char* name, uint32_t hash, ScriptValue* out) {
    ArrayObject* a = as_array(o);
    if (is_length_name(name, hash, o->runtime->context)) {
        if (out != nullptr) value_set_int(out, a->length);
        return 1;
    }
    int64_t i = 0;
    if (!array_parse_index(name, &i) || i < 0 || i >= a->length) return 0;
    if (out != nullptr) value_copy(out, &a->elements[i]);
    return 1;
}

int array_set(ScriptObject* o, const char* name, uint32_t hash, const ScriptValue* value) {
    ArrayObject* a = as_array(o);
    if (is_length_name(name, hash, o->runtime->context)) {
        // A negative length has no meaning; it empties the array.
        int32_t n = value_to_int(value, o->runtime->context);
        if (n < 0) n = 0;
        const uint32_t length = static_cast<uint32_t>(n);
        if (length < a->length) release_range(a, length, a->length);
        array_resize(o, length);
        return 1;
    }
    int64_t i = 0;
    if (!array_parse_index(name, &i) || i < 0 || i >= static_cast<int64_t>(ARRAY_MAX_LENGTH)) return 0;
    const auto index = static_cast<uint32_t>(i);
    // Grown first, then stored: a copy of the value cannot be lost when the heap refuses.
    if (index >= a->length && !array_resize(o, index + 1)) return 1;
    value_copy(&a->elements[index], value);
    return 1;
}

// for-in over an Array visits its indexes as numbers.
void array_enumerate(ScriptObject* o, ExecContext* x) {
    ArrayObject* a = as_array(o);
    for (uint32_t i = 0; i < a->length; ++i) {
        if (!vm_push_int(x, static_cast<int32_t>(i))) return;
    }
}

void array_mark(ScriptObject* o) {
    ArrayObject* a = as_array(o);
    for (uint32_t i = a->length; i > 0; --i) {
        if (a->elements[i - 1].tag == VALUE_OBJECT) gc_mark(a->elements[i - 1].object);
    }
}

void array_break_links(ScriptObject* o) { array_clear(o); }

}  // namespace

const ClassDescriptor kArrayClass = {sizeof(ArrayObject), array_destroy, array_get,        array_set,
                                     array_enumerate,     array_mark,    array_break_links};

bool array_is_array(const ScriptObject* o) { return o != nullptr && o->cls == &kArrayClass; }

ScriptObject* array_new(ScriptRuntime* runtime, uint32_t count) {
    ScriptObject* o = object_alloc(&kArrayClass, runtime);
    if (o == nullptr) return nullptr;
    if (count != 0 && !array_resize(o, count)) {
        object_release(o);
        return nullptr;
    }
    ScriptObject* prototype = runtime->builtins.array_prototype;
    object_set_proto(o, prototype);
    if (prototype != nullptr) object_set_constructor(o, prototype->constructor);
    return o;
}

uint32_t array_length(ScriptObject* array) { return array_is_array(array) ? as_array(array)->length : 0; }

ScriptValue* array_element(ScriptObject* array, uint32_t index) {
    if (!array_is_array(array) || index >= as_array(array)->length) return nullptr;
    return &as_array(array)->elements[index];
}

int array_resize(ScriptObject* array, uint32_t n) {
    if (!array_is_array(array)) return 0;
    ArrayObject* a = as_array(array);
    if (n > ARRAY_MAX_LENGTH) n = ARRAY_MAX_LENGTH;
    if (n <= a->capacity) {
        a->length = static_cast<uint16_t>(n);
        return 1;
    }
    const uint32_t capacity = capacity_for(n);
    auto* elements =
        static_cast<ScriptValue*>(heap_alloc_zeroed(array->runtime->context->heap, sizeof(ScriptValue) * capacity));
    if (elements == nullptr) return 0;
    // Plain copies move the elements' references with them.
    if (a->length != 0) std::memcpy(elements, a->elements, sizeof(ScriptValue) * a->length);
    heap_free_block(a->elements);
    a->elements = elements;
    a->length = static_cast<uint16_t>(n);
    a->capacity = static_cast<uint16_t>(capacity);
    return 1;
}

void array_set_int(ScriptObject* array, uint32_t index, int32_t value) {
    ScriptValue* slot = array_element(array, index);
    if (slot != nullptr) value_set_int(slot, value);
}

void array_clear(ScriptObject* array) {
    if (array_is_array(array)) release_range(as_array(array), 0, as_array(array)->length);
}

int array_parse_index(const char* name, int64_t* out) {
    *out = 0;
    if (name == nullptr) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    while (char_is_space(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p == 0) return 0;
    int64_t value = 0;
    for (; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return 0;
        if (value <= INT64_C(0xFFFFFFFF)) value = value * 10 + (*p - '0');
    }
    if (value > INT64_C(0xFFFFFFFF)) value = INT64_C(0x100000000);
    *out = negative ? -value : value;
    return 1;
}

void array_install_hooks(ScriptHooks* hooks) {
    hooks->array_new = array_new;
    hooks->array_length = array_length;
    hooks->array_element = array_element;
}
