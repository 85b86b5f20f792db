// The program killed (SIGKILL) at moments of a run that changes its settings: what it stored
// in its registry file stays readable, and the next run starts from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/route/SubwayNetwork.h"
#include "app/shell/InitInfo.h"
#include "app/shell/RecentSearchList.h"
#include "content_input.h"
#include "recent_fixtures.h"
#include "platform/registry.h"
#include "platform/registry_sqlite.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

constexpr int kFirstCityY = 146;  // city choice: the first city, at the same x as the fifth

// The settings' city in the registry file of `data`; -1 when the file cannot be opened, -2 when
// the value cannot be read.
std::int64_t StoredCity(const std::filesystem::path& data) {
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store =
        platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
    if (store == nullptr) return -1;
    platform::Registry registry(*store, nullptr);
    std::uint32_t city = 0;
    if (registry.get_dword(platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, kInitInfoCityValue, &city) !=
        platform::ERROR_SUCCESS) {
        return -2;
    }
    return city;
}

// A scripted tap beyond what a mouse message carries stays outside the window: the city choice
// a wrapped coordinate would land on is not made, and the default city stays.
TEST(SettingsKillTest, ATapFarOutsideTheWindowChoosesNothing) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    ASSERT_EQ(RunHeadlessProgram(work.path(), Events({Tap(kCapitalAreaX + 65536, kFirstCityY)}), data).status, 0);
    EXPECT_EQ(StoredCity(data), kDefaultCity);
}

TEST(SettingsKillTest, SettingsStayReadableWhenTheProgramIsKilledAnywhere) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    // A finished run leaves Busan, the first city, as the settings' city.
    ASSERT_EQ(RunHeadlessProgram(work.path(), Events({Tap(kCapitalAreaX, kFirstCityY)}), data).status, 0);
    ASSERT_EQ(StoredCity(data), 1);

    // Runs that switch to the capital area, write recent searches and save the settings at the
    // end, each killed at another moment (the first ones before the save, the last ones after
    // it): every time the settings read back as one city or the other.
    WriteFile(work.path() / "killed.json",
              Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kRowX, kFirstRowY + kRowStep),
                      Tap(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}"}));
    const std::vector<std::string> arguments = {"--headless",
                                                "--content",
                                                (kBuiltProgramFolder / "V_Tramwise.kpx").string(),
                                                "--input",
                                                (work.path() / "killed.json").string(),
                                                "--screenshots",
                                                (work.path() / "killed").string(),
                                                "--data-dir",
                                                data.string()};
    for (int moment = 0; moment < 8; ++moment) {
        SCOPED_TRACE(moment);
        {
            Background run(SUBWAY_PROGRAM, arguments, {}, work.path() / "killed.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(40 + moment * 90));
            run.Kill();
        }
        const std::int64_t city = StoredCity(data);
        EXPECT_TRUE(city == 1 || city == 5) << city;
    }
    // And the next run starts from them.
    EXPECT_EQ(RunHeadlessProgram(work.path(), Events({Tap(kCapitalAreaX, kCapitalAreaY)}), data).status, 0);
    EXPECT_EQ(StoredCity(data), 5);
}

// Every search moves the older entries one place down. Killed at any moment of runs that search,
// the stored list keeps every older entry once, in its order: the new ones only come in front.
TEST(SettingsKillTest, RecentSearchesKeepEveryOlderEntryWhenTheProgramIsKilledAnywhere) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    CSubwayNetwork network;
    network.SelectCity(kDefaultCity);
    network.SortStations();
    // Stations far down the list, which the runs below do not search for.
    std::vector<std::string> older;
    {
        std::string error;
        std::unique_ptr<platform::SqliteRegistryStore> store =
            platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
        ASSERT_NE(store, nullptr) << error;
        platform::Registry registry(*store, nullptr);
        CRecentSearchList list(registry, network, kDefaultCity);
        for (std::size_t i = 0; i < 30; ++i) {
            RecentSearchEntry entry;
            entry.start = network.Stations().at(network.Stations().size() - 1 - i * 3)->Name();
            list.AddSearch(entry);
        }
        for (int i = 0; i < list.GetCount(); ++i) older.push_back(list.At(i)->start);
    }
    ASSERT_EQ(StoredRecentSearches(data), older);

    // Start, arrival and the route: three saves of the whole list in each run.
    const std::string events =
        Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kRowX, kFirstRowY + kRowStep),
                Tap(kRouteButtonX, kRouteButtonY), Tap(kRowX, kFirstRowY + 2 * kRowStep), "{\"type\": \"Wait\"}"});
    WriteFile(work.path() / "searches.json", events);
    const std::vector<std::string> arguments = {"--headless",
                                                "--content",
                                                (kBuiltProgramFolder / "V_Tramwise.kpx").string(),
                                                "--input",
                                                (work.path() / "searches.json").string(),
                                                "--screenshots",
                                                (work.path() / "shots").string(),
                                                "--data-dir",
                                                data.string()};
    // The kill moments spread over the length of one whole run on this machine.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProcess(SUBWAY_PROGRAM, arguments).status, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    ASSERT_GT(StoredRecentSearches(data).size(), older.size());

    for (int moment = 0; moment < 100; ++moment) {
        {
            Background run(SUBWAY_PROGRAM, arguments, {}, work.path() / "killed.log");
            std::this_thread::sleep_for(whole * moment / 100);
            run.Kill();
        }
        const std::vector<std::string> stored = StoredRecentSearches(data);
        std::vector<std::string> kept;
        for (const std::string& entry : stored) {
            if (std::find(older.begin(), older.end(), entry) != older.end()) kept.push_back(entry);
        }
        ASSERT_EQ(kept, older) << "killed at " << moment << "% of a run";
        for (std::size_t i = 0; i < stored.size(); ++i) {
            ASSERT_EQ(std::count(stored.begin(), stored.end(), stored[i]), 1) << stored[i] << " at " << moment;
        }
    }
}

}  // namespace
