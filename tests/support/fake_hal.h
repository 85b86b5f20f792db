// A CLumiqHal host for host-layer tests: memory from the C heap, a clock the test sets, and a
// record of what the engine asked. Code-page conversion maps each byte to the unit of the same
// value and back (units above 0xFF are dropped), or, in wide mode, turns every byte 0x80 and up
// into U+20AC (three UTF-8 bytes from one native byte).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lumiq/hal.h"

class FakeHal : public CLumiqHal {
public:
    FakeHal() = default;
    ~FakeHal() override;

    void set_time(uint32_t ms) { now_ms_ = ms; }
    void set_converts(bool converts) { converts_ = converts; }
    void set_wide_mode(bool wide) { wide_ = wide; }
    void set_notify_answer(int32_t answer) { notify_answer_ = answer; }
    // The engine owns this player from now on (the base destructor deletes it).
    void adopt_engine(lqCore* engine) { m_engine = engine; }
    void DeleteEngineForTest() { DeleteEngine(); }

    uint32_t time_getTime() override { return now_ms_; }
    void* memory_alloc(uint32_t size) override;
    void memory_free(void* block) override;
    void* file_open(_lqString* path, _lqHALFileOpenMode mode) override;
    void canvas_refresh(const _lqRect* rect) override;
    void unicode_convertNativeToUTF16(const char* source, uint32_t length, char16_t* destination,
                                      uint32_t* capacity) override;
    void unicode_convertUTF16ToNative(const char16_t* source, uint32_t length, char* destination,
                                      uint32_t* capacity) override;
    int32_t misc_notify(_lqNotify code) override;
    // Real one-shot zlib inflate, and JPEG decoding with libjpeg-turbo (dithering off); the image
    // decoder can be switched off to stand for a host without one.
    uint8_t compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                   uint32_t* length) override;
    uint8_t compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) override;
    void set_decodes_images(bool decodes) { decodes_images_ = decodes; }
    size_t image_requests() const { return image_requests_; }
    // The last image request as the engine made it (pointers into engine memory, valid during
    // the decode only).
    const _lqImageData& last_image_request() const { return last_image_request_; }
    void misc_debugOut(uint8_t level, const char* format, uintptr_t a0, uintptr_t a1, uintptr_t a2,
                       uintptr_t a3) override;

    struct DebugCall {
        uint8_t level;
        std::string format;
        std::string argument;  // the first argument read as a text
    };
    const std::vector<DebugCall>& debug_calls() const { return debug_calls_; }
    const std::vector<int32_t>& notifications() const { return notifications_; }
    const std::vector<_lqRect>& refreshes() const { return refreshes_; }
    // Path text, encoding and mode of every file_open.
    const std::vector<std::string>& opened_paths() const { return opened_paths_; }
    const std::vector<int>& opened_encodings() const { return opened_encodings_; }
    size_t live_blocks() const { return live_.size(); }
    size_t conversions() const { return conversions_; }

private:
    uint32_t now_ms_ = 0;
    bool converts_ = true;
    bool wide_ = false;
    int32_t notify_answer_ = 0;
    bool decodes_images_ = true;
    size_t image_requests_ = 0;
    _lqImageData last_image_request_{};
    size_t conversions_ = 0;
    std::map<void*, uint32_t> live_;
    std::vector<DebugCall> debug_calls_;
    std::vector<int32_t> notifications_;
    std::vector<_lqRect> refreshes_;
    std::vector<std::string> opened_paths_;
    std::vector<int> opened_encodings_;
};
