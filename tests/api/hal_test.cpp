#include <gtest/gtest.h>

#include <cstdint>

#include "lumiq/hal.h"
#include "player/player.h"
#include "support/fake_hal.h"

namespace {

class BareHal : public CLumiqHal {};

// Most defaults answer 0 or null; these are the ones whose value is a decision of the contract.
TEST(HalDefaults, AnswerTheirFixedValues) {
    BareHal h;
    uint8_t byte = 0;
    int32_t i = 0;
    _lqString s{};
    EXPECT_EQ(h.inputtext_begin(nullptr), LQ_INPUTTEXT_NONE);
    EXPECT_EQ(h.sound_reserved41(), 1);
    EXPECT_EQ(h.misc_notify(LQ_NOTIFY_MAY_CONTINUE), 0);  // the device host stops unknown content
    EXPECT_EQ(h.memory_alloc(64), nullptr);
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

}  // namespace
