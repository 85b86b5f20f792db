// Content that repeats one long operation for ever: the rows that the endless-loop tests play
// (tests/tools/endless_loop_test.cpp) and that the host-call bound's benchmark times
// (bench/host_call_bound.cpp). Each row is script source for lumiq-asc's compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace endless_loops {

// An 8 x 8 PNG image that the image loops read from the content's folder as "a.png", and the
// variables text that the loads read as "vars.txt".
std::string SmallPng();
inline constexpr char kVarsText[] = "a=1&b=2";

// Set-ups the rows share: a field holding 131,072 characters (`t`, its text `s`).
extern const std::string kLongField;

struct LoopCase {
    std::string name;
    std::string setup;   // runs once
    const char* repeat;  // the body of while (true)
    // The body runs once per call of a function f, which while (true) calls a hundred times a
    // round through another: each call is a run of its own with a fresh run budget, and the
    // endless loop spends its frame's budget on one round of its own per hundred calls, so only
    // the bound on the whole host call's work stops it, however little a call costs.
    bool in_a_function = false;
    // The actions of a second frame, which the body runs with call(2): each such run has a budget
    // of its own.
    const char* called_frame = nullptr;
    // The loop's host commands or data requests are the program's (Subway), which lumiq-play
    // answers with nothing.
    bool answered_by_the_program = false;
    // The loop traces: the bound on a host call's trace (two megabytes) stops it, long before
    // the work bound would.
    bool stopped_by_the_trace_bound = false;
    // Tags written whole before the frame's actions (definitions, exports and placements).
    std::vector<uint8_t> tags = {};
};

std::vector<LoopCase> Cases();

// A font of the characters 'a' and 'b', then 200 instances of a static text of 200 'a's, the last
// of which holds "b" after its 72nd character instead.
std::vector<uint8_t> ManyStaticTexts();

// An embedded font named "marks" of two glyphs: 'a', with an empty outline and no advance (as a
// combining mark has none), so that a line of them never reaches the field's right edge; and 'b',
// a square as high as the font's ascent, standing on the baseline.
std::vector<uint8_t> FontOfMarks();

// The font of marks (FontOfMarks), then a static text (character 2) of `records` records of 255
// of its marks each, the last of which ends in its square letter, 12 pixels high on a baseline
// 15 pixels down, in black, placed on the root clip at depth 1: a draw of it places every mark's
// glyph before it reaches the square.
std::vector<uint8_t> StaticTextOfMarks(int records);

// The font of marks, then a static text of two of its squares, 12 pixels high on a baseline 15
// pixels down, 15 pixels apart, in black, placed on the root clip at depth 1: they cover the
// pixels (4, 11) and (19, 11).
std::vector<uint8_t> StaticTextOfTwoSquares();

// A symbol of 1,000 instances of one square, exported as "many".
std::vector<uint8_t> SymbolOfManyShapes();

// The content's source: the row's set-up, then its body in while (true) (or in the function that
// while (true) calls), tracing every hundredth round when the row counts them.
std::string LoopSource(const LoopCase& c);

// Finite work that content authors write, each of whose runs stays inside its own action budget
// while the host call's work comes to more than a few run budgets: it must run to the end under
// the engine's own bound, tracing `answer` (one line each), in `frames` frames.
struct FiniteNest {
    std::string name;
    std::string source;
    int frames;
    std::vector<std::string> answer;
    // Played by Subway --headless too, not only by lumiq-play.
    bool in_the_program = true;
    // Tags written whole before the frame's actions (definitions and placements), for work over
    // what only a content file's tags can give, such as static text.
    std::vector<uint8_t> tags = {};
    // Played by lumiq-play too (a nest of the program's data interface is not).
    bool in_lumiq_play = true;
};

std::vector<FiniteNest> FiniteNests();

}  // namespace endless_loops
