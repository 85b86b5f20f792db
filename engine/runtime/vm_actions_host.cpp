// Timeline, clip and host actions: Trace, the target actions, frame navigation, waiting for
// frames, properties by index, duplicating and removing clips, dragging, URL requests, device
// commands, quality, sound and time. Everything that needs a clip, the display list or the host
// goes through the runtime's VmClipHooks; without them (a bare runtime) each action pops exactly
// what it pops and changes nothing, pushing undefined where it pushes a result.
#include <cstring>

#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"
#include "runtime/vm_clip_hooks.h"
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
    // A host call writes at most about two megabytes of trace (its lines with their prefix and
    // break), so a script that traces in a loop, or frames that Call each other, stop there however
    // much work the host call may still do. The line's bytes are steps toward the CPU-time net: a
    // line that comes after the net is spent, or that would pass the trace's bound, is not written,
    // and the action stops the player as the next one would.
    const uint32_t n = text.get()->length;
    const uint32_t prefix = sizeof(kTracePrefix) - 1;
    ScriptRuntime* rt = run->runtime;
    if (script_clock_steps(rt, n + 1)) return;
    if (uint64_t{n} + prefix + 1 > rt->trace_bytes_left) {
        rt->stopped_by = SCRIPT_LIMIT_TRACE_BYTES;
        vm_abort(rt, VM_ABORT_ACTION_LIMIT);
        return;
    }
    rt->trace_bytes_left -= n + prefix + 1;
    // The line is assembled here rather than formatted: content text is never a format string.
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
// Frames and waiting

namespace {

const VmClipHooks* clip_hooks(const VmRun* run) {
    const ScriptHooks* h = run->runtime->hooks;
    return h != nullptr ? h->clip_actions : nullptr;
}

// The current target's timeline; false when there is no target or it is no MovieClip.
bool target_frames(VmRun* run, const VmClipHooks** hooks, uint32_t* current, uint32_t* count) {
    *hooks = clip_hooks(run);
    uint32_t loaded = 0;
    return *hooks != nullptr && (*hooks)->frame_info != nullptr && run->target != nullptr &&
           (*hooks)->frame_info(run->target, current, count, &loaded);
}

void goto_frame(const VmClipHooks* h, ScriptObject* clip, uint32_t frame) {
    if (h->goto_frame != nullptr) h->goto_frame(clip, frame);
}

// GotoFrame2, Call and WaitForFrame2 name a frame as "path:frame" (or a frame of the current
// target): the clip and the 0-based frame, VM_FRAME_NOT_FOUND when it names none. `text` is cut in
// place.
ScriptObject* split_frame(VmRun* run, const VmClipHooks* h, char* text, uint32_t* frame) {
    *frame = VM_FRAME_NOT_FOUND;
    if (run->target == nullptr || h->split_variable == nullptr) return nullptr;
    const char* part = nullptr;
    const int32_t version = static_cast<int32_t>(run->context->profile.flags & PROFILE_VERSION_MASK);
    ScriptObject* clip = h->split_variable(run->target, text, &part, version);
    if (clip != nullptr && part != nullptr && h->find_frame != nullptr) *frame = h->find_frame(clip, part, 0);
    return clip;
}

// The wait-for-frame test against the run's root clip: skip when the frame is not loaded yet.
void wait_for_frame(VmRun* run, const VmClipHooks* h, uint32_t frame, uint8_t skip) {
    uint32_t current = 0;
    uint32_t count = 0;
    uint32_t loaded = 0;
    if (h == nullptr || h->frame_info == nullptr || run->root == nullptr ||
        !h->frame_info(run->root, &current, &count, &loaded)) {
        return;
    }
    if (count != 0 && frame >= count) frame = count - 1;
    if (loaded <= frame) run->skip = skip;
}

}  // namespace

void vm_action_next_frame(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = nullptr;
    uint32_t current = 0;
    uint32_t count = 0;
    if (!target_frames(run, &h, &current, &count)) return;
    if (current + 1 >= count) {
        if (h->stop != nullptr) h->stop(run->target);
    } else {
        goto_frame(h, run->target, current + 1);
    }
}

void vm_action_previous_frame(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = nullptr;
    uint32_t current = 0;
    uint32_t count = 0;
    if (!target_frames(run, &h, &current, &count)) return;
    if (current == 0) {
        if (h->stop != nullptr) h->stop(run->target);
    } else {
        goto_frame(h, run->target, current - 1);
    }
}

void vm_action_play(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && h->play != nullptr && run->target != nullptr) h->play(run->target);
}

void vm_action_stop(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && h->stop != nullptr && run->target != nullptr) h->stop(run->target);
}

void vm_action_goto_frame(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint16_t frame = 0;
    if (!vm_read_u16(data, length, &pos, &frame)) return;
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && run->target != nullptr) goto_frame(h, run->target, frame);
}

void vm_action_go_to_label(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    const char* label = nullptr;
    uint32_t label_length = 0;
    if (!vm_read_cstr(data, length, &pos, &label, &label_length)) return;
    const VmClipHooks* h = clip_hooks(run);
    if (h == nullptr || h->find_frame == nullptr || run->target == nullptr) return;
    const uint32_t frame = h->find_frame(run->target, label, 1);
    if (frame != VM_FRAME_NOT_FOUND) goto_frame(h, run->target, frame);
}

void vm_action_goto_frame2(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint8_t flags = 0;
    uint16_t bias = 0;
    if (!vm_read_u8(data, length, &pos, &flags)) {
        vm_pop_discard(run->x);
        return;
    }
    if ((flags & 0x2) != 0 && !vm_read_u16(data, length, &pos, &bias)) bias = 0;
    CStringGuard text(vm_pop_cstring(run->x));
    const VmClipHooks* h = clip_hooks(run);
    if (!text || h == nullptr) return;
    uint32_t frame = VM_FRAME_NOT_FOUND;
    ScriptObject* clip = split_frame(run, h, text.get(), &frame);
    if (clip == nullptr) return;
    if (frame != VM_FRAME_NOT_FOUND) {
        if ((flags & 0x2) != 0) frame = (frame + bias) & 0xFFFFu;
        goto_frame(h, clip, frame);
    }
    if ((flags & 0x1) != 0 && h->play != nullptr) h->play(clip);
}

void vm_action_call(VmRun* run, const uint8_t*, uint32_t) {
    CStringGuard text(vm_pop_cstring(run->x));
    const VmClipHooks* h = clip_hooks(run);
    if (!text || h == nullptr || h->call_frame == nullptr) return;
    uint32_t frame = VM_FRAME_NOT_FOUND;
    ScriptObject* clip = split_frame(run, h, text.get(), &frame);
    if (clip != nullptr && frame != VM_FRAME_NOT_FOUND) h->call_frame(clip, frame);
}

void vm_action_wait_for_frame(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint16_t frame = 0;
    uint8_t skip = 0;
    if (!vm_read_u16(data, length, &pos, &frame) || !vm_read_u8(data, length, &pos, &skip)) return;
    wait_for_frame(run, clip_hooks(run), frame, skip);
}

void vm_action_wait_for_frame2(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint8_t skip = 0;
    const bool has_skip = vm_read_u8(data, length, &pos, &skip);
    CStringGuard text(vm_pop_cstring(run->x));
    const VmClipHooks* h = clip_hooks(run);
    if (!has_skip || !text || h == nullptr) return;
    uint32_t frame = VM_FRAME_NOT_FOUND;
    split_frame(run, h, text.get(), &frame);
    wait_for_frame(run, h, frame, skip);
}

// ---------------------------------------------------------------------------------------------
// Clip properties and clips

namespace {

// A property index the action pops; one outside the table's byte range is an unknown index (which
// reads as 0 and writes nothing), not its low byte.
uint8_t property_index_of(int32_t index) {
    return index >= 0 && index < 0xFF ? static_cast<uint8_t>(index) : static_cast<uint8_t>(0xFF);
}

// The clip a target text names from the current target; borrowed.
ScriptObject* resolve_from_target(VmRun* run, const VmClipHooks* h, const ScriptValue* text) {
    if (h == nullptr || h->value_to_clip == nullptr || run->target == nullptr) return nullptr;
    return h->value_to_clip(run->target, text);
}

}  // namespace

void vm_action_get_property(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    const int32_t index = vm_pop_int(x);
    ValueGuard text;
    vm_pop_value(x, text.get());
    const VmClipHooks* h = clip_hooks(run);
    ScriptObject* clip = resolve_from_target(run, h, text.get());
    ValueGuard result;
    if (clip != nullptr && h->get_property != nullptr) h->get_property(clip, property_index_of(index), result.get());
    vm_push_value(x, result.get());
}

void vm_action_set_property(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ValueGuard value;
    vm_pop_value(x, value.get());
    const int32_t index = vm_pop_int(x);
    ValueGuard text;
    vm_pop_value(x, text.get());
    const VmClipHooks* h = clip_hooks(run);
    ScriptObject* clip = resolve_from_target(run, h, text.get());
    if (clip != nullptr && h->set_property != nullptr) h->set_property(clip, property_index_of(index), value.get());
}

void vm_action_clone_sprite(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    const int32_t depth = vm_pop_int(x);
    StringRef name(vm_pop_string(x));
    ValueGuard source;
    vm_pop_value(x, source.get());
    if (depth < 0) return;
    const VmClipHooks* h = clip_hooks(run);
    ScriptObject* clip = resolve_from_target(run, h, source.get());
    if (clip != nullptr && h->duplicate != nullptr) {
        // The depth is taken as it stands: compilers of this action already raised a script
        // depth by 16384.
        h->duplicate(clip, name.get(), static_cast<uint32_t>(depth));
    }
}

void vm_action_remove_sprite(VmRun* run, const uint8_t*, uint32_t) {
    ValueGuard text;
    vm_pop_value(run->x, text.get());
    const VmClipHooks* h = clip_hooks(run);
    ScriptObject* clip = resolve_from_target(run, h, text.get());
    if (clip != nullptr && h->remove != nullptr) h->remove(clip);
}

void vm_action_start_drag(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ValueGuard target;
    vm_pop_value(x, target.get());
    const int lock = vm_pop_bool(x);
    const int constrain = vm_pop_bool(x);
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The constraint rectangle is on the stack only when the constrain flag is true.
    if (constrain != 0) {
        y2 = vm_pop_float(x);
        x2 = vm_pop_float(x);
        y1 = vm_pop_float(x);
        x1 = vm_pop_float(x);
    }
    const VmClipHooks* h = clip_hooks(run);
    ScriptObject* clip = resolve_from_target(run, h, target.get());
    if (clip != nullptr && h->drag_start != nullptr) h->drag_start(clip, lock, constrain, x1, y1, x2, y2);
}

void vm_action_end_drag(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && h->drag_end != nullptr) h->drag_end(run->runtime);
}

// ---------------------------------------------------------------------------------------------
// Requests and host

void vm_action_get_url(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    const char* url = nullptr;
    const char* window = nullptr;
    uint32_t n = 0;
    if (!vm_read_cstr(data, length, &pos, &url, &n) || !vm_read_cstr(data, length, &pos, &window, &n)) return;
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && h->get_url != nullptr && run->target != nullptr) h->get_url(run->target, 0x100, url, window);
}

void vm_action_get_url2(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint8_t flags = 0;
    const bool has_flags = vm_read_u8(data, length, &pos, &flags);
    CStringGuard window(vm_pop_cstring(run->x));
    CStringGuard url(vm_pop_cstring(run->x));
    const VmClipHooks* h = clip_hooks(run);
    if (!has_flags || !window || !url || h == nullptr || h->get_url == nullptr || run->target == nullptr) return;
    h->get_url(run->target, flags, url.get(), window.get());
}

// The count includes the command name: a count of 0 pops nothing more and answers nothing, n pops
// the command and n - 1 arguments.
void vm_action_fscommand2(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && h->fscommand2 != nullptr) {
        h->fscommand2(x, run->target);
        return;
    }
    const int32_t count = vm_pop_int(x);
    if (count < 1) return;
    vm_pop_discard_count(x, count);
    vm_push_undefined(x);
}

void vm_action_toggle_quality(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && h->toggle_quality != nullptr) h->toggle_quality(run->runtime);
}

void vm_action_stop_sounds(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = clip_hooks(run);
    if (h != nullptr && h->stop_sounds != nullptr) h->stop_sounds(run->runtime);
}

// Milliseconds since the current content was loaded.
void vm_action_get_time(VmRun* run, const uint8_t*, uint32_t) {
    const VmClipHooks* h = clip_hooks(run);
    const uint32_t loaded = h != nullptr && h->content_load_time != nullptr ? h->content_load_time(run->runtime) : 0;
    const uint32_t now = host_seam_time_ms(run->context->host);
    // The engine's clock has bit 31 cleared: the difference is taken on 31 bits, whichever way the
    // load time was read.
    vm_push_int(run->x, static_cast<int32_t>((now - loaded) & 0x7FFFFFFFu));
}
