// Timeline, clip and host actions: Trace, the target actions, and the actions that drive clips,
// drags, requests and the host.
//
// Trace and the two target actions are complete. The others need the player core (clips with
// frames, the display list, drags, the request service, quality and sound); until it exists they
// behave as with no target clip: they pop exactly the operands the action pops, release them and
// change nothing (pushing undefined where the action pushes a result).
#include <cstring>

#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"
#include "runtime/vm_stack.h"

namespace {

constexpr char kTracePrefix[] = "<Trace> ";

}  // namespace

void vm_action_trace(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    const HostSeam* host = run->context->host;
    if (host == nullptr || host->debug_out == nullptr) {
        vm_pop_discard(x);
        return;
    }
    ValueGuard v;
    vm_pop_value(x, v.get());
    StringRef text;
    // Undefined (and an empty stack) trace as "undefined" whatever the version's text for it.
    if (v->tag == VALUE_UNDEFINED) {
        text.reset(string_from_cstr("undefined", run->context->heap));
    } else {
        text.reset(value_to_string(v.get(), run->context));
    }
    if (!text) return;
    const ScriptHooks* hooks = run->runtime->hooks;
    if ((run->context->profile.flags & PROFILE_UTF8) != 0 && hooks != nullptr && hooks->utf8_to_native != nullptr) {
        ScriptString* native = hooks->utf8_to_native(run->runtime, text.get());
        if (native != nullptr) text.reset(native);
    }
    // The line is assembled here rather than formatted: content text is never a format string.
    const uint32_t prefix = sizeof(kTracePrefix) - 1;
    const uint32_t n = text.get()->length;
    auto* line = static_cast<char*>(heap_alloc(run->context->heap, size_t{prefix} + n + 1));
    if (line == nullptr) return;
    std::memcpy(line, kTracePrefix, prefix);
    std::memcpy(line + prefix, string_bytes(text.get()), n);
    line[prefix + n] = '\0';
    host_seam_debug_out(host, line);
    heap_free_block(line);
}

// ---------------------------------------------------------------------------------------------
// Targets

void vm_action_set_target(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    const char* path = nullptr;
    uint32_t path_length = 0;
    if (!vm_read_cstr(data, length, &pos, &path, &path_length)) return;
    // Paths resolve from the run's clip, not from a target an earlier SetTarget chose.
    ScriptObject* target = run->clip;
    if (path_length != 0) {
        const ScriptHooks* hooks = run->runtime->hooks;
        target = hooks != nullptr && hooks->resolve_target != nullptr && run->clip != nullptr
                     ? hooks->resolve_target(run->runtime, run->clip, path)
                     : nullptr;
    }
    vm_run_set_target(run, target);
}

void vm_action_set_target2(VmRun* run, const uint8_t*, uint32_t) {
    vm_run_set_target(run, vm_pop_target(run->x, run->clip));
}

// ---------------------------------------------------------------------------------------------
// Frames and waiting (the clip's frame operations come with the player core)

void vm_action_next_frame(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_previous_frame(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_play(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_stop(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_goto_frame(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_go_to_label(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_goto_frame2(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard(run->x); }
void vm_action_call(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard(run->x); }
// With the whole movie in memory and no loaded-frame counts to compare yet, every frame counts as
// loaded: nothing is skipped.
void vm_action_wait_for_frame(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_wait_for_frame2(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard(run->x); }

// ---------------------------------------------------------------------------------------------
// Clip properties and clips

void vm_action_get_property(VmRun* run, const uint8_t*, uint32_t) {
    vm_pop_discard_count(run->x, 2);
    vm_push_undefined(run->x);
}
void vm_action_set_property(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard_count(run->x, 3); }
void vm_action_clone_sprite(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard_count(run->x, 3); }
void vm_action_remove_sprite(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard(run->x); }

void vm_action_start_drag(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    vm_pop_discard(x);  // target
    vm_pop_discard(x);  // lock centre
    // The constraint rectangle is on the stack only when the constrain flag is true.
    if (vm_pop_bool(x) != 0) vm_pop_discard_count(x, 4);
}
void vm_action_end_drag(VmRun*, const uint8_t*, uint32_t) {}

// ---------------------------------------------------------------------------------------------
// Requests and host

void vm_action_get_url(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_get_url2(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard_count(run->x, 2); }

// The device commands' dispatch pops the count, the command and that many arguments and pushes
// the command's result; without it no command has a handler, which answers undefined.
void vm_action_fscommand2(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    const int32_t count = vm_pop_int(x);
    vm_pop_discard(x);
    vm_pop_discard_count(x, count);
    vm_push_undefined(x);
}

void vm_action_toggle_quality(VmRun*, const uint8_t*, uint32_t) {}
void vm_action_stop_sounds(VmRun*, const uint8_t*, uint32_t) {}

// Milliseconds of the host clock; the offset of the content's load time comes with the player,
// which records it when content opens.
void vm_action_get_time(VmRun* run, const uint8_t*, uint32_t) {
    vm_push_int(run->x, static_cast<int32_t>(host_seam_time_ms(run->context->host)));
}
