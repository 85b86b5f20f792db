// The engine library's host classes (CLumiqHalWin32, lqHostServices, lqHostTextEntry) called
// through the shared library on the headless platform, as the program links them: this program
// links the library and the platform layer, nothing of the engine's own layers.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "platform/messages.h"
#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// 8 << 20 is 8,388,608 bytes, passed to the host as both of its heap sizes.
constexpr uint32_t kHeap = 8u << 20;

// The host as an application derives it, with the protected steps a subclass may take over in reach.
class Host : public CLumiqHalWin32 {
public:
    using CLumiqHalWin32::ApplyInputTextValue;
    using CLumiqHalWin32::CLumiqHalWin32;
    using CLumiqHalWin32::EditWndProcReal;
    using CLumiqHalWin32::LogMessage;
    using CLumiqHalWin32::SetInputTextSelection;
};

// Window procedure for the test window: every message is dropped with result 0.
intptr_t ignore_messages(void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

class HostWin32 : public ::testing::Test {
protected:
    // Each test gets its own scratch folder named after the test, cleared first so files from an
    // earlier run cannot affect file or data-file checks; the headless platform is rooted there
    // and the host gets a canvas the size of the window.
    void SetUp() override {
        folder = scratch_path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        platform = std::make_unique<platform::HeadlessPlatform>(folder);
        window = platform->windows().create_window(
            platform::WindowParams{u"main", kWidth, kHeight, ignore_messages, nullptr});
        const _lqRect canvas{0, 0, kWidth, kHeight};
        host = std::make_unique<Host>(platform->platform(), window, &canvas, kHeap, kHeap);
    }
    void TearDown() override {
        // The host is destroyed before the folder it works in is removed.
        host.reset();
        std::filesystem::remove_all(folder);
    }
    void open(const std::vector<uint8_t>& file) {
        // The size is narrowed to int32_t for OpenBuffer; a failed open stops the test here.
        ASSERT_EQ(host->OpenBuffer(file.data(), static_cast<int32_t>(file.size()), 1, nullptr), LQ_RESULT_OK);
        // Advancing the headless clock gives the content time to run and draw before anything is
        // checked.
        platform->advance(200);
    }
    uint16_t canvas_at(int x, int y) const {
        const platform::Canvas565& c = host->Canvas();
        // The stride is in bytes, so halving it gives pixels per row: pixel (x, y) is at y *
        // stride / 2 + x.
        return c.pixels[static_cast<size_t>(y) * static_cast<size_t>(c.stride / 2) + static_cast<size_t>(x)];
    }
    std::vector<std::string> debug_lines() const { return platform->debug().lines(); }

    std::filesystem::path folder;
    std::unique_ptr<platform::HeadlessPlatform> platform;
    platform::WindowHandle window{};
    std::unique_ptr<Host> host;
};

// Content drawn onto the host's canvas and copied to a window surface, plain and with a colour
// left out; a canvas rectangle of the same size only moves, another size makes a new canvas.
TEST_F(HostWin32, ContentIsPaintedAndTheCanvasMoves) {
    EXPECT_EQ(host->IsContentLoaded(), 0);
    open(movie());
    EXPECT_EQ(host->IsContentLoaded(), 1);
    ASSERT_EQ(canvas_at(2, 2), kRed);
    std::vector<uint16_t> surface(kWidth * kHeight);
    const platform::Canvas565 target{kWidth, kHeight, kWidth * 2, surface.data()};
    const _lqRect whole{0, 0, kWidth, kHeight};
    // Both paint paths write into the same cleared surface. Plain Paint copies red and white,
    // while TransparentPaint with kRed as the left-out colour leaves the red pixel at the cleared
    // value 0 and still copies white.
    struct Case {
        const char* name;
        int32_t (*paint)(Host&, const platform::Canvas565&, const _lqRect&);
        uint16_t left, right;
    } cases[] = {
        {"Paint", [](Host& h, const platform::Canvas565& t, const _lqRect& r) { return h.Paint(t, &r, 0, 0); }, kRed,
         kWhite},
        {"TransparentPaint leaving out red",
         [](Host& h, const platform::Canvas565& t, const _lqRect& r) { return h.TransparentPaint(t, &r, &r, kRed); }, 0,
         kWhite},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::fill(surface.begin(), surface.end(), uint16_t{0});
        EXPECT_EQ(k.paint(*host, target, whole), 1);
        // Row 2, column 2 on the left and row 2, column kWidth - 2 on the right.
        EXPECT_EQ(surface[2 * kWidth + 2], k.left);
        EXPECT_EQ(surface[2 * kWidth + kWidth - 2], k.right);
    }
    // Same width and height as before, shifted by 10: only the position changes and the canvas
    // keeps its width.
    const _lqRect moved{10, 10, 10 + kWidth, 10 + kHeight};
    EXPECT_EQ(host->ResetCanvasArea(&moved), LQ_RESULT_OK);
    EXPECT_EQ(host->CanvasRect().left, 10);
    EXPECT_EQ(host->Canvas().width, kWidth);
    // A different size makes a new canvas of half the width.
    const _lqRect half{0, 0, kWidth / 2, kHeight / 2};
    EXPECT_EQ(host->ResetCanvasArea(&half), LQ_RESULT_OK);
    EXPECT_EQ(host->Canvas().width, kWidth / 2);
    EXPECT_EQ(host->setCanvasMode(1), LQ_RESULT_OK);
    platform->advance(200);
    EXPECT_EQ(canvas_at(2, 2), kRed) << "not scaled: the stage's corner stays at the canvas's";
}

// Playing, pausing, the idle pause and the engine lock.
TEST_F(HostWin32, PlayPauseIdleAndTheLock) {
    open(movie());
    // Content that has just opened is playing.
    EXPECT_EQ(host->IsPaused(), 0);
    EXPECT_EQ(host->Pause(), LQ_RESULT_OK);
    EXPECT_EQ(host->IsPaused(), 1);
    EXPECT_EQ(host->Play(), LQ_RESULT_OK);
    EXPECT_EQ(host->IsPaused(), 0);
    // An idle time of 300: after a wake-up, 200 time units later play goes on, and at 400 the
    // limit has passed and the host pauses; a new wake-up resumes play, and PauseOnIdle(0, 0)
    // switches idle pausing off so even 1000 units without input keep it playing.
    host->PauseOnIdle(1, 300);
    host->WakeUpFromIdlePause();  // input: the idle time starts now
    platform->advance(200);
    EXPECT_EQ(host->IsPaused(), 0);
    platform->advance(200);
    EXPECT_EQ(host->IsPaused(), 1) << "no input for longer than the idle time";
    host->WakeUpFromIdlePause();
    EXPECT_EQ(host->IsPaused(), 0);
    host->PauseOnIdle(0, 0);
    platform->advance(1000);
    EXPECT_EQ(host->IsPaused(), 0);

    // The engine is only queried while the access right is held, and the right is given back
    // afterwards.
    ASSERT_EQ(host->GetAccessRightToEngine(0), 1);
    EXPECT_EQ(lqCore_getContentVersion(host->GetEngine()), 8);
    host->ReleaseAccessRightToEngine();
}

// Keys through the host's key table (first match wins), pointer messages and events.
TEST_F(HostWin32, KeysPointerAndEvents) {
    open(movie());
    // The key table may list one host key more than once; the inner loop finds the engine key of
    // the first row with that host key, which is what the host must deliver for every row.
    for (const KEYPAIR& row : KEYPAIRLIST) {
        int32_t expected = -1;
        for (const KEYPAIR& first : KEYPAIRLIST) {
            if (first.host_key == row.host_key) {
                expected = first.engine_key;
                break;
            }
        }
        SCOPED_TRACE(row.host_key);
        EXPECT_GE(host->KeyDown(row.host_key), 0);
        EXPECT_EQ(PXS_GetLastPressedKey(host->GetEngine()), static_cast<uint32_t>(expected));
    }
    // Mouse move and the left button are accepted as pointer events; WM_CHAR is not a pointer
    // message and is refused.
    struct Case {
        uint32_t message;
        _lqResult result;
    } pointer[] = {
        {platform::WM_MOUSEMOVE, LQ_RESULT_OK},
        {platform::WM_LBUTTONDOWN, LQ_RESULT_OK},
        {platform::WM_LBUTTONUP, LQ_RESULT_OK},
        {platform::WM_CHAR, LQ_RESULT_BAD_ARGUMENT},
    };
    for (const Case& k : pointer) EXPECT_EQ(host->MouseEvent(k.message, 5, 5), k.result) << k.message;
    // No content handler is named "NOBODY", so both string forms are passed on but not taken; the
    // "x" form with an integer is refused as a bad argument.
    EXPECT_EQ(host->SendEvent(u"s", u"NOBODY"), PX_EVENT_NOT_TAKEN);
    EXPECT_EQ(host->SendEvent(u"sd", u"NOBODY", 5), PX_EVENT_NOT_TAKEN);
    EXPECT_EQ(host->SendEvent(u"x", 1), LQ_RESULT_BAD_ARGUMENT);
}

// Content's traces and the host's own lines reach the platform's debug output as text.
TEST_F(HostWin32, TracesReachTheDebugOutput) {
    ActionAssembler a;
    // Trace text with a non-ASCII character checks that the content's text reaches the debug
    // output intact.
    a.push({PushValue::string("역 frame")}).op("Trace").end();
    open(movie(a.bytes()));
    host->LogMessage(u"host line");
    // misc_debugOut takes a format and integer-sized arguments, so the C string is passed as a
    // uintptr_t.
    host->misc_debugOut(0, "<Trace> %s", reinterpret_cast<uintptr_t>("direct"), 0, 0, 0);
    const std::vector<std::string> lines = debug_lines();
    // Each wanted text only has to appear inside some line, since the lines may carry prefixes.
    for (const char* wanted : {"역 frame", "host line", "direct"}) {
        bool found = false;
        for (const std::string& line : lines) found = found || line.find(wanted) != std::string::npos;
        EXPECT_TRUE(found) << wanted;
    }
}

// The host's limits on one call into the player hold for every player an open makes: a loop of
// some 1.6 million actions stops (-19) at a work bound of 100,000 actions' worth, and runs to its
// end once the limits are lifted.
TEST_F(HostWin32, HostCallLimitsHoldForEveryOpen) {
    // The content's last action traces "done", so finding it in the debug lines shows that the
    // loop ran to its end.
    const auto done = [this] {
        for (const std::string& line : debug_lines())
            if (line.find("done") != std::string::npos) return true;
        return false;
    };
    // A work bound of 100,000 and a second limit of 0; the loop cannot finish within it, the
    // engine reports abort reason -19 and "done" never appears.
    host->SetHostCallLimits(100000, 0);
    open(movie(long_loop_actions()));
    EXPECT_EQ(lqCore_getAbortedReason(host->GetEngine()), -19);
    EXPECT_FALSE(done());
    // Limits of 0 and 0 lift them, and a fresh open of the same loop now runs to its end without
    // an abort.
    host->SetHostCallLimits(0, 0);
    open(movie(long_loop_actions()));
    EXPECT_EQ(lqCore_getAbortedReason(host->GetEngine()), 0);
    EXPECT_TRUE(done());
}

// The host's clock, timer and memory over the platform.
TEST_F(HostWin32, ClockTimerAndMemory) {
    platform->advance(1234);
    // The host clock reads the platform's tick count directly, so advancing by 1234 shows up in
    // time_getTime.
    EXPECT_EQ(host->time_getTime(), platform->clock().tick_count());
    _lqDate date{};
    // The headless platform's calendar is fixed, which lets the date and the day of the week be
    // checked exactly.
    host->time_getDate(&date);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 1);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(date.day_of_week, 1);  // a Monday
    void* block = host->memory_alloc(64);
    ASSERT_NE(block, nullptr);
    host->memory_free(block);

    ActionAssembler a;
    a.push({PushValue::string("tick")}).op("Trace").end();
    open(two_frame_movie());
    // With the timer killed, debug lines counted at this point must not grow while time passes;
    // after time_setTimer(20) the engine steps the content again and new lines appear.
    host->time_killTimer();
    const size_t stopped = debug_lines().size();
    platform->advance(500);
    EXPECT_EQ(debug_lines().size(), stopped) << "no timer, no steps";
    host->time_setTimer(20);
    platform->advance(500);
    EXPECT_GT(debug_lines().size(), stopped) << "the engine timer steps the content again";
}

// Files in the program folder and data files in the data folder, named from their keys.
TEST_F(HostWin32, FilesAndDataFiles) {
    _lqString path{};
    lqCore_initUTF16String(nullptr, &path, u"probe.bin");
    // A relative name is resolved in the program folder, here the test's scratch folder.
    void* out = host->file_open(&path, LQ_FILE_WRITE);
    ASSERT_NE(out, nullptr);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(host->file_write(out, bytes, sizeof bytes), sizeof bytes);
    host->file_close(out);
    void* in = host->file_open(&path, LQ_FILE_READ);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(host->file_getSize(in), sizeof bytes);
    // Seeking to offset 2 from the start returns 1; the 8-byte read then gets only the 3 bytes
    // left, the first of them 3.
    EXPECT_EQ(host->file_seek(in, LQ_FILE_ORIGIN_START, 2), 1);
    uint8_t read[8] = {};
    EXPECT_EQ(host->file_read(in, read, sizeof read), 3u);
    EXPECT_EQ(read[0], 3);
    host->file_close(in);
    _lqString escaping{};
    lqCore_initUTF16String(nullptr, &escaping, u"../outside.bin");
    // A path that climbs out of the program folder gets no handle.
    EXPECT_EQ(host->file_open(&escaping, LQ_FILE_WRITE), nullptr) << "content paths stay in the program folder";

    struct Case {
        const char* key;
        const char16_t* name;  // null: refused
    } names[] = {
        {"app_settings", u"settings.dat"},
        {"plain", u"plain.dat"},
        {"app_a_b", u"a_b.dat"},
        {"app_../x", nullptr},
        {"app_a/b", nullptr},
        {"app_", nullptr},
    };
    for (const Case& k : names) {
        SCOPED_TRACE(k.key);
        char16_t name[64] = {};
        // The result is true only when a name was written; refused keys are not compared further.
        EXPECT_EQ(CLumiqHalWin32::DataFileName(k.key, name, 64), k.name != nullptr);
        if (k.name != nullptr) {
            EXPECT_EQ(std::u16string(name), std::u16string(k.name));
        }
    }
    // A download's name, given by content, is kept whole; a shared object's key is cut as above.
    struct TypedCase {
        const char* key;
        _lqHALFileDataType type;
        const char16_t* name;  // null: refused
    } typed[] = {
        {"one_x.txt", LQ_DATA_DOWNLOAD, u"one_x.txt.dat"},
        {"_x.txt", LQ_DATA_DOWNLOAD, u"_x.txt.dat"},
        {"one_x.txt", LQ_DATA_SHARED_OBJECT, u"x.txt.dat"},
        {"a_../x", LQ_DATA_DOWNLOAD, nullptr},
    };
    for (const TypedCase& k : typed) {
        SCOPED_TRACE(k.key);
        char16_t name[64] = {};
        EXPECT_EQ(CLumiqHalWin32::DataFileName(k.key, k.type, name, 64), k.name != nullptr);
        if (k.name != nullptr) {
            EXPECT_EQ(std::u16string(name), std::u16string(k.name));
        }
    }

    const std::filesystem::path data = folder / "data";
    std::filesystem::create_directories(data);
    // Data files go to the folder set here, not to the program folder used by file_open.
    host->SetDataFolder(data.string().c_str());
    const uint8_t blob[] = {9, 8, 7};
    host->file_saveData("app_settings", LQ_DATA_SHARED_OBJECT, blob, sizeof blob);
    EXPECT_TRUE(std::filesystem::exists(data / "settings.dat"));
    uint8_t* loaded = nullptr;
    int32_t size = -1;
    // The loaded buffer comes from the host's allocator, so memory_free must release it.
    host->file_loadData("app_settings", LQ_DATA_SHARED_OBJECT, &loaded, &size);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(loaded, loaded + size), std::vector<uint8_t>(blob, blob + sizeof blob));
    host->memory_free(loaded);
    uint8_t* nothing = nullptr;
    int32_t untouched = -1;
    // For a key with nothing stored the pointer stays null and the size is set to 0.
    host->file_loadData("app_missing", LQ_DATA_SHARED_OBJECT, &nothing, &untouched);
    EXPECT_EQ(nothing, nullptr);
    EXPECT_EQ(untouched, 0) << "nothing stored";
}

// Code-page conversion, zlib, and images decoded and encoded by the host, checked against each
// other and against the inputs.
TEST_F(HostWin32, ConversionsAndCodecs) {
    char16_t wide[4] = {};
    // The count is in and out: capacity in, units written out; the reverse conversion must give
    // back the same bytes.
    uint32_t units = 3;
    host->unicode_convertNativeToUTF16("\xC7\xD1", 2, wide, &units);
    EXPECT_EQ(std::u16string(wide, units), u"한");
    char narrow[4] = {};
    uint32_t bytes = 3;
    host->unicode_convertUTF16ToNative(u"한", 1, narrow, &bytes);
    EXPECT_EQ(std::string(narrow, bytes), "\xC7\xD1");

    // A zlib stream of one stored block: "hello".
    const uint8_t stream[] = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h',
                              'e',  'l',  'l',  'o',  0x06, 0x2C, 0x02, 0x15};
    // Both the host's own method and the library service must decode the same stream to the same
    // text.
    for (int via_services = 0; via_services < 2; ++via_services) {
        uint8_t out[16] = {};
        // length goes in as the buffer's capacity and comes back as the number of bytes decoded.
        uint32_t length = sizeof out;
        const uint8_t done = via_services != 0
                                 ? lqHostServices::DecodeZlib(host.get(), stream, sizeof stream, out, &length)
                                 : host->compression_decodeZlib(stream, sizeof stream, out, &length);
        EXPECT_EQ(done, 1) << via_services;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "hello") << via_services;
    }

    // Four RGB565 pixels encoded as PNG and decoded back.
    uint16_t pixels[4] = {kRed, kWhite, 0x001F, 0x07E0};
    _lqDecodedImage image{};
    // Format 0 is RGB565, so the four 16-bit pixels make a 2 by 2 image of 8 bytes.
    image.format = 0;
    image.width = 2;
    image.height = 2;
    image.pixels = pixels;
    image.size = sizeof pixels;
    // The host class keeps the encoder at its default (it saves no images); the host services
    // encode for a host that wants to.
    uint8_t* png = nullptr;
    uint32_t png_size = 0;
    // The host's encoder reports 0 and leaves the output pointer null.
    EXPECT_EQ(host->compression_encodeImage(reinterpret_cast<lqWord>(&image), reinterpret_cast<lqWord>(&png),
                                            reinterpret_cast<lqWord>(&png_size)),
              0);
    EXPECT_EQ(png, nullptr);
    ASSERT_EQ(lqHostServices::EncodePng(host.get(), &image, &png, &png_size), 1);
    ASSERT_GT(png_size, 8u);
    // The PNG signature has the letters "PNG" after its first byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(png) + 1, 3), "PNG");

    // Decoded pixels come from this allocator, so each result is released with std::free, while
    // the PNG from the services goes back through memory_free.
    struct Allocator {
        static void* alloc(void*, uint32_t size) { return std::malloc(size); }
    };
    for (int via_services = 0; via_services < 2; ++via_services) {
        _lqImageData request{};
        request.output_format = 0;  // RGB565
        request.data = png;
        request.size = png_size;
        request.allocator = Allocator::alloc;
        _lqDecodedImage decoded{};
        const uint8_t done = via_services != 0 ? lqHostServices::DecodeImage(&request, &decoded)
                                               : host->compression_decodeImage(&request, &decoded);
        ASSERT_EQ(done, 1) << via_services;
        EXPECT_EQ(decoded.width, 2);
        EXPECT_EQ(decoded.height, 2);
        const auto* back = static_cast<const uint16_t*>(decoded.pixels);
        // Only the first row, red then white, is compared with the input.
        EXPECT_EQ(std::vector<uint16_t>(back, back + 2), std::vector<uint16_t>(pixels, pixels + 2)) << via_services;
        std::free(decoded.pixels);
    }
    host->memory_free(png);
}

// Device text: the host's text operations and the library's services over the platform's fonts
// agree, and drawing changes the pixels of the target only inside the clip.
TEST_F(HostWin32, DeviceTextOfTheHostAndTheServices) {
    platform::DeviceFonts& fonts = platform->fonts();
    // Device text needs an installed font; without one the test is skipped instead of failing.
    if (!fonts.available()) GTEST_SKIP() << "no font installed";
    _lqHALTextFontInfo info{};
    lqCore_initNativeString(nullptr, &info.face, "NanumGothic");
    info.size = 16;
    // The same font information is opened by the host and by the services so their metrics and
    // widths can be compared.
    void* font = host->text_createFont(&info);
    void* service_font = lqHostServices::CreateFont(fonts, &info);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(service_font, nullptr);
    int32_t ascent = 0, descent = 0, service_ascent = 0, service_descent = 0;
    host->text_getFontMetrics(font, &ascent, &descent);
    lqHostServices::FontMetrics(fonts, service_font, &service_ascent, &service_descent);
    EXPECT_GT(ascent, 0);
    EXPECT_EQ(ascent, service_ascent);
    EXPECT_EQ(descent, service_descent);
    _lqString one{}, two{};
    lqCore_initUTF16String(nullptr, &one, u"W");
    lqCore_initUTF16String(nullptr, &two, u"WW");
    // Two letters must measure wider than one, and the host and the services must agree on the
    // width.
    EXPECT_GT(host->text_getTextWidth(font, &two), host->text_getTextWidth(font, &one));
    EXPECT_EQ(host->text_getTextWidth(font, &two), lqHostServices::TextWidth(fonts, service_font, &two));

    _lqHALTextDrawInfo draw{};
    draw.font = font;
    lqCore_initUTF16String(nullptr, &draw.text, u"WWW");
    draw.x = 0;
    draw.y = ascent;
    // The clip covers only the left half, so ink may appear there but never in the right half.
    draw.clip_right = kWidth / 2;
    draw.clip_bottom = kHeight;
    draw.alpha = 255;  // black

    // Counts the pixels in columns [left, right) over all rows that differ from the background;
    // width is the row length in pixels.
    auto inked = [](const auto* pixels, int width, int left, int right, auto background) {
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = left; x < right; ++x) count += pixels[y * width + x] != background ? 1 : 0;
        }
        return count;
    };
    std::vector<uint16_t> p565(kWidth * kHeight, 0xFFFF);
    std::vector<uint32_t> p32(kWidth * kHeight, 0xFFFFFFFF);
    std::vector<uint16_t> target(kWidth * kHeight, 0xFFFF);
    const platform::Canvas565 c565{kWidth, kHeight, kWidth * 2, p565.data()};
    const platform::Canvas32 c32{kWidth, kHeight, kWidth * 4, p32.data()};
    // The engine canvas points at target, laid out like p565, so drawing through it must give
    // identical pixels.
    _lqCanvas engine_canvas{kWidth, kHeight, target.data(), kWidth * 2, LQ_CANVAS_RGB565};
    lqHostServices::DrawText(fonts, &draw, c565);
    lqHostServices::DrawText(fonts, &draw, c32);
    host->text_drawTextCanvas(&draw, &engine_canvas);
    EXPECT_GT(inked(p565.data(), kWidth, 0, kWidth / 2, uint16_t{0xFFFF}), 0);
    EXPECT_EQ(inked(p565.data(), kWidth, kWidth / 2, kWidth, uint16_t{0xFFFF}), 0) << "clipped";
    EXPECT_GT(inked(p32.data(), kWidth, 0, kWidth / 2, 0xFFFFFFFFu), 0);
    EXPECT_EQ(inked(p32.data(), kWidth, kWidth / 2, kWidth, 0xFFFFFFFFu), 0);
    EXPECT_EQ(target, p565) << "into an engine bitmap as onto a canvas";
    // The engine canvas is cleared again so the services' own canvas call is checked the same way.
    std::fill(target.begin(), target.end(), uint16_t{0xFFFF});
    lqHostServices::DrawTextCanvas(fonts, &draw, &engine_canvas);
    EXPECT_EQ(target, p565);

    // Onto the host's own canvas.
    std::fill(p565.begin(), p565.end(), uint16_t{0xFFFF});
    const platform::Canvas565& own = host->Canvas();
    // The host's canvas is whitened row by row through its stride before drawing, so any non-white
    // pixel afterwards is ink from text_drawText.
    for (int y = 0; y < own.height; ++y) std::fill_n(own.pixels + y * own.stride / 2, own.width, uint16_t{0xFFFF});
    host->text_drawText(&draw);
    EXPECT_GT(inked(own.pixels, own.stride / 2, 0, kWidth / 2, uint16_t{0xFFFF}), 0);
    host->text_deleteFont(font);
    lqHostServices::DeleteFont(fonts, service_font);
}

// A field content focuses is edited in the platform's edit control: typed text reaches the
// field, the host's steps (value, selection, end) act on it, and the library's text-entry
// services do the same for a host of its own kind.
std::string field_text(lqCore* engine) {
    PXSObject* root = PXS_GetRootMovieClip(engine);
    PXSObject* field = member_object(root, "field");
    PXSValue v{};
    PXSObject_getProperty(field, "text", &v);
    const std::string text = PXSValue_getType(&v) == PXS_STRING ? PXSValue_getString(&v) : "<none>";
    PXSValue_setUndefined(&v);
    PXSObject_unref(field);
    PXSObject_unref(root);
    return text;
}

void focus_input_field(lqCore* engine) {
    PXSObject* root = PXS_GetRootMovieClip(engine);
    // Creates an input text field named "field" at depth 1, 60 by 20, then makes it the focus
    // through Selection.setFocus; the same value is reused, first holding the type string and then
    // the field as the argument.
    PXSObject* field = PXSMovieClip_createTextField(root, "field", 1, 0, 0, 60, 20, nullptr);
    PXSValue* v = PXSValue_newString("input", engine);
    PXSObject_setProperty(field, "type", v);
    PXSObject* global = PXS_GetGlobalObject(engine);
    PXSObject* selection = member_object(global, "Selection");
    PXSValue_setObject(v, field);
    PXSValue result{};
    PXSObject_callMethod(selection, "setFocus", 1, v, &result);
    PXSValue_setUndefined(&result);
    PXSValue_delete(v);
    for (PXSObject* o : {root, field, global, selection}) PXSObject_unref(o);
}

TEST_F(HostWin32, TextEntryThroughTheEditControl) {
    open(movie());
    lqCore* engine = host->GetEngine();
    focus_input_field(engine);
    // The host opens its edit control in inputtext_begin once the engine has run with the focused
    // field, hence the advance before the check.
    platform->advance(200);
    platform::BasicEditControl& edit = platform->edit();
    ASSERT_TRUE(edit.is_open()) << "inputtext_begin opened the control";
    edit.type(u"abc");
    EXPECT_EQ(field_text(engine), "abc");
    // A maximum of 2 cuts the typed "abc" to "ab" in the field.
    host->ApplyInputTextValue(2);
    EXPECT_EQ(field_text(engine), "ab") << "at most the maximum";
    EXPECT_EQ(host->inputtext_setSelection(0, 1), 1);
    int32_t start = -1, end = -1;
    edit.selection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1);
    host->SetInputTextSelection();
    // Enter goes through the edit procedure, which returns 1 and closes the control; the later
    // inputtext_end must then leave it closed.
    EXPECT_EQ(host->EditWndProcReal(platform::WM_CHAR, '\r', 0), 1) << "Enter ends input";
    EXPECT_FALSE(edit.is_open());
    host->inputtext_end(1);
    EXPECT_FALSE(edit.is_open());

    // The services a host of its own kind calls from its inputtext_* operations.
    platform::BasicEditControl own;
    _lqHALInputTextInfo info{};
    lqCore_initUTF8String(engine, &info.text, "hi");
    info.right = 40;
    info.bottom = 12;
    focus_input_field(engine);
    platform->advance(200);
    const lqHostTextEntry::EditProc quiet = [](void*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    // Begin fills the control with the field's text and returns LQ_INPUTTEXT_STARTED; with no
    // control it returns LQ_INPUTTEXT_NONE.
    EXPECT_EQ(lqHostTextEntry::Begin(&own, window, &info, 5, 5, quiet, nullptr), LQ_INPUTTEXT_STARTED);
    EXPECT_TRUE(own.is_open());
    EXPECT_EQ(own.text(), u"hi");
    EXPECT_EQ(lqHostTextEntry::Begin(nullptr, window, &info, 0, 0, quiet, nullptr), LQ_INPUTTEXT_NONE);
    EXPECT_EQ(lqHostTextEntry::SetSelection(&own, 1, 2), 1);
    own.selection(&start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 2);
    lqHostTextEntry::ReportSelection(&own, engine);
    // With a maximum of 0 the whole text "hi" is applied to the field.
    lqHostTextEntry::ApplyValue(&own, engine, 0);
    EXPECT_EQ(field_text(engine), "hi");
    int ended = 0;
    // The first action receives the pointer given to Event, so an Enter shows up as ended becoming
    // 1.
    const lqHostTextEntry::Actions actions{[](void* h) { *static_cast<int*>(h) += 1; }, nullptr};
    EXPECT_NE(lqHostTextEntry::Event(engine, actions, &ended, platform::WM_CHAR, '\r', 0), 0);
    EXPECT_EQ(ended, 1) << "Enter asks the host to end input";
    lqHostTextEntry::End(&own, engine);
    EXPECT_FALSE(own.is_open());
}

// Bitmaps content shares by name: read by the host, marked changed, unknown names refused.
TEST_F(HostWin32, SharedBitmaps) {
    // Sharing cannot be prepared before content is open.
    EXPECT_EQ(host->PrepareSharingBitmap(), 0) << "no content";
    open(movie());
    ASSERT_EQ(host->PrepareSharingBitmap(), 1);
    lqCore* engine = host->GetEngine();
    PXSObject* global = PXS_GetGlobalObject(engine);
    // A 4 by 3 bitmap filled with 0xFF0000 is handed to the content's ShareBitmapData under the
    // name "map"; the host then sees it as a 16-bit bitmap of format 2 whose first pixel is kRed.
    PXSObject* bitmap = PXS_NewBitmapData16(engine, 4, 3, 0xFF0000);
    PXSValue* args = PXSValue_newArray(2, engine);
    PXSValue_setObject(&args[0], bitmap);
    PXSValue_setString(&args[1], "map", engine);
    PXSValue result{};
    ASSERT_EQ(PXSObject_callMethod(global, "ShareBitmapData", 2, args, &result), 1);
    PXSValue_setUndefined(&result);
    const _PXSBitmap* shared = host->GetTransferBitmap(u"map");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->width, 4);
    EXPECT_EQ(shared->height, 3);
    EXPECT_EQ(shared->format, 2);
    EXPECT_EQ(static_cast<const uint16_t*>(shared->pixels)[0], kRed);
    EXPECT_EQ(host->InvalidateBitmap(u"map"), LQ_RESULT_OK);
    // A name nothing was shared under gives no bitmap and cannot be invalidated.
    EXPECT_EQ(host->GetTransferBitmap(u"other"), nullptr);
    EXPECT_EQ(host->InvalidateBitmap(u"other"), LQ_RESULT_BAD_ARGUMENT);
    PXSValue_deleteArray(args);
    PXSObject_unref(bitmap);
    PXSObject_unref(global);
}

// Content opened from the program folder by name; a name that is not there is the engine's refusal.
TEST_F(HostWin32, ContentOpenedFromTheProgramFolder) {
    const std::vector<uint8_t> file = movie();
    // The movie is written into the scratch folder, which is the program folder the host opens
    // names in.
    std::FILE* f = std::fopen((folder / "menu.swf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    EXPECT_EQ(host->OpenFile(u"menu.swf"), LQ_RESULT_OK);
    platform->advance(200);
    EXPECT_EQ(canvas_at(2, 2), kRed);
    // A missing file gives a negative result from the engine, while a null name is refused by the
    // host as a bad argument.
    EXPECT_LT(host->OpenFile(u"missing.swf"), 0);
    EXPECT_EQ(host->OpenFile(nullptr), LQ_RESULT_BAD_ARGUMENT);
}

}  // namespace
