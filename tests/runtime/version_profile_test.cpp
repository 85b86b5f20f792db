/*
 * Checks the table of version profiles and how one is selected. Each of the VERSION_PROFILE_COUNT
 * rows read through version_profile_row must match an expected flags word, its undefined, true and
 * false texts, its name comparer and its three character functions. version_profile_select must
 * copy the clamped row into a context's profile and report the version it replaced. The two name
 * comparers must agree on exact matches, while the caseless one folds only ASCII letters, in
 * either argument order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/runtime_context.h"
#include "runtime/script_string.h"

namespace {

TEST(VersionProfile, TheTenRows) {
    // The expected fields of one row; the character functions are checked apart because they all
    // switch at a single row.
    struct Row {
        uint32_t flags;
        const char* undefined_text;
        const char* true_text;
        const char* false_text;
        NameEqualsFn name_equals;
    };
    const Row rows[VERSION_PROFILE_COUNT] = {
        {0x00000000u, "", "1", "0", name_equals_caseless},
        {0x00000001u, "", "1", "0", name_equals_caseless},
        {0x00000002u, "", "1", "0", name_equals_caseless},
        {0x00000003u, "", "1", "0", name_equals_caseless},
        {0x00000004u, "", "1", "0", name_equals_caseless},
        {0x00000005u, "", "true", "false", name_equals_caseless},
        {0x00010006u, "", "true", "false", name_equals_caseless},
        {0x01010007u, "undefined", "true", "false", name_equals_exact},
        {0x01010008u, "undefined", "true", "false", name_equals_exact},
        {0x01010009u, "undefined", "true", "false", name_equals_exact},
    };
    for (int32_t i = 0; i < VERSION_PROFILE_COUNT; ++i) {
        const VersionProfile* p = version_profile_row(i);
        // The index streamed after each expectation names the row that failed.
        EXPECT_EQ(p->flags, rows[i].flags) << i;
        EXPECT_STREQ(p->undefined_text, rows[i].undefined_text) << i;
        EXPECT_STREQ(p->true_text, rows[i].true_text) << i;
        EXPECT_STREQ(p->false_text, rows[i].false_text) << i;
        EXPECT_EQ(p->name_equals, rows[i].name_equals) << i;
        // Double-byte character functions up to version 5, UTF-8 from version 6.
        const bool utf8 = i >= 6;
        // The UTF-8 flag bit and all three function pointers must switch at the same row, so a row
        // with one of them changed and not the others fails here.
        EXPECT_EQ((p->flags & PROFILE_UTF8) != 0, utf8) << i;
        EXPECT_EQ(p->char_count, utf8 ? &utf8_char_count : &dbcs_char_count) << i;
        EXPECT_EQ(p->char_skip, utf8 ? &utf8_char_skip : &dbcs_char_skip) << i;
        EXPECT_EQ(p->char_substring, utf8 ? &utf8_substring : &dbcs_substring) << i;
    }
}

TEST(VersionProfile, SelectClampsOutOfRangeVersions) {
    struct Case {
        int32_t version;
        int32_t row;
    };
    RuntimeContext context{};
    runtime_context_init(&context, nullptr);
    // Out-of-range versions clamp by size: -1 maps to row 4, while -5 and INT32_MIN go to row 0;
    // 12 and INT32_MAX go to row 9, and 0, 6 and 9 map to themselves.
    for (Case k : {Case{-1, 4}, Case{-5, 0}, Case{INT32_MIN, 0}, Case{0, 0}, Case{6, 6}, Case{9, 9}, Case{12, 9},
                   Case{INT32_MAX, 9}}) {
        VersionSelection s = version_profile_select(&context, k.version);
        EXPECT_EQ(s.row, k.row) << k.version;
        // The whole live profile, pointers included, must equal the selected row byte for byte,
        // not only its texts.
        EXPECT_EQ(std::memcmp(&context.profile, version_profile_row(k.row), sizeof(VersionProfile)), 0) << k.version;
    }
    // Selecting -1 last shows that the texts of the clamped row take effect in the live profile.
    version_profile_select(&context, -1);
    EXPECT_STREQ(context.profile.true_text, "1");
    EXPECT_STREQ(context.profile.undefined_text, "");
}

TEST(VersionProfile, SelectingBackRestoresTheProfileExactly) {
    RuntimeContext context{};
    runtime_context_init(&context, nullptr);
    version_profile_select(&context, 5);
    // The version-5 profile as it stood, compared byte for byte after the round trip.
    VersionProfile before = context.profile;
    VersionSelection s = version_profile_select(&context, 8);
    EXPECT_EQ(s.previous_version, 5);
    EXPECT_STREQ(context.profile.undefined_text, "undefined");
    // Each selection returns the version it displaced, so feeding previous_version back undoes the
    // switch: 5 to 8 reports 5, and 8 back to 5 reports 8.
    VersionSelection back = version_profile_select(&context, s.previous_version);
    EXPECT_EQ(back.previous_version, 8);
    EXPECT_EQ(std::memcmp(&context.profile, &before, sizeof before), 0);
}

TEST(NameEquals, CaselessFoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int exact;
        int caseless;
    };
    // '[' and '{' follow 'Z' and 'z', and '@' and '`' precede 'A' and 'a'; each pair differs by
    // 0x20, so a fold that flips that bit without first testing for a letter would equate them.
    const Case cases[] = {
        {"onLoad", "onLoad", 1, 1},
        {"onLoad", "ONLOAD", 0, 1},
        {"onLoad", "onLoa", 0, 0},
        {"", "", 1, 1},
        {"a", "", 0, 0},
        {"_x", "_X", 0, 1},
        {"[", "{", 0, 0},  // neighbours of the letter ranges do not fold
        {"@", "`", 0, 0},
        {"\xC7\xD1", "\xC7\xD1", 1, 1},  // double-byte text compares exactly
        {"\xE1", "\xC1", 0, 0},          // no folding above 0x7F
    };
    for (const Case& k : cases) {
        EXPECT_EQ(name_equals_exact(k.a, k.b), k.exact) << k.a << " / " << k.b;
        EXPECT_EQ(name_equals_caseless(k.a, k.b), k.caseless) << k.a << " / " << k.b;
        // The caseless comparer is also run with its arguments swapped, so its folding must give
        // the same answer in both orders.
        EXPECT_EQ(name_equals_caseless(k.b, k.a), k.caseless) << k.b << " / " << k.a;
    }
}

}  // namespace
