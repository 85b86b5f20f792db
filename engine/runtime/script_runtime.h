// The script runtime's view of its player: the record every script object points to, holding
// the runtime context, the global object, the all-objects list, the function registry, the
// built-in prototypes and class descriptors, and a narrow table of hooks through which the object
// layer reaches the interpreter, clips, arrays and the host's code-page conversion.
//
// The player embeds one ScriptRuntime and fills it when it is created; every hook may be absent
// (the object layer then behaves as if the feature did not exist: no body runs, no clip is
// live, no arguments array is made).
#pragma once

#include <cstdint>

#include "runtime/literal_cache.h"
#include "runtime/math_random.h"
#include "runtime/ptr_array.h"
#include "runtime/script_value.h"

struct ClassDescriptor;
struct ExecContext;
struct GlobalClassRoutines;
struct GlobalTimers;
struct RuntimeContext;
struct ScriptObject;
struct ScriptString;
struct ScriptRuntime;
struct VmClipHooks;

struct ScriptHooks {
    // Runs a function body (the interpreter). Returns a negative code on a fatal error.
    int32_t (*run_actions)(ScriptRuntime* runtime, const uint8_t* code, uint32_t length, ScriptObject* target,
                           ExecContext* x, ScriptValue* result);
    // Clip objects: whether the display object still exists; the dot path (new reference); the
    // parent clip; the _root of a clip (nearest _lockroot ancestor, else topmost); the root clip
    // of the lowest level; a target path resolved from a clip (no reference).
    bool (*clip_is_live)(const ScriptObject* clip);
    ScriptString* (*clip_dot_path)(ScriptObject* clip);
    ScriptObject* (*clip_parent)(ScriptObject* clip);
    ScriptObject* (*clip_root)(ScriptObject* clip);
    ScriptObject* (*lowest_level_root)(ScriptRuntime* runtime);
    ScriptObject* (*resolve_target)(ScriptRuntime* runtime, ScriptObject* from, const char* path);
    // Clip events: the bit of an "on" handler name (0 for other names), and whether a clip's
    // placed clip actions handle one of the bits.
    uint32_t (*clip_event_bit)(const char* name);
    bool (*clip_actions_have_event)(ScriptObject* clip, uint32_t bits);
    // Arrays: a new Array of `count` undefined elements (one reference), its length, and the
    // place of element i (i < length).
    ScriptObject* (*array_new)(ScriptRuntime* runtime, uint32_t count);
    uint32_t (*array_length)(ScriptObject* array);
    ScriptValue* (*array_element)(ScriptObject* array, uint32_t index);
    // Object.registerClass: binds `cls` (null: MovieClip) to the exported symbol `name` of the
    // movie holding `target`, or of every displayed movie without a target.
    void (*register_class_symbol)(ScriptRuntime* runtime, ScriptObject* target, const char* name, ScriptObject* cls);
    // UTF-8 to the device code page (the host conversion); new reference or null.
    ScriptString* (*utf8_to_native)(ScriptRuntime* runtime, ScriptString* s);
    // The device code page to UTF-8 (the host conversion); new reference or null.
    ScriptString* (*native_to_utf8)(ScriptRuntime* runtime, ScriptString* s);
    // Marks the roots the player holds beyond the global object (the display list).
    void (*mark_roots)(ScriptRuntime* runtime);
    // The SWF version of the movie that defines a clip: code runs under its movie's version rules.
    int32_t (*clip_swf_version)(ScriptObject* clip);
    // Queued clip events: runs the placed clip actions of `clip` that handle `event` (key code
    // 0xFF when the event has none) under the version of the clip's movie; whether the clip has
    // placed clip actions at all; completes a pending MovieClipLoader of the clip (onLoadInit to
    // its listeners with the clip, then the loader is dropped).
    void (*clip_event_dispatch)(ScriptObject* clip, uint32_t event, uint32_t key_code);
    bool (*clip_has_actions)(ScriptObject* clip);
    void (*clip_loader_init)(ScriptObject* clip);
    // Value store records of classes registered outside the object layer. A Date's local fields
    // as eight i32 (year, month from 0, day, day of week, hours, minutes, seconds, milliseconds);
    // a new normalised Date from such fields; a new XML document parsed from a text. The makers
    // return one reference, or null.
    void (*date_get_fields)(ScriptObject* date, int32_t fields[8]);
    ScriptObject* (*date_from_fields)(ScriptRuntime* runtime, const int32_t fields[8]);
    ScriptObject* (*xml_from_text)(ScriptRuntime* runtime, ScriptString* text);
    // The timeline, clip and host actions' operations (runtime/vm_clip_hooks.h); borrowed.
    const VmClipHooks* clip_actions;
};

// Prototypes and class descriptors of the built-in classes, filled as the classes register.
// Each object slot holds one reference, given back by script_runtime_clear_builtins.
struct ScriptBuiltins {
    ScriptObject* object_prototype;
    ScriptObject* function_prototype;
    ScriptObject* boolean_prototype;
    ScriptObject* number_prototype;
    ScriptObject* string_prototype;
    ScriptObject* array_prototype;
    ScriptObject* date_prototype;
    ScriptObject* object_constructor;
    // Descriptors the object layer recognises (null until registered).
    const ClassDescriptor* movieclip_class;
    const ClassDescriptor* button_class;
    const ClassDescriptor* textfield_class;
    const ClassDescriptor* date_class;
    const ClassDescriptor* array_class;
    const ClassDescriptor* boolean_class;  // PrimitiveWrapper layout
    const ClassDescriptor* number_class;   // PrimitiveWrapper layout
    const ClassDescriptor* string_class;   // PrimitiveWrapper layout
    const ClassDescriptor* xml_class;      // XML documents (not XMLNode)
};

// Nested script calls (function calls, getters, setters, watchers, __resolve, toString and
// valueOf conversions) deeper than this yield undefined instead of running: content must not
// exhaust the native stack.
constexpr int32_t SCRIPT_CALL_DEPTH_LIMIT = 256;

// What one host call may spend unless the host sets otherwise: units of the interpreter's work (a
// plain action is one, dearer actions weigh more by the action table; natives and host commands
// count nothing), about two seconds of CPU time in a release build for a nest of plain actions, so
// that only a runaway nest of runs meets it; and a net of thread CPU time, which stops everything
// else: every loop whose cost grows with its data looks at it as it runs (work_meter.h). The bound
// stops a runaway nest the same on every machine; finite work under the net runs to its end.
constexpr uint32_t SCRIPT_HOST_CALL_WORK_LIMIT = 0x10000000;
constexpr uint32_t SCRIPT_HOST_CALL_CPU_MS = 10000;
// The limit that stopped a host call's script (-19). A run's action budget, the host call's work
// bound and its trace output are counted, and stop the same content at the same place on any
// machine; where the CPU-time net stops it follows the machine's speed.
enum ScriptLimit : uint8_t {
    SCRIPT_LIMIT_NONE = 0,
    SCRIPT_LIMIT_RUN_BUDGET = 1,
    SCRIPT_LIMIT_WORK_BOUND = 2,
    SCRIPT_LIMIT_CPU_TIME = 3,
    SCRIPT_LIMIT_TRACE_BYTES = 4,
};
// Trace output of one host call: what a run's budget of one-byte traces would write.
constexpr uint32_t SCRIPT_HOST_CALL_TRACE_BYTES = 0x200000;

struct CodeRegion;

struct ScriptRuntime {
    RuntimeContext* context;    // borrowed
    void* player;               // the player that embeds this record; given to finalisers
    const ScriptHooks* hooks;   // borrowed; may be null
    ScriptObject* global;       // the global object; one reference
    ScriptObject* all_objects;  // newest first
    uint32_t object_count;
    // The instance classes `new` found along prototype chains are remembered on the objects of
    // those chains (ScriptObject::chain_class) for as long as their stamp equals this epoch; a
    // change to the __proto__ or constructor link of a stamped object starts a new epoch.
    uint32_t chain_epoch;
    PtrArray functions;  // every live ScriptFunction (borrowed)
    // The open code regions (script_function.h), sorted by their first byte; a heap block.
    CodeRegion** code_regions;
    uint32_t code_region_count;
    uint32_t code_region_capacity;
    ScriptBuiltins builtins;
    uint8_t use_codepage;  // System.useCodepage
    uint8_t aborted;       // the player is marked aborted: no further script runs
    uint8_t marking;       // a mark pass is draining its work list
    uint8_t releasing;     // object destructions are being run
    int32_t call_depth;
    // Every run (a frame block, a function body, a handler, a With or Try part) has an action
    // budget of its own, which its actions alone spend. One bound covers the interpreter's work of
    // a host call (a frame step, an event, one entry of the player API): every action of every
    // run by its weight, which stops a loop of calls to a looping function, whose run budgets
    // would otherwise multiply. Under both, the host call may use only so much of the thread's CPU
    // time, which stops everything else (natives, host commands, layout, drawing). `action_budget` is what the running code may still decode before one of them
    // needs a look (the smallest of the run's budget, the host call's bound and the work until the
    // clock is read again), counted down by the interpreter; the actions since `budget_granted`
    // (its value when last set) are taken off all three whenever the loop looks (vm.cpp).
    uint32_t action_budget;
    uint32_t budget_granted;
    // Units the actions decoded since the last settling weigh beyond one each (vm.h), and what
    // the runs started meanwhile cost.
    uint32_t action_work;
    uint32_t run_budget;
    uint32_t host_work_left;
    uint32_t clock_work_left;
    // Work between two looks at the clock (vm.cpp), kept to about a millisecond of CPU time, and
    // the thread CPU time at the last look.
    uint32_t clock_stride;
    uint64_t clock_looked_ns;
    // Set by the host (px_player_set_host_call_limits): the bound a host call starts with, in
    // units (runtime_context.h), and the thread CPU time it may use (0: no time limit).
    uint32_t host_work_limit;
    uint32_t host_cpu_limit_ms;
    // Thread CPU time, in nanoseconds, at which the open host call has used its time.
    uint64_t host_cpu_deadline_ns;
    // Bytes the open host call may still trace (SCRIPT_HOST_CALL_TRACE_BYTES when it starts).
    uint32_t trace_bytes_left;
    int32_t host_calls;     // host calls open (script_runtime_begin_host_call)
    int32_t run_depth;      // interpreter runs active on the native stack
    LiteralCache literals;  // strings of inline Push literals, shared across runs
    // Clips that lost their display object so far. An embedder that reports every such removal
    // (script_runtime_note_clip_removed) sets clip_removals_counted: the interpreter then asks
    // whether its target is still live only after the count moved, not at every action.
    uint32_t clip_removals;
    uint8_t clip_removals_counted;
    ScriptObject* mark_work;        // objects marked but not yet scanned
    ScriptObject* release_pending;  // objects at count 0 waiting for destruction
    int32_t abort_reason;           // negative reason stored when the player was marked aborted
    uint8_t stopped_by;             // the ScriptLimit a -19 abort met (SCRIPT_LIMIT_NONE before one)
    // The loop whose look the net stopped (WorkMeter::Loop; null: none named, or no such stop), and
    // the loop at whose look a test makes the net fall due (script_runtime_stop_at_loop), after
    // letting stop_at_loop_passes of its looks pass.
    const char* stopped_loop;
    const char* stop_at_loop;
    uint32_t stop_at_loop_passes;
    uint8_t abort_notify_suppressed;  // while set, marking aborted does not notify the host
    RandomState random;               // the player's generator (RandomNumber); seeded by its creator
    GlobalTimers* timers;             // the stage's setInterval/setTimeout list; borrowed, null without a stage
    uint8_t render_after_event;       // updateAfterEvent: render once the dispatched mouse event is handled
    // Minutes east of UTC that Date converts local time by: 0 in a bare runtime, 540 (Korea) in a
    // new player, changed by the host through px_player_set_timezone_offset.
    int16_t timezone_offset;
    // The classes-layer steps of the _global build; borrowed, null leaves them out.
    const GlobalClassRoutines* class_routines;
};

// The stop of a native loop by its steps (WorkMeter): `steps` more of them count towards the work
// between two looks at the thread's CPU clock, whose stride follows the time a stride takes, so
// the clock is read about once a millisecond however long each step takes. True when the player is aborted, or the host call in progress has used
// its CPU time, in which case the player is marked aborted (-19) with the net as its stop; outside
// any host call or run there is no time to spend and only an abort stops.
//
// `loop` names the loop whose steps these are (WorkMeter::Loop; null: none); a stop names it in
// `stopped_loop`, and a look of the loop named by script_runtime_stop_at_loop stops as the net.
bool script_clock_steps(ScriptRuntime* runtime, uint32_t steps, const char* loop = nullptr);

// For tests of the looks: from now on the first look of the loop named `loop` (WorkMeter::Loop)
// in any host call or run after `passes` of its looks went by finds the net spent, whatever the
// clock says, so a test shows that this very loop looks at the net, and what a stop at a given
// point of it leaves, on any machine (null: no such stop). Loops are told apart by their names'
// texts.
void script_runtime_stop_at_loop(ScriptRuntime* runtime, const char* loop, uint32_t passes = 0);

// A host call (a frame step, an event, an entry of the player API) starts and ends: the outermost
// one gives the work bound and the CPU time of a host call afresh. Calls nest; a run started
// outside any host call (the host calling a script function through the extension API) is a host
// call of its own.
void script_runtime_begin_host_call(ScriptRuntime* runtime);
void script_runtime_end_host_call(ScriptRuntime* runtime);

// The interpreter's nesting: runs, script calls and host calls in progress, the version rules
// in force and whether a loader keeps abort notices back. A fault that unwinds a step without its
// exits leaves them as they were where it struck; the host puts back what it saw before the step,
// so later runs start with fresh budgets, calls are not refused for a depth that no longer exists
// and a later fatal error reaches the host although a loader's parse was cut short.
struct ScriptNesting {
    int32_t run_depth;
    int32_t call_depth;
    int32_t host_calls;
    int32_t version;
    uint8_t abort_notify_suppressed;
};
ScriptNesting script_runtime_nesting(const ScriptRuntime* runtime);
void script_runtime_restore_nesting(ScriptRuntime* runtime, const ScriptNesting& nesting);

void script_runtime_init(ScriptRuntime* runtime, RuntimeContext* context, void* player, const ScriptHooks* hooks);
// Releases the builtins' references, the global object and the shared literal strings; objects
// that only cycles keep alive remain until a collection (the player destroys its heap afterwards).
void script_runtime_clear_builtins(ScriptRuntime* runtime);
void script_runtime_set_global(ScriptRuntime* runtime, ScriptObject* global);
// Stores one of the builtins' object slots (one reference taken, the old one released).
void script_runtime_set_builtin(ScriptObject** slot, ScriptObject* o);

// A clip lost its display object (removed from the stage or its level unloaded).
inline void script_runtime_note_clip_removed(ScriptRuntime* runtime) { runtime->clip_removals += 1; }

// Scoped nesting guard for script calls: enter() is false once the limit is reached.
class ScriptCallDepth {
public:
    explicit ScriptCallDepth(ScriptRuntime* runtime) : runtime_(runtime) {}
    ~ScriptCallDepth() {
        if (entered_) runtime_->call_depth -= 1;
    }
    ScriptCallDepth(const ScriptCallDepth&) = delete;
    ScriptCallDepth& operator=(const ScriptCallDepth&) = delete;
    bool enter() {
        if (runtime_ == nullptr || runtime_->call_depth >= SCRIPT_CALL_DEPTH_LIMIT) return false;
        runtime_->call_depth += 1;
        entered_ = true;
        return true;
    }

private:
    ScriptRuntime* runtime_;
    bool entered_ = false;
};
