#include "platform/headless/input_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text a one-event script types, or "<refused>".
std::string typed(const std::string& codepoint_json) {
    std::vector<InputStep> steps;
    std::string error;
    const std::string script = R"([{"type": "TextInput", "codepoint": )" + codepoint_json + "}]";
    if (!parse_input_script(script, &steps, &error) || steps.size() != 1) return "<refused>";
    return steps[0].text;
}

TEST(InputScript, UnicodeEscapes) {
    const struct {
        const char* json;
        std::string text;
    } cases[] = {
        {R"("\u0041")", "A"},
        {R"("\uD55C")", "\xED\x95\x9C"},            // 한
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a pair is one character beyond the plane
        {R"("\ud83dx")",
         "\xEF\xBF\xBD"
         "x"},                            // a lone high half
        {R"("\ude00")", "\xEF\xBF\xBD"},  // a lone low half
        {R"("\ud83d\u0041")",
         "\xEF\xBF\xBD"
         "A"},                         // a high half before another character
        {R"("\u+041")", "<refused>"},  // four hex digits and nothing else
        {R"("\u 041")", "<refused>"},
        {R"("\u-001")", "<refused>"},
        {R"("\u0x41")", "<refused>"},
        {R"("\u12")", "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(typed(c.json), c.text) << c.json;
}

}  // namespace
