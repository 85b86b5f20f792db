/*
 * Shares one string per inline literal through a direct-mapped table keyed by the literal's
 * address.
 */
#include "runtime/literal_cache.h"

#include <cstring>

#include "runtime/script_string.h"

ScriptString* literal_cache_string(LiteralCache* cache, const char* text, uint32_t length, EngineHeap* heap) {
    if (cache == nullptr || length > LITERAL_CACHE_MAX_LENGTH) return string_new(text, length, heap);
    const uint32_t slot = literal_cache_slot(text);
    ScriptString* held = cache->strings[slot];
    // A hit needs the same address, length and bytes, so a different text now at that address
    // misses.
    if (held != nullptr && cache->keys[slot] == text && held->length == length &&
        std::memcmp(string_bytes(held), text, length) == 0) {
        return string_retain(held);
    }
    ScriptString* s = string_new(text, length, heap);
    if (s == nullptr) return nullptr;
    // A heap failure above leaves the slot as it was.
    string_release(held);
    cache->keys[slot] = text;
    cache->strings[slot] = string_retain(s);
    // The variable record belonged to the replaced literal.
    cache->variables[slot] = LiteralVariable{};
    return s;
}

void literal_cache_clear(LiteralCache* cache) {
    for (uint32_t i = 0; i < LITERAL_CACHE_SLOTS; ++i) {
        string_release(cache->strings[i]);
        cache->strings[i] = nullptr;
        cache->keys[i] = nullptr;
        cache->variables[i] = LiteralVariable{};
    }
}
