// Key as content sees it on a player made through the function API: keys pressed through the
// player's key input reach Key.getCode, Key.getAscii and Key.isDown, translated through the key tables.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "classes/script_content.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"

namespace {

using Traces = std::vector<std::string>;

// A player made and driven through the function API with callbacks of its own, as a host does.
class ApiPlayer {
public:
    explicit ApiPlayer(const std::string& source) {
        PlayerCallbacks cb{};
        cb.alloc = [](void*, uint32_t size) { return std::malloc(size == 0 ? 1 : size); };
        cb.free = [](void*, void* block) { std::free(block); };
        cb.get_time = [](lqCore* p) { return static_cast<ApiPlayer*>(p->host_data)->now_; };
        cb.trace = [](void* host, uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
            if (std::strcmp(format, "<Trace> %s") == 0) {
                static_cast<ApiPlayer*>(host)->traces_.emplace_back(reinterpret_cast<const char*>(a0));
            }
        };
        player_ = px_player_new(this, 8u << 20, &cb);
        EXPECT_NE(player_, nullptr);
        content_ = script_content::movie(source);
        EXPECT_EQ(px_player_open_buffer(player_, content_.data(), static_cast<uint32_t>(content_.size()), 0), PX_OK);
        now_ += 100;
        EXPECT_EQ(px_player_process(player_), PX_OK);
        traces_.clear();
    }
    ~ApiPlayer() { px_player_delete(player_); }
    lqCore* get() const { return player_; }
    Traces take() { return std::exchange(traces_, {}); }

private:
    lqCore* player_ = nullptr;
    uint32_t now_ = 1000;
    std::vector<uint8_t> content_;
    Traces traces_;
};

// A Key listener that reports, at each key down, the last key's code and character and whether
// the keys LEFT (37), UP (38), the letter A (65) and 97 (lower case: not in the state index, so it
// reads the state kept under index 0) are down; isDown without a code gives undefined, which
// version-6 content shows as the empty text.
const char kListener[] =
    "Key.addListener({onKeyDown: function() {"
    "  trace(Key.getCode() + ' ' + Key.getAscii() + ' ' + Key.isDown(37) + ' ' + Key.isDown(38) + ' '"
    "        + Key.isDown(65) + ' ' + Key.isDown(97) + ' ' + Key.isDown() + ' ' + Key.isToggled(20));"
    "}});";

TEST(KeyInputTest, PressedKeysReachGetCodeGetAsciiAndIsDown) {
    struct Case {
        const char* name;
        std::vector<int32_t> held;  // engine key codes pressed before, still down
        int32_t key;                // the engine key code pressed last
        std::string expected;
    } cases[] = {
        {"lower-case letter", {}, 'a', "65 97 false false false false  false"},
        {"upper-case letter", {}, 'A', "65 65 false false true false  false"},
        {"left arrow", {}, 1, "37 0 true false false false  false"},
        {"up arrow with left held", {1}, 14, "38 0 true true false false  false"},
        {"tab", {}, 18, "9 9 false false false false  false"},
        {"escape", {}, 19, "27 27 false false false false  false"},
        {"delete", {}, 6, "46 127 false false false false  false"},
        {"question mark", {}, '?', "191 63 false false false false  false"},
        {"F1", {}, 192, "112 0 false false false false  false"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ApiPlayer p(kListener);
        for (int32_t held : k.held) px_player_key_down(p.get(), held);
        px_player_key_down(p.get(), k.key);
        const Traces traces = p.take();
        ASSERT_FALSE(traces.empty());
        EXPECT_EQ(traces.back(), k.expected);
    }
}

TEST(KeyInputTest, ReleasedKeysAreUpAgain) {
    ApiPlayer p("Key.addListener({onKeyUp: function() { trace(Key.isDown(37) + ' ' + Key.isDown(65)); }});");
    px_player_key_down(p.get(), 1);
    px_player_key_down(p.get(), 'A');
    EXPECT_EQ(px_player_key_up(p.get(), 1), PX_OK);
    EXPECT_EQ(p.take(), (Traces{"false true"}));
}

}  // namespace
