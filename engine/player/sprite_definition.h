// The record of a timeline: the root timeline of a movie or the body of a DefineSprite, with one
// frame entry per frame holding that frame's labels and commands.
//
// Only the record layout lives here so far; the tag loop advances `frames_loaded` and fills the
// grid, the dictionary frees sprites through its destroy table. Creation, frame commands, labels
// and the frame array's release come with the placement and frame tags.
#pragma once

#include <cstdint>

#include "player/dictionary.h"
#include "runtime/geometry.h"

struct ScriptObject;

// Every frame command starts with its kind and the link to the next command of the frame.
struct FrameCommand {
    uint32_t kind;
    FrameCommand* next;
};

struct FrameLabel {
    char* name;  // engine-heap copy
    FrameLabel* next;
};

struct SpriteFrame {
    FrameLabel* labels;
    FrameCommand* first;
    FrameCommand* last;
};

struct SpriteDefinition {
    CharacterRecord header;     // CHARACTER_SPRITE; id 0 for a root timeline, 0xFFFF for the empty sprite
    SpriteFrame* frames;        // frame_count + 1 entries
    uint16_t frame_count;       // as declared
    uint16_t frames_loaded;     // ShowFrame tags read so far: the frame new commands and labels go to
    uint8_t init_done;          // a DoInitAction of this sprite ran or was queued
    uint8_t has_grid;           // DefineScalingGrid gave a nine-slice grid
    BoundsRect grid;            // twips
    const uint8_t* body;        // unread DefineSprite body; null once read (and for a root timeline)
    uint32_t body_length;
    ScriptObject* clip_class;   // one reference: the constructor of the sprite's clips
};
