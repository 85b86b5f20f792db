/*
 * Exercises the refcounted byte strings of the script runtime: how blocks are sized, copy-on-write
 * appends, URL and XML escaping, character counting in UTF-8 and in the double-byte code page,
 * substrings, hashes and text order. Every test builds its strings from the one fixture heap
 * through the helpers of ScriptStringTest and releases each reference it takes, so a sanitizer run
 * also checks the reference counts. The two position tests use plain walks from the start as the
 * oracle. They compare those walks with the character count and cursor a string keeps, including
 * after the text grows in its own block.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "support/script_fixture.h"

namespace {

class ScriptStringTest : public ::testing::Test {
protected:
    // Content version 7 for every test in this suite; the fixture owns the heap that all strings
    // here come from.
    ScriptFixture fx{7};
    EngineHeap* heap() { return fx.heap(); }
    // Gives the string's text as a std::string so EXPECT_EQ can compare and print it.
    std::string T(const ScriptString* s) { return ScriptFixture::text(s); }
    // Takes the byte count from the std::string, so a text with zero bytes inside keeps all of its
    // bytes.
    ScriptString* S(const std::string& bytes) {
        return string_new(bytes.data(), static_cast<uint32_t>(bytes.size()), heap());
    }
};

TEST_F(ScriptStringTest, CapacityIsPowerOfTwoWithSlack) {
    const struct {
        uint32_t length;
        uint32_t capacity;
    } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 64}, {48, 64}, {49, 128}};
    for (const auto& c : cases) {
        // A null source with a length still gets a full block, a refcount of 1 and a terminating
        // zero at index length.
        ScriptString* s = string_new(nullptr, c.length, heap());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->capacity, c.capacity) << c.length;
        EXPECT_EQ(s->refcount, 1u);
        EXPECT_EQ(string_bytes(s)[c.length], 0);
        string_release(s);
    }
}

TEST_F(ScriptStringTest, AppendToSharedStringCopiesAndLeavesOtherHolder) {
    ScriptString* a = fx.str("abc");
    ScriptString* other = string_retain(a);  // a second holder
    ScriptString* place = a;
    // The result 1 means success. Because a has two holders, the append must build a new block and
    // point place at it rather than write into the shared one.
    ASSERT_EQ(string_append_bytes(&place, "def", 3, heap()), 1);
    EXPECT_NE(place, other);
    EXPECT_EQ(T(place), "abcdef");
    EXPECT_EQ(T(other), "abc");
    // After place moves to its own copy, the other holder is the only reference left on the old
    // block.
    EXPECT_EQ(other->refcount, 1u);
    string_release(place);
    string_release(other);
}

TEST_F(ScriptStringTest, AppendInPlaceWhileUnsharedAndRoomy) {
    ScriptString* place = fx.str("ab");  // capacity 32: room for 16 more with slack
    ScriptString* before = place;
    ASSERT_EQ(string_append_bytes(&place, "cd", 2, heap()), 1);
    // "ab" plus "cd" needs 4 + 16 = 20 bytes, which fits the 32-byte block, so the pointer stays
    // the same.
    EXPECT_EQ(place, before);
    // Growing past capacity - 16 moves to a new block.
    std::string big(20, 'x');
    ASSERT_EQ(string_append_bytes(&place, big.data(), 20, heap()), 1);
    EXPECT_EQ(T(place), "abcd" + big);
    // The text is now 24 bytes and 24 + 16 = 40, so the block grows to the next power of two, 64.
    EXPECT_EQ(place->capacity, 64u);
    // Appending a string to itself.
    ASSERT_EQ(string_append(&place, place, heap()), 1);
    EXPECT_EQ(T(place), "abcd" + big + "abcd" + big);
    string_release(place);
}

TEST_F(ScriptStringTest, AppendPairBuildsQueryText) {
    ScriptString* out = nullptr;
    ScriptString* n = fx.str("a");
    ScriptString* v = fx.str("1");
    ASSERT_EQ(string_append_pair(&out, n, v, heap()), 1);
    ASSERT_EQ(string_append_pair(&out, n, v, heap()), 1);
    // Each call adds name=value followed by "&", so the separator also stays after the last pair.
    EXPECT_EQ(T(out), "a=1&a=1&");
    string_release(out);
    string_release(n);
    string_release(v);
}

// More holders than a 16-bit count can hold, since 70000 exceeds 65535: the count must not wrap
// and free the string early.
TEST_F(ScriptStringTest, SeventyThousandHoldersKeepTheString) {
    ScriptString* s = fx.str("shared");
    const uint32_t holders = 70000;
    for (uint32_t i = 0; i < holders; ++i) string_retain(s);
    for (uint32_t i = 0; i < holders; ++i) string_release(s);
    // Still alive with the creation reference (the sanitizer would flag a use after free).
    EXPECT_EQ(T(s), "shared");
    EXPECT_EQ(s->refcount, 1u);
    string_release(s);
}

// With plus set, a space becomes "+"; without it, a space becomes "%20". The table expects "_",
// "/", "-" and "." to pass through unescaped while "~" and "*" are escaped.
TEST_F(ScriptStringTest, UrlEncodeAndDecode) {
    const struct {
        std::string in;
        bool plus;
        std::string out;
    } enc[] = {{"a b", true, "a+b"},
               {"a b", false, "a%20b"},
               {"\xC3", true, "%C3"},
               {"~*_/-.", true, "%7E%2A_/-."},
               {"", true, ""}};
    for (const auto& c : enc) {
        ScriptString* in = S(c.in);
        ScriptString* out = url_encode(in, c.plus, heap());
        EXPECT_EQ(T(out), c.out) << c.in;
        // The output block is sized for the worst case of three bytes per input byte plus the
        // usual slack; for "a b" that is 3 * 3 + 16 = 25.
        EXPECT_EQ(out->capacity, in->length * 3 + 16);
        string_release(out);
        string_release(in);
    }
    const struct {
        std::string in;
        std::string out;
    } dec[] = {{"%41", "A"},     {"%e9", "\xE9"}, {"a+b", "a b"},  {"%4", "%4"},
               {"%zz1", "%zz1"}, {"x%", "x%"},    {"%4%41", "%4A"}};
    // Malformed escapes stay as they are. In "%4%41", the incomplete "%4" is kept and the "%41"
    // after it still decodes.
    for (const auto& c : dec) {
        ScriptString* in = S(c.in);
        ScriptString* out = url_decode(in, heap());
        EXPECT_EQ(T(out), c.out) << c.in;
        string_release(out);
        string_release(in);
    }
}

TEST_F(ScriptStringTest, XmlEscapeSharesUnchangedTextAndRoundTrips) {
    ScriptString* plain = fx.str("plain text");
    ScriptString* same = xml_escape(plain, heap());
    // When nothing needs escaping, xml_escape returns the input string itself with one more
    // reference instead of a copy.
    EXPECT_EQ(same, plain);
    EXPECT_EQ(plain->refcount, 2u);
    string_release(same);
    string_release(plain);

    ScriptString* special = fx.str("<a href='x'>\"&\"</a>");
    ScriptString* esc = xml_escape(special, heap());
    EXPECT_EQ(T(esc), "&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;");
    ScriptString* back = xml_unescape(esc, heap());
    EXPECT_EQ(T(back), T(special));
    string_release(back);
    string_release(esc);
    string_release(special);

    // Only complete known entities are replaced: "&amp" without its semicolon, the unknown "&foo;"
    // and a lone "&" are all left as written.
    ScriptString* loose = fx.str("&amp &lt; &foo; &");
    ScriptString* un = xml_unescape(loose, heap());
    EXPECT_EQ(T(un), "&amp < &foo; &");
    string_release(un);
    string_release(loose);
}

TEST_F(ScriptStringTest, CharacterRulesOfBothEncodings) {
    // These counters work on zero-terminated C strings, so the terminating zero ends every
    // sequence.
    EXPECT_EQ(utf8_char_count("\xE2\x82\xAC"), 1u);
    EXPECT_EQ(utf8_char_count("\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(utf8_char_count("a\xC3\xA9"), 2u);
    EXPECT_EQ(utf8_char_count("\xE2"), 1u);  // truncated by the terminating zero
    EXPECT_EQ(dbcs_char_count("a\xB0\xA1"), 2u);
    // A double-byte lead with no second byte before the zero still counts as one character.
    EXPECT_EQ(dbcs_char_count("a\xB0"), 2u);  // lead byte at the very end
    const char* k = "\xB0\xA1\xB0\xA2x";
    // Skipping one character steps over the whole two-byte pair. Asking for 9 stops at the end, 5
    // bytes in.
    EXPECT_EQ(dbcs_char_skip(k, 1), k + 2);
    EXPECT_EQ(dbcs_char_skip(k, 9), k + 5);
    const char* cut = "\xE2\x82";
    EXPECT_EQ(utf8_char_skip(cut, 5), cut + 2);  // stops at the terminating zero
}

TEST_F(ScriptStringTest, SubstringsClampAndNeverSplitCharacters) {
    ScriptString* five = fx.str("hello");
    const struct {
        int32_t start, count;
        std::string out;
    } cases[] = {{-5, 100, "hello"}, {10, 2, ""}, {1, -1, "ello"}, {1, 3, "ell"}, {5, 1, ""}};
    for (const auto& c : cases) {
        ScriptString* s = string_substring_bytes(five, c.start, c.count, heap());
        EXPECT_EQ(T(s), c.out) << c.start << "," << c.count;
        string_release(s);
    }
    string_release(five);

    ScriptString* dbcs =
        S("a\xB0\xA1"
          "b");
    // dbcs_substring counts characters, so index 1 is the two-byte pair after "a", taken whole.
    ScriptString* mid = dbcs_substring(dbcs, 1, 1, heap());
    EXPECT_EQ(T(mid), "\xB0\xA1");
    string_release(mid);
    string_release(dbcs);

    ScriptString* u = S("x\xEA\xB0\x80y");
    // Character 1 is the three-byte sequence and character 2 is "y", so the result has 4 bytes.
    ScriptString* us = utf8_substring(u, 1, 2, heap());
    EXPECT_EQ(T(us), "\xEA\xB0\x80y");
    string_release(us);
    string_release(u);
}

// The positions a string keeps against the plain walks from the start (the oracle), for texts of
// every kind of character and stray byte, in both encodings by turns on the same string, for
// look-ups forward, backward and by jumps, and after the text grew in place.
TEST_F(ScriptStringTest, KeptPositionsAgreeWithWalksFromTheStart) {
    // The pieces mix plain letters, complete multi-byte sequences, double-byte pairs, stray bytes
    // and truncated leads, so both encodings meet text they do not expect.
    const char* const pieces[] = {"a",    "\xC3\xA9",         "\xEA\xB0\x80", "\xB0\xA1", "\x81\x41",
                                  "\x9F", "\xF0\x9F\x98\x80", "\xE9\x41\x42", "\xC3",     "\xE0\xE0\xE0"};
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator keeps every round reproducible. next(n) gives a
    // value from 0 to n - 1, so next(1) is always 0.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const uint32_t parts = next(40);
        // Every third round uses only the first piece, so its text is plain ASCII.
        for (uint32_t i = 0; i < parts; ++i) text += pieces[next(round % 3 == 0 ? 1 : 10)];
        // Now and then a lone lead byte at the end, or a zero byte inside.
        if (next(4) == 0) text += "\xB0";
        // A zero byte inside ends the text for the C-string walks, so the kept positions must stop
        // there as well.
        if (next(6) == 0 && !text.empty()) text[next(static_cast<uint32_t>(text.size()))] = 0;
        ScriptString* s = S(text);
        ASSERT_NE(s, nullptr);
        for (int grow = 0; grow < 2; ++grow) {
            for (int access = 0; access < 60; ++access) {
                // Four accesses in five use the round's encoding and the fifth uses the other one,
                // so what a string keeps for one encoding is checked after the other encoding has
                // used it.
                const bool utf8 = next(5) != 0 ? (round & 1) != 0 : (round & 1) == 0;
                const char* bytes = string_bytes(s);
                const uint32_t chars = utf8 ? utf8_char_count(bytes) : dbcs_char_count(bytes);
                size_t walked = 0;
                ASSERT_EQ(string_char_total(s, utf8, &walked), chars) << round;
                const uint32_t kind = next(4);
                // The index runs up to chars + 1, one past the end. Kinds 1 and 2 pick the
                // character just before or just after the kept cursor, to check steps backward and
                // forward from it.
                uint32_t index = next(chars + 2);
                if (kind == 1 && s->cursor_char > 0) index = s->cursor_char - 1;
                if (kind == 2) index = s->cursor_char + 1;
                const char* oracle = utf8 ? utf8_char_skip(bytes, index) : dbcs_char_skip(bytes, index);
                ASSERT_EQ(string_char_offset(s, utf8, index, &walked), static_cast<uint32_t>(oracle - bytes))
                    << "round " << round << ", access " << access << ", index " << index << ", utf8 " << utf8;
                // start and count each range from -1 to chars + 1, covering negative and overlong
                // arguments.
                const int32_t start = static_cast<int32_t>(next(chars + 3)) - 1;
                const int32_t count = static_cast<int32_t>(next(chars + 3)) - 1;
                ScriptString* fast = string_char_substring(s, utf8, start, count, heap(), &walked);
                ScriptString* slow =
                    utf8 ? utf8_substring(s, start, count, heap()) : dbcs_substring(s, start, count, heap());
                ASSERT_TRUE(fast != nullptr && slow != nullptr);
                EXPECT_EQ(T(fast), T(slow)) << round << ": " << start << ", " << count;
                string_release(fast);
                string_release(slow);
            }
            // The text grows in its own block, keeping what it learnt where that still holds.
            const std::string more = pieces[next(10)];
            // If the text cannot grow in its own block, string_append_bytes is used instead and
            // may move s to a new block; one of the two must succeed.
            ASSERT_EQ(string_grow_in_place(s, more.data(), static_cast<uint32_t>(more.size())) != 0 ||
                          string_append_bytes(&s, more.data(), static_cast<uint32_t>(more.size()), heap()) != 0,
                      true);
        }
        string_release(s);
    }
}

// A text growing in place keeps its count and walks the appended bytes only, wherever its old end
// lay: after a whole character, in a character the appended bytes complete (a lead byte, or a UTF-8
// lead and its first continuation byte), after a stray byte, before or after a zero byte. Text with
// no character start known near its end forgets its count. What it keeps agrees with the walks from
// the start, forward and backward, and the cursor left at the old end stays on a character start.
TEST_F(ScriptStringTest, TextGrownInPlaceKeepsItsCountWhereItHolds) {
    // Long runs of lead bytes leave no known character start near the old end, so these are the
    // cases that expect the count to be forgotten.
    const std::string lone_leads(41, '\x81');
    const std::string three_byte_leads(40, '\xE0');
    const struct {
        bool utf8;
        std::string old_text;
        std::string appended;
        bool kept;
    } cases[] = {
        {true, "abc", "d", true},
        {true, "abc", "\xC3\xA9", true},
        {true, "\xC3\xA9", "x", true},
        {true, "a\xC3", "\xA9\x62", true},
        {true, "a\xE0\x80", "\x80z", true},
        {true, "a\xE0", "\x80\x80", true},
        {true, "a\x80", "\xA9", true},
        {true, "a\xC3", std::string("\0b", 2), true},
        {true, std::string("ab\0c", 4), "\xC3\xA9", true},
        {true, "\xC3\xA9", std::string("x\0\xC3", 3), true},
        {true, "\xE9\x41\x42", "\xC3", true},
        {true, three_byte_leads, "\x80", false},
        {false, "ab", "\x81\x41", true},
        {false, "\x81\x41", "c", true},
        {false, "a\x81", "\x41\x62", true},
        {false, "\xB0\xA1\xB0", "\xA1", true},
        {false, "\xB0\xA1", "\xB0\xA1", true},
        {false, "a\x81", std::string("\0x", 2), true},
        {false, std::string("x\0\x81", 3), "\x41", true},
        {false, lone_leads, "\x41", false},
    };
    for (const auto& c : cases) {
        const std::string what = (c.utf8 ? "utf8 " : "code page ") + testing::PrintToString(c.old_text) + " + " +
                                 testing::PrintToString(c.appended);
        ScriptString* s = string_new(c.old_text.data(), static_cast<uint32_t>(c.old_text.size()), heap());
        ASSERT_NE(s, nullptr);
        const uint32_t old_chars = string_char_total(s, c.utf8, nullptr);
        // Records the old count at the old end, so the kept cursor sits exactly where the appended
        // bytes join.
        string_char_note(s, c.utf8, old_chars, s->text_bytes);
        ASSERT_EQ(string_grow_in_place(s, c.appended.data(), static_cast<uint32_t>(c.appended.size())), 1) << what;
        for (const bool utf8 : {c.utf8, !c.utf8}) {
            const char* bytes = string_bytes(s);
            const uint32_t chars = utf8 ? utf8_char_count(bytes) : dbcs_char_count(bytes);
            size_t walked = 0;
            EXPECT_EQ(string_char_total(s, utf8, &walked), chars) << what;
            if (utf8 == c.utf8) {
                // walked stays 0 when the total comes from the kept count without a walk; when
                // kept is false, a walk must happen.
                EXPECT_EQ(walked == 0, c.kept) << what;
            }
            // The text length must equal strlen, so a zero byte inside ends the text in both
            // encodings.
            EXPECT_EQ(string_text_bytes(s, utf8, nullptr), std::strlen(bytes)) << what;
            // Walks the indices from chars down to 0, so the kept positions are also checked
            // moving backward through the text.
            for (uint32_t i = chars + 1; i-- > 0;) {
                const char* at = utf8 ? utf8_char_skip(bytes, i) : dbcs_char_skip(bytes, i);
                EXPECT_EQ(string_char_offset(s, utf8, i, nullptr), static_cast<uint32_t>(at - bytes))
                    << what << " " << i;
            }
        }
        string_release(s);
    }
}

TEST_F(ScriptStringTest, CharCodeInBothEncodings) {
    ScriptString* a = string_from_char_code(0xAC00, true, heap());
    EXPECT_EQ(T(a), "\xEA\xB0\x80");
    // Three bytes plus 16 slack is 19, which rounds up to a 32-byte block.
    EXPECT_EQ(a->capacity, 32u);
    // Without UTF-8, the code is written as two bytes, high byte first. Here the low byte is zero,
    // so the length is 2 even though a zero sits inside the text.
    ScriptString* b = string_from_char_code(0xAC00, false, heap());
    EXPECT_EQ(b->length, 2u);
    EXPECT_EQ(T(b), std::string("\xAC\x00", 2));
    ScriptString* c = string_from_char_code(0x41, true, heap());
    ScriptString* d = string_from_char_code(0xE9, true, heap());
    EXPECT_EQ(T(c), "A");
    EXPECT_EQ(T(d), "\xC3\xA9");
    for (ScriptString* s : {a, b, c, d}) string_release(s);
}

TEST_F(ScriptStringTest, ComparisonsAndHash) {
    ScriptString* s = fx.str("onLoad");
    EXPECT_EQ(string_equals_cstr(s, "onLoad"), 1);
    EXPECT_EQ(string_equals_cstr(s, "onload"), 0);
    EXPECT_EQ(string_equals_cstr_nocase(s, "ONLOAD"), 1);
    // The caseless compare still requires equal lengths, so an extra trailing letter fails.
    EXPECT_EQ(string_equals_cstr_nocase(s, "ONLOADX"), 0);
    ScriptString* t = fx.str("onLoad");
    EXPECT_EQ(string_equals(s, t), 1);
    string_release(t);
    string_release(s);

    // The expected values show name_hash ignores letter case and gives 0 for the empty name. The
    // named constants must match the hashes of their names.
    EXPECT_EQ(name_hash("abc"), 0xBF6856E1u);
    EXPECT_EQ(name_hash("ABC"), 0xBF6856E1u);
    EXPECT_EQ(name_hash(""), 0u);
    EXPECT_EQ(name_hash("prototype"), NAME_HASH_PROTOTYPE);
    EXPECT_EQ(name_hash("__proto__"), NAME_HASH_PROTO);
    EXPECT_EQ(name_hash("constructor"), NAME_HASH_CONSTRUCTOR);
    EXPECT_EQ(name_hash("__constructor__"), NAME_HASH_CONSTRUCTOR2);
    EXPECT_EQ(name_hash16("__resolve"), 2548);
}

// The piecewise order of two texts against the C library's strcmp and strcasecmp (the C locale),
// on texts that differ before, at and after the bounds of the 4 KB pieces, in letter case only,
// in length only, and after a zero byte (which ends a text for both).
TEST_F(ScriptStringTest, TextOrderIsTheCLibrarysOrderWhereverTheTextsDiffer) {
    // Reduces any comparison result to -1, 0 or 1, because only the sign is specified.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    const std::string base(9000, 'a');
    struct Pair {
        std::string a;
        std::string b;
    };
    std::vector<Pair> pairs;
    // These difference positions sit at the start, just before, at and after the 4096 and 8192
    // bounds, and at the last byte.
    for (size_t at : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{8191}, size_t{8999}}) {
        std::string other = base;
        // With case, "B" sorts below "a"; without case, it sorts above it.
        other[at] = 'B';
        pairs.push_back({base, other});
        other[at] = '[';  // between the capitals and the small letters
        pairs.push_back({base, other});
        std::string zero = base;
        // The zero byte ends this text at the position of the difference, so it is a strict prefix
        // of the other.
        zero[at] = '\0';
        pairs.push_back({zero, other});
    }
    pairs.push_back({base, base});
    // These texts differ in length only, and the shorter one ends exactly at a piece bound.
    pairs.push_back({base, base.substr(0, 4096)});
    pairs.push_back({"", base});
    std::string upper(9000, 'A');
    // These texts differ in letter case only, so they are equal in the caseless order.
    pairs.push_back({base, upper});
    for (const Pair& p : pairs) {
        for (bool caseless : {false, true}) {
            ScriptString* a = S(p.a);
            ScriptString* b = S(p.b);
            const int want = caseless ? strcasecmp(p.a.c_str(), p.b.c_str()) : std::strcmp(p.a.c_str(), p.b.c_str());
            EXPECT_EQ(sign(text_order_looking(a, b, caseless, nullptr)), sign(want)) << caseless;
            // Swapping the operands must flip the sign.
            EXPECT_EQ(sign(text_order_looking(b, a, caseless, nullptr)), -sign(want)) << caseless;
            string_release(a);
            string_release(b);
        }
    }
}

TEST_F(ScriptStringTest, Utf8ToUcs2) {
    char16_t* buf = nullptr;
    uint32_t n = 0;
    const char text[] = "A\xEA\xB0\x80\xC3";  // a truncated two-byte character at the end
    // The length 6 includes the terminating zero of text. The call allocates buf, which must be
    // freed with heap_free_block.
    ASSERT_EQ(utf8_to_ucs2_alloc(fx.rt(), text, 6, &buf, &n), 1);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(buf[0], u'A');
    EXPECT_EQ(buf[1], u'\xAC00');
    EXPECT_EQ(buf[2], char16_t{3});
    EXPECT_EQ(buf[3], 0);
    heap_free_block(buf);
}

TEST_F(ScriptStringTest, ExhaustedHeapGivesNullAndKeepsHolder) {
    ScriptString* place = fx.str("keep");
    // A request beyond any heap: refused without touching the holder.
    EXPECT_EQ(string_append_bytes(&place, "x", 0x7FFFFFF0u, heap()), 0);
    EXPECT_EQ(T(place), "keep");
    string_release(place);
}

}  // namespace
