// Host events of the player API: a name and arguments the application sends to the content.
// Content of version 6 and later hears them through the ExtendedEvents object (the broadcaster
// named by the event calls its listeners' onEvent with the arguments); earlier content runs the
// root frame labelled "event@" followed by the name.
#include <cstring>

#include "api/host_shims.h"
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

}  // namespace

int32_t px_player_send_event(lqCore* player, int32_t count, const char** texts) {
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
            char* utf8 = nullptr;
            uint32_t capacity = 0;
            const auto length = static_cast<uint32_t>(std::strlen(texts[i]));
            const uint32_t n = host_native_to_utf8(player, texts[i], length, &utf8, &capacity);
            values.set_utf8(player, i, utf8, n, length == 0);
        }
        taken = dispatch_extended_event(player, count, values.get());
    } else {
        taken = dispatch_event_label(player, texts[0]);
    }
    return api_exit(player, taken ? PX_OK : PX_EVENT_NOT_TAKEN);
}

int32_t px_player_send_event_w(lqCore* player, int32_t count, const char16_t** texts) {
    if (const int32_t rc = event_check(player, count, texts); rc != PX_OK) return rc;
    if (!event_heard(player)) return PX_OK;
    api_enter(player);
    bool taken = false;
    if (modern_content(player)) {
        EventValues values(player, count);
        if (values.get() == nullptr) return api_exit(player, PX_OUT_OF_MEMORY);
        for (int32_t i = 0; i < count; ++i) {
            if (texts[i] == nullptr) continue;
            uint32_t length = 0;
            while (texts[i][length] != 0) ++length;
            char* utf8 = nullptr;
            uint32_t capacity = 0;
            const uint32_t n = host_utf16_to_utf8(player, texts[i], length, &utf8, &capacity);
            values.set_utf8(player, i, utf8, n, length == 0);
        }
        taken = dispatch_extended_event(player, count, values.get());
    } else if (texts[0] != nullptr) {
        uint32_t length = 0;
        while (texts[0][length] != 0) ++length;
        char* native = nullptr;
        uint32_t capacity = 0;
        const uint32_t n = host_utf16_to_native(player, texts[0], length, &native, &capacity);
        // A name the host cannot convert reaches no label.
        if (native != nullptr && (n != 0 || length == 0)) taken = dispatch_event_label(player, native);
        heap_free_block(native);
    }
    return api_exit(player, taken ? PX_OK : PX_EVENT_NOT_TAKEN);
}
