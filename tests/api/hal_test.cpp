#include <gtest/gtest.h>

#include <cstdint>

#include "lumiq/hal.h"
#include "player/player.h"
#include "support/fake_hal.h"

namespace {

class BareHal : public CLumiqHal {};

TEST(HalDefaults, AnswerAbsenceOrTheirFixedValue) {
    BareHal h;
    uint8_t byte = 0;
    int32_t i = 0;
    EXPECT_EQ(h.time_getTime(), 0u);
    EXPECT_EQ(h.memory_alloc(64), nullptr);
    _lqString s{};
    EXPECT_EQ(h.file_open(&s, LQ_FILE_READ), nullptr);
    EXPECT_EQ(h.file_getSize(&h), 0u);
    EXPECT_EQ(h.file_seek(&h, LQ_FILE_ORIGIN_START, 0), 0);
    EXPECT_EQ(h.file_read(&h, &byte, 1), 0u);
    EXPECT_EQ(h.file_write(&h, &byte, 1), 0u);
    EXPECT_EQ(h.reserved17(1, 2, 3, 4), 0);
    EXPECT_EQ(h.reserved21(1), 0);
    EXPECT_EQ(h.text_createFont(nullptr), nullptr);
    EXPECT_EQ(h.text_getTextWidth(nullptr, &s), 0);
    EXPECT_EQ(h.inputtext_begin(nullptr), LQ_INPUTTEXT_NONE);
    EXPECT_EQ(h.inputtext_setSelection(0, 1), 0);
    EXPECT_EQ(h.compression_decodeZlib(&byte, 1, &byte, nullptr), 0);
    EXPECT_EQ(h.compression_decodeImage(nullptr, nullptr), 0);
    EXPECT_EQ(h.compression_encodeImage(0, 0, 0), 0);
    EXPECT_EQ(h.sound_reserved36(1, 2), 0);
    EXPECT_EQ(h.sound_reserved39(1, 2, 3), 0);
    EXPECT_EQ(h.sound_reserved40(1), 0);
    EXPECT_EQ(h.sound_reserved41(), 1);
    EXPECT_EQ(h.sound_reserved42(1, 2), 0);
    EXPECT_EQ(h.sound_startSound(1, nullptr), 0);
    EXPECT_EQ(h.sound_stopSound(-1), 0);
    EXPECT_EQ(h.reserved45(1, 2, 3), 0);
    EXPECT_EQ(h.fscommand2_get(1, &s, &s), 0);
    EXPECT_EQ(h.fscommand2_set(1, &s), 0);
    EXPECT_EQ(h.fscommand2_getVars(1, &s, &s), 0);
    EXPECT_EQ(h.fscommand2_setVars(1, &s), 0);
    EXPECT_EQ(h.fscommand2_send(1, &s), 0);
    EXPECT_EQ(h.misc_notify(LQ_NOTIFY_MAY_CONTINUE), 0);  // the device host stops unknown content
    EXPECT_EQ(h.reserved57(), 0);
    EXPECT_EQ(h.reserved58(), 0);
    EXPECT_EQ(h.reserved59(1), 0);
    EXPECT_EQ(h.reserved62(1), 0);
    EXPECT_EQ(h.url_reserved64(1), 0);
    EXPECT_EQ(h.GetEngine(), nullptr);

    // Operations without an answer leave what they were given alone.
    _lqDate date{2009, 3, 4, 3, 10, 20, 30, 400};
    h.time_getDate(&date);
    EXPECT_EQ(date.year, 2009);
    _lqCanvas canvas{};
    canvas.format = LQ_CANVAS_RGB565;
    h.canvas_get(&canvas);
    EXPECT_EQ(canvas.pixels, nullptr);
    uint8_t* data = &byte;
    int32_t size = 77;
    h.file_loadData("key", LQ_DATA_SHARED_OBJECT, &data, &size);
    EXPECT_EQ(data, &byte);
    EXPECT_EQ(size, 77);
    h.text_getFontMetrics(nullptr, &i, &i);
    EXPECT_EQ(i, 0);
    _lqString result{};
    h.command_call(&s, &s, &result);
    EXPECT_EQ(result.encoding, LQ_STRING_NONE);
}

TEST(HalDefaults, CodePageConversionsReportAnEmptyResult) {
    BareHal h;
    char16_t wide[8] = {u'x'};
    uint32_t n = 8;
    h.unicode_convertNativeToUTF16("abc", 3, wide, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(wide[0], u'x');  // nothing written
    char narrow[8] = {'x'};
    n = 8;
    h.unicode_convertUTF16ToNative(u"abc", 3, narrow, &n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(narrow[0], 'x');
    h.unicode_convertUTF16ToNative(u"abc", 3, narrow, nullptr);  // no count to report: no crash
}

TEST(HalLifetime, DeletingTheHostDeletesItsEngineThroughItsOwnMemory) {
    auto* host = new FakeHal();
    const uint32_t size = 1u << 20;
    void* block = host->memory_alloc(size);
    lqCore* engine = player_create(static_cast<CLumiqHal*>(host), size, block, 0, nullptr);
    ASSERT_NE(engine, nullptr);
    lqCore_setHAL(engine, CLumiqHal::FunctionTable());
    host->adopt_engine(engine);
    EXPECT_EQ(host->GetEngine(), engine);
    EXPECT_EQ(host->live_blocks(), 1u);
    // ~FakeHal checks (through ADD_FAILURE) that only its own blocks come back; the block given
    // back before its map goes is the proof that the engine's last call reached this host.
    host->DeleteEngineForTest();
    EXPECT_EQ(host->GetEngine(), nullptr);
    EXPECT_EQ(host->live_blocks(), 0u);
    delete host;
}

TEST(HalLifetime, DeletingAHostWithoutEngineDoesNothingMore) {
    auto* host = new BareHal();
    delete host;
    SUCCEED();
}

}  // namespace
