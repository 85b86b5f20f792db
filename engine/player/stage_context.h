// The movie instance a player plays: the list of loaded streams (the root movie at level 0, movies
// in other levels, data and sound streams), the focus and pointer state, the five action queues,
// the setInterval/setTimeout list and the flags of the frame step; its creation (with the _global
// object built in its fixed order), its destruction order, level unloading and the collection
// pass that frees script objects only cycles keep alive.
//
// Ownership: the stage lives in the player's heap and owns its streams, its queues' entry arrays,
// its timers and its empty sprite definition. The display root, the device-font cache, posted
// input events and URL requests join the record with the display list, input dispatch and loaders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/action_queue.h"
#include "runtime/geometry.h"
#include "runtime/global_timers.h"

struct DisplayObject;
struct InputEvent;
struct MovieStream;
struct ScriptObject;
struct SpriteDefinition;
struct StageContext;
struct UrlRequest;
struct lqCore;

// No pointer position yet (the pointer has not been seen over the stage).
constexpr int32_t FOCUS_NO_POINTER = INT32_MIN;
// Frame steps between caret blinks.
constexpr uint8_t FOCUS_CARET_BLINK_PERIOD = 3;

// Focus rectangle modes: none, a rectangle around the focus, the focus is a text field.
constexpr uint8_t FOCUS_RECT_NONE = 0;
constexpr uint8_t FOCUS_RECT_SHOWN = 1;
constexpr uint8_t FOCUS_RECT_TEXT_FIELD = 2;

// Focus and pointer state: the fields the stage sets at creation and clears at destruction; input
// dispatch owns the rest of the behaviour.
struct FocusState {
    StageContext* stage;
    ScriptObject* focused;  // borrowed; forgotten when the stage goes
    int32_t pointer_x;      // pixels; FOCUS_NO_POINTER when none
    int32_t pointer_y;
    DisplayObject* pointer_target;  // hovered, or held while pressed; cleared when its instance goes
    uint8_t focus_rect;             // FOCUS_RECT_*
    uint8_t pointer_down;           // the stylus is pressed
    uint8_t hand_cursor_shown;      // the host was told the pointer is over a hand-cursor object
    uint8_t caret_blink_period;
    uint8_t caret_blink_count;
    uint8_t caret_style;  // the host's caret type for the fields it edits (1 underline), 0 at creation
};

struct StageContext {
    lqCore* player;
    // Render view: the display root, canvas geometry and dirty rectangles belong to the renderer;
    // until it joins, the stage keeps no view.
    void* render_view;
    MovieStream* streams;  // head is the root movie
    // The list's tail, and a level no stream of the list is above: a stream above it (every new
    // automatic level is) joins at the tail at once, where the walk by level would put it.
    MovieStream* last_stream;
    int32_t stream_level_bound;
    uint32_t next_automatic_level;  // LEVEL_FIRST_AUTOMATIC at creation
    uint8_t background[4];          // RGBA from the root movie's header
    BoundsRect stage_rect;          // twips
    FocusState focus;
    uint8_t main_loop;  // the root timeline wraps at its last frame
    uint8_t render_after_input;
    uint8_t key_navigation_off;
    // Set once an instance that can take a key press was made (a button with a key condition, a
    // clip placed with keyPress handlers): until then no candidate could take a key, and a key
    // walks none of them.
    uint8_t key_press_takers;
    uint8_t no_delay_loading;
    uint8_t removal_pending;
    uint8_t drag_lock_center;
    ScriptObject* drag_clip;
    int32_t drag_anchor_x;
    int32_t drag_anchor_y;
    BoundsRect drag_constraint;
    UrlRequest* requests;
    UrlRequest* last_request;  // the list's tail, so a new request joins it at once; null when empty
    int32_t active_requests;
    InputEvent* posted_input;
    // The newest posted event: the tail of posted_input whenever that list is not empty (the list
    // is only ever taken or freed whole, and only a post makes it non-empty).
    InputEvent* last_posted_input;
    GlobalTimers timers;         // the runtime's timers pointer names this while the stage lives
    StageQueues queues;          // default, init-action, construct, load-event, data-event
    ScriptObject* clips;         // every live clip object, newest first
    uint8_t first_step_pending;  // 1 from creation until the first frame step
    uint8_t canvas_invalidated;
    uint8_t collection_requested;  // PXExt.doGC: the next render runs the collection pass first
    // PXExt settings read by text layout, caret drawing and bitmap caching.
    uint8_t break_by_word;
    uint8_t show_caret_of_dynamic_text;
    uint8_t cache_as_bitmap_type;  // 2 RGB565, 1 opaque 32-bit, else transparent 32-bit caches
    int32_t load_image_width;      // pixels; both positive: images loaded as movies cover this size
    int32_t load_image_height;
    SpriteDefinition* empty_sprite_definition;  // owned; made on first use, for clips of no movie
};

// A new stage of the player, or null when memory ran out. Its queues are set up (a queue whose
// array cannot be had accepts nothing), the runtime's timer list is the stage's, and the _global
// object is made, recorded as the runtime's global object and filled (with the classes-layer
// members only when the caller set the runtime's class_routines first). The player's stage field
// is the caller's to set.
StageContext* stage_create(lqCore* player);

// stage_create plus a root movie stream (level 0, kind movie) over the data, with the header
// parser, tag loop and teardown callbacks of a content movie. With `owns_data` the data is handed
// over in every case: when no stage or no stream could be made it goes back to the host at once.
// Null when the stage could not be made; a stage whose stream could not be made has no streams
// and plays nothing.
StageContext* stage_create_with_root(const uint8_t* data, int32_t length, uint8_t owns_data, lqCore* player);

// A movie stream over the data (not yet on the stage's list) with the header parser, tag loop and
// teardown of a content movie; level 255 asks for the next automatic level. Null when memory ran
// out (the data then stays the caller's).
MovieStream* stage_movie_stream_alloc(StageContext* stage, int32_t level, const uint8_t* data, int32_t length,
                                      uint8_t owns_data);

// Frees the stage and all it owns, in the fixed order: focus, queued work of a stage that never
// stepped (released, not run), queue arrays, timers, streams (head first), the empty sprite
// definition, _global and the builtins, reference cycles among the remaining script objects, the
// record. The player's stage field is cleared when it names this stage.
void stage_destroy(StageContext* stage);

// Frees every stream whose level is LEVEL_UNLOADED; none while the player is stopped (its content
// closing frees them).
void stage_drop_unloaded_streams(StageContext* stage);
// Links a new stream into the stage's list, which stays ordered by level, ascending: before the
// first stream of an equal or higher level, so a newer movie comes before an older one of its level.
void stage_insert_level(StageContext* stage, MovieStream* stream);
// Marks every stream of the level unloaded and removes the root instance of each movie among them.
void stage_unload_level(StageContext* stage, int32_t level);
// The same for the movies whose root sprite is `sprite`.
void stage_unload_sprite_stream(StageContext* stage, const SpriteDefinition* sprite);
// The stage's own one-frame empty sprite (no movie), made on first use; null when memory ran out.
// Borrowed: the stage destroys it.
SpriteDefinition* stage_empty_sprite_definition(StageContext* stage);
// The exported character `name` of `movie`, or of the first displayed-or-loaded movie that has it
// when `movie` is null; unloaded streams and non-movie streams are never searched. Null when none.
void* stage_find_export(StageContext* stage, MovieStream* movie, const char* name);

// The collection pass: marks from the movies' root script objects and display subtrees, _global
// and the builtins, the live timers' objects; breaks the links of every unmarked object so that
// counting frees the cycles. Dead timer records are freed on the way. Returns the objects freed.
uint32_t stage_collect_garbage(StageContext* stage);
