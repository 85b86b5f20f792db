// The platform's sound files and device settings: WAV files read as the touch-sound player
// takes them (bad files refused, never over-read), the player's confinement to the program's
// system folder, and the settings a fresh device comes with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device_settings.h"
#include "platform/headless/headless_platform.h"
#include "platform/temp_folder.h"
#include "platform/touch_sound.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Appends the low bytes of value, least significant first, as RIFF stores integers; Put(out, 16,
// 4) appends 0x10, 0, 0, 0.
void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The defaults describe a valid mono 16-bit PCM file of four samples at 8000 Hz, and each case
// changes one field.
struct WavParts {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    std::vector<int16_t> samples = {100, -200, 300, -400};
    uint32_t data_size_delta = 0;  // added to the data chunk's stated size
    bool extra_chunk = false;      // an odd-sized chunk before "fmt "
};

// Builds an optional LIST chunk, a 16-byte fmt chunk and a data chunk, then wraps them in the RIFF
// header. The byte rate always assumes 2 bytes per sample, so changing bits alters only the block
// align and the stated width.
std::vector<uint8_t> Wav(const WavParts& p) {
    std::vector<uint8_t> body;
    if (p.extra_chunk) {
        body.insert(body.end(), {'L', 'I', 'S', 'T'});
        // The stated size is 3 but 4 bytes follow, so a reader must round odd sizes up to reach
        // "fmt ".
        Put(body, 3, 4);
        body.insert(body.end(), {'a', 'b', 'c', 0});  // padded to an even size
    }
    body.insert(body.end(), {'f', 'm', 't', ' '});
    Put(body, 16, 4);
    Put(body, p.format, 2);
    Put(body, p.channels, 2);
    Put(body, p.rate, 4);
    Put(body, p.rate * p.channels * 2, 4);
    Put(body, p.channels * p.bits / 8u, 2);
    Put(body, p.bits, 2);
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    // The sum wraps modulo 2^32: four samples with delta 0xFFFFFF00 state 0xFFFFFF08 bytes, far
    // past the file's end.
    Put(body, static_cast<uint32_t>(p.samples.size() * 2) + p.data_size_delta, 4);
    for (const int16_t s : p.samples) Put(body, static_cast<uint16_t>(s), 2);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts "WAVE" plus the body, that is, the file's length minus 8.
    Put(out, static_cast<uint32_t>(body.size() + 4), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Stereo with four samples is two frames. "data cut short" states 1000 bytes too many yet still
// keeps the two frames present. "odd data size" states 7 bytes for 6 and reads 3 samples.
TEST(WavFiles, ReadsSixteenBitPcmAndRefusesEverythingElse) {
    const struct {
        const char* name;
        WavParts parts;
        bool ok;
        size_t samples;
    } cases[] = {
        {"mono", {}, true, 4},
        {"stereo", {.channels = 2}, true, 4},
        {"a padded chunk first", {.extra_chunk = true}, true, 4},
        {"data cut short keeps whole frames", {.channels = 2, .data_size_delta = 1000}, true, 4},
        {"odd data size", {.samples = {1, 2, 3}, .data_size_delta = 1}, true, 3},
        {"float", {.format = 3}, false, 0},
        {"8-bit", {.bits = 8}, false, 0},
        {"three channels", {.channels = 3}, false, 0},
        {"no samples", {.samples = {}}, false, 0},
        {"rate 0", {.rate = 0}, false, 0},
        {"stated size near 4 GiB", {.data_size_delta = 0xFFFFFF00u}, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PcmSound sound;
        const std::vector<uint8_t> bytes = Wav(c.parts);
        ASSERT_EQ(read_wav(bytes, &sound), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(sound.samples.size(), c.samples);
        // Matching the first sample checks the byte order as well as the count.
        EXPECT_EQ(sound.samples[0], c.parts.samples[0]);
        EXPECT_EQ(sound.rate, static_cast<int32_t>(c.parts.rate));
        EXPECT_EQ(sound.channels, c.parts.channels);
    }
    // Every cut of a good file reads whole frames or nothing, and never past its end (the
    // sanitizer watches each exact-size copy).
    const std::vector<uint8_t> good = Wav({.extra_chunk = true});
    // Every prefix of the good file is tried, from empty up to one byte short. The samples end the
    // file, so any cut loses part of the last one, and at most 3 samples can survive.
    for (size_t size = 0; size < good.size(); ++size) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        PcmSound sound;
        if (read_wav(cut, &sound)) {
            EXPECT_LT(sound.samples.size(), 4u) << size;
        }
    }
    PcmSound sound;
    std::vector<uint8_t> garbage = Wav({});
    // Breaks the "RIFF" tag, leaving the rest of the file intact.
    garbage[0] = 'X';
    EXPECT_FALSE(read_wav(garbage, &sound));
    // A chunk claiming more than the file holds, before the data: refused.
    std::vector<uint8_t> huge = Wav({.extra_chunk = true});
    // Bytes 16 to 19 are the LIST chunk's size, after "RIFF", the RIFF size, "WAVE" and "LIST"; it
    // now states 0xFFFFFFFF.
    huge[16] = 0xFF;
    huge[17] = 0xFF;
    huge[18] = 0xFF;
    huge[19] = 0xFF;
    EXPECT_FALSE(read_wav(huge, &sound));
}

TEST(WavFiles, ThePlayerPlaysOnlyFilesOfTheSystemFolder) {
    TempFolder temp;
    fs::create_directories(temp.path() / "Windows");
    const std::vector<uint8_t> wav = Wav({});
    for (const fs::path& file : {temp.path() / "Windows" / "tick.wav", temp.path() / "outside.wav"}) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    // A link inside Windows whose target lies outside; it must be refused below.
    fs::create_symlink(temp.path() / "outside.wav", temp.path() / "Windows" / "link.wav");
    // Opening a FIFO to read would wait for a writer, so the player must refuse it.
    ASSERT_EQ(mkfifo((temp.path() / "Windows" / "pipe.wav").c_str(), 0600), 0);

    RecordingAudioOutput output;
    // The player is rooted at the temp folder, so "\\Windows\\tick.wav" names
    // temp/Windows/tick.wav.
    WavSoundPlayer player(temp.path(), output);
    EXPECT_TRUE(player.play_sound(u"\\Windows\\tick.wav", SND_ASYNC));
    ASSERT_EQ(output.played().size(), 1u);
    EXPECT_EQ(output.played()[0].samples, (std::vector<int16_t>{100, -200, 300, -400}));
    // The refused paths are: escapes by "..", with either separator; the link; the pipe; a missing
    // file; another folder; an absolute Unix path; the folder itself; a lone surrogate; and a name
    // whose explicit length keeps an embedded NUL and what follows it.
    for (const std::u16string& refused :
         {std::u16string(u"\\Windows\\..\\outside.wav"), std::u16string(u"\\Windows\\link.wav"),
          std::u16string(u"\\Windows\\pipe.wav"), std::u16string(u"\\Windows\\missing.wav"),
          std::u16string(u"\\Windows\\a/../../outside.wav"), std::u16string(u"\\Other\\tick.wav"),
          std::u16string(u"/tmp/tick.wav"), std::u16string(u"\\Windows\\"), std::u16string(u"\\Windows\\\xD800.wav"),
          std::u16string(u"\\Windows\\tick.wav\0x", 20)}) {
        EXPECT_FALSE(player.play_sound(refused, SND_ASYNC));
    }
    // None of the refused calls reached the output.
    EXPECT_EQ(output.played().size(), 1u);
    // When the output fails, play_sound reports false even for an accepted file.
    output.result = false;
    EXPECT_FALSE(player.play_sound(u"\\Windows\\tick.wav", SND_ASYNC));
}

TEST(DeviceSettings, AFreshDeviceGetsItsSettingsAndAUsersSettingsStay) {
    HeadlessPlatform fresh;
    seed_device_settings(fresh.registry());
    const struct {
        const char16_t* key;
        const char16_t* name;
        uint32_t value;
    } defaults[] = {
        {kDeviceVolumeKey, kDeviceVolumeValue, kDefaultDeviceVolume},
        {kTouchSettingsKey, kTouchSoundOnValue, 1},
        {kTouchSettingsKey, kTouchEventValue, 1},
        {kTouchSettingsKey, kTouchVibeOnValue, 0},
        {kTouchSettingsKey, kTouchVibeStrengthValue, 2},
    };
    for (const auto& d : defaults) {
        // The sentinel makes a get_dword that succeeds without writing fail the value check.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(fresh.registry().get_dword(HKEY_CURRENT_USER, d.key, d.name, &value), ERROR_SUCCESS);
        EXPECT_EQ(value, d.value);
    }

    // A volume the user set (even to nothing) and a value of another type are kept.
    HeadlessPlatform used;
    // The user's volume of 0 and a string touch-sound value are written before seeding.
    RegKey key = 0;
    ASSERT_EQ(used.registry().create_key(HKEY_CURRENT_USER, kDeviceVolumeKey, &key), ERROR_SUCCESS);
    used.registry().set_dword(key, kDeviceVolumeValue, 0);
    used.registry().close_key(key);
    ASSERT_EQ(used.registry().create_key(HKEY_CURRENT_USER, kTouchSettingsKey, &key), ERROR_SUCCESS);
    used.registry().set_string(key, kTouchSoundOnValue, u"on");
    used.registry().close_key(key);
    seed_device_settings(used.registry());
    uint32_t volume = 7;
    EXPECT_EQ(used.registry().get_dword(HKEY_CURRENT_USER, kDeviceVolumeKey, kDeviceVolumeValue, &volume),
              ERROR_SUCCESS);
    EXPECT_EQ(volume, 0u);
    uint32_t sound = 0;
    // The value is still not a DWORD, so seeding did not overwrite a value of another type.
    EXPECT_NE(used.registry().get_dword(HKEY_CURRENT_USER, kTouchSettingsKey, kTouchSoundOnValue, &sound),
              ERROR_SUCCESS);
}

}  // namespace
