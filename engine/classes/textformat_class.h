// The built-in TextFormat class: a value object carrying a subset of character and paragraph
// formatting, each property with a "set" bit so that "not set" is distinct from every value.
// TextField exchanges formats with its model through the record (render/text_format.h).
#pragma once

#include "render/text_format.h"
#include "runtime/script_object.h"

struct ScriptRuntime;

struct TextFormatObject {
    ScriptObject header;
    TextFormatRecord record;
};

extern const ClassDescriptor kTextFormatClass;

// The class (one reference), its prototype recorded in _global; null when out of memory.
ScriptObject* register_textformat_class(ScriptRuntime* runtime);
// An empty TextFormat (mask 0) for natives that return one; one reference, or null.
ScriptObject* text_format_object_create(ScriptRuntime* runtime);
// The record of a TextFormat object, or null for any other object.
TextFormatRecord* text_format_record(ScriptObject* object);
