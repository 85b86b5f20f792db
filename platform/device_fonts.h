// Device fonts: the phone's GDI fonts, here found with fontconfig and drawn with FreeType. Both
// backends share this one provider (the headless tests draw the same pixels as the desktop).
//
// A font is asked for by face name, cell height in pixels and bold/italic, as a LOGFONT with a
// positive height asks: the font's ascent plus descent fills the requested height. Names the
// content uses map to installed faces: the Korean system faces and the generic names go to the
// Nanum families, any other name to the installed family of that name, else to NanumGothic.
// Characters the face lacks come from NanumGothic, so Hangul always shows. A style the face does
// not have is synthesised (outline emboldening, a slant).
//
// Text runs are measured and placed at summed whole-pixel advances: the width of a run is the sum
// of its characters' widths, and drawing puts every character at that running sum, so the engine's
// per-character layout and the drawn pixels agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/canvas.h"

namespace platform {

struct DeviceFont;

// Canvas pixels, right and bottom exclusive.
struct TextClip {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct TextColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;  // 255 opaque; below that the text is blended with that constant alpha
};

// Cell heights are kept within this many pixels: far beyond a screen, small enough that a glyph
// bitmap of content-chosen size cannot exhaust memory.
constexpr int32_t kDeviceFontMaxPixels = 512;
// A request for height 0 gets the face's default size, as GDI does.
constexpr int32_t kDeviceFontDefaultPixels = 12;

class DeviceFonts {
public:
    DeviceFonts();
    ~DeviceFonts();
    DeviceFonts(const DeviceFonts&) = delete;
    DeviceFonts& operator=(const DeviceFonts&) = delete;

    // FreeType and fontconfig are set up on the first call that needs a face (available,
    // create_font, face_file) and released with the provider; a provider that is never asked for a
    // font costs nothing.
    //
    // Sets them up when that has not happened yet. False when FreeType could not start or
    // fontconfig has no configuration; every font is then null.
    bool available();
    // Starts the set-up on a thread of its own, for a program that knows it will draw device text
    // soon and has other work to do meanwhile; the first call that needs a face waits for it.
    void prepare();

    // Face name in UTF-16 (empty: "Times New Roman"), height in pixels (negative counts as its
    // magnitude). Null when no face could be loaded. The font belongs to this provider until
    // destroy_font or the provider's end.
    DeviceFont* create_font(const std::u16string& face, int32_t height, bool bold, bool italic);
    void destroy_font(DeviceFont* font);

    // Whole pixels above and below the baseline; 0 and 0 for a null font.
    void metrics(const DeviceFont* font, int32_t* ascent, int32_t* descent) const;
    // Sum of the characters' advances in pixels (synthetic bold included); 0 for a null font.
    int32_t text_width(DeviceFont* font, const char16_t* text, size_t length);
    // Width and height of the run as text_width and ascent + descent.
    void text_size(DeviceFont* font, const char16_t* text, size_t length, int32_t* width, int32_t* height);

    // Draws the run with its cell's top-left corner at (x, y), clipped to the clip rectangle and the
    // canvas. A null font or an invalid canvas draws nothing.
    void draw(DeviceFont* font, const char16_t* text, size_t length, int32_t x, int32_t y, const TextClip& clip,
              TextColour colour, const Canvas565& canvas);
    void draw(DeviceFont* font, const char16_t* text, size_t length, int32_t x, int32_t y, const TextClip& clip,
              TextColour colour, const Canvas32& canvas);

    // The face file a name resolves to (for the tests and diagnostics); empty when none.
    std::string face_file(const std::u16string& face, bool bold, bool italic);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
