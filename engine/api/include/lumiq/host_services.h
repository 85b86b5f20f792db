// The engine library's own bodies for the host operations that need codecs or fonts: JPEG, PNG and
// BMP decoding, one-shot zlib inflate, PNG encoding, and device text drawn with the platform's
// fonts. CLumiqHalWin32 answers these operations with them; a host of its own kind (a CLumiqHal
// driven through the function API) calls them from its overrides, so every host of this system
// decodes and draws text the same way.
#pragma once

#include <cstdint>

#include "lumiq/export.h"
#include "lumiq/hal.h"

namespace platform {
class DeviceFonts;
struct Canvas565;
struct Canvas32;
}  // namespace platform

class LUMIQ_API lqHostServices {
public:
    // compression_decodeImage: the format is recognised from the data's first bytes (FF D8 JPEG,
    // 89 "PNG", "BM"); pixels come from the request's allocator. 1 decoded, 0 not.
    static uint8_t DecodeImage(const _lqImageData* request, _lqDecodedImage* image);
    // compression_decodeZlib: `length` holds the room in and the bytes produced out; the
    // inflater's memory comes from the host's memory_alloc and memory_free (the C heap when
    // `host` is null). 1 when the whole stream was inflated.
    static uint8_t DecodeZlib(CLumiqHal* host, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                              uint32_t* length);
    // compression_encodeImage: a PNG of the decoded-image record (format 1: 32-bit B, G, R, A;
    // otherwise RGB565) in a block from the host's memory_alloc. 1 when encoded.
    static uint8_t EncodePng(CLumiqHal* host, const _lqDecodedImage* image, uint8_t** data, uint32_t* size);

    // The text operations over the platform's device fonts (texts in any _lqString encoding).
    static void* CreateFont(platform::DeviceFonts& fonts, const _lqHALTextFontInfo* info);
    static void DeleteFont(platform::DeviceFonts& fonts, void* font);
    static void FontMetrics(platform::DeviceFonts& fonts, void* font, int32_t* ascent, int32_t* descent);
    static int32_t TextWidth(platform::DeviceFonts& fonts, void* font, const _lqString* text);
    // text_drawText onto the host's own canvas, of either format.
    static void DrawText(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info,
                         const platform::Canvas565& canvas);
    static void DrawText(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info,
                         const platform::Canvas32& canvas);
    // text_drawTextCanvas into an engine bitmap.
    static void DrawTextCanvas(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info, const _lqCanvas* target);
};
