// The display list: the tree of placed character instances of one movie instance. Every container
// keeps its children in one singly linked list sorted by depth, ascending (lowest painted first).
// The timeline, script and the extension API change the tree through display_place,
// display_remove and display_rewind; the frame render walks it.
//
// Ownership: instances come from the display-object pool of the player's RuntimeContext and are
// given back by display_object_free, which frees the whole subtree. An instance holds one
// reference on its script object and on its instance name.
//
// Walks over the tree never recurse: freeing uses the child links themselves as its stack, and
// the transform walk keeps an explicit stack of DISPLAY_MAX_NESTING levels (deeper content is a
// fatal player error, as the renderer cannot draw it either).
#pragma once

#include <cstdint>

#include "player/dictionary.h"
#include "player/record_reader.h"
#include "player/sprite_definition.h"
#include "runtime/geometry.h"

struct BitmapCharacter;
struct BitmapDataStore;
struct BitmapStoreDisplayOps;
struct DisplayChildIndex;
struct DrawingState;
struct Edge;
struct MovieStream;
struct RasterPaint;
struct RenderView;
struct ScriptObject;
struct ScriptString;
struct TextModel;
struct TextSelection;
struct lqCore;

// Creation frame of instances made by the engine or by script.
constexpr uint16_t DISPLAY_FRAME_SCRIPT = 0xFFFF;
// Levels of the explicit stacks of the tree walks; entering one more level aborts the player.
constexpr int32_t DISPLAY_MAX_NESTING = 31;
// Abort reason and host notification of a tree nested too deeply.
constexpr int32_t DISPLAY_ABORT_TOO_DEEP = -1;
// Built-in character type of a render view's root container (no drawing, no bounds).
constexpr uint16_t CHARACTER_CONTAINER = 11;

// The root of a subtree whose free was stopped (DisplayObject::freeing): it has no parent any
// more, and was a child of a clip or a level's root (a child of the view's root container).
constexpr uint8_t DISPLAY_FREEING_UNDER_CLIP = 1;
constexpr uint8_t DISPLAY_FREEING_LEVEL_ROOT = 2;

// Name-prefix flags, in their fixed order.
enum DisplayNameFlag : uint32_t {
    DISPLAY_NAME_BACKGROUND = 0,
    DISPLAY_NAME_DIRECT_ONLY = 1,
    DISPLAY_NAME_PX_WAVE = 2,
    DISPLAY_NAME_PX_WATER_LEVEL = 3,
    DISPLAY_NAME_FLAG_COUNT = 4,
};

// display_place takes the timeline's own place command (player/sprite_definition.h) with its
// PLACE_* flags; PLACE_CONSTRUCT_NOW asks for the clip to be constructed once its transform is set.

struct DisplayObject {
    RenderView* view;
    DisplayObject* parent;        // null only for a view's root container
    DisplayObject* next_sibling;  // next higher depth under the same parent
    DisplayObject* prev_sibling;  // next lower depth under the same parent
    DisplayObject* hit_link;      // reverse paint order while hit testing
    DisplayObject* first_child;   // lowest depth
    DisplayObject* last_child;    // highest depth: placements in rising depths append here
    DisplayObject* mask;          // the instance masking this one (setMask); points back
    DisplayObject* masked;        // the instance this one masks; a mask is not drawn itself
    ScriptObject* script_object;  // one reference, or null
    uint16_t creation_frame;      // DISPLAY_FRAME_SCRIPT for script and engine instances
    uint8_t self_dirty;
    uint8_t subtree_dirty;
    uint8_t drawn;  // bounds are on the canvas: a change must dirty them
    uint8_t drawn_as_mask;
    uint8_t visible;
    uint8_t name_flags[DISPLAY_NAME_FLAG_COUNT];
    uint8_t edges_move_step;  // a move of the screen edges must be a multiple of it; 0: not movable
    MovieStream* movie;       // extra movie searched for exports
    CharacterRecord* character;
    uint32_t depth;            // script depths arrive already raised by 16384
    AffineMatrix matrix;       // local
    CxForm cxform;             // local
    ScriptString* name;        // one reference, or null
    DisplayObject* name_next;  // next child in the same bucket of the parent's name index
    uint32_t name_key;         // folded name hash it was indexed under
    uint8_t name_indexed;      // in the parent's index
    uint8_t listed;            // in the parent's child list
    uint8_t freeing;           // DISPLAY_FREEING_*: the root of a subtree waiting to be freed
    uint32_t clip_depth;       // non-zero: masks following siblings up to this depth
    uint16_t ratio;
    BoundsRect bounds;           // canvas sub-pixels, whole subtree
    AffineMatrix world_matrix;   // instance twips to stage twips
    AffineMatrix device_matrix;  // instance twips to canvas sub-pixels
    CxForm world_cxform;
    Edge* edges;  // cached for screen rendering
    RasterPaint* paints;
    // A moved instance may keep its screen edges, moved with it, where that gives the edges a new
    // build would (path_geometry.h, edges_shift_exact): the hull of the positions they were made
    // from (and edges_move_step).
    BoundsRect edges_reach;
    DrawingState* drawing_state;
    uint8_t cache_wanted;
    uint8_t cache_listed;
    BitmapCharacter* cache_bitmap;
    DisplayObject* next_cached;
    AffineMatrix bitmap_matrix;
    CxForm bitmap_cxform;
    Edge* bitmap_edges;
    RasterPaint* bitmap_paints;
    BitmapDataStore* attached_bitmap;  // attachBitmap; the store lists this instance
    // Finding children by name (display_child_index.cpp): the container's index, made once a
    // search passed many children (this instance's place in its parent's index sits by its name,
    // so that a lookup reads one line of each instance it passes).
    DisplayChildIndex* name_index;
    // Finding children by depth (display_depth_index.cpp): the root of the container's tree of
    // its children in list order, made once a search by depth passed many children, and this
    // instance's links in its parent's tree.
    DisplayObject* depth_root;
    DisplayObject* depth_up;
    DisplayObject* depth_left;
    DisplayObject* depth_right;
};

// What the display list needs of the script classes (clip, button and text-field objects). The
// classes install the table; every entry may be null, and the display list then goes on as if
// the instance had no script behaviour.
struct DisplayClipOps {
    // Creates the script object of a new sprite, button or edit-text instance (the instance's
    // name is already set); returns a new reference or null.
    ScriptObject* (*create_object)(DisplayObject* obj, const PlaceCommand* command, lqCore* player);
    // Constructs the clip (constructor call and first frame) with the init object or null.
    void (*construct)(DisplayObject* obj, ScriptObject* init, lqCore* player);
    // 1 when script changed the clip (Color.setRGB and the like), so the timeline leaves it alone.
    int (*script_changed)(ScriptObject* object);
    // Unload state of a sprite's clip: 0 no unload handler, 1 handler and removal already
    // pending, 2 handler and not yet pending.
    int (*unload_state)(ScriptObject* object);
    // Marks the clip pending and queues its unload event; the removal happens after it ran.
    void (*queue_unload)(DisplayObject* obj, lqCore* player);
    // The instance is about to be freed: the clip object forgets it and clears its members.
    void (*forget_instance)(DisplayObject* obj, ScriptObject* object);
    // An edit-text instance's text model (borrowed) and the selection and caret it shows; false
    // when the instance has no text field.
    bool (*text_draw_state)(DisplayObject* obj, TextModel** model, TextSelection* selection);
    // The instance is about to go: when the key focus lies in its subtree, the focus is moved to
    // nothing the ordinary way (its handlers and the Selection listeners run). 1 when it did so,
    // after which script may have changed the display list.
    int (*release_focus)(DisplayObject* subtree);
};

// Borrowed; the table must outlive every display list. Null uninstalls;
// once the wiring has sealed the tables, nothing changes them.
void display_set_clip_ops(const DisplayClipOps* ops);
// Through the installed table; false when there is none or the instance has no text field.
bool display_text_draw_state(DisplayObject* obj, TextModel** model, TextSelection* selection);

// A fresh instance of the view (identity matrix and colour transform, empty bounds, visible);
// null when the pool cannot grow.
DisplayObject* display_object_alloc(RenderView* view);
// Destroys an instance and its whole subtree; the caller has already unlinked it.
void display_object_free(DisplayObject* obj);
// The same for an instance script or the timeline removed (the caller has unlinked it), one
// instance at a time toward the host call's CPU-time net. A walk the net stops leaves what is
// still to free a whole tree off the display list, without a parent, on the view's list: the next
// discard frees it before its own instance (so an instance always outlives the subtrees that were
// under it), and display_finish_frees frees it before a movie's characters or the view go. Older
// subtrees still waiting go first, under the same net.
void display_object_discard(DisplayObject* obj);
// Takes a listed instance off its parent at once and discards it, with no unload handler and no
// focus handler run: an instance its maker could not finish (a duplicate whose copy was stopped).
void display_drop(DisplayObject* obj);
// Frees, to the end, whatever stopped frees left on the view's list.
void display_finish_frees(RenderView* view);
// Whether the instance is a level's root (a child of the view's root container, or the root
// container itself), also once it waits on the view's list of frees.
bool display_is_level_root(const DisplayObject* obj);

// Places, moves or replaces at the command's depth. `frame` is the creating frame
// (DISPLAY_FRAME_SCRIPT for script). Returns the instance, or null when the rules refuse.
DisplayObject* display_place(DisplayObject* container, uint16_t frame, const PlaceCommand* command, int construct,
                             ScriptObject* init, lqCore* player);
// Removes `obj` (when given) or the child at `depth`. 1 when removed or queued, 0 when refused.
int display_remove(DisplayObject* container, uint16_t frame, uint32_t depth, DisplayObject* obj);
// Removes the timeline instances created after `frame` (every child for DISPLAY_FRAME_SCRIPT).
void display_rewind(DisplayObject* container, uint16_t frame);
// Prepares an instance for removal or replacement: dirties its old bounds and drops its caches.
void display_detach(DisplayObject* obj);
// Marks an instance self dirty and its ancestors subtree dirty.
void display_invalidate(DisplayObject* obj);
void display_update_name_flags(DisplayObject* obj);
// Brings world and device matrices, colour transforms and bounds up to date under the highest
// dirty ancestor and adds the dirty rectangles they cause.
void display_update_transform(DisplayObject* obj);
// Drops the cached screen and bitmap edges and paints, for the whole subtree when asked.
void display_free_render_cache(DisplayObject* obj, int recursive);
// swapDepths (see the implementation for the rules).
void display_swap_depths(DisplayObject* obj, DisplayObject* other, int32_t depth);
// setMask: links the two instances (either may be null to unlink).
void display_set_mask(DisplayObject* obj, DisplayObject* mask);
// The character exported under the linkage name (attachMovie, BitmapData.loadBitmap): first by
// the movie that defined the instance's character, then by the instance's own movie. Borrowed;
// null when neither has it.
CharacterRecord* display_find_export(const DisplayObject* obj, const char* name);
// Marks the script objects and attached bitmaps of the subtree for the collector.
void display_mark_scripts(DisplayObject* obj);
// The instance's own bounds in twips (its character and drawing-API content, not its children);
// false when it has none.
bool display_own_bounds(const DisplayObject* obj, BoundsRect* out);

// Lookups among a container's children. Names compare under the case rule of the content
// version: caseless before version 7.
DisplayObject* display_find_child_by_depth(const DisplayObject* container, uint32_t depth);
DisplayObject* display_find_child_by_name(const DisplayObject* container, const char* name, int32_t version);
// The first child (in list order) whose name `rule` finds equal to `name`. The rule may tell
// exact from caseless per child, but names it finds equal must hash alike under name_hash.
struct DisplayChildNameRule {
    bool (*equals)(const DisplayObject* child, const char* child_name, const char* name, const void* context);
    const void* context;
};
DisplayObject* display_find_child_named(const DisplayObject* container, const char* name,
                                        const DisplayChildNameRule& rule);
// Gives the instance a new name (the reference is handed over; may be null), keeping its
// parent's lookups and the name-prefix flags up to date.
void display_set_name(DisplayObject* obj, ScriptString* name);

// Calls visit for every instance of the subtree in paint order (parent before its children,
// children by ascending depth). 0 when the walk was complete, -1 when an instance lies deeper
// than DISPLAY_MAX_NESTING levels (the player is aborted then, as for the other walks).
int display_walk(DisplayObject* root, void (*visit)(DisplayObject* obj, void* context), void* context);

// How the display list and the renderer handle a character type: its bounds (twips, the
// character's own space) and the building of its screen edges and paints (device sub-pixels,
// cached on the instance until a transform change drops them). The shape, text and bitmap code
// install their entries; a type without an entry has no bounds and draws nothing.
struct DisplayCharacterOps {
    // False when the instance has no bounds of its own (out untouched).
    bool (*bounds)(const DisplayObject* obj, BoundsRect* out);
    // Fills obj->edges and obj->paints for the view's rasterizer; 0, or a negative code when the
    // pools ran dry (whatever was built is still drawn).
    int (*draw)(DisplayObject* obj, RenderView* view);
};

// Borrowed; null uninstalls. Types outside the character table are ignored. Also uninstalls the
// type's general draw form (below), which is installed after its ops.
void display_set_character_ops(uint16_t type, const DisplayCharacterOps* ops);
const DisplayCharacterOps* display_character_ops(uint16_t type);

// The general draw form the render traversal uses where a type has one: edges and paints under
// the given matrix (twips to sub-pixels) and colour transform, into the given lists (the
// instance's screen or bitmap cache). shape_mode builds every fill against one clip paint at the
// head of *paints and leaves lines out (masks, hit shapes). Returns 1 when edges were made. A
// type without one is drawn through its DisplayCharacterOps draw entry, on screen only.
using DisplayCharacterRender = int (*)(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix,
                                       const CxForm& cx, int shape_mode, Edge** edges, RasterPaint** paints);
void display_set_character_render(uint16_t type, DisplayCharacterRender render);
DisplayCharacterRender display_character_render(uint16_t type);

// What the display list needs of the drawing API (the per-instance DrawingState it owns).
struct DisplayDrawingOps {
    // Frees the state with its drawing buffer and its cached scroll-rectangle shape.
    void (*free_state)(DrawingState* state);
    // False when the state draws nothing.
    bool (*bounds)(const DrawingState* state, BoundsRect* out);
};
void display_set_drawing_ops(const DisplayDrawingOps* ops);

// The table the bitmap stores use to reach the display list (installed by render_view_init).
extern const BitmapStoreDisplayOps kDisplayBitmapStoreOps;

// Entries for PlayerContentHooks: removal of a movie's root instance from its parent (the caller
// clears the stream's field) and the marking of the script objects of its displayed subtree.
void display_remove_root_instance(MovieStream* stream);
void display_mark_movie_display(MovieStream* stream);
