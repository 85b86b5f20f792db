// Bells: the ringtone scan, the device settings the bell obeys, the bell's calls into the MP3
// library (a recording fake), the loader, and our libSonavel.so playing a real MP3.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ArrivalAlarm.h"
#include "app/shell/BellPlayer.h"
#include "app/shell/RingtoneScan.h"
#include "app/shell/SonavelLibrary.h"
#include "platform/headless/headless_platform.h"
#include "platform/temp_folder.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;

// Creates the parent folders first, so a test can write straight into a nested path of a fresh
// temp folder. The bytes are written raw in binary mode, so an empty vector leaves an empty file,
// which the "empty.pkg" case relies on.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The one byte only makes the file exist; the scan cases depend on the names and kinds of the
// entries, not on their content.
void Touch(const fs::path& path) { WriteFile(path, {'x'}); }

// Silent MPEG-1 Layer III at 48 kHz, 32 kbit/s, mono: 96-byte frames of a header and all-zero
// side information and main data (global gain 0, no spectral values).
std::vector<std::uint8_t> SilentMp3(int frames) {
    // Each frame is the four header bytes followed by 92 zero bytes, 96 bytes in all.
    // SilentMp3(10) gives 960 bytes, which the real-library test expects to decode to roughly ten
    // frames of 1152 samples.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        const std::uint8_t header[] = {0xFF, 0xFB, 0x14, 0xC0};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        bytes.resize(bytes.size() + 92, 0);
    }
    return bytes;
}

// The folder where the tests expect the built libSonavel.so; SonavelTest::TearDown points the
// loader back here after each test.
fs::path PluginFolder() { return fs::path(LUMIQ_BINARY_DIR) / "app"; }

// Converts through the path's narrow string, so the library calls receive the host's UTF-8 path as
// UTF-16.
std::u16string U16(const fs::path& path) { return platform::utf8_to_utf16(path.string()); }

// Keeps only the file names, so list comparisons ignore display names, which the tests check
// separately.
std::vector<std::u16string> FileNames(const std::vector<RingtoneEntry>& list) {
    std::vector<std::u16string> names;
    for (const RingtoneEntry& e : list) names.push_back(e.fileName);
    return names;
}

// ---- ringtone scan -------------------------------------------------------------------------

TEST(RingtoneScan, OffersOnlyPlainPackageFilesOfTheFolderInNameOrder) {
    // Of the names created here, only b.pkg, A.PKG and two.parts.pkg may be offered. The ".PKG"
    // extension is accepted in upper case, while a backslash in the name, a 32-character name,
    // invalid UTF-8, a directory, a symlink, a FIFO and a file outside the folder are each
    // refused.
    TempFolder temp;
    const fs::path folder = temp.path() / "bells";
    Touch(folder / "b.pkg");
    Touch(folder / "A.PKG");
    Touch(folder / "two.parts.pkg");
    Touch(folder / "readme.pkg.txt");
    Touch(folder / "noextension");
    Touch(folder / "back\\slash.pkg");                    // a separator on the device
    Touch(folder / "abcdefghijklmnopqrstuvwxyz012.pkg");  // 32 characters: no room for the zero
    Touch(folder / std::string("bad\xFF.pkg"));           // no valid UTF-8
    fs::create_directories(folder / "folder.pkg");
    Touch(temp.path() / "outside.pkg");
    // The link points at a regular .pkg file outside the scanned folder, and the test expects it
    // left out of the list.
    fs::create_symlink(temp.path() / "outside.pkg", folder / "link.pkg");
    // A FIFO named like a package; the scan is expected to skip it.
    ASSERT_EQ(mkfifo((folder / "pipe.pkg").c_str(), 0600), 0);

    // The list is preseeded, so the scan appends after existing entries. Its return value counts
    // only the entries it added: 3 here, making the list size 4.
    std::vector<RingtoneEntry> list{{u"kept.pkg", u"kept"}};
    EXPECT_EQ(ScanRingtoneFolder(folder, list, 50), 3);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(FileNames(list), (std::vector<std::u16string>{u"kept.pkg", u"A.PKG", u"b.pkg", u"two.parts.pkg"}));
    // The display name is the file name up to its first dot, so "two.parts.pkg" shows as "two".
    EXPECT_EQ(list[1].displayName, u"A");
    EXPECT_EQ(list[3].displayName, u"two");
}

// With a limit of 2 and five files, the scan adds three entries and stops. A folder that does not
// exist adds nothing, returns 0 and leaves the earlier entries in place.
TEST(RingtoneScan, StopsOneEntryPastTheLimitAndToleratesAMissingFolder) {
    TempFolder temp;
    for (const char* name : {"1.pkg", "2.pkg", "3.pkg", "4.pkg", "5.pkg"}) Touch(temp.path() / name);
    std::vector<RingtoneEntry> list;
    EXPECT_EQ(ScanRingtoneFolder(temp.path(), list, 2), 3);
    EXPECT_EQ(FileNames(list), (std::vector<std::u16string>{u"1.pkg", u"2.pkg", u"3.pkg"}));
    EXPECT_EQ(ScanRingtoneFolder(temp.path() / "missing", list, 2), 0);
    EXPECT_EQ(list.size(), 3u);
}

TEST(RingtoneScan, ListOffersKnownBuiltinPackagesInListOrderThenTheStore) {
    TempFolder temp;
    // RingtoneHostFolder returns an optional that is dereferenced directly here; both folder
    // constants map under the given root.
    const fs::path windows = *RingtoneHostFolder(temp.path(), kBuiltinRingtoneFolder);
    const fs::path store = *RingtoneHostFolder(temp.path(), kStoreRingtoneFolder);
    EXPECT_EQ(store, temp.path() / "Velmar Store" / "VELMAR" / "Chimefold");
    // Rows 0 and 2 of the builtin table are used. The third is touched before the first, to show
    // that list order follows the table rather than creation order.
    const BuiltinRingtoneRow first = BuiltinRingtonePackages()[0];
    const BuiltinRingtoneRow third = BuiltinRingtonePackages()[2];
    Touch(windows / platform::utf16_to_utf8(third.fileName));
    Touch(windows / platform::utf16_to_utf8(first.fileName));
    Touch(windows / "Unlisted.pkg");
    Touch(store / "Jazz.Night.pkg");

    int builtIn = -1;
    // Only builtin files named in the table are offered, so Unlisted.pkg is ignored. builtIn
    // receives the number of builtin entries (2), and the store entries follow them.
    const std::vector<RingtoneEntry> list = LoadRingtoneList(temp.path(), &builtIn);
    EXPECT_EQ(builtIn, 2);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].fileName, first.fileName);
    EXPECT_EQ(list[0].displayName, first.displayName);
    EXPECT_EQ(list[1].fileName, third.fileName);
    EXPECT_EQ(list[2].fileName, u"Jazz.Night.pkg");
    EXPECT_EQ(list[2].displayName, u"Jazz");
}

// Backslash device paths map under the root only for .pkg files in the builtin or store folder.
// Bare folders, "..", forward slashes, other extensions, other folders, host-style paths and an
// unpaired surrogate are refused.
TEST(RingtoneScan, DevicePathsMapOnlyIntoTheRingtoneFolders) {
    const fs::path root = "/root/dev";
    EXPECT_EQ(RingtoneHostPath(root, u"\\Windows\\Bell.pkg"), root / "Windows" / "Bell.pkg");
    EXPECT_EQ(RingtoneHostPath(root, u"\\Velmar Store\\VELMAR\\Chimefold\\J.pkg"),
              root / "Velmar Store" / "VELMAR" / "Chimefold" / "J.pkg");
    for (const std::u16string_view refused :
         {u"\\Windows\\", u"\\Windows\\..\\..\\etc\\x.pkg", u"\\Windows\\a/../../x.pkg", u"\\Windows\\x.mp3",
          u"\\Other\\x.pkg", u"/etc/x.pkg", u"\\Windows\\\xD800x.pkg"}) {
        EXPECT_FALSE(RingtoneHostPath(root, refused).has_value()) << platform::utf16_to_utf8(refused);
    }
    // The explicit length of 16 keeps the embedded zero in the string; a constructor given only
    // the literal would stop at the zero and test a different path.
    const std::u16string withZero(u"\\Windows\\a\0b.pkg", 16);
    EXPECT_FALSE(RingtoneHostPath(root, withZero).has_value());
}

// ---- device settings -----------------------------------------------------------------------

class BellSettings : public ::testing::Test {
protected:
    // Writes an arbitrary type and byte count, so a test can check that readers reject values of
    // the wrong type or size. ASSERT_EQ inside a void helper only returns from the helper on
    // failure.
    void SetRaw(const char16_t* key, const char16_t* name, std::uint32_t type, std::vector<std::uint8_t> data) {
        platform::RegKey k = 0;
        ASSERT_EQ(registry().create_key(HKEY_CURRENT_USER, key, &k), platform::ERROR_SUCCESS);
        registry().set_value(k, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
        registry().close_key(k);
    }
    void SetString(const char16_t* key, const char16_t* name, std::u16string_view text) {
        platform::RegKey k = 0;
        ASSERT_EQ(registry().create_key(HKEY_CURRENT_USER, key, &k), platform::ERROR_SUCCESS);
        registry().set_string(k, name, text);
        registry().close_key(k);
    }
    void SetDword(const char16_t* key, const char16_t* name, std::uint32_t value) {
        platform::RegKey k = 0;
        ASSERT_EQ(registry().create_key(HKEY_CURRENT_USER, key, &k), platform::ERROR_SUCCESS);
        registry().set_dword(k, name, value);
        registry().close_key(k);
    }
    // Every write and read in these tests goes to the headless platform's registry, which is built
    // on this fixture's own temp folder.
    platform::Registry& registry() { return headless.registry(); }

    // Declared before headless, so the folder exists when the platform is constructed on its path
    // and is removed only after the platform is destroyed.
    TempFolder temp;
    platform::HeadlessPlatform headless{temp.path()};
};

// Only the exact, case-sensitive strings "*none*" and "*vibrate*" count as silent; an absent
// setting, an empty string or an overlong value does not.
TEST_F(BellSettings, RingerIsSilentOnlyForTheTwoSilentSounds) {
    EXPECT_FALSE(IsRingerSilent(registry()));  // no setting
    const struct {
        std::u16string sound;
        bool silent;
    } cases[] = {
        {u"*none*", true},
        {u"*vibrate*", true},
        {u"*NONE*", false},
        {u"Bell_Morning.pkg", false},
        {u"", false},
        // Longer than the 260 characters read: unreadable, so not silent.
        {u"*none*" + std::u16string(300, u' '), false},
    };
    for (const auto& c : cases) {
        SetString(kRingerSoundKey, kRingerSoundValue, c.sound);
        EXPECT_EQ(IsRingerSilent(registry()), c.silent) << platform::utf16_to_utf8(c.sound);
    }
    // The same value stored as a DWORD instead of a string is not read as a silent sound.
    SetDword(kRingerSoundKey, kRingerSoundValue, 0);
    EXPECT_FALSE(IsRingerSilent(registry()));
}

// Only a REG_DWORD of exactly four bytes is accepted. A four-byte REG_BINARY value, a two-byte
// DWORD and an eight-byte DWORD are all refused.
TEST_F(BellSettings, DeviceVolumeIsReadOnlyAsAFourByteDword) {
    std::uint32_t volume = 7;
    EXPECT_FALSE(ReadDeviceVolume(registry(), &volume));
    SetDword(kDeviceVolumeKey, kDeviceVolumeValue, 0x99999999u);
    ASSERT_TRUE(ReadDeviceVolume(registry(), &volume));
    EXPECT_EQ(volume, 0x99999999u);
    SetRaw(kDeviceVolumeKey, kDeviceVolumeValue, platform::REG_BINARY, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(ReadDeviceVolume(registry(), &volume));
    SetRaw(kDeviceVolumeKey, kDeviceVolumeValue, platform::REG_DWORD, {0xFF, 0xFF});
    EXPECT_FALSE(ReadDeviceVolume(registry(), &volume));
    SetRaw(kDeviceVolumeKey, kDeviceVolumeValue, platform::REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_FALSE(ReadDeviceVolume(registry(), &volume));

    // The device values 0x33333333 through 0xFFFFFFFF, in steps of 0x33333333, map to bell volumes
    // 1 to 5. Zero and any value off those steps map to 0.
    const std::pair<std::uint32_t, int> steps[] = {{0x33333333u, 1}, {0x66666666u, 2}, {0x99999999u, 3},
                                                   {0xCCCCCCCCu, 4}, {0xFFFFFFFFu, 5}, {0, 0},
                                                   {0x12345678u, 0}};
    for (const auto& [device, bell] : steps) EXPECT_EQ(BellVolumeForDeviceVolume(device), bell) << device;
}

// ---- the bell against a recording library --------------------------------------------------

class RecordingMp3Library : public CMp3Library {
public:
    // Open fails for failingPath or when loaded is false; the other calls fail only when loaded is
    // false. This lets a test simulate one unplayable file or a library that never loaded.
    std::int32_t Open(std::u16string_view path) override {
        calls.push_back(u"Open " + std::u16string(path));
        return path == failingPath || !loaded ? mp3drm::kFail : mp3drm::kOk;
    }
    std::int32_t OpenAlarmEdit(std::u16string_view path, std::int32_t volume) override {
        calls.push_back(u"OpenAlarmEdit " + std::u16string(path) + u" " +
                        platform::utf8_to_utf16(std::to_string(volume)));
        return loaded ? mp3drm::kOk : mp3drm::kFail;
    }
    std::int32_t Play(std::int32_t a, std::int32_t b) override {
        calls.push_back(u"Play " + platform::utf8_to_utf16(std::to_string(a) + "," + std::to_string(b)));
        return loaded ? mp3drm::kOk : mp3drm::kFail;
    }
    std::int32_t Stop() override {
        calls.push_back(u"Stop");
        return loaded ? mp3drm::kOk : mp3drm::kFail;
    }
    std::int32_t Close() override {
        calls.push_back(u"Close");
        return loaded ? mp3drm::kOk : mp3drm::kFail;
    }

    // Each call is recorded in order with its arguments, so tests compare whole call sequences.
    std::vector<std::u16string> calls;
    std::u16string failingPath;
    bool loaded = true;
};

// The device paths expected for list entries 0 and 1. With one builtin entry set in the
// constructor, Morning lives in the builtin folder and Jazz lives in the store folder.
constexpr char16_t kMorningPath[] = u"\\Windows\\Bell_Morning.pkg";
constexpr char16_t kJazzPath[] = u"\\Velmar Store\\VELMAR\\Chimefold\\Jazz.pkg";

class BellTest : public BellSettings {
protected:
    // The window is created with WindowProc and this fixture as its context, so messages posted by
    // the bell come back to it. A ringer sound that is not silent and the top device volume step
    // let requests play by default.
    BellTest() {
        alarm.SetRingtoneList({{u"Bell_Morning.pkg", u"Morning"}, {u"Jazz.pkg", u"Jazz"}}, 1);
        platform::WindowParams params;
        params.title = u"Subway";
        params.width = 240;
        params.height = 320;
        params.proc = &WindowProc;
        params.context = this;
        window = headless.windows().create_window(params);
        bell = std::make_unique<CBellPlayer>(headless.platform(), window, alarm, library,
                                             [this](std::u16string_view e) { events.emplace_back(e); });
        SetString(kRingerSoundKey, kRingerSoundValue, u"Bell_Morning.pkg");
        SetDword(kDeviceVolumeKey, kDeviceVolumeValue, 0xFFFFFFFFu);
    }

    // Routes the bell's state message to the bell and the library's state report to the real
    // library. The null checks cover messages that arrive after a reset, and the tests that never
    // create sonavel.
    static intptr_t WindowProc(void* context, platform::WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                               intptr_t lParam) {
        auto* self = static_cast<BellTest*>(context);
        if (message == kBellPlayerStateMessage && self->bell) self->bell->OnPlayerStateChanged();
        if (message == kSonavelStateReportMessage && self->sonavel) self->sonavel->OnStateReport(wParam, lParam);
        return 0;
    }

    // The calls of one started bell.
    std::vector<std::u16string> Started(std::u16string_view path, int volume) const {
        return {u"Stop", u"Close", u"Open " + std::u16string(path),
                u"OpenAlarmEdit " + std::u16string(path) + u" " + platform::utf8_to_utf16(std::to_string(volume)),
                u"Play 0,0"};
    }

    // These members are declared before bell, so bell is destroyed first and never outlives the
    // alarm, library or sonavel it was built on.
    CArrivalAlarm alarm{headless.platform()};
    RecordingMp3Library library;
    platform::WindowHandle window{};
    std::vector<std::u16string> events;
    std::unique_ptr<CSonavelMp3Library> sonavel;
    std::unique_ptr<CBellPlayer> bell;
};

// Request index 2 plays list entry 1, Jazz, and BellIndex reports 1. Nothing reaches the library
// at 99 ms; the start happens on the 100th millisecond.
TEST_F(BellTest, RequestStartsTheBellAfter100msAndReportsTheEndToContent) {
    EXPECT_TRUE(bell->RequestBell(2, 4, u"main"));
    headless.advance(99);
    EXPECT_TRUE(library.calls.empty());
    headless.advance(1);
    EXPECT_EQ(library.calls, Started(kJazzPath, 4));
    EXPECT_TRUE(bell->IsPlaying());
    EXPECT_EQ(bell->BellIndex(), 1);
    // A nonzero value means the bell is watching the library's state key.
    ASSERT_NE(bell->PlayerNotification(), 0u);
    headless.advance(1000);
    EXPECT_EQ(library.calls.size(), 5u);  // the start timer ran once

    // The library's state changes: the content hears both finished events, once.
    SetDword(kSonavelStateKey, kSonavelIsPlayingValue, 0);
    headless.windows().pump();
    EXPECT_EQ(events, (std::vector<std::u16string>{u"ALARM_BELL_PLAY_FINISHED", u"VIBE_BELL_PLAY_FINISHED"}));
    EXPECT_EQ(bell->PlayerNotification(), 0u);
    SetDword(kSonavelStateKey, kSonavelIsPlayingValue, 1);
    headless.windows().pump();
    EXPECT_EQ(events.size(), 2u);
}

// Request indexes are 1-based here: 2 plays Jazz, while 0, negative and past-the-list indexes fall
// back to Morning. A volume outside 0..5 becomes 2. Only on the bell screen does a recognised
// device step replace the requested volume.
TEST_F(BellTest, RequestAnswersAndPlaysByTheDeviceSettings) {
    const struct {
        const char* name;
        int index;
        int volume;
        const char16_t* screen;
        std::u16string sound;
        std::uint32_t deviceVolume;  // 0xDEAD: no setting
        bool answer;
        const char16_t* playedPath;  // null: nothing plays
        int playedVolume;
    } cases[] = {
        {"plain", 1, 3, u"main", u"Bell", 0xFFFFFFFFu, true, kMorningPath, 3},
        {"index 0 plays the first", 0, 3, u"main", u"Bell", 0xFFFFFFFFu, true, kMorningPath, 3},
        {"index past the list plays the first", 3, 3, u"main", u"Bell", 0xFFFFFFFFu, true, kMorningPath, 3},
        {"negative index", -5, 3, u"main", u"Bell", 0xFFFFFFFFu, true, kMorningPath, 3},
        {"volume outside 0..5 becomes 2", 2, 9, u"main", u"Bell", 0xFFFFFFFFu, true, kJazzPath, 2},
        {"bell screen takes the device step", 2, 1, kBellScreenId, u"Bell", 0x99999999u, true, kJazzPath, 3},
        {"bell screen, unknown step keeps the request", 2, 1, kBellScreenId, u"Bell", 0x12345678u, true, kJazzPath, 1},
        {"other screen ignores the step", 2, 1, u"main", u"Bell", 0x99999999u, true, kJazzPath, 1},
        {"vibrate", 2, 3, u"main", u"*vibrate*", 0xFFFFFFFFu, false, nullptr, 0},
        {"none", 2, 3, u"main", u"*none*", 0xFFFFFFFFu, false, nullptr, 0},
        {"device volume 0", 2, 3, u"main", u"Bell", 0, false, nullptr, 0},
        {"no device volume", 2, 3, u"main", u"Bell", 0xDEAD, false, nullptr, 0},
    };
    // Each case rewrites the ringer sound and the device volume; the 0xDEAD marker deletes the
    // value instead of writing it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetString(kRingerSoundKey, kRingerSoundValue, c.sound);
        platform::RegKey k = 0;
        registry().create_key(HKEY_CURRENT_USER, kDeviceVolumeKey, &k);
        if (c.deviceVolume == 0xDEAD) {
            registry().delete_value(k, kDeviceVolumeValue);
        } else {
            registry().set_dword(k, kDeviceVolumeValue, c.deviceVolume);
        }
        registry().close_key(k);
        library.calls.clear();

        // On a refused request, the delayed start only stops and closes the library and opens
        // nothing.
        EXPECT_EQ(bell->RequestBell(c.index, c.volume, c.screen), c.answer);
        headless.advance(kBellStartDelayMs);
        if (c.playedPath != nullptr) {
            EXPECT_EQ(library.calls, Started(c.playedPath, c.playedVolume));
        } else {
            EXPECT_EQ(library.calls, (std::vector<std::u16string>{u"Stop", u"Close"}));
        }
        // Stopping between cases makes each case start from an idle bell.
        bell->StopBell();
    }
}

// Jazz fails to open, so the bell opens Morning once and plays it. When Morning is itself the
// failing path, it is tried twice, as the request and as the fallback, and then nothing is edited
// or played.
TEST_F(BellTest, UnplayableRingtoneFallsBackOnceToTheFirst) {
    library.failingPath = kJazzPath;
    bell->RequestBell(2, 3, u"main");
    headless.advance(kBellStartDelayMs);
    EXPECT_EQ(library.calls,
              (std::vector<std::u16string>{u"Stop", u"Close", u"Open " + std::u16string(kJazzPath),
                                           u"Open " + std::u16string(kMorningPath),
                                           u"OpenAlarmEdit " + std::u16string(kMorningPath) + u" 3", u"Play 0,0"}));

    // When the first cannot be opened either, nothing plays.
    library.calls.clear();
    library.failingPath = kMorningPath;
    bell->RequestBell(1, 3, u"main");
    headless.advance(kBellStartDelayMs);
    EXPECT_EQ(library.calls, (std::vector<std::u16string>{u"Stop", u"Close", u"Open " + std::u16string(kMorningPath),
                                                          u"Open " + std::u16string(kMorningPath)}));
}

// With the library not loaded, the request is still accepted, but the failed open leaves nothing
// playing and no watch. A later state change therefore raises no events.
TEST_F(BellTest, MissingLibraryStillAnswersOkButNothingPlaysOrFinishes) {
    library.loaded = false;
    EXPECT_TRUE(bell->RequestBell(1, 3, u"main"));
    headless.advance(kBellStartDelayMs);
    EXPECT_FALSE(bell->IsPlaying());
    EXPECT_EQ(bell->PlayerNotification(), 0u);
    SetDword(kSonavelStateKey, kSonavelIsPlayingValue, 0);
    headless.windows().pump();
    EXPECT_TRUE(events.empty());
}

// StopBell closes the library and ends the watch, so the later IsPlaying 0 write raises nothing.
TEST_F(BellTest, StopBellEndsTheWatchSoNoFinishedEventsFollow) {
    bell->RequestBell(1, 3, u"main");
    headless.advance(kBellStartDelayMs);
    ASSERT_NE(bell->PlayerNotification(), 0u);
    library.calls.clear();
    bell->StopBell();
    EXPECT_EQ(library.calls, (std::vector<std::u16string>{u"Stop", u"Close"}));
    EXPECT_EQ(bell->PlayerNotification(), 0u);
    SetDword(kSonavelStateKey, kSonavelIsPlayingValue, 0);
    headless.windows().pump();
    EXPECT_TRUE(events.empty());
}

// The bell is destroyed inside the 100 ms start delay. Advancing past twice the delay shows that
// its pending start never reaches the library.
TEST_F(BellTest, DestroyedBellLeavesNoTimerBehind) {
    bell->RequestBell(1, 3, u"main");
    bell.reset();
    headless.advance(kBellStartDelayMs * 2);
    EXPECT_TRUE(library.calls.empty());
}

// ---- the loader and the real library -------------------------------------------------------

class SonavelTest : public ::testing::Test {
protected:
    // Selects SDL's dummy audio driver, so any SDL audio the library opens runs without sound
    // hardware.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    // Unloads the library and reconfigures the loader without a debug sink. This stops the next
    // test from inheriting a loaded library or a pointer to this fixture's debug object, which is
    // destroyed with the fixture.
    void TearDown() override {
        UnloadSonavel();
        ConfigureSonavel(PluginFolder(), nullptr);
    }
    TempFolder temp;
    platform::RecordingDebugOutput debug;
};

TEST_F(SonavelTest, MissingLibraryOrEntriesFailEveryCallCleanly) {
    const fs::path fakeRoot = temp.path() / "fake";
    // Each folder (absent, relative, empty) fails to load, logs the failure message as its first
    // debug line, and makes every call wrapper return kFail. The recorded line lacks the message's
    // trailing CRLF, hence the "\r\n" appended below.
    for (const fs::path& folder : {temp.path() / "nothing-here", fs::path("app"), fs::path()}) {
        ConfigureSonavel(folder, &debug);
        debug.clear();
        EXPECT_EQ(SonavelDLL_LoadLibrary(), nullptr) << folder;
        EXPECT_FALSE(IsSonavelLoaded());
        ASSERT_FALSE(debug.lines().empty());
        EXPECT_EQ(debug.lines()[0] + "\r\n", kSonavelLoadFailedMessage);
        EXPECT_EQ(CallMP3DRM_Open(u"/x.pkg"), mp3drm::kFail);
        EXPECT_EQ(CallMP3DRM_OpenAlarmEdit(u"/x.pkg", 3), mp3drm::kFail);
        EXPECT_EQ(CallMP3DRM_Play(0, 0), mp3drm::kFail);
        EXPECT_EQ(CallMP3DRM_Stop(), mp3drm::kFail);
        EXPECT_EQ(CallMP3DRM_Close(), mp3drm::kFail);
    }

    // A shared library of that name without the entries: loaded, but every call fails.
    const char* candidates[] = {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"};
    // The zlib copy is saved under the library's file name, so loading succeeds but no MP3 entry
    // point resolves. If both candidate paths exist, the later one is used.
    fs::path donor;
    for (const char* c : candidates) {
        if (fs::exists(c)) donor = c;
    }
    ASSERT_FALSE(donor.empty());
    fs::create_directories(fakeRoot);
    fs::copy_file(donor, fakeRoot / mp3drm::kLibraryFileName);
    ConfigureSonavel(fakeRoot, &debug);
    ASSERT_NE(SonavelDLL_LoadLibrary(), nullptr);
    EXPECT_TRUE(IsSonavelLoaded());
    EXPECT_EQ(CallMP3DRM_Open(u"/x.pkg"), mp3drm::kFail);
    EXPECT_EQ(CallMP3DRM_Play(0, 0), mp3drm::kFail);
    EXPECT_EQ(CallMP3DRM_SetStateListener(nullptr, nullptr), mp3drm::kFail);
    UnloadSonavel();
    EXPECT_FALSE(IsSonavelLoaded());
}

// The listener appends under the mutex and notifies, so reports pushed from a playback thread
// become visible to WaitForEnd.
struct EndWaiter {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> reports;
    static void Listener(void* user, std::int32_t playing) {
        auto* self = static_cast<EndWaiter*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->reports.push_back(playing);
        self->changed.notify_all();
    }
    // Returns true as soon as any report has arrived, or false once the 20-second wait runs out.
    bool WaitForEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        // A bound on a hang, not a speed goal: the sound lasts a quarter of a second.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return !reports.empty(); });
    }
};

// Play fails before any open, and OpenAlarmEdit refuses volume 6. A full play reports 0 exactly
// once at its end. After Close, Play fails again.
TEST_F(SonavelTest, PluginPlaysATinyMp3ToItsEndAndRefusesBadFiles) {
    ConfigureSonavel(PluginFolder(), &debug);
    ASSERT_NE(SonavelDLL_LoadLibrary(), nullptr) << "libSonavel.so is built into " << PluginFolder();

    const fs::path good = temp.path() / "good.pkg";
    WriteFile(good, SilentMp3(10));
    EXPECT_EQ(CallMP3DRM_Play(0, 0), mp3drm::kFail);  // nothing open yet
    ASSERT_EQ(CallMP3DRM_Open(U16(good)), mp3drm::kOk);
    ASSERT_EQ(CallMP3DRM_OpenAlarmEdit(U16(good), 3), mp3drm::kOk);
    EXPECT_EQ(CallMP3DRM_OpenAlarmEdit(U16(good), 6), mp3drm::kInvalidArg);

    EndWaiter waiter;
    ASSERT_EQ(CallMP3DRM_SetStateListener(&EndWaiter::Listener, &waiter), mp3drm::kOk);
    ASSERT_EQ(CallMP3DRM_Play(0, 0), mp3drm::kOk);
    EXPECT_TRUE(waiter.WaitForEnd());
    EXPECT_EQ(waiter.reports, std::vector<int>{0});
    EXPECT_EQ(CallMP3DRM_Stop(), mp3drm::kOk);
    // Stopping in the middle ends quietly.
    ASSERT_EQ(CallMP3DRM_Play(0, 0), mp3drm::kOk);
    EXPECT_EQ(CallMP3DRM_Stop(), mp3drm::kOk);
    EXPECT_EQ(CallMP3DRM_SetStateListener(nullptr, nullptr), mp3drm::kOk);
    EXPECT_EQ(CallMP3DRM_Close(), mp3drm::kOk);
    EXPECT_EQ(CallMP3DRM_Play(0, 0), mp3drm::kFail);

    std::vector<std::uint8_t> garbage(4000);
    // Fills the 4000 bytes with the 11-character text repeated, a file with no MP3 frames in it.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>("not an mp3 "[i % 11]);
    const std::vector<std::uint8_t> full = SilentMp3(1);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"empty.pkg", {}},
        {"header-only.pkg", {full.begin(), full.begin() + 4}},
        {"half-frame.pkg", {full.begin(), full.begin() + 40}},
        {"garbage.pkg", garbage},
    };
    // Each bad file fails to open and leaves nothing open, so Play fails too.
    for (const auto& b : bad) {
        WriteFile(temp.path() / b.name, b.bytes);
        EXPECT_NE(CallMP3DRM_Open(U16(temp.path() / b.name)), mp3drm::kOk) << b.name;
        EXPECT_EQ(CallMP3DRM_Play(0, 0), mp3drm::kFail) << b.name;
    }
    // Opening a FIFO must fail without blocking, since no writer ever opens the pipe.
    ASSERT_EQ(mkfifo((temp.path() / "pipe.pkg").c_str(), 0600), 0);
    EXPECT_NE(CallMP3DRM_Open(U16(temp.path() / "pipe.pkg")), mp3drm::kOk);  // and does not block
    // A directory, a missing file, an empty path and an unpaired surrogate each fail to open. An
    // embedded zero is singled out as kInvalidArg.
    EXPECT_NE(CallMP3DRM_Open(U16(temp.path())), mp3drm::kOk);
    EXPECT_NE(CallMP3DRM_Open(U16(temp.path() / "missing.pkg")), mp3drm::kOk);
    EXPECT_NE(CallMP3DRM_Open(u""), mp3drm::kOk);
    EXPECT_NE(CallMP3DRM_Open(std::u16string(u"/tmp/\xDC00.pkg")), mp3drm::kOk);
    EXPECT_EQ(CallMP3DRM_Open(std::u16string(U16(good) + u'\0' + u"x")), mp3drm::kInvalidArg);
}

// The whole road: a ringtone of the device folder plays through the real library onto the
// platform's sound output; once its length has passed on the virtual clock, the library's end
// report becomes "IsPlaying" 0 and the content's finished events.
TEST_F(BellTest, RealLibraryBellPlaysOnTheSoundOutputAndEndsWithTheFinishedEvents) {
    // The loader logs to the platform's debug output. A silent ten-frame MP3 stands in the builtin
    // folder under the temp root, which is also the root CSonavelMp3Library maps device paths
    // into. The bell is rebuilt on the real library.
    ConfigureSonavel(PluginFolder(), &headless.debug());
    WriteFile(*RingtoneHostFolder(temp.path(), kBuiltinRingtoneFolder) / "Bell_Morning.pkg", SilentMp3(10));
    sonavel = std::make_unique<CSonavelMp3Library>(headless.platform(), window, temp.path());
    bell = std::make_unique<CBellPlayer>(headless.platform(), window, alarm, *sonavel,
                                         [this](std::u16string_view e) { events.emplace_back(e); });

    ASSERT_TRUE(bell->RequestBell(1, 5, u"main"));
    headless.advance(kBellStartDelayMs);
    ASSERT_TRUE(bell->IsPlaying());
    // The headless audio records each sound it is given; the rate and channel count come from the
    // MP3 frames.
    ASSERT_EQ(headless.audio().played().size(), 1u);
    const platform::PlayedSound& sound = headless.audio().played()[0];
    EXPECT_EQ(sound.rate, 48000);
    EXPECT_EQ(sound.channels, 1);
    // Ten frames of 1152 samples, less what the decoder holds back at the start.
    EXPECT_GT(sound.samples.size(), 9u * 1152);
    EXPECT_LE(sound.samples.size(), 10u * 1152);
    // While the sound plays, the library's state key holds IsPlaying 1.
    std::uint32_t isPlaying = 0;
    ASSERT_EQ(registry().get_dword(HKEY_CURRENT_USER, kSonavelStateKey, kSonavelIsPlayingValue, &isPlaying),
              platform::ERROR_SUCCESS);
    EXPECT_EQ(isPlaying, 1u);

    // audio_duration_ms turns the sample count at the given rate into milliseconds. One
    // millisecond short of that, no event has been raised; the last millisecond ends the output,
    // and the end flows through IsPlaying 0 and the watch into both events.
    headless.advance(platform::audio_duration_ms(sound.samples.size(), sound.rate) - 1);
    headless.windows().pump();
    EXPECT_TRUE(events.empty());
    headless.advance(1);
    headless.windows().pump();
    EXPECT_EQ(events, (std::vector<std::u16string>{u"ALARM_BELL_PLAY_FINISHED", u"VIBE_BELL_PLAY_FINISHED"}));
    registry().get_dword(HKEY_CURRENT_USER, kSonavelStateKey, kSonavelIsPlayingValue, &isPlaying);
    EXPECT_EQ(isPlaying, 0u);

    // A bell stopped before its end stops the output and reports no end.
    events.clear();
    // A second play adds a second recorded sound. StopBell raises the output's stop count and
    // leaves nothing playing, and two seconds later no events have appeared.
    bell->RequestBell(1, 5, u"main");
    headless.advance(kBellStartDelayMs);
    ASSERT_EQ(headless.audio().played().size(), 2u);
    const int stops = headless.audio().stops();
    bell->StopBell();
    EXPECT_GT(headless.audio().stops(), stops);
    EXPECT_FALSE(headless.audio().playing());
    headless.advance(2000);
    headless.windows().pump();
    EXPECT_TRUE(events.empty());

    // A ringtone path outside the folders never reaches the library.
    EXPECT_EQ(sonavel->Open(u"\\Windows\\..\\x.pkg"), mp3drm::kFail);
    // The bell is reset before sonavel because it holds a reference to it; the library is unloaded
    // last.
    bell.reset();
    sonavel.reset();
    UnloadSonavel();
}

// The library refuses an output without its calls, and an end report with nothing playing on
// the output reaches no listener.
TEST_F(SonavelTest, AnOutputNeedsBothCallsAndAnEndIsReportedOnlyForASoundPlaying) {
    // An output whose calls are all null is refused with kInvalidArg. OutputEnded with nothing
    // playing returns kOk but never calls the listener.
    ConfigureSonavel(PluginFolder(), &debug);
    const Mp3DrmAudioOutput missing{nullptr, nullptr, nullptr};
    EXPECT_EQ(CallMP3DRM_SetAudioOutput(&missing), mp3drm::kInvalidArg);
    EndWaiter waiter;
    ASSERT_EQ(CallMP3DRM_SetStateListener(&EndWaiter::Listener, &waiter), mp3drm::kOk);
    EXPECT_EQ(CallMP3DRM_OutputEnded(), mp3drm::kOk);
    EXPECT_TRUE(waiter.reports.empty());
    EXPECT_EQ(CallMP3DRM_SetStateListener(nullptr, nullptr), mp3drm::kOk);
}

}  // namespace
