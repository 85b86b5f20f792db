// The Sound class and the engine's way of starting a sound: the host decodes and plays; the
// engine describes the sound (data, rate, sample size, channels, codec bit) to it.
#pragma once

#include <cstdint>

struct ScriptObject;
struct ScriptRuntime;
struct SoundCharacter;
struct lqCore;
struct MovieStream;

// Builds Sound and its prototype; the class with one reference, or null.
ScriptObject* register_sound_class(ScriptRuntime* runtime);

// Gives the movie streams the routine that detaches a Sound from a stream that goes away (a
// process-wide table, installed by the wiring and by the class registration).
void sound_install_stream_detach();

// Starts the sound through the host with the first play parameter and the loop count, and makes
// it the player's current sound. A sound without a codec bit is not played.
void sound_play(lqCore* player, const SoundCharacter* sound, uint16_t first, uint16_t loops);
// The sound a linkage name exports: that of the first displayed movie (level order) that exports
// the name, in *sound (null for none) with the movie in *owner. The name is hashed once for every
// movie's table, by a pass that looks at the CPU-time net: false once the net ended it, and then
// nothing is found.
bool sound_find_export(lqCore* player, const char* name, SoundCharacter** sound, MovieStream** owner);
// Stops that sound; the current sound is forgotten when it was this one.
void sound_stop_character(lqCore* player, const SoundCharacter* sound);
