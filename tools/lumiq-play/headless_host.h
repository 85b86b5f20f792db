// The host lumiq-play gives the engine: a virtual clock the driver advances, memory from the C
// heap, a canvas of the size the driver chooses (RGB565 or 32-bit), zlib and image decoding, code
// page 949 conversion, content files read from the content's own folder, and trace lines written
// to standard output. It answers the engine's questions as a desktop test host (content of any
// version plays, unknown tags and actions are skipped) or, in product mode, as the phone's host
// does (every question answered 0: such content is refused). Like any application it sees the
// engine only through the public headers (lumiq/) and runs its text entry through lqHostTextEntry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lumiq/lumiq.h"
#include "platform/canvas.h"
#include "platform/device_fonts.h"
#include "platform/edit_control.h"

class HeadlessHost : public CLumiqHal {
public:
    HeadlessHost(bool product, bool argb32, std::filesystem::path content_folder);
    ~HeadlessHost() override;

    // Host blocks above this many bytes are refused (the program's host refuses blocks above its
    // heap's maximum likewise); none at first.
    void limit_blocks(uint32_t bytes) { block_limit_ = bytes; }
    // Takes ownership of the player: it is deleted before the host goes.
    void adopt(lqCore* player) { m_engine = player; }

    void advance(uint32_t ms) { now_ms_ += ms; }
    uint32_t now() const { return now_ms_; }
    // A canvas of width x height pixels (at least 1 x 1, at most the platform's largest side).
    void resize_canvas(int32_t width, int32_t height);
    bool write_png(const std::filesystem::path& file, std::string* error) const;

    bool quit_requested() const { return quit_; }
    // An fscommand of the content (either route): "quit" ends the run.
    void fscommand(const char* command, const char* arguments);

    // Typing goes where a user's typing goes: into the edit control the host opened for the
    // engine's text entry, which reports to the engine as the program's host does. Nothing
    // happens while no control is open.
    void type_text(const std::u16string& text) { edit_.type(text); }
    void compose_text(const std::u16string& text) { edit_.compose(text); }

    uint32_t time_getTime() override { return now_ms_; }
    void time_getDate(_lqDate* date) override;
    void* memory_alloc(uint32_t size) override;
    void memory_free(void* block) override;
    void* file_open(_lqString* path, _lqHALFileOpenMode mode) override;
    uint32_t file_getSize(void* file) override;
    uint8_t file_seek(void* file, _lqHALFileOrigin origin, int32_t offset) override;
    uint32_t file_read(void* file, uint8_t* buffer, uint32_t count) override;
    void file_close(void* file) override;
    void canvas_get(_lqCanvas* canvas) override;
    void canvas_refresh(const _lqRect* rect) override;
    void unicode_convertNativeToUTF16(const char* source, uint32_t length, char16_t* destination,
                                      uint32_t* capacity) override;
    void unicode_convertUTF16ToNative(const char16_t* source, uint32_t length, char* destination,
                                      uint32_t* capacity) override;
    uint8_t compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                   uint32_t* length) override;
    uint8_t compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) override;
    void command_fscommand(_lqString* command, _lqString* arguments) override;
    int32_t misc_notify(_lqNotify code) override;
    void misc_debugOut(uint8_t level, const char* format, uintptr_t a0, uintptr_t a1, uintptr_t a2,
                       uintptr_t a3) override;
    // Device text with the platform's fonts, as the program's host draws it.
    void* text_createFont(_lqHALTextFontInfo* info) override;
    void text_deleteFont(void* font) override;
    void text_getFontMetrics(void* font, int32_t* ascent, int32_t* descent) override;
    int32_t text_getTextWidth(void* font, _lqString* text) override;
    void text_drawText(_lqHALTextDrawInfo* info) override;
    void text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target) override;
    _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo* info) override;
    void inputtext_end(uint8_t flag) override;
    uint8_t inputtext_setSelection(int32_t start, int32_t end) override;

private:
    static intptr_t edit_event(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam);

    bool product_;
    bool argb32_;
    std::filesystem::path folder_;
    uint32_t now_ms_ = 0;
    uint32_t block_limit_ = UINT32_MAX;
    bool quit_ = false;
    platform::CanvasBuffer565 canvas565_;
    platform::CanvasBuffer32 canvas32_;
    platform::DeviceFonts fonts_;
    platform::BasicEditControl edit_;
};
