// Host events to content. Version 6 and later: the broadcaster that ExtendedEvents holds under
// the event's name calls every listener's onEvent with the arguments. Older content: the root
// timeline runs the frame labelled "event@" + name. Events nest (a host may send one from inside a
// callback); the outermost one runs the action queues and renders before it returns.
#include <cstring>

#include "player/host_shims.h"
#include "api/player_api_internal.h"
#include "classes/movieclip_object.h"
#include "lumiq/lq_core.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

namespace {

constexpr char kEventLabelPrefix[] = "event@";
// Events carry at most this many texts; more would only come from a broken host.
constexpr int32_t kMaxEventTexts = 64;

// A frame run of mode 2: the commands of the frame, as a goto would run them.
constexpr int kRunFrameMode = 2;

// After an outermost event: the host sees its effect at once.
void finish_outermost(lqCore* player) {
    if (player->api_depth != 1 || player->stage == nullptr || player_is_aborted(player)) return;
    stage_run_action_queues(player->stage, 0);
    if (player->stage->first_step_pending == 0) stage_render(player->stage);
}

// values[0] is the event's name; on return it has become "onEvent". True when a listener took it.
bool dispatch_extended_event(lqCore* player, int32_t count, ScriptValue* values) {
    ScriptObject* global = player->runtime.global;
    if (global == nullptr || count < 1 || values[0].tag != VALUE_STRING) return false;
    ScriptValue events = value_undefined();
    ScriptValue broadcaster = value_undefined();
    bool taken = false;
    if (object_get_member(global, global, "ExtendedEvents", &events, nullptr) != 0 && events.tag == VALUE_OBJECT &&
        object_get_member(events.object, events.object, string_bytes(values[0].string), &broadcaster, nullptr) != 0 &&
        broadcaster.tag == VALUE_OBJECT) {
        value_set_cstring(&values[0], "onEvent", &player->context);
        ScriptValue result = value_undefined();
        object_call_method_args(broadcaster.object, "broadcastMessage", count, values, &result);
        taken = value_to_bool(&result, &player->context) != 0;
        value_release(&result);
    }
    value_release(&broadcaster);
    value_release(&events);
    if (taken) finish_outermost(player);
    return taken;
}

// True when the root timeline has the label "event@" + name (its frame has then run).
bool dispatch_event_label(lqCore* player, const char* name) {
    MovieStream* root = api_root_movie(player->stage);
    if (root == nullptr || root->root_sprite == nullptr || root->root_script == nullptr || name == nullptr) {
        return false;
    }
    const size_t n = std::strlen(name);
    auto* label = static_cast<char*>(heap_alloc(player_heap(player), sizeof(kEventLabelPrefix) + n));
    if (label == nullptr) return false;
    std::memcpy(label, kEventLabelPrefix, sizeof(kEventLabelPrefix) - 1);
    std::memcpy(label + sizeof(kEventLabelPrefix) - 1, name, n + 1);
    const uint16_t frame = frame_find(root->root_sprite, label, 1);
    heap_free_block(label);
    if (frame == FRAME_NOT_FOUND) return false;
    if (MovieClipObject* clip = movieclip_object_from(root->root_script)) clip_run_frame(clip, frame, kRunFrameMode);
    finish_outermost(player);
    return true;
}

// The checks of every event function before it enters; *nowhere when there is no root movie or
// it has not run its first step yet (the event then answers 0 and does nothing).
int32_t event_check(lqCore* player, int32_t count, bool* nowhere) {
    *nowhere = false;
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (count < 1 || count > kMaxEventTexts) return PX_BAD_ARGUMENT;
    if (api_root_movie(player->stage) == nullptr || player->stage->first_step_pending != 0) *nowhere = true;
    return PX_OK;
}

int32_t root_version(lqCore* player) {
    MovieStream* root = api_root_movie(player->stage);
    return root != nullptr ? root->version : -1;
}

// Sends UTF-8 texts (null entries stay undefined) to version 6+ content: PX_OK taken,
// PX_EVENT_NOT_TAKEN, or PX_OUT_OF_MEMORY. The caller exits the engine call.
int32_t send_utf8(lqCore* player, int32_t count, const char* const* texts) {
    auto* values = static_cast<ScriptValue*>(heap_alloc(player_heap(player), sizeof(ScriptValue) * count));
    if (values == nullptr) return PX_OUT_OF_MEMORY;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = value_undefined();
        if (texts[i] != nullptr) value_set_cstring(&values[i], texts[i], &player->context);
    }
    const bool taken = dispatch_extended_event(player, count, values);
    for (int32_t i = 0; i < count; ++i) value_release(&values[i]);
    heap_free_block(values);
    return taken ? PX_OK : PX_EVENT_NOT_TAKEN;
}

// Per-text buffers of one event in the engine heap. Released before the engine call is left:
// leaving may delete the player, and its heap with it.
struct TextBuffers {
    TextBuffers(lqCore* p, int32_t n) : count(n) {
        texts = static_cast<char**>(heap_alloc_zeroed(player_heap(p), sizeof(char*) * n));
    }
    void release(bool owned) {
        if (texts == nullptr) return;
        for (int32_t i = 0; owned && i < count; ++i) heap_free_block(texts[i]);
        heap_free_block(texts);
        texts = nullptr;
    }
    int32_t count;
    char** texts;
};

}  // namespace

int32_t px_player_send_event(lqCore* player, int32_t count, const char* const* native_texts) {
    bool nowhere = false;
    if (const int32_t rc = event_check(player, count, &nowhere); rc != PX_OK) return rc;
    if (native_texts == nullptr) return PX_BAD_ARGUMENT;
    if (nowhere) return PX_OK;
    api_enter(player);
    if (root_version(player) < 6) {
        return api_exit(player, dispatch_event_label(player, native_texts[0]) ? PX_OK : PX_EVENT_NOT_TAKEN);
    }
    TextBuffers utf8(player, count);
    if (utf8.texts == nullptr) return api_exit(player, PX_OUT_OF_MEMORY);
    for (int32_t i = 0; i < count; ++i) {
        if (native_texts[i] == nullptr) continue;
        uint32_t capacity = 0;
        host_native_to_utf8(player, native_texts[i], static_cast<uint32_t>(std::strlen(native_texts[i])),
                            &utf8.texts[i], &capacity);
    }
    const int32_t result = send_utf8(player, count, utf8.texts);
    utf8.release(true);
    return api_exit(player, result);
}

int32_t px_player_send_event_w(lqCore* player, int32_t count, const char16_t* const* texts) {
    bool nowhere = false;
    if (const int32_t rc = event_check(player, count, &nowhere); rc != PX_OK) return rc;
    if (texts == nullptr) return PX_BAD_ARGUMENT;
    if (nowhere) return PX_OK;
    api_enter(player);
    TextBuffers converted(player, count);
    if (converted.texts == nullptr) return api_exit(player, PX_OUT_OF_MEMORY);
    const bool modern = root_version(player) >= 6;
    for (int32_t i = 0; i < count && (modern || i == 0); ++i) {
        if (texts[i] == nullptr) continue;
        uint32_t n = 0;
        while (texts[i][n] != 0) ++n;
        uint32_t capacity = 0;
        if (modern) {
            engine_utf16_to_utf8(player, texts[i], n, &converted.texts[i], &capacity);
        } else {
            host_utf16_to_native(player, texts[i], n, &converted.texts[i], &capacity);
        }
    }
    int32_t result = PX_EVENT_NOT_TAKEN;
    if (!modern) {
        if (converted.texts[0] != nullptr && dispatch_event_label(player, converted.texts[0])) result = PX_OK;
    } else {
        result = send_utf8(player, count, converted.texts);
    }
    converted.release(true);
    return api_exit(player, result);
}

int32_t lqCore_sendEvent(lqCore* player, int32_t count, _lqString* texts) {
    bool nowhere = false;
    if (const int32_t rc = event_check(player, count, &nowhere); rc != PX_OK) return rc;
    if (texts == nullptr) return PX_BAD_ARGUMENT;
    if (nowhere) return PX_OK;
    api_enter(player);
    if (root_version(player) < 6) {
        const bool taken = lqCore_convertStringToNative(player, &texts[0]) != 0 &&
                           dispatch_event_label(player, static_cast<const char*>(texts[0].text));
        if (player->deferred_delete != 0) lqCore_freeString(player, &texts[0]);
        return api_exit(player, taken ? PX_OK : PX_EVENT_NOT_TAKEN);
    }
    TextBuffers views(player, count);
    if (views.texts == nullptr) return api_exit(player, PX_OUT_OF_MEMORY);
    // The records keep their converted buffers (the caller frees owned ones); the views only
    // point into them.
    for (int32_t i = 0; i < count; ++i) {
        if (lqCore_convertStringToUTF8(player, &texts[i]) != 0) views.texts[i] = static_cast<char*>(texts[i].text);
    }
    const int32_t result = send_utf8(player, count, views.texts);
    views.release(false);
    // A player deleted during the event goes with its heap when this call ends: the converted
    // buffers are given back now, so the caller is left no buffer of a heap that no longer exists.
    if (player->deferred_delete != 0) {
        for (int32_t i = 0; i < count; ++i) lqCore_freeString(player, &texts[i]);
    }
    return api_exit(player, result);
}
