#include "classes/fscommand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "classes/stage_input.h"
#include "classes/textfield_object.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/host_command_shims.h"
#include "player/host_shims.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/target_path.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/work_meter.h"

namespace {

// Longest argument texts the device commands read (bytes, without the closing zero).
constexpr size_t FSC_VIBRATION_TEXT_MAX = 255;
constexpr size_t FSC_SMF_KEY_MAX = 255;
// The host fills the store's answer into this many bytes.
constexpr size_t FSC_SMF_ANSWER_SIZE = 256;
// Profiles with this flag (content versions 0 and 1) know only quality on or off.
constexpr uint32_t FSC_PROFILE_TWO_QUALITIES = 0x100;

// The clip whose variables the device commands set: up from the clip to the first one with
// _lockroot, else the level's root.
ScriptObject* lock_root(ScriptObject* clip) {
    const ScriptHooks* h = clip->runtime->hooks;
    ScriptObject* root = h != nullptr && h->clip_root != nullptr ? h->clip_root(clip) : nullptr;
    return root != nullptr ? root : clip;
}

void set_int_var(ScriptObject* clip, const char* name, int32_t n) {
    if (clip == nullptr || clip->members == nullptr) return;
    ScriptValue v = value_undefined();
    value_set_int(&v, n);
    member_set_value(clip->members, name, &v);
}

void set_text_var(ScriptObject* clip, const char* name, const char* text) {
    if (clip != nullptr && clip->members != nullptr) member_set_cstring(clip->members, name, text);
}

// "...vol=V...": the first "vol=" found and the number after it. The search and the number's
// digits look at the net; a walk it stops sets nothing.
void cmd_set_volume(lqCore* player, ScriptObject*, const char* arguments) {
    if (player->callbacks.set_volume == nullptr) return;
    static constexpr char kVolume[] = "vol=";
    WorkMeter meter(&player->runtime, "fscommand.volume_search");
    PassLook look(&meter);
    const char* vol = arguments;
    for (; *vol != 0; ++vol) {
        if (!look.goes_on(static_cast<size_t>(vol - arguments))) return;
        if (*vol == kVolume[0] && std::strncmp(vol, kVolume, sizeof kVolume - 1) == 0) break;
    }
    if (*vol == 0) return;
    const int32_t volume = parse_atoi_text(vol + sizeof kVolume - 1, &meter);
    if (!meter.stopped()) player->callbacks.set_volume(player, volume);
}

// "vol=V&...dur=D": V is read before the first "&", D after it.
void cmd_start_vibration(lqCore* player, ScriptObject*, const char* arguments) {
    char text[FSC_VIBRATION_TEXT_MAX + 1];
    std::strncpy(text, arguments, FSC_VIBRATION_TEXT_MAX);
    text[FSC_VIBRATION_TEXT_MAX] = 0;
    char* vol = std::strstr(text, "vol=");
    char* amp = std::strchr(text, '&');
    if (vol == nullptr || amp == nullptr) return;
    *amp = 0;
    const char* dur = std::strstr(amp + 1, "dur=");
    if (dur == nullptr || player->callbacks.start_vibration == nullptr) return;
    player->callbacks.start_vibration(player, std::atoi(vol + 4), std::atoi(dur + 4));
}

void cmd_stop_vibration(lqCore* player, ScriptObject*, const char*) {
    if (player->callbacks.stop_vibration != nullptr) player->callbacks.stop_vibration(player);
}

void cmd_get_date(lqCore* player, ScriptObject* clip, const char* arguments) {
    _lqDate d{};
    host_get_date(player, &d);
    ScriptObject* root = lock_root(clip);
    const bool day = std::strcmp(arguments, "DAY") == 0;
    const bool time = std::strcmp(arguments, "TIME") == 0;
    if (!time) {
        set_int_var(root, "PX_Y", d.year);
        set_int_var(root, "PX_M", d.month);
        set_int_var(root, "PX_D", d.day);
        set_int_var(root, "PX_W", d.day_of_week);
    }
    if (!day) {
        set_int_var(root, "PX_HR", d.hour);
        set_int_var(root, "PX_MIN", d.minute);
        set_int_var(root, "PX_SEC", d.second);
    }
}

RenderView* view_of(lqCore* player) {
    return player->stage != nullptr ? static_cast<RenderView*>(player->stage->render_view) : nullptr;
}

void cmd_set_high_quality(lqCore* player, ScriptObject*, const char* arguments) {
    WorkMeter meter(&player->runtime);
    int32_t quality = parse_atoi_text(arguments, &meter);
    if (meter.stopped()) return;
    if ((player->context.profile.flags & FSC_PROFILE_TWO_QUALITIES) != 0 && quality > 0) quality = 2;
    RenderView* view = view_of(player);
    if (view != nullptr && quality >= 0 && quality <= 2) render_view_set_quality(view, static_cast<uint8_t>(quality));
}

void cmd_set_quality(lqCore* player, ScriptObject*, const char* arguments) {
    int32_t quality = -1;
    if (strcasecmp(arguments, "high") == 0) quality = 2;
    if (strcasecmp(arguments, "medium") == 0) quality = 1;
    if (strcasecmp(arguments, "low") == 0) quality = 0;
    RenderView* view = view_of(player);
    if (view != nullptr && quality >= 0) render_view_set_quality(view, static_cast<uint8_t>(quality));
}

// "getSMF" key: the host's data store answers name=value pairs, each ended by "&", into a zeroed
// buffer; a pair with a value sets the lock root's variable key_name.
void cmd_get_smf(lqCore* player, ScriptObject* clip, const char* arguments) {
    if (player->callbacks.get_smf == nullptr) return;
    char key[FSC_SMF_KEY_MAX + 1];
    std::strncpy(key, arguments, FSC_SMF_KEY_MAX);
    key[FSC_SMF_KEY_MAX] = 0;
    // One byte more than the host is given stays zero: a host that fills every byte leaves no
    // closing zero of its own.
    char answer[FSC_SMF_ANSWER_SIZE + 1] = {};
    player->callbacks.get_smf(player, key, reinterpret_cast<char**>(answer));
    answer[FSC_SMF_ANSWER_SIZE] = 0;
    ScriptObject* root = lock_root(clip);
    EngineHeap* heap = player_heap(player);
    const size_t key_length = std::strlen(key);
    char* pair = answer;
    for (char* end = std::strchr(pair, '&'); end != nullptr; pair = end + 1, end = std::strchr(pair, '&')) {
        *end = 0;
        char* eq = std::strchr(pair, '=');
        if (eq == nullptr) break;
        *eq = 0;
        const char* value = eq + 1;
        if (*value == 0) continue;
        const size_t name_length = std::strlen(pair);
        auto* name = static_cast<char*>(heap_alloc(heap, key_length + 1 + name_length + 1));
        if (name == nullptr) return;
        std::memcpy(name, key, key_length);
        name[key_length] = '_';
        std::memcpy(name + key_length + 1, pair, name_length + 1);
        set_text_var(root, name, value);
        heap_free_block(name);
    }
}

// A child that can take the key focus by default: a button, or an edit-text field open to editing.
bool is_default_button(const DisplayObject* obj) {
    if (obj->script_object == nullptr || obj->character == nullptr) return false;
    if (obj->character->type == CHARACTER_BUTTON) return true;
    if (obj->character->type != CHARACTER_EDIT_TEXT) return false;
    return (reinterpret_cast<const EditTextCharacter*>(obj->character)->flags & EDIT_TEXT_READ_ONLY) == 0;
}

// The first such child of the clip the path names (lowest depth first) takes the focus; a clip
// without one clears it. A path naming no clip on the stage leaves the focus as it is: there are
// no children to choose from, and clearing would drop a focus the content never asked to move.
void cmd_set_default_button(lqCore* player, ScriptObject* clip, const char* arguments) {
    StageContext* stage = player->stage;
    ScriptObject* target = target_resolve(clip, arguments);
    const DisplayObject* display = clip_object_display(target);
    if (stage == nullptr || display == nullptr) return;
    const DisplayObject* child = display->first_child;
    while (child != nullptr && !is_default_button(child)) child = child->next_sibling;
    if (child == nullptr) {
        stage_set_focus(stage, nullptr, 1);
        return;
    }
    // Focus notifications may remove the child: only the stage's focus is trusted afterwards.
    ScriptObject* chosen = child->script_object;
    stage_set_focus(stage, chosen, 1);
    TextFieldObject* field = textfield_live(stage->focus.focused);
    if (field != nullptr && &field->header == chosen) textfield_begin_input(field);
}

// Copies a call-log number that may fill its field without a closing zero.
void set_number_var(ScriptObject* clip, const char* name, const char (&number)[FSC_CALL_NUMBER_SIZE]) {
    char text[FSC_CALL_NUMBER_SIZE + 1];
    const size_t length = strnlen(number, FSC_CALL_NUMBER_SIZE);
    std::memcpy(text, number, length);
    text[length] = 0;
    set_text_var(clip, name, text);
}

void set_count_var(ScriptObject* clip, const char* name, uint16_t count) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", count);
    set_text_var(clip, name, text);
}

void cmd_get_call(lqCore* player, ScriptObject* clip, const char*) {
    if (player->callbacks.get_call == nullptr) return;
    FscCallLog log{};
    player->callbacks.get_call(player, reinterpret_cast<char**>(&log));
    ScriptObject* root = lock_root(clip);
    set_number_var(root, "PX_CallSendNum", log.sent_number);
    set_number_var(root, "PX_CallReNum", log.received_number);
    set_count_var(root, "PX_CallSendCnt", log.sent_count);
    set_count_var(root, "PX_CallReCnt", log.received_count);
}

// Ends the oldest request: its completion sees a failure unless its data had all arrived.
void cmd_cancel_download(lqCore* player, ScriptObject*, const char*) { request_complete(player->stage, nullptr, 1); }

struct FscommandEntry {
    const char* name;
    size_t compared;  // characters compared: the name's length, so longer commands match too
    void (*handler)(lqCore* player, ScriptObject* clip, const char* arguments);
};

// In the order they are tried. "setQuality" is compared over 14 characters (its zero included),
// so only the exact name matches it.
const FscommandEntry kEngineCommands[] = {
    {"setVolume", 9, cmd_set_volume},
    {"startVibration", 14, cmd_start_vibration},
    {"stopVibration", 13, cmd_stop_vibration},
    {"getDate", 7, cmd_get_date},
    {"setHighQuality", 14, cmd_set_high_quality},
    {"setQuality", 14, cmd_set_quality},
    {"setDefaultButton", 16, cmd_set_default_button},
    {"getCall", 7, cmd_get_call},
    {"getSMF", 6, cmd_get_smf},
    {"cancelDownload", 14, cmd_cancel_download},
};

}  // namespace

const char* fscommand_engine_command(size_t i) {
    return i < sizeof kEngineCommands / sizeof kEngineCommands[0] ? kEngineCommands[i].name : nullptr;
}

void fscommand_dispatch(ScriptObject* clip, const char* command, const char* arguments, lqCore* player) {
    if (clip == nullptr || command == nullptr || player == nullptr) return;
    if (arguments == nullptr) arguments = "";
    for (const FscommandEntry& e : kEngineCommands) {
        if (std::strncmp(command, e.name, e.compared) == 0) {
            e.handler(player, clip, arguments);
            return;
        }
    }
    host_fscommand(player, command, arguments);
}

void sms_dispatch(lqCore* player, const char* text) {
    if (player == nullptr || text == nullptr) return;
    char copy[FSC_SMS_TEXT_MAX + 1];
    std::strncpy(copy, text, FSC_SMS_TEXT_MAX);
    copy[FSC_SMS_TEXT_MAX] = 0;
    char* query = std::strchr(copy, '?');
    if (query == nullptr) return;
    *query++ = 0;
    char* to = std::strstr(query, "to=");
    if (to == nullptr) return;
    to += 3;
    char* amp = std::strchr(to, '&');
    if (amp == nullptr) return;
    *amp = 0;
    const char* data = std::strstr(amp + 1, "data=");
    if (data == nullptr) return;
    host_send_sms(player, std::atoi(copy), to, data + 5);
}
