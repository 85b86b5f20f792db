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

}  // namespace
