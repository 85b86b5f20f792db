#include "classes/textfield_entry.h"

#include <cstring>

#include "classes/textfield_object.h"
#include "player/host_shims.h"
#include "player/input_dispatch.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

namespace {

constexpr int32_t kTabKey = 18;

RenderView* view_of(StageContext* stage) {
    return stage != nullptr ? static_cast<RenderView*>(stage->render_view) : nullptr;
}

// Runs the edit in the field's own content version: its restrict text and its variable speak
// that version's strings (code page before 6, UTF-8 from 6 on).
class FieldVersion {
public:
    explicit FieldVersion(TextFieldObject* field)
        : context_(&field->model.player->context),
          previous_(version_profile_select(context_, field->model.version).previous_version) {}
    ~FieldVersion() { version_profile_select(context_, previous_); }
    FieldVersion(const FieldVersion&) = delete;
    FieldVersion& operator=(const FieldVersion&) = delete;

private:
    RuntimeContext* context_;
    int32_t previous_;
};

// An engine-heap UTF-16 buffer freed on every path out.
class Units {
public:
    Units() = default;
    ~Units() { heap_free_block(data_); }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;
    char16_t* data_ = nullptr;
    uint32_t count_ = 0;
};

// The field's whole text as UTF-16 (paragraphs already hold it); false on shortage.
bool field_units(TextModel* m, Units* out) {
    text_model_settle(m);
    const uint32_t length = text_length(m);
    if (length == 0) return true;
    out->data_ = static_cast<char16_t*>(heap_alloc(player_heap(m->player), size_t{length} * sizeof(char16_t)));
    if (out->data_ == nullptr) return false;
    uint32_t at = 0;
    for (uint32_t i = 0; i < m->paragraph_count; ++i) {
        const TextParagraph* p = m->paragraphs[i];
        std::memcpy(out->data_ + at, p->text, size_t{p->length} * sizeof(char16_t));
        at += p->length;
    }
    out->count_ = at;
    return true;
}

bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Replaces start .. end - 1 with what of `text` the field lets in, and puts the caret after it.
void replace_kept(TextFieldObject* field, uint32_t start, uint32_t end, const char16_t* text, uint32_t count) {
    TextModel* m = &field->model;
    const uint32_t length = text_length(m);
    if (start > end) {
        const uint32_t t = start;
        start = end;
        end = t;
    }
    if (end > length) end = length;
    if (start > end) start = end;
    Units kept;
    if (count > 0 && text != nullptr) {
        kept.data_ = static_cast<char16_t*>(heap_alloc(player_heap(m->player), size_t{count} * sizeof(char16_t)));
        if (kept.data_ == nullptr) return;
        std::memcpy(kept.data_, text, size_t{count} * sizeof(char16_t));
        kept.count_ = count;
        if (field->restrict_text != nullptr) {
            Units rules;
            rules.data_ =
                text_to_utf16(m, string_bytes(field->restrict_text), field->restrict_text->length, &rules.count_);
            // An empty restrict text restricts nothing (script stores null for it).
            if (rules.count_ > 0) kept.count_ = text_restrict_filter(rules.data_, rules.count_, kept.data_, count);
        }
        if ((m->flags & TEXT_FLAG_HAS_MAX_CHARS) != 0 && m->max_chars != 0) {
            const uint32_t remaining = length - (end - start);
            uint32_t room = m->max_chars > remaining ? m->max_chars - remaining : 0;
            // A surrogate pair is one character: it goes in whole or not at all.
            if (room < kept.count_ && room > 0 && is_low_surrogate(kept.data_[room])) room -= 1;
            if (room < kept.count_) kept.count_ = room;
        }
    }
    if (kept.count_ > 0 || start != end) text_replace_range(m, start, end, kept.data_, kept.count_);
    field->caret.begin = field->caret.end = start + kept.count_;
    field->caret.editing = 1;
}

// After an edit the host's text and the field's should agree. When the field kept characters
// out (or script changed it meanwhile), the host is handed the field again with its text, so what
// the user sees typed is what the field holds. A copy of that common text is kept to find the
// next edit against.
void remember_host_text(TextFieldObject* field, const char16_t* text, uint32_t count) {
    Units now;
    if (!field_units(&field->model, &now)) return;
    if (now.count_ != count || (count > 0 && std::memcmp(now.data_, text, size_t{count} * sizeof(char16_t)) != 0)) {
        const TextCaret caret = field->caret;
        textfield_begin_input(field);
        field->caret = caret;
        host_input_text_set_selection(field->model.player, static_cast<int32_t>(caret.begin),
                                      static_cast<int32_t>(caret.end));
    }
    heap_free_block(field->entry_text);
    field->entry_text = now.data_;
    field->entry_count = now.count_;
    now.data_ = nullptr;
}

void scroll_and_show(TextFieldObject* field) {
    text_scroll_to_caret(&field->model, field->caret.end, field->caret.caret_style);
    text_model_invalidate(&field->model);
}

}  // namespace

TextFieldObject* textfield_entry_field(StageContext* stage) {
    RenderView* view = view_of(stage);
    if (view == nullptr || view->edited_field == nullptr) return nullptr;
    return textfield_live(view->edited_field->script_object);
}

void textfield_entry_set_text(TextFieldObject* field, const char16_t* text, uint32_t count) {
    if (field == nullptr) return;
    ScriptObject* keep = object_retain(&field->header);
    {
        FieldVersion version(field);
        Units before;
        bool known = true;
        if (field->entry_text != nullptr) {
            before.data_ = field->entry_text;
            before.count_ = field->entry_count;
            field->entry_text = nullptr;
            field->entry_count = 0;
        } else {
            known = field_units(&field->model, &before);
        }
        if (text != nullptr && known) {
            // The host reports its whole text after every keystroke: the edit lies between the
            // common start and the common end of what it had and what it has now.
            uint32_t prefix = 0;
            while (prefix < before.count_ && prefix < count && before.data_[prefix] == text[prefix]) ++prefix;
            uint32_t suffix = 0;
            while (suffix < before.count_ - prefix && suffix < count - prefix &&
                   before.data_[before.count_ - 1 - suffix] == text[count - 1 - suffix]) {
                ++suffix;
            }
            // Never split a surrogate pair at either cut.
            if (prefix > 0 && prefix < count && is_low_surrogate(text[prefix])) --prefix;
            if (suffix > 0 && is_low_surrogate(text[count - suffix])) --suffix;
            replace_kept(field, prefix, before.count_ - suffix, text + prefix, count - suffix - prefix);
            scroll_and_show(field);
            remember_host_text(field, text, count);
        }
        if (field->clip.display != nullptr) textfield_notify_changed(field);
    }
    object_release(keep);
}

void textfield_entry_replace(TextFieldObject* field, uint32_t start, uint32_t end, const char16_t* text,
                             uint32_t count) {
    if (field == nullptr) return;
    ScriptObject* keep = object_retain(&field->header);
    {
        FieldVersion version(field);
        replace_kept(field, start, end, text, text != nullptr ? count : 0);
        scroll_and_show(field);
        if (field->clip.display != nullptr) textfield_notify_changed(field);
    }
    object_release(keep);
}

void textfield_entry_select(TextFieldObject* field, uint32_t start, uint32_t end) {
    if (field == nullptr) return;
    const uint32_t length = text_length(&field->model);
    // The host's indexes count its own text, which may hold characters the field kept out.
    if (start > length) start = length;
    if (end > length) end = length;
    if (field->caret.editing != 0 && field->caret.begin == start && field->caret.end == end) return;
    field->caret.begin = start;
    field->caret.end = end;
    field->caret.editing = 1;
    scroll_and_show(field);
}

void textfield_entry_caret_style(StageContext* stage, uint8_t style) {
    stage->focus.caret_style = style;
    if (TextFieldObject* field = textfield_entry_field(stage)) {
        field->caret.caret_style = style;
        text_model_invalidate(&field->model);
    }
}

bool textfield_entry_end(StageContext* stage, bool tab) {
    RenderView* view = view_of(stage);
    if (view == nullptr || view->edited_field == nullptr) return false;
    DisplayObject* edited = view->edited_field;
    if (TextFieldObject* field = textfield_live(edited->script_object)) {
        textfield_forget_entry_text(field);
    }
    view->edited_field = nullptr;
    display_invalidate(edited);
    // Content hears the end of typing as a Tab key.
    const InputEvent key{INPUT_EVENT_KEY_DOWN, kTabKey, 0, nullptr};
    if (tab) stage_post_input_event(stage, &key);
    return true;
}

void textfield_entry_stop(StageContext* stage) {
    // The field is forgotten first: a host that closes its control reports the end itself
    // (lqCore_endInputText), which then finds nothing to do and renders nothing in the middle of
    // the engine's own work.
    if (textfield_entry_end(stage)) host_input_text_end(stage->player, 1);
}
