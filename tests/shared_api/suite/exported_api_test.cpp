// The exported functions of the public headers, called through the shared library as a host
// links it (this program includes only lumiq/ headers and links only libLumiqHalWin32.so). Each
// call is checked for what a host relies on: pixels it draws, values it reads back, script it
// reaches, and the documented answer where the function has nothing else to show.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "contentwriter/action_assembler.h"
#include "contentwriter/swf_writer.h"
#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// Each redraw draws the rectangle it is asked for onto the host's canvas, and nothing else.
TEST(ExportedApi, RedrawsDrawWhatTheyAreAskedFor) {
    FunctionHost h;
    h.open(movie());
    h.step();
    ASSERT_EQ(h.at(2, 2), kRed);
    ASSERT_EQ(h.at(kWidth - 2, 2), kWhite);
    struct Case {
        const char* name;
        int32_t (*redraw)(lqCore*);
        bool whole;
    } cases[] = {
        {"px_player_redraw of the top-left corner", [](lqCore* p) { return px_player_redraw(p, 0, 0, 8, 8); }, false},
        {"lqCore_redraw of the top-left corner",
         [](lqCore* p) {
             const _lqRect r{0, 0, 8, 8};
             return lqCore_redraw(p, &r);
         },
         false},
        {"lqCore_redraw of everything", [](lqCore* p) { return lqCore_redraw(p, nullptr); }, true},
        {"px_player_redraw_all", px_player_redraw_all, true},
        {"px_player_process_and_redraw_all", px_player_process_and_redraw_all, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        h.clear();
        EXPECT_GE(k.redraw(h.player), 0);
        EXPECT_EQ(h.at(2, 2), kRed);
        EXPECT_EQ(h.at(kWidth - 2, kHeight - 2), k.whole ? kWhite : 0);
        EXPECT_EQ(h.at(20, 20), k.whole ? kRed : 0);
    }
}

// The view functions move the stage on the canvas; reset puts it back. The red half is the
// left one, so the pixel at (48, 10) shows whether it moved over the right half.
TEST(ExportedApi, ViewTransformsMoveTheStageAndResetPutsItBack) {
    FunctionHost h;
    h.open(movie());
    h.step();
    struct Case {
        const char* name;
        int32_t (*apply)(lqCore*);
        int32_t done;  // the answer of a transform that was applied
        uint16_t right_half;
    } cases[] = {
        {"px_player_scale twice about the origin", [](lqCore* p) { return px_player_scale(p, 2 << 16, 0, 0); }, 1,
         kRed},
        {"lqCore_scale twice across about the origin",
         [](lqCore* p) { return lqCore_scale(p, 2 << 16, 1 << 16, 0, 0); }, 0, kRed},
        {"px_player_rotate a half turn about the centre",
         [](lqCore* p) { return px_player_rotate(p, 180 << 16, 32 << 16, 24 << 16); }, 1, kRed},
        {"lqCore_rotate a half turn about the centre",
         [](lqCore* p) { return lqCore_rotate(p, 180 << 16, 32 << 16, 24 << 16); }, 0, kRed},
        {"lqCore_translate by half the width", [](lqCore* p) { return lqCore_translate(p, 32 << 16, 0); }, 0, kRed},
        {"lqCore_resetTransform", lqCore_resetTransform, 0, kWhite},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.apply(h.player), k.done);
        h.clear();
        ASSERT_EQ(px_player_redraw_all(h.player), PX_OK);
        EXPECT_EQ(h.at(48, 10), k.right_half);
        EXPECT_EQ(px_player_reset_transform(h.player), 1);
    }
    h.clear();
    ASSERT_EQ(px_player_redraw_all(h.player), PX_OK);
    EXPECT_EQ(h.at(48, 10), kWhite);
    EXPECT_EQ(h.at(10, 10), kRed);
}

// Zoom, pan, geometry and canvas mode need a stage (-3 without content) and answer 0 with one;
// the background colour is the one the stage is drawn on.
TEST(ExportedApi, ZoomPanGeometryModeAndBackground) {
    FunctionHost h;
    using Call = int32_t (*)(lqCore*);
    const Call calls[] = {
        px_player_zoom_out,
        px_player_zoom_original,
        px_player_pan_up,
        px_player_pan_down,
        px_player_pan_right,
        [](lqCore* p) { return px_player_set_canvas_geometry(p, 1.0f, 0, 0); },
        [](lqCore* p) { return px_player_set_canvas_mode(p, 16); },
        [](lqCore* p) { return lqCore_setCanvasMode(p, 0); },
    };
    for (Call c : calls) EXPECT_EQ(c(h.player), PX_NO_CONTENT);
    h.open(movie());
    h.step();
    for (Call c : calls) EXPECT_EQ(c(h.player), PX_OK);

    EXPECT_EQ(px_player_set_background_color(h.player, 0, 0, 255), PX_OK);
    uint8_t r = 1, g = 1, b = 1;
    px_player_get_background_color(h.player, &r, &g, &b);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0x0000FF);
    h.clear();
    ASSERT_EQ(px_player_redraw_all(h.player), PX_OK);
    EXPECT_EQ(h.at(kWidth - 2, 2), 0x001F);
    EXPECT_EQ(h.at(2, 2), kRed);
}

// What a host reads of the loaded movie and of the engine.
TEST(ExportedApi, FactsOfTheMovieAndTheEngine) {
    FunctionHost h;
    EXPECT_EQ(px_player_get_movie_rate(h.player), 0);
    EXPECT_EQ(px_player_get_movie_size(h.player).width, 0);
    h.open(movie());
    h.step();
    EXPECT_EQ(px_player_get_movie_rate(h.player), 12);
    const lqSize size = px_player_get_movie_size(h.player);
    EXPECT_EQ(size.width, kWidth);
    EXPECT_EQ(size.height, kHeight);
    const lqSize core_size = lqCore_getContentFrameSize(h.player);
    EXPECT_EQ(core_size.width, kWidth);
    EXPECT_EQ(core_size.height, kHeight);
    EXPECT_EQ(lqCore_getContentVersion(h.player), 8);
    EXPECT_EQ(lqCore_getContentFrameRate(h.player), 12);
    EXPECT_EQ(px_player_get_content_info(h.player) & 1u, 0u);  // no sound defined
    const int32_t available = px_player_get_available_memory(h.player);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, 8 << 20);
    EXPECT_EQ(px_player_free_caches_by_external_mm(h.player, 2), PX_OK);
    EXPECT_EQ(std::string(px_player_get_engine_version()).rfind("5.2.9", 0), 0u);
}

// Entries kept for hosts written against the device's engine: this engine has no network,
// sound-buffer or socket layer behind them (-17); sound polling answers 0.
TEST(ExportedApi, EntriesWithoutALayerBehindThemAnswerNotSupported) {
    FunctionHost h;
    h.open(movie());
    h.step();
    struct Case {
        const char* name;
        int32_t (*call)(lqCore*);
        int32_t answer;
    } cases[] = {
        {"px_player_net_connected", px_player_net_connected, PX_NOT_SUPPORTED},
        {"px_player_net_received_data", px_player_net_received_data, PX_NOT_SUPPORTED},
        {"px_player_net_HTTP_download_finish", px_player_net_HTTP_download_finish, PX_NOT_SUPPORTED},
        {"px_player_net_HTTP_download_set_callback", px_player_net_HTTP_download_set_callback, PX_NOT_SUPPORTED},
        {"px_player_net_HTTP_download_set_max_length", px_player_net_HTTP_download_set_max_length, PX_NOT_SUPPORTED},
        {"px_player_sound_play_buffer_finish", px_player_sound_play_buffer_finish, PX_NOT_SUPPORTED},
        {"px_player_sound_set_device_info", px_player_sound_set_device_info, PX_NOT_SUPPORTED},
        {"lqCore_notifyFinishOfPlayingSoundBuffer", lqCore_notifyFinishOfPlayingSoundBuffer, PX_NOT_SUPPORTED},
        {"lqCore_notifySocketConnected", lqCore_notifySocketConnected, PX_NOT_SUPPORTED},
        {"lqCore_notifySocketReceive", lqCore_notifySocketReceive, PX_NOT_SUPPORTED},
        {"lqCore_notifyURLStreamReceive", lqCore_notifyURLStreamReceive, PX_NOT_SUPPORTED},
        {"lqCore_setURLStreamContentLength", lqCore_setURLStreamContentLength, PX_NOT_SUPPORTED},
        {"px_player_poll_sound", px_player_poll_sound, 0},
        {"lqCore_pollSound", lqCore_pollSound, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.call(h.player), k.answer) << k.name;
    px_player_set_external_bg_image(h.player);  // does nothing
    EXPECT_EQ(h.at(2, 2), kRed);
}

// Pausing stops the timeline; the configuration word's bit 3 stops the render.
TEST(ExportedApi, PauseResumeAndConfiguration) {
    FunctionHost h;
    ActionAssembler a;
    a.push({PushValue::string("frame")}).op("Trace").end();
    h.open(movie(a.bytes()));
    h.step();
    EXPECT_EQ(h.traces, std::vector<std::string>{"frame"});
    EXPECT_EQ(lqCore_pause(h.player), PX_OK);
    h.step();
    EXPECT_EQ(lqCore_isPaused(h.player), 1);
    EXPECT_EQ(lqCore_resume(h.player), PX_OK);
    h.step();
    EXPECT_EQ(lqCore_isPaused(h.player), 0);

    px_player_set_config(h.player, 8);
    h.clear();
    px_player_reset_canvas(h.player);
    h.step();
    EXPECT_EQ(h.at(2, 2), 0);
    px_player_set_config(h.player, 0);
    ASSERT_EQ(lqCore_resetCanvas(h.player), PX_OK);
    h.step();
    EXPECT_EQ(h.at(2, 2), kRed);
}

// Pointer and key entries of the lqCore family answer as their px_player_* forms do.
TEST(ExportedApi, InputEntriesOfTheCoreFamily) {
    FunctionHost h;
    EXPECT_EQ(lqCore_mouseMove(h.player, 1, 1), PX_NO_CONTENT);
    h.open(movie());
    h.step();
    EXPECT_EQ(lqCore_mouseMove(h.player, 10, 10), PX_OK);
    EXPECT_EQ(lqCore_mousePress(h.player, 10, 10), PX_OK);
    EXPECT_EQ(lqCore_mouseRelease(h.player, 10, 10), PX_OK);
    EXPECT_EQ(lqCore_mouseWheel(h.player, 10, 10, 3), PX_OK);
    const int32_t down = lqCore_keyDown(h.player, 'A');
    EXPECT_TRUE(down == PX_OK || down == PX_KEY_UNUSED) << down;
    EXPECT_EQ(lqCore_keyUp(h.player, 'A'), PX_OK);
    EXPECT_EQ(lqCore_setInputTextCursorType(h.player, 1), PX_OK);
}

// A variable set as UTF-16 reads back as UTF-16; a movie opened with a URL knows it.
TEST(ExportedApi, WideVariablesAndTheMoviesUrl) {
    FunctionHost h;
    ActionAssembler a;
    a.push({PushValue::string("_url")}).op("GetVariable").op("Trace").end();
    const std::vector<uint8_t> file = movie(a.bytes());
    ASSERT_EQ(px_player_open_buffer_with_url(h.player, file.data(), static_cast<uint32_t>(file.size()), 0,
                                             "content/menu.swf"),
              PX_OK);
    h.step();
    ASSERT_EQ(h.traces.size(), 1u);
    EXPECT_NE(h.traces[0].find("menu.swf"), std::string::npos) << h.traces[0];
    ASSERT_EQ(px_player_set_variable_w(h.player, "v", u"한글"), PX_OK);
    char16_t* wide = px_player_get_variable_w(h.player, "v");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"한글");
    h.callbacks.free(&h, wide);
}

// _lqString records: initialised empty, set from UTF-8 and UTF-16, converted to the device code
// page (code page 949: "한" is C7 D1).
TEST(ExportedApi, StringRecordsAndTheirConversions) {
    FunctionHost h;
    _lqString s{};
    s.encoding = 9;
    lqCore_initString(h.player, &s);
    EXPECT_EQ(s.encoding, 0);
    EXPECT_EQ(s.text, nullptr);
    ASSERT_EQ(lqCore_setUTF8String(h.player, &s, "한"), 1);
    ASSERT_EQ(lqCore_convertStringToNative(h.player, &s), 1);
    ASSERT_EQ(s.length, 2);
    EXPECT_EQ(std::memcmp(s.text, "\xC7\xD1", 2), 0);
    ASSERT_EQ(lqCore_setUTF16String(h.player, &s, u"한a"), 1);
    EXPECT_EQ(s.length, 2);
    ASSERT_EQ(lqCore_convertStringToNative(h.player, &s), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(s.text)),
              "\xC7\xD1"
              "a");
    lqCore_freeString(h.player, &s);
}

}  // namespace

namespace {

int g_private_marker = 0;

// new Native(n): this.v = 2n, with the host's private data on the object.
void native_constructor(lqCore* player, PXSObject* self, int32_t count, PXSValue* values, PXSValue*) {
    const int32_t n = count > 0 ? PXSValue_getInt32(&values[0], player) : 0;
    PXSValue* v = PXSValue_newInt32(2 * n, player);
    PXSObject_setProperty(self, "v", v);
    PXSValue_delete(v);
    PXSObject_setPrivateData(self, &g_private_marker);
}

// Native.prototype.tag(): "native" when the object carries the host's private data.
void native_tag(lqCore* player, PXSObject* self, int32_t, PXSValue*, PXSValue* result) {
    PXSValue_setString(result, PXSObject_getPrivateData(self) == &g_private_marker ? "native" : "plain", player);
}

// A class and a method defined by the host reach content: `new Native(21).v` and its tag.
TEST(ExportedApi, AClassTheHostDefinesIsConstructedByContent) {
    FunctionHost h;
    ActionAssembler a;
    // var n = new Native(21); trace(n.v); trace(n.tag()); trace(Native(3));
    a.push({PushValue::string("n"), PushValue::integer(21), PushValue::integer(1), PushValue::string("Native")})
        .op("NewObject")
        .op("DefineLocal");
    a.push({PushValue::string("n")}).op("GetVariable").push({PushValue::string("v")}).op("GetMember").op("Trace");
    a.push({PushValue::integer(0), PushValue::string("n")})
        .op("GetVariable")
        .push({PushValue::string("tag")})
        .op("CallMethod")
        .op("Trace");
    a.push({PushValue::integer(3), PushValue::integer(1), PushValue::string("Native")}).op("CallFunction").op("Trace");
    a.end();
    h.open(movie(a.bytes()));
    PXSObject* global = PXS_GetGlobalObject(h.player);
    ASSERT_NE(global, nullptr);
    PXSObject* cls = PXS_DefineClass(h.player, global, "Native", native_constructor);
    ASSERT_NE(cls, nullptr);
    PXSValue proto_value{};
    ASSERT_EQ(PXSObject_getProperty(cls, "prototype", &proto_value), 1);
    PXSObject* proto = PXSValue_getObject(&proto_value);
    ASSERT_NE(proto, nullptr);
    PXSObject* tag = PXS_DefineFunction(h.player, proto, "tag", native_tag);
    ASSERT_NE(tag, nullptr);
    PXSObject_unref(tag);
    PXSValue_setUndefined(&proto_value);
    PXSObject_unref(cls);
    h.step();
    // Called without new, the class body does not run.
    EXPECT_EQ(h.traces, (std::vector<std::string>{"42", "native", "undefined"}));
}

// Values of every kind made, read and changed by the host.
TEST(ExportedApi, ValuesArraysPointsAndRectanglesOfTheHost) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;

    PXSValue* b = PXSValue_newBoolean(true, p);
    EXPECT_EQ(PXSValue_getType(b), PXS_BOOLEAN);
    EXPECT_TRUE(PXSValue_getBoolean(b, p));
    PXSValue_setBoolean(b, false);
    EXPECT_FALSE(PXSValue_getBoolean(b, p));
    PXSValue_setNull(b);
    EXPECT_EQ(PXSValue_getType(b), PXS_NULL);
    PXSValue_setUndefined(b);
    EXPECT_EQ(PXSValue_getType(b), PXS_UNDEFINED);
    PXSValue_delete(b);

    PXSValue* n = PXSValue_newInt32(-7, p);
    EXPECT_EQ(PXSValue_getInt32(n, p), -7);
    PXSValue_setNumber(n, 1.5);
    EXPECT_EQ(PXSValue_getFixed(n), 0x18000);  // 1.5 in 16.16
    PXSValue_delete(n);

    PXSValue* null_value = PXSValue_newNull(p);
    EXPECT_EQ(PXSValue_getType(null_value), PXS_NULL);
    PXSValue_delete(null_value);

    PXSValue* s = PXSValue_newString("역", p);
    EXPECT_EQ(PXSValue_getType(s), PXS_STRING);
    EXPECT_STREQ(PXSValue_getString(s), "역");

    PXSObject* array = PXS_NewArray(p, 3);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(PXS_IsObjectArray(array), 1);
    EXPECT_EQ(PXSArray_getLength(array), 3);
    PXSArray_setLength(array, 5);
    EXPECT_EQ(PXSArray_getLength(array), 5);
    PXSArray_setValue(array, 4, s);
    PXSValue* fourth = PXSArray_getValue(array, 4);
    ASSERT_NE(fourth, nullptr);
    EXPECT_STREQ(PXSValue_getString(fourth), "역");
    PXSValue_delete(fourth);
    PXSValue_setObject(s, array);
    EXPECT_EQ(PXSValue_getType(s), PXS_OBJECT);
    EXPECT_EQ(PXSValue_getObject(s), array);
    PXSValue_delete(s);
    EXPECT_EQ(PXS_IsObjectRect(array), 0);

    const int32_t xy[2] = {3, 4};
    PXSObject* point = PXS_NewPoint(p, xy);
    const int32_t moved[2] = {-5, 6};
    PXSPoint_setPoint(point, moved);
    int32_t got[4] = {};
    PXSPoint_getPoint(point, got);
    EXPECT_EQ(got[0], -5);
    EXPECT_EQ(got[1], 6);

    const int32_t xywh[4] = {1, 2, 30, 40};
    PXSObject* rect = PXS_NewRect(p, xywh);
    EXPECT_EQ(PXS_IsObjectRect(rect), 1);
    EXPECT_EQ(PXS_IsObjectRect(point), 0);
    const int32_t other[4] = {5, 6, 7, 8};
    PXSRect_setRect(rect, other);
    PXSRect_getRect(rect, got);
    EXPECT_EQ(std::vector<int32_t>(got, got + 4), (std::vector<int32_t>{5, 6, 7, 8}));
    PXSObject* empty = PXS_NewRect(p, nullptr);
    EXPECT_NE(PXSObject_getProto(rect), nullptr);
    EXPECT_EQ(PXSObject_getProto(rect), PXSObject_getProto(empty));  // Rectangle.prototype
    EXPECT_NE(PXSObject_getProto(rect), PXSObject_getProto(point));
    PXSObject_unref(empty);
    PXSObject_unref(array);
    PXSObject_unref(point);
    PXSObject_unref(rect);
}

// Clips of the stage through the extension API: the root, methods called on it, depths swapped.
TEST(ExportedApi, ClipsOfTheStage) {
    FunctionHost h;
    h.open(movie());
    h.step();
    PXSObject* root = PXS_GetRootMovieClip(h.player);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(PXS_IsObjectMovieClip(root), 1);
    PXSObject* a = PXSMovieClip_createEmptyMovieClip(root, "a", 1);
    PXSObject* b = PXSMovieClip_createEmptyMovieClip(root, "b", 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PXSMovieClip_swapDepths(a, b, 0);
    EXPECT_EQ(PXSMovieClip_getDepth(a), 2);
    EXPECT_EQ(PXSMovieClip_getDepth(b), 1);
    PXSMovieClip_swapDepths(a, nullptr, 10);
    EXPECT_EQ(PXSMovieClip_getDepth(a), 10);
    PXSValue result{};
    ASSERT_EQ(PXSObject_callMethod(root, "getNextHighestDepth", 0, nullptr, &result), 1);
    EXPECT_EQ(PXSValue_getInt32(&result, h.player), 11);
    PXSValue_setUndefined(&result);
    PXSObject_unref(a);
    PXSObject_unref(b);
}

// Engine services: the host's clock and canvas as the engine sees them, and whole files through
// the host's file operations.
TEST(ExportedApi, ClockCanvasAndFilesOfTheHost) {
    FunctionHost h;
    h.open(movie());
    h.step();
    EXPECT_EQ(PXS_GetTickCount(h.player), h.now);
    _lqCanvas canvas{};
    PXS_GetCanvas(h.player, &canvas);
    EXPECT_EQ(canvas.width, kWidth);
    EXPECT_EQ(canvas.height, kHeight);
    EXPECT_EQ(canvas.pixels, h.pixels.data());

    const std::string path = scratch_path("file.bin");
    const uint8_t bytes[] = {0, 1, 2, 0xFF, 'x'};
    EXPECT_EQ(PXS_SetFileContent(h.player, path.c_str(), bytes, sizeof bytes), 1);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    PXS_GetFileContent(h.player, path.c_str(), &data, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    PXS_FreeFileContent(h.player, data, size);
    std::remove(path.c_str());
    PXS_GetFileContent(h.player, path.c_str(), &data, &size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

// Players of a host-class host: made over a heap of its own or growing blocks, the table version
// it is written against, content opened from a buffer and closed, quality.
TEST(ExportedApi, PlayersOfAHostTable) {
    EXPECT_GT(lqCore_getHALVersion(), 0);
    TableHost host;
    std::vector<uint8_t> heap(8u << 20);
    const std::vector<uint8_t> file = movie();
    struct Case {
        const char* name;
        lqCore* player;
    } cases[] = {
        {"over the host's heap",
         lqCore_newWithHeap(heap.data(), static_cast<uint32_t>(heap.size()), &host, CLumiqHal::FunctionTable())},
        {"over growing blocks", lqCore_newIncrementalMemalloc(1u << 20, 16u << 20, &host, CLumiqHal::FunctionTable())},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.player, nullptr);
        ASSERT_EQ(lqCore_openBuffer(k.player, file.data(), static_cast<uint32_t>(file.size()), 1, nullptr), PX_OK);
        EXPECT_EQ(lqCore_process(k.player), PX_OK);
        EXPECT_EQ(host.pixels[2 * kWidth + 2], kRed);
        EXPECT_EQ(lqCore_setQuality(k.player, 0), PX_OK);
        EXPECT_EQ(lqCore_getQuality(k.player), 0);
        EXPECT_EQ(lqCore_close(k.player), PX_OK);
        EXPECT_EQ(lqCore_getContentVersion(k.player), -1);  // no content
        lqCore_delete(k.player);
        std::fill(host.pixels.begin(), host.pixels.end(), uint16_t{0});
    }
}

TEST(ExportedApi, AFunctionHostPlayerOverGrowingBlocks) {
    FunctionHost h;
    lqCore* p = px_player_new_incremental_memalloc(&h, 1u << 20, 16u << 20, &h.callbacks);
    ASSERT_NE(p, nullptr);
    const std::vector<uint8_t> file = movie();
    ASSERT_EQ(px_player_open_buffer(p, file.data(), static_cast<uint32_t>(file.size()), 0), PX_OK);
    h.now += 100;
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(h.at(2, 2), kRed);
    px_player_delete(p);
}

}  // namespace

namespace {

TEST(ExportedApi, PlayheadPlayPauseRewindAndClose) {
    FunctionHost h;
    h.open(two_frame_movie());
    EXPECT_EQ(px_player_get_main_frame_count(h.player), 2);
    h.step();
    EXPECT_EQ(px_player_get_main_current_frame(h.player), 0);  // counted from 0
    EXPECT_EQ(px_player_is_playing(h.player), 1);
    EXPECT_EQ(px_player_pause(h.player), PX_OK);
    h.step();
    EXPECT_EQ(px_player_is_paused(h.player), 1);
    EXPECT_EQ(px_player_play(h.player), PX_OK);
    h.step();
    EXPECT_EQ(px_player_is_paused(h.player), 0);
    EXPECT_EQ(h.traces, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(px_player_rewind(h.player), PX_OK);
    h.step();
    EXPECT_EQ(h.traces.back(), "one");
    EXPECT_EQ(px_player_close(h.player), PX_OK);
    EXPECT_EQ(px_player_get_main_frame_count(h.player), 0);
}

// Settings a host gives the player, read back where they show.
TEST(ExportedApi, SettingsReadBack) {
    FunctionHost h;
    ActionAssembler a;
    // trace(System.capabilities.language); trace(_url);
    a.push({PushValue::string("System")})
        .op("GetVariable")
        .push({PushValue::string("capabilities")})
        .op("GetMember")
        .push({PushValue::string("language")})
        .op("GetMember")
        .op("Trace");
    a.push({PushValue::string("_url")}).op("GetVariable").op("Trace").end();
    h.open(movie(a.bytes()));
    px_player_set_language(h.player, 9);
    EXPECT_EQ(px_player_set_url(h.player, "menu.swf"), PX_OK);
    px_player_set_timezone_offset(h.player, 540);
    EXPECT_EQ(px_player_set_loop(h.player, 0), PX_OK);
    EXPECT_EQ(px_player_set_quality(h.player, 7), PX_OK);
    EXPECT_EQ(px_player_get_quality(h.player), 2);  // above 2 gives 2
    h.step();
    ASSERT_EQ(h.traces.size(), 2u);
    EXPECT_EQ(h.traces[0], "ja");
    EXPECT_NE(h.traces[1].find("menu.swf"), std::string::npos) << h.traces[1];
    EXPECT_EQ(px_player_get_api_enter_count(h.player), 0);
    EXPECT_EQ(px_player_get_selectable_ui(h.player), 0);
    uint32_t free_bytes = 0, total = 0;
    EXPECT_EQ(px_player_get_memory_usage(h.player, &free_bytes, &total), PX_OK);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_bytes, total);
    EXPECT_LT(px_player_get_fps(h.player), 0.0f);  // fewer than ten refreshes yet
}

// What one host call may spend: a loop of some 1.6 million actions runs to its end without limits,
// and stops (-19) at a work bound of 100,000 actions' worth, or at a millisecond of CPU time (the
// loop takes well over ten) when the work bound is as high as it goes; the player tells which of
// the two stopped it.
TEST(ExportedApi, HostCallLimitsStopALongLoop) {
    struct Case {
        const char* name;
        uint32_t work;
        uint32_t cpu_ms;
        int32_t reason;
        int32_t stopped_by;
    };
    const Case cases[] = {
        {"no limits", 0, 0, 0, PX_STOP_NONE},
        {"a small work bound", 100000, 0, -19, PX_STOP_WORK_BOUND},
        {"a millisecond of CPU time", UINT32_MAX, 1, -19, PX_STOP_CPU_TIME},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FunctionHost h;
        h.open(movie(long_loop_actions()));
        px_player_set_host_call_limits(h.player, k.work, k.cpu_ms);
        h.now += 100;
        px_player_process(h.player);
        EXPECT_EQ(px_player_get_aborted_reason(h.player), k.reason);
        EXPECT_EQ(px_player_get_stop_limit(h.player), k.stopped_by);
        EXPECT_EQ(h.traces, k.reason == 0 ? std::vector<std::string>{"done"} : std::vector<std::string>{});
    }
}

// A new player stops a host call at a work bound of 268,435,456 units (about two seconds of a
// release build's CPU time) and at a net of ten seconds of CPU time, five times the bound's time,
// so that the bound, not the machine's speed, decides where content stops; the limits a host sets
// are the ones the player keeps, a work bound of 0 meaning the default.
TEST(ExportedApi, ANewPlayersHostCallLimitsAreTheBoundAndATenSecondNet) {
    FunctionHost h;
    h.open(movie());
    uint32_t work = 0;
    uint32_t cpu_ms = 0;
    px_player_get_host_call_limits(h.player, &work, &cpu_ms);
    EXPECT_EQ(work, 268435456u);
    EXPECT_EQ(cpu_ms, 10000u);
    EXPECT_EQ(PX_HOST_CALL_CPU_MS, 10000u);
    px_player_set_host_call_limits(h.player, 0, 2000);
    px_player_get_host_call_limits(h.player, &work, &cpu_ms);
    EXPECT_EQ(work, 268435456u);
    EXPECT_EQ(cpu_ms, 2000u);
    px_player_get_host_call_limits(nullptr, &work, &cpu_ms);  // no player: nothing answered
    EXPECT_EQ(cpu_ms, 2000u);
}

// Zoom steps and the view moves of the function API on a stage.
TEST(ExportedApi, ZoomInMaxPanLeftTranslateAndTheWheel) {
    FunctionHost h;
    h.open(movie());
    h.step();
    EXPECT_GE(px_player_is_zoom_and_pan_enabled(h.player), 0);
    EXPECT_EQ(px_player_zoom_in(h.player), PX_OK);
    EXPECT_EQ(px_player_zoom_max(h.player), PX_OK);
    EXPECT_EQ(px_player_pan_left(h.player), PX_OK);
    EXPECT_EQ(px_player_zoom_original(h.player), PX_OK);
    EXPECT_EQ(px_player_translate(h.player, 32 << 16, 0), 1);
    h.clear();
    ASSERT_EQ(px_player_redraw_all(h.player), PX_OK);
    EXPECT_EQ(h.at(48, 10), kRed);
    EXPECT_EQ(px_player_reset_transform(h.player), 1);
    EXPECT_EQ(px_player_mouse_wheel(h.player, 10, 10, -1), PX_OK);
    EXPECT_EQ(px_player_all_keys_up(h.player, 1), PX_OK);
}

// Text conversions of the function API: UTF-8 to UTF-16 and back.
TEST(ExportedApi, Utf8AndUtf16Conversions) {
    FunctionHost h;
    char16_t wide[8] = {};
    uint32_t units = 8;
    EXPECT_GE(px_player_utf8_to_ucs2(h.player, "역a", 4, wide, &units), 0);
    EXPECT_EQ(std::u16string(wide, units), u"역a");
    char narrow[8] = {};
    uint32_t bytes = 8;
    EXPECT_GE(px_player_ucs2_to_utf8(h.player, u"역a", 2, narrow, &bytes), 0);
    EXPECT_EQ(std::string(narrow, bytes), "역a");

    _lqString s{};
    lqCore_initUTF8String(h.player, &s, "역");
    ASSERT_EQ(lqCore_convertStringToUTF16(h.player, &s), 1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(s.text), s.length), u"역");
    ASSERT_EQ(lqCore_convertStringToUTF8(h.player, &s), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(s.text), s.length), "역");
    lqCore_freeString(h.player, &s);
    EXPECT_EQ(lqCore_initUTF16String(h.player, &s, u"ab"), 2);
    lqCore_freeString(h.player, &s);
    lqCore_initNativeString(h.player, &s, "\xC7\xD1");
    ASSERT_EQ(lqCore_convertStringToUTF8(h.player, &s), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(s.text), s.length), "한");
    ASSERT_EQ(lqCore_setNativeString(h.player, &s, "abc"), 1);
    EXPECT_EQ(s.length, 3);
    lqCore_freeString(h.player, &s);
}

// Variables, flashvars and events through _lqString records.
TEST(ExportedApi, CoreVariablesFlashvarsAndEvents) {
    FunctionHost h;
    h.open(movie());
    h.step();
    _lqString path{}, value{}, result{};
    lqCore_initUTF8String(h.player, &path, "greeting");
    lqCore_initUTF8String(h.player, &value, "안녕");
    EXPECT_EQ(lqCore_setVariable(h.player, &path, &value), PX_OK);
    EXPECT_EQ(lqCore_getVariable(h.player, &path, &result), PX_OK);
    ASSERT_EQ(lqCore_convertStringToUTF8(h.player, &result), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(result.text), result.length), "안녕");
    lqCore_freeString(h.player, &result);

    _lqString vars{};
    lqCore_initUTF8String(h.player, &vars, "a=1&b=%41");
    EXPECT_EQ(lqCore_setFlashVars(h.player, &vars), PX_OK);
    char* b = px_player_get_variable(h.player, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "A");
    h.callbacks.free(&h, b);

    // An event nobody listens to is not taken, in either form.
    _lqString event{};
    lqCore_initUTF8String(h.player, &event, "NOBODY");
    EXPECT_EQ(lqCore_sendEvent(h.player, 1, &event), PX_EVENT_NOT_TAKEN);
    const char16_t* texts[] = {u"NOBODY"};
    EXPECT_EQ(px_player_send_event_w(h.player, 1, texts), PX_EVENT_NOT_TAKEN);

    uint32_t count = 0;
    const _lqRect* rects = nullptr;
    EXPECT_EQ(lqCore_getDirtyRect(h.player, &count, &rects), PX_OK);
}

// Players over a heap of the host's; a memory manager outside that aborts one.
TEST(ExportedApi, PlayerOverTheHostsHeapAndAnOutsideAbort) {
    FunctionHost h;
    std::vector<uint8_t> heap(8u << 20);
    lqCore* p = px_player_new_with_heap(&h, static_cast<uint32_t>(heap.size()), heap.data(), &h.callbacks);
    ASSERT_NE(p, nullptr);
    const std::vector<uint8_t> file = movie();
    ASSERT_EQ(px_player_open_buffer(p, file.data(), static_cast<uint32_t>(file.size()), 0), PX_OK);
    EXPECT_EQ(px_player_abort_by_external_mm(p), PX_OK);
    EXPECT_EQ(lqCore_getAbortedReason(p), PX_OUT_OF_MEMORY);
    px_player_delete(p);

    TableHost host;
    lqCore* core = lqCore_new(8u << 20, &host, CLumiqHal::FunctionTable());
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(lqCore_openBuffer(core, file.data(), static_cast<uint32_t>(file.size()), 1, nullptr), PX_OK);
    EXPECT_EQ(lqCore_process(core), PX_OK);
    EXPECT_EQ(host.pixels[2 * kWidth + 2], kRed);
    lqCore_delete(core);
}

}  // namespace
namespace {

// Setting a value releases what it held exactly once: an array held by the value and by the host
// stays alive for the host, and a string the value held is freed once (the sanitizers see a
// second release).
TEST(ExportedApi, SettingAValueReleasesWhatItHeldOnce) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    struct Case {
        const char* name;
        void (*set)(PXSValue*, lqCore*);
        uint32_t type;
    } cases[] = {
        {"setBoolean", [](PXSValue* v, lqCore*) { PXSValue_setBoolean(v, true); }, PXS_BOOLEAN},
        {"setInt32", [](PXSValue* v, lqCore* q) { PXSValue_setInt32(v, 5, q); }, PXS_NUMBER},
        {"setNumber", [](PXSValue* v, lqCore*) { PXSValue_setNumber(v, 2.5); }, PXS_NUMBER},
        {"setNull", [](PXSValue* v, lqCore*) { PXSValue_setNull(v); }, PXS_NULL},
        {"setUndefined", [](PXSValue* v, lqCore*) { PXSValue_setUndefined(v); }, PXS_UNDEFINED},
        {"setString", [](PXSValue* v, lqCore* q) { PXSValue_setString(v, "new", q); }, PXS_STRING},
        {"setObject",
         [](PXSValue* v, lqCore* q) {
             PXSObject* other = PXS_NewArray(q, 1);
             PXSValue_setObject(v, other);
             PXSObject_unref(other);
         },
         PXS_OBJECT},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PXSObject* array = PXS_NewArray(p, 3);
        PXSValue* held_object = PXSValue_newObject(array, p);
        k.set(held_object, p);
        EXPECT_EQ(PXSValue_getType(held_object), k.type);
        EXPECT_EQ(PXSArray_getLength(array), 3);  // still the host's
        PXSValue_delete(held_object);
        PXSObject_unref(array);

        PXSValue* held_string = PXSValue_newString("old", p);
        k.set(held_string, p);
        EXPECT_EQ(PXSValue_getType(held_string), k.type);
        PXSValue_delete(held_string);
        // The heap still serves and frees blocks after the string went.
        PXSObject* after = PXS_NewArray(p, 2);
        ASSERT_NE(after, nullptr);
        PXSObject_unref(after);
    }
}

}  // namespace
