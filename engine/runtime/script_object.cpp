/*
 * Runs the life of every script object, from allocation out of a pool or the heap, through
 * reference-counted release and links that keep their reference rules, to the cycle collector that
 * breaks what counting alone cannot free. object_alloc links each object first in the runtime's
 * all-objects list, and destroy_object is the only place it leaves. Release and marking both queue
 * objects through work_next and let the outermost call drain the queue, so neither recurses with
 * the depth of the data. Changes to __proto__ or constructor links bump a runtime epoch, which
 * invalidates the instance classes remembered along chains.
 */
#include "runtime/script_object.h"

#include <cstring>

#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/intrusive_list.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

// object_alloc takes every class no larger than the bare header from this pool, so the header must
// fit one item.
static_assert(sizeof(ScriptObject) <= runtime_pool_layout(POOL_SCRIPT_OBJECT).item_size,
              "ScriptObject outgrew its pool item");

namespace {

// Destroy hook shared by the Boolean, Number and String wrapper descriptors: it drops whatever the
// stored primitive holds.
void primitive_wrapper_destroy(ScriptObject* o) { value_release(&reinterpret_cast<PrimitiveWrapper*>(o)->primitive); }

// Call entry of WrappedNative objects. Returning argc tells the caller to pop every argument,
// which is the answer when no method is stored or no context can be made.
int32_t wrapped_native_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                            ExecContext* caller, int construct) {
    (void)construct;
    NativeFunction method = reinterpret_cast<WrappedNative*>(function)->method;
    if (method == nullptr) return argc;
    if (caller != nullptr) return method(self, argc, result, caller);
    // Without a caller context, a temporary one is made for this call alone.
    ExecContextScope x(function->runtime);
    if (!x.ok()) return argc;
    return method(self, argc, result, x.get());
}

// Used only by destroy_object, as the last step before the memory goes, so object_count always
// matches the list.
void unlink_object(ScriptObject* o) {
    ScriptRuntime* rt = o->runtime;
    intrusive_unlink<ScriptObject, &ScriptObject::next, &ScriptObject::prev>(&rt->all_objects, o);
    rt->object_count -= 1;
}

// `o`'s __proto__ or constructor link is about to change: the answers remembered along chains
// through `o` are forgotten (all of them, by a new epoch) when `o` holds one.
void chain_link_changing(ScriptObject* o) {
    ScriptRuntime* rt = o->runtime;
    // Only an object stamped with the current epoch can have answers that depend on it. For any
    // other object the change costs nothing. One bump also invalidates the answers of objects
    // further up chains that ran through this one.
    if (o->chain_stamp != rt->chain_epoch) return;
    // The new epoch wraps to 0 here, and 0 must never match a stamp.
    if (++rt->chain_epoch == 0) {
        // After four billion epochs an old stamp could name the new one: none is kept.
        for (ScriptObject* p = rt->all_objects; p != nullptr; p = p->next) p->chain_stamp = 0;
        rt->chain_epoch = 1;
    }
}

// Empties every constructor link that still names `o`, which is about to go.
void clear_constructor_links(ScriptObject* o) {
    // Each linker is taken from the head. chain_link_changing runs first because that linker's
    // remembered instance class came from `o` as its constructor.
    while (ScriptObject* p = o->constructor_links) {
        chain_link_changing(p);
        o->constructor_links = p->constructor_link_next;
        p->constructor = nullptr;
        p->constructor_link_next = p->constructor_link_prev = nullptr;
    }
}

// The finalizer runs first, while every link and the class data are still whole. The class hook
// runs next, and the common links follow.
void destroy_object(ScriptObject* o) {
    ScriptRuntime* rt = o->runtime;
    if (o->finalizer != nullptr) o->finalizer(static_cast<lqCore*>(rt->player), reinterpret_cast<PXSObject*>(o));
    if (o->cls->destroy != nullptr) o->cls->destroy(o);
    member_table_release(o->members);
    o->members = nullptr;
    // This takes `o` off its constructor's constructor_links list. Otherwise that constructor's
    // later destruction would write into `o`'s freed memory.
    object_set_constructor(o, nullptr);
    object_release(o->prototype);
    object_release(o->proto);
    object_release(o->constructor2);
    o->prototype = o->proto = o->constructor2 = nullptr;
    for (uint32_t i = o->interface_count; i > 0; --i) object_release(o->interfaces[i - 1]);
    heap_free_block(o->interfaces);
    o->interfaces = nullptr;
    o->interface_count = 0;
    // The links that still name `o` are emptied last: the destructions the releases above set off
    // are only queued, run after `o`'s memory has gone, and must find no link to it then.
    clear_constructor_links(o);
    // Functions whose defining target is `o` clear that pointer here, because they hold no
    // reference to it.
    script_functions_forget_target(o);
    unlink_object(o);
    engine_free(o);
}

// The constructor link is marked even though it holds no reference, so a constructor reached only
// that way still counts as reachable.
void scan_object(ScriptObject* o) {
    member_table_mark(o->members);
    gc_mark(o->prototype);
    gc_mark(o->proto);
    gc_mark(o->constructor);
    gc_mark(o->constructor2);
    for (uint32_t i = 0; i < o->interface_count; ++i) gc_mark(o->interfaces[i]);
    if (o->cls->mark != nullptr) o->cls->mark(o);
}

// `cls` is null when the runtime registered no descriptor for that builtin class, and `fallback`
// then applies. The constructor link is copied from the prototype, as new_plain_object and boxing
// expect.
ScriptObject* new_wrapper(const ClassDescriptor* cls, const ClassDescriptor* fallback, ScriptObject* prototype,
                          ScriptRuntime* runtime) {
    if (cls == nullptr) cls = fallback;
    ScriptObject* o = object_alloc(cls, runtime);
    if (o == nullptr) return nullptr;
    object_set_proto(o, prototype);
    if (prototype != nullptr) object_set_constructor(o, prototype->constructor);
    return o;
}

}  // namespace

// Fields in order: instance size, then the destroy, get, set, enumerate and mark hooks.
// break_links keeps its null default.
const ClassDescriptor kPlainObjectClass = {sizeof(ScriptObject), nullptr, nullptr, nullptr, nullptr, nullptr};
const ClassDescriptor kNativeFunctionClass = {sizeof(ScriptObject), nullptr, nullptr, nullptr, nullptr, nullptr};
const ClassDescriptor kWrappedNativeClass = {sizeof(WrappedNative), nullptr, nullptr, nullptr, nullptr, nullptr};
const ClassDescriptor kBooleanWrapperClass = {
    sizeof(PrimitiveWrapper), primitive_wrapper_destroy, nullptr, nullptr, nullptr, nullptr};
const ClassDescriptor kNumberWrapperClass = {
    sizeof(PrimitiveWrapper), primitive_wrapper_destroy, nullptr, nullptr, nullptr, nullptr};
const ClassDescriptor kStringWrapperClass = {
    sizeof(PrimitiveWrapper), primitive_wrapper_destroy, nullptr, nullptr, nullptr, nullptr};

// A null class means a plain object. Classes no larger than the header (plain objects, native
// functions) come from the pool. WrappedNative and PrimitiveWrapper are larger, so they come
// zeroed from the heap.
ScriptObject* object_alloc(const ClassDescriptor* cls, ScriptRuntime* runtime) {
    if (runtime == nullptr) return nullptr;
    if (cls == nullptr) cls = &kPlainObjectClass;
    RuntimeContext* context = runtime->context;
    ScriptObject* o;
    if (cls->instance_size <= sizeof(ScriptObject)) {
        o = static_cast<ScriptObject*>(pool_alloc(runtime_pool(context, POOL_SCRIPT_OBJECT)));
    } else {
        o = static_cast<ScriptObject*>(heap_alloc_zeroed(context->heap, cls->instance_size));
    }
    if (o == nullptr) return nullptr;
    o->members = member_table_new(context);
    // The object is not linked yet at this point, so freeing the block is enough.
    if (o->members == nullptr) {
        engine_free(o);
        return nullptr;
    }
    o->runtime = runtime;
    o->refcount = 1;
    o->cls = cls;
    // Pushing at the front keeps the list newest first, which is the order gc_break_cycles relies
    // on when it unpins.
    intrusive_push_front<ScriptObject, &ScriptObject::next, &ScriptObject::prev>(&runtime->all_objects, o);
    runtime->object_count += 1;
    return o;
}

ScriptObject* make_class(const ClassDescriptor* cls, CallEntry call, const ClassDescriptor* instance_class,
                         ScriptRuntime* runtime) {
    // When no descriptor is given, the function object gets the default function class.
    ScriptObject* f = object_alloc(cls != nullptr ? cls : &kNativeFunctionClass, runtime);
    if (f == nullptr) return nullptr;
    ScriptObject* p = object_alloc(&kPlainObjectClass, runtime);
    if (p == nullptr) {
        object_release(f);
        return nullptr;
    }
    object_set_constructor(p, f);
    object_set_proto(p, runtime->builtins.object_prototype);
    // The prototype's creation reference moves into the link, so there is no retain here and no
    // release later.
    f->prototype = p;  // p's creation reference
    ScriptObject* fp = runtime->builtins.function_prototype;
    // While Function.prototype is unset, the function keeps no __proto__ and no constructor link.
    if (fp != nullptr) {
        object_set_proto(f, fp);
        object_set_constructor(f, fp->constructor);
    }
    f->call = call;
    f->instance_class = instance_class;
    return f;
}

ScriptObject* new_plain_object(ScriptRuntime* runtime) {
    return new_wrapper(&kPlainObjectClass, &kPlainObjectClass, runtime->builtins.object_prototype, runtime);
}

void object_release_last(ScriptObject* o) {
    // An object already at 0 (queued or being destroyed) is ignored, so an extra release does
    // nothing.
    if (o == nullptr || o->refcount == 0) return;
    if (--o->refcount != 0) return;
    ScriptRuntime* rt = o->runtime;
    // Destructions that a destruction sets off are queued and run by the outermost release, so a
    // long chain of objects is freed in a loop rather than by recursion.
    o->work_next = rt->release_pending;
    rt->release_pending = o;
    // A release set off by a destruction stops here. The loop below picks up its object.
    if (rt->releasing) return;
    rt->releasing = 1;
    while (rt->release_pending != nullptr) {
        ScriptObject* d = rt->release_pending;
        rt->release_pending = d->work_next;
        d->work_next = nullptr;
        destroy_object(d);
    }
    rt->releasing = 0;
}

void object_set_proto(ScriptObject* o, ScriptObject* proto) {
    // The epoch changes only on a real change, so re-setting the same proto keeps the remembered
    // answers.
    if (o->proto != proto) chain_link_changing(o);
    ScriptObject* old = o->proto;
    // The new target is retained before the old one is released. With proto equal to o->proto and
    // a count of 1, releasing first would destroy it.
    o->proto = object_retain(proto);
    object_release(old);
}

void object_set_prototype(ScriptObject* o, ScriptObject* prototype) {
    ScriptObject* old = o->prototype;
    o->prototype = object_retain(prototype);
    object_release(old);
}

void object_set_constructor2(ScriptObject* o, ScriptObject* constructor) {
    ScriptObject* old = o->constructor2;
    o->constructor2 = object_retain(constructor);
    object_release(old);
}

void object_set_constructor(ScriptObject* o, ScriptObject* constructor) {
    // Setting the same constructor again is a no-op, which also keeps the object from being linked
    // onto the list twice.
    if (o->constructor == constructor) return;
    chain_link_changing(o);
    constexpr auto kNext = &ScriptObject::constructor_link_next;
    constexpr auto kPrev = &ScriptObject::constructor_link_prev;
    if (o->constructor != nullptr) intrusive_unlink<ScriptObject, kNext, kPrev>(&o->constructor->constructor_links, o);
    o->constructor = constructor;
    if (constructor != nullptr) intrusive_push_front<ScriptObject, kNext, kPrev>(&constructor->constructor_links, o);
}

const ClassDescriptor* object_chain_instance_class(ScriptObject* start) {
    if (start == nullptr) return nullptr;
    const uint32_t epoch = start->runtime->chain_epoch;
    const ClassDescriptor* cls = nullptr;
    // Example: the chain S, P, Q has no stamps, and Q's constructor has class C. The walk counts
    // unknown = 3, finds C at Q, and the loop below stamps S, P and Q with C. The next call from S
    // stops at S at once.
    uint32_t unknown = 0;  // objects from `start` on whose answer is the one found
    ScriptObject* last = start;
    {
        // A missing constructor link counts as none.
        ProtoWalk walk(start);
        bool found = false;
        for (ScriptObject* p = start; p != nullptr && !found; p = walk.next()) {
            last = p;
            // A stamped object ends the walk with its remembered answer, and only the objects
            // before it count as unknown.
            if (p->chain_stamp == epoch) {
                cls = p->chain_class;
                found = true;
            } else {
                ++unknown;
                if (p->constructor != nullptr && p->constructor->instance_class != nullptr) {
                    cls = p->constructor->instance_class;
                    found = true;
                }
            }
        }
        // A looping chain ends the search with none, and nothing is remembered of it.
        if (!found && last->proto != nullptr) return nullptr;
    }
    ScriptObject* p = start;
    // The first `unknown` objects along __proto__ from `start` are exactly the ones the walk
    // passed without a stamp.
    for (uint32_t i = 0; i < unknown; ++i, p = p->proto) {
        p->chain_class = cls;
        p->chain_stamp = epoch;
    }
    return cls;
}

int object_add_interface(ScriptObject* o, ScriptObject* iface) {
    if (iface == nullptr) return 0;
    // The array grows by one slot per call. On failure the old array and count stay as they were.
    const size_t bytes = sizeof(ScriptObject*) * (static_cast<size_t>(o->interface_count) + 1);
    auto** grown = static_cast<ScriptObject**>(heap_realloc(o->runtime->context->heap, o->interfaces, bytes));
    if (grown == nullptr) return 0;
    o->interfaces = grown;
    grown[o->interface_count++] = object_retain(iface);
    return 1;
}

ScriptObject* object_box_value(const ScriptValue* v, ScriptRuntime* runtime) {
    const ScriptBuiltins& b = runtime->builtins;
    ScriptObject* o = nullptr;
    switch (v->tag) {
        case VALUE_OBJECT:
            // Object values are not wrapped: the same object comes back with one more reference.
            return object_retain(v->object);
        case VALUE_BOOLEAN:
            o = new_wrapper(b.boolean_class, &kBooleanWrapperClass, b.boolean_prototype, runtime);
            break;
        case VALUE_NUMBER:
            o = new_wrapper(b.number_class, &kNumberWrapperClass, b.number_prototype, runtime);
            break;
        case VALUE_STRING:
            o = new_wrapper(b.string_class, &kStringWrapperClass, b.string_prototype, runtime);
            break;
        case VALUE_NATIVE: {
            // A native method becomes a callable function object with its own prototype. Tags not
            // handled here, such as undefined and null, give null.
            o = make_class(&kWrappedNativeClass, wrapped_native_call, nullptr, runtime);
            if (o != nullptr) reinterpret_cast<WrappedNative*>(o)->method = v->native;
            return o;
        }
        default:
            return nullptr;
    }
    if (o != nullptr) {
        auto* w = reinterpret_cast<PrimitiveWrapper*>(o);
        // The slot is set to an empty value first, so the copy overwrites nothing that needs
        // releasing.
        w->primitive = value_undefined();
        value_copy(&w->primitive, v);
    }
    return o;
}

ScriptObject* object_to_object(ExecContext* x, ScriptRuntime* runtime) {
    ValueGuard v;
    // The guard releases the popped value once boxing has taken its own copy or reference.
    vm_pop_value(x, v.get());
    return object_box_value(v.get(), runtime);
}

void gc_mark(ScriptObject* o) {
    // The mark check ends cycles and keeps an object from being queued twice in one pass.
    if (o == nullptr || o->mark != 0) return;
    o->mark = 1;
    ScriptRuntime* rt = o->runtime;
    // Marked objects wait on a work list threaded through the objects themselves; the outermost
    // call drains it, so marking never recurses with the depth of the data.
    o->work_next = rt->mark_work;
    rt->mark_work = o;
    if (rt->marking) return;
    rt->marking = 1;
    while (rt->mark_work != nullptr) {
        ScriptObject* s = rt->mark_work;
        rt->mark_work = s->work_next;
        s->work_next = nullptr;
        scan_object(s);
    }
    rt->marking = 0;
}

// The constructor link holds no reference and is left alone. The class hook runs first, while the
// common links its data may use are still there.
void gc_break_object_links(ScriptObject* o) {
    if (o == nullptr) return;
    if (o->cls->break_links != nullptr) o->cls->break_links(o);
    member_table_clear(o->members);
    object_set_prototype(o, nullptr);
    object_set_proto(o, nullptr);
    object_set_constructor2(o, nullptr);
    for (uint32_t i = o->interface_count; i > 0; --i) object_release(o->interfaces[i - 1]);
    heap_free_block(o->interfaces);
    o->interfaces = nullptr;
    o->interface_count = 0;
}

void gc_break_cycles(ScriptRuntime* runtime, bool marked_survive) {
    ScriptObject* newest = runtime->all_objects;
    if (newest == nullptr) return;
    // Pin every object so that breaking links frees nothing yet.
    ScriptObject* oldest = newest;
    // With every count raised by one, no object dies while links are being broken, so each o->next
    // stays valid.
    for (ScriptObject* o = newest; o != nullptr; o = o->next) {
        o->refcount += 1;
        oldest = o;
    }
    for (ScriptObject* o = newest; o != nullptr; o = o->next) {
        if (marked_survive && o->mark != 0) continue;
        gc_break_object_links(o);
    }
    // Unpin from the oldest to the newest. An object still pinned cannot be freed by the
    // cascade, so the next newer one is safe to hold; objects made by finalisers on the way are
    // newer than `newest` and never pinned, so the walk stops there.
    for (ScriptObject* o = oldest; o != nullptr;) {
        // The next object is read before the release, because the release may free `o`.
        ScriptObject* newer = o == newest ? nullptr : o->prev;
        o->mark = 0;
        object_release(o);
        o = newer;
    }
}

uint32_t gc_collect(ScriptRuntime* runtime) {
    const uint32_t before = runtime->object_count;
    ScriptBuiltins& b = runtime->builtins;
    gc_mark(runtime->global);
    ScriptObject* roots[] = {b.object_prototype, b.function_prototype, b.boolean_prototype,  b.number_prototype,
                             b.string_prototype, b.array_prototype,    b.object_constructor, b.date_prototype};
    for (ScriptObject* r : roots) gc_mark(r);
    // The host hook can add roots that the runtime does not hold itself.
    if (runtime->hooks != nullptr && runtime->hooks->mark_roots != nullptr) runtime->hooks->mark_roots(runtime);
    gc_break_cycles(runtime, true);
    // Finalisers can make objects during the pass, so the count can grow, and the result never
    // goes below 0.
    return before > runtime->object_count ? before - runtime->object_count : 0;
}

bool object_is_clip(const ScriptObject* o) {
    if (o == nullptr) return false;
    const ScriptBuiltins& b = o->runtime->builtins;
    // Builtin classes that were never registered stay null and never match.
    return (b.movieclip_class != nullptr && o->cls == b.movieclip_class) ||
           (b.button_class != nullptr && o->cls == b.button_class) ||
           (b.textfield_class != nullptr && o->cls == b.textfield_class);
}

bool object_is_live_clip(const ScriptObject* o) {
    if (!object_is_clip(o)) return false;
    const ScriptHooks* h = o->runtime->hooks;
    // Liveness is the host hook's answer. Without the hook, no clip counts as live.
    return h != nullptr && h->clip_is_live != nullptr && h->clip_is_live(o);
}
