/*
 * lqHostServices keeps no state: each method hands one host operation to a free helper and returns
 * that helper's answer unchanged. Image decoding and PNG encoding go to the image helpers, and
 * zlib inflating goes to hostzlib_inflate. Font creation, metrics, width and drawing go to the
 * text-device helpers. Those run on whatever platform::DeviceFonts the caller passes, so font
 * handles stay valid only within that same object.
 */
#include "lumiq/host_services.h"

#include "api/host_image_decode.h"
#include "api/host_image_encode.h"
#include "api/host_text_device.h"
#include "api/host_zlib.h"

uint8_t lqHostServices::DecodeImage(const _lqImageData* request, _lqDecodedImage* image) {
    return hostimage_decode(request, image);
}

// *length is the destination's room on entry and becomes the bytes produced when the answer is 1;
// on 0 it is left as it was.
uint8_t lqHostServices::DecodeZlib(CLumiqHal* host, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                   uint32_t* length) {
    return hostzlib_inflate(host, source, source_length, destination, length);
}

// On 1, *data is a block from host->memory_alloc that the engine frees.
uint8_t lqHostServices::EncodePng(CLumiqHal* host, const _lqDecodedImage* image, uint8_t** data, uint32_t* size) {
    return hostimage_encode_png(host, image, data, size);
}

void* lqHostServices::CreateFont(platform::DeviceFonts& fonts, const _lqHALTextFontInfo* info) {
    return host_text_create_font(fonts, info);
}

void lqHostServices::DeleteFont(platform::DeviceFonts& fonts, void* font) { host_text_delete_font(fonts, font); }

void lqHostServices::FontMetrics(platform::DeviceFonts& fonts, void* font, int32_t* ascent, int32_t* descent) {
    host_text_font_metrics(fonts, font, ascent, descent);
}

int32_t lqHostServices::TextWidth(platform::DeviceFonts& fonts, void* font, const _lqString* text) {
    return host_text_width(fonts, font, text);
}

// The two DrawText overloads are chosen at compile time by the canvas type; DrawTextCanvas below
// picks one at run time from the record's format code.
void lqHostServices::DrawText(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info,
                              const platform::Canvas565& canvas) {
    host_text_draw(fonts, info, canvas);
}

void lqHostServices::DrawText(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info,
                              const platform::Canvas32& canvas) {
    host_text_draw(fonts, info, canvas);
}

void lqHostServices::DrawTextCanvas(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info,
                                    const _lqCanvas* target) {
    host_text_draw_canvas(fonts, info, target);
}
