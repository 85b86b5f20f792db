/*
 * Tests the device font provider through its public calls: how content font names and styles pick
 * installed face files, how a requested pixel height becomes ascent plus descent, and how text
 * runs are measured and drawn into a 16-bit canvas. The drawing tests never inspect glyph shapes.
 * They clear a CanvasBuffer565 to white and then count pixels that changed, or compare two
 * canvases pixel by pixel. Each test builds its own DeviceFonts, so a choice one provider
 * remembers cannot leak into another test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/device_fonts.h"

using namespace platform;

namespace {

// Keeps what follows the last '/', so faces compare by file name whatever folder they live in;
// with no '/' find_last_of gives npos, npos + 1 wraps to 0, and the whole string is returned.
std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Any pixel that is no longer the 0xFFFF white that clear writes counts as ink, whatever its
// shade.
int32_t inked(const CanvasBuffer565& c) {
    int32_t n = 0;
    for (int32_t y = 0; y < c.canvas().height; ++y) {
        for (int32_t x = 0; x < c.canvas().width; ++x) n += c.at(x, y) != 0xFFFF ? 1 : 0;
    }
    return n;
}

// Needed before each draw, because reset leaves pixels that are not white, and both inked and the
// canvas comparisons assume a white start.
void clear(CanvasBuffer565& c) {
    for (int32_t y = 0; y < c.canvas().height; ++y) {
        for (int32_t x = 0; x < c.canvas().width; ++x) c.at(x, y) = 0xFFFF;
    }
}

}  // namespace

// The table covers generic names, face names spelt in Hangul, an upper-case Latin spelling asked
// in bold, an unknown name that falls back to the sans face, and an installed family asked for by
// its own name.
TEST(DeviceFonts, ContentNamesMapToInstalledFaces) {
    DeviceFonts fonts;
    // Stops the test at once when the provider reports no fonts, instead of failing every case
    // below.
    ASSERT_TRUE(fonts.available());
    struct Case {
        std::u16string name;
        bool bold;
        const char* file;
    };
    const Case cases[] = {
        {u"_sans", false, "NanumGothic.ttf"},
        {u"_serif", false, "NanumMyeongjo.ttf"},
        {u"_typewriter", false, "NanumGothicCoding.ttf"},
        {u"\uAD74\uB9BC", false, "NanumGothic.ttf"},    // Gulim
        {u"\uBC14\uD0D5", false, "NanumMyeongjo.ttf"},  // Batang
        {u"GULIM", true, "NanumGothicBold.ttf"},
        {u"", false, "NanumMyeongjo.ttf"},  // "Times New Roman"
        {u"No Such Face 42", false, "NanumGothic.ttf"},
        {u"NanumSquare", false, "NanumSquareR.ttf"},  // installed families by their own name
    };
    for (const Case& c : cases) {
        // Italic is false in every case; the failure message narrows each UTF-16 unit to a char,
        // so only ASCII names print readably.
        EXPECT_EQ(base_name(fonts.face_file(c.name, c.bold, false)), c.file)
            << std::string(c.name.begin(), c.name.end());
    }
}

// A provider remembers each family's choice per style: a bold request and an italic one of one
// family are two choices, whichever comes first.
TEST(DeviceFonts, EachStyleOfAFamilyIsChosenForItself) {
    // Bold is asked first here and italic second; a fresh provider asked only for italic must give
    // the same face, so an earlier bold choice cannot steer the italic one.
    DeviceFonts fonts;
    const std::string bold = base_name(fonts.face_file(u"_sans", true, false));
    const std::string italic = base_name(fonts.face_file(u"_sans", false, true));
    DeviceFonts fresh;
    EXPECT_EQ(italic, base_name(fresh.face_file(u"_sans", false, true)));
    EXPECT_EQ(bold, "NanumGothicBold.ttf");
}

TEST(DeviceFonts, CellFillsTheRequestedHeightWithinLimits) {
    DeviceFonts fonts;
    // Zero takes kDeviceFontDefaultPixels, a negative height counts by its size, and anything
    // above kDeviceFontMaxPixels is capped. For example, -16 expects 16 and 100000 expects the
    // cap.
    for (int32_t h : {1, 12, 16, 33, 0, -16, 100000}) {
        DeviceFont* f = fonts.create_font(u"_sans", h, false, false);
        ASSERT_NE(f, nullptr) << h;
        int32_t ascent = 0;
        int32_t descent = 0;
        fonts.metrics(f, &ascent, &descent);
        int32_t want = h == 0 ? kDeviceFontDefaultPixels : (h < 0 ? -h : h);
        if (want > kDeviceFontMaxPixels) want = kDeviceFontMaxPixels;
        EXPECT_EQ(ascent + descent, want) << h;
        // Without this, a negative descent could make up the sum with an oversized ascent.
        EXPECT_GE(descent, 0);
        fonts.destroy_font(f);
    }
}

// A run measures the sum of its characters, and drawing it places each character where drawing it
// alone at the summed position would: layout and pixels agree.
TEST(DeviceFonts, RunsPlaceCharactersAtSummedAdvances) {
    DeviceFonts fonts;
    DeviceFont* f = fonts.create_font(u"_sans", 16, false, false);
    ASSERT_NE(f, nullptr);
    // Every unit lies in the basic plane, so drawing one char16_t at a time still draws whole
    // characters.
    const std::u16string text = u"Wi\uAC15\uB0A8 x";
    int32_t sum = 0;
    // The run's width must equal this sum, so no pair of characters changes the run's advance.
    for (char16_t c : text) sum += fonts.text_width(f, &c, 1);
    EXPECT_EQ(fonts.text_width(f, text.data(), text.size()), sum);

    CanvasBuffer565 whole;
    CanvasBuffer565 pieces;
    ASSERT_TRUE(whole.reset(120, 24));
    ASSERT_TRUE(pieces.reset(120, 24));
    clear(whole);
    clear(pieces);
    const TextClip clip{0, 0, 120, 24};
    fonts.draw(f, text.data(), text.size(), 2, 2, clip, {0, 0, 0, 255}, whole.canvas());
    // Starts at the run's origin and moves right by each character's own width, as the run itself
    // should.
    int32_t x = 2;
    for (char16_t c : text) {
        fonts.draw(f, &c, 1, x, 2, clip, {0, 0, 0, 255}, pieces.canvas());
        x += fonts.text_width(f, &c, 1);
    }
    for (int32_t yy = 0; yy < 24; ++yy) {
        for (int32_t xx = 0; xx < 120; ++xx) ASSERT_EQ(whole.at(xx, yy), pieces.at(xx, yy)) << xx << "," << yy;
    }
    // Shows the run really drew something, so the equality above is not two blank canvases
    // agreeing.
    EXPECT_GT(inked(whole), 40);
}

TEST(DeviceFonts, MissingStylesAreSynthesised) {
    DeviceFonts fonts;
    const std::u16string text = u"Hangul \uAC15";
    DeviceFont* regular = fonts.create_font(u"_sans", 20, false, false);
    DeviceFont* italic = fonts.create_font(u"_sans", 20, false, true);  // no italic face is installed
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(italic, nullptr);
    CanvasBuffer565 a;
    CanvasBuffer565 b;
    ASSERT_TRUE(a.reset(120, 30));
    ASSERT_TRUE(b.reset(120, 30));
    clear(a);
    clear(b);
    fonts.draw(regular, text.data(), text.size(), 0, 0, {0, 0, 120, 30}, {0, 0, 0, 255}, a.canvas());
    fonts.draw(italic, text.data(), text.size(), 0, 0, {0, 0, 120, 30}, {0, 0, 0, 255}, b.canvas());
    int32_t differ = 0;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 120; ++x) differ += a.at(x, y) != b.at(x, y) ? 1 : 0;
    }
    // The same text at the same origin must differ in over 20 pixels, so asking for italic changes
    // the rendering rather than reusing the regular face unchanged.
    EXPECT_GT(differ, 20);
}

TEST(DeviceFonts, ClipAndAlphaAreHonoured) {
    DeviceFonts fonts;
    DeviceFont* f = fonts.create_font(u"_sans", 24, true, false);
    ASSERT_NE(f, nullptr);
    CanvasBuffer565 c;
    ASSERT_TRUE(c.reset(60, 30));
    clear(c);
    const std::u16string text = u"\uC5ED\uC5ED\uC5ED";
    // Clipped to the left 10 pixels: nothing right of them changes.
    fonts.draw(f, text.data(), text.size(), 0, 0, {0, 0, 10, 30}, {0, 0, 0, 255}, c.canvas());
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 10; x < 60; ++x) ASSERT_EQ(c.at(x, y), 0xFFFF);
    }
    EXPECT_GT(inked(c), 0);
    // Half alpha never reaches black.
    clear(c);
    // A colour alpha of 128 out of 255 blends black roughly halfway into white. darkest starts at
    // 255, the top of the scale these bounds use.
    fonts.draw(f, text.data(), text.size(), 0, 0, {0, 0, 60, 30}, {0, 0, 0, 128}, c.canvas());
    int32_t darkest = 255;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 60; ++x) darkest = std::min<int32_t>(darkest, rgb565_green(c.at(x, y)));
    }
    EXPECT_GT(darkest, 100);
    EXPECT_LT(darkest, 160);
    // A clip outside the canvas and a null font draw nothing and never write outside.
    fonts.draw(f, text.data(), text.size(), -1000, -1000, {-5000, -5000, 5000, 5000}, {0, 0, 0, 255}, c.canvas());
    fonts.draw(nullptr, text.data(), text.size(), 0, 0, {0, 0, 60, 30}, {0, 0, 0, 255}, c.canvas());
}
