#include "player/sprite_definition.h"

#include <cstring>

#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"

namespace {

// The MovieClip constructor the sprite's clips are made with: the constructor link of _global's
// MovieClip prototype. Null while the stage has no MovieClip class.
ScriptObject* movie_clip_constructor(lqCore* player) {
    if (player == nullptr || player->runtime.global == nullptr) return nullptr;
    ScriptObject* proto = global_prototype(&player->runtime, GLOBAL_PROTO_MOVIECLIP);
    return proto != nullptr ? proto->constructor : nullptr;
}

void clip_actions_free(ClipActionRecord* record) {
    while (record != nullptr) {
        ClipActionRecord* next = record->next;
        heap_free_block(record);
        record = next;
    }
}

// The frame new commands and labels go to, or null when content showed more frames than the
// array holds.
SpriteFrame* current_frame(SpriteDefinition* sprite) {
    if (sprite == nullptr || sprite->frames == nullptr || sprite->frames_loaded > sprite->frame_count) return nullptr;
    return &sprite->frames[sprite->frames_loaded];
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Frame numbers beyond this are all "too large"; saturating keeps long digit runs from overflowing.
constexpr int64_t kFrameNumberCeiling = 0x7FFFFFFF;

// Reads the digits at *p as a saturated decimal number and moves *p past them.
int64_t read_decimal(const char** p) {
    int64_t n = 0;
    while (is_digit(**p)) {
        if (n < kFrameNumberCeiling) n = n * 10 + (**p - '0');
        ++*p;
    }
    return n;
}

// The whole text as an integer: optional blanks and sign, at least one digit, nothing after.
bool whole_integer(const char* text, int64_t* out) {
    const char* p = text;
    while (is_blank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!is_digit(*p)) return false;
    const int64_t n = read_decimal(&p);
    if (*p != '\0') return false;
    *out = negative ? -n : n;
    return true;
}

bool equals_ascii_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

}  // namespace

SpriteDefinition* sprite_definition_create(uint16_t id, uint16_t frame_count, MovieStream* stream, lqCore* player) {
    // A sprite of no movie (the stage's own empty sprite) lives in the player's heap.
    EngineHeap* heap = stream != nullptr ? stream->heap : player != nullptr ? player_heap(player) : nullptr;
    if (heap == nullptr) return nullptr;
    auto* sprite = static_cast<SpriteDefinition*>(heap_alloc_zeroed(heap, sizeof(SpriteDefinition)));
    if (sprite == nullptr) return nullptr;
    sprite->header.type = CHARACTER_SPRITE;
    sprite->header.id = id;
    sprite->header.owner = stream;
    sprite->frame_count = frame_count;
    const size_t entries = static_cast<size_t>(frame_count) + 1;
    sprite->frames = static_cast<SpriteFrame*>(heap_alloc_zeroed(heap, entries * sizeof(SpriteFrame)));
    if (sprite->frames == nullptr) {
        heap_free_block(sprite);
        return nullptr;
    }
    sprite->clip_class = object_retain(movie_clip_constructor(player));
    return sprite;
}

SpriteDefinition* sprite_root_create(MovieStream* stream, uint16_t frame_count, lqCore* player) {
    SpriteDefinition* sprite = sprite_definition_create(CHARACTER_ID_ROOT, frame_count, stream, player);
    if (sprite != nullptr) dict_add(stream, &sprite->header);
    return sprite;
}

SpriteDefinition* movie_empty_sprite_definition(MovieStream* stream) {
    if (stream == nullptr) return nullptr;
    if (stream->empty_sprite != nullptr) return stream->empty_sprite;
    lqCore* player = stream->stage != nullptr ? stream->stage->player : nullptr;
    SpriteDefinition* sprite = sprite_definition_create(CHARACTER_ID_EMPTY, 1, stream, player);
    if (sprite == nullptr) return nullptr;
    sprite->frames_loaded = 1;
    stream->empty_sprite = sprite;
    return sprite;
}

void frame_command_free(FrameCommand* command) {
    if (command == nullptr) return;
    switch (command->kind) {
        case FRAME_COMMAND_PLACE:
        case FRAME_COMMAND_PLACE2:
        case FRAME_COMMAND_PLACE3: {
            auto* place = reinterpret_cast<PlaceCommand*>(command);
            string_release(place->name);
            clip_actions_free(place->clip_actions);
            break;
        }
        default:
            break;
    }
    heap_free_block(command);
}

void frame_array_free(SpriteFrame* frames, uint16_t frame_count) {
    if (frames == nullptr) return;
    frame_array_clear(frames, frame_count);
    heap_free_block(frames);
}

void frame_array_clear(SpriteFrame* frames, uint16_t frame_count) {
    if (frames == nullptr) return;
    for (uint32_t i = 0; i <= frame_count; ++i) {
        FrameLabel* label = frames[i].labels;
        while (label != nullptr) {
            FrameLabel* next = label->next;
            heap_free_block(label->name);
            heap_free_block(label);
            label = next;
        }
        FrameCommand* command = frames[i].first;
        while (command != nullptr) {
            FrameCommand* next = command->next;
            frame_command_free(command);
            command = next;
        }
        frames[i] = SpriteFrame{};
    }
}

void sprite_destroy(CharacterRecord* character) {
    auto* sprite = reinterpret_cast<SpriteDefinition*>(character);
    frame_array_free(sprite->frames, sprite->frame_count);
    sprite->frames = nullptr;
    object_release(sprite->clip_class);
    sprite->clip_class = nullptr;
}

bool frame_command_append(SpriteDefinition* sprite, FrameCommand* command) {
    if (command == nullptr) return false;
    SpriteFrame* frame = current_frame(sprite);
    if (frame == nullptr) {
        frame_command_free(command);
        return false;
    }
    command->next = nullptr;
    if (frame->last == nullptr) {
        frame->first = command;
    } else {
        frame->last->next = command;
    }
    frame->last = command;
    return true;
}

bool frame_label_add(SpriteDefinition* sprite, const char* text, EngineHeap* heap) {
    SpriteFrame* frame = current_frame(sprite);
    if (frame == nullptr || text == nullptr || heap == nullptr) return false;
    auto* label = static_cast<FrameLabel*>(heap_alloc_zeroed(heap, sizeof(FrameLabel)));
    if (label == nullptr) return false;
    label->name = cstr_dup(text, heap);
    if (label->name == nullptr) {
        heap_free_block(label);
        return false;
    }
    label->next = frame->labels;
    frame->labels = label;
    return true;
}

uint16_t frame_find(const SpriteDefinition* sprite, const char* text, int labels_only) {
    if (sprite == nullptr || text == nullptr) return FRAME_NOT_FOUND;
    const int64_t frame_count = sprite->frame_count;
    int64_t n = 0;
    if (labels_only == 0 && whole_integer(text, &n)) {
        if (n < 1) return FRAME_NOT_FOUND;
        const int64_t index = n <= frame_count ? n - 1 : frame_count - 1;
        return index < 0 ? FRAME_NOT_FOUND : static_cast<uint16_t>(index);
    }
    // Frames beyond the declared count hold nothing that can be played (their commands were
    // dropped), so neither labels nor numbers lead there.
    const uint32_t loaded = sprite->frames_loaded < sprite->frame_count ? sprite->frames_loaded : sprite->frame_count;
    if (sprite->frames != nullptr) {
        for (uint32_t i = 0; i < loaded; ++i) {
            for (const FrameLabel* label = sprite->frames[i].labels; label != nullptr; label = label->next) {
                if (equals_ascii_nocase(label->name, text)) return static_cast<uint16_t>(i);
            }
        }
    }
    if (labels_only != 0 || !is_digit(text[0])) return FRAME_NOT_FOUND;
    const char* p = text;
    n = read_decimal(&p);
    if (n < 1) return 0;
    if (n > static_cast<int64_t>(loaded)) return FRAME_NOT_FOUND;
    return static_cast<uint16_t>(n - 1);
}

void sprite_read_body(SpriteDefinition* sprite, lqCore* player) {
    if (sprite == nullptr || sprite->body == nullptr || player == nullptr) return;
    MovieStream* stream = sprite->header.owner;
    const uint8_t* body = sprite->body;
    const uint32_t length = sprite->body_length;
    // Cleared before reading: script that runs while the body is read (an asset movie's init
    // actions) may instantiate the same sprite, which must not read the body a second time.
    sprite->body = nullptr;
    sprite->body_length = 0;
    if (stream == nullptr) return;
    // The body is read with the movie's own cursor, which may be in the middle of the movie's
    // timeline (an init action or an import instantiates the sprite while the movie is read):
    // the movie's parse position is given back afterwards.
    const BitReader saved = stream->cursor;
    const uint8_t* const saved_tag_end = stream->tag_end;
    bit_reader_init(&stream->cursor, body, length);
    movie_parse_tags(stream, sprite, player);
    stream->cursor = saved;
    stream->tag_end = saved_tag_end;
    // A read the player's stop cut short (the CPU-time net among others) leaves no half-read
    // timeline: the frames read go, and the body waits to be read whole by the next instance.
    if (player_is_aborted(player) && stream->has_error == 0) {
        frame_array_clear(sprite->frames, sprite->frame_count);
        sprite->frames_loaded = 0;
        sprite->body = body;
        sprite->body_length = length;
    }
}
