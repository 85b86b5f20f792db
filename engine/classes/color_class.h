// The Color class: wraps a target clip and reads or changes the colour transform of its display
// object. A Color whose target is gone, or that never found one, does nothing.
#pragma once

#include <cstdint>

#include "runtime/script_object.h"

struct ScriptRuntime;

struct ColorObject {
    ScriptObject header;
    ScriptObject* target;  // one reference while the Color lives, or null
};

extern const ClassDescriptor kColorClass;

// Builds Color and Color.prototype; returns the class with one reference, or null.
ScriptObject* register_color_class(ScriptRuntime* runtime);

// 8.8 multiplier from the percentage content gives (x 256 / 100, truncated toward zero), kept
// inside the field's signed 16-bit range.
int16_t color_multiplier_from_percent(int32_t percent);
// The percentage getTransform reports for an 8.8 multiplier (x 100 / 256, truncated toward zero).
int32_t color_percent_from_multiplier(int16_t multiplier);
