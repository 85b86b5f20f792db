/*
 * Checks the UTF conversions with tables. Each UTF-8 case gives the UTF-16 that the lenient
 * decoder must produce, with replacement characters in place of bad bytes, and says whether the
 * strict decoder accepts it. The UTF-16 test covers a valid surrogate pair, a lone high surrogate
 * and a reversed pair.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf.h"

namespace {

// Each UTF-8 input with what the lenient decoder gives and whether the strict one accepts it.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string lenient;
    bool strict_ok;
};

TEST(Utf, Utf8DecodingLenientAndStrict) {
    const Utf8Case cases[] = {
        {"ascii", "abc", u"abc", true},
        {"hangul", "\xEA\xB0\x95\xEB\x82\xA8", u"강남", true},
        {"four bytes", "\xF0\x9F\x9A\x87", u"\U0001F687", true},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"cut sequence", "a\xEA\xB0", u"a\uFFFD\uFFFD", false},
        {"stray continuation", "\x80z", u"\uFFFDz", false},
        {"invalid lead", "\xFFz", u"\uFFFDz", false},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(platform::utf8_to_utf16(c.bytes), c.lenient) << c.name;
        const std::optional<std::u16string> strict = platform::utf8_to_utf16_strict(c.bytes);
        EXPECT_EQ(strict.has_value(), c.strict_ok) << c.name;
        // When strict decoding succeeds it must agree with the lenient result, so one expected
        // string serves both decoders.
        if (strict) {
            EXPECT_EQ(*strict, c.lenient) << c.name;
        }
    }
}

TEST(Utf, Utf16EncodingReplacesOrRefusesUnpairedSurrogates) {
    EXPECT_EQ(platform::utf16_to_utf8(u"역\U0001F687"), "\xEC\x97\xAD\xF0\x9F\x9A\x87");
    // A high surrogate followed by an ordinary unit is unpaired. The lenient encoder keeps a and b
    // around a substitute for it, while the strict one refuses the whole input.
    const std::u16string lone{u'a', static_cast<char16_t>(0xD800), u'b'};
    EXPECT_EQ(platform::utf16_to_utf8(lone),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(platform::utf16_to_utf8_strict(lone).has_value());
    // Low before high is not a pair either, so the order of the two units matters and not only
    // their presence.
    const std::u16string reversed{static_cast<char16_t>(0xDC00), static_cast<char16_t>(0xD800)};
    EXPECT_FALSE(platform::utf16_to_utf8_strict(reversed).has_value());
}

}  // namespace
