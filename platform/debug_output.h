// The debug output the program and the engine host write diagnostics to. Text is written as
// given: it is never interpreted as a format string.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    // One line per call; a trailing line break in the text is not doubled.
    virtual void write(std::string_view utf8) = 0;
    virtual void write(std::u16string_view utf16);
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
