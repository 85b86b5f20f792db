// Handlers of the placement, action and frame tags: PlaceObject, PlaceObject2, PlaceObject3,
// RemoveObject, RemoveObject2, DoAction, DoInitAction, FrameLabel, DefineSprite and the engine's
// own vibration tags, plus the filter-list skipper. Placement itself happens when the timeline is
// stepped: these handlers only record frame commands on the sprite being read.
//
// All have the tag loop's handler shape: the stream's cursor covers exactly the tag's data. A
// record that does not fit in its tag is dropped whole (no command is recorded) and the player
// runs on, as for the other small records of the loop.
#pragma once

#include <cstdint>

struct BitReader;
struct MovieStream;
struct SpriteDefinition;
struct lqCore;

void place_object(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void place_object2(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void place_object3(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void remove_object(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void remove_object2(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void do_action(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void vibration_start(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void start_sound(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void vibration_stop(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void frame_label_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void do_init_action(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void sprite_define(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);

// Passes over `count` filters of a PlaceObject3 filter list. False when the list runs past the
// reader's range (the reader's overrun flag is then set too).
bool skip_filters(BitReader* reader, uint32_t count);
