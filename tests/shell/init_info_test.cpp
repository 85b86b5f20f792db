/*
 * Checks how CInitInfo reads, checks, clamps and saves the start-up city, zoom text and x/y
 * position in one registry key, on a headless platform built anew for each test. Tests write raw
 * values first and then construct CInitInfo, because construction is where the key is read, and on
 * a first start where the defaults are written; Save writes the values back. SetLocationTest links
 * the settings, a recent-search list, a station index, the built-in network and a window through
 * LocationLinks, so one SetLocation call can be checked on all of them. The last test saves from a
 * child process in a loop, kills it, and reloads from the SQLite file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/route/StationIndex.h"
#include "app/shell/InitInfo.h"
#include "app/shell/RecentSearchList.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"
#include "platform/registry_sqlite.h"
#include "platform/temp_folder.h"
#include "settings_fixtures.h"

using namespace settings_test;
using platform::HKEY_LOCAL_MACHINE;

namespace {

// Every fixture helper and assertion addresses this one key under HKEY_LOCAL_MACHINE.
const std::u16string kKey = kInitInfoKeyPath;

class InitInfoTest : public ::testing::Test {
protected:
    platform::HeadlessPlatform headless;
    // Declared after headless, so members are initialised in that order and the platform exists
    // before the reference to its registry is taken.
    platform::Registry& registry = headless.registry();

    // Writes a four-byte little-endian REG_DWORD that carries only the low two bytes of city, so 6
    // becomes {6,0,0,0}; larger values cannot be built this way.
    void PutCity(std::uint32_t city) {
        PutRaw(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoCityValue, platform::REG_DWORD,
               {static_cast<std::uint8_t>(city), static_cast<std::uint8_t>(city >> 8), 0, 0});
    }
    std::u16string Get(const char16_t* name) { return GetString(registry, HKEY_LOCAL_MACHINE, kKey, name); }
};

// With nothing stored, the constructor takes the defaults and also writes them: the city as DWORD
// 5, the zoom "1" and the position "0","0". defaultPosition 1 lets SetDefaultPosition place the
// map later.
TEST_F(InitInfoTest, FirstStartUsesAndWritesTheDefaults) {
    CInitInfo info(registry);
    EXPECT_EQ(info.city, kDefaultCity);
    EXPECT_EQ(info.currentCity, kDefaultCity);
    EXPECT_EQ(info.zoom, "1");
    EXPECT_EQ(info.defaultPosition, 1);
    std::uint32_t stored = 0;
    EXPECT_EQ(registry.get_dword(HKEY_LOCAL_MACHINE, kKey, kInitInfoCityValue, &stored), platform::ERROR_SUCCESS);
    EXPECT_EQ(stored, 5u);
    EXPECT_EQ(Get(kInitInfoZoomValue), u"1");
    EXPECT_EQ(Get(kInitInfoXValue), u"0");
    EXPECT_EQ(Get(kInitInfoYValue), u"0");
}

// Stored 1, 4, 5 and 6 are kept, while 7 and 0xFFFFFFFF fall back to 5. Stored 0 also falls back,
// but it sets defaultPosition the way a missing city does.
TEST_F(InitInfoTest, StoredCityIsKeptOnlyWhenItIsACity) {
    struct Case {
        std::uint32_t stored;
        std::int32_t city;
        std::uint8_t defaultPosition;
    };
    const Case cases[] = {{1, 1, 0}, {4, 4, 0}, {5, 5, 0}, {6, 6, 0}, {7, 5, 0}, {0xFFFFFFFF, 5, 0}, {0, 5, 1}};
    for (const Case& c : cases) {
        PutCity(c.stored);
        // PutCity would drop the upper bytes, so the all-ones value is rewritten byte by byte.
        if (c.stored == 0xFFFFFFFF)
            PutRaw(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoCityValue, platform::REG_DWORD,
                   {0xFF, 0xFF, 0xFF, 0xFF});
        CInitInfo info(registry);
        EXPECT_EQ(info.city, c.city) << c.stored;
        EXPECT_EQ(info.defaultPosition, c.defaultPosition) << c.stored;
    }
}

// A wrong type, or a DWORD only two bytes long, counts as no city. Everything then takes its
// default, zoom included, although "3" is stored. The key already exists, so the defaults are not
// written over it.
TEST_F(InitInfoTest, ACityOfAnotherTypeOrSizeReadsAsMissingAndNothingIsWritten) {
    PutString(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoZoomValue, u"3");
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> damaged = {
        {platform::REG_SZ, {'2', 0, 0, 0}},
        {platform::REG_DWORD, {2, 0}},
        {platform::REG_BINARY, {2, 0, 0, 0}},
    };
    for (const auto& [type, bytes] : damaged) {
        PutRaw(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoCityValue, type, bytes);
        CInitInfo info(registry);
        EXPECT_EQ(info.city, kDefaultCity);
        EXPECT_EQ(info.currentCity, kDefaultCity);
        EXPECT_EQ(info.zoom, "1");
        EXPECT_EQ(info.defaultPosition, 1);
        EXPECT_EQ(Get(kInitInfoZoomValue), u"3");  // the key exists: nothing is rewritten
    }
}

// x and y take the leading integer after blanks and ignore the text that follows, so " 42px" gives
// 42. Text with no digits gives 0. Results clamp to the int16 range: "99999" gives 32767.
TEST_F(InitInfoTest, ZoomAndPositionAreReadAndClamped) {
    PutCity(2);
    struct Case {
        std::u16string text;
        std::int16_t value;
    };
    const Case cases[] = {{u"-890", -890}, {u" 42px", 42}, {u"abc", 0}, {u"99999", 32767}, {u"-99999999999999", -32768},
                          {u"", 0}};
    for (const Case& c : cases) {
        PutString(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoXValue, c.text);
        PutString(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoYValue, c.text);
        CInitInfo info(registry);
        EXPECT_EQ(info.x, c.value);
        EXPECT_EQ(info.y, c.value);
    }

    // Zoom: code page 949, at most 19 bytes, never half a character; a zoom of another type
    // keeps the default.
    PutString(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoZoomValue, u"줌줌줌줌줌줌줌줌줌줌줌");
    // Eleven characters of two bytes each make 22 bytes in code page 949. The 19-byte limit falls
    // inside the tenth character, so nine whole characters, 18 bytes, remain.
    EXPECT_EQ(CInitInfo(registry).zoom.size(), 18u);
    PutString(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoZoomValue, u"1.5");
    EXPECT_EQ(CInitInfo(registry).zoom, "1.5");
    // A DWORD zoom is not read, so the zoom stays "1". Likewise a REG_BINARY x reads as 0 even
    // though its bytes spell text.
    PutRaw(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoZoomValue, platform::REG_DWORD, {7, 0, 0, 0});
    EXPECT_EQ(CInitInfo(registry).zoom, "1");
    PutRaw(registry, HKEY_LOCAL_MACHINE, kKey, kInitInfoXValue, platform::REG_BINARY, {'7', 0});
    EXPECT_EQ(CInitInfo(registry).x, 0);
}

// Save stores currentCity rather than city, so reloading gives 3 and not 2. Positions are stored
// as decimal text, for example "-558".
TEST_F(InitInfoTest, SaveWritesTheCurrentCityZoomAndPosition) {
    CInitInfo info(registry);
    info.currentCity = 3;
    info.city = 2;  // the settings' own city is not what is stored
    info.SetZoom("2.25");
    info.x = -558;
    info.y = 300;
    info.Save();
    CInitInfo loaded(registry);
    EXPECT_EQ(loaded.city, 3);
    EXPECT_EQ(loaded.zoom, "2.25");
    EXPECT_EQ(loaded.x, -558);
    EXPECT_EQ(loaded.y, 300);
    EXPECT_EQ(Get(kInitInfoXValue), u"-558");
}

// 23 digits keep the first 19. With 18 digits and a two-byte character, the character's second
// byte would be byte 20, so the whole character is dropped. An embedded NUL ends the text, so
// "1\0" "2" keeps "1".
TEST_F(InitInfoTest, SetZoomCutsToNineteenBytesOnACharacterBoundary) {
    CInitInfo info(registry);
    info.SetZoom("12345678901234567890123");
    EXPECT_EQ(info.zoom, "1234567890123456789");
    info.SetZoom("123456789012345678\xC1\xDC");  // the two-byte character would end at byte 20
    EXPECT_EQ(info.zoom, "123456789012345678");
    info.SetZoom(
        std::string_view("1\0"
                         "2",
                         3));
    EXPECT_EQ(info.zoom, "1");
}

// A width of 480 gives (-890,-442) and a width of 240 gives (-558,-300). Once defaultPosition is
// 0, the call leaves x as it was.
TEST_F(InitInfoTest, DefaultPositionFollowsTheScreenWidthOnlyWhenAsked) {
    CInitInfo info(registry);
    info.SetDefaultPosition(480);
    EXPECT_EQ(info.x, -890);
    EXPECT_EQ(info.y, -442);
    info.SetDefaultPosition(240);
    EXPECT_EQ(info.x, -558);
    EXPECT_EQ(info.y, -300);

    info.defaultPosition = 0;
    info.x = 5;
    info.SetDefaultPosition(480);
    EXPECT_EQ(info.x, 5);
}

// Menu ids 32782 to 32786 give cities 5, 1, 2, 4 and 3; the neighbours 32781 and 32787, and 0,
// give 0.
TEST(CityFromMenuIdTest, MapsTheFiveMenuCommands) {
    const std::pair<std::uint32_t, std::int32_t> cases[] = {{32782, 5}, {32783, 1}, {32784, 2}, {32785, 4},
                                                            {32786, 3}, {32781, 0}, {32787, 0}, {0, 0}};
    for (const auto& [id, city] : cases) EXPECT_EQ(CityFromMenuId(id), city) << id;
}

// Answers every message with 0, so the test window does nothing but collect queued messages.
intptr_t QuietProc(void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

// Members are initialised in declaration order: tables comes before recent, which takes
// tables.network(), and every linked object comes before links.
class SetLocationTest : public InitInfoTest {
protected:
    NumberedCity tables{5, 4};
    CInitInfo info{registry};
    CRecentSearchList recent{registry, tables.network(), 5};
    CStationIndex index;
    // This is the network SetLocation switches; the recent list validates against the numbered
    // tables instead.
    CSubwayNetwork network;  // the built-in tables
    platform::WindowHandle window = platform::WindowHandle::none;
    LocationLinks links;

    // Starts on city 5 with its station index built. The pump drains the window's creation
    // messages, so RepaintPending sees only what SetLocation queues.
    void SetUp() override {
        info.currentCity = 5;
        network.SelectCity(5);
        network.BuildStationIndex(index);
        window = headless.windows().create_window({u"t", 240, 320, QuietProc, nullptr});
        headless.windows().pump();
        links = {&info, &recent, &index, &network, &headless.windows(), window};
    }
    // Looks at the next queued message, with false as the second argument, and reports whether it
    // is WM_PAINT.
    bool RepaintPending() {
        platform::Message message;
        return headless.windows().peek_message(&message, false) && message.message == platform::WM_PAINT;
    }
};

// A known name changes both city fields and moves the recent list to that city, where nothing is
// stored, so it is empty. It also reselects the network, rebuilds the index with a different
// station count and queues a repaint.
TEST_F(SetLocationTest, ACityNameSwitchesEverythingToThatCity) {
    recent.AddSearch(RecentSearchEntry{kRecentSearchStation, "S01", "", 0, 0, 0});
    const std::size_t capitalStations = index.EntryCount();
    SetLocation(CityName(1), links);
    EXPECT_EQ(info.city, 1);
    EXPECT_EQ(info.currentCity, 1);
    EXPECT_EQ(recent.City(), 1u);
    EXPECT_EQ(recent.Size(), 0);
    EXPECT_EQ(network.City(), 1u);
    EXPECT_GT(index.EntryCount(), 0u);
    EXPECT_NE(index.EntryCount(), capitalStations);
    EXPECT_TRUE(RepaintPending());
}

// The current city, unknown names and null change nothing but still queue a paint. The pump clears
// that paint so the next round's check sees only its own.
TEST_F(SetLocationTest, TheCurrentCityOrAnUnknownNameOnlyRepaints) {
    recent.AddSearch(RecentSearchEntry{kRecentSearchStation, "S01", "", 0, 0, 0});
    const std::size_t stations = index.EntryCount();
    for (const char* name : {CityName(5), "Test", "Nowhere", static_cast<const char*>(nullptr)}) {
        SetLocation(name, links);
        EXPECT_EQ(info.currentCity, 5);
        EXPECT_EQ(info.city, 5);
        EXPECT_EQ(recent.Size(), 1);
        EXPECT_EQ(network.City(), 5u);
        EXPECT_EQ(index.EntryCount(), stations);
        EXPECT_TRUE(RepaintPending());
        headless.windows().pump();
    }
}

}  // namespace

// A save killed at any point leaves a registry file that opens and settings that load: every
// value is the one of the last save or of the one before, never damaged.
TEST(InitInfoKilled, SaveInterruptedByKillLeavesReadableSettings) {
    // A real SQLite file lets the parent and each forked child open the same store separately.
    TempFolder folder;
    const auto file = folder.path() / "registry.sqlite";
    struct Settings {
        std::int32_t city;
        const char* zoom;
        std::int16_t x, y;
    };
    // The first block stores saved[1], so the file holds a complete save before any child runs.
    const Settings saved[2] = {{1, "2", -100, 200}, {3, "4", 300, -400}};
    {
        std::string error;
        auto store = platform::SqliteRegistryStore::open(file, &error);
        ASSERT_NE(store, nullptr) << error;
        platform::Registry registry(*store, nullptr);
        CInitInfo info(registry);
        info.currentCity = saved[1].city;
        info.SetZoom(saved[1].zoom);
        info.x = saved[1].x;
        info.y = saved[1].y;
        info.Save();
    }
    // Each child saves saved[0] and saved[1] in turn without end. Waiting 20, 35, 50 and then 65
    // ms before SIGKILL moves the point in a save at which the kill lands.
    for (int round = 0; round < 4; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            auto store = platform::SqliteRegistryStore::open(file, &error);
            // _exit leaves the child without running the parent's test teardown; the parent's
            // WIFSIGNALED check then reports the exit status.
            if (store == nullptr) _exit(1);
            platform::Registry childRegistry(*store, nullptr);
            CInitInfo info(childRegistry);
            for (unsigned i = 0;; ++i) {
                const Settings& s = saved[i & 1];
                info.currentCity = s.city;
                info.SetZoom(s.zoom);
                info.x = s.x;
                info.y = s.y;
                info.Save();
            }
        }
        // Let the child save a few times, then kill it wherever it is.
        usleep(static_cast<useconds_t>(20000 + 15000 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);

        std::string error;
        auto store = platform::SqliteRegistryStore::open(file, &error);
        ASSERT_NE(store, nullptr) << error;
        platform::Registry registry(*store, nullptr);
        // Each field is checked on its own, so a mix of the two saves across fields passes as long
        // as no single value is damaged.
        CInitInfo info(registry);
        EXPECT_TRUE(info.city == saved[0].city || info.city == saved[1].city) << info.city;
        EXPECT_TRUE(info.zoom == saved[0].zoom || info.zoom == saved[1].zoom) << info.zoom;
        EXPECT_TRUE(info.x == saved[0].x || info.x == saved[1].x) << info.x;
        EXPECT_TRUE(info.y == saved[0].y || info.y == saved[1].y) << info.y;
    }
}
