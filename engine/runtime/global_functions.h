// The global functions of the _global object (common native shape: pop what they use, return the
// count of arguments left): escape, unescape, isNaN, isFinite, parseFloat, parseInt, toString,
// updateAfterEvent, and the integer text parser behind the two parse functions.
#pragma once

#include <cstdint>

#include "runtime/fixed32.h"
#include "runtime/script_value.h"

struct ExecContext;
struct ScriptObject;

int32_t global_escape(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_unescape(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_is_nan(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_is_finite(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_parse_float(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_parse_int(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t global_update_after_event(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);

// Integer text in `base` (2 to 36; any other base fails): leading blanks, one sign, digits
// 0-9 A-Z a-z accumulated in wrapping 32-bit arithmetic. Lax mode accepts one "." whose digits
// are read and ignored and ends the number at the first other character; strict mode fails on
// any such character. 1 with *out set on success, 0 on failure (empty number included).
int parse_integer_text(const char* text, int32_t base, bool strict, int32_t* out);
