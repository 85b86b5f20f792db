#include "runtime/global_functions.h"

#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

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

// The parsers below add the bytes they looked at to `scanned`: a long text costs the run what
// was read of it, which for a text of no number is its first bytes.
Fixed32 integer_or_nan(const char* text, int32_t base, bool strict, size_t* scanned) {
    int32_t n = 0;
    return parse_integer_text(text, base, strict, &n, scanned) ? fixed_from_int(n) : kFixedNaN;
}

// "0x" gives strict hexadecimal; a leading "0" gives lax octal on the rest, and when that finds
// no number the whole text goes to the strict decimal parser. False when neither prefix applies.
bool parse_prefixed(const ScriptString* s, Fixed32* out, size_t* scanned) {
    const char* text = string_bytes(s);
    if (s->length >= 2 && text[0] == '0' && text[1] == 'x') {
        *out = integer_or_nan(text + 2, 16, true, scanned);
        return true;
    }
    return false;
}

bool parse_octal_or_decimal(const char* text, Fixed32* out, size_t* scanned) {
    if (text[0] != '0') return false;
    int32_t n = 0;
    if (parse_integer_text(text + 1, 8, false, &n, scanned)) {
        *out = fixed_from_int(n);
    } else {
        fixed_parse(out, text, true, scanned);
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
    StringRef encoded(url_encode(native.get(), false, x->context->heap));
    // The text is walked and its encoding written: both cost the run as walked bytes, six a byte
    // (at three, a loop of escapes stopped at 2.0 to 2.6 times a nest of plain actions).
    runtime_charge_work(x->context, (size_t{s.get()->length} + (encoded ? encoded.get()->length : 0)) * 6);
    value_set_string(result, encoded.get());
    return argc - 1;
}

int32_t global_unescape(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) return argc;
    StringRef s(vm_pop_string(x));
    if (!s) return argc - 1;
    // A byte decoded: eight walked bytes' worth (at five, a loop of unescapes stopped at 1.47
    // times a nest of plain actions).
    runtime_charge_work(x->context, size_t{s.get()->length} * 8);
    StringRef decoded(url_decode(s.get(), x->context->heap));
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
            size_t scanned = 0;
            if (parse_prefixed(s.get(), &n, &scanned)) {
            } else if (!(text[0] == '0' && text[1] == '.') && parse_octal_or_decimal(text, &n, &scanned)) {
            } else if (starts_decimal(text)) {
                fixed_parse(&n, text, false, &scanned);
            }
            runtime_charge_work(x->context, scanned * kNumberTextWorkPerByte);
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
            size_t scanned = 0;
            if (radix == 10 && (parse_prefixed(s.get(), &n, &scanned) || parse_octal_or_decimal(text, &n, &scanned))) {
            } else if (radix == 10 && starts_decimal(text)) {
                n = integer_or_nan(text, 10, false, &scanned);
            } else {
                n = integer_or_nan(text, radix, true, &scanned);
            }
            runtime_charge_work(x->context, scanned * kNumberTextWorkPerByte);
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
