/*
 * Holds the ten behaviour rows of the content versions and copies one into a runtime context's
 * active profile. version_profile_row_for clamps a version to a row index. version_profile_select
 * copies that row into context->profile and returns the earlier version, read from the low byte of
 * the old flags, so a caller can select it back afterwards. The two name comparisons supply the
 * rows' member-name rules.
 */
#include "runtime/version_profile.h"

#include "runtime/runtime_context.h"
#include "runtime/script_string.h"

namespace {

// The character functions of each text encoding.
struct ProfileCharFunctions {
    CharCountFn count;
    CharSkipFn skip;
    CharSubstringFn substring;
};
constexpr ProfileCharFunctions kDbcsChars = {dbcs_char_count, dbcs_char_skip, dbcs_substring};
constexpr ProfileCharFunctions kUtf8Chars = {utf8_char_count, utf8_char_skip, utf8_substring};

// Spreads one encoding's three character functions into the profile fields, in VersionProfile's
// field order.
constexpr VersionProfile make_row(uint32_t flags, const char* undefined_text, const char* true_text,
                                  const char* false_text, const ProfileCharFunctions& chars, NameEqualsFn name_equals) {
    return VersionProfile{flags,       undefined_text, true_text,       false_text,
                          chars.count, chars.skip,     chars.substring, name_equals};
}

// Up to version 4 booleans read as "1" and "0"; version 6 switches strings to UTF-8; version 7
// brings the "undefined" text, exact names and the NaN conversions.
const VersionProfile kRows[VERSION_PROFILE_COUNT] = {
    make_row(0x00000000u, "", "1", "0", kDbcsChars, name_equals_caseless),
    make_row(0x00000001u, "", "1", "0", kDbcsChars, name_equals_caseless),
    make_row(0x00000002u, "", "1", "0", kDbcsChars, name_equals_caseless),
    make_row(0x00000003u, "", "1", "0", kDbcsChars, name_equals_caseless),
    make_row(0x00000004u, "", "1", "0", kDbcsChars, name_equals_caseless),
    make_row(0x00000005u, "", "true", "false", kDbcsChars, name_equals_caseless),
    make_row(0x00010006u, "", "true", "false", kUtf8Chars, name_equals_caseless),
    make_row(0x01010007u, "undefined", "true", "false", kUtf8Chars, name_equals_exact),
    make_row(0x01010008u, "undefined", "true", "false", kUtf8Chars, name_equals_exact),
    make_row(0x01010009u, "undefined", "true", "false", kUtf8Chars, name_equals_exact),
};

// Subtracting 32 maps a-z onto A-Z; every other byte, including 0x80 and above, comes back
// unchanged.
inline uint8_t fold_upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

}  // namespace

// Out-of-range rows are clamped rather than rejected: -3 gives row 0 and 12 gives row 9.
const VersionProfile* version_profile_row(int32_t row) {
    if (row < 0) {
        row = 0;
    } else if (row >= VERSION_PROFILE_COUNT) {
        row = VERSION_PROFILE_COUNT - 1;
    }
    return &kRows[row];
}

int32_t version_profile_row_for(int32_t version) {
    // Checked before the general negative case, which would otherwise send -1 to row 0.
    if (version == -1) {
        return 4;  // callers without an owning movie pass -1
    }
    if (version < 0) {
        return 0;
    }
    return version > 9 ? 9 : version;
}

VersionSelection version_profile_select(RuntimeContext* context, int32_t version) {
    // The cast through int8_t makes a version byte of 0x80 or above read back negative, so 0xFF
    // reselects as -1, which is row 4.
    int32_t previous = static_cast<int8_t>(context->profile.flags & PROFILE_VERSION_MASK);
    int32_t row = version_profile_row_for(version);
    context->profile = kRows[row];
    return VersionSelection{previous, row};
}

int name_equals_exact(const char* a, const char* b) {
    auto* x = reinterpret_cast<const uint8_t*>(a);
    auto* y = reinterpret_cast<const uint8_t*>(b);
    // Stops at the end of a or at the first mismatch; if b ends first, its zero differs from the
    // byte in a.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    // Equal only when both reach their zero together, so "ab" against "abc" gives 0.
    return *x == *y ? 1 : 0;
}

int name_equals_caseless(const char* a, const char* b) {
    auto* x = reinterpret_cast<const uint8_t*>(a);
    auto* y = reinterpret_cast<const uint8_t*>(b);
    while (*x != 0 && fold_upper(*x) == fold_upper(*y)) {
        ++x;
        ++y;
    }
    return fold_upper(*x) == fold_upper(*y) ? 1 : 0;
}
