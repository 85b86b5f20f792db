// The script object of a dynamic or input text field: made for every placed edit-text instance
// (from content or from createTextField), it embeds the field's text model and its variable
// binding, its restrict text and input classes and its five listener slots. The TextField class
// (textfield_class.cpp) reads and writes it; the display list creates it and the renderer asks it
// for the model to draw.
//
// Ownership: the instance holds the one reference that keeps the object; the object borrows its
// display object, parent clip and stage, and owns its model, restrict text and variable name.
// When the instance goes, the object forgets it and unbinds its variable (script may keep the
// object longer; every member then does nothing).
#pragma once

#include <cstdint>

#include "classes/clip_object.h"
#include "render/text_model.h"
#include "runtime/listener_list.h"
#include "runtime/script_object.h"

struct DisplayObject;
struct MemberEntry;
struct ScriptString;
struct StageContext;
struct lqCore;

struct TextFieldObject {
    ScriptObject header;
    ClipObjectPart clip;
    ScriptString* restrict_text;  // TextField.restrict; one reference, or null
    uint32_t input_type;          // TEXT_INPUT_* classes the host editor lets through
    ScriptString* variable;       // the bound variable's name; one reference, or null
    TextModel model;
    ListenerSlots listeners;
    TextCaret caret;  // the engine's own caret and selection (read-only fields select)
    // The text the host's edit control held after its last report (engine heap, owned), so an
    // edit is found against what the host had even when script changed the field since; null
    // while the host holds exactly the field's text.
    char16_t* entry_text;
    uint32_t entry_count;
};

extern const ClassDescriptor kTextFieldObjectClass;

// The field, or null when `o` is no text-field object.
TextFieldObject* textfield_object_from(ScriptObject* o);
// The field when it still has its instance, else null.
TextFieldObject* textfield_live(ScriptObject* o);

// A new field object for an edit-text instance (its character is the edit-text definition; the
// empty definition gives a createTextField field), with the TextField prototype, the model set up
// from the character and its initial text. The variable is not bound yet: the instance must be
// named and linked first (textfield_bind_variable). One reference, or null.
ScriptObject* textfield_object_create(DisplayObject* obj, lqCore* player);
// Binds the field to the named variable (a plain name in the parent clip, or a path to another
// timeline ending in ":name" or ".name"); null or "" unbinds. An existing variable fills the field;
// a missing one is created with the field's text. At `placement` an undefined variable is treated
// as missing (it takes the character's initial text).
void textfield_bind_variable(TextFieldObject* field, ScriptString* name, bool placement);
// Every field bound to the variable takes the host-entry input classes (fscommand2
// "setinputtexttype"); the restrict text stays as it is. Each field visited is a step toward
// `runtime`'s CPU-time net, which the walk stops for once it must end.
void textfield_set_bound_input_type(ScriptRuntime* runtime, MemberEntry* variable, uint32_t input_type);
// The instance is being freed.
void textfield_forget_instance(ScriptObject* o);
// Hands an editable field to the host's text entry (Selection.setFocus, a press on the field):
// nothing for a read-only field or one outside the stage.
void textfield_begin_input(TextFieldObject* field);
// The pointer-state handler of fields: a press starts text entry or places the caret and the
// selection; a release over an "asfunction:" link calls the named function of the parent clip.
void textfield_set_pointer_state(ScriptObject* o, uint32_t state);
// The frame step's questions about fields: whether the focused object shows a blinking caret (a
// field in editing with an empty selection); one step of selecting with the stylus held on the
// focused field; the field the host's text entry is editing (borrowed), or null.
bool textfield_caret_active(ScriptObject* focused);
void textfield_drag_select_step(StageContext* stage, ScriptObject* focused);
ScriptObject* textfield_host_edited(StageContext* stage);
// onChanged on the field, then on each listener in slot order.
void textfield_notify_changed(TextFieldObject* field);
// Lays the field out as script measures it: one pixel per 20 twips, whatever the instance's
// scale (device fonts at their nominal size).
void textfield_layout(TextModel* model);
// Marks every paragraph for relayout (format, font or wrap changes), each a step toward the host
// call's CPU-time net. False when the net ended the walk: the paragraphs marked are only measured
// again, so a caller that changes what the layout depends on only after a whole walk leaves the
// field as it was.
bool textfield_relayout_all(TextModel* model);
// The field's bounds (twips, its own space) after a relayout.
bool textfield_current_bounds(ScriptObject* o, BoundsRect* out);
void textfield_set_bounds(ScriptObject* o, const BoundsRect* edges);
// What the renderer needs to draw the instance: its model and the selection it shows. False when
// the instance has no field object.
bool textfield_draw_state(DisplayObject* obj, TextModel** model, TextSelection* selection);
// Frees the field's copy of the text the host's edit control holds (gone once entry ends).
void textfield_forget_entry_text(TextFieldObject* field);
