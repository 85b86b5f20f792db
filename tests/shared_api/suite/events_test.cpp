// Host events through the shared library: content that listens hears the event's arguments and
// takes it, in every form the APIs offer; an event during which the player aborts answers the
// reason and leaves no call counted.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

std::vector<std::string> g_heard;
bool g_abort_when_heard = false;

// The listener's onEvent: records "arg|arg" as content hears them.
void on_event(lqCore* player, PXSObject*, int32_t count, PXSValue* values, PXSValue* result) {
    std::string line;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) line += "|";
        line += PXSValue_getType(&values[i]) == PXS_STRING ? PXSValue_getString(&values[i]) : "?";
    }
    g_heard.push_back(line);
    if (g_abort_when_heard) px_player_abort_by_external_mm(player);
    PXSValue_setBoolean(result, true);
}

// ExtendedEvents.GO gets a listener whose onEvent is the native above.
void listen_for_go(lqCore* player) {
    PXSObject* global = PXS_GetGlobalObject(player);
    PXSObject* events = member_object(global, "ExtendedEvents");
    ASSERT_NE(events, nullptr);
    PXSObject* go = member_object(events, "GO");
    ASSERT_NE(go, nullptr);
    PXSObject* listener = PXS_NewObject(player, nullptr, 0, nullptr);
    PXSObject_unref(PXS_DefineFunction(player, listener, "onEvent", on_event));
    PXSValue* arg = PXSValue_newObject(listener, player);
    PXSValue result{};
    PXSObject_callMethod(go, "addListener", 1, arg, &result);
    PXSValue_setUndefined(&result);
    PXSValue_delete(arg);
    for (PXSObject* o : {global, events, go, listener}) PXSObject_unref(o);
}

int32_t send_native(lqCore* p) {
    const char* texts[] = {"GO", "\xC7\xD1", "b"};
    return px_player_send_event(p, 3, texts);
}

int32_t send_wide(lqCore* p) {
    const char16_t* texts[] = {u"GO", u"한", u"b"};
    return px_player_send_event_w(p, 3, texts);
}

int32_t send_records(lqCore* p) {
    _lqString texts[3] = {};
    lqCore_initUTF8String(p, &texts[0], "GO");
    lqCore_initNativeString(p, &texts[1], "\xC7\xD1");
    lqCore_initUTF16String(p, &texts[2], u"b");
    const int32_t answer = lqCore_sendEvent(p, 3, texts);
    for (_lqString& s : texts) lqCore_freeString(p, &s);
    return answer;
}

TEST(ExportedEvents, AListenerHearsAndTakesTheEvent) {
    struct Case {
        const char* name;
        int32_t (*send)(lqCore*);
    } cases[] = {
        {"px_player_send_event", send_native},
        {"px_player_send_event_w", send_wide},
        {"lqCore_sendEvent", send_records},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FunctionHost h;
        h.open(movie());
        h.step();
        listen_for_go(h.player);
        g_heard.clear();
        g_abort_when_heard = false;
        EXPECT_EQ(k.send(h.player), PX_OK);
        // Every listener's onEvent hears the arguments, as UTF-8 whatever form they came in.
        EXPECT_EQ(g_heard, std::vector<std::string>{"한|b"});
    }
}

TEST(ExportedEvents, AnEventDuringWhichThePlayerAbortsAnswersTheReason) {
    for (int32_t (*send)(lqCore*) : {send_native, send_wide, send_records}) {
        FunctionHost h;
        h.open(movie());
        h.step();
        listen_for_go(h.player);
        g_heard.clear();
        g_abort_when_heard = true;
        EXPECT_EQ(send(h.player), PX_OUT_OF_MEMORY);
        EXPECT_EQ(g_heard.size(), 1u);
        EXPECT_EQ(px_player_get_api_enter_count(h.player), 0);
        EXPECT_EQ(px_player_get_aborted_reason(h.player), PX_OUT_OF_MEMORY);
        EXPECT_EQ(send(h.player), PX_ABORTED) << "an aborted player refuses";
        EXPECT_EQ(px_player_close(h.player), PX_OK);
        EXPECT_EQ(px_player_get_aborted_reason(h.player), 0) << "closing makes it usable again";
    }
    g_abort_when_heard = false;
}

}  // namespace
