// What the MovieClip class's member files share: the test of `this`, the player of an object and
// the natives of the drawing-API members (movieclip_class_drawing.cpp), which the member table of
// movieclip_class.cpp lists in their registration order.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct CharacterRecord;
struct DisplayObject;
struct ExecContext;
struct MovieClipObject;
struct ScriptObject;
struct RuntimeContext;
struct StageContext;
struct lqCore;

// The clip object of `self` when it is a MovieClip object whose instance still exists, else null.
MovieClipObject* movieclip_live(ScriptObject* self);
lqCore* movieclip_player(const ScriptObject* o);
// An exported character by linkage name: first in the movie of the instance's character, then in
// the instance's own extra movie; import proxies followed. Null when none.
CharacterRecord* clip_find_export(DisplayObject* d, const char* name, StageContext* stage);

int32_t mc_clear(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_end_fill(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_begin_fill(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_begin_gradient_fill(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_line_style(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_move_to(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_line_to(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_curve_to(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_begin_bitmap_fill(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_line_gradient_style(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
// Accessors of the drawing state: scale9Grid and scrollRect.
int32_t mc_get_scale9_grid(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_set_scale9_grid(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_get_scroll_rect(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
int32_t mc_set_scroll_rect(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
