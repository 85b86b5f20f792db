// Strings of the literals that Push records carry inline, shared instead of rebuilt: a loop that
// pushes "i" a million times makes one string, not a million. A small direct-mapped table keyed by
// the literal's place in the code; a hit is confirmed against the bytes, so a block freed and
// another loaded at the same address never sees a stale text.
#pragma once

#include <cstdint>

#include "runtime/script_string.h"

struct EngineHeap;
struct MemberEntry;
struct MemberTable;
struct ScriptObject;

// Slots of the table, and the longest literal kept (longer ones are built per push, so the table
// never pins much of the heap).
constexpr uint32_t LITERAL_CACHE_SLOTS = 64;
constexpr uint32_t LITERAL_CACHE_MAX_LENGTH = 128;

// The variable a literal last named when it was read at once (Push of the name, GetVariable):
// its entry and what the scope walk that found it depended on: the locals, the clip, the name
// rules of the profile and the member tables' state (RuntimeContext::member_changes). While all
// of them are as they were, the walk would find the same entry again.
struct LiteralVariable {
    MemberEntry* entry;  // borrowed; null when nothing is kept
    const MemberTable* locals;
    const ScriptObject* clip;
    uint64_t member_changes;
    uint32_t profile_flags;
};

struct LiteralCache {
    const char* keys[LITERAL_CACHE_SLOTS];
    ScriptString* strings[LITERAL_CACHE_SLOTS];  // one reference each
    LiteralVariable variables[LITERAL_CACHE_SLOTS];
};

// The string of the `length` bytes at `text` (a literal inside a code block): a new reference, or
// null when the heap is exhausted.
ScriptString* literal_cache_string(LiteralCache* cache, const char* text, uint32_t length, EngineHeap* heap);

inline uint32_t literal_cache_slot(const char* text) {
    const auto a = reinterpret_cast<uintptr_t>(text);
    return static_cast<uint32_t>((a ^ (a >> 6) ^ (a >> 12)) & (LITERAL_CACHE_SLOTS - 1));
}

// The string kept for the zero-ended literal at `text`, which has `available` bytes before its
// record ends: a new reference when the table holds it (its bytes and the zero after them
// confirmed), else null. *length receives the literal's length on a hit. Push asks this first, so
// a literal seen before is neither scanned for its end nor copied.
inline ScriptString* literal_cache_find(LiteralCache* cache, const char* text, uint32_t available, uint32_t* length) {
    const uint32_t slot = literal_cache_slot(text);
    ScriptString* held = cache->strings[slot];
    if (held == nullptr || cache->keys[slot] != text || held->length >= available) return nullptr;
    const char* kept = string_bytes(held);
    // Literals are short: a plain loop beats a call to memcmp. The kept text has no zero byte, so
    // a match up to the zero after it is the whole literal.
    for (uint32_t i = 0; i < held->length; ++i) {
        if (kept[i] != text[i]) return nullptr;
    }
    if (text[held->length] != 0) return nullptr;
    *length = held->length;
    return string_retain(held);
}

// The variable record kept beside the string of the literal at `text`, when the table holds that
// very string; null otherwise.
inline LiteralVariable* literal_cache_variable(LiteralCache* cache, const char* text, const ScriptString* s) {
    const uint32_t slot = literal_cache_slot(text);
    return cache->keys[slot] == text && cache->strings[slot] == s ? &cache->variables[slot] : nullptr;
}

// Gives back every string the table holds.
void literal_cache_clear(LiteralCache* cache);
