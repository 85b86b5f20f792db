// Code page 949 conversion: both directions checked code by code against the system's iconv
// (glibc "CP949"), then the capacity, length and malformed-input rules.

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lumiq/codepage.h"

namespace {

// Owns one iconv conversion descriptor that serves as the reference converter; copying is deleted
// so only one object ever closes the descriptor.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // iconv_open reports failure by returning (iconv_t)-1, so the destructor and every test check
    // this before converting.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole conversion of in, or false when iconv refuses any part of it.
    bool run(const void* in, std::size_t size, std::vector<unsigned char>& out) {
        // A call with all null arguments resets the descriptor's conversion state, so whatever a
        // previous run left behind cannot change this conversion.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Sixteen bytes are plenty because callers pass one code or one character at a time; a
        // longer result would make iconv fail, and run would then return false.
        std::array<char, 16> buffer{};
        // iconv takes a non-const char**, so the cast only satisfies its signature.
        char* src = const_cast<char*>(static_cast<const char*>(in));
        char* dst = buffer.data();
        std::size_t src_left = size, dst_left = buffer.size();
        // A partial conversion counts as a refusal too: leftover source bytes fail the run even
        // when iconv itself reports no error.
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || src_left != 0) return false;
        // Keeps exactly the bytes iconv wrote, from the buffer's start up to where it advanced
        // dst.
        out.assign(buffer.data(), dst);
        return true;
    }

private:
    iconv_t cd_;
};

// Bytes that may follow a lead byte: A–Z, a–z and 0x81..0xFE. Any other byte after a lead leaves
// the lead stray, as in the "lead before an invalid trail" case.
bool valid_trail(unsigned b) {
    return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
}
bool ks_area(unsigned lead, unsigned trail) { return lead >= 0xA1 && trail >= 0xA1 && trail <= 0xFE; }
// Extension codes use leads 0x81..0xC6. Under leads 0xA1..0xC6 only trails below 0xA1 qualify,
// because higher trails there fall in ks_area; for example 0x81 0x41 is an extension code while
// 0xB0 0xA1 is KS X 1001.
bool extension_area(unsigned lead, unsigned trail) {
    return lead >= 0x81 && lead <= 0xC6 && valid_trail(trail) && (lead <= 0xA0 || trail < 0xA1);
}
// Code point ranges in which a KS X 1001 code from iconv is expected; a character iconv maps
// outside them is counted as iconv_only and must be dropped.
bool ks_range(unsigned c) {
    static constexpr unsigned kRanges[][2] = {{0x0080, 0x045F}, {0x2000, 0x266F}, {0x3000, 0x33DF}, {0x4E00, 0x9F9F},
                                              {0xAC00, 0xD79F}, {0xF900, 0xFA0F}, {0xFF00, 0xFFEF}};
    for (const auto& r : kRanges)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}
// The 11,172 precomposed Hangul syllables, U+AC00..U+D7A3.
bool hangul_syllable(unsigned c) { return c >= 0xAC00 && c <= 0xD7A3; }

// Runs the converter into a buffer prefilled with U+EEEE and four spare units past the capacity,
// so stray writes stay visible. The returned string holds the n units written; a negative n gives
// an empty string.
std::u16string decode(const std::string& bytes, int length, int capacity, int* result = nullptr) {
    std::vector<char16_t> out(static_cast<std::size_t>(capacity) + 4, u'\uEEEE');
    const int n = MultiByte2WideChar(bytes.data(), length, out.data(), capacity);
    if (result) *result = n;
    return std::u16string(out.data(), static_cast<std::size_t>(n < 0 ? 0 : n));
}

// Same as decode for the other direction, with 0x5A as the fill byte.
std::string encode(const std::u16string& text, int length, int capacity, int* result = nullptr) {
    std::vector<char> out(static_cast<std::size_t>(capacity) + 4, '\x5A');
    const int n = WideChar2MultiByte(text.data(), length, out.data(), capacity);
    if (result) *result = n;
    return std::string(out.data(), static_cast<std::size_t>(n < 0 ? 0 : n));
}

// Makes a missing CP949 in the system's iconv fail under its own name, rather than only as an
// opaque ASSERT_TRUE in the later tests.
TEST(Cp949, IconvHasTheCodePage) {
    Iconv probe("UTF-16LE", "CP949");
    ASSERT_TRUE(probe.ok()) << "the system's iconv lacks CP949";
}

// Every lead 0x81..0xFE with every following byte, as a two-byte source.
TEST(Cp949, EveryTwoByteCodeDecodesAsIconvWithinTheCodePageAreas) {
    Iconv from949("UTF-16LE", "CP949");
    ASSERT_TRUE(from949.ok());
    int mapped = 0, outside_areas_dropped = 0;
    // Expectations by trail byte. A valid trail takes iconv's single UTF-16 unit when the code
    // lies in an area. An invalid trail below 0x80 survives as ASCII. An invalid trail of 0x80 or
    // 0xFF is dropped together with the lead.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
            const std::string source{static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string expected;
            if (valid_trail(trail)) {
                std::vector<unsigned char> out;
                if (from949.run(source.data(), 2, out) && out.size() == 2) {
                    // UTF-16LE puts the low byte first.
                    const char16_t c = static_cast<char16_t>(out[0] | out[1] << 8);
                    if (ks_area(lead, trail) || extension_area(lead, trail))
                        expected = std::u16string(1, c);
                    else
                        ++outside_areas_dropped;
                }
            } else if (trail < 0x80) {
                expected = std::u16string(1, static_cast<char16_t>(trail));  // the lead alone is dropped
            }
            int result = -1;
            // Capacity 4 leaves room for the single expected unit plus the terminator.
            const std::u16string got = decode(source, 2, 4, &result);
            ASSERT_EQ(got, expected) << std::hex << "bytes " << lead << ' ' << trail;
            ASSERT_EQ(result, static_cast<int>(expected.size()));
            // The converter never substitutes U+FFFD; broken or unmapped input disappears instead.
            ASSERT_EQ(got.find(u'\uFFFD'), std::u16string::npos);
            // Whatever decodes encodes again to a code of the same character (texts survive a round trip).
            if (valid_trail(trail) && !expected.empty()) {
                // The re-encoded bytes need not equal the source bytes, only decode to the same
                // character.
                const std::string again = encode(got, 1, 4);
                ASSERT_EQ(again.size(), 2u) << std::hex << "bytes " << lead << ' ' << trail;
                ASSERT_EQ(decode(again, 2, 4), got) << std::hex << "bytes " << lead << ' ' << trail;
            }
            if (valid_trail(trail) && !expected.empty()) ++mapped;
        }
    }
    // A nonzero count means iconv maps codes outside both areas; the assertions above have
    // required the converter to drop them.
    EXPECT_EQ(outside_areas_dropped, 0) << "iconv maps codes outside KS X 1001 and the extension";
    // KS X 1001 (8,2xx characters in glibc) plus the 8,822 extension syllables.
    EXPECT_GT(mapped, 8822 + 8000);
}

// Every BMP code unit alone: KS X 1001 codes inside the KS X 1001 ranges, extension codes for the
// remaining Hangul syllables, nothing else; ASCII as itself.
TEST(Cp949, EveryBmpCharacterEncodesAsIconvWithinTheCodePageRules) {
    Iconv to949("CP949", "UTF-16LE");
    ASSERT_TRUE(to949.ok());
    int ks = 0, extension = 0, iconv_only = 0;
    for (unsigned c = 1; c <= 0xFFFF; ++c) {
        const std::u16string source(1, static_cast<char16_t>(c));
        std::string expected;
        if (c < 0x80) {
            expected = std::string(1, static_cast<char>(c));
        } else {
            // One UTF-16LE code unit, low byte first. A lone surrogate is refused by iconv, so its
            // expectation stays empty.
            const unsigned char in[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
            std::vector<unsigned char> out;
            if (to949.run(in, 2, out) && !out.empty()) {
                const bool two_byte = out.size() == 2;
                if (two_byte && ks_range(c) && ks_area(out[0], out[1]) && out[0] <= 0xFE) {
                    expected.assign(out.begin(), out.end());
                    ++ks;
                } else if (two_byte && hangul_syllable(c) && extension_area(out[0], out[1])) {
                    expected.assign(out.begin(), out.end());
                    ++extension;
                } else {
                    // Encoded by iconv but outside this code page's rules: a one-byte non-ASCII
                    // result, a code outside the KS ranges, or an extension code for a
                    // non-syllable. The count is only recorded, not asserted.
                    ++iconv_only;  // the code page's rules drop it
                }
            }
        }
        int result = -1;
        const std::string got = encode(source, 1, 4, &result);
        ASSERT_EQ(got, expected) << std::hex << "U+" << c;
        ASSERT_EQ(result, static_cast<int>(expected.size()));
    }
    // 11,172 syllables minus the 2,350 that KS X 1001 holds leaves 8,822 that only the extension
    // encodes.
    EXPECT_EQ(extension, 11172 - 2350);
    EXPECT_GT(ks, 8000);
    RecordProperty("iconv_only_dropped", iconv_only);
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    int length;  // -1: up to the zero
    // Output units including the terminator: capacity 1 leaves room for the zero alone.
    int capacity;
    std::u16string expected;
};

TEST(Cp949, DecodeCases) {
    // Ten bytes hold five syllables. Capacity 3 fits two of them plus the terminator.
    const std::string five = "\xB0\xA1\xB3\xAA\xB4\xD9\xB6\xF3\xB8\xB6";  // 가나다라마
    const DecodeCase cases[] = {
        {"ks hangul", "\xB0\xA1", -1, 8, u"\uAC00"},
        {"extension hangul", "\x81\x41", -1, 8, u"\uAC02"},
        {"ascii", "Seoul 1", -1, 8, u"Seoul 1"},
        {"lone lead at the zero", "a\xB0", -1, 8, u"a"},
        {"lead cut by the length", "a\xB0\xA1", 2, 8, u"a"},
        {"sequence cut after a character", "\xB0\xA1\xB0", 3, 8, u"\uAC00"},
        {"0x80 and 0xFF are no leads",
         "a\x80"
         "b\xFF"
         "c",
         -1, 8, u"abc"},
        {"lead before an invalid trail keeps the trail", "\xB0\x30\xB0\x7F", 4, 8, u"0\x7F"},
        {"lead before 0x80", "\xB0\x80z", 3, 8, u"z"},
        {"lead before a zero with explicit length", std::string("\xB0\0z", 3), 3, 8, std::u16string(u"\0z", 2)},
        {"unmapped code dropped as two bytes", "\xC7\x41z", -1, 8, u"z"},
        {"user-defined row dropped", "\xC9\xA1z", -1, 8, u"z"},
        {"embedded zero with explicit length", std::string("a\0b", 3), 3, 8, std::u16string(u"a\0b", 3)},
        {"length -1 stops at the zero", std::string("a\0b", 3), -1, 8, u"a"},
        {"other negative lengths too", std::string("a\0b", 3), -7, 8, u"a"},
        {"length 0", "abc", 0, 8, u""},
        {"empty source", "", -1, 8, u""},
        {"capacity 3 on five characters", five, -1, 3, u"\uAC00\uB098"},
        {"capacity 1 holds only the zero", five, -1, 1, u""},
        {"capacity 2 stops at the first that does not fit", "\xB0\xA1z", -1, 2, u"\uAC00"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char16_t> out(static_cast<std::size_t>(c.capacity) + 4, u'\uEEEE');
        const int n = MultiByte2WideChar(c.bytes.c_str(), c.length, out.data(), c.capacity);
        ASSERT_EQ(n, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::u16string(out.data(), static_cast<std::size_t>(n)), c.expected);
        // The converter terminates the output even when it stops early for lack of room.
        EXPECT_EQ(out[static_cast<std::size_t>(n)], u'\0');  // always terminated
        // Every unit from the capacity on must still hold the fill value.
        for (std::size_t i = static_cast<std::size_t>(c.capacity); i < out.size(); ++i)
            EXPECT_EQ(out[i], u'\uEEEE') << "wrote past the capacity at " << i;
    }
}

struct EncodeCase {
    const char* name;
    std::u16string text;
    int length;  // -1: up to the zero
    int capacity;
    std::string expected;
};

TEST(Cp949, EncodeCases) {
    const EncodeCase cases[] = {
        {"ks hangul", u"\uAC00", -1, 8, "\xB0\xA1"},
        {"extension hangul", u"\uAC02", -1, 8, "\x81\x41"},
        {"last syllable, past the ks range", u"\uD7A3", -1, 8, "\xC6\x52"},
        {"symbol", u"\u3000\u20AC", -1, 8, "\xA1\xA1\xA2\xE6"},
        {"ascii", u"Busan", -1, 8, "Busan"},
        {"replacement character dropped", u"a\uFFFDb", -1, 8, "ab"},
        {"unpaired surrogates dropped",
         u"a\xD800"
         u"b\xDC00",
         -1, 8, "ab"},
        {"supplementary character dropped", u"a\U0001F600b", -1, 8, "ab"},
        {"unmapped character dropped", u"a\u00C0b", -1, 8, "ab"},
        {"embedded zero with explicit length", std::u16string(u"a\0b", 3), 3, 8, std::string("a\0b", 3)},
        {"length -1 stops at the zero", std::u16string(u"a\0b", 3), -1, 8, "a"},
        {"length 0", u"abc", 0, 8, ""},
        {"empty source", u"", -1, 8, ""},
        {"capacity 4 on two syllables", u"\uAC00\uB098", -1, 4, "\xB0\xA1"},
        {"walk stops at the first code that does not fit", u"\uAC00\uB098z", -1, 4, "\xB0\xA1"},
        {"capacity 3 holds one syllable", u"\uAC00\uB098", -1, 3, "\xB0\xA1"},
        {"capacity 2 holds no syllable", u"\uAC00", -1, 2, ""},
        {"capacity 2 holds one byte", u"a\uAC00", -1, 2, "a"},
        {"capacity 1 holds only the zero", u"abc", -1, 1, ""},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(static_cast<std::size_t>(c.capacity) + 4, '\x5A');
        const int n = WideChar2MultiByte(c.text.c_str(), c.length, out.data(), c.capacity);
        ASSERT_EQ(n, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(n)), c.expected);
        EXPECT_EQ(out[static_cast<std::size_t>(n)], '\0');
        for (std::size_t i = static_cast<std::size_t>(c.capacity); i < out.size(); ++i)
            EXPECT_EQ(out[i], '\x5A') << "wrote past the capacity at " << i;
    }
}

// A capacity of zero or below, or a null destination, returns 0 and writes no terminator either;
// the first elements keep their fill values.
TEST(Cp949, CapacityZeroOrNullDestinationWritesNothing) {
    char16_t wide[2] = {u'\uEEEE', u'\uEEEE'};
    char narrow[2] = {'\x5A', '\x5A'};
    for (int capacity : {0, -1}) {
        EXPECT_EQ(MultiByte2WideChar("abc", -1, wide, capacity), 0);
        EXPECT_EQ(WideChar2MultiByte(u"abc", -1, narrow, capacity), 0);
        EXPECT_EQ(MultiByte2TCHAR("abc", wide, capacity), 0);
        EXPECT_EQ(TCHAR2MultiByte(u"abc", narrow, capacity), 0);
    }
    EXPECT_EQ(wide[0], u'\uEEEE');
    EXPECT_EQ(narrow[0], '\x5A');
    EXPECT_EQ(MultiByte2WideChar("abc", -1, nullptr, 8), 0);
    EXPECT_EQ(WideChar2MultiByte(u"abc", -1, nullptr, 8), 0);
}

// A null source converts as empty text but still writes the terminator when there is room.
TEST(Cp949, NullSourceConvertsAsEmpty) {
    char16_t wide[2] = {u'\uEEEE', u'\uEEEE'};
    char narrow[2] = {'\x5A', '\x5A'};
    EXPECT_EQ(MultiByte2WideChar(nullptr, 5, wide, 2), 0);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(WideChar2MultiByte(nullptr, -1, narrow, 2), 0);
    EXPECT_EQ(narrow[0], '\0');
}

// The TCHAR forms take no length and stop at the first zero, so the "x" after it is never read.
// Four bytes give the two syllables.
TEST(Cp949, TcharFormsReadUpToTheZero) {
    char16_t wide[8];
    EXPECT_EQ(MultiByte2TCHAR("\xBC\xAD\xBF\xEF\0x", wide, 8), 2);  // 서울
    EXPECT_EQ(std::u16string(wide), u"\uC11C\uC6B8");
    char narrow[8];
    EXPECT_EQ(TCHAR2MultiByte(u"\uC11C\uC6B8\0x", narrow, 8), 4);
    EXPECT_EQ(std::string(narrow), "\xBC\xAD\xBF\xEF");
}

// Station names survive the round trip, including syllables only the extension holds.
TEST(Cp949, HangulSyllablesRoundTrip) {
    std::u16string all;
    for (char16_t c = 0xAC00; c <= 0xD7A3; ++c) all.push_back(c);
    // Each syllable encodes to two bytes, and the extra byte is for the terminator, so the
    // capacity is an exact fit. A byte count other than 2 per syllable fails the next assertion.
    std::vector<char> narrow(all.size() * 2 + 1);
    const int bytes =
        WideChar2MultiByte(all.data(), static_cast<int>(all.size()), narrow.data(), static_cast<int>(narrow.size()));
    ASSERT_EQ(bytes, static_cast<int>(all.size() * 2));
    std::vector<char16_t> wide(all.size() + 1);
    const int chars = MultiByte2WideChar(narrow.data(), bytes, wide.data(), static_cast<int>(wide.size()));
    ASSERT_EQ(chars, static_cast<int>(all.size()));
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(static_cast<unsigned>(wide[i]), static_cast<unsigned>(all[i])) << "at syllable " << i;
}

}  // namespace
