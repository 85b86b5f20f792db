// The engine's own UTF-8 <-> UTF-16 code-unit conversion, shared by the host shims, the player
// function API and the script runtime so that every path reads and writes the same bytes.
//
// Decoding follows the player's historic walk (a lead 1110xxxx takes two continuation bytes,
// 110xxxxx one, any other byte gives its low 7 bits, a sequence cut by the end stops the walk)
// and adds the four-byte form: a well-formed 11110xxx sequence for a character beyond U+FFFF
// becomes its surrogate pair. Encoding writes a surrogate pair as one four-byte sequence; a lone
// surrogate keeps the historic three-byte form, so text from content round-trips unchanged.
#pragma once

#include <cstdint>

// Decodes the four-byte sequence at `p` (with `available` bytes from there) into `pair`: 4 when
// it is a well-formed sequence for U+10000..U+10FFFF, else 0 and `pair` is untouched.
uint32_t utf8_decode_pair(const uint8_t* p, uint32_t available, char16_t pair[2]);

// Decodes `length` bytes into `out`, which holds at least `length` units (no character yields
// more units than bytes). Returns the units written; no closing zero.
uint32_t utf8_decode_units(const char* source, uint32_t length, char16_t* out);
// The same walk by pieces: decodes the sequences that start at *at and before `until` (a sequence
// may read on past `until`, never past `length`), moving *at past them. A walk cut by the end
// leaves *at before `until`.
uint32_t utf8_decode_units_from(const char* source, uint32_t length, uint32_t* at, uint32_t until, char16_t* out);

// Encodes `length` units into at most `room` bytes of `out`, stopping before the first character
// that no longer fits, so a sequence is never split. Returns the bytes written; no closing zero.
// 3 x length bytes always suffice.
uint32_t utf8_encode_units(const char16_t* source, uint32_t length, char* out, uint32_t room);
