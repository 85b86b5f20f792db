// The Stage object: the canvas's scale mode and alignment, the stage size and the resize
// listeners. The canvas mode and sizes belong to the player and its stage view, which reach this
// file through a small hook table so that the classes layer needs no view of its own.
#pragma once

#include <cstdint>

struct ActionQueue;
struct ScriptObject;
struct ScriptRuntime;

// Canvas-mode bits this object reads and replaces; the others (rotation and more) are the
// player's and pass through untouched.
constexpr uint32_t STAGE_SCALE_MASK = 0x101;
constexpr uint32_t STAGE_SCALE_SHOW_ALL = 0;
constexpr uint32_t STAGE_SCALE_NO_SCALE = 1;
constexpr uint32_t STAGE_SCALE_NO_BORDER = 0x100;
constexpr uint32_t STAGE_SCALE_EXACT_FIT = 0x101;
constexpr uint32_t STAGE_ALIGN_MASK = 0xF0;

// What the player offers the Stage object. Every entry may be absent: reads then give the
// mode 0 and sizes 0, and writes are dropped.
struct StageObjectHooks {
    uint32_t (*canvas_mode)(ScriptRuntime* runtime);
    // Stores a changed mode and recomputes the view (the player's canvas-mode operation).
    void (*set_canvas_mode)(ScriptRuntime* runtime, uint32_t mode);
    // The canvas in pixels.
    void (*canvas_size)(ScriptRuntime* runtime, int32_t* width, int32_t* height);
    // The root movie's stage rectangle in twips.
    void (*movie_size)(ScriptRuntime* runtime, int32_t* width, int32_t* height);
};

// Installs the player's hooks (borrowed; null removes them).
void stage_object_set_hooks(const StageObjectHooks* hooks);

// A plain object with the Stage members; one reference, or null when memory ran out.
ScriptObject* register_stage_object(ScriptRuntime* runtime);

// The texts of the getters, exposed for the player's own reporting: alignment value to "LT" and
// the like (empty for values without a name), scale bits to "showAll" and the like.
const char* stage_align_name(uint32_t mode);
const char* stage_scale_mode_name(uint32_t mode);
// The new mode after assigning `text` to align or scaleMode; `mode` unchanged for unknown text.
uint32_t stage_apply_align(uint32_t mode, const char* text);
uint32_t stage_apply_scale_mode(uint32_t mode, const char* text);

// Queues "onResize" for every Stage listener that has one; 1 when a call was queued.
int stage_queue_resize(ActionQueue* queue, ScriptRuntime* runtime);
