// The diagnostic overlays the hidden key sequences switch on: the engine version across the middle
// of the canvas and the measured frame rate along its top, written over the rendered frame by the
// host's older text-drawing callbacks.
#pragma once

struct RenderView;

// Draws the overlays that are on (the player's version-overlay time is set, its frame-rate flag
// is set) over the canvas; nothing when both are off or the host gives no font.
void render_diagnostic_overlays(RenderView* view);
