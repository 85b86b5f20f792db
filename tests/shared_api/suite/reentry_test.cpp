// Calls a host makes from inside the engine (a native function content calls) through the shared
// library: the calls that would re-enter the content are refused, events nest, and a pause or a
// deletion asked for there waits for the outermost call.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// What the native does when content calls it; its answers are kept for the test.
int32_t (*g_inside)(lqCore*) = nullptr;
std::vector<int32_t> g_answers;
std::vector<int32_t> g_notified;

void hook(lqCore* player, PXSObject*, int32_t, PXSValue*, PXSValue*) { g_answers.push_back(g_inside(player)); }

// Frame 1 calls the host's native hook().
std::vector<uint8_t> calling_movie() {
    ActionAssembler a;
    a.push({PushValue::integer(0), PushValue::string("hook")}).op("CallFunction").op("Pop").end();
    return movie(a.bytes());
}

void install_hook(lqCore* player) {
    PXSObject* global = PXS_GetGlobalObject(player);
    PXSObject_unref(PXS_DefineFunction(player, global, "hook", hook));
    PXSObject_unref(global);
}

TEST(ExportedReentry, CallsThatWouldReenterTheContentAreRefused) {
    struct Case {
        const char* name;
        int32_t (*inside)(lqCore*);
        int32_t answer;
    } cases[] = {
        {"px_player_process", px_player_process, PX_REENTERED},
        {"lqCore_process", lqCore_process, PX_REENTERED},
        {"px_player_key_down", [](lqCore* p) { return px_player_key_down(p, 'A'); }, PX_REENTERED},
        {"px_player_mouse_press", [](lqCore* p) { return px_player_mouse_press(p, 1, 1); }, PX_REENTERED},
        {"px_player_close", px_player_close, PX_REENTERED},
        {"px_player_rewind", px_player_rewind, PX_REENTERED},
        {"px_player_open_buffer", [](lqCore* p) { return px_player_open_buffer(p, g_host->content.data(), 16, 1); },
         PX_REENTERED},
        {"an event nobody listens to (events nest)",
         [](lqCore* p) {
             const char* texts[] = {"NOBODY"};
             return px_player_send_event(p, 1, texts);
         },
         PX_EVENT_NOT_TAKEN},
        {"px_player_get_api_enter_count", px_player_get_api_enter_count, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FunctionHost h;
        h.open(calling_movie());
        install_hook(h.player);
        g_inside = k.inside;
        g_answers.clear();
        h.step();
        EXPECT_EQ(g_answers, std::vector<int32_t>{k.answer});
        EXPECT_EQ(px_player_get_api_enter_count(h.player), 0);
        EXPECT_EQ(px_player_get_main_frame_count(h.player), 1) << "the content is still there";
    }
}

// A pause asked for inside waits for the outermost call; a play before then cancels it.
TEST(ExportedReentry, APauseInsideWaitsForTheOutermostCall) {
    struct Case {
        const char* name;
        int32_t (*inside)(lqCore*);
        int32_t paused_after;
    } cases[] = {
        {"pause", px_player_pause, 1},
        {"pause, then play", [](lqCore* p) { return px_player_pause(p) + px_player_play(p); }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FunctionHost h;
        h.open(calling_movie());
        install_hook(h.player);
        g_inside = k.inside;
        g_answers.clear();
        h.step();
        EXPECT_EQ(g_answers, std::vector<int32_t>{PX_OK});
        EXPECT_EQ(px_player_is_paused(h.player), k.paused_after);
    }
}

// A player deleted inside goes when the outermost call ends, which answers the abort reason 2;
// the host hears that the player aborted, and every block of its memory comes back.
TEST(ExportedReentry, APlayerDeletedInsideGoesAfterTheOutermostCall) {
    FunctionHost h;
    g_notified.clear();
    px_player_delete(h.player);
    h.callbacks.notify = [](void*, _lqNotify code, int32_t) {
        g_notified.push_back(code);
        return 1;
    };
    h.player = px_player_new(&h, 8u << 20, &h.callbacks);
    ASSERT_NE(h.player, nullptr);
    h.open(calling_movie());
    install_hook(h.player);
    g_inside = [](lqCore* p) {
        px_player_delete(p);
        return px_player_get_aborted_reason(p);
    };
    g_answers.clear();
    h.now += 100;
    EXPECT_EQ(px_player_process(h.player), 2);
    h.player = nullptr;  // gone
    EXPECT_EQ(g_answers, std::vector<int32_t>{2});
    EXPECT_NE(std::find(g_notified.begin(), g_notified.end(), LQ_NOTIFY_ERROR), g_notified.end());
}

}  // namespace
