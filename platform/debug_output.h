// The debug output the program and the engine host write diagnostics to. Text is written as
// given: it is never interpreted as a format string.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Calls `line` with each line of a trace text: every carriage return and every line feed ends one,
// as the reference player's trace output shows them, so "a\r\nb" is "a", an empty line and "b".
// A text without breaks is one line; a break at the end leaves an empty last line.
template <typename Char, typename Fn>
void for_each_trace_line(std::basic_string_view<Char> text, Fn&& line) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != Char('\r') && text[i] != Char('\n')) continue;
        line(text.substr(start, i - start));
        start = i + 1;
    }
    line(text.substr(start));
}

class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    // One line per call; a trailing line break in the text is not doubled.
    virtual void write(std::string_view utf8) = 0;
    virtual void write(std::u16string_view utf16);
    // Whether a line written now would be kept: false once an output with a bound drops them.
    virtual bool writing() const { return true; }
    // The lines and their bytes this output has kept so far (0 for an output that does not count
    // them): whoever has lines written on someone else's behalf charges them by the difference.
    struct Kept {
        std::uint64_t lines = 0;
        std::uint64_t bytes = 0;
    };
    virtual Kept kept() const { return {}; }
};

// Writes lines to a C stream (the desktop's standard error).
class StreamDebugOutput : public DebugOutput {
public:
    explicit StreamDebugOutput(std::FILE* stream) : stream_(stream) {}
    using DebugOutput::write;
    void write(std::string_view utf8) override;

private:
    std::FILE* stream_;
};

// Keeps every line in memory (the headless backend), without its trailing line break.
class RecordingDebugOutput : public DebugOutput {
public:
    using DebugOutput::write;
    void write(std::string_view utf8) override;
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

}  // namespace platform
