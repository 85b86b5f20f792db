// Sounds played as content: StartSound tags of the timeline and the Sound class reach the host's
// sound operations with the character's description; headless, the host records what would play.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/sound_class.h"
#include "lumiq/lq_core.h"
#include "player/define_tags.h"
#include "player/host_shims.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/script_value.h"
#include "script_content.h"
#include "support/spent_net.h"

namespace {

using Traces = std::vector<std::string>;

std::vector<std::string> g_sounds;

constexpr uint16_t kTagDefineSound = 14;
constexpr uint16_t kTagStartSound = 15;
constexpr uint16_t kBeep = 7;

// DefineSound of `samples` samples: MP3, 11025 Hz, 16-bit, mono; the seek field, then two bytes.
std::vector<uint8_t> define_sound(uint16_t id, uint32_t samples) {
    std::vector<uint8_t> d = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x26};
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(samples >> (8 * i)));
    d.insert(d.end(), {0xFF, 0xFB, 0x10, 0x00});
    return d;
}

// StartSound with the SOUNDINFO flags (0x20 stop) and, with 0x04, a loop count.
std::vector<uint8_t> start_sound(uint16_t id, uint8_t flags, uint16_t loops = 0) {
    std::vector<uint8_t> d = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), flags};
    if (flags & 0x04) d.insert(d.end(), {static_cast<uint8_t>(loops), static_cast<uint8_t>(loops >> 8)});
    return d;
}

fixture::TagWriter library() {
    fixture::TagWriter t(8);
    t.tag(kTagDefineSound, define_sound(kBeep, 22050));
    t.define_shape_rect(8, fixture::TwipsRect{0, 20, 0, 20}, 1, 2, 3);
    t.export_assets({{kBeep, "beep"}, {8, "box"}});
    return t;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sounds.clear();
        lqCore* player = p_.player();
        player->callbacks.play_sound = [](lqCore*, const void* record) {
            const auto* s = static_cast<const HostSoundPlay*>(record);
            g_sounds.push_back("play " + std::to_string(s->sound_id) + " first " + std::to_string(s->first) +
                               " loops " + std::to_string(s->loops) + " " + std::to_string(s->sample_rate) + "Hz " +
                               std::to_string(s->bytes_per_sample) + "B codec " + std::to_string(s->codec) + " size " +
                               std::to_string(s->size));
            return 0;
        };
        player->callbacks.stop_sound = [](lqCore*, int32_t id, int32_t codec) {
            g_sounds.push_back("stop " + std::to_string(id) + " " + std::to_string(codec));
        };
    }
    fixture::ContentPlayer p_;
};

TEST_F(SoundTest, StartSoundTagsPlayAndStopTheCharacter) {
    fixture::TagWriter t = library();
    t.tag(kTagStartSound, start_sound(kBeep, 0x04, 3));
    t.tag(kTagStartSound, start_sound(kBeep, 0x20));
    ASSERT_EQ(p_.open(script_content::movie("trace(1);", 8, t.bytes())), 0);
    p_.step();
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"play 7 first 0 loops 3 11025Hz 2B codec 32 size 2", "stop 7 32"}));
    EXPECT_EQ(p_.player()->current_sound_id, -1);
}

// Pausing the player pauses its background sound and playing again restarts it: through the
// host's pause and resume entries when it has them, else by stopping every sound and starting the
// same sound again. A sound that would not loop is forgotten at the pause.
TEST_F(SoundTest, PlayRestartsTheBackgroundSoundAPausePaused) {
    struct Case {
        uint16_t loops;
        bool host_pauses;
        std::vector<std::string> after_pause;
        std::vector<std::string> after_play;
    };
    const std::string play3 = "play 7 first 0 loops 3 11025Hz 2B codec 32 size 2";
    const Case cases[] = {
        {3, false, {"stop -1 2147483647"}, {play3}},
        {1, false, {"stop -1 2147483647"}, {}},
        {3, true, {"pause"}, {"resume"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loops) + (c.host_pauses ? " host" : ""));
        fixture::ContentPlayer p;
        g_sounds.clear();
        lqCore* player = p.player();
        player->callbacks.play_sound = p_.player()->callbacks.play_sound;
        player->callbacks.stop_sound = p_.player()->callbacks.stop_sound;
        if (c.host_pauses) {
            FlCallbacks fl{};
            fl.fl_pausesound = [](lqCore*) { g_sounds.push_back("pause"); };
            fl.fl_resumesound = [](lqCore*) { g_sounds.push_back("resume"); };
            px_player_set_fl_callbacks(player, &fl);
        }
        fixture::TagWriter t = library();
        t.tag(kTagStartSound, start_sound(kBeep, 0x04, c.loops));
        ASSERT_EQ(p.open(script_content::movie("stop();", 8, t.bytes())), 0);
        ASSERT_EQ(px_player_play(player), 0);
        p.step();
        ASSERT_EQ(g_sounds, std::vector<std::string>{"play 7 first 0 loops " + std::to_string(c.loops) +
                                                     " 11025Hz 2B codec 32 size 2"});
        g_sounds.clear();
        ASSERT_EQ(px_player_pause(player), 0);
        EXPECT_EQ(g_sounds, c.after_pause);
        g_sounds.clear();
        ASSERT_EQ(px_player_play(player), 0);
        EXPECT_EQ(g_sounds, c.after_play);
    }
}

TEST_F(SoundTest, SoundObjectsPlayAttachedSoundsAndStopThem) {
    ASSERT_EQ(p_.open(script_content::movie(
                  "var s = new Sound(); trace(s.duration + ' ' + s.position + ' ' + s.getBytesTotal());"
                  "s.start(); s.attachSound('beep'); trace(s.duration);"
                  "s.start(); s.start(0, 3); s.stop('beep'); s.stop('box'); s.stop();",
                  8, library().bytes())),
              0);
    p_.step();
    EXPECT_EQ(p_.take_traces(), (Traces{"0 0 undefined", "2000"}));
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"play 7 first 255 loops 1 11025Hz 2B codec 32 size 2",
                                                  "play 7 first 255 loops 3 11025Hz 2B codec 32 size 2", "stop 7 32",
                                                  "stop -1 2147483647", "stop -1 2147483647"}));
}

// A linkage name is hashed once for the tables of every displayed movie, by a pass that looks at
// the CPU-time net: with no net a long name that no movie exports finds nothing and a short one its
// sound whatever its letter case; under a net already spent the hash of the long name ends at its
// first look and nothing is found.
TEST_F(SoundTest, TheExportLookupOfALongNameLooksAtTheNet) {
    ASSERT_EQ(p_.open(script_content::movie("trace(1);", 8, library().bytes())), 0);
    p_.step();
    const std::string long_name(size_t{1} << 20, 'b');
    struct Case {
        const char* name;
        bool spent;
        bool looked;    // the hash ran to its end
        int32_t sound;  // the id found, 0 for none
    };
    const Case cases[] = {
        {"BEEP", false, true, kBeep},
        {"box", false, true, 0},  // a shape, no sound
        {long_name.c_str(), false, true, 0},
        {long_name.c_str(), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name).substr(0, 8) + (c.spent ? " under a spent net" : ""));
        std::optional<fixture::SpentNet> net;
        if (c.spent) net.emplace(p_.player());
        SoundCharacter* sound = nullptr;
        MovieStream* owner = nullptr;
        EXPECT_EQ(sound_find_export(p_.player(), c.name, &sound, &owner), c.looked);
        net.reset();
        EXPECT_EQ(sound != nullptr ? sound->header.id : 0, c.sound);
    }
}

TEST_F(SoundTest, VolumeGoesThroughTheHost) {
    lqCore* player = p_.player();
    player->callbacks.set_volume = [](lqCore*, int32_t v) { g_sounds.push_back("volume " + std::to_string(v)); };
    player->callbacks.get_volume = [](lqCore*, int32_t, void* result) {
        value_set_int(static_cast<ScriptValue*>(result), 40);
    };
    ASSERT_EQ(p_.open(script_content::movie("var s = new Sound(); s.setVolume(70); trace(s.getVolume());", 8)), 0);
    p_.step();
    EXPECT_EQ(p_.take_traces(), Traces{"40"});
    EXPECT_EQ(g_sounds, std::vector<std::string>{"volume 70"});
}

// The movie that owns a bound sound goes first: the Sound object forgets the character with it.
TEST_F(SoundTest, ABoundSoundOutlivedByItsObjectIsForgotten) {
    ASSERT_EQ(
        p_.open(script_content::movie("_global.keep = new Sound(); keep.attachSound('beep');", 8, library().bytes())),
        0);
    p_.step();
    stage_destroy(p_.player()->stage);
    p_.player()->stage = nullptr;
}

}  // namespace
