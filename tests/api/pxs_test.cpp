// The extension API on a production-wired player: finalizers, text fields made for the host, the
// player settings a host switches, and the BitmapData family (BitmapData objects over engine pixels
// and over the host's own, what the host reads of them, drawing, cloning, showing one in a clip,
// and every function's answer for objects that are no BitmapData with pixels).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classes/script_content.h"
#include "lumiq/lq_core.h"
#include "lumiq/pxs.h"
#include "support/content_player.h"

namespace {

// Each test gets a 32 by 32, version 8 movie whose one frame only stops; the step runs that frame,
// so the root clip and the global objects exist before a test starts.
class PxsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(player_.open(script_content::movie("stop();", 8, {}, 32, 32)), 0);
        player_.step();
    }
    // The engine handle that every PXS call in these tests takes.
    lqCore* p() { return player_.player(); }

    // Anything that is not a boolean true, such as undefined or a number, reads as false; the
    // value is deleted on every path, so repeated calls leak nothing.
    bool bool_of(PXSObject* object, const char* name) {
        PXSValue* v = PXSValue_new(p());
        PXSObject_getProperty(object, name, v);
        const bool b = PXSValue_getType(v) == PXS_BOOLEAN && PXSValue_getBoolean(v, p());
        PXSValue_delete(v);
        return b;
    }

    fixture::ContentPlayer player_;
};

// Global because a finalizer is a plain function pointer with no user data; it keeps the arguments
// of the last call and how many calls came.
struct Finalized {
    lqCore* player = nullptr;
    PXSObject* object = nullptr;
    int calls = 0;
};
Finalized g_finalized;

void note_finalized(lqCore* player, PXSObject* object) {
    g_finalized.player = player;
    g_finalized.object = object;
    g_finalized.calls += 1;
}

TEST_F(PxsTest, TheFinalizerRunsOnceAsTheLastReferenceGoes) {
    // Reset so that counts from an earlier test do not carry over.
    g_finalized = {};
    PXSObject* o = PXS_NewObject(p(), nullptr, 0, nullptr);
    ASSERT_NE(o, nullptr);
    PXSObject_setFinalizeFunction(o, note_finalized);
    // The extra ref and unref pair shows the finalizer waits for the last reference: after ref,
    // unref, unref it has run once, so the new object starts with one reference.
    PXSObject_ref(o);
    PXSObject_unref(o);
    EXPECT_EQ(g_finalized.calls, 0);
    PXSObject_unref(o);
    EXPECT_EQ(g_finalized.calls, 1);
    EXPECT_EQ(g_finalized.player, p());
    // The pointer is only compared, never read, since the object is finalized.
    EXPECT_EQ(g_finalized.object, o);
    // A finalizer set on no object is ignored.
    PXSObject_setFinalizeFunction(nullptr, note_finalized);
}

// Content reads what the host made on its next frame.
TEST(PxsTextFields, TextFieldsForTheHostShowTheirTextInGreySizedFromTheLeft) {
    // Its own player, since this needs a 64 by 64 stage and an enter-frame script rather than the
    // fixture's movie.
    fixture::ContentPlayer player;
    // The handler returns each frame until label exists, then deletes itself, so the two traces
    // come once.
    ASSERT_EQ(player.open(script_content::movie(
                  "_root.onEnterFrame = function() { if (label == undefined) return; delete _root.onEnterFrame;"
                  "  var f = label.getTextFormat(0, 1);"
                  "  trace(label.text + ' ' + f.color.toString(16) + ' ' + f.size + ' ' + label.autoSize + ' ' +"
                  "    label._x + ' ' + label._y + ' ' + label.getDepth());"
                  "  trace(blank.text.length + ' ' + blank.autoSize + ' ' + blank._width); };",
                  8, {}, 64, 64)),
              0);
    // This step runs the frame script, which installs the handler; no field exists yet, so it
    // returns.
    player.step();
    lqCore* p = player.player();
    PXSObject* root = PXS_GetRootMovieClip(p);
    ASSERT_NE(root, nullptr);
    // Name, depth 3, x 10, y 20, width 100, height 30 and text: the position and depth come back
    // in the first trace as "10 20 3".
    PXSObject* label = PXSMovieClip_createTextField(root, "label", 3, 10, 20, 100, 30, "Hi");
    ASSERT_NE(label, nullptr);
    // With no text the field is empty, so the trace reads length 0, autoSize none and width 50.
    PXSObject* blank = PXSMovieClip_createTextField(root, "blank", 4, 0, 0, 50, 10, nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(PXSMovieClip_createTextField(label, "in", 1, 0, 0, 1, 1, "x"), nullptr) << "a text field is no clip";
    // A depth of INT32_MAX is refused and no field is made.
    EXPECT_EQ(PXSMovieClip_createTextField(root, "deep", INT32_MAX, 0, 0, 1, 1, "x"), nullptr);
    // On this frame the handler finds label and traces.
    player.step();
    EXPECT_EQ(player.take_traces(), (std::vector<std::string>{"Hi cccccc 20 left 10 20 3", "0 none 50"}));
    // Each made field, and the root, came with a reference the test must drop.
    PXSObject_unref(blank);
    PXSObject_unref(label);
    PXSObject_unref(root);
}

TEST_F(PxsTest, PlayerSettingsReadBackThroughTheirScriptObjects) {
    // The global object comes with a reference, dropped at the end.
    PXSObject* global = PXS_GetGlobalObject(p());
    PXSValue* v = PXSValue_new(p());
    PXSObject_getProperty(global, "System", v);
    PXSObject* system = PXSValue_getObject(v);
    ASSERT_NE(system, nullptr);
    // Held so that System stays referenced once v is reused for PXExt below; released at the end.
    PXSObject_ref(system);
    EXPECT_FALSE(bool_of(system, "useCodepage"));
    // The setting shows at once through System.useCodepage, with no frame stepped.
    PXS_SetUseCodePage(p(), 1);
    EXPECT_TRUE(bool_of(system, "useCodepage"));
    PXS_SetUseCodePage(p(), 0);
    EXPECT_FALSE(bool_of(system, "useCodepage"));
    PXSObject_getProperty(global, "PXExt", v);
    PXSObject* pxext = PXSValue_getObject(v);
    ASSERT_NE(pxext, nullptr);
    EXPECT_FALSE(bool_of(pxext, "noDelayLoadMovie"));
    // Any nonzero value turns the setting on: 2 reads back as true.
    PXS_SetNoDelayLoadMovie(p(), 2);
    EXPECT_TRUE(bool_of(pxext, "noDelayLoadMovie"));
    EXPECT_EQ(px_player_get_selectable_ui(p()), 0) << "a SWF movie has no own-format header";
    EXPECT_EQ(px_player_get_selectable_ui(nullptr), 0);
    // Calls on no player do nothing.
    PXS_SetUseCodePage(nullptr, 1);
    PXS_SetNoDelayLoadMovie(nullptr, 1);
    PXS_SetRenderer(nullptr, nullptr, nullptr);
    PXSObject_unref(system);
    PXSValue_delete(v);
    PXSObject_unref(global);
}

// Host pixels in each of the three formats become a BitmapData that reads and draws them in place;
// records the engine cannot take give no object.
TEST_F(PxsTest, HostPixelsBecomeABitmapDataInPlace) {
    // Pixel 1 is opaque green in both arrays (0x07E0 is all green in 5-6-5), so getPixel(1, 0)
    // gives 0x00FF00 with the alpha dropped; index 3 is pixel (0, 1) of a 3-wide row.
    uint32_t argb[6] = {0x80FF0000u, 0xFF00FF00u, 0, 0, 0, 0xFF0000FFu};
    uint16_t rgb565[6] = {0xF800, 0x07E0, 0x001F, 0, 0, 0xFFFF};
    // A bitmap record is {width, height, pixels, format}; formats 0 and 1 take 32-bit words and
    // format 2 takes RGB565, while format 3, no pixels and a width of 0 give no object.
    struct Case {
        _PXSBitmap bitmap;
        bool made;
        uint32_t pixel_1_0;  // getPixel
    } cases[] = {
        {{3, 2, argb, 0}, true, 0x00FF00}, {{3, 2, argb, 1}, true, 0x00FF00}, {{3, 2, rgb565, 2}, true, 0x00FF00},
        {{3, 2, argb, 3}, false, 0},       {{3, 2, nullptr, 1}, false, 0},    {{0, 2, argb, 1}, false, 0},
    };
    for (const Case& c : cases) {
        // The object wraps the host's array: getBitmap hands back the same pointer.
        PXSObject* b = PXS_NewBitmapDataFromBitmap(p(), &c.bitmap);
        EXPECT_EQ(b != nullptr, c.made) << int(c.bitmap.format);
        if (b == nullptr) continue;
        EXPECT_STREQ(PXSObject_getClass(b), "BitmapData");
        _PXSBitmap seen{};
        PXSBitmapData_getBitmap(b, &seen);
        EXPECT_EQ(seen.pixels, c.bitmap.pixels);
        EXPECT_EQ(seen.format, c.bitmap.format);
        EXPECT_EQ(PXSBitmapData_getWidth(b), 3);
        EXPECT_EQ(PXSBitmapData_getHeight(b), 2);
        EXPECT_EQ(PXSBitmapData_getPixel(b, 1, 0), c.pixel_1_0);
        // Pixel (0, 1) is index 3, so each made case writes into the array it wraps, argb twice.
        PXSBitmapData_setPixel(b, 0, 1, 0x123456);
        PXSObject_unref(b);  // the host's pixels stay the host's
    }
    EXPECT_EQ(argb[3], 0x00123456u) << "setPixel keeps the pixel's alpha, writing the host's array";
    // Worked: 0x12 >> 3 is 2, shifted 11 gives 0x1000; 0x34 >> 2 is 13, giving 0x1A0; 0x56 >> 3 is
    // 10; together 0x11AA.
    EXPECT_EQ(rgb565[3], ((0x12 >> 3) << 11) | ((0x34 >> 2) << 5) | (0x56 >> 3));
    const _PXSBitmap keyed{3, 2, rgb565, 2};
    const _PXSBitmap wide{3, 2, argb, 1};
    // 0xFFFF is white in 5-6-5 and becomes the key colour.
    PXSObject* k = PXS_NewBitmapDataFromBitmapWithTransparentColor(p(), &keyed, 0xFFFF);
    EXPECT_NE(k, nullptr);
    EXPECT_EQ(PXS_NewBitmapDataFromBitmapWithTransparentColor(p(), &wide, 0), nullptr) << "RGB565 only";
    PXSObject_unref(k);
}

TEST_F(PxsTest, NewBitmapsDrawCloneAndDispose) {
    PXSObject* source = PXS_NewBitmapData(p(), 2, 1, true, 0x00FF0000);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(PXSBitmapData_getPixel(source, 0, 0), 0u) << "a transparent fill of alpha 0 is nothing";
    PXSBitmapData_setPixel(source, 0, 0, 0xFF0000);
    EXPECT_EQ(PXSBitmapData_getPixel(source, 0, 0), 0xFF0000u) << "colour set, alpha still 0";
    // The opaque bitmap is 4 by 2 white in format 0; the 16-bit one filled with blue stores
    // 0x001F.
    PXSObject* opaque = PXS_NewBitmapData(p(), 4, 2, false, 0x00FFFFFF);
    PXSObject* rgb = PXS_NewBitmapData16(p(), 4, 2, 0x0000FF);
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(rgb, nullptr);
    _PXSBitmap seen{};
    PXSBitmapData_getBitmap(opaque, &seen);
    EXPECT_EQ(seen.format, 0);
    PXSBitmapData_getBitmap(rgb, &seen);
    EXPECT_EQ(seen.format, 2);
    EXPECT_EQ(static_cast<uint16_t*>(seen.pixels)[0], 0x001F);

    // The host makes the first pixel opaque in place and says so; drawn two pixels to the right
    // over white, the transparent second pixel leaves white.
    const double right_two[6] = {1, 0, 0, 1, 2, 0};
    PXSBitmapData_getBitmap(source, &seen);
    // The host writes opaque red into the source's own words and tells the engine the pixels
    // changed.
    static_cast<uint32_t*>(seen.pixels)[0] = 0xFFFF0000u;
    PXSBitmapData_invalidate(source);
    PXSBitmapData_draw(opaque, source, right_two);
    // With no matrix the source lands at the origin, so pixel 0 of the 16-bit bitmap turns red.
    PXSBitmapData_draw(rgb, source, nullptr);
    EXPECT_EQ(PXSBitmapData_getPixel(opaque, 2, 0), 0xFF0000u);
    // Source pixel 1 still has alpha 0, so (3, 0) stays white; (0, 0) lies left of where the draw
    // began.
    EXPECT_EQ(PXSBitmapData_getPixel(opaque, 3, 0), 0xFFFFFFu);
    EXPECT_EQ(PXSBitmapData_getPixel(opaque, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(PXSBitmapData_getPixel(rgb, 0, 0), 0xFF0000u);

    PXSObject* copy = PXSBitmapData_clone(opaque);
    ASSERT_NE(copy, nullptr);
    // Changing the original after cloning shows whether the clone shares its pixels.
    PXSBitmapData_setPixel(opaque, 2, 0, 0);
    EXPECT_EQ(PXSBitmapData_getPixel(copy, 2, 0), 0xFF0000u) << "the clone has pixels of its own";

    // The disposed object stays alive as a plain Object; clone, draw and invalidateRect below then
    // treat it as no BitmapData.
    PXSBitmapData_dispose(opaque);
    EXPECT_EQ(PXS_IsObjectBitmapData(opaque), 0);
    PXSBitmapData_getBitmap(opaque, &seen);
    EXPECT_EQ(seen.pixels, nullptr);
    EXPECT_EQ(seen.width, 0);
    EXPECT_STREQ(PXSObject_getClass(opaque), "Object");
    EXPECT_EQ(PXSBitmapData_clone(opaque), nullptr);
    PXSBitmapData_draw(opaque, source, nullptr);
    const int32_t rect[4] = {0, 0, 1, 1};
    PXSBitmapData_invalidateRect(opaque, rect);

    // Sizes the store cannot hold give an object without pixels.
    PXSObject* huge = PXS_NewBitmapData(p(), 70000, 1, true, 0);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(PXS_IsObjectBitmapData(huge), 0);
    EXPECT_EQ(PXSBitmapData_getWidth(huge), 0);
    for (PXSObject* o : {source, opaque, rgb, copy, huge}) PXSObject_unref(o);
}

// An RGB565 bitmap with a colour key draws its key pixels transparent, also after the host
// changed its pixels in place.
TEST_F(PxsTest, KeyedRgb565PixelsOfTheKeyAreTransparent) {
    // A 2 by 1 RGB565 bitmap filled with green whose key is 0x07E0, green in 5-6-5, so both pixels
    // start as key.
    PXSObject* keyed = PXS_NewBitmapData16WithTransparentColor(p(), 2, 1, 0x00FF00, 0x07E0);
    PXSObject* back = PXS_NewBitmapData(p(), 2, 1, false, 0x0000FF);
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(back, nullptr);
    // Red is not the key, so pixel 1 covers the background.
    PXSBitmapData_setPixel(keyed, 1, 0, 0xFF0000);
    PXSBitmapData_draw(back, keyed, nullptr);
    EXPECT_EQ(PXSBitmapData_getPixel(back, 0, 0), 0x0000FFu) << "the key colour lets the background through";
    EXPECT_EQ(PXSBitmapData_getPixel(back, 1, 0), 0xFF0000u);
    _PXSBitmap seen{};
    PXSBitmapData_getBitmap(keyed, &seen);
    // The host writes the key into pixel 1 in place and marks only that pixel changed; back's
    // pixel 1 is reset to blue so the second draw's effect can be seen.
    static_cast<uint16_t*>(seen.pixels)[1] = 0x07E0;
    const int32_t second[4] = {1, 0, 2, 1};
    PXSBitmapData_invalidateRect(keyed, second);
    PXSBitmapData_setPixel(back, 1, 0, 0x0000FF);
    PXSBitmapData_draw(back, keyed, nullptr);
    EXPECT_EQ(PXSBitmapData_getPixel(back, 1, 0), 0x0000FFu) << "a pixel the host keyed since";
    PXSObject_unref(keyed);
    PXSObject_unref(back);
}

TEST_F(PxsTest, AttachedBitmapShowsInTheClipAtTheNextDepth) {
    PXSObject* root = PXS_GetRootMovieClip(p());
    ASSERT_NE(root, nullptr);
    PXSObject* b = PXS_NewBitmapData(p(), 2, 2, false, 0xFF0000);
    // Depth -1 takes the next highest depth, 0 on an empty root, so the next becomes 1.
    PXSMovieClip_attachBitmap(root, b, -1);
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 1);
    PXSMovieClip_attachBitmap(root, b, 5);
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 6);
    PXSMovieClip_attachBitmap(root, root, 7);  // not a bitmap
    PXSMovieClip_attachBitmap(b, b, 8);        // not a clip
    // Neither wrong call added a clip.
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 6);
    // Disposing removes the clips that show it.
    PXSBitmapData_dispose(b);
    // Both clips showing the bitmap are gone, so the root is empty again.
    EXPECT_EQ(PXSMovieClip_getNextHighestDepth(root), 0);
    PXSObject_unref(b);
    PXSObject_unref(root);
    // A frame runs after the clips were removed.
    player_.step();
}

// With no handles each function returns null or 0, or does nothing.
TEST(PxsBitmapDataNulls, EveryFunctionToleratesNothing) {
    EXPECT_EQ(PXS_NewBitmapData(nullptr, 1, 1, true, 0), nullptr);
    EXPECT_EQ(PXS_NewBitmapData16(nullptr, 1, 1, 0), nullptr);
    EXPECT_EQ(PXS_NewBitmapDataFromBitmap(nullptr, nullptr), nullptr);
    EXPECT_EQ(PXS_IsObjectBitmapData(nullptr), 0);
    // Filled with a nonzero size and a non-null pointer, so the test sees getBitmap clear the
    // pixels on no object.
    _PXSBitmap out{1, 1, &out, 1};
    PXSBitmapData_getBitmap(nullptr, &out);
    EXPECT_EQ(out.pixels, nullptr);
    EXPECT_EQ(PXSBitmapData_getPixel(nullptr, 0, 0), 0u);
    EXPECT_EQ(PXSBitmapData_loadImage(nullptr, "a.png"), 0);
    PXSBitmapData_setPixel(nullptr, 0, 0, 0);
    PXSBitmapData_invalidate(nullptr);
    PXSBitmapData_invalidateRect(nullptr, nullptr);
    PXSBitmapData_dispose(nullptr);
    PXSBitmapData_draw(nullptr, nullptr, nullptr);
    PXSBitmapData_makeGLTexture(nullptr);
    PXSBitmapData_renderGL(nullptr);
    PXSMovieClip_attachBitmap(nullptr, nullptr, 0);
}

}  // namespace
