// The clip-event handler names: defining, setting or deleting a member of one of these names on a
// clip adds or removes the event bit in the object's clip-event mask, so the frame step knows
// which clips want which events without reading their members.
#pragma once

#include <cstdint>

// The clip-event bit of a handler name (exact, case-sensitive); 0 for any other name. Has the
// shape of the runtime's clip_event_bit hook.
uint32_t clip_event_bit(const char* name);
