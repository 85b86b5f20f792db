/*
 * Stands in for the device host behind the engine's CLumiqHal calls and records what it is asked,
 * for tests to inspect. Blocks come from malloc and are tracked in live_, so a free of an unknown
 * block fails the test and the destructor can release leftovers. When conversion or image decoding
 * is switched off, the call is still counted and then falls through to the CLumiqHal base.
 */
#include "support/fake_hal.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <zlib.h>

#include "support/jpeg_codec.h"

FakeHal::~FakeHal() {
    // The engine's last calls give its memory back: they must still reach this host.
    DeleteEngine();
    // Whatever the engine never gave back is released here, after DeleteEngine has let the
    // engine's own frees remove their entries.
    for (auto& [block, size] : live_) std::free(block);
}

void* FakeHal::memory_alloc(uint32_t size) {
    // A zero-byte request still gets one real byte, so it returns a distinct non-null block; live_
    // records the size that was asked for.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) live_[block] = size;
    return block;
}

void FakeHal::memory_free(void* block) {
    if (block == nullptr) return;
    auto it = live_.find(block);
    // An address not in live_, either never handed out or already freed, is reported and never
    // passed to free.
    if (it == live_.end()) {
        ADD_FAILURE() << "free of a block this host never handed out";
        return;
    }
    live_.erase(it);
    std::free(block);
}

void* FakeHal::file_open(_lqString* path, _lqHALFileOpenMode mode) {
    opened_encodings_.push_back(path->encoding);
    opened_paths_.push_back(std::string(static_cast<const char*>(path->text), path->length));
    (void)mode;
    // The host itself serves as the handle: a non-null pointer is all the open needs to succeed.
    return this;
}

void FakeHal::canvas_refresh(const _lqRect* rect) { refreshes_.push_back(*rect); }

void FakeHal::unicode_convertNativeToUTF16(const char* source, uint32_t length, char16_t* destination,
                                           uint32_t* capacity) {
    ++conversions_;
    if (!converts_) {
        CLumiqHal::unicode_convertNativeToUTF16(source, length, destination, capacity);
        return;
    }
    uint32_t n = 0;
    // Output stops at the caller's capacity, which then holds the count of units written: in wide
    // mode, bytes 0x61 and 0xE9 give 'a' and U+20AC, and capacity 1 gives 'a' alone.
    for (uint32_t i = 0; i < length && n < *capacity; ++i) {
        const auto b = static_cast<uint8_t>(source[i]);
        destination[n++] = wide_ && b >= 0x80 ? u'\u20AC' : static_cast<char16_t>(b);
    }
    *capacity = n;
}

void FakeHal::unicode_convertUTF16ToNative(const char16_t* source, uint32_t length, char* destination,
                                           uint32_t* capacity) {
    ++conversions_;
    if (!converts_) {
        CLumiqHal::unicode_convertUTF16ToNative(source, length, destination, capacity);
        return;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < length && n < *capacity; ++i) {
        // Units above 0xFF are skipped without using any room, so three units with one above 0xFF
        // leave capacity 2.
        if (source[i] <= 0xFF) destination[n++] = static_cast<char>(source[i]);
    }
    *capacity = n;
}

int32_t FakeHal::misc_notify(_lqNotify code) {
    notifications_.push_back(code);
    return notify_answer_;
}

void FakeHal::misc_debugOut(uint8_t level, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
    // Only the first argument is kept, read as a C string; a null pointer is stored as an empty
    // text.
    const char* text = reinterpret_cast<const char*>(a0);
    debug_calls_.push_back({level, format, text != nullptr ? text : ""});
}

uint8_t FakeHal::compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                        uint32_t* length) {
    if (length == nullptr) return 0;
    // Starts from the caller's room; uncompress fails if the stream needs more, and the length is
    // written back either way.
    uLongf produced = *length;
    const int rc = uncompress(destination, &produced, source, source_length);
    *length = static_cast<uint32_t>(produced);
    return rc == Z_OK ? 1 : 0;
}

uint8_t FakeHal::compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) {
    ++image_requests_;
    if (request != nullptr) last_image_request_ = *request;
    if (!decodes_images_) return CLumiqHal::compression_decodeImage(request, image);
    return jpeg_codec::decode(request, image);
}
