// Text typed in the host's edit control reaching the field the host edits: the edited text, a
// replaced range, the selection and the end of input. The player API's text-entry functions call
// these; the focus code ends host editing through them when the focus moves on.
//
// Typed text keeps to the field: characters its restrict text keeps out are dropped (or take
// their other case), and the text stops at maxChars. The field's variable takes the new text and
// onChanged goes to the field and its listeners.
#pragma once

#include <cstdint>

struct StageContext;
struct TextFieldObject;

// The field the host's edit control is editing, or null.
TextFieldObject* textfield_entry_field(StageContext* stage);

// The host's whole edit text (UTF-16) becomes the field's text: only the changed middle is
// replaced, so formats and the unchanged characters stay. `text` null keeps the text. onChanged
// follows in every case.
void textfield_entry_set_text(TextFieldObject* field, const char16_t* text, uint32_t count);
// Characters start .. end - 1 (clamped, either order) give way to `text` (null or empty deletes
// them); then onChanged.
void textfield_entry_replace(TextFieldObject* field, uint32_t start, uint32_t end, const char16_t* text,
                             uint32_t count);
// The host's selection: clamped to the text, stored when it differs, the caret (at end) scrolled
// into view.
void textfield_entry_select(TextFieldObject* field, uint32_t start, uint32_t end);
// The host stopped editing: with `tab` a Tab key-down is posted; the field is redrawn and
// forgotten as the edited field. False when no field was being edited.
bool textfield_entry_end(StageContext* stage, bool tab = true);
// The host's caret type (1 underline over the character at the caret) for the field it edits now
// and the ones it edits later.
void textfield_entry_caret_style(StageContext* stage, uint8_t style);
// The engine stops the host's editing (the focus moved on, another field was pressed): the host
// is told to close its control, and the engine forgets the field as lqCore_endInputText does.
void textfield_entry_stop(StageContext* stage);
