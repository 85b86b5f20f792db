// The Selection object: key focus and the text selection of the focused field. Focus and text
// selection belong to the stage and the text-field engine, reached through a small hook table.
#pragma once

#include <cstdint>

struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;

// What the stage offers the Selection object. Every entry may be absent: there is then no
// focus, the indices read -1 and setFocus and setSelection change nothing.
struct SelectionObjectHooks {
    // The script object of the focused display object (borrowed), or null.
    ScriptObject* (*focused)(ScriptRuntime* runtime);
    // The focused field's selection, clamped to its text and stored back; false when nothing has
    // focus or there is no selection.
    bool (*selection)(ScriptRuntime* runtime, uint32_t* begin, uint32_t* end);
    void (*set_text_selection)(ScriptRuntime* runtime, int32_t begin, int32_t end);
    // Pops the target (and the flag when flag_given) from x and moves the focus; the result of
    // setFocus.
    bool (*set_focus)(ExecContext* x, bool flag_given);
};

void selection_object_set_hooks(const SelectionObjectHooks* hooks);

// A plain object with the Selection members; one reference, or null when memory ran out.
ScriptObject* register_selection_object(ScriptRuntime* runtime);
