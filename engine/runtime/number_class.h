// The built-in Number class: a constructor that wraps or converts a number, and the prototype
// methods toString (with a radix) and valueOf. Instances use the PrimitiveWrapper layout.
#pragma once

#include <cstdint>

#include "runtime/fixed32.h"

struct ScriptObject;
struct ScriptRuntime;

// Builds Number and Number.prototype, records the prototype and descriptor for boxing, and
// returns the class with one reference, or null when memory ran out.
ScriptObject* register_number_class(ScriptRuntime* runtime);

// Text of the integer word of `n` in `radix` (2 to 36; lower-case digits, "-" when negative):
// the form toString gives for radixes other than 10. NaN and the infinities give "0".
// Writes at most 34 bytes with the zero byte; returns the length.
int number_to_radix_text(Fixed32 n, int32_t radix, char* buffer);
