/*
 * Maps a handler name to its clip-event bit by a linear, case-sensitive scan of a fixed table of
 * seventeen names, each with its own single bit.
 */
#include "runtime/clip_event_names.h"

#include <cstring>

namespace {

struct ClipEventName {
    const char* name;
    uint32_t bit;
};

// The bits are those of a clip's placed clip actions (onClipEvent masks).
constexpr ClipEventName kClipEventNames[] = {
    {"onLoad", 0x1},
    {"onEnterFrame", 0x2},
    {"onUnload", 0x4},
    {"onMouseMove", 0x8},
    {"onMouseDown", 0x10},
    {"onMouseUp", 0x20},
    {"onKeyDown", 0x40},
    {"onKeyUp", 0x80},
    {"onData", 0x100},
    {"onInitialize", 0x200},
    {"onPress", 0x400},
    {"onRelease", 0x800},
    {"onReleaseOutside", 0x1000},
    {"onRollOver", 0x2000},
    {"onRollOut", 0x4000},
    {"onDragOver", 0x8000},
    {"onDragOut", 0x10000},
};

}  // namespace

// Null and unknown names both answer 0. Each call compares against at most seventeen names.
uint32_t clip_event_bit(const char* name) {
    if (name == nullptr) return 0;
    for (const ClipEventName& e : kClipEventNames) {
        if (std::strcmp(e.name, name) == 0) return e.bit;
    }
    return 0;
}
