// The player's 48-bit linear congruential random generator.

#include "runtime/math_random.h"

namespace {

using u64 = std::uint64_t;

}  // namespace

namespace {

constexpr u64 kRandomMultiplier = 0x5DEECE66Dull;
constexpr u64 kRandomMask = (u64{1} << 48) - 1;

// Packs the three 16-bit words, most significant first, into one 48-bit value; random_store splits
// it back the same way, so the pair round-trips any value below 2^48.
u64 random_load(const RandomState& s) {
    return (static_cast<u64>(s.words[0]) << 32) | (static_cast<u64>(s.words[1]) << 16) | s.words[2];
}

void random_store(RandomState* s, u64 v) {
    s->words[0] = static_cast<std::uint16_t>(v >> 32);
    s->words[1] = static_cast<std::uint16_t>(v >> 16);
    s->words[2] = static_cast<std::uint16_t>(v);
}

}  // namespace

void random_seed(RandomState* state, std::uint32_t t) { random_store(state, (t ^ kRandomMultiplier) & kRandomMask); }

std::uint32_t random_step(RandomState* state) {
    // The 64-bit product wraps mod 2^64, and since 2^48 divides 2^64, masking still yields the
    // exact result mod 2^48.
    const u64 next = (random_load(*state) * kRandomMultiplier + 0xB) & kRandomMask;
    random_store(state, next);
    return static_cast<std::uint32_t>(next >> 16);
}

void math_random(RandomState* state, Fixed32* out) { *out = Fixed32{random_step(state), 0}; }
