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

// A SetClock event names a local time of the calendar; anything else refuses the whole script, as a
// malformed event does. The day of the week follows from the date.
TEST(InputScript, SetClockTakesALocalTimeOfTheCalendar) {
    const struct {
        const char* event;
        bool taken;
        platform::LocalTime time;
    } cases[] = {
        {R"({"type": "SetClock", "time": "2024-02-29T07:10"})", true, {2024, 2, 29, 4, 7, 10, 0, 0}},
        {R"({"type": "SetClock", "time": "1970-01-01T00:00:59"})", true, {1970, 1, 1, 4, 0, 0, 59, 0}},
        {R"({"type": "SetClock", "time": "2023-02-29T07:10"})", false, {}},  // no such day
        {R"({"type": "SetClock", "time": "2024-01-01T24:00"})", false, {}},
        {R"({"type": "SetClock", "time": "1969-12-31T23:59"})", false, {}},
        {R"({"type": "SetClock", "time": "2024-01-01 07:10"})", false, {}},
        {R"({"type": "SetClock", "time": 1704093000})", false, {}},
        {R"({"type": "SetClock"})", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        std::vector<InputStep> steps;
        std::string error;
        ASSERT_EQ(parse_input_script(std::string("[") + c.event + "]", &steps, &error), c.taken) << error;
        if (!c.taken) continue;
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].kind, InputKind::SetClock);
        const platform::LocalTime& t = steps[0].time;
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.day_of_week, t.hour, t.minute, t.second}),
                  (std::vector<int>{c.time.year, c.time.month, c.time.day, c.time.day_of_week, c.time.hour,
                                    c.time.minute, c.time.second}));
    }
}

}  // namespace
