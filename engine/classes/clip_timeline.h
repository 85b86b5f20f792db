// The playhead of clips: one frame of a clip on a due frame step, and goto by frame index with the
// display list rebuilt for the frames skipped.
#pragma once

#include <cstdint>

struct MovieClipObject;
struct StageContext;
struct lqCore;

// One frame of the clip: its load or enterFrame event queued, the playhead advanced (a root
// timeline stops on its last frame unless the stage loops; child clips wrap with their display
// list rewound), the new frame run in play mode, a pending data event queued, its ripple emitter
// driven. Nothing for a clip without display object.
void clip_step_frame(MovieClipObject* clip);

// Moves the playhead to `frame` (0-based; clamped to the last frame) and stops: the frames between
// are replayed without actions, clips the replay created get their first frame and constructor,
// then the target frame runs in play mode. The frames stepped look at the CPU-time net
// (clip.seek): a seek it stops leaves the clip on the last frame it stepped whole.
void clip_goto_frame(MovieClipObject* clip, uint32_t frame, lqCore* player);

// The stage's clip list as it stands now (newest first), each clip with one reference: script run
// while the caller walks it may add clips (at the head, after the snapshot) or remove them (they
// stay valid until released). Null with *count 0 when the list is empty, memory ran out or the
// CPU-time net stopped the walk (clip.list).
MovieClipObject** clip_list_snapshot(StageContext* stage, uint32_t* count);
void clip_list_release(MovieClipObject** list, uint32_t count);

// Steps every clip of the stage's clip list that still has its instance, newest first, as the
// list stood when the step began (clips that the stepping creates wait for the next frame).
void clip_step_all(StageContext* stage);
