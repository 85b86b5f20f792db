#include "player/button_tags.h"

#include "player/bit_reader.h"
#include "player/content_header.h"
#include "player/frame_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/tag_loop.h"
#include "runtime/heap.h"

namespace {

// Button record flag bits above the four display states.
constexpr uint8_t kRecordStateBits = 0x0F;
constexpr uint8_t kRecordHasFilterList = 0x10;
constexpr uint8_t kRecordHasBlendMode = 0x20;

// A condition-action record starts with its u16 size and u16 condition word; the size counts them.
constexpr uint32_t kCondActionHeader = 4;

// Points the stream's error place at the entry that failed, so the tag loop's coarser place (the
// tag's start) does not replace it.
void mark_error_place(MovieStream* stream, const uint8_t* at, uint16_t tag) {
    if (stream->has_error != 0 || stream->data == nullptr) return;
    stream->has_error = 1;
    stream->error_tag = tag;
    stream->error_offset = static_cast<uint32_t>(at - stream->data);
}

void record_list_free(ButtonRecord* record) {
    while (record != nullptr) {
        ButtonRecord* next = record->next;
        button_record_free(record);
        record = next;
    }
}

// Reads the record list up to the end byte, appending in file order. A truncated record ends the
// list; one that cannot be stored is skipped. False when the list ended without its end byte.
bool read_record_list(MovieStream* stream, bool with_cxform, ButtonCharacter* button) {
    ButtonRecord** tail = &button->records;
    for (;;) {
        ButtonRecordStatus status = ButtonRecordStatus::End;
        ButtonRecord* record = button_record_read(&stream->cursor, stream, with_cxform, stream->heap, &status);
        switch (status) {
            case ButtonRecordStatus::Read:
                *tail = record;
                tail = &record->next;
                break;
            case ButtonRecordStatus::OutOfMemory:
                break;
            case ButtonRecordStatus::End:
                return true;
            case ButtonRecordStatus::Truncated:
                return false;
        }
    }
}

// The condition-action chain from the cursor to the record of size 0, which takes the rest of the
// tag. A size that points past the tag end, or inside the record's own header (which would give
// the block a negative length), ends the chain there; the records before it are kept.
void read_cond_actions(MovieStream* stream, ButtonCharacter* button) {
    BitReader* r = &stream->cursor;
    ButtonCondAction** tail = &button->cond_actions;
    for (;;) {
        const uint8_t* const at = r->cursor;
        const size_t remaining = bit_reader_remaining(r);
        if (bit_reader_past_end(r) || remaining < kCondActionHeader) return;
        const uint16_t size = bytes_read_u16(r);
        const uint16_t word = bytes_read_u16(r);
        const bool last = size == 0;
        if (!last && (size < kCondActionHeader || size > remaining)) return;
        const size_t length = last ? remaining - kCondActionHeader : size - kCondActionHeader;
        auto* cond = static_cast<ButtonCondAction*>(heap_alloc_zeroed(stream->heap, sizeof(ButtonCondAction)));
        if (cond != nullptr) {
            cond->conditions = static_cast<uint16_t>(word & BUTTON_COND_MASK);
            cond->key_code = static_cast<uint16_t>(word >> BUTTON_COND_KEY_SHIFT);
            cond->actions = at + kCondActionHeader;
            cond->length = static_cast<uint32_t>(length);
            *tail = cond;
            tail = &cond->next;
        }
        if (last) return;
        bytes_skip(r, length);
    }
}

ButtonCharacter* button_new(MovieStream* stream, uint16_t id) {
    return static_cast<ButtonCharacter*>(define_record_new(stream, sizeof(ButtonCharacter), CHARACTER_BUTTON, id));
}

// The button named by a DefineButtonCxform or DefineButtonSound tag (import proxies followed), or
// null when the id names something else or nothing.
ButtonCharacter* button_named(MovieStream* stream, uint16_t id) {
    CharacterRecord* c = dict_lookup(stream, id);
    if (c == nullptr || c->type != CHARACTER_BUTTON) return nullptr;
    return reinterpret_cast<ButtonCharacter*>(c);
}

}  // namespace

ButtonRecord* button_record_read(BitReader* reader, MovieStream* dictionary, bool with_cxform, EngineHeap* heap,
                                 ButtonRecordStatus* status) {
    const uint8_t flags = bytes_read_u8(reader);
    if (bit_reader_past_end(reader)) {
        *status = ButtonRecordStatus::Truncated;
        return nullptr;
    }
    if (flags == 0) {
        *status = ButtonRecordStatus::End;
        return nullptr;
    }
    // The record is read whole before anything is allocated, so a truncated one leaves nothing.
    ButtonRecord fields{};
    fields.states = flags & kRecordStateBits;
    // What shows over also shows while the pointer is pressed and dragged outside.
    if ((fields.states & BUTTON_STATE_OVER) != 0) fields.states |= BUTTON_STATE_DOWN_OUTSIDE;
    const uint16_t id = bytes_read_u16(reader);
    fields.depth = bytes_read_u16(reader);
    bool whole = !bit_reader_past_end(reader) && read_matrix(reader, &fields.matrix);
    CxForm cxform = kCxFormNeutral;
    if (whole && with_cxform) whole = read_cxform(reader, &cxform, 1);
    if (whole && (flags & kRecordHasFilterList) != 0) {
        fields.filter_count = bytes_read_u8(reader);
        whole = !bit_reader_past_end(reader) && skip_filters(reader, fields.filter_count);
    }
    if (whole && (flags & kRecordHasBlendMode) != 0) {
        const uint8_t mode = bytes_read_u8(reader);
        fields.blend_mode = mode == 0 ? 0u : mode - 1u;
    }
    if (!whole || bit_reader_past_end(reader)) {
        *status = ButtonRecordStatus::Truncated;
        return nullptr;
    }
    fields.character = dict_lookup(dictionary, id);

    *status = ButtonRecordStatus::OutOfMemory;
    auto* record = static_cast<ButtonRecord*>(heap_alloc(heap, sizeof(ButtonRecord)));
    if (record == nullptr) return nullptr;
    *record = fields;
    if (with_cxform) {
        record->cxform = static_cast<CxForm*>(heap_alloc(heap, sizeof(CxForm)));
        if (record->cxform == nullptr) {
            heap_free_block(record);
            return nullptr;
        }
        *record->cxform = cxform;
    }
    *status = ButtonRecordStatus::Read;
    return record;
}

void button_record_free(ButtonRecord* record) {
    if (record == nullptr) return;
    heap_free_block(record->cxform);
    heap_free_block(record);
}

ButtonCharacter* button_define(MovieStream* stream, lqCore*) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    ButtonCharacter* button = button_new(stream, id);
    if (button == nullptr) return nullptr;
    // The rest of the tag after the end byte is the block run on release; a record list cut off by
    // the tag end leaves no block.
    if (read_record_list(stream, false, button)) {
        button->actions = r->cursor;
        button->actions_length = static_cast<uint32_t>(bit_reader_remaining(r));
    }
    dict_add(stream, &button->header);
    return button;
}

ButtonCharacter* button2_define(MovieStream* stream, lqCore*) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    const uint8_t flags = bytes_read_u8(r);
    // Only zero counts: the chain is read from where the records end.
    const uint16_t action_offset = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    ButtonCharacter* button = button_new(stream, id);
    if (button == nullptr) return nullptr;
    button->flags = flags;
    if (read_record_list(stream, true, button) && action_offset != 0) read_cond_actions(stream, button);
    dict_add(stream, &button->header);
    return button;
}

void button_cxform_define(MovieStream* stream, lqCore*) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return;
    ButtonCharacter* button = button_named(stream, id);
    if (button == nullptr) return;
    for (ButtonRecord* record = button->records; record != nullptr; record = record->next) {
        CxForm cxform;
        if (!read_cxform(r, &cxform, 0)) return;
        // A later transform replaces the record's earlier one (DefineButton2's or a previous tag's).
        if (record->cxform == nullptr) {
            record->cxform = static_cast<CxForm*>(heap_alloc(stream->heap, sizeof(CxForm)));
            if (record->cxform == nullptr) continue;
        }
        *record->cxform = cxform;
    }
}

void button_sound_define(MovieStream* stream, lqCore* player) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return;
    ButtonCharacter* button = button_named(stream, id);
    if (button == nullptr) return;
    for (uint32_t slot = 0; slot < BUTTON_SOUND_COUNT; ++slot) {
        const uint8_t* const at = r->cursor;
        const uint16_t sound_id = bytes_read_u16(r);
        if (bit_reader_past_end(r)) return;
        if (sound_id == 0) {
            button->sounds[slot] = nullptr;
            button->sound_infos[slot] = SoundInfo{};
            continue;
        }
        SoundCharacter* sound = nullptr;
        SoundInfo info{};
        if (!sound_info_read(stream, sound_id, &sound, &info, player)) {
            mark_error_place(stream, at, TAG_DEFINE_BUTTON_SOUND);
            return;
        }
        // A SOUNDINFO cut off by the tag end would carry zeros for its missing options.
        if (bit_reader_past_end(r)) return;
        button->sounds[slot] = sound;
        button->sound_infos[slot] = info;
    }
}

void button_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t variant) {
    if (variant == 2) {
        button2_define(stream, player);
    } else {
        button_define(stream, player);
    }
}

void button_cxform_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    button_cxform_define(stream, player);
}

void button_sound_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    button_sound_define(stream, player);
}

void button_hit_bounds(const ButtonCharacter* button, const AffineMatrix& instance, BoundsRect* out) {
    *out = kRectEmpty;
    if (button == nullptr) return;
    for (const ButtonRecord* record = button->records; record != nullptr; record = record->next) {
        if ((record->states & BUTTON_STATE_HIT_TEST) == 0 || record->character == nullptr) continue;
        BoundsRect bounds = kRectEmpty;
        if (!character_bounds(record->character, &bounds, nullptr) || rect_is_empty(bounds)) continue;
        AffineMatrix m;
        matrix_concat(record->matrix, instance, &m);
        BoundsRect placed;
        rect_transform(m, bounds, &placed);
        rect_union(*out, placed, out);
    }
}

namespace {

struct ButtonTransition {
    uint32_t from;
    uint32_t to;
    int8_t menu;  // 1 only tracked as menu, 0 only not, -1 either
    uint16_t condition_bit;
    uint32_t clip_event_bit;
    const char* handler;
};

constexpr ButtonTransition kTransitions[] = {
    {BUTTON_POINTER_IDLE, BUTTON_POINTER_OVER_UP, -1, BUTTON_COND_IDLE_TO_OVER_UP, BUTTON_CLIP_EVENT_ROLL_OVER,
     "onRollOver"},
    {BUTTON_POINTER_IDLE, BUTTON_POINTER_OVER_DOWN, 1, BUTTON_COND_IDLE_TO_OVER_DOWN, BUTTON_CLIP_EVENT_DRAG_OVER,
     "onDragOver"},
    {BUTTON_POINTER_OVER_UP, BUTTON_POINTER_IDLE, -1, BUTTON_COND_OVER_UP_TO_IDLE, BUTTON_CLIP_EVENT_ROLL_OUT,
     "onRollOut"},
    {BUTTON_POINTER_OVER_UP, BUTTON_POINTER_OVER_DOWN, -1, BUTTON_COND_OVER_UP_TO_OVER_DOWN, BUTTON_CLIP_EVENT_PRESS,
     "onPress"},
    {BUTTON_POINTER_OVER_DOWN, BUTTON_POINTER_OVER_UP, -1, BUTTON_COND_OVER_DOWN_TO_OVER_UP, BUTTON_CLIP_EVENT_RELEASE,
     "onRelease"},
    {BUTTON_POINTER_OVER_DOWN, BUTTON_POINTER_IDLE, 1, BUTTON_COND_OVER_DOWN_TO_IDLE, BUTTON_CLIP_EVENT_DRAG_OUT,
     "onDragOut"},
    {BUTTON_POINTER_OVER_DOWN, BUTTON_POINTER_OUT_DOWN, 0, BUTTON_COND_OVER_DOWN_TO_OUT_DOWN,
     BUTTON_CLIP_EVENT_DRAG_OUT, "onDragOut"},
    {BUTTON_POINTER_OUT_DOWN, BUTTON_POINTER_OVER_DOWN, 0, BUTTON_COND_OUT_DOWN_TO_OVER_DOWN,
     BUTTON_CLIP_EVENT_DRAG_OVER, "onDragOver"},
    {BUTTON_POINTER_OUT_DOWN, BUTTON_POINTER_IDLE, 0, BUTTON_COND_OUT_DOWN_TO_IDLE, BUTTON_CLIP_EVENT_RELEASE_OUTSIDE,
     "onReleaseOutside"},
};

}  // namespace

const char* button_state_event(uint32_t from, uint32_t to, bool track_as_menu, uint32_t* condition_bit,
                               uint32_t* clip_event_bit) {
    const int8_t menu = track_as_menu ? 1 : 0;
    for (const ButtonTransition& t : kTransitions) {
        if (t.from != from || t.to != to || (t.menu >= 0 && t.menu != menu)) continue;
        if (condition_bit != nullptr) *condition_bit = t.condition_bit;
        if (clip_event_bit != nullptr) *clip_event_bit = t.clip_event_bit;
        return t.handler;
    }
    return nullptr;
}

void button_character_destroy(CharacterRecord* character) {
    auto* button = reinterpret_cast<ButtonCharacter*>(character);
    record_list_free(button->records);
    button->records = nullptr;
    ButtonCondAction* cond = button->cond_actions;
    while (cond != nullptr) {
        ButtonCondAction* next = cond->next;
        heap_free_block(cond);
        cond = next;
    }
    button->cond_actions = nullptr;
}
