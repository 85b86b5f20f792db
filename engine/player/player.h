// The player object: one instance of the engine. It owns the engine heap built in the block its
// creator supplies, the runtime context with its pools, the script runtime, the host seam it was
// created with and at most one movie instance (StageContext). It also keeps the abort state, the
// engine-call nesting that defers deletion, the tick clock and the small services that live with
// the player (random numbers, integer text in bases 2 to 36).
//
// The exported px_player_* functions and the host tables (HalFunctionTable, PlayerCallbacks) are
// the host layer's; until that layer fills its tables the player reaches its host through the one
// HostSeam it copies at creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumiq/hal_table.h"
#include "player/host_shims.h"
#include "runtime/geometry.h"
#include "runtime/host_seam.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"

struct DisplayObject;
struct EngineHeap;
struct ImportList;
struct MemberTable;
struct MovieStream;
struct ScriptObject;
struct SpriteDefinition;
struct StageContext;
struct lqCore;

// Blocks below this size give no player: the heap's bookkeeping and the player record must fit.
constexpr size_t PLAYER_MIN_BLOCK_SIZE = 537;
// Blocks of this size and more are refused as well (the heap keeps sizes in 32 bits).
constexpr uint64_t PLAYER_MAX_BLOCK_SIZE = 0xFFFFEDE8u;

// Ids of characters made at run time (BitmapData stores) count up from here.
constexpr uint16_t PLAYER_FIRST_DYNAMIC_CHARACTER = 0xF000;
// Korea: minutes east of UTC and the index of "ko" among the language codes reported to content.
constexpr int16_t PLAYER_DEFAULT_TIMEZONE_OFFSET = 540;
constexpr uint32_t PLAYER_DEFAULT_LANGUAGE_INDEX = 10;

// Reason a player carries when it was deleted from inside one of its own engine calls.
constexpr int32_t PLAYER_ABORT_DELETED_IN_CALL = 2;
// Reason of the heap's out-of-memory hook.
constexpr int32_t PLAYER_ABORT_OUT_OF_MEMORY = -13;

// Render-control flags set through the player API.
constexpr uint32_t PLAYER_RENDER_NO_CANVAS_DRAW = 0x1;  // draw nothing into the canvas, still report
constexpr uint32_t PLAYER_RENDER_NOTHING = 0x8;

// Services of the layers above the player core (tag loop, dictionary, sprite timelines, display
// list, player classes) that the core calls while it opens, plays and tears down content. Those
// layers fill the table as they are built in; every entry may be absent, and the core then skips
// the step as if the feature did not exist (no timeline is read, no root instance is placed).
struct PlayerContentHooks {
    // The tag-loop callback of a content movie: reads the root timeline from the stream's cursor.
    void (*tag_loop)(MovieStream* stream, lqCore* player);
    // The teardown callback of a content movie: root instance, dictionary, exports, child movies.
    void (*movie_teardown)(MovieStream* stream);
    // Creates the root sprite (id 0) with the frame count and enters it in the stream's
    // dictionary; null when memory ran out.
    SpriteDefinition* (*root_sprite_create)(MovieStream* stream, uint16_t frame_count, lqCore* player);
    // Places the stream's root instance in the stage's root container at depth = level; the
    // instance's script object goes to *script (borrowed). Null when nothing was placed.
    DisplayObject* (*root_instance_place)(MovieStream* stream, lqCore* player, ScriptObject** script);
    // Removes a movie's root instance from its parent (stage level unloading).
    void (*root_instance_remove)(MovieStream* stream);
    // Gives the root timeline the variables set on the player before the movie loaded.
    void (*pending_variables_install)(ScriptObject* root, int32_t version_flag, lqCore* player);
    // Shows data that carries no content signature as a one-frame movie; aborts the player when
    // the data is no image either.
    void (*load_image)(MovieStream* stream, int32_t apply, lqCore* player);
    // An exported character of one movie (and its displayed child movies), or null.
    void* (*movie_find_export)(MovieStream* stream, const char* name);
    // Marks the script objects of a movie's displayed subtree (collection roots beyond the
    // root instance's own script object).
    void (*mark_movie_display)(MovieStream* stream);
    // Frees decoded bitmap pixels of every movie of the stage (the heap's purge hook).
    void (*free_bitmap_caches)(StageContext* stage);
    // Loads the source of an ImportAssets tag of `movie` at once (served before the tag loop
    // goes on) and completes a successful load with import_source_loaded; a source the movie
    // already loaded is bound again with import_bind_loaded_source instead.
    void (*import_load)(MovieStream* movie, const char* url, const ImportList* list, lqCore* player);
    // The render view of a new stage, made before its root movie is parsed (the root instance is
    // placed into the view's root container); and its release while the stage is destroyed, after
    // the streams and before _global goes, so the display tree lets go of its script objects first.
    void (*stage_view_create)(StageContext* stage, lqCore* player);
    void (*stage_view_destroy)(StageContext* stage);
    // Frees, to the end, the display subtrees whose free the CPU-time net stopped: they may still
    // show a movie's characters, so they go before a movie's dictionary does.
    void (*finish_display_frees)(StageContext* stage);
    // After a load served at once: steps the stage's newest clip when it has not had a frame yet,
    // so a movie loaded inside a call shows its first frame inside that call.
    void (*step_new_clip)(StageContext* stage);
};

// The player record. Fields the host layer owns (host tables, device-command callbacks, API
// state beyond the nesting counter) join it with that layer.
struct lqCore {
    void* host_data;         // handed to allocation, free, notification and trace callbacks
    HostSeam host;           // copy; the runtime context borrows it
    void* heap_block;        // the host block the heap was built in
    RuntimeContext context;  // active VersionProfile, heap, ten pools
    ScriptRuntime runtime;   // abort state, random state, global object, object lists
    uint8_t own_heap;        // 1: the host supplied the block and keeps it
    uint32_t heap_block_size;
    uint32_t render_flags;            // PLAYER_RENDER_*
    uint8_t api_depth;                // engine calls in progress on this player
    uint8_t deferred_delete;          // deleted inside an engine call: destroy at the outermost end
    uint8_t deferred_pause;           // paused inside an engine call
    MemberTable* host_variables;      // variables the host set before or while content loads
    StageContext* stage;              // null while no content is open
    uint16_t next_dynamic_character;  // PLAYER_FIRST_DYNAMIC_CHARACTER at creation
    // Water-ripple state: owned by the renderer; until it joins, only its active flag exists and
    // it starts cleared (inactive).
    uint8_t ripple_active;
    struct RippleEffect* ripple;  // engine heap; made on first use by the WaterRipple code
    int32_t current_sound_id;     // the background sound: -1 none
    HostSoundPlay sound_record;   // the last sound started, to restart the background sound
    int8_t quality_setting;       // quality a host set before content (2 at creation); a load starts at 2
    uint32_t version_overlay;
    uint8_t fps_overlay;
    uint32_t language_index;
    uint32_t content_load_time;  // host milliseconds when content was loaded (GetTime)
    BoundsRect last_dirty[4];    // pixel rectangles of the last render
    uint8_t last_dirty_count;
    const PlayerContentHooks* content_hooks;  // borrowed; may be null
    uint8_t import_nesting;                   // import sources being parsed inside one another
    uint32_t content_info;                    // what the content holds (bit 0: it defined a sound), for the host
    uint8_t data_save_refused;                // set by the host inside a blob save that kept nothing
    uint32_t data_saves_kept;                 // blob saves the host kept (host_save_data_as), wrapping
    // The host tables: private copies made at creation (FlCallbacks whenever the host sets them),
    // so a host may build its tables on the stack. `host` above is refilled from them by the host
    // layer whenever they change.
    HalEntry hal[HAL_ENTRY_COUNT];  // slot k at index k - 1; null where the host offers nothing
    uint16_t hal_version;
    uint16_t hal_size;
    PlayerCallbacks callbacks;
    FlCallbacks fl_callbacks;
    // Host times of the last ten canvas refreshes, for the measured frame rate.
    uint32_t frame_times[10];
    uint8_t frame_time_index;
    // Gives the heap block back once the heap, and this record with it, is gone: the host's free
    // entry with the host-data word as its context. Empty while the creator's seam does that.
    HostSeam block_release;
    // Host API state: playing between play and pause; the content file "RunKPXViewer" asked for
    // (engine heap), opened by the next step; progress through the two hidden key sequences; the
    // last pointer position passed in and whether the pointer button is held.
    uint32_t playing;
    char* pending_content_path;
    uint8_t version_sequence;
    uint8_t fps_sequence;
    uint8_t pointer_known;
    uint8_t pointer_down;
    int32_t pointer_x;
    int32_t pointer_y;
    // Base of relative request URLs set by the host (an http or https folder, ending in "/"),
    // engine heap; null: the root movie's own URL.
    char* base_url;
    // 1: the record lives in an engine heap the player does not own (px_player_new_with_mm); its
    // deletion frees what it holds and the record, and leaves the heap to its owner.
    uint8_t outside_heap;
};

// Creates a player on `block` (`size` bytes). The block becomes the player's heap; it stays the
// creator's (the heap never gives it back). `seam` is copied; it may be null (no host). Null when
// the block is missing, too small (below PLAYER_MIN_BLOCK_SIZE, or too small for the player record
// after the heap's bookkeeping) or too large, or when initialisation failed; the block then stays
// the creator's. Deleting a player made with own_heap 0 gives the block back through the seam's
// memory_free (the engine obtained it from the host); with own_heap 1 the host keeps it.
lqCore* player_create(void* host_data, size_t size, void* block, uint8_t own_heap, const HostSeam* seam);
// Creates a player whose record and memory come from an existing engine heap that another owner
// keeps (its hooks, growth and destruction stay that owner's). Null when the heap is missing or
// initialisation failed.
lqCore* player_create_in_heap(void* host_data, EngineHeap* heap, const HostSeam* seam);

// Initialisation after the record exists: runtime context, script runtime, host variable table,
// random seed, defaults. 1, or 0 when the host variable table could not be made.
int player_init(lqCore* player);

// Deletes the player: inside an engine call (api_depth above 0) it is marked aborted with
// PLAYER_ABORT_DELETED_IN_CALL, the host is told, and the destruction waits for the outermost call
// to end (player_leave). Otherwise the stage and the heap go at once. Null is ignored.
void player_delete(lqCore* player);

// Engine-call nesting. player_enter counts a call in; player_leave counts it out and, when the
// outermost call ends with a deletion pending, destroys the player and returns 0 (the caller must
// not touch it again); otherwise 1.
void player_enter(lqCore* player);
int player_leave(lqCore* player);

// Scoped engine call: the destructor leaves; `alive()` tells whether the player still existed at
// the end (only meaningful after leave()).
class PlayerCall {
public:
    explicit PlayerCall(lqCore* player) : player_(player) { player_enter(player_); }
    ~PlayerCall() { leave(); }
    PlayerCall(const PlayerCall&) = delete;
    PlayerCall& operator=(const PlayerCall&) = delete;
    // Leaves now; 0 when the player was destroyed by it.
    int leave() {
        if (player_ == nullptr) return 0;
        const int alive = player_leave(player_);
        player_ = nullptr;
        return alive;
    }

private:
    lqCore* player_;
};

// Abort marking: sets the aborted flag and stores the reason (a later fatal error stores its own);
// the host hears notification 4 with the reason unless abort notifications are suppressed.
// Later calls of the engine answer -4.
void player_abort(lqCore* player, int32_t reason);
inline bool player_is_aborted(const lqCore* player) { return player->runtime.aborted != 0; }
inline int32_t player_abort_reason(const lqCore* player) { return player->runtime.abort_reason; }
// Nested loads of assets, imports and level movies parse with notifications suppressed and clear
// the abort afterwards, so a broken loaded movie does not stop the player.
void player_set_abort_notify_suppressed(lqCore* player, bool suppressed);
void player_clear_abort(lqCore* player);

// Holds abort notices back while it lives, when asked to, and then puts back the setting it found
// (an outer loader may hold them back too).
class AbortNoticesHeld {
public:
    AbortNoticesHeld(lqCore* player, bool hold)
        : player_(hold ? player : nullptr), was_(player->runtime.abort_notify_suppressed != 0) {
        if (player_ != nullptr) player_set_abort_notify_suppressed(player_, true);
    }
    ~AbortNoticesHeld() {
        if (player_ != nullptr) player_set_abort_notify_suppressed(player_, was_);
    }
    AbortNoticesHeld(const AbortNoticesHeld&) = delete;
    AbortNoticesHeld& operator=(const AbortNoticesHeld&) = delete;

private:
    lqCore* player_;
    bool was_;
};

// The heap's out-of-memory hook: aborts with PLAYER_ABORT_OUT_OF_MEMORY.
void player_out_of_memory(void* player);
// The heap's purge hook: frees decoded bitmap pixels of the open content.
void player_purge(void* player);

// The tick clock: the host's milliseconds with bit 31 cleared, 0 without a clock.
uint32_t player_time_ms(const lqCore* player);

inline EngineHeap* player_heap(lqCore* player) { return player->context.heap; }

// Host memory for large buffers (content files, inflated bodies): through the seam, null without.
void* player_host_alloc(lqCore* player, size_t size);
void player_host_free(lqCore* player, void* block);

// 48-bit generator step; a pseudo-random integer in 0 .. n-1 (n at least 1; 0 answers 0).
uint32_t random_next(RandomState* state, uint32_t n);

// Integer text in bases 2 to 36: see the conversion rules in the implementation.
int string_to_int_radix(const char* text, int32_t* cell, int32_t base, int strict);
// Writes the text backwards before `end` (which the caller keeps for the final zero byte) and
// returns its first character; the buffer must hold 33 characters before `end`. A base outside
// 2 .. 36 writes nothing and returns `end`.
char* int_to_string_radix(int32_t value, int32_t base, char* end);
