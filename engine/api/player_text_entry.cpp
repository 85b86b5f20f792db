// Text entry reported by a host that edits a field in its own control: the edited text, a
// replaced range, the selection and the end of input. What the field does with them (restrict,
// maxChars, the caret, the variable, onChanged) belongs to the text-field entry code.
#include "api/player_api_internal.h"
#include "classes/textfield_entry.h"
#include "classes/textfield_object.h"
#include "lumiq/lq_core.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/version_profile.h"

namespace {

// The usual checks, then -8 without a root movie.
int32_t entry_check(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    return api_root_movie(player->stage) != nullptr ? PX_OK : PX_BAD_CONTENT;
}

// The record's text as UTF-16 in a new engine-heap buffer, read the way the field's content
// version reads strings: the record is first converted in place to that version's encoding (the
// host frees the owned buffer), so a character the code page lacks is lost as it would be in
// the field. Null (count 0) for empty text or when a conversion failed.
char16_t* record_units(lqCore* player, TextFieldObject* field, _lqString* value, uint32_t* count) {
    *count = 0;
    TextModel* m = &field->model;
    const bool utf8 = m->version >= 6;
    if ((utf8 ? lqCore_convertStringToUTF8(player, value) : lqCore_convertStringToNative(player, value)) == 0) {
        return nullptr;
    }
    RuntimeContext* context = &player->context;
    const VersionSelection previous = version_profile_select(context, m->version);
    char16_t* units = text_to_utf16(m, static_cast<const char*>(value->text), value->length, count);
    version_profile_select(context, previous.previous_version);
    return units;
}

// The record's text becomes the field's (null keeps the text, an empty record empties it), then
// onChanged.
void apply_record(lqCore* player, TextFieldObject* field, _lqString* value) {
    uint32_t count = 0;
    char16_t* units = nullptr;
    bool keep_text = value == nullptr;
    if (value != nullptr && value->encoding != LQ_STRING_NONE) {
        units = record_units(player, field, value, &count);
        // A text that could not be converted leaves the field as it is.
        keep_text = units == nullptr && value->length != 0;
    }
    static const char16_t kEmpty[1] = {0};
    textfield_entry_set_text(field, keep_text ? nullptr : (units != nullptr ? units : kEmpty), count);
    heap_free_block(units);
}

// The field a PlayerCallbacks host's text call is about: null (the call answers 0) without a
// root movie or an edited field.
TextFieldObject* callbacks_field(lqCore* player) {
    return api_root_movie(player->stage) != nullptr ? textfield_entry_field(player->stage) : nullptr;
}

// A PlayerCallbacks host's text as a record the engine may convert in place (null: the empty
// text); freed with lqCore_freeString.
_lqString wrap_native(lqCore* player, const char* text) {
    _lqString record{};
    if (text != nullptr) lqCore_initNativeString(player, &record, text);
    return record;
}

_lqString wrap_utf16(lqCore* player, const char16_t* text) {
    _lqString record{};
    if (text != nullptr) lqCore_initUTF16String(player, &record, text);
    return record;
}

int32_t value_changed(lqCore* player, _lqString record) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    TextFieldObject* field = callbacks_field(player);
    if (field == nullptr) return PX_OK;
    api_enter(player);
    apply_record(player, field, &record);
    lqCore_freeString(player, &record);
    return api_exit(player, PX_OK);
}

// With a text the field takes it and content hears a Tab; without one the field is only redrawn.
int32_t end_input(lqCore* player, _lqString record, bool has_text) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    TextFieldObject* field = callbacks_field(player);
    if (field == nullptr) return PX_OK;
    api_enter(player);
    if (has_text) apply_record(player, field, &record);
    lqCore_freeString(player, &record);
    if (textfield_entry_end(player->stage, has_text) && player->stage->first_step_pending == 0) {
        stage_render(player->stage);
    }
    return api_exit(player, PX_OK);
}

}  // namespace

int32_t lqCore_applyInputTextValue(lqCore* player, _lqString* value) {
    if (const int32_t rc = entry_check(player); rc != PX_OK) return rc;
    TextFieldObject* field = textfield_entry_field(player->stage);
    if (field == nullptr) return PX_OK;
    api_enter(player);
    apply_record(player, field, value);
    return api_exit(player, PX_OK);
}

int32_t px_player_text_value_changed(lqCore* player, const char* native_text) {
    return value_changed(player, wrap_native(player, native_text));
}

int32_t px_player_text_value_changed_w(lqCore* player, const char16_t* text) {
    return value_changed(player, wrap_utf16(player, text));
}

int32_t px_player_text_selection_changed(lqCore* player, int32_t start, int32_t end) {
    return lqCore_applyInputTextSelection(player, start, end);
}

int32_t px_player_text_end_input(lqCore* player, const char* native_text) {
    return end_input(player, wrap_native(player, native_text), native_text != nullptr);
}

int32_t px_player_text_end_input_w(lqCore* player, const char16_t* text) {
    return end_input(player, wrap_utf16(player, text), text != nullptr);
}

int32_t lqCore_setInputTextCursorType(lqCore* player, int32_t type) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (player->stage != nullptr) textfield_entry_caret_style(player->stage, static_cast<uint8_t>(type));
    return PX_OK;
}

int32_t px_player_text_set_cursor_type(lqCore* player, int32_t type) {
    return lqCore_setInputTextCursorType(player, type);
}

int32_t lqCore_replaceInputTextValue(lqCore* player, int32_t start, int32_t end, _lqString* value) {
    if (const int32_t rc = entry_check(player); rc != PX_OK) return rc;
    TextFieldObject* field = textfield_entry_field(player->stage);
    if (field == nullptr) return PX_OK;
    if (start < 0) start = 0;
    if (end < 0) end = 0;
    char16_t* units = nullptr;
    uint32_t count = 0;
    if (value != nullptr && value->encoding != LQ_STRING_NONE && value->length != 0) {
        // A text that cannot be converted changes nothing.
        if (lqCore_convertStringToUTF16(player, value) == 0) return PX_OK;
        units = static_cast<char16_t*>(value->text);
        count = value->length;
    }
    api_enter(player);
    textfield_entry_replace(field, static_cast<uint32_t>(start), static_cast<uint32_t>(end), units, count);
    return api_exit(player, PX_OK);
}

int32_t lqCore_applyInputTextSelection(lqCore* player, int32_t start, int32_t end) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    TextFieldObject* field = textfield_entry_field(player->stage);
    if (field == nullptr) return PX_OK;
    // Indexes are 16-bit values, as the field's selection keeps them.
    textfield_entry_select(field, static_cast<uint16_t>(start), static_cast<uint16_t>(end));
    return PX_OK;
}

int32_t lqCore_endInputText(lqCore* player) {
    if (const int32_t rc = entry_check(player); rc != PX_OK) return rc;
    api_enter(player);
    if (textfield_entry_end(player->stage) && player->stage->first_step_pending == 0) stage_render(player->stage);
    return api_exit(player, PX_OK);
}
