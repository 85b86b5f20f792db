// Which typed characters a field's restrict text lets in. The text is read as content writes it:
// characters and ranges "a-z" are let in; "^" switches between letting in and keeping out (a
// leading "^" starts from every character let in); "\" takes the next character literally. The
// last rule that names a character decides. A dash with nothing usable before it starts its
// range at character 0, dashes in a row count as one, and a dash at the end is ignored. A letter
// of the ASCII alphabet that is kept out comes in as its other case when that one is let in.
#include "render/text_model.h"

namespace {

// The code point at text[*i], moving *i past it (a lone surrogate stands for itself).
uint32_t next_code_point(const char16_t* text, uint32_t count, uint32_t* i) {
    const uint32_t c = text[(*i)++];
    if (c >= 0xD800 && c < 0xDC00 && *i < count && text[*i] >= 0xDC00 && text[*i] < 0xE000) {
        const uint32_t low = text[(*i)++];
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    return c;
}

// The verdict on `c`: let in or kept out. One pass over the rules, no allocation, so an outside
// restrict text of any length costs time linear in its length and nothing else.
bool restrict_allows(const char16_t* rules, uint32_t count, uint32_t c) {
    if (count == 0) return true;
    bool allowed = rules[0] == u'^';
    bool include = true;
    bool has_last = false;
    uint32_t last = 0;
    uint32_t i = 0;
    while (i < count) {
        uint32_t ch = next_code_point(rules, count, &i);
        if (ch == u'^') {
            include = !include;
            has_last = false;
            continue;
        }
        if (ch == u'-') {
            while (i < count && rules[i] == u'-') ++i;
            if (i >= count || rules[i] == u'^') continue;
            uint32_t high = next_code_point(rules, count, &i);
            if (high == u'\\') {
                if (i >= count) break;
                high = next_code_point(rules, count, &i);
            }
            const uint32_t low = has_last ? last : 0;
            if (c >= low && c <= high) allowed = include;
            has_last = false;
            continue;
        }
        if (ch == u'\\') {
            if (i >= count) break;  // a backslash at the end escapes nothing
            ch = next_code_point(rules, count, &i);
        }
        if (c == ch) allowed = include;
        has_last = true;
        last = ch;
    }
    return allowed;
}

uint32_t other_case(uint32_t c) {
    if (c >= u'a' && c <= u'z') return c - 0x20;
    if (c >= u'A' && c <= u'Z') return c + 0x20;
    return c;
}

}  // namespace

uint32_t text_restrict_filter(const char16_t* rules, uint32_t rule_count, char16_t* text, uint32_t count) {
    if (rules == nullptr || text == nullptr) return count;
    uint32_t out = 0;
    uint32_t i = 0;
    while (i < count) {
        const uint32_t start = i;
        const uint32_t c = next_code_point(text, count, &i);
        if (restrict_allows(rules, rule_count, c)) {
            for (uint32_t k = start; k < i; ++k) text[out++] = text[k];
            continue;
        }
        const uint32_t swapped = other_case(c);
        if (swapped != c && restrict_allows(rules, rule_count, swapped)) text[out++] = static_cast<char16_t>(swapped);
    }
    return out;
}
