/*
 * Drives the headless window layer through its message queue and timers and records what arrives.
 * The fixture creates one 240 by 320 window whose procedure logs each unhandled message into a
 * Journal, stamped with the host clock's tick count. Timer callbacks log into the same journal
 * with a cb prefix, so one vector shows how both paths interleave. Tests either advance the host
 * clock or pump get_message and dispatch_message, then compare the journal, the return values or
 * the clock against exact expected sequences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "platform/messages.h"

using namespace platform;

namespace {

// Records what reaches a window procedure or a timer callback, as "message:wparam@tick".
struct Journal {
    // Must be set before any message or timer arrives, because add dereferences it without a
    // check.
    HeadlessPlatform* host = nullptr;
    std::vector<std::string> entries;
    // The stamp is the tick count when the record is made, which lets the tests see the exact time
    // each timer fired.
    void add(const std::string& what) { entries.push_back(what + "@" + std::to_string(host->clock().tick_count())); }
};

intptr_t journal_proc(void* context, WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    auto* journal = static_cast<Journal*>(context);
    // Creation succeeds because WM_CREATE gets 0, where -1 would refuse it. Paints are swallowed
    // so the journal shows only posted and timer messages.
    if (message == WM_CREATE || message == WM_PAINT) return 0;
    if (message == WM_DESTROY) {
        // The 7 comes back as the WM_QUIT wparam in the message-loop test.
        journal->host->windows().post_quit_message(7);
        return 0;
    }
    // The loop test relies on the default procedure destroying the window on WM_CLOSE.
    if (message == WM_CLOSE) return journal->host->windows().default_window_proc(window, message, wparam, lparam);
    journal->add(std::to_string(message) + ":" + std::to_string(wparam));
    return 0;
}

// Timers armed with this callback bypass the window procedure, and the cb prefix keeps the two
// paths apart. The tick argument is ignored because add stamps from the host clock.
void journal_timer(void* context, WindowHandle, uint32_t message, uintptr_t id, uint32_t) {
    static_cast<Journal*>(context)->add("cb" + std::to_string(message) + ":" + std::to_string(id));
}

class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        // Set before create_window so that every message the new window receives finds a valid
        // host.
        journal.host = &host;
        window = host.windows().create_window(WindowParams{u"main", 240, 320, journal_proc, &journal});
    }
    HeadlessPlatform host;
    Journal journal;
    WindowHandle window;
};

}  // namespace

TEST_F(WindowTest, TimersFireInDueOrderWithTiesInArmingOrder) {
    auto& w = host.windows();
    ASSERT_NE(window, WindowHandle::none);
    // Timers 3 and 1 have no callback, so they reach journal_proc as plain entries; timer 2 uses
    // journal_timer and shows up with cb.
    w.set_timer(window, 3, 30, nullptr, nullptr);
    w.set_timer(window, 1, 20, nullptr, nullptr);
    w.set_timer(window, 2, 10, journal_timer, &journal);
    // One advance of 60 ms fires every period that falls due inside it, each stamped with its own
    // tick rather than 60.
    host.advance(60);
    // Timer 2 (10 ms) and timer 1 (20 ms) meet at 20, 40, 60; at 30 and 60 timer 3 joins: the
    // earlier-armed timer goes first on every tie.
    EXPECT_EQ(journal.entries,
              (std::vector<std::string>{"cb275:2@10", "275:1@20", "cb275:2@20", "275:3@30", "cb275:2@30", "275:1@40",
                                        "cb275:2@40", "cb275:2@50", "275:3@60", "275:1@60", "cb275:2@60"}));
    EXPECT_EQ(host.clock().monotonic_ms(), 60u);
}

TEST_F(WindowTest, RearmingTheSameKeyReplacesTheTimer) {
    auto& w = host.windows();
    w.set_timer(window, 5, 100, nullptr, nullptr);
    host.advance(50);
    // Rearming at 50 restarts the period from that moment, so within the advance to 120 it fires
    // at 80 and 110.
    w.set_timer(window, 5, 30, nullptr, nullptr);  // due at 80 now, not 100
    host.advance(70);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"275:5@80", "275:5@110"}));
    EXPECT_TRUE(w.kill_timer(window, 5));
    // kill_timer reports whether a timer existed, so a second kill of the same key returns false.
    EXPECT_FALSE(w.kill_timer(window, 5));
    host.advance(500);
    EXPECT_EQ(journal.entries.size(), 2u);
}

TEST_F(WindowTest, ThreadTimersGetDistinctIdsAndKillStopsOne) {
    auto& w = host.windows();
    // Passing id 0 for a thread timer asks the layer to allocate a fresh id.
    const uintptr_t a = w.set_timer(WindowHandle::none, 0, 10, journal_timer, &journal);
    const uintptr_t b = w.set_timer(WindowHandle::none, 0, 10, journal_timer, &journal);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Arming with a live thread-timer id replaces that timer instead of adding one.
    EXPECT_EQ(w.set_timer(WindowHandle::none, b, 10, journal_timer, &journal), b);
    // Only a is killed, so at 10 only b fires, and only once.
    EXPECT_TRUE(w.kill_timer(WindowHandle::none, a));
    host.advance(10);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"cb275:" + std::to_string(b) + "@10"}));
}

TEST_F(WindowTest, ANamedThreadTimerIsRearmedAndKilledByItsName) {
    auto& w = host.windows();
    const uintptr_t name = 0x5000;
    // Each arming with the same nonzero name returns that name and replaces the timer instead of
    // adding another.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(w.set_timer(WindowHandle::none, name, 10, journal_timer, &journal), name);
    const uintptr_t fresh = w.set_timer(WindowHandle::none, 0, 25, journal_timer, &journal);
    EXPECT_NE(fresh, name);
    host.advance(10);
    // 0x5000 prints as 20480 in decimal, and the 25 ms timer is not yet due at 10.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"cb275:20480@10"})) << "one timer, not fifty";
    EXPECT_TRUE(w.kill_timer(WindowHandle::none, name));
    EXPECT_FALSE(w.kill_timer(WindowHandle::none, name));
    EXPECT_TRUE(w.kill_timer(WindowHandle::none, fresh));
    host.advance(100);
    EXPECT_EQ(journal.entries.size(), 1u);
}

TEST_F(WindowTest, PostedMessagesDispatchInOrderAndTheLoopEndsOnQuit) {
    auto& w = host.windows();
    // WM_USER + 1 shows as 1025 in the journal, so WM_USER is 1024 here. Posted messages dispatch
    // in posting order.
    ASSERT_TRUE(w.post_message(window, WM_USER + 1, 1, 0));
    ASSERT_TRUE(w.post_message(window, WM_USER + 2, 2, 0));
    ASSERT_TRUE(w.post_message(window, WM_CLOSE, 0, 0));     // destroys the window; WM_DESTROY posts quit
    ASSERT_TRUE(w.post_message(window, WM_USER + 3, 3, 0));  // dropped with the window
    Message message;
    int result = 0;
    while ((result = w.get_message(&message)) > 0) w.dispatch_message(message);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wparam, 7u);
    // The stamps are all 0 because no time passes. WM_USER + 3 never reaches the procedure because
    // its window is already gone.
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"1025:1@0", "1026:2@0"}));
    EXPECT_FALSE(w.is_window(window));
    EXPECT_FALSE(w.post_message(window, WM_USER, 0, 0));
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesAndBeforeTimers) {
    auto& w = host.windows();
    w.set_timer(window, 1, 10, nullptr, nullptr);
    // Quit is posted first yet delivered after the posted user message, and the timer due at 10
    // never gets a turn before it.
    w.post_quit_message(3);
    w.post_message(window, WM_USER, 9, 0);
    Message message;
    ASSERT_EQ(w.get_message(&message), 1);
    EXPECT_EQ(message.message, WM_USER);
    EXPECT_EQ(w.get_message(&message), 0);
    EXPECT_EQ(message.wparam, 3u);
}

TEST_F(WindowTest, IdleGetMessageJumpsToTheNextTimerAndFailsWhenNothingCanArrive) {
    auto& w = host.windows();
    Message message;
    // A new window has a pending paint, and it comes out before anything else.
    ASSERT_EQ(w.get_message(&message), 1);  // the first paint of the new window
    EXPECT_EQ(message.message, WM_PAINT);
    w.set_timer(window, 4, 250, nullptr, nullptr);
    // With the queue empty, get_message moves the clock straight to the timer's due time instead
    // of failing, so the clock reads 250.
    ASSERT_EQ(w.get_message(&message), 1);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wparam, 4u);
    EXPECT_EQ(host.clock().monotonic_ms(), 250u);
    w.kill_timer(window, 4);
    // With no timer and no message left, nothing can arrive, so get_message fails rather than
    // waiting.
    EXPECT_EQ(w.get_message(&message), kGetMessageFailed);
}

namespace {

// A timer callback that advances time and pumps from inside itself.
struct Nested {
    HeadlessPlatform* host = nullptr;
    std::vector<std::string> order;
    // depth counts callbacks currently on the stack; max_depth stays 1 only if no timer ever fires
    // inside another.
    int depth = 0;
    int max_depth = 0;
    // Ensures that only the first call of timer 1 advances and pumps, so the nesting is tried
    // once.
    bool advanced = false;
};

void nested_timer(void* context, WindowHandle, uint32_t, uintptr_t id, uint32_t tick) {
    auto* nested = static_cast<Nested*>(context);
    nested->max_depth = std::max(nested->max_depth, ++nested->depth);
    nested->order.push_back(std::to_string(id) + "@" + std::to_string(tick));
    if (id == 1 && !nested->advanced) {
        nested->advanced = true;
        // Both the advance and the pump here would fire due timers reentrantly if the layer
        // allowed it; the test expects neither to do so.
        nested->host->advance(100);
        nested->host->windows().pump();
    }
    --nested->depth;
}

}  // namespace

TEST(WindowTimers, CallbacksNeverFireTimersReentrantly) {
    HeadlessPlatform host;
    Nested nested;
    nested.host = &host;
    auto& w = host.windows();
    const uintptr_t first = w.set_timer(WindowHandle::none, 0, 10, nested_timer, &nested);
    const uintptr_t second = w.set_timer(WindowHandle::none, 0, 20, nested_timer, &nested);
    // On a fresh host the first allocated thread timer id is 1.
    ASSERT_EQ(first, 1u);
    host.advance(10);
    EXPECT_EQ(nested.max_depth, 1);
    // The nested advance only moved the clock to 110; the outer run then fired what had become
    // due, once each (no burst for missed periods), in due order with ties in arming order.
    EXPECT_EQ(nested.order, (std::vector<std::string>{"1@10", "1@110", std::to_string(second) + "@110"}));
    EXPECT_EQ(host.clock().monotonic_ms(), 110u);
}

TEST_F(WindowTest, InvalidatedAreasBecomeOnePaint) {
    auto& w = host.windows();
    w.pump();  // the creation paint
    Rect a{10, 10, 20, 20}, b{30, 5, 40, 15}, outside{500, 500, 600, 600};
    // Three invalidations coalesce into one WM_PAINT. Its area is the union of a and b, (10,5) to
    // (40,20); the rectangle outside the 240 by 320 window adds nothing.
    w.invalidate(window, &a);
    w.invalidate(window, &b);
    w.invalidate(window, &outside);
    Message message;
    ASSERT_TRUE(w.peek_message(&message, true));
    EXPECT_EQ(message.message, WM_PAINT);
    EXPECT_FALSE(w.peek_message(&message, true));
    PaintInfo paint;
    ASSERT_TRUE(w.begin_paint(window, &paint));
    EXPECT_EQ(paint.area.left, 10);
    EXPECT_EQ(paint.area.top, 5);
    EXPECT_EQ(paint.area.right, 40);
    EXPECT_EQ(paint.area.bottom, 20);
    EXPECT_EQ(paint.surface.width, 240);
    // A stride of 480 for 240 pixels means two bytes per pixel.
    EXPECT_EQ(paint.surface.stride, 480);
    w.end_paint(window);
    // end_paint presents the window exactly once.
    EXPECT_EQ(w.present_count(window), 1);
}

TEST_F(WindowTest, DestroyingAWindowKillsItsTimers) {
    auto& w = host.windows();
    w.set_timer(window, 1, 10, nullptr, nullptr);
    ASSERT_TRUE(w.destroy_window(window));
    // Once the window is destroyed, arming a timer on it returns 0, and its earlier timer never
    // fires during the 100 ms.
    EXPECT_EQ(w.set_timer(window, 1, 10, nullptr, nullptr), 0u);
    host.advance(100);
    EXPECT_TRUE(journal.entries.empty());
}

// create_window gives none when the procedure answers WM_CREATE with -1, when a side is 0 or
// beyond kMaxCanvasSide, or when no procedure is given.
TEST(WindowCreation, RefusesBadSizesAndAProcedureThatRefusesCreate) {
    HeadlessPlatform host;
    auto refuse = [](void*, WindowHandle, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        return message == WM_CREATE ? -1 : 0;
    };
    auto accept = [](void*, WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    EXPECT_EQ(host.windows().create_window(WindowParams{u"x", 10, 10, refuse, nullptr}), WindowHandle::none);
    EXPECT_EQ(host.windows().create_window(WindowParams{u"x", 0, 10, accept, nullptr}), WindowHandle::none);
    EXPECT_EQ(host.windows().create_window(WindowParams{u"x", 10, kMaxCanvasSide + 1, accept, nullptr}),
              WindowHandle::none);
    EXPECT_EQ(host.windows().create_window(WindowParams{u"x", 10, 10, nullptr, nullptr}), WindowHandle::none);
}

TEST(WindowMessages, PostedQueueHasALimit) {
    HeadlessPlatform host;
    auto& w = host.windows();
    // Thread messages posted to none count against the same limit. The post after the last one
    // allowed fails, and pump dispatches them all and returns the count.
    for (size_t i = 0; i < kPostedMessageLimit; ++i) ASSERT_TRUE(w.post_message(WindowHandle::none, WM_USER, i, 0));
    EXPECT_FALSE(w.post_message(WindowHandle::none, WM_USER, 0, 0));
    EXPECT_EQ(w.pump(), static_cast<int>(kPostedMessageLimit));
}

TEST(WindowMessages, LparamPointsKeepTheirSign) {
    struct Case {
        int32_t x, y;
    };
    // x fills the low 16 bits and y the next 16, so 0x1234 and 0x56 give 0x00561234. The readers
    // sign-extend, so values like -1 and -32768 come back unchanged.
    for (const Case& c : {Case{0, 0}, Case{479, 799}, Case{-1, -30}, Case{32767, -32768}}) {
        const intptr_t lparam = make_lparam(c.x, c.y);
        EXPECT_EQ(lparam_x(lparam), c.x);
        EXPECT_EQ(lparam_y(lparam), c.y);
    }
    EXPECT_EQ(make_lparam(0x1234, 0x0056), 0x00561234);
}
