// Host events of the player API: a name and arguments the application sends to the content.
// Content of version 6 and later hears them through the ExtendedEvents object (the broadcaster
// named by the event calls its listeners' onEvent with the arguments); earlier content runs the
// root frame labelled "event@" followed by the name.
#include <cstring>

#include "player/host_shims.h"
#include "api/player_api_internal.h"
#include "classes/movieclip_object.h"
#include "lumiq/player_api.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

namespace {

constexpr char kEventLabelPrefix[] = "event@";
// The label text has room for this many bytes of event name.
constexpr size_t kMaxEventName = 250;

// The event's values, released together.
class EventValues {
public:
    EventValues(lqCore* player, int32_t count) : count_(count) {
        values_ = static_cast<ScriptValue*>(heap_alloc(player_heap(player), sizeof(ScriptValue) * count));
        for (int32_t i = 0; values_ != nullptr && i < count; ++i) values_[i] = value_undefined();
    }
    ~EventValues() {
        if (values_ == nullptr) return;
        for (int32_t i = 0; i < count_; ++i) value_release(&values_[i]);
        heap_free_block(values_);
    }
    EventValues(const EventValues&) = delete;
    EventValues& operator=(const EventValues&) = delete;
    ScriptValue* get() { return values_; }
    // Stores a UTF-8 text (an engine-heap block, freed here) as value i; it stays undefined when
    // the conversion gave nothing for a text that had something.
    void set_utf8(lqCore* player, int32_t i, char* text, uint32_t length, bool source_empty) {
        if (text != nullptr && (length != 0 || source_empty)) {
            if (ScriptString* s = string_new(text, length, player_heap(player))) {
                value_set_string(&values_[i], s);
                string_release(s);
            }
        }
        heap_free_block(text);
    }

private:
    int32_t count_;
    ScriptValue* values_ = nullptr;
};

// The run-and-render that makes an event's effect visible at once, when this is the outermost
// engine call.
void finish_outermost(lqCore* player) {
    if (player->api_depth != 1 || player->stage == nullptr) return;
    stage_run_action_queues(player->stage, 0);
    stage_render(player->stage);
}

// True when a handler took the event.
bool dispatch_extended_event(lqCore* player, int32_t count, ScriptValue* values) {
    ScriptObject* global = player->runtime.global;
    if (global == nullptr || values[0].tag != VALUE_STRING) return false;
    ValueGuard events;
    object_get_member(global, global, "ExtendedEvents", events.get(), nullptr);
    if (events.get()->tag != VALUE_OBJECT) return false;
    ValueGuard broadcaster;
    object_get_member(events.get()->object, events.get()->object, string_bytes(values[0].string), broadcaster.get(),
                      nullptr);
    if (broadcaster.get()->tag != VALUE_OBJECT) return false;
    value_release(&values[0]);
    values[0] = value_undefined();
    value_set_cstring(&values[0], "onEvent", &player->context);
    ValueGuard result;
    object_call_method_args(broadcaster.get()->object, "broadcastMessage", count, values, result.get());
    const bool taken = value_to_bool(result.get(), &player->context) != 0;
    finish_outermost(player);
    return taken;
}

// True when the root timeline has the frame "event@" + name and ran it.
bool dispatch_event_label(lqCore* player, const char* name) {
    MovieStream* root = api_root_movie(player->stage);
    if (root == nullptr || root->root_sprite == nullptr || name == nullptr) return false;
    const size_t n = std::strlen(name);
    if (n > kMaxEventName) return false;
    char label[sizeof kEventLabelPrefix + kMaxEventName];
    std::memcpy(label, kEventLabelPrefix, sizeof kEventLabelPrefix - 1);
    std::memcpy(label + sizeof kEventLabelPrefix - 1, name, n + 1);
    const uint16_t frame = frame_find(root->root_sprite, label, 1);
    if (frame == FRAME_NOT_FOUND) return false;
    if (MovieClipObject* clip = movieclip_object_from(root->root_script)) clip_run_frame(clip, frame, CLIP_FRAME_ACTIONS);
    finish_outermost(player);
    return true;
}

// The entry rule of events: the usual checks, then nothing to do (0) before the content can
// hear anything.
int32_t event_check(lqCore* player, int32_t count, const void* texts) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (count < 1 || texts == nullptr) return PX_BAD_ARGUMENT;
    return PX_OK;
}

bool event_heard(const lqCore* player) {
    return api_root_movie(player->stage) != nullptr && player->stage->first_step_pending == 0;
}

bool modern_content(const lqCore* player) { return api_root_movie(player->stage)->version >= 6; }

uint32_t text_length(const char* t) { return static_cast<uint32_t>(std::strlen(t)); }
uint32_t text_length(const char16_t* t) {
    uint32_t n = 0;
    while (t[n] != 0) ++n;
    return n;
}

// A text as UTF-8 in a new engine-heap block (*out, null when none could be had); its length.
uint32_t to_utf8(lqCore* player, const char* text, uint32_t length, char** out) {
    uint32_t capacity = 0;
    return host_native_to_utf8(player, text, length, out, &capacity);
}
uint32_t to_utf8(lqCore* player, const char16_t* text, uint32_t length, char** out) {
    uint32_t capacity = 0;
    return engine_utf16_to_utf8(player, text, length, out, &capacity);
}

// The event name as native text for the frame label: the text itself, or a converted copy in a
// new engine-heap block (*owned); null when a UTF-16 name cannot be converted.
const char* to_native(lqCore*, const char* text, char** owned) {
    *owned = nullptr;
    return text;
}
const char* to_native(lqCore* player, const char16_t* text, char** owned) {
    const uint32_t length = text_length(text);
    uint32_t capacity = 0;
    *owned = nullptr;
    const uint32_t n = host_utf16_to_native(player, text, length, owned, &capacity);
    return *owned != nullptr && (n != 0 || length == 0) ? *owned : nullptr;
}

template <typename Char>
int32_t send_event(lqCore* player, int32_t count, const Char* const* texts) {
    if (const int32_t rc = event_check(player, count, texts); rc != PX_OK) return rc;
    if (!event_heard(player)) return PX_OK;
    // Events may arrive from inside a host callback: no re-entry test.
    api_enter(player);
    bool taken = false;
    if (modern_content(player)) {
        EventValues values(player, count);
        if (values.get() == nullptr) return api_exit(player, PX_OUT_OF_MEMORY);
        for (int32_t i = 0; i < count; ++i) {
            if (texts[i] == nullptr) continue;
            const uint32_t length = text_length(texts[i]);
            char* utf8 = nullptr;
            const uint32_t n = to_utf8(player, texts[i], length, &utf8);
            values.set_utf8(player, i, utf8, n, length == 0);
        }
        taken = dispatch_extended_event(player, count, values.get());
    } else if (texts[0] != nullptr) {
        char* owned = nullptr;
        const char* name = to_native(player, texts[0], &owned);
        if (name != nullptr) taken = dispatch_event_label(player, name);
        heap_free_block(owned);
    }
    return api_exit(player, taken ? PX_OK : PX_EVENT_NOT_TAKEN);
}

}  // namespace

int32_t px_player_send_event(lqCore* player, int32_t count, const char** texts) {
    return send_event(player, count, texts);
}

int32_t px_player_send_event_w(lqCore* player, int32_t count, const char16_t** texts) {
    return send_event(player, count, texts);
}
