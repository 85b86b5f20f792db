// The WaterRipple object (PXExt.WaterRipple): the settings of the player's one ripple effect and
// the emitter fields of clips; and the per-frame work that drives the effect from emitting clips.
#pragma once

struct MovieClipObject;
struct RippleEffect;
struct ScriptObject;
struct ScriptRuntime;
struct StageContext;
struct lqCore;

// A new plain object (one reference) with the WaterRipple members; null when memory ran out.
ScriptObject* register_water_ripple_object(ScriptRuntime* runtime);

// The player's effect, made with its initial settings on first use (player heap); null when
// memory ran out. It lives as long as the player, so settings outlast content changes.
RippleEffect* water_ripple_effect(lqCore* player);
// One frame step of a clip's emitter: a "PX_wave" clip disturbs the water every `period` steps
// while begun, or once after applyOnce.
void water_ripple_emitter_step(MovieClipObject* clip, lqCore* player);
// The frame step's advance of an active effect.
void water_ripple_step(StageContext* stage);
// The stage's view goes: the effect frees its buffers and switches off.
void water_ripple_release(lqCore* player);
