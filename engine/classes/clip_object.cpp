/*
 * Builds and constructs the script objects that stand for placed clip instances.
 * clip_object_create allocates the object, links its prototype and constructor, and fills the
 * ClipObjectPart that sits right after the ScriptObject header. clip_object_part finds that part
 * again, but only for objects of the MovieClip, Button or TextField classes. clip_construct copies
 * init members, fires the initialize and construct events of a live MovieClip, and then runs or
 * queues the registered script constructor. clip_place_child builds a place command for a child
 * created by script and hands it to display_place.
 */
#include "classes/clip_object.h"

#include <cstring>

#include "classes/movieclip_object.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "runtime/action_queue.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/script_function.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

// Matches the engine's own MovieClip class and whichever movieclip, button and textfield classes
// the runtime's builtins name. The null checks keep an unset builtin from matching an object whose
// cls is null.
bool is_clip_class(const ScriptObject* o) {
    if (o == nullptr || o->runtime == nullptr) return false;
    const ScriptBuiltins& b = o->runtime->builtins;
    return o->cls == &kMovieClipObjectClass || (b.movieclip_class != nullptr && o->cls == b.movieclip_class) ||
           (b.button_class != nullptr && o->cls == b.button_class) ||
           (b.textfield_class != nullptr && o->cls == b.textfield_class);
}

// Copies the enumerable members of `init` onto the clip through the ordinary get and set, so
// setters and the clip's property hooks see them as script assignments.
void copy_init_members(ScriptObject* clip, ScriptObject* init) {
    // The scope supplies the VM stack that object_enumerate pushes names onto. Without a context
    // nothing is copied.
    ExecContextScope x(clip->runtime);
    if (!x.ok()) return;
    ExecContext* c = x.get();
    // The loop pops only down to this depth, so entries the caller already had on the stack stay
    // untouched.
    const int32_t base = c->depth;
    object_enumerate(init, c);
    while (c->depth > base) {
        ScriptString* name = vm_pop_string(c);
        if (name == nullptr) continue;
        ValueGuard v;
        // The value is read with init as its own this, so getters defined on init run before the
        // value reaches the clip's setters.
        object_get_member(init, init, string_bytes(name), v.get(), nullptr);
        object_set_member(clip, string_bytes(name), v.get());
        string_release(name);
    }
}

}  // namespace

ClipObjectPart* clip_object_part(ScriptObject* o) {
    // The part is found by pointer arithmetic, directly past the header. clip_object_create's
    // instance_size check is what makes that memory part of the object.
    return is_clip_class(o) ? reinterpret_cast<ClipObjectPart*>(o + 1) : nullptr;
}

const ClipObjectPart* clip_object_part(const ScriptObject* o) {
    return is_clip_class(o) ? reinterpret_cast<const ClipObjectPart*>(o + 1) : nullptr;
}

ScriptObject* clip_object_create(DisplayObject* obj, const ClassDescriptor* cls, ScriptObject* class_function,
                                 lqCore* player) {
    // A class too small for the header plus the part is refused, because the part is written past
    // the header.
    if (obj == nullptr || cls == nullptr || player == nullptr ||
        cls->instance_size < sizeof(ScriptObject) + sizeof(ClipObjectPart)) {
        return nullptr;
    }
    ScriptObject* o = object_alloc(cls, &player->runtime);
    if (o == nullptr) return nullptr;
    if (class_function != nullptr) {
        object_set_proto(o, class_function->prototype);
        object_set_constructor(o, class_function);
    }
    auto* part = reinterpret_cast<ClipObjectPart*>(o + 1);
    clip_state_init(&part->state);
    part->display = obj;
    DisplayObject* parent = obj->parent;
    if (parent != nullptr && parent->script_object != nullptr) {
        // The parent link is set only when the parent instance has a script object; otherwise it
        // stays null, as for a root clip.
        part->parent = movieclip_object_from(parent->script_object);
    }
    part->stage = player->stage;
    part->pointer_state = CLIP_POINTER_IDLE;
    const MovieStream* movie = obj->character != nullptr ? obj->character->owner : nullptr;
    // A character with no owning movie counts as older content and gets 0.
    part->version9 = movie != nullptr && movie->version >= 9 ? 1 : 0;
    return o;
}

void clip_construct(ScriptObject* clip, ScriptObject* init, int run_now) {
    if (clip == nullptr) return;
    // The clip must outlive the script that its construction runs.
    ScriptObject* keep = object_retain(clip);
    if (init != nullptr) copy_init_members(clip, init);
    MovieClipObject* mc = movieclip_object_from(clip);
    // Only a MovieClip whose instance still exists is marked and gets the two events. A Button, a
    // TextField or a clip whose instance is gone skips them but still reaches the constructor
    // step.
    if (mc != nullptr && mc->clip.display != nullptr) {
        mc->constructed = 1;
        clip_event_dispatch(clip, 0x200, CLIP_EVENT_NO_KEY);    // initialize
        clip_event_dispatch(clip, 0x40000, CLIP_EVENT_NO_KEY);  // construct
    }
    ScriptObject* ctor = clip->constructor;
    // Only a script function registered as the constructor is run here.
    if (ctor != nullptr && ctor->cls == &kScriptFunctionClass) {
        // The registered class built the clip, as `new` would have: its constructor reads
        // this.__constructor__ as that class.
        object_set_constructor2(clip, ctor);
        // Deferred construction goes to the stage's construct queue. A clip with no stage gets no
        // constructor call at all.
        if (run_now == 0) {
            const ClipObjectPart* part = clip_object_part(clip);
            if (part != nullptr && part->stage != nullptr) {
                action_queue_push_call(&part->stage->queues.queues[STAGE_QUEUE_CONSTRUCT], clip, ctor);
            }
        } else {
            ExecContextScope x(clip->runtime);
            if (x.ok()) {
                ValueGuard result;
                // The constructor's return value is discarded.
                function_call(ctor, clip, 0, result.get(), x.get(), 0);
            }
        }
    }
    object_release(keep);
}

DisplayObject* clip_place_child(ScriptObject* parent, CharacterRecord* character, ScriptString* name, uint32_t depth,
                                int construct, ScriptObject* init, lqCore* player) {
    const ClipObjectPart* part = clip_object_part(parent);
    if (part == nullptr || part->display == nullptr || character == nullptr) return nullptr;
    PlaceCommand command{};
    command.header.kind = FRAME_COMMAND_PLACE2;
    // The child gets an identity matrix, a neutral colour transform and the given name, and is
    // flagged for construction at once.
    command.flags = PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX | PLACE_HAS_CXFORM | PLACE_HAS_NAME | PLACE_CONSTRUCT_NOW;
    command.character = character;
    command.depth = depth;
    command.matrix = kMatrixIdentity;
    command.cxform = kCxFormNeutral;
    command.name = name;
    // DISPLAY_FRAME_SCRIPT marks the instance as created by script, which display_construct reads
    // to build its first frame before construction.
    return display_place(part->display, DISPLAY_FRAME_SCRIPT, &command, construct, init, player);
}
