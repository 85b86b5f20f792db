// Behaviour rows of the content versions: the texts of undefined and the booleans, the string
// character functions of the text encoding, and the member-name comparison.
//
// Code is run under the profile of the movie that owns it: callers select the movie's version and
// select the returned previous version back when done.
#pragma once

#include <cstdint>

struct EngineHeap;
struct RuntimeContext;
struct ScriptString;

// Bits 0-7: the content version of the row.
constexpr uint32_t PROFILE_VERSION_MASK = 0x000000FFu;
// Script strings are UTF-8 (otherwise the device's double-byte code page).
constexpr uint32_t PROFILE_UTF8 = 0x00010000u;
// Version-7 conversion rules: undefined, null and native functions convert to NaN, not 0.
constexpr uint32_t PROFILE_V7_CONVERSION = 0x01000000u;

constexpr int32_t VERSION_PROFILE_COUNT = 10;

// Character functions of one text encoding (double-byte code page or UTF-8).
// count: characters in bytes ending in a zero byte.
using CharCountFn = uint32_t (*)(const char* text);
// skip: position n characters on, stopping at the terminating zero.
using CharSkipFn = const char* (*)(const char* text, uint32_t n);
// substring: new string of `count` characters from character `start` (returns a new reference).
using CharSubstringFn = ScriptString* (*)(const ScriptString* string, int32_t start, int32_t count, EngineHeap* heap);
// 1 when two names ending in zero bytes are equal under the row's rule, else 0.
using NameEqualsFn = int (*)(const char* a, const char* b);

struct VersionProfile {
    uint32_t flags;
    const char* undefined_text;
    const char* true_text;
    const char* false_text;
    CharCountFn char_count;
    CharSkipFn char_skip;
    CharSubstringFn char_substring;
    NameEqualsFn name_equals;
};

// Row `row` (0 to 9) of the table.
const VersionProfile* version_profile_row(int32_t row);

// Maps a content version to its row: -1 (no movie) is row 4, other negatives row 0, above 9 row 9.
int32_t version_profile_row_for(int32_t version);

struct VersionSelection {
    int32_t previous_version;  // bits 0-7 of the previously active flags, as a signed byte
    int32_t row;               // row now active
};

// Copies the row for `version` into the context's active profile.
VersionSelection version_profile_select(RuntimeContext* context, int32_t version);

// Exact comparison of two names ending in zero bytes.
int name_equals_exact(const char* a, const char* b);
// The same after folding a-z to upper case on both sides; bytes of 0x80 and above compare exactly.
int name_equals_caseless(const char* a, const char* b);
