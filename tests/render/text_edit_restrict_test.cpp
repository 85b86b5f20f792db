// Which typed characters a restrict text lets in: ranges, exclusion with "^", escapes, the dash
// rules and the ASCII case fallback.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "render/text_model.h"

namespace {

std::u16string filter(const std::u16string& rules, std::u16string typed) {
    const uint32_t kept = text_restrict_filter(rules.data(), static_cast<uint32_t>(rules.size()), typed.data(),
                                               static_cast<uint32_t>(typed.size()));
    typed.resize(kept);
    return typed;
}

TEST(TextRestrict, RulesDecideCharacterByCharacter) {
    const std::u16string typed = u"abcABC012^\\-* &\u03B4\u0394";  // ... delta, Delta
    struct Case {
        const char16_t* rules;
        const char16_t* kept;
    };
    const Case cases[] = {
        {u"a-z", u"abcabc"},  // upper case comes in as lower case
        {u"a-bA", u"abAb"},   // a letter let in stays; B falls back to b
        {u"^0-9", u"abcABC^\\-* &\u03B4\u0394"},
        {u"-b", u"abCABC012^\\-* &"},  // a leading dash starts at character 0
        {u"b-a", u"bb"},               // a backward range holds nothing; its start stays
        {u"a-b-A", u"abAb012-* &"},    // after a range a dash starts at 0 again
        {u"b-----", u"bb"},            // dashes in a row, none at the end counts
        {u"-", u""},
        {u"a^b^c^A^B", u"aBcaBc"},  // the last rule naming a character decides
        {u"a-zA-Z^bC", u"aBcABc"},
        {u"^", typed.c_str()},          // everything, nothing kept out
        {u"\\^a", u"aa^"},              // an escaped caret is a character
        {u"\\\\-\\^", u"^\\"},          // escaped range ends
        {u"a\\", u"aa"},                // a trailing backslash escapes nothing
        {u"\u03B1-\u03C9", u"\u03B4"},  // no case fallback outside ASCII
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(filter(cases[i].rules, typed), std::u16string(cases[i].kept)) << "case " << i;
    }
}

TEST(TextRestrict, PairsBeyondTheBasicPlaneStayWhole) {
    const std::u16string typed = u"a\U0001F600b";
    EXPECT_EQ(filter(u"\U0001F600", typed), u"\U0001F600");
    EXPECT_EQ(filter(u"^\U0001F600", typed), u"ab");
    EXPECT_EQ(filter(u"a-z", typed), u"ab");
    // A lone surrogate is a character of its own and never takes its neighbour with it.
    EXPECT_EQ(filter(u"a", std::u16string(1, char16_t(0xD800)) + u"a"), u"a");
}

}  // namespace
