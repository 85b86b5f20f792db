/*
 * Writes each debug line without its trailing line break. UTF-16 text is converted to UTF-8 first.
 * The stream output appends one newline and flushes each line, while the recording output stores
 * the line in memory.
 */
#include "platform/debug_output.h"

#include "platform/utf.h"

namespace platform {

namespace {

std::string_view without_line_break(std::string_view text) {
    // At most one "\n" is removed and then one "\r", so "a\r\n" becomes "a" while "a\n\n" keeps
    // one "\n".
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace

// The converted text goes through the virtual UTF-8 write, so each subclass receives it in its own
// form.
void DebugOutput::write(std::u16string_view utf16) { write(utf16_to_utf8(utf16)); }

void StreamDebugOutput::write(std::string_view utf8) {
    const std::string_view line = without_line_break(utf8);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

void RecordingDebugOutput::write(std::string_view utf8) { lines_.emplace_back(without_line_break(utf8)); }

}  // namespace platform
