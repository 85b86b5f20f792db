// The host class's own parts through the shared library: the defaults a host leaves alone, an
// engine the host owns, and lqStringEx, the wrapper a UTF-16 host reads and hands back texts with.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <string>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// A host that leaves every operation alone offers no memory: no player can be made on it.
TEST(ExportedHostClass, AHostWithoutMemoryGetsNoPlayer) {
    CLumiqHal bare;
    EXPECT_EQ(bare.memory_alloc(16), nullptr);
    bare.memory_free(nullptr);
    EXPECT_EQ(bare.GetEngine(), nullptr);
    EXPECT_EQ(lqCore_new(1u << 20, &bare, CLumiqHal::FunctionTable()), nullptr);
    EXPECT_EQ(lqCore_newIncrementalMemalloc(1u << 20, 2u << 20, &bare, CLumiqHal::FunctionTable()), nullptr);
    EXPECT_EQ(lqCore_new(1u << 20, &bare, nullptr), nullptr);
}

// A host that owns its engine, as CLumiqHalWin32 does: made on the host's own table, deleted
// while the host's operations still answer.
struct OwningHost : TableHost {
    OwningHost() { m_engine = lqCore_new(8u << 20, this, CLumiqHal::FunctionTable()); }
    ~OwningHost() override { DeleteEngine(); }
    using CLumiqHal::DeleteEngine;
};

TEST(ExportedHostClass, AnOwnedEngineGoesWithItsHost) {
    OwningHost host;
    ASSERT_NE(host.GetEngine(), nullptr);
    const std::vector<uint8_t> file = movie();
    ASSERT_EQ(lqCore_openBuffer(host.GetEngine(), file.data(), static_cast<uint32_t>(file.size()), 1, nullptr), PX_OK);
    ASSERT_EQ(lqCore_process(host.GetEngine()), PX_OK);
    EXPECT_EQ(host.pixels[2 * kWidth + 2], kRed);
    host.DeleteEngine();
    EXPECT_EQ(host.GetEngine(), nullptr);
    host.DeleteEngine();  // nothing left to delete
}

// lqStringEx wraps a UTF-16 text without copying and reads any record back as UTF-16 through the
// host's engine; copies never share an owned buffer (the sanitizers see a second free).
TEST(ExportedHostClass, StringWrappersWrapReadAndCopy) {
    OwningHost host;
    lqCore* engine = host.GetEngine();
    ASSERT_NE(engine, nullptr);

    lqStringEx empty;
    EXPECT_EQ(empty.GetLqString(), nullptr);
    const char16_t text[] = u"역a";
    lqStringEx wrapped(&host, text);
    _lqString* record = wrapped.GetLqString();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->encoding, LQ_STRING_UTF16);
    EXPECT_EQ(record->owned, 0);
    EXPECT_EQ(record->length, 2);
    EXPECT_EQ(record->text, text) << "wrapped, not copied";
    const char16_t other[] = u"xyz";
    wrapped.SetValue(&host, other);
    EXPECT_EQ(wrapped.GetLqString()->text, other);
    EXPECT_EQ(wrapped.GetLqString()->length, 3);

    // An owned buffer (the record converted to UTF-8 by the engine) is duplicated by a copy.
    ASSERT_EQ(lqCore_convertStringToUTF8(engine, wrapped.GetLqString()), 1);
    ASSERT_EQ(wrapped.GetLqString()->owned, 1);
    struct Case {
        const char* name;
        lqStringEx copy;
    } cases[] = {{"copied", lqStringEx(wrapped)}, {"assigned", lqStringEx()}};
    cases[1].copy = wrapped;
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        _lqString* copy = k.copy.GetLqString();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->text, wrapped.GetLqString()->text);
        EXPECT_EQ(copy->encoding, LQ_STRING_UTF8);
        EXPECT_EQ(std::string(static_cast<const char*>(copy->text), copy->length), "xyz");
        EXPECT_EQ(std::u16string(lqStringEx::GetTstringFrom(&host, copy)), u"xyz");
    }
    // Setting a new text frees the owned buffer first.
    wrapped.SetValue(&host, text);
    EXPECT_EQ(wrapped.GetLqString()->owned, 0);

    // The static pair of a host's command_call: read a record of any encoding, hand a text back.
    _lqString native{};
    lqCore_initNativeString(engine, &native, "\xC7\xD1");
    EXPECT_EQ(std::u16string(lqStringEx::GetTstringFrom(&host, &native)), u"한");
    EXPECT_EQ(native.encoding, LQ_STRING_UTF16) << "converted in place";
    lqCore_freeString(engine, &native);
    _lqString answer{};
    EXPECT_EQ(lqStringEx::SetValue(nullptr, &answer, u"답변"), 2);
    EXPECT_EQ(answer.encoding, LQ_STRING_UTF16);
    EXPECT_EQ(answer.owned, 0);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(answer.text)), u"답변");

    _lqString none{};
    EXPECT_EQ(lqStringEx::GetTstringFrom(&host, &none), nullptr) << "an empty record";
    EXPECT_EQ(lqStringEx::GetTstringFrom(&host, nullptr), nullptr);
    CLumiqHal engineless;
    _lqString utf8{};
    lqCore_initUTF8String(engine, &utf8, "abc");
    EXPECT_EQ(lqStringEx::GetTstringFrom(&engineless, &utf8), nullptr) << "no engine to convert with";
}

// Every operation a host leaves alone has a body: a fixed answer, or nothing done to what it is
// given. The reserved slots only hold their places.
TEST(ExportedHostClass, OperationsLeftAloneAnswerNothing) {
    CLumiqHal h;
    using Call = lqWord (*)(CLumiqHal&);
    struct Case {
        const char* name;
        Call call;
        lqWord answer;
    } cases[] = {
        {"time_getTime", [](CLumiqHal& x) -> lqWord { return x.time_getTime(); }, 0},
        {"file_open", [](CLumiqHal& x) { return reinterpret_cast<lqWord>(x.file_open(nullptr, LQ_FILE_READ)); }, 0},
        {"file_getSize", [](CLumiqHal& x) -> lqWord { return x.file_getSize(nullptr); }, 0},
        {"file_seek", [](CLumiqHal& x) -> lqWord { return x.file_seek(nullptr, LQ_FILE_ORIGIN_START, 0); }, 0},
        {"file_read", [](CLumiqHal& x) -> lqWord { return x.file_read(nullptr, nullptr, 4); }, 0},
        {"file_write", [](CLumiqHal& x) -> lqWord { return x.file_write(nullptr, nullptr, 4); }, 0},
        {"text_createFont", [](CLumiqHal& x) { return reinterpret_cast<lqWord>(x.text_createFont(nullptr)); }, 0},
        {"text_getTextWidth", [](CLumiqHal& x) -> lqWord { return x.text_getTextWidth(nullptr, nullptr); }, 0},
        {"inputtext_begin", [](CLumiqHal& x) -> lqWord { return x.inputtext_begin(nullptr); }, LQ_INPUTTEXT_NONE},
        {"inputtext_setSelection", [](CLumiqHal& x) -> lqWord { return x.inputtext_setSelection(0, 1); }, 0},
        {"compression_decodeZlib",
         [](CLumiqHal& x) -> lqWord { return x.compression_decodeZlib(nullptr, 0, nullptr, nullptr); }, 0},
        {"compression_decodeImage", [](CLumiqHal& x) -> lqWord { return x.compression_decodeImage(nullptr, nullptr); },
         0},
        {"compression_encodeImage", [](CLumiqHal& x) -> lqWord { return x.compression_encodeImage(0, 0, 0); }, 0},
        {"sound_reserved36", [](CLumiqHal& x) { return x.sound_reserved36(1, 2); }, 0},
        {"sound_reserved39", [](CLumiqHal& x) { return x.sound_reserved39(1, 2, 3); }, 0},
        {"sound_reserved40", [](CLumiqHal& x) { return x.sound_reserved40(1); }, 0},
        {"sound_reserved41", [](CLumiqHal& x) { return x.sound_reserved41(); }, 1},
        {"sound_reserved42", [](CLumiqHal& x) { return x.sound_reserved42(1, 2); }, 0},
        {"sound_startSound", [](CLumiqHal& x) { return x.sound_startSound(1, nullptr); }, 0},
        {"sound_stopSound", [](CLumiqHal& x) { return x.sound_stopSound(-1); }, 0},
        {"reserved17", [](CLumiqHal& x) { return x.reserved17(1, 2, 3, 4); }, 0},
        {"reserved21", [](CLumiqHal& x) { return x.reserved21(1); }, 0},
        {"reserved45", [](CLumiqHal& x) { return x.reserved45(1, 2, 3); }, 0},
        {"reserved57", [](CLumiqHal& x) { return x.reserved57(); }, 0},
        {"reserved58", [](CLumiqHal& x) { return x.reserved58(); }, 0},
        {"reserved59", [](CLumiqHal& x) { return x.reserved59(1); }, 0},
        {"reserved60", [](CLumiqHal& x) { return x.reserved60(1); }, 0},
        {"reserved61", [](CLumiqHal& x) { return x.reserved61(1); }, 0},
        {"reserved62", [](CLumiqHal& x) { return x.reserved62(1); }, 0},
        {"url_reserved64", [](CLumiqHal& x) { return x.url_reserved64(1); }, 0},
        {"fscommand2_get", [](CLumiqHal& x) -> lqWord { return x.fscommand2_get(0, nullptr, nullptr); }, 0},
        {"fscommand2_set", [](CLumiqHal& x) -> lqWord { return x.fscommand2_set(0, nullptr); }, 0},
        {"fscommand2_getVars", [](CLumiqHal& x) -> lqWord { return x.fscommand2_getVars(0, nullptr, nullptr); }, 0},
        {"fscommand2_setVars", [](CLumiqHal& x) -> lqWord { return x.fscommand2_setVars(0, nullptr); }, 0},
        {"fscommand2_send", [](CLumiqHal& x) -> lqWord { return x.fscommand2_send(0, nullptr); }, 0},
        {"misc_notify", [](CLumiqHal& x) -> lqWord { return x.misc_notify(LQ_NOTIFY_MAY_CONTINUE); }, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.call(h), k.answer) << k.name;

    // Operations without an answer leave what they are given as it was.
    _lqDate date{};
    date.year = 1999;
    h.time_getDate(&date);
    EXPECT_EQ(date.year, 1999);
    _lqCanvas canvas{};
    canvas.width = 7;
    h.canvas_get(&canvas);
    EXPECT_EQ(canvas.width, 7);
    uint8_t* data = nullptr;
    int32_t size = -1;
    h.file_loadData("key", LQ_DATA_VARIABLES, &data, &size);
    EXPECT_EQ(size, -1);
    int32_t ascent = -1, descent = -1;
    h.text_getFontMetrics(nullptr, &ascent, &descent);
    EXPECT_EQ(ascent, -1);
    _lqString result{};
    h.command_call(nullptr, nullptr, &result);
    EXPECT_EQ(result.encoding, LQ_STRING_NONE);
    char16_t wide[2] = {u'?', u'?'};
    uint32_t units = 2;
    h.unicode_convertNativeToUTF16("a", 1, wide, &units);
    EXPECT_EQ(units, 0u) << "converts nothing";
    char narrow[2] = {'?', '?'};
    uint32_t bytes = 2;
    h.unicode_convertUTF16ToNative(u"a", 1, narrow, &bytes);
    EXPECT_EQ(bytes, 0u);
    h.time_setTimer(10);
    h.time_killTimer();
    h.file_close(nullptr);
    h.file_saveData("key", LQ_DATA_VARIABLES, nullptr, 0);
    h.canvas_refresh(nullptr);
    h.reserved18();
    h.reserved19();
    h.reserved20(1);
    h.text_deleteFont(nullptr);
    h.text_drawText(nullptr);
    h.text_drawTextCanvas(nullptr, nullptr);
    h.inputtext_end(1);
    h.sound_reserved37(1);
    h.sound_reserved38(1, 2);
    h.reserved46(1);
    h.reserved47(1, 2, 3);
    h.command_fscommand(nullptr, nullptr);
    h.misc_debugOut(0, "<Trace> %s", 0, 0, 0, 0);
    h.url_open(nullptr);
    h.url_reserved65(1);
}

}  // namespace
