/*
 * Implements the value operations: setters that keep reference counts balanced, copy and move,
 * conversions to string, number, integer, float, boolean and primitive, and loose, strict and sort
 * comparisons. Conversions read the active profile's version bits and flags from the
 * RuntimeContext. Number parsing from text goes through parse_number_text, parse_integer_text and
 * parse_atoi_text, whose walks are steps of a WorkMeter, so a long text ends at the CPU-time net.
 * Object conversions call toString or valueOf through value_to_primitive or object_call_to_string,
 * each on a copy held by a ValueGuard. Setters retain the new payload before releasing the old
 * one, so assigning a value its own payload is sound.
 */
#include "runtime/script_value.h"

#include <cstdlib>
#include <cstring>

#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// The version bits of the profile flags; the conversions below compare them against 4, 5, 6 and 7.
inline uint32_t profile_version(const RuntimeContext* context) { return context->profile.flags & PROFILE_VERSION_MASK; }

// The parses a text may take in turn, each walk counted by `meter`.
void parse_number_text(const char* text, uint32_t version, Fixed32* out, WorkMeter* meter) {
    // From version 6 a "0x" prefix is read as strict hexadecimal and a leading '0' first as strict
    // octal: "0x1F" gives 31, "010" gives 8.
    if (version >= 6) {
        if (text[0] == '0' && text[1] == 'x') {
            int32_t n;
            *out = parse_integer_text(text + 2, 16, true, &n, meter) ? fixed_from_int(n) : kFixedNaN;
            return;
        }
        if (text[0] == '0') {
            int32_t n;
            if (parse_integer_text(text, 8, true, &n, meter)) {
                *out = fixed_from_int(n);
                return;
            }
            // When the octal parse failed because the net stopped it, the result is NaN and the
            // text is not walked a second time.
            if (meter->stopped()) {
                *out = kFixedNaN;
                return;
            }
            fixed_parse(out, text, true, meter);
            return;
        }
    }
    // Texts before version 6, and texts from version 6 on that start with neither prefix, go to
    // fixed_parse, whose flag is set from version 5 on.
    fixed_parse(out, text, version >= 5, meter);
}

void string_to_number(const ScriptString* s, RuntimeContext* context, Fixed32* out) {
    // A long text is read within the CPU-time net, by all of a number's digits or the first bytes
    // of a text that is none.
    WorkMeter meter(context->runtime);
    parse_number_text(string_bytes(s), profile_version(context), out, &meter);
}

// Keeps the same prefix rules as parse_number_text but yields an integer, with 0 in place of NaN
// for any failure.
int32_t string_to_int(const ScriptString* s, RuntimeContext* context) {
    const char* text = string_bytes(s);
    const uint32_t version = profile_version(context);
    WorkMeter meter(context->runtime);
    int32_t n = 0;
    if (version >= 6) {
        if (text[0] == '0' && text[1] == 'x') {
            return parse_integer_text(text + 2, 16, true, &n, &meter) ? n : 0;
        }
        if (text[0] == '0') {
            if (parse_integer_text(text, 8, true, &n, &meter)) return n;
            // An octal failure such as "09" is read again as leading decimal digits, giving 9,
            // unless the meter has stopped, which gives 0.
            return meter.stopped() ? 0 : parse_atoi_text(text, &meter);
        }
    }
    // Up to version 4 the leading digits count ("12abc" gives 12); from version 5 the whole text
    // must be decimal ("12abc" gives 0).
    if (version <= 4) return parse_atoi_text(text, &meter);
    return parse_integer_text(text, 10, true, &n, &meter) ? n : 0;
}

// Releases what a value holds without touching its tag.
inline void release_payload(ScriptValue* v) {
    // The tag is left as it was, so every caller sets a new tag right after this.
    if (v->tag == VALUE_STRING)
        string_release(v->string);
    else if (v->tag == VALUE_OBJECT)
        object_release(v->object);
}

}  // namespace

namespace {

int digit_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    // 99 is above the largest base accepted (36), so the `d < base` test rejects any byte that is
    // not a digit.
    return 99;
}

}  // namespace

int parse_integer_text(const char* text, int32_t base, bool strict, int32_t* out, WorkMeter* meter) {
    *out = 0;
    // A null text or a base outside 2 to 36 fails with *out already 0.
    if (text == nullptr || base < 2 || base > 36) return 0;
    WorkMeter::Loop named(meter, base == 8    ? "number.octal"
                                 : base == 16 ? "number.hexadecimal"
                                 : base == 10 ? "number.integer"
                                              : "number.radix");
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    // The bytes looked at are steps toward the net; a parse it stops fails.
    const auto stop = [&] {
        // Passes the offset of p from the start of the text; true once the meter says the walk may
        // not go on.
        return !WorkMeter::text_goes_on(meter, static_cast<size_t>(p - reinterpret_cast<const uint8_t*>(text)));
    };
    while (char_is_space(*p)) {
        ++p;
        if (stop()) return 0;
    }
    bool negative = false;
    // Only one sign is taken: strict "--5" fails, while lax "--5" ends at the second '-' and
    // succeeds with 0.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // An empty number, such as "", "   " or "-", fails.
    if (*p == 0) return 0;
    uint32_t value = 0;
    bool seen_point = false;
    for (; *p != 0; ++p) {
        if (stop()) return 0;
        const int d = digit_value(*p);
        if (d < base) {
            // Wraps modulo 2^32: base 16 "FFFFFFFF" gives -1. Digits after the point are still
            // checked against the base but not added, so lax "12.9" gives 12.
            if (!seen_point) value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
            continue;
        }
        // Strict mode fails on any non-digit, the point and trailing blanks included.
        if (strict) return 0;
        if (*p == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        break;
    }
    *out = static_cast<int32_t>(negative ? 0u - value : value);
    return 1;
}

void value_release_reference(ScriptValue* v) { release_payload(v); }

void value_set_string(ScriptValue* v, ScriptString* s) {
    // A null string gives undefined, while a null object gives null.
    if (s == nullptr) {
        value_set_undefined(v);
        return;
    }
    string_retain(s);  // before the release: s may be what v holds
    release_payload(v);
    v->tag = VALUE_STRING;
    v->raw = 0;
    v->string = s;
}

void value_set_cstring(ScriptValue* v, const char* text, RuntimeContext* context) {
    ScriptString* s = string_from_cstr(text, context->heap);
    release_payload(v);
    v->raw = 0;
    // When the string cannot be made, v still loses its old payload and becomes undefined.
    if (s == nullptr) {
        v->tag = VALUE_UNDEFINED;
        return;
    }
    v->tag = VALUE_STRING;
    v->string = s;
}

void value_set_float(ScriptValue* v, float f) {
    Fixed32 n;
    fixed_from_float(&n, f);
    value_set_number(v, n);
}

void value_set_object(ScriptValue* v, ScriptObject* o) {
    if (o == nullptr) {
        value_set_null(v);
        return;
    }
    // Retaining first covers o being the object v already holds, as in value_set_string.
    object_retain(o);
    release_payload(v);
    v->tag = VALUE_OBJECT;
    v->raw = 0;
    v->object = o;
}

void value_set_native(ScriptValue* v, NativeFunction f) {
    release_payload(v);
    v->tag = VALUE_NATIVE;
    v->raw = 0;
    v->native = f;
}

void value_copy_counted(ScriptValue* dst, const ScriptValue* src) {
    // Without this, releasing dst would drop the reference that src still needs.
    if (dst == src) return;
    ScriptValue copy = *src;
    // The new reference is taken before dst is released, so a payload shared by dst and src never
    // falls to zero.
    if (copy.tag == VALUE_STRING)
        string_retain(copy.string);
    else if (copy.tag == VALUE_OBJECT)
        object_retain(copy.object);
    release_payload(dst);
    *dst = copy;
}

void value_move(ScriptValue* dst, ScriptValue* src) {
    if (dst == src) return;
    // The reference passes over without any count change; src is cleared so that only dst owns it.
    ScriptValue moved = *src;
    *src = value_undefined();
    release_payload(dst);
    *dst = moved;
}

ScriptString* value_to_string(const ScriptValue* v, RuntimeContext* context) {
    EngineHeap* heap = context->heap;
    // An object's toString may give another object; each is converted again, a bounded number of
    // times (then the text of undefined).
    ValueGuard current;
    value_copy(current.get(), v);
    // An object whose toString keeps giving objects is converted SCRIPT_CALL_DEPTH_LIMIT + 1 times
    // and then gives the undefined text.
    for (int32_t round = 0; round <= SCRIPT_CALL_DEPTH_LIMIT; ++round) {
        const ScriptValue* c = current.get();
        switch (c->tag) {
            case VALUE_UNDEFINED:
                return string_from_cstr(context->profile.undefined_text, heap);
            case VALUE_NULL:
                return string_from_cstr("null", heap);
            case VALUE_STRING:
                // The string itself, with one more reference for the caller.
                return string_retain(c->string);
            case VALUE_NUMBER: {
                char buf[kNumberTextCapacity];
                int n = number_to_string(c->number, buf);
                // number_to_string fills buf and returns the count of bytes written.
                return string_new(buf, static_cast<uint32_t>(n), heap);
            }
            case VALUE_BOOLEAN:
                return string_from_cstr(c->boolean ? context->profile.true_text : context->profile.false_text, heap);
            case VALUE_NATIVE:
                return string_from_cstr("[type Function]", heap);
            case VALUE_OBJECT: {
                ScriptObject* o = c->object;
                // A live clip gives its dot path from the runtime hook, with no toString call.
                if (object_is_live_clip(o) && o->runtime->hooks != nullptr && o->runtime->hooks->clip_dot_path) {
                    return o->runtime->hooks->clip_dot_path(o);
                }
                ValueGuard result;
                object_call_to_string(o, result.get());
                // Moving into current releases the previous object; the next round converts what
                // toString gave.
                value_move(current.get(), result.get());
                break;
            }
            default:
                // An unknown tag gives null, which callers cannot tell from memory running out.
                return nullptr;
        }
    }
    return string_from_cstr(context->profile.undefined_text, heap);
}

char* value_to_cstring(const ScriptValue* v, RuntimeContext* context) {
    // StringRef releases the converted string on every return path.
    StringRef s(value_to_string(v, context));
    if (!s) return nullptr;
    const uint32_t n = s.get()->length;
    // Widened to size_t before adding the terminator, so a length of 2^32 - 1 does not wrap.
    auto* out = static_cast<char*>(heap_alloc(context->heap, size_t{n} + 1u));
    if (out == nullptr) return nullptr;
    // The copy looks at the net as it goes: a copy it stops gives no text at all, so no command,
    // name or URL is ever taken from the front of a text whose rest was not copied.
    WorkMeter meter(context->runtime, "value.cstring_copy");
    if (!WorkMeter::copy(&meter, out, string_bytes(s.get()), n)) {
        heap_free_block(out);
        return nullptr;
    }
    out[n] = '\0';
    return out;
}

int32_t parse_atoi_text(const char* text, WorkMeter* meter) {
    WorkMeter::Loop named(meter, "number.leading_digits");
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    // The bytes looked at are steps toward the net; a parse it stops reads as 0.
    const auto stop = [&] {
        return !WorkMeter::text_goes_on(meter, static_cast<size_t>(p - reinterpret_cast<const uint8_t*>(text)));
    };
    // \v and \f are skipped as well as whatever char_is_space accepts.
    while (char_is_space(*p) || *p == '\v' || *p == '\f') {
        ++p;
        if (stop()) return 0;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    uint32_t acc = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (stop()) return 0;
        // Wraps in 32 bits: "4294967297" gives 1. "  -12x" gives -12, and "abc" gives 0.
        acc = acc * 10u + static_cast<uint32_t>(*p - '0');
    }
    return static_cast<int32_t>(negative ? 0u - acc : acc);
}

void value_to_number(const ScriptValue* v, RuntimeContext* context, Fixed32* out) {
    // Under the v7 flag undefined, null and natives become NaN; otherwise they become 0.
    const bool v7 = (context->profile.flags & PROFILE_V7_CONVERSION) != 0;
    switch (v->tag) {
        case VALUE_UNDEFINED:
        case VALUE_NULL:
        case VALUE_NATIVE:
            *out = v7 ? kFixedNaN : kFixedZero;
            return;
        case VALUE_NUMBER:
            *out = v->number;
            return;
        case VALUE_BOOLEAN:
            *out = fixed_from_int(v->boolean ? 1 : 0);
            return;
        case VALUE_STRING:
            string_to_number(v->string, context, out);
            return;
        case VALUE_OBJECT: {
            ValueGuard copy;
            value_copy(copy.get(), v);
            // If the object stays an object (valueOf failed to give a primitive), the result is 0;
            // otherwise the primitive is converted again, so a string from valueOf is parsed.
            value_to_primitive(copy.get(), HINT_NUMBER, context);
            if (copy->tag == VALUE_OBJECT) {
                *out = kFixedZero;
                return;
            }
            value_to_number(copy.get(), context, out);
            return;
        }
        default:
            *out = kFixedZero;
            return;
    }
}

int32_t value_to_int(const ScriptValue* v, RuntimeContext* context) {
    switch (v->tag) {
        case VALUE_STRING:
            return string_to_int(v->string, context);
        case VALUE_NUMBER:
            // The integer part of a finite number; NaN and both infinities give 0.
            return fixed_is_finite(v->number) ? v->number.integer : 0;
        case VALUE_BOOLEAN:
            return v->boolean ? 1 : 0;
        case VALUE_OBJECT: {
            ValueGuard copy;
            value_copy(copy.get(), v);
            value_to_primitive(copy.get(), HINT_NUMBER, context);
            if (copy->tag == VALUE_OBJECT) return 0;
            return value_to_int(copy.get(), context);
        }
        default:
            return 0;
    }
}

float value_to_float(const ScriptValue* v, RuntimeContext* context) {
    switch (v->tag) {
        case VALUE_STRING:
            // Parsed with the C library on the raw bytes, with no profile version rules and no
            // meter.
            return static_cast<float>(std::strtod(string_bytes(v->string), nullptr));
        case VALUE_NUMBER:
            if (!fixed_is_finite(v->number)) return 0.0f;
            // The fraction is scaled by 2^-32 and added: integer 2 with fraction 2^30 gives 2.25.
            return static_cast<float>(static_cast<double>(v->number.fraction) * (1.0 / 4294967296.0) +
                                      static_cast<double>(v->number.integer));
        case VALUE_BOOLEAN:
            return v->boolean ? 1.0f : 0.0f;
        case VALUE_OBJECT: {
            ValueGuard copy;
            value_copy(copy.get(), v);
            value_to_primitive(copy.get(), HINT_NUMBER, context);
            if (copy->tag == VALUE_OBJECT) return 0.0f;
            return value_to_float(copy.get(), context);
        }
        default:
            return 0.0f;
    }
}

int value_to_bool(const ScriptValue* v, RuntimeContext* context) {
    switch (v->tag) {
        case VALUE_STRING: {
            // From version 7 any non-empty text is true; before that the text is read as a number,
            // so "0" and "abc" (NaN) are false and "1" is true.
            if (profile_version(context) >= 7) return v->string->length != 0 ? 1 : 0;
            Fixed32 n;
            string_to_number(v->string, context, &n);
            return (!fixed_is_zero(n) && !fixed_is_nan(n)) ? 1 : 0;
        }
        case VALUE_NUMBER:
            return (!fixed_is_zero(v->number) && !fixed_is_nan(v->number)) ? 1 : 0;
        case VALUE_BOOLEAN:
            return v->boolean ? 1 : 0;
        case VALUE_OBJECT:
        case VALUE_NATIVE:
            // Objects and natives are true with no valueOf call.
            return 1;
        default:
            return 0;
    }
}

void value_to_primitive(ScriptValue* v, int32_t hint, RuntimeContext* context) {
    (void)context;
    if (v->tag != VALUE_OBJECT) return;
    ScriptObject* o = v->object;
    ScriptRuntime* runtime = o->runtime;
    if (hint == HINT_DEFAULT) {
        // With the default hint, Date instances prefer toString and other objects valueOf.
        hint = (runtime->builtins.date_class != nullptr && o->cls == runtime->builtins.date_class) ? HINT_STRING
                                                                                                   : HINT_NUMBER;
    }
    const char* method = hint == HINT_STRING ? "toString" : "valueOf";
    // The method runs in a fresh execution context; if one cannot be opened, the value becomes
    // undefined.
    ExecContextScope x(runtime);
    if (!x.ok()) {
        value_set_undefined(v);
        return;
    }
    // The object stays alive through the call even if the value is its only holder.
    ScriptObject* keep = object_retain(o);
    // A nonzero return means a result was pushed. A primitive result replaces v; an object result
    // leaves v holding the original object, which callers test for. A zero return makes v
    // undefined.
    if (object_call_method(o, method, 0, x.get()) != 0) {
        ValueGuard result;
        vm_pop_value(x.get(), result.get());
        if (result->tag != VALUE_OBJECT) value_move(v, result.get());
    } else {
        value_set_undefined(v);
    }
    object_release(keep);
}

void value_typeof(ScriptValue* v, RuntimeContext* context) {
    const char* name = "undefined";
    switch (v->tag) {
        case VALUE_NULL:
            name = "null";
            break;
        case VALUE_STRING:
            name = "string";
            break;
        case VALUE_NUMBER:
            name = "number";
            break;
        case VALUE_BOOLEAN:
            name = "boolean";
            break;
        case VALUE_NATIVE:
            name = "function";
            break;
        case VALUE_OBJECT: {
            const ScriptObject* o = v->object;
            // The movieclip class is checked before callability, so a clip is never called
            // "function".
            const ClassDescriptor* mc = o->runtime->builtins.movieclip_class;
            if (mc != nullptr && o->cls == mc)
                name = "movieclip";
            else if (o->call != nullptr)
                name = "function";
            else
                name = "object";
            break;
        }
        default:
            break;
    }
    // Replaces v in place; if the name string cannot be made, v becomes undefined.
    value_set_cstring(v, name, context);
}

int value_loose_equals(const ScriptValue* a, const ScriptValue* b, RuntimeContext* context) {
    // With equal tags: strings by content, numbers with fixed_equals, objects and natives by
    // identity.
    if (a->tag == b->tag) {
        switch (a->tag) {
            case VALUE_UNDEFINED:
            case VALUE_NULL:
                return 1;
            case VALUE_STRING:
                return string_equals(a->string, b->string);
            case VALUE_NUMBER:
                return fixed_equals(a->number, b->number) ? 1 : 0;
            case VALUE_BOOLEAN:
                return (a->boolean != 0) == (b->boolean != 0) ? 1 : 0;
            case VALUE_OBJECT:
                return a->object == b->object ? 1 : 0;
            case VALUE_NATIVE:
                return a->native == b->native ? 1 : 0;
            default:
                return 0;
        }
    }
    const bool a_nullish = a->tag == VALUE_UNDEFINED || a->tag == VALUE_NULL;
    const bool b_nullish = b->tag == VALUE_UNDEFINED || b->tag == VALUE_NULL;
    // Undefined and null equal each other and nothing else.
    if (a_nullish || b_nullish) return (a_nullish && b_nullish) ? 1 : 0;
    // Object against string compares both as texts; if either conversion fails, they are unequal.
    if ((a->tag == VALUE_OBJECT && b->tag == VALUE_STRING) || (a->tag == VALUE_STRING && b->tag == VALUE_OBJECT)) {
        StringRef sa(value_to_string(a, context));
        StringRef sb(value_to_string(b, context));
        if (!sa || !sb) return 0;
        return string_equals(sa.get(), sb.get());
    }
    Fixed32 na;
    Fixed32 nb;
    // Any other mixed pair compares as numbers: true == 1 and "1" == 1, and an object goes through
    // valueOf.
    value_to_number(a, context, &na);
    value_to_number(b, context, &nb);
    return fixed_equals(na, nb) ? 1 : 0;
}

int value_strict_equals(const ScriptValue* a, const ScriptValue* b, RuntimeContext* context) {
    // The tag test comes first, so only the same-tag branch of loose equality is reached.
    return a->tag == b->tag && value_loose_equals(a, b, context) ? 1 : 0;
}

int32_t value_compare_for_sort(const ScriptValue* a, const ScriptValue* b, ScriptObject* compare, uint32_t flags,
                               RuntimeContext* context, WorkMeter* meter) {
    // The copies hold their own references while the compare function or conversions run.
    ValueGuard va;
    ValueGuard vb;
    value_copy(va.get(), a);
    value_copy(vb.get(), b);
    int32_t r;
    if (compare != nullptr) {
        ExecContextScope x(compare->runtime);
        if (!x.ok()) return 0;
        // Pushed in reverse so that a ends up on top of the stack.
        vm_push_value(x.get(), vb.get());
        vm_push_value(x.get(), va.get());
        ValueGuard result;
        function_call(compare, nullptr, 2, result.get(), x.get(), 0);
        // The result is read as an integer: 0.5 gives 0, meaning equal.
        r = value_to_int(result.get(), context);
    } else {
        // Only integer parts are compared: 1.2 and 1.7 fall through to text comparison, where
        // "1.2" sorts before "1.7". A non-number element also falls through.
        if ((flags & SORT_NUMERIC) != 0 && va->tag == VALUE_NUMBER && vb->tag == VALUE_NUMBER) {
            const int32_t ia = va->number.integer;
            const int32_t ib = vb->number.integer;
            if (ia != ib) {
                int32_t c = ia > ib ? 1 : -1;
                // This early return applies the descending flag itself, since it skips the step
                // below.
                return (flags & SORT_DESCENDING) != 0 ? -c : c;
            }
        }
        StringRef sa(value_to_string(va.get(), context));
        StringRef sb(value_to_string(vb.get(), context));
        // A text that could not be made compares as an empty one.
        if (!sa) sa.reset(string_new("", 0, context->heap));
        if (!sb) sb.reset(string_new("", 0, context->heap));
        // Even the empty string may fail to be made; the pair then compares equal.
        if (!sa || !sb) return 0;
        r = text_order_looking(sa.get(), sb.get(), (flags & SORT_CASELESS) != 0, meter);
    }
    // Negating INT32_MIN would overflow, so it maps to INT32_MAX.
    if ((flags & SORT_DESCENDING) != 0) r = r == INT32_MIN ? INT32_MAX : -r;
    return r;
}
