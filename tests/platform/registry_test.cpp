/*
 * Runs the same registry behaviour against an in-memory store and an SQLite store through a
 * parameterized fixture. It then checks what only the SQLite file does: surviving a reopen and a
 * killed process, refusing writes to a file it may only read, and where its default file lives. A
 * Registry borrows a RegistryStore by reference and, given the host's window system, posts window
 * notifications. It hands out RegKey handles, counts its store traffic, and groups writes into
 * batches that begin_batch opens and end_batch keeps or drops. Callback notifications land in the
 * shared notes list, and the last test times SlowRegistryStore on a virtual clock.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "platform/headless/slow_registry_store.h"
#include "platform/messages.h"
#include "platform/registry_memory.h"
#include "platform/registry_sqlite.h"
#include "temp_folder.h"

using namespace platform;

namespace {

// Builds the raw bytes a REG_SZ value is stored as: each UTF-16 unit low byte first, then a
// two-byte zero. For example, u"x" becomes 0x78 0x00 0x00 0x00.
std::vector<uint8_t> utf16_bytes_with_zero(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// One store to run the fixture on: name becomes the test-name suffix, and sqlite picks the file
// store over the memory one.
struct StoreKind {
    const char* name;
    bool sqlite;
};

// The same behaviour is required of both stores.
class RegistryTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // The SQLite file lives in this test's own temporary folder, so every test starts from an
    // empty registry in either store.
    void SetUp() override {
        if (GetParam().sqlite) {
            std::string error;
            auto sqlite = SqliteRegistryStore::open(folder.path() / "registry.sqlite", &error);
            ASSERT_NE(sqlite, nullptr) << error;
            store = std::move(sqlite);
        } else {
            store = std::make_unique<MemoryRegistryStore>();
        }
        // The registry borrows *store and the host's window system, so both must outlive it. The
        // fields below are declared in the order that ensures this.
        registry = std::make_unique<Registry>(*store, &host.windows());
    }

    // Uses EXPECT rather than ASSERT so it can return a value. On failure the test goes on with
    // key 0.
    RegKey create(RegKey root, std::u16string_view path) {
        RegKey key = 0;
        EXPECT_EQ(registry->create_key(root, path, &key), ERROR_SUCCESS);
        return key;
    }

    // Declared first so it is destroyed last, after the store has let go of the file inside it.
    TempFolder folder;
    HeadlessPlatform host;
    std::unique_ptr<RegistryStore> store;
    // Declared after store so it is destroyed before the store it reads and writes.
    std::unique_ptr<Registry> registry;
};

// Shared by every callback watcher in every test, so a test that checks it clears it first.
std::vector<std::string> notes;

// Records each notification as "user data:size", adding "=value" when exactly four bytes arrive. A
// written DWORD 5 for user data 11 gives "11:4=5", and a deletion, which comes with no data, gives
// "11:0".
void note_callback(RegNotify, uintptr_t user_data, const uint8_t* data, uint32_t size) {
    std::string note = std::to_string(user_data) + ":" + std::to_string(size);
    if (data != nullptr && size == 4) {
        uint32_t value;
        std::memcpy(&value, data, 4);
        note += "=" + std::to_string(value);
    }
    notes.push_back(note);
}

}  // namespace

// The store's traffic, which the program charges to the script that asked for it: each write
// outside a batch is a transaction of its own, a batch kept is one for all its writes (a batch
// dropped none), a write refused is no write, and each statement that reads counts as a lookup,
// the values a one-pass read brings as values.
TEST_P(RegistryTest, TrafficCountsWritesTransactionsLookupsAndValues) {
    const RegKey key = create(HKEY_CURRENT_USER, u"Traffic");
    const Registry::Traffic start = registry->traffic();
    // Reads one counter through a pointer to member and returns how far it moved since start, so
    // the key creation above is left out of every count.
    const auto since = [&](uint64_t Registry::Traffic::*field) { return registry->traffic().*field - start.*field; };

    ASSERT_EQ(registry->set_dword(key, u"a", 1), ERROR_SUCCESS);
    ASSERT_EQ(registry->set_dword(key, u"b", 2), ERROR_SUCCESS);
    // Two writes outside a batch are two transactions.
    EXPECT_EQ(since(&Registry::Traffic::writes), 2u);
    EXPECT_EQ(since(&Registry::Traffic::commits), 2u);

    ASSERT_EQ(registry->begin_batch(), ERROR_SUCCESS);
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(registry->set_dword(key, u"c", i), ERROR_SUCCESS);
    ASSERT_EQ(registry->end_batch(true), ERROR_SUCCESS);
    ASSERT_EQ(registry->begin_batch(), ERROR_SUCCESS);
    ASSERT_EQ(registry->set_dword(key, u"d", 1), ERROR_SUCCESS);
    ASSERT_EQ(registry->end_batch(false), ERROR_SUCCESS);
    EXPECT_EQ(since(&Registry::Traffic::writes), 8u);
    // writes counts every write made, kept or dropped: 2 + 5 + 1 = 8. commits counts the two lone
    // writes and the kept batch only: 2 + 1 = 3.
    EXPECT_EQ(since(&Registry::Traffic::commits), 3u);

    const uint64_t lookups = registry->traffic().lookups;
    uint32_t value = 0;
    ASSERT_EQ(registry->get_dword(HKEY_CURRENT_USER, u"Traffic", u"a", &value), ERROR_SUCCESS);
    // Only growth is checked; how many statements a get_dword takes is left open.
    EXPECT_GT(registry->traffic().lookups, lookups);
    std::vector<RegistryKeyValues> values;
    ASSERT_EQ(registry->enum_key_values(key, &values), ERROR_SUCCESS);
    // Only the one-pass read brings values, one per stored name. That gives a, b and c, since d
    // went with the dropped batch and the five writes of c are one value.
    EXPECT_EQ(since(&Registry::Traffic::values_read), 3u);  // a, b and c

    // A unit whose write time is spent refuses the write: nothing reached the store.
    registry->set_write_time_limit(std::chrono::nanoseconds(1));
    // With a 1 ns limit, the unit's first write is still made and spends the limit, so the next
    // write of the same unit is refused.
    registry->start_write_unit();
    ASSERT_EQ(registry->set_dword(key, u"e", 1), ERROR_SUCCESS);
    const Registry::Traffic spent = registry->traffic();
    EXPECT_EQ(registry->set_dword(key, u"f", 1), ERROR_CANTWRITE);
    EXPECT_EQ(registry->traffic().writes, spent.writes);
    EXPECT_EQ(registry->traffic().commits, spent.commits);
}

// A key's subkey count is its direct subkeys, whatever their spelling or depth below them, and
// follows their making and deleting; a root counts its top keys. It is one lookup of the store.
// Its value count is one more.
TEST_P(RegistryTest, QueryInfoKeyCountsDirectSubkeysAndValues) {
    const RegKey counted = create(HKEY_CURRENT_USER, u"Counted");
    // "COUNTED\\three" lands under the same key by case, and "Counted\\1\\x" lies below 1. Counted
    // therefore ends with three direct subkeys: 1, 2 and three.
    for (const char16_t* path : {u"Counted\\1", u"Counted\\2\\deeper", u"COUNTED\\three", u"Counted\\1\\x"}) {
        registry->close_key(create(HKEY_CURRENT_USER, path));
    }
    uint32_t subkeys = 99;
    const uint64_t lookups = registry->traffic().lookups;
    ASSERT_EQ(registry->query_info_key(counted, &subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(registry->traffic().lookups - lookups, 2u);  // the handle's key looked for, then counted
    // Deleting 2 takes 2\\deeper with it; one direct subkey goes.
    ASSERT_EQ(registry->delete_key(counted, u"2"), ERROR_SUCCESS);
    ASSERT_EQ(registry->query_info_key(counted, &subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    // Its value count is its own values, one per name whatever its spelling, and follows them too.
    uint32_t values = 99;
    ASSERT_EQ(registry->query_info_key(counted, &subkeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(values, 0u);
    // "B" and "b" name one value, so three writes leave two values.
    for (const char16_t* name : {u"a", u"B", u"b"}) ASSERT_EQ(registry->set_dword(counted, name, 1), ERROR_SUCCESS);
    ASSERT_EQ(registry->query_info_key(counted, &subkeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(values, 2u);
    // "A" finds the value written as "a"; one value is left.
    ASSERT_EQ(registry->delete_value(counted, u"A"), ERROR_SUCCESS);
    ASSERT_EQ(registry->query_info_key(counted, &subkeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(values, 1u);
    // Value changes leave the subkey count alone.
    EXPECT_EQ(subkeys, 2u);
    // The store started empty, so Counted is the only top key of HKEY_CURRENT_USER here.
    ASSERT_EQ(registry->query_info_key(HKEY_CURRENT_USER, &subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u);
    // Creating an existing path opens it, and 1\\x has no subkeys of its own.
    const RegKey empty = create(counted, u"1\\x");
    ASSERT_EQ(registry->query_info_key(empty, &subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    ASSERT_EQ(registry->delete_key(HKEY_CURRENT_USER, u"Counted"), ERROR_SUCCESS);
    // The handle outlives its key and reports the deletion rather than a not-found.
    EXPECT_EQ(registry->query_info_key(counted, &subkeys), ERROR_KEY_DELETED);
    registry->close_key(empty);
    registry->close_key(counted);
}

TEST_P(RegistryTest, KeyPathsIgnoreCaseAndKeepTheirFirstSpelling) {
    uint32_t disposition = 0;
    RegKey key = 0;
    // One trailing backslash is accepted and names the same key. A doubled separator is refused by
    // the malformed-path test.
    ASSERT_EQ(registry->create_key(HKEY_LOCAL_MACHINE, u"Software\\Halvorn\\Tramwise\\InitInfo\\", &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // A non-ASCII value name must stay usable under case folding.
    ASSERT_EQ(registry->set_dword(key, u"지역", 3), ERROR_SUCCESS);

    RegKey again = 0;
    // Every component spelt otherwise still finds the key made above.
    ASSERT_EQ(registry->create_key(HKEY_LOCAL_MACHINE, u"SOFTWARE\\halvorn\\TRAMWISE\\initinfo", &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    uint32_t value = 0;
    // Reads by a third spelling, through the root and full path rather than a handle.
    EXPECT_EQ(registry->get_dword(HKEY_LOCAL_MACHINE, u"software\\HALVORN\\tramwise\\InitInfo", u"지역", &value),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 3u);
    // Roots are separate trees.
    EXPECT_EQ(registry->open_key(HKEY_CURRENT_USER, u"Software\\Halvorn", &again), ERROR_FILE_NOT_FOUND);

    RegKey software = 0;
    ASSERT_EQ(registry->open_key(HKEY_LOCAL_MACHINE, u"software", &software), ERROR_SUCCESS);
    std::u16string name;
    ASSERT_EQ(registry->enum_key(software, 0, &name), ERROR_SUCCESS);
    // Enumeration returns the spelling the key was first made with, not the later ones used to
    // open it.
    EXPECT_EQ(name, u"Halvorn");

    // Value names ignore case too.
    RegKey key2 = create(HKEY_CURRENT_USER, u"A");
    // The second write differs only in case, so it overwrites the value in place and keeps the
    // name "Rotation".
    registry->set_dword(key2, u"Rotation", 1);
    registry->set_dword(key2, u"ROTATION", 2);
    ASSERT_EQ(registry->enum_value(key2, 0, &name, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(name, u"Rotation");
    // Index 1 is past the end: there is one value, not two.
    EXPECT_EQ(registry->enum_value(key2, 1, &name, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_P(RegistryTest, QueryCopiesRawBytesAndATooSmallBufferWritesNothing) {
    RegKey key = create(HKEY_CURRENT_USER, u"Software\\Halvorn\\Ver");
    ASSERT_EQ(registry->set_string(key, u"Subway.exe", u"[Common] x"), ERROR_SUCCESS);
    const std::vector<uint8_t> expected = utf16_bytes_with_zero(u"[Common] x");

    uint32_t type = 0, size = 0;
    // With no buffer, query_value reports the type and the byte size the value needs, terminator
    // included.
    ASSERT_EQ(registry->query_value(key, u"Subway.exe", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, expected.size());

    std::vector<uint8_t> buffer(64, 0xAB);
    // One byte short of what the string needs.
    size = static_cast<uint32_t>(expected.size() - 1);
    type = 0;
    EXPECT_EQ(registry->query_value(key, u"Subway.exe", &type, buffer.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, expected.size());
    // The too-small call reports the needed size and leaves every byte of the buffer as it was,
    // rather than copying a part.
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAB));

    size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(registry->query_value(key, u"Subway.exe", &type, buffer.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    // Only size bytes were copied; the byte after them keeps its fill.
    EXPECT_EQ(buffer[expected.size()], 0xAB);

    // Raw values keep type numbers the registry does not interpret, and empty data.
    const uint8_t blob[3] = {1, 2, 3};
    ASSERT_EQ(registry->set_value(key, u"blob", REG_BINARY, blob, 3), ERROR_SUCCESS);
    // An unknown type number is kept as given, with null data and size 0.
    ASSERT_EQ(registry->set_value(key, u"odd", 0x1234, nullptr, 0), ERROR_SUCCESS);
    size = 10;
    EXPECT_EQ(registry->query_value(key, u"odd", &type, buffer.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, 0x1234u);
    // size was 10 on entry and comes back 0: it is the value's length, not the buffer's.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(registry->query_value(key, u"missing", &type, buffer.data(), &size), ERROR_FILE_NOT_FOUND);
    // A buffer with no size to bound it is refused.
    EXPECT_EQ(registry->query_value(key, u"blob", &type, buffer.data(), nullptr), ERROR_INVALID_PARAMETER);
}

TEST_P(RegistryTest, EnumerationFollowsCreationOrder) {
    RegKey alarm = create(HKEY_CURRENT_USER, u"Software\\Halvorn\\Clock\\Alarm");
    // Neither text nor numeric sorting of these names gives their creation order.
    for (const char16_t* id : {u"7", u"3", u"12"}) {
        RegKey record = 0;
        ASSERT_EQ(registry->create_key(alarm, id, &record), ERROR_SUCCESS);
        registry->close_key(record);
    }
    registry->set_dword(alarm, u"Changed", 1);
    registry->set_string(alarm, u"Name", u"n");

    std::vector<std::u16string> keys;
    std::u16string name;
    for (uint32_t i = 0; registry->enum_key(alarm, i, &name) == ERROR_SUCCESS; ++i) keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"7", u"3", u"12"}));

    uint32_t type = 0, size = 2;
    uint8_t small[2];
    // A two-byte buffer for a four-byte DWORD fails with ERROR_MORE_DATA, yet the name and the
    // needed size are still filled in.
    ASSERT_EQ(registry->enum_value(alarm, 0, &name, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(name, u"Changed");
    EXPECT_EQ(size, 4u);
    // Without data and size pointers, enum_value still reports the name and type.
    ASSERT_EQ(registry->enum_value(alarm, 1, &name, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(name, u"Name");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(registry->enum_value(alarm, 2, &name, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // Deleting a key takes its subtree; an open handle to it then reports the deletion.
    RegKey three = 0;
    ASSERT_EQ(registry->open_key(alarm, u"3", &three), ERROR_SUCCESS);
    // Adds a subtree below 3, so its deletion must take more than one level.
    create(three, u"deeper\\still");
    ASSERT_EQ(registry->delete_key(alarm, u"3"), ERROR_SUCCESS);
    // The open handle to 3 reports the key deleted rather than making it again.
    EXPECT_EQ(registry->set_dword(three, u"x", 1), ERROR_KEY_DELETED);
    RegKey gone = 0;
    // The subtree went with its parent.
    EXPECT_EQ(registry->open_key(alarm, u"3\\deeper", &gone), ERROR_FILE_NOT_FOUND);
    keys.clear();
    for (uint32_t i = 0; registry->enum_key(alarm, i, &name) == ERROR_SUCCESS; ++i) keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"7", u"12"}));
    // A sibling sharing the name as a prefix survives ("1" must not take "12").
    create(alarm, u"1");
    ASSERT_EQ(registry->delete_key(alarm, u"1"), ERROR_SUCCESS);
    EXPECT_EQ(registry->open_key(alarm, u"12", &gone), ERROR_SUCCESS);
}

// One read of a key with its direct subkeys gives what reading them value by value gives: the
// key's own values first, then each subkey in creation order with its values in the order they
// were first written, a subkey without values included, deeper keys and siblings left out.
TEST_P(RegistryTest, AKeyIsReadWithItsSubkeysValuesInOnePassAsValueByValue) {
    RegKey alarm = create(HKEY_CURRENT_USER, u"Software\\Halvorn\\Clock\\Alarm");
    registry->set_dword(alarm, u"Changed", 3);
    struct Sub {
        const char16_t* name;
        std::vector<std::pair<std::u16string, uint32_t>> dwords;
    };
    // 3 has no values, and 12's values come in another order than 7's, so the one pass must follow
    // each key's own order.
    const Sub subs[] = {
        {u"7", {{u"Use", 1}, {u"Hour", 23}}},
        {u"3", {}},
        {u"12", {{u"Minute", 5}, {u"Use", 0}, {u"Hour", 0}}},
    };
    for (const Sub& sub : subs) {
        RegKey record = create(alarm, sub.name);
        for (const auto& [name, value] : sub.dwords) registry->set_dword(record, name, value);
        registry->close_key(record);
    }
    RegKey twelve = 0;
    ASSERT_EQ(registry->open_key(alarm, u"12", &twelve), ERROR_SUCCESS);
    registry->set_string(twelve, u"Name", u"강남 도착");
    // Minute keeps its first place and its first spelling, which the oracle checks below as
    // "Minute" at position 0.
    registry->set_dword(twelve, u"minute", 6);  // the same value, spelt otherwise: rewritten in place
    // Values one level deeper, in a sibling whose name starts with "Alarm", and in that sibling's
    // subkey must all stay out of the one-pass read.
    RegKey deeper = create(twelve, u"deeper");
    registry->set_dword(deeper, u"Hidden", 1);
    RegKey sibling = create(HKEY_CURRENT_USER, u"Software\\Halvorn\\Clock\\AlarmX");
    registry->set_dword(sibling, u"Hidden", 2);
    RegKey sub = create(sibling, u"9");
    registry->set_dword(sub, u"Hidden", 3);

    // The oracle: the key and each subkey read value by value.
    std::vector<RegistryKeyValues> expected(1);
    // Reads values one index at a time until the first failure. 64 bytes hold every value this
    // test writes, so no value stops the loop early with ERROR_MORE_DATA.
    const auto read_values = [&](RegKey key, RegistryKeyValues* into) {
        std::u16string name;
        uint8_t data[64];
        for (uint32_t i = 0;; ++i) {
            uint32_t type = 0, size = sizeof data;
            if (registry->enum_value(key, i, &name, &type, data, &size) != ERROR_SUCCESS) break;
            into->values.emplace_back(name, RegistryValue{type, std::vector<uint8_t>(data, data + size)});
        }
    };
    read_values(alarm, &expected[0]);
    std::u16string name;
    for (uint32_t i = 0; registry->enum_key(alarm, i, &name) == ERROR_SUCCESS; ++i) {
        RegKey key = 0;
        ASSERT_EQ(registry->open_key(alarm, name, &key), ERROR_SUCCESS);
        // Each subkey's entry carries its name. The first entry, the key's own, keeps the
        // default-made name, and the one pass must match it.
        expected.push_back({name, {}});
        read_values(key, &expected.back());
        registry->close_key(key);
    }
    // The entries are Alarm itself, then 7, 3 and 12.
    ASSERT_EQ(expected.size(), 4u);
    // Minute, Use, Hour and Name: the rewritten minute stays one value.
    ASSERT_EQ(expected[3].values.size(), 4u);
    EXPECT_EQ(expected[3].values[0].first, u"Minute");

    std::vector<RegistryKeyValues> read;
    ASSERT_EQ(registry->enum_key_values(alarm, &read), ERROR_SUCCESS);
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].name, expected[i].name);
        ASSERT_EQ(read[i].values.size(), expected[i].values.size());
        for (size_t v = 0; v < read[i].values.size(); ++v) {
            EXPECT_EQ(read[i].values[v].first, expected[i].values[v].first);
            EXPECT_EQ(read[i].values[v].second.type, expected[i].values[v].second.type);
            EXPECT_EQ(read[i].values[v].second.data, expected[i].values[v].second.data);
        }
    }

    // A key without subkeys or values is one empty entry; a deleted key is no key.
    std::vector<RegistryKeyValues> empty;
    RegKey bare = create(HKEY_CURRENT_USER, u"Software\\Bare");
    ASSERT_EQ(registry->enum_key_values(bare, &empty), ERROR_SUCCESS);
    // A bare key still yields its own entry, with no values.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].values.empty());
    ASSERT_EQ(registry->delete_key(HKEY_CURRENT_USER, u"Software\\Bare"), ERROR_SUCCESS);
    EXPECT_NE(registry->enum_key_values(bare, &empty), ERROR_SUCCESS);
    // On failure the output is left empty, not holding the bare key's earlier entry.
    EXPECT_TRUE(empty.empty());
}

TEST_P(RegistryTest, AWriteNotifiesEachWatcherOfThatValueOnce) {
    notes.clear();
    RegNotify by_callback = 0, by_window = 0, other = 0, later_closed = 0;
    // The window's procedure ignores every message; the window is only a target for posted
    // notifications.
    WindowHandle window = host.windows().create_window(WindowParams{
        u"w", 4, 4, [](void*, WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, nullptr});
    // Watches a value by path before its key exists; user data 11 comes back in each note.
    ASSERT_EQ(registry->notify_callback(HKEY_CURRENT_USER, u"ControlPanel\\VibeTonz", u"TouchVibeStrength",
                                        note_callback, 11, &by_callback),
              ERROR_SUCCESS);
    // The same value, spelt in lower case, is watched through the window. A write posts message
    // 1798 with lparam 22.
    ASSERT_EQ(registry->notify_window(HKEY_CURRENT_USER, u"controlpanel\\vibetonz", u"touchvibestrength", window, 1798,
                                      22, &by_window),
              ERROR_SUCCESS);
    // Watches a sibling value of the same key.
    ASSERT_EQ(registry->notify_callback(HKEY_CURRENT_USER, u"ControlPanel\\VibeTonz", u"TouchSoundOn", note_callback,
                                        33, &other),
              ERROR_SUCCESS);
    // The same path under the other root, closed at once, must hear nothing.
    ASSERT_EQ(registry->notify_callback(HKEY_LOCAL_MACHINE, u"ControlPanel\\VibeTonz", u"TouchVibeStrength",
                                        note_callback, 44, &later_closed),
              ERROR_SUCCESS);
    ASSERT_EQ(registry->close_notification(later_closed), ERROR_SUCCESS);
    // Empties the queue so the peeks below see only what the write posts.
    host.windows().pump();

    RegKey key = create(HKEY_CURRENT_USER, u"ControlPanel\\VibeTonz");
    ASSERT_EQ(registry->set_dword(key, u"TouchVibeStrength", 5), ERROR_SUCCESS);
    // Only the callback watching this value under this root heard it, once, with the DWORD 5.
    EXPECT_EQ(notes, (std::vector<std::string>{"11:4=5"}));
    Message message;
    ASSERT_TRUE(host.windows().peek_message(&message, true));
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.message, 1798u);
    // The message carries the written DWORD in wparam and the watcher's own value in lparam.
    EXPECT_EQ(message.wparam, 5u);
    EXPECT_EQ(message.lparam, 22);
    // Exactly one message was posted, for the one write.
    EXPECT_FALSE(host.windows().peek_message(&message, true));

    // Deleting the value, or the key holding it, notifies with no data; a value that no longer
    // exists notifies nobody when its key goes.
    ASSERT_EQ(registry->delete_value(key, u"TouchVibeStrength"), ERROR_SUCCESS);
    registry->set_dword(key, u"TouchSoundOn", 1);
    ASSERT_EQ(registry->delete_key(HKEY_CURRENT_USER, u"ControlPanel"), ERROR_SUCCESS);
    // Deleting the value gives "11:0", and writing the sibling gives "33:4=1". Deleting
    // ControlPanel then gives "33:0" and nothing for 11, whose value was already gone.
    EXPECT_EQ(notes, (std::vector<std::string>{"11:4=5", "11:0", "33:4=1", "33:0"}));
    EXPECT_EQ(registry->close_notification(by_callback), ERROR_SUCCESS);
    // A closed watch cannot be closed again.
    EXPECT_EQ(registry->close_notification(by_callback), ERROR_INVALID_HANDLE);
}

TEST_P(RegistryTest, MalformedPathsAndHandlesAreRefused) {
    RegKey key = 0;
    // The bad paths are a leading separator, an empty component inside, a doubled separator at the
    // end, and a NUL kept inside the path by giving the view its length.
    for (std::u16string_view bad : {std::u16string_view(u"\\Software"), std::u16string_view(u"a\\\\b"),
                                    std::u16string_view(u"a\\\\"), std::u16string_view(u"a\0b", 3)}) {
        EXPECT_EQ(registry->create_key(HKEY_CURRENT_USER, bad, &key), ERROR_INVALID_PARAMETER);
    }
    // One character past the longest key name allowed.
    EXPECT_EQ(registry->create_key(HKEY_CURRENT_USER, std::u16string(kMaxKeyNameLength + 1, u'k'), &key),
              ERROR_INVALID_PARAMETER);
    // A value the registry does not accept as a handle, either issued or root.
    EXPECT_EQ(registry->open_key(0x80000000u, u"x", &key), ERROR_INVALID_HANDLE);
    // 12345 was never handed out by create_key or open_key, so writes and closes through it fail.
    EXPECT_EQ(registry->set_dword(12345, u"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(registry->close_key(12345), ERROR_INVALID_HANDLE);
    // An empty path under a root names the root itself, which cannot be deleted.
    EXPECT_EQ(registry->delete_key(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    // Four bytes are announced with no data behind them.
    EXPECT_EQ(registry->set_value(HKEY_CURRENT_USER, u"x", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    // Values may sit directly under a root.
    ASSERT_EQ(registry->set_dword(HKEY_CURRENT_USER, u"top", 9), ERROR_SUCCESS);
    uint32_t value = 0;
    // An empty path reads from the root itself.
    EXPECT_EQ(registry->get_dword(HKEY_CURRENT_USER, u"", u"top", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 9u);
    registry->set_string(HKEY_CURRENT_USER, u"text", u"9");
    // A REG_SZ value holding "9" is not converted; get_dword wants a DWORD value.
    EXPECT_EQ(registry->get_dword(HKEY_CURRENT_USER, u"", u"text", &value), ERROR_INVALID_PARAMETER);
}

// A batch is kept whole or dropped whole; each write inside it can still fail on its own.
TEST_P(RegistryTest, ABatchIsKeptOrDroppedWhole) {
    const RegKey key = create(HKEY_LOCAL_MACHINE, u"Software\\Batch");
    // a = 1 is committed before either batch, so a dropped batch must leave it at 1.
    ASSERT_EQ(registry->set_dword(key, u"a", 1), ERROR_SUCCESS);
    struct Case {
        bool keep;
        uint32_t a;
        bool b;
    };
    // Dropping runs first, leaving a at 1 and b absent. Keeping then sets a to 2 and makes b.
    for (const Case c : {Case{false, 1, false}, Case{true, 2, true}}) {
        SCOPED_TRACE(c.keep);
        ASSERT_EQ(registry->begin_batch(), ERROR_SUCCESS);
        // A second begin is refused and leaves the open batch running.
        EXPECT_EQ(registry->begin_batch(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(registry->set_dword(key, u"a", 2), ERROR_SUCCESS);
        EXPECT_EQ(registry->set_dword(key, u"b", 3), ERROR_SUCCESS);
        // A value name the registry refuses fails alone, inside the batch.
        EXPECT_EQ(registry->set_dword(key, std::u16string(kMaxValueNameLength + 1, u'x'), 4), ERROR_INVALID_PARAMETER);
        // The refused write does not spoil the batch: ending it still succeeds.
        EXPECT_EQ(registry->end_batch(c.keep), ERROR_SUCCESS);
        uint32_t value = 0;
        EXPECT_EQ(registry->get_dword(HKEY_LOCAL_MACHINE, u"Software\\Batch", u"a", &value), ERROR_SUCCESS);
        EXPECT_EQ(value, c.a);
        EXPECT_EQ(registry->get_dword(HKEY_LOCAL_MACHINE, u"Software\\Batch", u"b", &value) == ERROR_SUCCESS, c.b);
    }
    // Both batches have ended; with none open, end_batch is refused.
    EXPECT_EQ(registry->end_batch(true), ERROR_INVALID_PARAMETER);
}

// Watchers hear of a batch's writes once it is kept, in the order they were made, and never of a
// dropped batch's: a watcher that reads the store on hearing finds what was kept.
TEST_P(RegistryTest, WatchersHearOfABatchOnceItIsKept) {
    RegNotify watch = 0;
    // Watches a value under a key made only afterwards.
    ASSERT_EQ(registry->notify_callback(HKEY_CURRENT_USER, u"Software\\Batch", u"count", note_callback, 7, &watch),
              ERROR_SUCCESS);
    const RegKey key = create(HKEY_CURRENT_USER, u"Software\\Batch");
    struct Case {
        bool keep;
        std::vector<std::string> heard;
    };
    for (const Case& c : {Case{false, {}}, Case{true, {"7:4=1", "7:4=2"}}}) {
        SCOPED_TRACE(c.keep);
        notes.clear();
        ASSERT_EQ(registry->begin_batch(), ERROR_SUCCESS);
        ASSERT_EQ(registry->set_dword(key, u"count", 1), ERROR_SUCCESS);
        ASSERT_EQ(registry->set_dword(key, u"count", 2), ERROR_SUCCESS);
        // Writes inside a batch are held back from watchers.
        EXPECT_EQ(notes, std::vector<std::string>{});
        ASSERT_EQ(registry->end_batch(c.keep), ERROR_SUCCESS);
        // A kept batch gives both writes in order, 1 then 2; a dropped one gives nothing.
        EXPECT_EQ(notes, c.heard);
    }
    // Outside a batch a write is heard as it is made.
    notes.clear();
    ASSERT_EQ(registry->set_dword(key, u"count", 3), ERROR_SUCCESS);
    // Outside a batch, the note arrives before set_dword returns.
    EXPECT_EQ(notes, std::vector<std::string>{"7:4=3"});
    EXPECT_EQ(registry->close_notification(watch), ERROR_SUCCESS);
}

// Names each instance after its store, so results read as Stores/RegistryTest.Name/memory or
// /sqlite.
INSTANTIATE_TEST_SUITE_P(Stores, RegistryTest, ::testing::Values(StoreKind{"memory", false}, StoreKind{"sqlite", true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(SqliteRegistry, KeepsValuesAcrossReopenAndTreatsQuotesAsData) {
    TempFolder folder;
    const auto file = folder.path() / "registry.sqlite";
    // Quotes and an SQL fragment serve as key name, value name and string data, and all must come
    // back as written.
    const std::u16string hostile = u"It's \"quoted\"'); DROP TABLE reg_value; --";
    {
        std::string error;
        auto store = SqliteRegistryStore::open(file, &error);
        ASSERT_NE(store, nullptr) << error;
        // No window system is given; only callbacks could notify here.
        Registry registry(*store, nullptr);
        RegKey key = 0;
        ASSERT_EQ(registry.create_key(HKEY_LOCAL_MACHINE, u"Software\\" + hostile, &key), ERROR_SUCCESS);
        ASSERT_EQ(registry.set_string(key, hostile, hostile), ERROR_SUCCESS);
        // Read back below as "X축", so case folding applies to its ASCII letter.
        ASSERT_EQ(registry.set_dword(key, u"x축", 0xFFFFFC86u), ERROR_SUCCESS);
        const uint8_t lone_surrogate_name_data[2] = {0xFF, 0x00};
        // A lone surrogate is not valid UTF-16, yet the name must be kept and returned as that
        // code unit.
        ASSERT_EQ(registry.set_value(key, u"\xD800", REG_BINARY, lone_surrogate_name_data, 2), ERROR_SUCCESS);
    }
    std::string error;
    auto store = SqliteRegistryStore::open(file, &error);
    ASSERT_NE(store, nullptr) << error;
    Registry registry(*store, nullptr);
    RegKey key = 0;
    ASSERT_EQ(registry.open_key(HKEY_LOCAL_MACHINE, u"SOFTWARE\\" + hostile, &key), ERROR_SUCCESS);
    std::vector<uint8_t> buffer(256);
    uint32_t type = 0, size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(registry.query_value(key, hostile, &type, buffer.data(), &size), ERROR_SUCCESS);
    // Cut to the bytes copied, so the comparison covers the value only.
    buffer.resize(size);
    EXPECT_EQ(buffer, utf16_bytes_with_zero(hostile));
    uint32_t value = 0;
    EXPECT_EQ(registry.get_dword(HKEY_LOCAL_MACHINE, u"Software\\" + hostile, u"X축", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFC86u);
    std::u16string name;
    // Index 2 is the third value made, after the quoted name and x축.
    ASSERT_EQ(registry.enum_value(key, 2, &name, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(name, u"\xD800");
    RegKey software = 0;
    ASSERT_EQ(registry.open_key(HKEY_LOCAL_MACHINE, u"Software", &software), ERROR_SUCCESS);
    ASSERT_EQ(registry.enum_key(software, 0, &name), ERROR_SUCCESS);
    // The quoted key is Software's first subkey, spelt as made.
    EXPECT_EQ(name, hostile);
}

namespace {

// Runs `writes` on the registry file in a child process that is then killed (no destructor, no
// close); the registry opened again afterwards.
struct ReopenedRegistry {
    // store is declared first, so registry, which borrows it, is destroyed before it.
    std::unique_ptr<SqliteRegistryStore> store;
    std::unique_ptr<Registry> registry;
};
// Forks a child that opens the file and runs writes, exiting with the step number writes returns
// if one fails. The child then kills itself with SIGKILL, so no destructor or close runs. The
// parent waits, checks that the child died by the signal, and reopens the file.
ReopenedRegistry KilledAfter(const std::filesystem::path& file, int (*writes)(Registry&)) {
    const pid_t child = fork();
    if (child == 0) {
        std::string error;
        auto store = SqliteRegistryStore::open(file, &error);
        if (store == nullptr) _exit(1);
        Registry registry(*store, nullptr);
        if (const int failed = writes(registry); failed != 0) _exit(failed);
        kill(getpid(), SIGKILL);
        // Reached only if the kill did not end the process; the parent then sees a normal exit and
        // fails.
        _exit(99);
    }
    int status = 0;
    EXPECT_GE(child, 0);
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // A child that failed a step exits with that step's number, which is shown here.
    EXPECT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    ReopenedRegistry reopened;
    std::string error;
    reopened.store = SqliteRegistryStore::open(file, &error);
    EXPECT_NE(reopened.store, nullptr) << error;
    // The registry is made only on a store that opened, so callers check registry for null.
    if (reopened.store != nullptr) reopened.registry = std::make_unique<Registry>(*reopened.store, nullptr);
    return reopened;
}

}  // namespace

// The key and the value are each written outside a batch, so each is committed before the kill.
TEST(SqliteRegistry, AProgramKilledAfterAWriteLosesNothing) {
    TempFolder folder;
    const ReopenedRegistry reopened = KilledAfter(folder.path() / "registry.sqlite", [](Registry& registry) {
        RegKey key = 0;
        if (registry.create_key(HKEY_CURRENT_USER, u"Software\\Halvorn\\Clock\\Alarm", &key) != ERROR_SUCCESS) return 2;
        return registry.set_dword(key, u"Changed", 41) != ERROR_SUCCESS ? 3 : 0;
    });
    ASSERT_NE(reopened.registry, nullptr);
    uint32_t value = 0;
    EXPECT_EQ(reopened.registry->get_dword(HKEY_CURRENT_USER, u"Software\\Halvorn\\Clock\\Alarm", u"Changed", &value),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 41u);
}

// 00 = old is committed on its own. The batch that rewrites it and adds 01 is still open at the
// kill.
TEST(SqliteRegistry, AProgramKilledInsideABatchKeepsNoneOfIt) {
    TempFolder folder;
    const ReopenedRegistry reopened = KilledAfter(folder.path() / "registry.sqlite", [](Registry& registry) {
        RegKey key = 0;
        if (registry.create_key(HKEY_LOCAL_MACHINE, u"Software\\List", &key) != ERROR_SUCCESS) return 2;
        if (registry.set_string(key, u"00", u"old") != ERROR_SUCCESS) return 3;
        if (registry.begin_batch() != ERROR_SUCCESS) return 4;
        if (registry.set_string(key, u"00", u"new") != ERROR_SUCCESS) return 5;
        return registry.set_string(key, u"01", u"old") != ERROR_SUCCESS ? 6 : 0;
    });
    ASSERT_NE(reopened.registry, nullptr);
    Registry& registry = *reopened.registry;
    RegKey key = 0;
    ASSERT_EQ(registry.open_key(HKEY_LOCAL_MACHINE, u"Software\\List", &key), ERROR_SUCCESS);
    // Eight zeroed UTF-16 units: "old" and its terminator fit, and the zeros end the string
    // wherever the copy stops.
    char16_t text[8] = {};
    uint32_t size = sizeof text;
    // A null type pointer is allowed when only the data is wanted.
    EXPECT_EQ(registry.query_value(key, u"00", nullptr, reinterpret_cast<uint8_t*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"old");
    // The batch's 01 never reached the file.
    EXPECT_EQ(registry.query_value(key, u"01", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

namespace {

// A registry file holding the DWORD `name` = `value` of HKCU `key`, then changed by `sql` run on
// it directly, as another program might.
void WriteThenAlter(const std::filesystem::path& file, const char16_t* key, const char16_t* name, uint32_t value,
                    const char* sql) {
    {
        // The store sits in its own scope so it is closed before SQLite opens the file directly.
        std::string error;
        auto store = SqliteRegistryStore::open(file, &error);
        // An ASSERT here returns from this helper only, so callers check HasFailure themselves.
        ASSERT_NE(store, nullptr) << error;
        Registry registry(*store, nullptr);
        RegKey opened = 0;
        ASSERT_EQ(registry.create_key(HKEY_CURRENT_USER, key, &opened), ERROR_SUCCESS);
        ASSERT_EQ(registry.set_dword(opened, name, value), ERROR_SUCCESS);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The statement runs outside the registry, on the file as it stands.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

}  // namespace

// SQLite takes back a whole transaction on its own on some failures (a full disk, a trigger of
// the file's that says so): the batch is over then, and a later write of the unit must not begin
// a transaction of its own and be kept alone, outside the unit.
TEST(SqliteRegistry, ABatchSqliteRolledBackOnItsOwnKeepsNoLaterWrite) {
    TempFolder folder;
    const auto file = folder.path() / "registry.sqlite";
    // The file's own rule: a value named "b" ends the transaction it is written in.
    WriteThenAlter(file, u"Unit", u"a", 1,
                   "CREATE TRIGGER no_b BEFORE INSERT ON reg_value WHEN NEW.name = X'6200'"
                   " BEGIN SELECT RAISE(ROLLBACK, 'no room'); END;");
    // An ASSERT inside WriteThenAlter only left the helper, so the test stops here on its failure.
    ASSERT_FALSE(HasFailure());

    std::string error;
    auto store = SqliteRegistryStore::open(file, &error);
    ASSERT_NE(store, nullptr) << error;
    // An empty problem means the store may write the file.
    ASSERT_EQ(store->problem(), "");
    Registry registry(*store, nullptr);
    RegKey key = 0;
    ASSERT_EQ(registry.open_key(HKEY_CURRENT_USER, u"Unit", &key), ERROR_SUCCESS);
    ASSERT_EQ(registry.begin_batch(), ERROR_SUCCESS);
    // Made inside the batch's transaction, which the trigger is about to take back.
    EXPECT_EQ(registry.set_dword(key, u"a", 2), ERROR_SUCCESS);
    // The trigger rolls the whole transaction back, a = 2 with it, and this write fails.
    EXPECT_EQ(registry.set_dword(key, u"b", 3), ERROR_CANTWRITE);
    // The batch is over, and c must not open a transaction of its own.
    EXPECT_EQ(registry.set_dword(key, u"c", 4), ERROR_CANTWRITE);
    // Keeping a batch that SQLite already rolled back reports the failure.
    EXPECT_EQ(registry.end_batch(true), ERROR_CANTWRITE);
    uint32_t value = 0;
    EXPECT_EQ(registry.get_dword(HKEY_CURRENT_USER, u"Unit", u"a", &value), ERROR_SUCCESS);
    // The file holds a = 1 from before the batch.
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(registry.get_dword(HKEY_CURRENT_USER, u"Unit", u"c", &value), ERROR_FILE_NOT_FOUND);
    // The next unit is written as usual.
    EXPECT_EQ(registry.set_dword(key, u"c", 5), ERROR_SUCCESS);
    EXPECT_EQ(registry.get_dword(HKEY_CURRENT_USER, u"Unit", u"c", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 5u);
}

// A file the store only reads is left as it is: every write is refused, and the registry's
// listener hears why each time.
TEST(SqliteRegistry, AFileItOnlyReadsRefusesWritesAndSaysWhy) {
    struct Case {
        const char* name;
        const char* sql;
        const char* problem;
        // The last two cases open the store in a mode that acts out the mount or the disk; the
        // rest use the file as it is.
        RegistryFileAccess access = RegistryFileAccess::as_is;
    };
    const Case cases[] = {
        {"foreign tables", "CREATE TABLE notes(text TEXT);", "tables of another program"},
        {"newer layout", "PRAGMA user_version=9;", "newer layout"},
        // Reached as on a file system mounted read-only, where SQLite opens it for reading only.
        {"a read-only mount", "", "can only be read", RegistryFileAccess::read_only_mount},
        // Reached as on a disk without a free block: the start's first write fails, and the file
        // is read all the same.
        {"a full disk", "", "cannot be written (database or disk is full)", RegistryFileAccess::full_disk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder.path() / "registry.sqlite";
        // Writes Kept\\v = 5, then alters the file with the case's SQL.
        WriteThenAlter(file, u"Kept", u"v", 5, c.sql);
        ASSERT_FALSE(HasFailure());

        std::string error;
        auto store = SqliteRegistryStore::open(file, &error, c.access);
        ASSERT_NE(store, nullptr) << error;
        // Only the problem text's key phrase is checked.
        EXPECT_NE(store->problem().find(c.problem), std::string::npos) << store->problem();
        // open returns a store yet still reports the problem through its error.
        EXPECT_EQ(error, store->problem());
        Registry registry(*store, nullptr);
        std::vector<std::string> told;
        // Collects each reason the registry passes on for a refused write.
        registry.set_write_failure_listener([&](const std::string& why) { told.push_back(why); });
        uint32_t value = 0;
        // Reading is unaffected: the value written before the change is there.
        EXPECT_EQ(registry.get_dword(HKEY_CURRENT_USER, u"Kept", u"v", &value), ERROR_SUCCESS);
        EXPECT_EQ(value, 5u);
        RegKey key = 0;
        ASSERT_EQ(registry.open_key(HKEY_CURRENT_USER, u"Kept", &key), ERROR_SUCCESS);
        EXPECT_EQ(registry.set_dword(key, u"v", 6), ERROR_CANTWRITE);
        EXPECT_EQ(registry.create_key(HKEY_CURRENT_USER, u"New", &key), ERROR_CANTWRITE);
        EXPECT_EQ(registry.begin_batch(), ERROR_CANTWRITE);
        // There is one report per refused call: the value write, the key creation and the batch.
        EXPECT_EQ(told, std::vector<std::string>(3, store->problem()));
    }
}

// On a read-only mount a registry file that is not there cannot be made.
TEST(SqliteRegistry, AReadOnlyMountMakesNoFile) {
    TempFolder folder;
    const auto file = folder.path() / "registry.sqlite";
    std::string error;
    // With no file to read, a read-only mount gives no store and an error, and creates nothing.
    EXPECT_EQ(SqliteRegistryStore::open(file, &error, RegistryFileAccess::read_only_mount), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// On a full disk a registry file that holds no registry yet has nothing to read: it is refused.
TEST(SqliteRegistry, AFullDiskGivesUpAFileWithNothingToRead) {
    TempFolder folder;
    const auto file = folder.path() / "registry.sqlite";
    std::string error;
    EXPECT_EQ(SqliteRegistryStore::open(file, &error, RegistryFileAccess::full_disk), nullptr);
    // The error names the full disk.
    EXPECT_NE(error.find("full"), std::string::npos) << error;
}

TEST(SqliteRegistry, RefusesAFileThatIsNoDatabase) {
    TempFolder folder;
    const auto file = folder.path() / "registry.sqlite";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Text stands where the database header would be.
        std::fputs("this is not an SQLite database, just text long enough to fill a header page......", f);
        std::fclose(f);
    }
    std::string error;
    EXPECT_EQ(SqliteRegistryStore::open(file, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

namespace {

// Sets an environment variable for one scope and restores it.
class ScopedEnv {
public:
    // Keeps the old value, if there was one, so the destructor can put it back.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Restores the old value, or removes the variable when there was none.
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Points at the caller's name, which must outlive this object; the tests pass literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(SqliteRegistry, DefaultFileLivesInTheUserDataFolder) {
    TempFolder folder;
    // HOME points into the temporary folder, so the fallback path is known and the real home is
    // left alone.
    ScopedEnv home("HOME", (folder.path() / "home").string());
    std::string error;
    {
        ScopedEnv xdg("XDG_DATA_HOME", (folder.path() / "data").string());
        // An absolute XDG_DATA_HOME is used, with the program's folder and the registry file below
        // it.
        EXPECT_EQ(default_registry_file(&error), folder.path() / "data" / "tramwise" / "registry.sqlite");
        // The call makes the folder, not only names it.
        EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "data" / "tramwise"));
    }
    // The base-directory rules ignore a relative XDG_DATA_HOME.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    // With a relative value, the file falls back to HOME's .local/share.
    EXPECT_EQ(default_registry_file(&error),
              folder.path() / "home" / ".local" / "share" / "tramwise" / "registry.sqlite");
}

namespace {

// Virtual time for a slow store: a wait moves the clock to its end at once.
class VirtualWaitClock : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return now_; }
    // Jumps to the wake time without waiting, and never moves back when that time has already
    // passed.
    void sleep_until(std::chrono::steady_clock::time_point when) override { now_ = std::max(now_, when); }
    // Lets a store spend time on the clock, as a real write would.
    void pass(std::chrono::nanoseconds time) { now_ += time; }

private:
    std::chrono::steady_clock::time_point now_{};
};

// A memory store whose every write takes a given time of a virtual clock.
class TimedMemoryStore : public MemoryRegistryStore {
public:
    // Only set_value spends time; every other call of the memory store is instant.
    TimedMemoryStore(VirtualWaitClock& clock, std::chrono::nanoseconds write_time)
        : clock_(clock), write_time_(write_time) {}
    RegResult set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                        const RegistryValue& value) override {
        // The time is spent before the write, as if the disk took it.
        clock_.pass(write_time_);
        return MemoryRegistryStore::set_value(root, path, name, value);
    }

private:
    VirtualWaitClock& clock_;
    std::chrono::nanoseconds write_time_;
};

}  // namespace

// The disk of known speed behind --store-write-time: each write takes the store's time on its
// clock (a write that took longer itself is not made longer), and reads pass at once.
TEST(SlowRegistryStore, EachWriteTakesTheStoresTimeAndReadsTakeNone) {
    using std::chrono::milliseconds;
    const std::u16string key = u"Software\\Test", name = u"v";
    const RegistryValue value{REG_DWORD, {1, 0, 0, 0}};
    struct Case {
        const char* name;
        milliseconds diskTime;  // what a value's write takes the store underneath
        std::function<RegResult(RegistryStore&)> call;
        milliseconds taken;
    };
    const Case cases[] = {
        {"create_key", milliseconds(0),
         [&](RegistryStore& s) {
             bool created = false;
             return s.create_key(HKEY_CURRENT_USER, key + u"\\Sub", &created);
         },
         milliseconds(2)},
        {"set_value", milliseconds(0),
         [&](RegistryStore& s) { return s.set_value(HKEY_CURRENT_USER, key, name, value); }, milliseconds(2)},
        {"set_value on a disk slower than the store's time", milliseconds(5),
         [&](RegistryStore& s) { return s.set_value(HKEY_CURRENT_USER, key, name, value); }, milliseconds(5)},
        {"delete_value", milliseconds(0),
         [&](RegistryStore& s) { return s.delete_value(HKEY_CURRENT_USER, key, name); }, milliseconds(2)},
        {"delete_key", milliseconds(0), [&](RegistryStore& s) { return s.delete_key(HKEY_CURRENT_USER, key); },
         milliseconds(2)},
        {"begin_batch", milliseconds(0), [](RegistryStore& s) { return s.begin_batch(); }, milliseconds(2)},
        {"key_exists", milliseconds(0),
         [&](RegistryStore& s) {
             bool exists = false;
             return s.key_exists(HKEY_CURRENT_USER, key, &exists);
         },
         milliseconds(0)},
        {"get_value", milliseconds(0),
         [&](RegistryStore& s) {
             RegistryValue read;
             return s.get_value(HKEY_CURRENT_USER, key, name, &read);
         },
         milliseconds(0)},
        {"value_at", milliseconds(0),
         [&](RegistryStore& s) {
             std::u16string read_name;
             RegistryValue read;
             return s.value_at(HKEY_CURRENT_USER, key, 0, &read_name, &read);
         },
         milliseconds(0)},
        {"subkey_at", milliseconds(0),
         [&](RegistryStore& s) {
             std::u16string read_name;
             return s.subkey_at(HKEY_CURRENT_USER, u"Software", 0, &read_name);
         },
         milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualWaitClock clock;
        // The disk gets its key and value directly, before the slow store wraps it, and before
        // start is read, so set-up time is not measured.
        TimedMemoryStore disk(clock, c.diskTime);
        bool created = false;
        ASSERT_EQ(disk.create_key(HKEY_CURRENT_USER, key, &created), ERROR_SUCCESS);
        ASSERT_EQ(disk.set_value(HKEY_CURRENT_USER, key, name, value), ERROR_SUCCESS);
        // Every write through slow must take at least 2 ms of the shared clock, and every read
        // none.
        SlowRegistryStore slow(disk, milliseconds(2), clock);
        const auto start = clock.now();
        EXPECT_EQ(c.call(slow), ERROR_SUCCESS);
        // With a 5 ms disk, the write alone moves the clock 5 ms, past the store's 2 ms, and
        // nothing is added: 5 ms is taken, not 7. With a 0 ms disk, a write takes exactly the
        // store's 2 ms.
        EXPECT_EQ(clock.now() - start, c.taken);
    }
}
