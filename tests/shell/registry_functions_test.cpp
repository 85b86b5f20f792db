/*
 * Checks the registry helpers against a store whose writes can be made to fail. The behaviours
 * covered are string reads that need room for the text and its terminating zero, DWORD reads that
 * fall back to a default, writes that create their key, the stored build stamp, and digit
 * stripping. Each fixture test builds a fresh store and a registry over it, so values written in
 * one test never reach another.
 */
#include <gtest/gtest.h>

#include "app/shell/RegistryFunctions.h"
#include "settings_fixtures.h"

using namespace settings_test;
using platform::HKEY_CURRENT_USER;

namespace {

const std::u16string kKey = u"Software\\Test\\Values";

class RegistryFunctionsTest : public ::testing::Test {
protected:
    FlakyRegistryStore store;
    // The registry is built over the store, so setting store.fail_writes later makes every write
    // through it fail.
    platform::Registry registry{store, nullptr};
};

TEST_F(RegistryFunctionsTest, ReadStringNeedsRoomForTheTextAndItsZero) {
    PutString(registry, HKEY_CURRENT_USER, kKey, u"v", u"abcd");
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The size argument counts bytes: 8 bytes hold exactly the four char16_t of abcd, and the read
    // needs 10 to fit the zero too.
    EXPECT_FALSE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"v", buffer, 8));  // 4 characters: no zero
    EXPECT_EQ(buffer[0], u'#');                                                       // a failed read writes nothing
    EXPECT_TRUE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"v", buffer, 10));
    EXPECT_EQ(std::u16string(buffer), u"abcd");

    // A missing value, a missing key, a null buffer and a one-byte buffer each make the read fail.
    EXPECT_FALSE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"missing", buffer, sizeof buffer));
    EXPECT_FALSE(RegReadString(registry, HKEY_CURRENT_USER, u"Software\\Nope", u"v", buffer, sizeof buffer));
    EXPECT_FALSE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"v", nullptr, 16));
    EXPECT_FALSE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"v", buffer, 1));
}

TEST_F(RegistryFunctionsTest, ReadStringTakesOnlyTextAndAlwaysTerminatesIt) {
    char16_t buffer[8] = {};
    // A DWORD value is refused even though its bytes would read as text.
    PutRaw(registry, HKEY_CURRENT_USER, kKey, u"dword", platform::REG_DWORD, {0x41, 0, 0x42, 0});
    EXPECT_FALSE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"dword", buffer, sizeof buffer));

    // The trailing odd byte is dropped, and the reader adds the zero the stored data lacks, giving
    // hi.
    PutRaw(registry, HKEY_CURRENT_USER, kKey, u"bare", platform::REG_SZ, {'h', 0, 'i', 0, '!'});  // no zero, odd
    ASSERT_TRUE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"bare", buffer, sizeof buffer));
    EXPECT_EQ(std::u16string(buffer), u"hi");

    // Eight bytes of unterminated text fill an 8-byte buffer with no room left for the zero, so
    // the read fails.
    PutRaw(registry, HKEY_CURRENT_USER, kKey, u"full", platform::REG_SZ, {'a', 0, 'b', 0, 'c', 0, 'd', 0});
    EXPECT_FALSE(RegReadString(registry, HKEY_CURRENT_USER, kKey, u"full", buffer, 8));  // exact size, no zero
}

TEST_F(RegistryFunctionsTest, ReadDwordFallsBackUnlessFourBytesAreThere) {
    struct Case {
        const char16_t* name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        std::uint32_t expected;
    };
    // Only the byte count decides: exactly four bytes are taken little-endian whatever the type,
    // and any other length leaves the default 99.
    const Case cases[] = {
        {u"dword", platform::REG_DWORD, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {u"binary4", platform::REG_BINARY, {1, 0, 0, 0}, 1},  // another type: its four bytes
        {u"short", platform::REG_DWORD, {1, 0}, 99},
        {u"long", platform::REG_BINARY, {1, 2, 3, 4, 5}, 99},
        {u"empty", platform::REG_DWORD, {}, 99},
    };
    for (const Case& c : cases) {
        PutRaw(registry, HKEY_CURRENT_USER, kKey, c.name, c.type, c.bytes);
        std::uint32_t out = 0;
        RegReadDword(registry, HKEY_CURRENT_USER, kKey, c.name, &out, 99);
        // Each case has its own value name; the failure message shows its first four characters,
        // and every name is at least that long.
        EXPECT_EQ(out, c.expected) << std::string(c.name, c.name + 4);
    }
    std::uint32_t out = 0;
    // A missing key also yields the default.
    RegReadDword(registry, HKEY_CURRENT_USER, u"Software\\Nope", u"dword", &out, 7);
    EXPECT_EQ(out, 7u);
}

TEST_F(RegistryFunctionsTest, WritesCreateTheKeyAndReportFailure) {
    // Both writes succeed even though the key does not exist yet.
    EXPECT_TRUE(RegWriteString(registry, HKEY_CURRENT_USER, kKey, u"s", u"text"));
    EXPECT_TRUE(RegWriteDword(registry, HKEY_CURRENT_USER, kKey, u"d", 42));
    EXPECT_EQ(GetString(registry, HKEY_CURRENT_USER, kKey, u"s"), u"text");
    std::uint32_t d = 0;
    EXPECT_EQ(registry.get_dword(HKEY_CURRENT_USER, kKey, u"d", &d), platform::ERROR_SUCCESS);
    EXPECT_EQ(d, 42u);

    platform::RegKey key = 0;
    ASSERT_EQ(registry.open_key(HKEY_CURRENT_USER, kKey, &key), platform::ERROR_SUCCESS);
    std::uint32_t size = 0;
    // Querying with no type or data buffer reports only the size.
    registry.query_value(key, u"s", nullptr, nullptr, &size);
    EXPECT_EQ(size, 10u);  // with the terminating zero
    registry.close_key(key);

    // With writes failing, both writers return false and the earlier value stays.
    store.fail_writes = true;
    EXPECT_FALSE(RegWriteString(registry, HKEY_CURRENT_USER, kKey, u"s", u"other"));
    EXPECT_FALSE(RegWriteDword(registry, HKEY_CURRENT_USER, kKey, u"d", 1));
    EXPECT_EQ(GetString(registry, HKEY_CURRENT_USER, kKey, u"s"), u"text");
    EXPECT_FALSE(RegWriteString(registry, HKEY_CURRENT_USER, u"\\bad", u"s", u"x"));  // refused path
}

TEST_F(RegistryFunctionsTest, BuildStampIsStoredWithoutItsZero) {
    ASSERT_TRUE(WriteBuildStamp(registry, "Mar  4 2024", "10:11:12"));
    platform::RegKey key = 0;
    ASSERT_EQ(registry.open_key(HKEY_CURRENT_USER, kVersionKeyPath, &key), platform::ERROR_SUCCESS);
    std::uint8_t bytes[256];
    std::uint32_t size = sizeof bytes, type = 0;
    ASSERT_EQ(registry.query_value(key, kVersionValueName, &type, bytes, &size), platform::ERROR_SUCCESS);
    registry.close_key(key);
    const std::u16string expected = u"[Common] Mar  4 2024  10:11:12";
    EXPECT_EQ(type, platform::REG_SZ);
    // The stamp is stored as characters times two bytes with no zero, unlike RegWriteString, yet
    // RegReadString still returns it terminated.
    EXPECT_EQ(size, expected.size() * 2);
    char16_t buffer[64];
    ASSERT_TRUE(RegReadString(registry, HKEY_CURRENT_USER, kVersionKeyPath, kVersionValueName, buffer, sizeof buffer));
    EXPECT_EQ(std::u16string(buffer), expected);

    // A 200-character date gives a stored stamp cut to 99 characters.
    WriteBuildStamp(registry, std::string(200, 'd'), "t");
    EXPECT_EQ(GetString(registry, HKEY_CURRENT_USER, kVersionKeyPath, kVersionValueName).size(), 99u);

    store.fail_writes = true;
    EXPECT_FALSE(WriteBuildStamp(registry, "d", "t"));
}

TEST(StripNonDigitsTest, KeepsOnlyTheDigitsInOrder) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"12:34", u"1234"}, {u"a1b2c3", u"123"}, {u"", u""},
        {u"abc", u""},       {u"０9٣", u"9"},  // full-width and Arabic-Indic digits are not the C runtime's digits
        {u"-5 분", u"5"},
    };
    // StripNonDigits edits its argument in place and returns the same text, so both are checked.
    for (const auto& [in, out] : cases) {
        std::u16string text = in;
        EXPECT_EQ(StripNonDigits(text), out);
        EXPECT_EQ(text, out);
    }
}

}  // namespace
