// The global functions of the _global object (common native shape: pop what they use, return the
// count of arguments left): escape, unescape, isNaN, isFinite, parseFloat, parseInt, toString,
// and updateAfterEvent.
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
