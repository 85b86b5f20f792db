#include <gtest/gtest.h>

#include <string>

#include "runtime/utf8_codec.h"

namespace {

std::string encode(const std::u16string& units, uint32_t room) {
    std::string out(room, '\0');
    const uint32_t n = utf8_encode_units(units.data(), static_cast<uint32_t>(units.size()), out.data(), room);
    out.resize(n);
    return out;
}

std::u16string decode(const std::string& bytes) {
    std::u16string out(bytes.size() + 1, u'\0');
    const uint32_t n = utf8_decode_units(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data());
    out.resize(n);
    return out;
}

TEST(Utf8Codec, EncodesPairsAsOneCharacterAndKeepsLoneHalves) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"A\u00E9\uAC00", "A\xC3\xA9\xEA\xB0\x80"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a pair: one four-byte sequence
        {u"x\U00010000\U0010FFFFy", "x\xF0\x90\x80\x80\xF4\x8F\xBF\xBFy"},
        {std::u16string{0xD83D}, "\xED\xA0\xBD"},  // lone high half at the end
        {std::u16string{0xDE00, u'a'},
         "\xED\xB8\x80"
         "a"},                                                         // lone low half
        {std::u16string{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},  // halves in the wrong order
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.units, static_cast<uint32_t>(3 * c.units.size())), c.bytes);
        // Every form decodes back to the units it came from.
        EXPECT_EQ(decode(c.bytes), c.units);
    }
}

TEST(Utf8Codec, ACharacterThatDoesNotFitIsNotSplit) {
    const std::u16string text = u"a\U0001F600b";
    EXPECT_EQ(encode(text, 4), "a");
    EXPECT_EQ(encode(text, 5), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(encode(text, 0), "");
}

TEST(Utf8Codec, DecodesMalformedFourByteFormsByTheOldRule) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\xF0\x9F\x98", u""},  // cut by the end: the walk stops
        {"a\xF0\x9F", u"a"},
        {"\xF0\x8F\xBF\xBF", {0x70, 0x0F, 0x3F, 0x3F}},               // overlong: byte by byte, low 7 bits
        {std::string("\xF4\x90\x80\x80"), {0x74, 0x10, 0x00, 0x00}},  // past U+10FFFF
        {"\xF0"
         "abc",
         u"pabc"},                                    // no continuation bytes
        {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},  // halves written one by one still read
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.units);
}

}  // namespace
