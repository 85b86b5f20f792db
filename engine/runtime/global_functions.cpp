#include "runtime/global_functions.h"

#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// The texts the lax decimal parsers are given: a digit, a minus sign or a space first.
bool starts_decimal(const char* text) { return (text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == ' '; }

// The text parseFloat and parseInt work on: strings as they are, objects through their
// toString. Null for every other kind (the result then stays NaN).
ScriptString* parse_source(ScriptValue* v) {
    if (v->tag == VALUE_STRING) return string_retain(v->string);
    if (v->tag != VALUE_OBJECT) return nullptr;
    ValueGuard text;
    object_call_to_string(v->object, text.get());
    return text->tag == VALUE_STRING ? string_retain(text->string) : nullptr;
}

// The parsers below count the bytes they look at as steps of `meter`, so a long text is read
// within the CPU-time net; a parse the net stops gives NaN.
Fixed32 integer_or_nan(const char* text, int32_t base, bool strict, WorkMeter* meter) {
    int32_t n = 0;
    return parse_integer_text(text, base, strict, &n, meter) ? fixed_from_int(n) : kFixedNaN;
}

// "0x" gives strict hexadecimal; a leading "0" gives lax octal on the rest, and when that finds
// no number the whole text goes to the strict decimal parser. False when neither prefix applies.
bool parse_prefixed(const ScriptString* s, Fixed32* out, WorkMeter* meter) {
    const char* text = string_bytes(s);
    if (s->length >= 2 && text[0] == '0' && text[1] == 'x') {
        *out = integer_or_nan(text + 2, 16, true, meter);
        return true;
    }
    return false;
}

bool parse_octal_or_decimal(const char* text, Fixed32* out, WorkMeter* meter) {
    if (text[0] != '0') return false;
    int32_t n = 0;
    if (parse_integer_text(text + 1, 8, false, &n, meter)) {
        *out = fixed_from_int(n);
    } else if (meter->stopped()) {
        *out = kFixedNaN;
    } else {
        fixed_parse(out, text, true, meter);
    }
    return true;
}

// isNaN of a value after the conversions its tag calls for.
bool value_is_nan(ScriptValue* v, ExecContext* x) {
    switch (v->tag) {
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return (x->context->profile.flags & PROFILE_V7_CONVERSION) != 0;
        case VALUE_BOOLEAN:
            return false;
        case VALUE_NATIVE:
            return true;
        default: {
            Fixed32 n;
            value_to_number(v, x->context, &n);
            return fixed_is_nan(n);
        }
    }
}

}  // namespace

int32_t global_escape(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) return argc;
    StringRef s(vm_pop_string(x));
    if (!s) return argc - 1;
    // With System.useCodepage the bytes encoded are those of the device code page.
    StringRef native(string_to_native(s.get(), x->runtime));
    if (!native) return argc - 1;
    WorkMeter meter(x->runtime);
    StringRef encoded(url_encode(native.get(), false, x->context->heap, &meter));
    value_set_string(result, encoded.get());
    return argc - 1;
}

int32_t global_unescape(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) return argc;
    StringRef s(vm_pop_string(x));
    if (!s) return argc - 1;
    WorkMeter meter(x->runtime);
    StringRef decoded(url_decode(s.get(), x->context->heap, &meter));
    ScriptRuntime* rt = x->runtime;
    if (decoded && rt->use_codepage && rt->hooks != nullptr && rt->hooks->native_to_utf8 != nullptr) {
        StringRef utf8(rt->hooks->native_to_utf8(rt, decoded.get()));
        value_set_string(result, utf8.get());
        return argc - 1;
    }
    value_set_string(result, decoded.get());
    return argc - 1;
}

int32_t global_is_nan(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) {
        value_set_bool(result, true);
        return argc;
    }
    ValueGuard v;
    vm_pop_value(x, v.get());
    value_set_bool(result, value_is_nan(v.get(), x));
    return argc - 1;
}

int32_t global_is_finite(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) {
        value_set_bool(result, false);
        return argc;
    }
    ValueGuard v;
    vm_pop_value(x, v.get());
    bool finite;
    switch (v->tag) {
        case VALUE_UNDEFINED:
        case VALUE_NULL:
        case VALUE_BOOLEAN:
        case VALUE_NATIVE:
            finite = !value_is_nan(v.get(), x);
            break;
        default: {
            Fixed32 n;
            value_to_number(v.get(), x->context, &n);
            finite = fixed_is_finite(n);
            break;
        }
    }
    value_set_bool(result, finite);
    return argc - 1;
}

int32_t global_parse_float(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    Fixed32 n = kFixedNaN;
    if (v->tag == VALUE_NUMBER) {
        n = v->number;
    } else {
        StringRef s(parse_source(v.get()));
        if (s) {
            const char* text = string_bytes(s.get());
            WorkMeter meter(x->runtime);
            if (parse_prefixed(s.get(), &n, &meter)) {
            } else if (!(text[0] == '0' && text[1] == '.') && parse_octal_or_decimal(text, &n, &meter)) {
            } else if (starts_decimal(text)) {
                fixed_parse(&n, text, false, &meter);
            }
        }
    }
    value_set_number(result, n);
    return argc - 1;
}

int32_t global_parse_int(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    int32_t radix = 10;
    if (argc >= 2) {
        ValueGuard r;
        vm_pop_value(x, r.get());
        // Only the low 8 bits count, as a signed byte.
        radix = static_cast<int8_t>(static_cast<uint8_t>(value_to_int(r.get(), x->context)));
    }
    Fixed32 n = kFixedNaN;
    if (v->tag == VALUE_NUMBER) {
        n = v->number;
    } else {
        StringRef s(parse_source(v.get()));
        if (s) {
            const char* text = string_bytes(s.get());
            WorkMeter meter(x->runtime);
            if (radix == 10 && (parse_prefixed(s.get(), &n, &meter) || parse_octal_or_decimal(text, &n, &meter))) {
            } else if (radix == 10 && starts_decimal(text)) {
                n = integer_or_nan(text, 10, false, &meter);
            } else {
                n = integer_or_nan(text, radix, true, &meter);
            }
        }
    }
    value_set_number(result, n);
    return argc >= 2 ? argc - 2 : argc - 1;
}

int32_t global_to_string(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_cstring(result, "[type Object]", x->context);
    return argc;
}

int32_t global_update_after_event(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    x->runtime->render_after_event = 1;
    return argc;
}
