// Button characters: the records that DefineButton and DefineButton2 build (what each display
// state shows, the actions of the state transitions), the colour transforms of DefineButtonCxform,
// the transition sounds of DefineButtonSound, the bounds of a button's hit area and the table that
// names the event of a state transition. Walking the transitions at run time is the button state
// code's; these records only describe the button.
//
// Ownership: a ButtonCharacter is a zeroed engine-heap record owned by its stream's dictionary. It
// owns its button records, their colour transforms and its condition-action records (all engine
// heap, freed by button_character_destroy). Action blocks point into the content buffer, which
// lives as long as the stream; sound characters are borrowed from the dictionary.
//
// Malformed tags: a button record that runs past its tag ends the record list (the records before
// it are kept); a condition-action record whose size points outside the tag or inside its own
// header ends the chain the same way; a colour transform or sound entry cut off by the tag end is
// dropped with the entries after it. Only a sound id that names no sound aborts the player (-8).
#pragma once

#include <cstdint>

#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/record_reader.h"
#include "runtime/geometry.h"

struct BitReader;
struct EngineHeap;
struct MovieStream;
struct SpriteDefinition;
struct lqCore;

// Display states of a button record (the low bits of its flag byte), and the down-outside state
// that every record shown over also shows.
constexpr uint32_t BUTTON_STATE_UP = 0x01;
constexpr uint32_t BUTTON_STATE_OVER = 0x02;
constexpr uint32_t BUTTON_STATE_DOWN = 0x04;
constexpr uint32_t BUTTON_STATE_HIT_TEST = 0x08;
constexpr uint32_t BUTTON_STATE_DOWN_OUTSIDE = 0x40;

// Pointer states of the transition table: idle (up), over-up, over-down, out-down.
constexpr uint32_t BUTTON_POINTER_IDLE = 1;
constexpr uint32_t BUTTON_POINTER_OVER_UP = 2;
constexpr uint32_t BUTTON_POINTER_OVER_DOWN = 4;
constexpr uint32_t BUTTON_POINTER_OUT_DOWN = 64;

// DefineButton2 flag byte.
constexpr uint8_t BUTTON_FLAG_TRACK_AS_MENU = 0x01;

// Condition bits of a condition-action record (the low 9 bits of its condition word; the key code
// is the word's top 7 bits).
constexpr uint16_t BUTTON_COND_IDLE_TO_OVER_UP = 0x001;
constexpr uint16_t BUTTON_COND_OVER_UP_TO_IDLE = 0x002;
constexpr uint16_t BUTTON_COND_OVER_UP_TO_OVER_DOWN = 0x004;
constexpr uint16_t BUTTON_COND_OVER_DOWN_TO_OVER_UP = 0x008;
constexpr uint16_t BUTTON_COND_OVER_DOWN_TO_OUT_DOWN = 0x010;
constexpr uint16_t BUTTON_COND_OUT_DOWN_TO_OVER_DOWN = 0x020;
constexpr uint16_t BUTTON_COND_OUT_DOWN_TO_IDLE = 0x040;
constexpr uint16_t BUTTON_COND_IDLE_TO_OVER_DOWN = 0x080;
constexpr uint16_t BUTTON_COND_OVER_DOWN_TO_IDLE = 0x100;
constexpr uint16_t BUTTON_COND_MASK = 0x1FF;
constexpr uint32_t BUTTON_COND_KEY_SHIFT = 9;

// The published clip-event bits that button transitions raise.
constexpr uint32_t BUTTON_CLIP_EVENT_PRESS = 0x400;
constexpr uint32_t BUTTON_CLIP_EVENT_RELEASE = 0x800;
constexpr uint32_t BUTTON_CLIP_EVENT_RELEASE_OUTSIDE = 0x1000;
constexpr uint32_t BUTTON_CLIP_EVENT_ROLL_OVER = 0x2000;
constexpr uint32_t BUTTON_CLIP_EVENT_ROLL_OUT = 0x4000;
constexpr uint32_t BUTTON_CLIP_EVENT_DRAG_OVER = 0x8000;
constexpr uint32_t BUTTON_CLIP_EVENT_DRAG_OUT = 0x10000;

// Slots of the transition sounds, in the order DefineButtonSound writes them.
enum ButtonSoundSlot : uint32_t {
    BUTTON_SOUND_OVER_UP_TO_IDLE = 0,
    BUTTON_SOUND_IDLE_TO_OVER_UP = 1,
    BUTTON_SOUND_OVER_UP_TO_OVER_DOWN = 2,
    BUTTON_SOUND_OVER_DOWN_TO_OVER_UP = 3,
};
constexpr uint32_t BUTTON_SOUND_COUNT = 4;

// What one display state shows (engine heap, owned by its button).
struct ButtonRecord {
    uint32_t states;  // BUTTON_STATE_*
    uint32_t depth;
    CharacterRecord* character;  // import proxies followed; null when the id is undefined (borrowed)
    AffineMatrix matrix;
    CxForm* cxform;         // owned; null when none
    uint32_t filter_count;  // the filters themselves are skipped
    uint32_t blend_mode;    // the record's blend-mode byte minus 1 (0 when absent)
    ButtonRecord* next;     // file order
};

// One condition-action record of DefineButton2 (engine heap, owned by its button).
struct ButtonCondAction {
    uint16_t conditions;  // BUTTON_COND_*
    uint16_t key_code;
    const uint8_t* actions;  // in the content buffer
    uint32_t length;
    ButtonCondAction* next;  // file order
};

// Button character (CHARACTER_BUTTON).
struct ButtonCharacter {
    CharacterRecord header;
    uint8_t flags;           // DefineButton2 flag byte (BUTTON_FLAG_*); 0 for DefineButton
    ButtonRecord* records;   // owned list
    const uint8_t* actions;  // DefineButton: the block run on release; null for DefineButton2
    uint32_t actions_length;
    ButtonCondAction* cond_actions;              // owned list (DefineButton2)
    SoundCharacter* sounds[BUTTON_SOUND_COUNT];  // ButtonSoundSlot; borrowed, null = none
    SoundInfo sound_infos[BUTTON_SOUND_COUNT];
};

// How button_record_read ended.
enum class ButtonRecordStatus : uint8_t {
    Read,         // a record was returned
    End,          // the end byte
    Truncated,    // the record runs past the reader's range; nothing returned
    OutOfMemory,  // the record was read whole but could not be stored; the next one follows
};

// One button record at the reader's cursor (engine heap from `heap`, owned by the caller; free with
// button_record_free), its character looked up in `dictionary`. With colour transform (DefineButton2)
// the record carries a CXFORMWITHALPHA. Null at the end byte, on a truncated record and when out of
// memory; `status` tells which.
ButtonRecord* button_record_read(BitReader* reader, MovieStream* dictionary, bool with_cxform, EngineHeap* heap,
                                 ButtonRecordStatus* status);
// Frees a record and its colour transform. Null is ignored.
void button_record_free(ButtonRecord* record);

// The tag readers; the stream's cursor covers the tag's data. Each definition returns the button it
// added to the dictionary (borrowed), or null when the tag's header did not fit or memory ran out.
ButtonCharacter* button_define(MovieStream* stream, lqCore* player);
ButtonCharacter* button2_define(MovieStream* stream, lqCore* player);
void button_cxform_define(MovieStream* stream, lqCore* player);
void button_sound_define(MovieStream* stream, lqCore* player);

// Tag handlers for the dispatch table: variant 1 DefineButton, 2 DefineButton2.
void button_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void button_cxform_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void button_sound_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);

// Bounds in twips of the hit area under the instance matrix: the union of the hit-test records'
// character bounds, each under its record matrix and then the instance matrix. Records without a
// character, and characters whose type has no bounds, add nothing; no hit-test record at all gives
// the empty rectangle.
void button_hit_bounds(const ButtonCharacter* button, const AffineMatrix& instance, BoundsRect* out);

// The script handler name of a pointer-state transition (BUTTON_POINTER_*) with its condition bit and
// clip-event bit, or null for a pair without event (the outputs are then left alone). Drags from and
// to idle count only for buttons tracked as menus; the out-down state exists only for the others.
const char* button_state_event(uint32_t from, uint32_t to, bool track_as_menu, uint32_t* condition_bit,
                               uint32_t* clip_event_bit);

// Destroy entry of the dictionary's type table: frees the records, their colour transforms and the
// condition actions (not the character record itself).
void button_character_destroy(CharacterRecord* character);
