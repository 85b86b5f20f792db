/*
 * Serves the engine's host callbacks for a player without a window. Drawing goes to an in-memory
 * canvas, either 32-bit or RGB565 as chosen by argb32_ at construction. resize_canvas, canvas_get,
 * text_drawText and write_png all test that flag, so they use the same canvas. Files may only be
 * opened for reading, inside the content folder. The date comes from the virtual clock now_ms_.
 * Zlib, image decoding, fonts and text entry are passed on to lqHostServices and lqHostTextEntry.
 * A "quit" fscommand sets quit_, trace lines go to standard output as UTF-8, and the destructor
 * deletes the engine.
 */
#include "headless_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lumiq/lumiq.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/large_block.h"
#include "platform/headless/png_canvas.h"
#include "platform/utf.h"

namespace {

// Only debug output whose format string has exactly this content is treated as a trace line. Any
// other debug output is dropped.
constexpr char kTraceFormat[] = "<Trace> %s";

// A null string, one of LQ_STRING_NONE, or one without text gives "". UTF-16 units above 0x7F
// become '?', so "é" gives "?". Any other encoding is copied as length bytes.
std::string text_of(const _lqString* s) {
    if (s == nullptr || s->encoding == LQ_STRING_NONE || s->text == nullptr) return {};
    if (s->encoding == LQ_STRING_UTF16) {
        const auto* units = static_cast<const char16_t*>(s->text);
        std::string out;
        for (uint32_t i = 0; i < s->length; ++i) out.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
        return out;
    }
    return std::string(static_cast<const char*>(s->text), s->length);
}

// Compares lengths first, then each byte with ASCII case folding, so "QUIT" matches "quit".
bool equals_caseless(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The source is NUL-terminated (length -1). The result keeps the number of units the converter
// reports, and a failure gives an empty string.
std::string native_to_utf8(const char* text) {
    std::u16string wide(std::strlen(text) + 1, u'\0');
    const int n = MultiByte2WideChar(text, -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return platform::utf16_to_utf8(wide);
}

// Every handle the engine passes back was made by file_open as a platform::File.
platform::File* file_of(void* handle) { return static_cast<platform::File*>(handle); }

}  // namespace

HeadlessHost::HeadlessHost(bool product, bool argb32, std::filesystem::path content_folder)
    : product_(product), argb32_(argb32), folder_(std::move(content_folder)) {}

HeadlessHost::~HeadlessHost() { DeleteEngine(); }

void HeadlessHost::resize_canvas(int32_t width, int32_t height) {
    // The canvas record's row stride is 16 bits: a 32-bit row holds at most 16383 pixels.
    const int32_t widest = argb32_ ? std::min(platform::kMaxCanvasSide, 16383) : platform::kMaxCanvasSide;
    // Sizes are forced into range instead of refused: a width of 0 becomes 1.
    width = std::clamp(width, 1, widest);
    height = std::clamp(height, 1, platform::kMaxCanvasSide);
    if (argb32_) {
        canvas32_.reset(width, height);
    } else {
        canvas565_.reset(width, height);
    }
}

bool HeadlessHost::write_png(const std::filesystem::path& file, std::string* error) const {
    return argb32_ ? platform::write_png(canvas32_.canvas(), file, error)
                   : platform::write_png(canvas565_.canvas(), file, error);
}

// The third value grows by one for each 86400 virtual seconds and wraps after 28, so it stays from
// 1 to 28.
void HeadlessHost::time_getDate(_lqDate* date) {
    // A fixed date keeps runs repeatable: 2000-01-01 00:00:00 plus the virtual clock.
    const uint64_t seconds = now_ms_ / 1000;
    *date = _lqDate{2000,
                    1,
                    static_cast<uint8_t>(1 + seconds / 86400 % 28),
                    6,
                    static_cast<uint8_t>(seconds / 3600 % 24),
                    static_cast<uint8_t>(seconds / 60 % 60),
                    static_cast<uint8_t>(seconds % 60),
                    static_cast<uint16_t>(now_ms_ % 1000)};
}

void* HeadlessHost::memory_alloc(uint32_t size) {
    // No single block may outgrow the player's whole heap: a compressed movie that declares (and
    // truly inflates to) gigabytes is refused here, and the engine reports it out of memory.
    if (size > block_limit_) return nullptr;
    // The heap's own block among them: large blocks go on huge pages, see platform/large_block.h.
    return platform::allocate_block(size);
}

void HeadlessHost::memory_free(void* block) { std::free(block); }

// Content reads files of its own folder only: a relative name without "..", and no symbolic link
// that leads out of the folder.
void* HeadlessHost::file_open(_lqString* path, _lqHALFileOpenMode mode) {
    // Every mode other than LQ_FILE_READ gets null, so content cannot create or change files.
    if (mode != LQ_FILE_READ) return nullptr;
    auto* file = new platform::File;
    // An empty folder means the current directory. The File belongs to the engine until file_close
    // deletes it.
    if (!file->open_inside(folder_.empty() ? std::filesystem::path(".") : folder_, std::filesystem::path(text_of(path)),
                           platform::FileMode::read)) {
        delete file;
        return nullptr;
    }
    return file;
}

uint32_t HeadlessHost::file_getSize(void* file) {
    const int64_t size = file_of(file)->size();
    // An error (a negative size) and a size above 4 GiB both report 0.
    return size < 0 || size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

uint8_t HeadlessHost::file_seek(void* file, _lqHALFileOrigin origin, int32_t offset) {
    // Any origin other than END or CURRENT counts as seeking from the beginning.
    const platform::SeekOrigin from = origin == LQ_FILE_ORIGIN_END       ? platform::SeekOrigin::end
                                      : origin == LQ_FILE_ORIGIN_CURRENT ? platform::SeekOrigin::current
                                                                         : platform::SeekOrigin::begin;
    // Returns 1 when the seek succeeds and 0 on failure.
    return file_of(file)->seek(offset, from) >= 0 ? 1 : 0;
}

uint32_t HeadlessHost::file_read(void* file, uint8_t* buffer, uint32_t count) {
    const int64_t n = file_of(file)->read(buffer, count);
    // A read error is reported as 0 bytes read.
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

void HeadlessHost::file_close(void* file) { delete file_of(file); }

// Describes the current canvas without copying its pixels, so the engine draws straight into the
// buffer that write_png later saves.
void HeadlessHost::canvas_get(_lqCanvas* canvas) {
    if (argb32_) {
        const platform::Canvas32& c = canvas32_.canvas();
        *canvas = _lqCanvas{static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height), c.pixels,
                            static_cast<uint16_t>(c.stride), LQ_CANVAS_32BIT};
    } else {
        const platform::Canvas565& c = canvas565_.canvas();
        *canvas = _lqCanvas{static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height), c.pixels,
                            static_cast<uint16_t>(c.stride), LQ_CANVAS_RGB565};
    }
}

// Nothing is shown on screen, so refresh requests are ignored.
void HeadlessHost::canvas_refresh(const _lqRect*) {}

void HeadlessHost::unicode_convertNativeToUTF16(const char* source, uint32_t length, char16_t* destination,
                                                uint32_t* capacity) {
    // A capacity above INT32_MAX is capped. On return *capacity holds the count the converter
    // wrote, or 0 when it fails.
    const int room = *capacity > INT32_MAX ? INT32_MAX : static_cast<int>(*capacity);
    // The converter writes a closing zero inside the capacity; the engine keeps room for its own.
    const int n = MultiByte2WideChar(source, static_cast<int>(length), destination, room + 1);
    *capacity = n < 0 ? 0 : static_cast<uint32_t>(n);
}

void HeadlessHost::unicode_convertUTF16ToNative(const char16_t* source, uint32_t length, char* destination,
                                                uint32_t* capacity) {
    const int room = *capacity > INT32_MAX ? INT32_MAX : static_cast<int>(*capacity);
    const int n = WideChar2MultiByte(source, static_cast<int>(length), destination, room + 1);
    *capacity = n < 0 ? 0 : static_cast<uint32_t>(n);
}

uint8_t HeadlessHost::compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                             uint32_t* length) {
    return lqHostServices::DecodeZlib(this, source, source_length, destination, length);
}

uint8_t HeadlessHost::compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) {
    return lqHostServices::DecodeImage(request, image);
}

void HeadlessHost::command_fscommand(_lqString* command, _lqString* arguments) {
    // Both strings pass through text_of, so non-ASCII UTF-16 arrives as '?'.
    fscommand(text_of(command).c_str(), text_of(arguments).c_str());
}

void HeadlessHost::fscommand(const char* command, const char*) {
    // Only "quit", in any case, has an effect. The arguments and every other command are ignored.
    if (command != nullptr && equals_caseless(command, "quit")) quit_ = true;
}

int32_t HeadlessHost::misc_notify(_lqNotify code) {
    // The desktop host lets content of any version play and skips what it does not know.
    return !product_ && code == LQ_NOTIFY_MAY_CONTINUE ? 1 : 0;
}

// Trace lines arrive in the device's code page 949; standard output carries UTF-8, one line for
// each line of the trace.
void HeadlessHost::misc_debugOut(uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
    if (format == nullptr || std::strcmp(format, kTraceFormat) != 0) return;
    // For a trace, the first argument holds the pointer to the text.
    const auto* text = reinterpret_cast<const char*>(a0);
    const std::string utf8 = text != nullptr ? native_to_utf8(text) : std::string();
    std::string out;
    // Each line of the trace ends with '\n' in a single buffer, written with one fwrite.
    platform::for_each_trace_line(std::string_view(utf8), [&out](std::string_view line) {
        out.append(line);
        out.push_back('\n');
    });
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void* HeadlessHost::text_createFont(_lqHALTextFontInfo* info) { return lqHostServices::CreateFont(fonts_, info); }

void HeadlessHost::text_deleteFont(void* font) { lqHostServices::DeleteFont(fonts_, font); }

void HeadlessHost::text_getFontMetrics(void* font, int32_t* ascent, int32_t* descent) {
    lqHostServices::FontMetrics(fonts_, font, ascent, descent);
}

int32_t HeadlessHost::text_getTextWidth(void* font, _lqString* text) {
    return lqHostServices::TextWidth(fonts_, font, text);
}

void HeadlessHost::text_drawText(_lqHALTextDrawInfo* info) {
    if (argb32_) {
        lqHostServices::DrawText(fonts_, info, canvas32_.canvas());
    } else {
        lqHostServices::DrawText(fonts_, info, canvas565_.canvas());
    }
}

void HeadlessHost::text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target) {
    lqHostServices::DrawTextCanvas(fonts_, info, target);
}

_lqHALInputTextType HeadlessHost::inputtext_begin(_lqHALInputTextInfo* info) {
    // No window is given, and edit_event receives this host as its context.
    return lqHostTextEntry::Begin(&edit_, platform::WindowHandle::none, info, 0, 0, edit_event, this);
}

void HeadlessHost::inputtext_end(uint8_t) { lqHostTextEntry::End(&edit_, m_engine); }

uint8_t HeadlessHost::inputtext_setSelection(int32_t start, int32_t end) {
    return lqHostTextEntry::SetSelection(&edit_, start, end);
}

intptr_t HeadlessHost::edit_event(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Built once and shared by all hosts. The first action ends entry as inputtext_end(1) does.
    // The second stores the edited value, limited to maximum, then reports the selection to the
    // engine.
    static const lqHostTextEntry::Actions kActions{
        [](void* host) { static_cast<HeadlessHost*>(host)->inputtext_end(1); },
        [](void* host, int32_t maximum) {
            auto* self = static_cast<HeadlessHost*>(host);
            lqHostTextEntry::ApplyValue(&self->edit_, self->m_engine, maximum);
            lqHostTextEntry::ReportSelection(&self->edit_, self->m_engine);
        },
    };
    auto* self = static_cast<HeadlessHost*>(context);
    return lqHostTextEntry::Event(self->m_engine, kActions, self, message, wparam, lparam);
}
