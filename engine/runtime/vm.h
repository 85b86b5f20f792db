// The interpreter: runs one block of action records on an ExecContext, keeps the per-run state,
// dispatches every code through the array generated from LUMIQ_ACTION_CODES and handles the
// control flow itself (branches, constant pool, With, Try, Throw, Return, function definitions).
//
// Handlers: one per action, named in the handler column of action_codes.h, all with the
// VmActionHandler shape. A handler reads its record's data (never beyond `length`), works on
// run->x's stack and may move run->next (branches, bodies that follow the record), change the
// current target through vm_run_set_target, set run->skip or run->stop. Handlers that need a clip
// do nothing when run->target is null (operands are still popped as the action pops them).
#pragma once

#include <cstdint>

#include "runtime/action_codes.h"
#include "runtime/exec_context.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"

struct ScriptObject;

// The code of one run: the caller owns this record. The loop sets `length` to 0 when the clip that
// owns the run disappears, so callers (and nested runs of the same block) see that it is gone.
struct CodeBlock {
    const uint8_t* start;
    uint32_t length;
};

// Actions one run may decode (a frame block, a function body, a handler, a With or Try part; the
// runs it starts have budgets of their own): the 0x200000th aborts the player (-19).
constexpr uint32_t VM_ACTION_BUDGET = 0x200000;

// Fatal reasons the interpreter marks the player aborted with.
constexpr int32_t VM_ABORT_UNKNOWN_ACTION = -11;
constexpr int32_t VM_ABORT_ACTION_LIMIT = -19;

// Per-run state: locals of one vm_run_actions call, handed to every handler.
struct VmRun {
    ScriptRuntime* runtime;
    RuntimeContext* context;
    ExecContext* x;
    CodeBlock* block;        // the caller's record (its length may be cleared)
    ScriptObject* clip;      // the run's clip; null once it lost its display object
    ScriptObject* target;    // current target clip; the run holds one reference; may be null
    ScriptObject* retired;   // the target an action replaced, held until that action ends
    ScriptObject* root;      // root clip of the run (lockroot or topmost ancestor); borrowed
    ScriptValue* result;     // receives Return's value; may be null
    const uint8_t* start;    // block start
    const uint8_t* end;      // block end (start + length)
    const uint8_t* floor;    // lowest branch target
    const uint8_t* next;     // where the next record starts; branches and bodies move it
    uint32_t skip;           // following actions to skip (wait-for-frame)
    uint32_t removals_seen;  // the runtime's clip-removal count when liveness was last asked
    uint8_t stop;            // the run ends after this action (Return, exception, nested stop)
    uint8_t code;            // code of the action being executed
};

// Shape of every action handler: `data` and `length` are the record's data (empty below 0x80).
using VmActionHandler = void (*)(VmRun* run, const uint8_t* data, uint32_t length);

#define LUMIQ_VM_DECLARE_HANDLER(code, Name, ENUM, operands, size, work, handler) \
    void handler(VmRun* run, const uint8_t* data, uint32_t length);
LUMIQ_ACTION_CODES(LUMIQ_VM_DECLARE_HANDLER)
#undef LUMIQ_VM_DECLARE_HANDLER

// What an action weighs beyond one unit (the table's work column), indexed by code; a script
// function's body, a handler or a frame run through a call costs VM_RUN_WORK more as it starts.
struct VmActionWork {
    uint8_t extra[256];
};

constexpr VmActionWork make_action_work() {
    VmActionWork w{};
#define LUMIQ_VM_WORK_ENTRY(code, Name, ENUM, operands, size, work, handler) w.extra[code] = (work);
    LUMIQ_ACTION_CODES(LUMIQ_VM_WORK_ENTRY)
#undef LUMIQ_VM_WORK_ENTRY
    return w;
}

inline constexpr VmActionWork kVmActionWork = make_action_work();
constexpr uint32_t VM_RUN_WORK = 32;
// A call whose body is empty: its context is made and dropped, but no run starts.
constexpr uint32_t VM_EMPTY_RUN_WORK = 10;
// Add2 joining texts: a number written as text, a new string.
constexpr uint32_t VM_TEXT_JOIN_WORK = 6;

// Runs one block. `clip` (borrowed) may be null (the engine's own block); `result` may be null.
// Returns 1 when the run stopped early (Return, a pending exception, a nested block or call that
// stopped), else 0. The values a block leaves on the stack stay for the context's owner.
uint8_t vm_run_actions(CodeBlock* block, ScriptObject* clip, ExecContext* x, ScriptValue* result,
                       ScriptRuntime* runtime);

// Charges the interpreter's running of an action-queue entry (ACTION_QUEUE_ENTRY_WORK units) to
// the host call's bound, and looks at the clock as an action would: false when the bound or the
// CPU time is spent, and the caller then stops as the interpreter would.
bool vm_charge_queue_entry(ScriptRuntime* runtime, uint32_t units);

// The countdown of the running code has run out: settles what was spent
// and grants the next stretch. False when the run's budget or the host call's bound is spent or
// the host call has used its CPU time; the caller then aborts the player (-19).
bool vm_budget_renew(ScriptRuntime* runtime);

// The run_actions hook of ScriptHooks (function bodies): the abort reason when the player is
// marked aborted after the run, otherwise 0.
int32_t vm_run_hook(ScriptRuntime* runtime, const uint8_t* code, uint32_t length, ScriptObject* target, ExecContext* x,
                    ScriptValue* result);

// Marks the player aborted with `reason` and tells the host (notification 4 with the reason as
// its argument) unless abort notifications are suppressed. A later abort records its own reason,
// as the player's abort does.
void vm_abort(ScriptRuntime* runtime, int32_t reason);

// Replaces the current target (the run's reference moves to `clip`, which may be null) and
// records it in the context, where natives read it. The target the action started with stays
// held until the action ends; the new one is checked for liveness before the next action.
void vm_run_set_target(VmRun* run, ScriptObject* clip);

// Moves the cursor by a signed offset from the next record. A target below the branch floor or
// at or beyond the block end ends the block normally.
void vm_run_branch(VmRun* run, int32_t offset);

// Takes the next record when it is action `code` and the loop would run it at once, with nothing
// to ask before it (no skipping, no clip removal to look into, no stop or exception pending,
// budget left): counts it as the loop does and moves past it, so the running handler can do its
// work in the same step. *data and *length receive the record's data (empty below 0x80). False
// leaves the record to the loop, which also ends the run at a record that does not fit.
inline bool vm_run_take_record(VmRun* run, uint8_t code, const uint8_t** data, uint32_t* length) {
    const uint8_t* record = run->next;
    if (record >= run->end || record[0] != code) return false;
    const uint8_t* body = record + 1;
    uint32_t size = 0;
    if (code >= ACTION_HAS_LENGTH) {
        if (run->end - record < 3) return false;
        size = static_cast<uint32_t>(record[1] | (record[2] << 8));
        body = record + 3;
        if (size > static_cast<uint64_t>(run->end - body)) return false;
    }
    ScriptRuntime* runtime = run->runtime;
    if (runtime->aborted != 0 || run->stop != 0 || run->skip != 0 || run->x->pending_exception != nullptr) return false;
    if (runtime->clip_removals_counted == 0 || runtime->clip_removals != run->removals_seen) return false;
    // The budgets need a look first (vm_budget_renew): the loop takes it.
    if (runtime->action_budget <= 1) return false;
    runtime->action_budget -= 1;
    runtime->action_work += kVmActionWork.extra[code];
    run->next = body + size;
    run->code = code;
    *data = body;
    *length = size;
    return true;
}
// The same for a one-byte action.
inline bool vm_run_take_next(VmRun* run, uint8_t code) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    return code < ACTION_HAS_LENGTH && vm_run_take_record(run, code, &data, &length);
}

// Hands a boolean the running action computed to what the next records do with it: the Not and
// If records that follow, when the loop would run them at once, are done in the same step (the
// value is negated, then branched on); otherwise the value is pushed.
void vm_run_condition(VmRun* run, bool condition);

// Compiled code pushes in runs of records (a name read at once between them), and a statement
// (an assignment, a branch) is followed by the pushes of the next one: the Push records that
// follow the running action are done in the same step while the loop would run them at once.
void vm_run_pushes(VmRun* run);

// Whether the next record is the one-byte action `code`: a cheap look before work that only a
// fused step needs.
inline bool vm_run_next_is(const VmRun* run, uint8_t code) { return run->next < run->end && run->next[0] == code; }

// Bytes left in the block after the current record: what a body size that follows the record
// (With, Try, function bodies) may cover.
inline uint32_t vm_run_bytes_after(const VmRun* run) { return static_cast<uint32_t>(run->end - run->next); }

// True when the object is a clip whose display object is gone: such a clip is no target and no
// run's clip any more.
bool vm_clip_is_gone(const ScriptObject* o);

// Small readers over a record's data: each returns 0 (and leaves the outputs as they were) when
// the field does not fit in what is left; *pos advances past what was read.
bool vm_read_u8(const uint8_t* data, uint32_t length, uint32_t* pos, uint8_t* out);
bool vm_read_u16(const uint8_t* data, uint32_t length, uint32_t* pos, uint16_t* out);
// A zero-ended string inside the record: *out points at its first byte, *out_length excludes
// the zero. Fails when no zero byte lies before the record end.
bool vm_read_cstr(const uint8_t* data, uint32_t length, uint32_t* pos, const char** out, uint32_t* out_length);
