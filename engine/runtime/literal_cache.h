// Strings of the literals that Push records carry inline, shared instead of rebuilt: a loop that
// pushes "i" a million times makes one string, not a million. A small direct-mapped table keyed by
// the literal's place in the code; a hit is confirmed against the bytes, so a block freed and
// another loaded at the same address never sees a stale text.
#pragma once

#include <cstdint>

struct EngineHeap;
struct ScriptString;

// Slots of the table, and the longest literal kept (longer ones are built per push, so the table
// never pins much of the heap).
constexpr uint32_t LITERAL_CACHE_SLOTS = 64;
constexpr uint32_t LITERAL_CACHE_MAX_LENGTH = 128;

struct LiteralCache {
    const char* keys[LITERAL_CACHE_SLOTS];
    ScriptString* strings[LITERAL_CACHE_SLOTS];  // one reference each
};

// The string of the `length` bytes at `text` (a literal inside a code block): a new reference, or
// null when the heap is exhausted.
ScriptString* literal_cache_string(LiteralCache* cache, const char* text, uint32_t length, EngineHeap* heap);

// Gives back every string the table holds.
void literal_cache_clear(LiteralCache* cache);
