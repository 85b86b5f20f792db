#include "player/frame_tags.h"

#include <cstring>

#include "player/bit_reader.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/record_reader.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "runtime/action_queue.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"

namespace {

// Content of version 6 and later widens the clip-event fields of clip actions to 32 bits.
constexpr int8_t kFirstVersionWideClipEvents = 6;
// PlaceObject3 flags are two bytes from version 8; earlier content has only the first.
constexpr int8_t kFirstVersionWidePlace3Flags = 8;

// Filter ids of a PlaceObject3 filter list.
enum FilterId : uint8_t {
    FILTER_DROP_SHADOW = 0,
    FILTER_BLUR = 1,
    FILTER_GLOW = 2,
    FILTER_BEVEL = 3,
    FILTER_GRADIENT_GLOW = 4,
    FILTER_CONVOLUTION = 5,
    FILTER_COLOR_MATRIX = 6,
    FILTER_GRADIENT_BEVEL = 7,
};

FrameCommand* command_new(MovieStream* stream, uint32_t kind, size_t size) {
    auto* command = static_cast<FrameCommand*>(heap_alloc_zeroed(stream->heap, size));
    if (command != nullptr) command->kind = kind;
    return command;
}

PlaceCommand* place_command_new(MovieStream* stream, uint32_t kind) {
    auto* place = reinterpret_cast<PlaceCommand*>(command_new(stream, kind, sizeof(PlaceCommand)));
    if (place != nullptr) {
        place->matrix = kMatrixIdentity;
        place->cxform = kCxFormNeutral;
    }
    return place;
}

// The frame's control tags are read on past the tag end as the record readers read every field: what is
// missing reads as zero bits, a name without its zero ends at the tag end, and a clip-action list
// cut short ends at the zero event word read there. Nothing is read beyond the tag's bytes, so a
// placement cut short is placed with what it holds, as the reference player places it, and a
// removal, sound or vibration cut short acts on the zero fields it reads.

// The PlaceObject2 fields after the depth, up to the clip depth: character, matrix, colour
// transform with alpha, ratio, name, clip depth.
void read_place2_fields(BitReader* r, MovieStream* stream, PlaceCommand* place) {
    const uint32_t flags = place->flags;
    if ((flags & PLACE_HAS_CHARACTER) != 0) place->character = dict_lookup(stream, bytes_read_u16(r));
    if ((flags & PLACE_HAS_MATRIX) != 0) read_matrix(r, &place->matrix);
    if ((flags & PLACE_HAS_CXFORM) != 0) read_cxform(r, &place->cxform, 1);
    if ((flags & PLACE_HAS_RATIO) != 0) place->ratio = bytes_read_u16(r);
    if ((flags & PLACE_HAS_NAME) != 0) {
        size_t length = 0;
        const char* name = bytes_read_text(r, &length);
        place->name = string_new(name, static_cast<uint32_t>(length), stream->heap);
    }
    if ((flags & PLACE_HAS_CLIP_DEPTH) != 0) place->clip_depth = bytes_read_u16(r);
}

// The clip-action list of PlaceObject2 and PlaceObject3. Event fields are 16 bits below version
// 6 and 32 bits from it. A zero event word ends the list, and so does running out of memory.
void read_clip_actions(BitReader* r, MovieStream* stream, PlaceCommand* place) {
    const bool wide = stream->version >= kFirstVersionWideClipEvents;
    bytes_read_u16(r);  // reserved
    if (wide) {
        bytes_read_u32(r);  // all events
    } else {
        bytes_read_u16(r);
    }
    ClipActionRecord** tail = &place->clip_actions;
    for (;;) {
        // Each record takes at least its event word, so a list ends by the tag end at the latest.
        const uint32_t events = wide ? bytes_read_u32(r) : bytes_read_u16(r);
        if (events == 0) return;
        auto* record = static_cast<ClipActionRecord*>(heap_alloc_zeroed(stream->heap, sizeof(ClipActionRecord)));
        if (record == nullptr) return;
        uint32_t length = bytes_read_u32(r);
        if ((events & CLIP_ACTION_KEY_PRESS) != 0) {
            // The key code is counted in the record length (a length of 0 wraps to the largest).
            record->key_code = bytes_read_u8(r);
            length -= 1;
        }
        // A block that would run past the tag is the rest of the tag: nothing beyond it is read.
        const size_t remaining = bit_reader_remaining(r);
        if (length > remaining) length = static_cast<uint32_t>(remaining);
        record->events = events;
        record->actions = r->cursor;
        record->length = length;
        bytes_skip(r, length);
        *tail = record;
        tail = &record->next;
    }
}

// Copies of the tag's text up to its zero, or up to the tag end when the zero is missing.
char* tag_text_copy(BitReader* r, EngineHeap* heap) {
    size_t length = 0;
    const char* source = bytes_read_text(r, &length);
    auto* text = static_cast<char*>(heap_alloc(heap, length + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, source, length);
    text[length] = '\0';
    return text;
}

}  // namespace

bool skip_filters(BitReader* r, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t id = bytes_read_u8(r);
        if (bit_reader_past_end(r)) return false;
        size_t skip = 0;
        switch (id) {
            case FILTER_DROP_SHADOW:
                skip = 23;
                break;
            case FILTER_BLUR:
                skip = 9;
                break;
            case FILTER_GLOW:
                skip = 15;
                break;
            case FILTER_BEVEL:
                skip = 27;
                break;
            case FILTER_GRADIENT_GLOW:
            case FILTER_GRADIENT_BEVEL: {
                // The colour count is the first byte of the filter.
                if (bit_reader_remaining(r) < 1) {
                    bytes_skip(r, 1);
                    return false;
                }
                skip = 5u * r->cursor[0] + 20u;
                break;
            }
            case FILTER_CONVOLUTION: {
                // Matrix width and height are its first two bytes; the engine keeps only the low
                // byte of their product.
                if (bit_reader_remaining(r) < 2) {
                    bytes_skip(r, 2);
                    return false;
                }
                skip = 4u * ((static_cast<uint32_t>(r->cursor[0]) * r->cursor[1]) & 0xFFu) + 15u;
                break;
            }
            case FILTER_COLOR_MATRIX:
                skip = 80;
                break;
            default:
                skip = 0;
                break;
        }
        bytes_skip(r, skip);
        if (bit_reader_past_end(r)) return false;
    }
    return true;
}

void place_object(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    PlaceCommand* place = place_command_new(stream, FRAME_COMMAND_PLACE);
    if (place == nullptr) return;
    place->flags = PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX;
    place->character = dict_lookup(stream, bytes_read_u16(r));
    place->depth = bytes_read_u16(r);
    read_matrix(r, &place->matrix);
    // The colour transform is optional: present exactly when bytes follow the matrix.
    if (bit_reader_remaining(r) > 0) {
        place->flags |= PLACE_HAS_CXFORM;
        read_cxform(r, &place->cxform, 0);
    }
    frame_command_append(sprite, &place->header);
}

void place_object2(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    PlaceCommand* place = place_command_new(stream, FRAME_COMMAND_PLACE2);
    if (place == nullptr) return;
    place->flags = bytes_read_u8(r);
    place->depth = bytes_read_u16(r);
    read_place2_fields(r, stream, place);
    if ((place->flags & PLACE_HAS_CLIP_ACTIONS) != 0) read_clip_actions(r, stream, place);
    frame_command_append(sprite, &place->header);
}

// The fields follow the published record order: the optional class name right after the depth,
// then the PlaceObject2 fields up to the clip depth, the filter list, blend mode, bitmap caching,
// visibility and background colour, and the clip actions last. Class name, visibility and
// background are passed over, not kept.
void place_object3(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    PlaceCommand* place = place_command_new(stream, FRAME_COMMAND_PLACE3);
    if (place == nullptr) return;
    place->flags = stream->version < kFirstVersionWidePlace3Flags ? bytes_read_u8(r) : bytes_read_u16(r);
    place->depth = bytes_read_u16(r);
    const uint32_t flags = place->flags;
    if ((flags & PLACE_HAS_CLASS_NAME) != 0 || ((flags & PLACE_HAS_IMAGE) != 0 && (flags & PLACE_HAS_CHARACTER) != 0)) {
        bytes_read_text(r, nullptr);
    }
    read_place2_fields(r, stream, place);
    if ((flags & PLACE_HAS_FILTERS) != 0) {
        // A list cut short ends at the tag end; the fields after it read as zero.
        const uint8_t count = bytes_read_u8(r);
        if (count != 0) skip_filters(r, count);
    }
    if ((flags & PLACE_HAS_BLEND_MODE) != 0) place->blend_mode = bytes_read_u8(r);
    if ((flags & PLACE_CACHE_AS_BITMAP) != 0) place->cache_as_bitmap = bytes_read_u8(r);
    if ((flags & PLACE_HAS_VISIBLE) != 0) bytes_skip(r, 1);
    if ((flags & PLACE_HAS_BACKGROUND) != 0) bytes_skip(r, 4);
    if ((flags & PLACE_HAS_CLIP_ACTIONS) != 0) read_clip_actions(r, stream, place);
    frame_command_append(sprite, &place->header);
}

void remove_object(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    auto* remove = reinterpret_cast<RemoveCommand*>(command_new(stream, FRAME_COMMAND_REMOVE, sizeof(RemoveCommand)));
    if (remove == nullptr) return;
    bytes_read_u16(r);  // character id: the depth alone names the instance
    remove->depth = bytes_read_u16(r);
    frame_command_append(sprite, &remove->header);
}

void remove_object2(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    auto* remove = reinterpret_cast<RemoveCommand*>(command_new(stream, FRAME_COMMAND_REMOVE2, sizeof(RemoveCommand)));
    if (remove == nullptr) return;
    remove->depth = bytes_read_u16(r);
    frame_command_append(sprite, &remove->header);
}

void do_action(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    auto* action = reinterpret_cast<ActionCommand*>(command_new(stream, FRAME_COMMAND_ACTION, sizeof(ActionCommand)));
    if (action == nullptr) return;
    action->actions = r->cursor;
    action->length = static_cast<uint32_t>(bit_reader_remaining(r));
    frame_command_append(sprite, &action->header);
}

void vibration_start(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    auto* vibrate =
        reinterpret_cast<VibrateCommand*>(command_new(stream, FRAME_COMMAND_VIBRATE, sizeof(VibrateCommand)));
    if (vibrate == nullptr) return;
    vibrate->level = bytes_read_u16(r);
    vibrate->duration = VIBRATE_UNTIL_STOPPED;
    frame_command_append(sprite, &vibrate->header);
}

// StartSound: the sound's id and its SOUNDINFO; an id that names no sound aborts the player.
void start_sound(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    SoundCharacter* sound = nullptr;
    SoundInfo info{};
    if (!sound_info_read(stream, id, &sound, &info, player)) return;
    auto* start =
        reinterpret_cast<StartSoundCommand*>(command_new(stream, FRAME_COMMAND_START_SOUND, sizeof(StartSoundCommand)));
    if (start == nullptr) return;
    start->sound = sound;
    start->sync_flags = info.sync_flags;
    start->loop_high = info.loop_high;
    start->loop_count = info.loop_count;
    frame_command_append(sprite, &start->header);
}

void vibration_stop(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    frame_command_append(sprite, command_new(stream, FRAME_COMMAND_VIBRATE_STOP, sizeof(FrameCommand)));
}

// The label is the tag's C string. A label whose zero is missing ends at the tag end rather than
// running into the next tag; a tag without data names no label.
void frame_label_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    if (bit_reader_remaining(r) == 0) return;
    char* text = tag_text_copy(r, stream->heap);
    if (text == nullptr) return;
    frame_label_add(sprite, text, stream->heap);
    heap_free_block(text);
}

void do_init_action(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    BitReader* r = &stream->cursor;
    // A tag cut inside the sprite's id reads the missing bytes as zeros, as every record does.
    const uint16_t id = bytes_read_u16(r);
    CharacterRecord* character = dict_lookup(stream, id);
    if (character == nullptr || character->type != CHARACTER_SPRITE) return;
    auto* target_sprite = reinterpret_cast<SpriteDefinition*>(character);
    if (target_sprite->init_done != 0) return;
    // Set before the block runs, so script it runs cannot bring the same block back.
    target_sprite->init_done = 1;
    const uint8_t* code = r->cursor;
    const auto length = static_cast<uint32_t>(bit_reader_remaining(r));
    ScriptObject* root = stream->root_script;
    if (stream->load_kind == MOVIE_LOAD_ASSET) {
        // An asset movie's init actions run while it loads: its classes must exist before the
        // movie that added it uses them.
        ExecContextScope x(&player->runtime);
        if (!x.ok()) return;
        if (root != nullptr) member_set_object(x.get()->locals, "this", root);
        CodeBlock block{code, length};
        vm_run_actions(&block, root, x.get(), nullptr, &player->runtime);
        return;
    }
    if (stream->stage == nullptr) return;
    action_queue_push_block(&stream->stage->queues.queues[STAGE_QUEUE_INIT_ACTION], root, code, length);
}

void sprite_define(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    // A header cut short reads on as zeros, as every record does: the sprite is defined, with a
    // frame count of 0 taken as 1, and what body there is.
    uint16_t frame_count = bytes_read_u16(r);
    if (frame_count == 0) frame_count = 1;
    SpriteDefinition* sprite = sprite_definition_create(id, frame_count, stream, player);
    if (sprite == nullptr) return;
    // The body is read when the sprite's first instance is made.
    sprite->body = r->cursor;
    sprite->body_length = static_cast<uint32_t>(bit_reader_remaining(r));
    sprite->body_bytes = sprite->body_length;
    dict_add(stream, &sprite->header);
}
