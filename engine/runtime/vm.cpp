#include "runtime/vm.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "runtime/constant_pool.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/vm_stack.h"

// ---------------------------------------------------------------------------------------------
// Dispatch array, generated from the one table of action codes.

namespace {

// Every byte value has a row (null outside the table), so a code needs no range check.
struct DispatchArray {
    VmActionHandler handlers[256];
};

constexpr DispatchArray make_dispatch_array() {
    DispatchArray a{};
#define LUMIQ_VM_DISPATCH_ENTRY(code, Name, ENUM, operands, size, work, handler) a.handlers[code] = handler;
    LUMIQ_ACTION_CODES(LUMIQ_VM_DISPATCH_ENTRY)
#undef LUMIQ_VM_DISPATCH_ENTRY
    return a;
}

constexpr DispatchArray kDispatch = make_dispatch_array();

inline uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The calling actions may run code that removes the run's clip or empties its block.
inline bool is_calling_action(uint8_t code) {
    return code == ACTION_CALL_FUNCTION || code == ACTION_NEW_OBJECT || code == ACTION_CALL_METHOD ||
           code == ACTION_NEW_METHOD;
}

void set_result_undefined(ScriptValue* result) {
    if (result != nullptr) value_set_undefined(result);
}

// A record whose fields or body do not fit in the block ends the run without running anything
// more, like a record whose length runs past the block end.
void end_run(VmRun* run) { run->next = run->end; }

// Runs a body that follows the current record as a nested block (With, Try). Nested runs
// receive the run's clip, not the current target, and count against the script call depth: a
// body nested thousands of times must not exhaust the native stack. Beyond the limit the body
// does not run. Returns the nested run's stop flag.
uint8_t run_nested(VmRun* run, const uint8_t* start, uint32_t size) {
    ScriptCallDepth depth(run->runtime);
    if (!depth.enter()) return 0;
    CodeBlock body{start, size};
    return vm_run_actions(&body, run->clip, run->x, run->result, run->runtime);
}

int32_t active_version(const RuntimeContext* context) {
    return static_cast<int32_t>(context->profile.flags & PROFILE_VERSION_MASK);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared with the handlers

bool vm_read_u8(const uint8_t* data, uint32_t length, uint32_t* pos, uint8_t* out) {
    if (*pos >= length) return false;
    *out = data[*pos];
    *pos += 1;
    return true;
}

bool vm_read_u16(const uint8_t* data, uint32_t length, uint32_t* pos, uint16_t* out) {
    if (*pos > length || length - *pos < 2) return false;
    *out = read_le16(data + *pos);
    *pos += 2;
    return true;
}

bool vm_read_cstr(const uint8_t* data, uint32_t length, uint32_t* pos, const char** out, uint32_t* out_length) {
    for (uint32_t i = *pos; i < length; ++i) {
        if (data[i] == 0) {
            *out = reinterpret_cast<const char*>(data + *pos);
            *out_length = i - *pos;
            *pos = i + 1;
            return true;
        }
    }
    return false;
}

bool vm_clip_is_gone(const ScriptObject* o) { return o != nullptr && object_is_clip(o) && !object_is_live_clip(o); }

void vm_abort(ScriptRuntime* runtime, int32_t reason) {
    runtime->aborted = 1;
    runtime->abort_reason = reason;
    if (runtime->abort_notify_suppressed == 0) {
        host_seam_notify(runtime->context->host, HOST_NOTIFY_ABORTED, static_cast<intptr_t>(reason));
    }
}

void vm_run_set_target(VmRun* run, ScriptObject* clip) {
    ScriptObject* old = run->target;
    run->target = object_retain(clip);
    run->x->target = run->target;
    // A new target is asked about before the next action, whatever the removal count says.
    run->removals_seen = run->runtime->clip_removals - 1;
    // The target an action started with stays alive until the action ends, as the handler may
    // still use it; the loop releases it then.
    if (run->retired == nullptr) {
        run->retired = old;
    } else {
        object_release(old);
    }
}

void vm_run_branch(VmRun* run, int32_t offset) {
    // Positions are compared as integers: a target outside the block is never formed as a pointer.
    const int64_t next = run->next - run->start;
    const int64_t target = next + offset;
    const int64_t floor = run->floor - run->start;
    const int64_t end = run->end - run->start;
    run->next = (target < floor || target >= end) ? run->end : run->start + target;
}

// ---------------------------------------------------------------------------------------------
// The loop

namespace {

// Actions' worth of work between two looks at the thread's CPU clock. A look costs about as much
// as a few dozen plain actions, so the stride grows while a stride of work takes well under a
// millisecond, up to the most at which the looks cost a loop nothing measurable; a native or host
// command that takes long each time shrinks it, down to a look at every action, so such a loop is
// seen within a few milliseconds of the limit however long one of its rounds takes.
constexpr uint32_t VM_CLOCK_STRIDE_FIRST = 16;
constexpr uint32_t VM_CLOCK_STRIDE_MOST = 4096;
constexpr uint64_t VM_CLOCK_LOOK_NS = 1000000;

uint64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

uint32_t less_by(uint32_t left, uint64_t spent) { return spent >= left ? 0 : left - static_cast<uint32_t>(spent); }

// Takes the actions decoded since the last grant off the innermost run's budget, and those with
// what they weigh beyond one off the host call's bound and the stride to the next clock look. The
// weight of the actions is settled at the latest when the stride ends, a few thousand actions
// later.
void budget_settle(ScriptRuntime* runtime) {
    const uint32_t actions = runtime->budget_granted - runtime->action_budget;
    const uint64_t work = uint64_t{actions} + runtime->action_work;
    runtime->action_work = 0;
    runtime->run_budget = less_by(runtime->run_budget, actions);
    runtime->host_work_left = less_by(runtime->host_work_left, work);
    runtime->clock_work_left = less_by(runtime->clock_work_left, work);
    runtime->budget_granted = runtime->action_budget;
}

// The running code may decode actions until the innermost run's budget or the host call's bound
// ends, or the clock is due for a look, whichever comes first.
void budget_grant(ScriptRuntime* runtime) {
    runtime->action_budget = std::min({runtime->run_budget, runtime->host_work_left, runtime->clock_work_left});
    runtime->budget_granted = runtime->action_budget;
}

// The host call has used its CPU time. Looked at once per stride of work, which follows the time
// a stride takes.
bool clock_spent(ScriptRuntime* runtime) {
    if (runtime->clock_work_left > 1) return false;
    if (runtime->host_cpu_limit_ms == 0) {
        runtime->clock_work_left = VM_CLOCK_STRIDE_MOST;
        return false;
    }
    const uint64_t now = thread_cpu_ns();
    const uint64_t took = now - std::min(now, runtime->clock_looked_ns);
    uint32_t stride = std::max<uint32_t>(runtime->clock_stride, 1);
    if (took > 2 * VM_CLOCK_LOOK_NS) {
        stride = static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{stride} * VM_CLOCK_LOOK_NS / took));
    } else if (took < VM_CLOCK_LOOK_NS / 2) {
        stride = std::min(stride * 2, VM_CLOCK_STRIDE_MOST);
    }
    runtime->clock_stride = stride;
    runtime->clock_looked_ns = now;
    runtime->clock_work_left = stride;
    return now >= runtime->host_cpu_deadline_ns;
}

// A host call starts: its work bound and its CPU time are given afresh, whatever the last one
// left, and runs set up before it are none of its own.
void host_call_grant(ScriptRuntime* runtime) {
    runtime->host_work_left = runtime->host_work_limit;
    runtime->trace_bytes_left = SCRIPT_HOST_CALL_TRACE_BYTES;
    runtime->clock_stride = VM_CLOCK_STRIDE_FIRST;
    runtime->clock_work_left = VM_CLOCK_STRIDE_FIRST;
    runtime->clock_looked_ns = thread_cpu_ns();
    runtime->host_cpu_deadline_ns = runtime->clock_looked_ns + uint64_t{runtime->host_cpu_limit_ms} * 1000000u;
    runtime->action_work = 0;
}

// A run starts with a budget of its own; the one it is nested in keeps what it has left, which
// comes back when this run ends (budget_leave).
uint32_t budget_enter(ScriptRuntime* runtime) {
    if (runtime->run_depth == 0) {
        // A run outside any host call is one of its own.
        if (runtime->host_calls == 0) host_call_grant(runtime);
        // Work done between runs (by the host or the player) is no run's to pay.
        runtime->action_work = 0;
    }
    // What setting a run up takes (a context, its locals, its arguments).
    runtime->action_work += VM_RUN_WORK;
    budget_settle(runtime);
    const uint32_t outer = runtime->run_budget;
    runtime->run_budget = VM_ACTION_BUDGET;
    budget_grant(runtime);
    return outer;
}

void budget_leave(ScriptRuntime* runtime, uint32_t outer) {
    budget_settle(runtime);
    runtime->run_budget = outer;
    budget_grant(runtime);
}

}  // namespace

uint8_t vm_run_actions(CodeBlock* block, ScriptObject* clip, ExecContext* x, ScriptValue* result,
                       ScriptRuntime* runtime) {
    if (block == nullptr || x == nullptr || runtime == nullptr) return 0;
    if (vm_clip_is_gone(clip) || block->start == nullptr || block->length == 0) {
        // A call of an empty function set up its context all the same, or a loop of such calls
        // would weigh a few units a round and run twice as long as any other to the bound.
        // Settled at once, as a run's start is, so the next action sees the bound it leaves.
        if (runtime->run_depth > 0) {
            runtime->action_work += VM_EMPTY_RUN_WORK;
            budget_settle(runtime);
            budget_grant(runtime);
        }
        set_result_undefined(result);
        return 0;
    }
    // A method called on a clip that was removed in the meantime runs nothing.
    if (vm_clip_is_gone(x->self)) {
        set_result_undefined(result);
        return 0;
    }

    RuntimeContext* context = runtime->context;
    const ScriptHooks* hooks = runtime->hooks;
    // Version rules follow the movie that defines the code's clip; the engine's own block (no
    // clip) runs under version 0. Without a way to ask a clip, its code keeps the active rules.
    int32_t version = 0;
    if (clip != nullptr) {
        version = hooks != nullptr && hooks->clip_swf_version != nullptr ? hooks->clip_swf_version(clip)
                                                                         : active_version(context);
    }
    const VersionSelection selection = version_profile_select(context, version);
    set_result_undefined(result);

    VmRun run{};
    run.runtime = runtime;
    run.context = context;
    run.x = x;
    run.block = block;
    run.clip = clip;
    run.result = result;
    run.start = block->start;
    run.end = block->start + block->length;
    // The floor may lie lower when the block is part of its clip's movie data (a jump back into
    // an earlier part of the movie); nothing tells the runtime where that data starts yet.
    run.floor = run.start;
    run.next = run.start;
    const uint32_t outer_budget = budget_enter(runtime);
    runtime->run_depth += 1;
    if (clip != nullptr && hooks != nullptr && hooks->clip_root != nullptr) run.root = hooks->clip_root(clip);
    if (run.root == nullptr) run.root = clip;

    // The run holds its clip and its current target, so that code removing them cannot free
    // them under the loop.
    ScriptObject* keep_clip = object_retain(clip);
    ScriptObject* keep_root = object_retain(run.root);
    ScriptObject* saved_target = x->target;
    run.target = object_retain(clip);
    run.removals_seen = runtime->clip_removals;

    while (runtime->aborted == 0 && run.next < run.end) {
        const uint8_t* record = run.next;
        const uint8_t code = record[0];
        if (code == ACTION_END) break;
        // The countdown runs out at the end of the run's budget, of the host call's bound or of
        // the stride to the next clock look.
        if (runtime->action_budget <= 1) {
            if (!vm_budget_renew(runtime)) {
                vm_abort(runtime, VM_ABORT_ACTION_LIMIT);
                break;
            }
        }
        runtime->action_budget -= 1;
        runtime->action_work += kVmActionWork.extra[code];
        const uint8_t* data = record + 1;
        uint32_t length = 0;
        if (code >= ACTION_HAS_LENGTH) {
            if (run.end - record < 3) break;
            length = read_le16(record + 1);
            data = record + 3;
            if (length > static_cast<uint64_t>(run.end - data)) break;
        }
        run.next = data + length;
        if (run.skip > 0) {
            run.skip -= 1;
            continue;
        }

        // Liveness can only change when a clip was removed: with removals counted it is asked
        // after the count moved, otherwise before every action; once per clip either way (the
        // target and the run's clip are usually the same clip).
        if (runtime->clip_removals_counted == 0 || runtime->clip_removals != run.removals_seen) {
            run.removals_seen = runtime->clip_removals;
            const bool target_gone = vm_clip_is_gone(run.target);
            const bool clip_gone = run.clip == run.target ? target_gone : vm_clip_is_gone(run.clip);
            if (target_gone) vm_run_set_target(&run, nullptr);
            if (clip_gone) {
                run.clip = nullptr;
                block->length = 0;
            }
        }

        x->target = run.target;
        run.code = code;
        const VmActionHandler handler = kDispatch.handlers[code];
        if (handler != nullptr) {
            handler(&run, data, length);
        } else if (host_seam_notify(context->host, HOST_NOTIFY_MAY_CONTINUE, code) == 0) {
            vm_abort(runtime, VM_ABORT_UNKNOWN_ACTION);
        }
        if (run.retired != nullptr) {
            object_release(run.retired);
            run.retired = nullptr;
        }

        if (is_calling_action(code) && (vm_clip_is_gone(keep_clip) || block->length == 0)) run.stop = 1;
        if (x->pending_exception != nullptr) run.stop = 1;
        if (run.stop != 0) break;
    }

    runtime->run_depth -= 1;
    budget_leave(runtime, outer_budget);
    object_release(run.target);
    x->target = saved_target;
    object_release(keep_root);
    object_release(keep_clip);
    version_profile_select(context, selection.previous_version);
    return run.stop;
}

int32_t vm_run_hook(ScriptRuntime* runtime, const uint8_t* code, uint32_t length, ScriptObject* target, ExecContext* x,
                    ScriptValue* result) {
    CodeBlock block{code, length};
    vm_run_actions(&block, target, x, result, runtime);
    if (runtime->aborted == 0) return 0;
    return runtime->abort_reason < 0 ? runtime->abort_reason : -1;
}

// ---------------------------------------------------------------------------------------------
// Control actions the loop owns

void vm_action_jump(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint16_t offset = 0;
    if (!vm_read_u16(data, length, &pos, &offset)) return;
    vm_run_branch(run, static_cast<int16_t>(offset));
    vm_run_pushes(run);
}

namespace {

void branch_if(VmRun* run, bool condition, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint16_t offset = 0;
    if (!vm_read_u16(data, length, &pos, &offset)) return;
    if (condition) vm_run_branch(run, static_cast<int16_t>(offset));
    vm_run_pushes(run);
}

}  // namespace

void vm_action_if(VmRun* run, const uint8_t* data, uint32_t length) {
    branch_if(run, vm_pop_bool(run->x) != 0, data, length);
}

void vm_run_condition(VmRun* run, bool condition) {
    while (vm_run_take_next(run, ACTION_NOT)) condition = !condition;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (vm_run_take_record(run, ACTION_IF, &data, &length)) {
        branch_if(run, condition, data, length);
        return;
    }
    vm_push_bool(run->x, condition);
}

void vm_action_constant_pool(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint16_t count = 0;
    if (!vm_read_u16(data, length, &pos, &count)) return;
    // Every entry takes at least its zero byte: a count the data cannot hold is not allocated.
    const uint32_t fits = length - pos;
    const uint32_t slots = count < fits ? count : fits;
    EngineHeap* heap = run->context->heap;
    ConstantPool* pool = constant_pool_new(slots, heap);
    if (pool == nullptr) return;
    // Entries the record cuts short (no zero byte before its end) stay empty and push undefined.
    for (uint32_t i = 0; i < slots; ++i) {
        const char* text = nullptr;
        uint32_t text_length = 0;
        if (!vm_read_cstr(data, length, &pos, &text, &text_length)) break;
        pool->strings[i] = string_new(text, text_length, heap);
        if (pool->strings[i] == nullptr) {
            constant_pool_release(pool);
            return;
        }
    }
    ExecContext* x = run->x;
    constant_pool_release(x->constant_pool);
    x->constant_pool = pool;
}

void vm_action_return(VmRun* run, const uint8_t*, uint32_t) {
    ValueGuard v;
    vm_pop_value(run->x, v.get());
    if (run->result != nullptr) value_move(run->result, v.get());
    run->stop = 1;
}

void vm_action_throw(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    // Only objects are thrown; any other value is dropped and nothing is pending.
    ScriptObject* thrown = vm_pop_object(x);
    if (thrown == nullptr) return;
    object_release(x->pending_exception);
    x->pending_exception = thrown;
}

void vm_action_with(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint16_t size = 0;
    if (!vm_read_u16(data, length, &pos, &size) || size > vm_run_bytes_after(run)) {
        end_run(run);
        return;
    }
    ExecContext* x = run->x;
    const uint8_t* body = run->next;
    run->next += size;
    ScriptObject* scope;
    {
        ValueGuard v;
        vm_pop_value(x, v.get());
        scope = object_box_value(v.get(), run->runtime);
    }
    if (scope == nullptr) return;
    ScriptObject* saved = x->with_scope;
    x->with_scope = scope;
    run->stop = run_nested(run, body, size);
    x->with_scope = saved;
    object_release(scope);
}

void vm_action_try(VmRun* run, const uint8_t* data, uint32_t length) {
    constexpr uint8_t kHasCatch = 1;
    constexpr uint8_t kHasFinally = 2;
    constexpr uint8_t kCatchInRegister = 4;
    uint32_t pos = 0;
    uint8_t flags = 0;
    uint16_t try_size = 0;
    uint16_t catch_size = 0;
    uint16_t finally_size = 0;
    uint8_t catch_register = 0;
    const char* catch_name = nullptr;
    uint32_t catch_name_length = 0;
    bool ok = vm_read_u8(data, length, &pos, &flags) && vm_read_u16(data, length, &pos, &try_size) &&
              vm_read_u16(data, length, &pos, &catch_size) && vm_read_u16(data, length, &pos, &finally_size);
    if (ok) {
        ok = (flags & kCatchInRegister) != 0 ? vm_read_u8(data, length, &pos, &catch_register)
                                             : vm_read_cstr(data, length, &pos, &catch_name, &catch_name_length);
    }
    const uint32_t total = uint32_t{try_size} + catch_size + finally_size;
    if (!ok || total > vm_run_bytes_after(run)) {
        end_run(run);
        return;
    }
    ExecContext* x = run->x;
    const uint8_t* try_block = run->next;
    const uint8_t* catch_block = try_block + try_size;
    const uint8_t* finally_block = catch_block + catch_size;
    run->next += total;

    ScriptCallDepth depth(run->runtime);
    if (!depth.enter()) return;

    uint8_t stop = run_nested(run, try_block, try_size);
    if (x->pending_exception != nullptr && (flags & kHasCatch) != 0) {
        ScriptObject* caught = x->pending_exception;
        x->pending_exception = nullptr;
        if ((flags & kCatchInRegister) != 0) {
            ScriptValue* slot = exec_register_slot(x, catch_register);
            if (slot != nullptr) value_set_object(slot, caught);
        } else {
            ScriptValue v = value_undefined();
            value_set_object(&v, caught);
            // Defined in the context's own locals, not in an enclosing function's scope.
            MemberEntry* e = member_lookup_own(x->locals, catch_name, name_hash16(catch_name));
            if (e == nullptr) e = member_add(x->locals, catch_name);
            if (e != nullptr && (e->flags & MEMBER_READ_ONLY) == 0) member_entry_set_value(e, &v);
            value_release(&v);
        }
        object_release(caught);
        stop = run_nested(run, catch_block, catch_size);
    }
    if ((flags & kHasFinally) != 0) {
        ScriptObject* aside = x->pending_exception;
        x->pending_exception = nullptr;
        stop = run_nested(run, finally_block, finally_size);
        if (x->pending_exception != nullptr) {
            object_release(aside);
        } else {
            x->pending_exception = aside;
        }
    }
    run->stop = stop;
}

namespace {

// DefineFunction and DefineFunction2: parses the record, creates the function over the body
// that follows it and stores or pushes it.
void define_function(VmRun* run, const uint8_t* data, uint32_t length, bool version2) {
    uint32_t pos = 0;
    const char* name = nullptr;
    uint32_t name_length = 0;
    uint16_t count = 0;
    uint8_t register_count = 0;
    uint16_t flags = 0;
    if (!vm_read_cstr(data, length, &pos, &name, &name_length) || !vm_read_u16(data, length, &pos, &count) ||
        (version2 && (!vm_read_u8(data, length, &pos, &register_count) || !vm_read_u16(data, length, &pos, &flags)))) {
        end_run(run);
        return;
    }
    (void)register_count;  // every context offers all 256 registers, holding those stored
    EngineHeap* heap = run->context->heap;
    // Each parameter takes at least one byte of the record, so a count beyond that is malformed.
    if (count > length - pos) {
        end_run(run);
        return;
    }
    ScriptValue* params = nullptr;
    if (count != 0) {
        params = static_cast<ScriptValue*>(heap_alloc_zeroed(heap, sizeof(ScriptValue) * count));
        if (params == nullptr) {
            end_run(run);
            return;
        }
    }
    auto free_params = [&]() {
        for (uint16_t i = count; i > 0; --i) value_release(&params[i - 1]);
        heap_free_block(params);
    };
    bool ok = true;
    for (uint16_t i = 0; i < count && ok; ++i) {
        uint8_t reg = 0;
        const char* param = nullptr;
        uint32_t param_length = 0;
        if (version2 && !vm_read_u8(data, length, &pos, &reg)) ok = false;
        if (ok && !vm_read_cstr(data, length, &pos, &param, &param_length)) ok = false;
        if (!ok) break;
        if (reg != 0) {
            value_set_int(&params[i], reg);
        } else {
            ScriptString* s = string_new(param, param_length, heap);
            if (s == nullptr) {
                ok = false;
                break;
            }
            value_set_string(&params[i], s);
            string_release(s);
        }
    }
    uint16_t body_size = 0;
    if (!ok || !vm_read_u16(data, length, &pos, &body_size) || body_size > vm_run_bytes_after(run)) {
        free_params();
        end_run(run);
        return;
    }
    const uint8_t* body = run->next;
    run->next += body_size;

    ExecContext* x = run->x;
    ScriptObject* target = run->target;
    // Inside a function (a this object) the new function closes over the enclosing locals.
    MemberTable* scope = x->self != nullptr ? x->locals : nullptr;
    ScriptObject* function =
        script_function_create(flags, params, count, body, body_size, target, x->constant_pool, scope, run->runtime);
    script_function_join_enclosing(function, x->function);
    free_params();
    if (function == nullptr) {
        // A function expression that cannot be made (the registry holds its 65,535 functions, or
        // memory ran out) leaves undefined, as every creating action does, so the values around
        // it keep their places on the stack. A named definition stores nothing.
        if (name_length == 0) vm_push_undefined(x);
        return;
    }

    if (name_length == 0) {
        vm_push_object(x, function);
    } else if (target != nullptr) {
        if (name[0] == 'o' && name[1] == 'n') {
            const ScriptHooks* hooks = run->runtime->hooks;
            if (hooks != nullptr && hooks->clip_event_bit != nullptr)
                target->clip_events |= hooks->clip_event_bit(name);
        }
        MemberEntry* e = member_lookup_cstr(target->members, name, true);
        if (e != nullptr && (e->flags & MEMBER_READ_ONLY) == 0) member_entry_set_object(e, function);
    }
    // Without a target clip a named function has nowhere to live and is dropped.
    object_release(function);
}

}  // namespace

void vm_action_define_function(VmRun* run, const uint8_t* data, uint32_t length) {
    define_function(run, data, length, false);
}

void vm_action_define_function2(VmRun* run, const uint8_t* data, uint32_t length) {
    define_function(run, data, length, true);
}

namespace {

// Whether `limit` is met; if so it is recorded as what stops the script, for the host to tell a
// stop by counted work from one by the CPU-time net (px_player_get_stop_limit).
bool limit_met(ScriptRuntime* runtime, ScriptLimit limit) {
    if (limit == SCRIPT_LIMIT_NONE) return false;
    runtime->stopped_by = limit;
    return true;
}

// The host call's bound or its CPU time, whichever is spent first (the clock is looked at only
// while work is left).
ScriptLimit host_call_limit(ScriptRuntime* runtime) {
    if (runtime->host_work_left <= 1) return SCRIPT_LIMIT_WORK_BOUND;
    return clock_spent(runtime) ? SCRIPT_LIMIT_CPU_TIME : SCRIPT_LIMIT_NONE;
}

}  // namespace

bool vm_budget_renew(ScriptRuntime* runtime) {
    budget_settle(runtime);
    // The action about to be decoded would be the last of the run's budget or of the bound.
    if (limit_met(runtime, runtime->run_budget <= 1 ? SCRIPT_LIMIT_RUN_BUDGET : host_call_limit(runtime))) {
        runtime->action_budget = 0;
        runtime->budget_granted = 0;
        return false;
    }
    budget_grant(runtime);
    return true;
}

bool script_clock_steps(ScriptRuntime* runtime, uint32_t steps, const char* loop) {
    if (runtime == nullptr) return false;
    if (runtime->aborted != 0) return true;
    if (runtime->host_calls <= 0 && runtime->run_depth <= 0) return false;
    // Only the stride moves: the bound counts the interpreter's actions, which a running
    // interpreter settles against what is left of the stride when it next looks.
    runtime->clock_work_left = less_by(runtime->clock_work_left, steps);
    bool due = loop != nullptr && runtime->stop_at_loop != nullptr && std::strcmp(loop, runtime->stop_at_loop) == 0;
    if (due && runtime->stop_at_loop_passes > 0) {
        runtime->stop_at_loop_passes -= 1;
        due = false;
    }
    if (!due && !clock_spent(runtime)) return false;
    runtime->stopped_loop = loop;
    limit_met(runtime, SCRIPT_LIMIT_CPU_TIME);
    vm_abort(runtime, VM_ABORT_ACTION_LIMIT);
    return true;
}

bool vm_charge_queue_entry(ScriptRuntime* runtime, uint32_t units) {
    budget_settle(runtime);
    const bool left = runtime->host_work_left > units;
    runtime->host_work_left = less_by(runtime->host_work_left, units);
    runtime->clock_work_left = less_by(runtime->clock_work_left, units);
    const bool in_time = !clock_spent(runtime);
    budget_grant(runtime);
    return !limit_met(runtime, !left ? SCRIPT_LIMIT_WORK_BOUND : !in_time ? SCRIPT_LIMIT_CPU_TIME : SCRIPT_LIMIT_NONE);
}

void script_runtime_stop_at_loop(ScriptRuntime* runtime, const char* loop, uint32_t passes) {
    runtime->stop_at_loop = loop;
    runtime->stop_at_loop_passes = passes;
}

void script_runtime_begin_host_call(ScriptRuntime* runtime) {
    // A run outside any host call counts as one already (budget_enter): an entry it makes is part
    // of it.
    if (runtime->host_calls == 0 && runtime->run_depth == 0) {
        host_call_grant(runtime);
        budget_grant(runtime);
    }
    runtime->host_calls += 1;
}

void script_runtime_end_host_call(ScriptRuntime* runtime) {
    if (runtime->host_calls > 0) runtime->host_calls -= 1;
}

ScriptNesting script_runtime_nesting(const ScriptRuntime* runtime) {
    return ScriptNesting{runtime->run_depth, runtime->call_depth, runtime->host_calls, active_version(runtime->context),
                         runtime->abort_notify_suppressed};
}

void script_runtime_restore_nesting(ScriptRuntime* runtime, const ScriptNesting& nesting) {
    runtime->run_depth = nesting.run_depth;
    runtime->call_depth = nesting.call_depth;
    runtime->host_calls = nesting.host_calls;
    runtime->abort_notify_suppressed = nesting.abort_notify_suppressed;
    runtime->action_work = 0;
    version_profile_select(runtime->context, nesting.version);
}
