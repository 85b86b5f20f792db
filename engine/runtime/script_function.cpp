/*
 * Implements script-defined function objects: their creation, calls and destruction, and the
 * tracking of the bytecode they borrow. Each ScriptFunction sits in the runtime's functions
 * registry (registry_slot is its index plus one), on its defining target's list and, when it
 * borrows code, on the list of the CodeRegion covering that code. Closing a region makes each
 * function on it copy its code through script_function_own_code, so a region must be open before
 * functions over its code are made for them to join it, and it must be closed before that code
 * goes away. script_function_invoke binds a fresh ExecContext and passes the code to the
 * run_actions hook; function_call adds depth limiting and instance construction around any call.
 */
#include "runtime/script_function.h"

#include <cstring>

#include "runtime/constant_pool.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/intrusive_list.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

// The registry's order means nothing, so a function leaves it in constant time: the last entry
// takes its place.
int registry_add(ScriptFunction* f, ScriptRuntime* rt) {
    // A refused add reports 0, and registry_slot stays 0.
    if (ptr_array_add(&rt->functions, f) != 0) return 0;
    // The slot is the new count, i.e. the index plus one: the first function gets slot 1 at index
    // 0, so 0 can mean unregistered.
    f->registry_slot = rt->functions.count;
    return 1;
}

void registry_remove(ScriptFunction* f, ScriptRuntime* rt) {
    // Slot 0 means never registered or already removed, which is why a failed creation can release
    // its object.
    if (f->registry_slot == 0) return;
    // ptr_array_remove_at moves the last entry into f's index. Example: with 3 entries and f in
    // slot 1, the entry at index 2 moves to index 0 and takes slot 1.
    auto* moved =
        static_cast<ScriptFunction*>(ptr_array_remove_at(&rt->functions, static_cast<uint16_t>(f->registry_slot - 1)));
    // Null means f itself was the last entry, so no other function changes slot.
    if (moved != nullptr) moved->registry_slot = f->registry_slot;
    f->registry_slot = 0;
}

constexpr auto kTargetNext = &ScriptFunction::target_next;
constexpr auto kTargetPrev = &ScriptFunction::target_prev;

void set_defining_target(ScriptFunction* f, ScriptObject* target) {
    f->defining_target = target;
    // Linking onto the target's defined_functions list lets script_functions_forget_target detach
    // every function at once.
    if (target != nullptr)
        intrusive_push_front<ScriptFunction, kTargetNext, kTargetPrev>(&target->defined_functions, f);
}

void leave_defining_target(ScriptFunction* f) {
    // Null target: none was given, or script_functions_forget_target already cleared the links.
    if (f->defining_target == nullptr) return;
    intrusive_unlink<ScriptFunction, kTargetNext, kTargetPrev>(&f->defining_target->defined_functions, f);
    f->defining_target = nullptr;
}

constexpr auto kRegionNext = &ScriptFunction::region_next;
constexpr auto kRegionPrev = &ScriptFunction::region_prev;

uintptr_t address(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); }

// How many open regions begin at or below `p` (the index is sorted by first byte).
uint32_t regions_from(const ScriptRuntime* rt, const uint8_t* p) {
    // Binary search for the first region whose begin lies above p. Example: with begins 100, 200
    // and 300 and p = 250, it returns 2, so index 1 (begin 200) is the only candidate.
    uint32_t low = 0;
    uint32_t high = rt->code_region_count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (address(p) < address(rt->code_regions[mid]->begin))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

bool code_within(const ScriptFunction* f, const uint8_t* begin, const uint8_t* end) {
    // The bounds are tested first, so end - code cannot wrap. Example: region 100..200 and code at
    // 150 allow a length of up to 50, and 51 fails.
    return address(f->code) >= address(begin) && address(f->code) <= address(end) &&
           f->code_length <= address(end) - address(f->code);
}

void enter_region(ScriptFunction* f, CodeRegion* region) {
    f->region = region;
    intrusive_push_front<ScriptFunction, kRegionNext, kRegionPrev>(&region->functions, f);
}

void leave_region(ScriptFunction* f) {
    if (f->region == nullptr) return;
    intrusive_unlink<ScriptFunction, kRegionNext, kRegionPrev>(&f->region->functions, f);
    f->region = nullptr;
}

// A function over borrowed code joins the region that code lies in, if any.
void join_region(ScriptFunction* f, ScriptRuntime* rt) {
    // A private copy needs no region, and null code has nothing to protect.
    if (f->code == nullptr || f->owns_code != 0) return;
    const uint32_t above = regions_from(rt, f->code);
    // No open region begins at or below the code.
    if (above == 0) return;
    // Only the region with the highest begin at or below the code is tested.
    CodeRegion* region = rt->code_regions[above - 1];
    if (code_within(f, region->begin, region->end)) enter_region(f, region);
}

// A private copy is one heap block: its region record, then the code.
CodeRegion* own_region(const ScriptFunction* f) {
    // Valid only when owns_code is set, since script_function_own_code built that block layout.
    return reinterpret_cast<CodeRegion*>(const_cast<uint8_t*>(f->code) - sizeof(CodeRegion));
}

void script_function_destroy(ScriptObject* o) {
    auto* f = reinterpret_cast<ScriptFunction*>(o);
    // Parameters are released from last to first, then their block is freed.
    for (uint16_t i = f->param_count; i > 0; --i) value_release(&f->params[i - 1]);
    heap_free_block(f->params);
    f->params = nullptr;
    constant_pool_release(f->pool);
    f->pool = nullptr;
    member_table_release(f->scope);
    f->scope = nullptr;
    // Each unlink happens while o->runtime and the list heads are still reachable, before any code
    // is freed.
    registry_remove(f, o->runtime);
    leave_defining_target(f);
    leave_region(f);
    if (f->owns_code != 0) {
        CodeRegion* region = own_region(f);
        // Closing the private region first gives every function that joined it through
        // script_function_join_enclosing its own copy, before the block holding the code is freed.
        code_region_close(region, o->runtime);
        heap_free_block(region);
    }
    f->code = nullptr;
}

// Only the captured scope is marked.
void script_function_mark(ScriptObject* o) { member_table_mark(reinterpret_cast<ScriptFunction*>(o)->scope); }

// The super object of a call: a function object that runs the base's __constructor__ and whose
// __proto__ is the base's __proto__ (so super.method() finds the superclass's methods).
ScriptObject* make_super_object(ScriptObject* base, ScriptRuntime* rt) {
    // A super object needs a prototype to expose and a constructor that can be called.
    if (base == nullptr || base->proto == nullptr || base->constructor2 == nullptr ||
        base->constructor2->call == nullptr) {
        return nullptr;
    }
    ScriptObject* ctor = base->constructor2;
    ScriptObject* super_object;
    // The copy keeps the constructor's kind: script function, wrapped native or plain native
    // function.
    if (ctor->cls == &kScriptFunctionClass) {
        auto* sf = reinterpret_cast<ScriptFunction*>(ctor);
        // script_function_create copies the parameters and retains the pool and scope, so the copy
        // shares nothing it does not hold a reference to.
        super_object = script_function_create(sf->flags, sf->params, sf->param_count, sf->code, sf->code_length,
                                              sf->defining_target, sf->pool, sf->scope, rt);
        // A private code copy stays with its owner; the copy borrows it while both live, so it
        // takes its own copy.
        if (super_object != nullptr && sf->owns_code != 0 &&
            !script_function_own_code(reinterpret_cast<ScriptFunction*>(super_object))) {
            object_release(super_object);
            return nullptr;
        }
    } else if (ctor->cls == &kWrappedNativeClass) {
        // The wrapped method lives in the class data, which a bare native-function object lacks.
        super_object = make_class(&kWrappedNativeClass, ctor->call, ctor->instance_class, rt);
        if (super_object != nullptr) {
            reinterpret_cast<WrappedNative*>(super_object)->method = reinterpret_cast<WrappedNative*>(ctor)->method;
        }
    } else {
        // Any other callable becomes a bare native-function object with the same call and instance
        // class.
        super_object = make_class(&kNativeFunctionClass, ctor->call, ctor->instance_class, rt);
    }
    if (super_object != nullptr) object_set_proto(super_object, base->proto);
    return super_object;
}

void set_local(MemberTable* locals, const char* name, const ScriptValue* v) {
    // The lookup creates the local when missing; a read-only entry keeps its value.
    MemberEntry* e = member_lookup_cstr(locals, name, true);
    if (e != nullptr && (e->flags & MEMBER_READ_ONLY) == 0) value_copy(&e->value, v);
}

void set_local_object(MemberTable* locals, const char* name, ScriptObject* o) {
    ScriptValue v = value_undefined();
    value_set_object(&v, o);
    set_local(locals, name, &v);
    // The temporary is released once set_local has copied it into the table.
    value_release(&v);
}

// Stores an object (null allowed) as a member that for-in does not list.
void set_hidden_object(MemberTable* table, const char* name, ScriptObject* o) {
    // If storing failed, there is no entry to flag.
    if (!member_set_object(table, name, o)) return;
    MemberEntry* e = member_lookup_cstr(table, name, false);
    if (e != nullptr) e->flags |= MEMBER_DONT_ENUM;
}

// The captured scope may be shared with closures that are still reachable (functions made by one
// call share its locals): the function lets go of the table instead of emptying it. A table only
// unreachable functions held goes with their references.
void script_function_break_links(ScriptObject* o) {
    auto* f = reinterpret_cast<ScriptFunction*>(o);
    MemberTable* scope = f->scope;
    // The field is cleared before the release, so the destroy hook later finds no table to release
    // a second time.
    f->scope = nullptr;
    member_table_release(scope);
}

}  // namespace

// Instances are sizeof(ScriptFunction) bytes; destroy, mark and break_links are the hooks defined
// above.
const ClassDescriptor kScriptFunctionClass = {
    sizeof(ScriptFunction), script_function_destroy,    nullptr, nullptr, nullptr,
    script_function_mark,   script_function_break_links};

ScriptObject* script_function_create(uint32_t flags, const ScriptValue* params, uint16_t param_count,
                                     const uint8_t* code, uint32_t code_length, ScriptObject* defining_target,
                                     ConstantPool* pool, MemberTable* scope, ScriptRuntime* runtime) {
    // A registry holding its 65,535 functions refuses before anything is made: a function made
    // only to be freed again would need room a heap filled by those functions may not have, and
    // its shortage would end the player instead of leaving undefined.
    if (ptr_array_full(&runtime->functions)) return nullptr;
    // Every script function calls through script_function_invoke and has no instance class of its
    // own.
    ScriptObject* o = make_class(&kScriptFunctionClass, script_function_invoke, nullptr, runtime);
    if (o == nullptr) return nullptr;
    auto* f = reinterpret_cast<ScriptFunction*>(o);
    f->flags = flags;
    f->code = code;
    f->code_length = code_length;
    f->pool = constant_pool_retain(pool);
    f->scope = member_table_retain(scope);
    // param_count is set only after the block exists, so a failed allocation leaves the destroy
    // loop with nothing to release.
    if (param_count != 0) {
        f->params =
            static_cast<ScriptValue*>(heap_alloc_zeroed(runtime->context->heap, sizeof(ScriptValue) * param_count));
        if (f->params == nullptr) {
            object_release(o);
            return nullptr;
        }
        f->param_count = param_count;
        for (uint16_t i = 0; i < param_count; ++i) value_copy(&f->params[i], &params[i]);
    }
    // ptr_array_full was checked above, so reaching this point means the heap refused to grow the
    // registry.
    if (!registry_add(f, runtime)) {
        object_release(o);  // the destroy hook's registry removal finds nothing
        return nullptr;
    }
    // Linking comes last: each earlier return releases an object that is not yet on any target or
    // region list.
    set_defining_target(f, defining_target);
    join_region(f, runtime);
    return o;
}

void code_region_open(CodeRegion* region, const uint8_t* begin, size_t length, ScriptRuntime* runtime) {
    *region = CodeRegion{};
    // Null or empty code leaves the region closed, so code_region_close on it does nothing.
    if (begin == nullptr || length == 0) return;
    region->begin = begin;
    region->end = begin + length;
    region->open = 1;
    if (runtime->code_region_count == runtime->code_region_capacity) {
        // Capacity doubles from 16: 16, 32, 64 and so on.
        const uint32_t capacity = runtime->code_region_capacity == 0 ? 16 : runtime->code_region_capacity * 2;
        auto* grown = static_cast<CodeRegion**>(
            heap_realloc(runtime->context->heap, runtime->code_regions, sizeof(CodeRegion*) * capacity));
        if (grown == nullptr) {
            // The region is open but unindexed: no function can join it, and closing it scans the
            // whole registry instead.
            region->unindexed = 1;
            return;
        }
        runtime->code_regions = grown;
        runtime->code_region_capacity = capacity;
    }
    // Inserting after every region with an equal or lower begin keeps the index sorted.
    const uint32_t at = regions_from(runtime, begin);
    CodeRegion** slots = runtime->code_regions;
    // The count - at entries from the insertion point move up by one slot.
    std::memmove(&slots[at + 1], &slots[at], sizeof(CodeRegion*) * (runtime->code_region_count - at));
    slots[at] = region;
    runtime->code_region_count += 1;
    region->in_index = 1;
}

void code_region_close(CodeRegion* region, ScriptRuntime* runtime) {
    // Closing twice, or closing a region that was never opened, does nothing.
    if (region->open == 0) return;
    region->open = 0;
    if (region->unindexed != 0) {
        // Without the index no function joined the region: every one is looked at, as before the
        // region was known.
        PtrArray* functions = &runtime->functions;
        // Only functions that borrow code and belong to no region are copied here.
        for (uint32_t i = 0; i < functions->count; ++i) {
            auto* f = static_cast<ScriptFunction*>(functions->entries[i]);
            if (f != nullptr && f->region == nullptr && f->owns_code == 0 && f->code != nullptr &&
                code_within(f, region->begin, region->end)) {
                script_function_own_code(f);
            }
        }
        return;
    }
    CodeRegion** slots = runtime->code_regions;
    // The region sits below the upper bound of its own begin. The search walks down past regions
    // with the same begin until it finds this record, and in_index stops it after the removal.
    for (uint32_t i = regions_from(runtime, region->begin); region->in_index != 0 && i > 0; --i) {
        if (slots[i - 1] != region) continue;
        std::memmove(&slots[i - 1], &slots[i], sizeof(CodeRegion*) * (runtime->code_region_count - i));
        runtime->code_region_count -= 1;
        region->in_index = 0;
    }
    while (ScriptFunction* f = region->functions) script_function_own_code(f);
}

void code_regions_free(ScriptRuntime* runtime) {
    // Only the index block is freed; the region records belong to their owners.
    heap_free_block(runtime->code_regions);
    runtime->code_regions = nullptr;
    runtime->code_region_count = runtime->code_region_capacity = 0;
}

void script_functions_forget_target(ScriptObject* target) {
    // The whole list is dropped, so each function is detached without unlinking. Such a function
    // then takes its target from the caller at call time.
    while (ScriptFunction* f = target->defined_functions) {
        target->defined_functions = f->target_next;
        f->defining_target = nullptr;
        f->target_next = f->target_prev = nullptr;
    }
}

int script_function_own_code(ScriptFunction* f) {
    // Whatever happens below, the function no longer borrows from a region.
    leave_region(f);
    // Nothing to copy counts as success.
    if (f->owns_code != 0 || f->code == nullptr || f->code_length == 0) return 1;
    auto* block =
        static_cast<uint8_t*>(heap_alloc(f->header.runtime->context->heap, sizeof(CodeRegion) + f->code_length));
    if (block == nullptr) {
        // On failure the code is dropped, so later calls run nothing because invoke checks for
        // null code before run_actions.
        f->code = nullptr;
        f->code_length = 0;
        return 0;
    }
    uint8_t* copy = block + sizeof(CodeRegion);
    std::memcpy(copy, f->code, f->code_length);
    *reinterpret_cast<CodeRegion*>(block) = CodeRegion{copy, copy + f->code_length, nullptr, 1, 0, 0};
    f->code = copy;
    f->owns_code = 1;
    return 1;
}

void script_function_join_enclosing(ScriptObject* made, const ScriptObject* enclosing) {
    if (made == nullptr || enclosing == nullptr || made->cls != &kScriptFunctionClass ||
        enclosing->cls != &kScriptFunctionClass) {
        return;
    }
    auto* f = reinterpret_cast<ScriptFunction*>(made);
    const auto* e = reinterpret_cast<const ScriptFunction*>(enclosing);
    // Only a made function that borrows code and has no region yet can join.
    if (f->region != nullptr || f->owns_code != 0 || f->code == nullptr || e->code == nullptr) return;
    // An enclosing function with a private copy offers that copy's header region; otherwise it
    // offers the region it joined.
    CodeRegion* region = e->owns_code != 0 ? own_region(e) : e->region;
    if (region != nullptr && code_within(f, region->begin, region->end)) enter_region(f, region);
}

int32_t script_function_invoke(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                               ExecContext* caller, int construct) {
    (void)construct;
    auto* f = reinterpret_cast<ScriptFunction*>(function);
    ScriptRuntime* rt = function->runtime;
    const ScriptHooks* hooks = rt->hooks;
    const uint32_t flags = f->flags;
    // A negative count is treated as no arguments.
    if (argc < 0) argc = 0;

    ScriptObject* target = f->defining_target;
    // Without a defining target, the caller's target is used, then the lowest-level root from the
    // hooks.
    if (target == nullptr && caller != nullptr) {
        target = caller->target;
        if (target == nullptr && hooks != nullptr && hooks->lowest_level_root != nullptr) {
            target = hooks->lowest_level_root(rt);
        }
    }
    if (self == nullptr) self = target;
    // Early returns give back argc with nothing popped from the caller's stack.
    if (self == nullptr) return argc;
    // A clip that is no longer live runs nothing.
    if (object_is_clip(self) && !object_is_live_clip(self)) return argc;

    ExecContextScope scope(rt);
    if (!scope.ok()) return argc;
    ExecContext* x = scope.get();
    // self is held for the whole frame.
    ScriptObject* keep_self = object_retain(self);

    ScriptObject* arguments = nullptr;
    // The arguments object is skipped only when suppressed and not preloaded. Example:
    // SUPPRESS_ARGUMENTS together with PRELOAD_ARGUMENTS still makes it, for the register only.
    if (!((flags & FUNC_SUPPRESS_ARGUMENTS) != 0 && (flags & FUNC_PRELOAD_ARGUMENTS) == 0) && hooks != nullptr &&
        hooks->array_new != nullptr) {
        arguments = hooks->array_new(rt, static_cast<uint32_t>(argc));
        if (arguments != nullptr) {
            // callee and caller are hidden from for-in, which lists only the arguments themselves.
            set_hidden_object(arguments->members, "callee", function);
            set_hidden_object(arguments->members, "caller", caller != nullptr ? caller->function : nullptr);
        }
    }

    ScriptObject* super_object = nullptr;
    if (!((flags & FUNC_SUPPRESS_SUPER) != 0 && (flags & FUNC_PRELOAD_SUPER) == 0)) {
        // The base comes from the caller's method owner, else from the prototype of the caller's
        // super object, else from self's prototype.
        ScriptObject* base = caller != nullptr ? caller->method_owner : nullptr;
        if (base == nullptr && caller != nullptr && caller->super_object != nullptr) base = caller->super_object->proto;
        if (base == nullptr) base = self->proto;
        super_object = make_super_object(base, rt);
    }

    // An aborted runtime skips binding and running, but the exception hand-off and the releases
    // below still happen.
    if (!rt->aborted) {
        x->self = self;
        x->super_object = super_object;
        x->function = function;
        x->target = target;

        if (caller != nullptr) {
            const uint32_t arguments_length =
                arguments != nullptr && hooks->array_length != nullptr ? hooks->array_length(arguments) : 0;
            for (int32_t i = 0; i < argc; ++i) {
                ValueGuard v;
                // The first value popped becomes argument 0.
                vm_pop_value(caller, v.get());
                if (i < f->param_count) {
                    const ScriptValue& p = f->params[i];
                    // A string parameter names a local; a number parameter names a register, and
                    // out-of-range numbers are ignored.
                    if (p.tag == VALUE_STRING) {
                        set_local(x->locals, string_bytes(p.string), v.get());
                    } else if (p.tag == VALUE_NUMBER) {
                        const int32_t r = p.number.integer;
                        ScriptValue* slot = r >= 0 && r < EXEC_REGISTER_COUNT
                                                ? exec_register_slot(x, static_cast<uint8_t>(r))
                                                : nullptr;
                        if (slot != nullptr) value_copy(slot, v.get());
                    }
                }
                // Elements are filled only within the array's length.
                if (static_cast<uint32_t>(i) < arguments_length && hooks->array_element != nullptr) {
                    value_copy(hooks->array_element(arguments, static_cast<uint32_t>(i)), v.get());
                }
            }
        }
        // Named parameters without an argument are locals holding undefined.
        const ScriptValue undefined = value_undefined();
        // Without a caller, nothing was popped and every named parameter starts undefined.
        // Example: with 3 parameters and argc 1, parameters 1 and 2 are set to undefined.
        for (int32_t i = caller != nullptr ? argc : 0; i < f->param_count; ++i) {
            if (f->params[i].tag == VALUE_STRING) set_local(x->locals, string_bytes(f->params[i].string), &undefined);
        }

        // Preloads take registers from 1 upward; one that has nothing to load leaves its register
        // unstored (undefined) but taken.
        int32_t reg = 1;
        auto preload = [x, &reg](bool present, ScriptObject* o) {
            if (present) {
                ScriptValue* slot = exec_register_slot(x, static_cast<uint8_t>(reg));
                if (slot != nullptr) value_set_object(slot, o);
            }
            ++reg;
        };
        if ((flags & FUNC_PRELOAD_THIS) != 0) preload(true, self);
        if ((flags & FUNC_PRELOAD_ARGUMENTS) != 0) preload(arguments != nullptr, arguments);
        if ((flags & FUNC_PRELOAD_SUPER) != 0) preload(super_object != nullptr, super_object);
        if ((flags & FUNC_PRELOAD_ROOT) != 0) {
            const bool known = target != nullptr && hooks != nullptr && hooks->clip_root != nullptr;
            preload(known, known ? hooks->clip_root(target) : nullptr);
        }
        if ((flags & FUNC_PRELOAD_PARENT) != 0) {
            ScriptObject* parent = target != nullptr && hooks != nullptr && hooks->clip_parent != nullptr
                                       ? hooks->clip_parent(target)
                                       : nullptr;
            preload(parent != nullptr, parent);
        }
        if ((flags & FUNC_PRELOAD_GLOBAL) != 0) preload(rt->global != nullptr, rt->global);

        if ((flags & FUNC_SUPPRESS_THIS) == 0) set_local_object(x->locals, "this", self);
        if ((flags & FUNC_SUPPRESS_ARGUMENTS) == 0 && arguments != nullptr) {
            set_local_object(x->locals, "arguments", arguments);
        }
        if ((flags & FUNC_SUPPRESS_SUPER) == 0 && super_object != nullptr) {
            set_local_object(x->locals, "super", super_object);
        }

        x->constant_pool = constant_pool_retain(f->pool);
        // Name lookups fall through from the locals to the scope captured at creation.
        member_table_set_parent(x->locals, f->scope);

        if (hooks != nullptr && hooks->run_actions != nullptr && f->code != nullptr) {
            // The function is held while its code runs, since that code may drop the last other
            // reference.
            ScriptObject* keep_function = object_retain(function);
            hooks->run_actions(rt, f->code, f->code_length, target, x, result);
            object_release(keep_function);
        }

        member_delete(x->locals, "this", true);
        member_delete(x->locals, "arguments", true);
    }

    // A pending exception passes to the caller, replacing any it held, or is dropped when there is
    // no caller.
    if (x->pending_exception != nullptr) {
        if (caller != nullptr) {
            object_release(caller->pending_exception);
            caller->pending_exception = x->pending_exception;
        } else {
            object_release(x->pending_exception);
        }
        x->pending_exception = nullptr;
    }
    // The creation references are held until the frame is done: x borrows both.
    object_release(arguments);
    object_release(super_object);
    object_release(keep_self);
    return 0;
}

int32_t function_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x,
                      int construct) {
    // Nothing callable: the arguments are left on the stack.
    if (function == nullptr || function->call == nullptr) return argc;
    ScriptRuntime* rt = function->runtime;
    ScriptCallDepth depth(rt);
    // Calls past the depth limit return without running.
    if (!depth.enter()) return argc;
    // The object constructor is called directly, before any instance is made here.
    if (function->call == object_constructor_call) return function->call(function, self, argc, result, x, construct);

    ScriptObject* keep_function = object_retain(function);
    ScriptObject* instance = nullptr;
    if (construct != 0) {
        // The instance takes its class from the prototype chain, then its prototype and both
        // constructor links.
        instance = object_alloc(object_chain_instance_class(function->prototype), rt);
        if (instance == nullptr) {
            object_release(keep_function);
            return argc;
        }
        object_set_proto(instance, function->prototype);
        if (function->prototype != nullptr) object_set_constructor(instance, function->prototype->constructor);
        object_set_constructor2(instance, function);
        self = instance;
    }

    int32_t left;
    // With a super object in scope, calling that super object itself forces construct to 1. Any
    // other function runs with super_object hidden, so its make_super_object does not take the
    // caller's super prototype as the base, and the super object is restored afterwards.
    if (x == nullptr || x->super_object == nullptr) {
        left = function->call(function, self, argc, result, x, construct);
    } else if (x->super_object == function) {
        left = function->call(function, self, argc, result, x, 1);
    } else {
        ScriptObject* saved = x->super_object;
        x->super_object = nullptr;
        left = function->call(function, self, argc, result, x, construct);
        x->super_object = saved;
    }

    if (instance != nullptr) {
        // Before version 7 an instance's constructor is the function that made it.
        if ((rt->context->profile.flags & PROFILE_VERSION_MASK) < 7) object_set_constructor(instance, function);
        // After a construct, result holds the instance whatever the call stored there.
        if (result != nullptr) value_set_object(result, instance);
        // The creation reference is dropped once result has stored the instance.
        object_release(instance);
    }
    object_release(keep_function);
    return left;
}
