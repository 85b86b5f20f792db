#pragma once

#include <cstdint>

#include "runtime/fixed32.h"

// The player's 48-bit linear congruential state, most significant word first.
struct RandomState {
    std::uint16_t words[3];
};

// (t XOR 0x5DEECE66D) mod 2^48 for the host clock t in milliseconds: players created at the
// same clock value draw the same sequence.
void random_seed(RandomState* state, std::uint32_t t);
// state := (state x 0x5DEECE66D + 0xB) mod 2^48; returns bits 47-16 of the new state.
std::uint32_t random_step(RandomState* state);
// Math.random: integer 0, fraction = the next random_step, a number in [0, 1).
void math_random(RandomState* state, Fixed32* out);
