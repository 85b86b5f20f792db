// Recent searches an earlier build stored under the other names of one interchange, read by the
// program as the build left them in its data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/RegistryFunctions.h"
#include "platform/registry.h"
#include "platform/registry_sqlite.h"
#include "platform/utf.h"
#include "content_input.h"
#include "program_fixtures.h"
#include "recent_fixtures.h"

using namespace program_test;

namespace {

const std::u16string kCapitalRecentKey = u"Software\\Halvorn\\Tramwise\\RecentSearch\\서울\\";

std::u16string ValueName(int n) { return {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)}; }

// Writes the capital area's recent-search values "00", "01", ... into the data folder's registry
// (false when it cannot be opened); StoredRecentValues reads the first `count` back as UTF-8
// ("<missing>" for none).
bool StoreRecentValues(const std::filesystem::path& data, const std::vector<std::string>& values) {
    std::unique_ptr<platform::SqliteRegistryStore> store = OpenDataRegistry(data);
    if (store == nullptr) return false;
    platform::Registry registry(*store, nullptr);
    for (std::size_t n = 0; n < values.size(); ++n) {
        if (!RegWriteString(registry, platform::HKEY_LOCAL_MACHINE, kCapitalRecentKey, ValueName(static_cast<int>(n)),
                            platform::utf8_to_utf16(values[n])))
            return false;
    }
    return true;
}

std::vector<std::string> StoredRecentValues(const std::filesystem::path& data, int count) {
    std::unique_ptr<platform::SqliteRegistryStore> store = OpenDataRegistry(data);
    std::vector<std::string> values;
    if (store == nullptr) return values;
    platform::Registry registry(*store, nullptr);
    for (int n = 0; n < count; ++n) {
        char16_t value[128] = {};
        values.push_back(
            RegReadString(registry, platform::HKEY_LOCAL_MACHINE, kCapitalRecentKey, ValueName(n), value, sizeof value)
                ? platform::utf16_to_utf8(value)
                : "<missing>");
    }
    return values;
}

// An earlier build knew 총신대입구 and 이수 as two stations and stored searches under either name,
// with the totals of its network (33 minutes from 총신대입구 to 숭실대입구, which is a 5-minute
// ride of line 7). The program reads the stations as 총신대입구(이수), once; it drops the routes
// stored so, whose totals are not its network's; and a search of the station, picked from the
// list as 이수 finds it, replaces its row instead of adding one beside it.
TEST(RecentNamesProcess, SearchesStoredUnderAnInterchangesOtherNamesAreReadAsTheStation) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    ASSERT_TRUE(StoreRecentValues(
        data, {"총신대입구 숭실대입구 3 1250 33", "이수", "강남", "총신대입구", "사당 이수 2 1250 12"}));

    const ProcessResult run =
        RunHeadlessProgram(work.path(),
                           Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kQueryFieldX, kQueryFieldY),
                                   Type({"이", "수"}), Tap(kRowX, kFirstRowY), TakeTypedStation("숭실대입구"),
                                   Tap(kRouteButtonX, kRouteButtonY), Tap(kRecentButtonX, kRecentButtonY)}),
                           data);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    EXPECT_EQ(LastCommand(trace, "SEARCH_PATH"),
              (std::vector<std::string>{"mintime", "총신대입구(이수)", "숭실대입구"}));
    // The recent routes as the screen shows them after the search.
    EXPECT_EQ(Traced(trace, "<Trace> recent: "),
              (std::vector<std::string>{"총신대입구(이수) ⇒ 숭실대입구 5분 · 2개 역"}))
        << run.out;
    const std::vector<std::string> stored = StoredRecentValues(data, 3);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].rfind("총신대입구(이수) 숭실대입구 2 ", 0), 0u) << stored[0];
    EXPECT_EQ(stored[1], "총신대입구(이수)");
    EXPECT_EQ(stored[2], "강남");
}

}  // namespace
