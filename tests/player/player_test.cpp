/*
 * Exercises the player core through its C API: creation over a caller-supplied block, starting
 * values, the clock-seeded random source, radix conversions, abort notification, deferred
 * deletion, and the stage that owns action queues, timers, the global object, level streams and
 * the collector. Most tests use PlayerTest, which builds a player over a malloc'd block and
 * deletes it afterwards, while tests that need their own host or block build players by hand.
 * Stage tests open a stage, keep it in player_->stage, and destroy it before TearDown runs
 * player_delete.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "runtime/action_queue.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "support/fake_host.h"

namespace {

// 8 << 20 bytes (8 MiB), enough for a stage with its built-in classes to be created inside the
// player's heap.
constexpr size_t kHeapBytes = 8u << 20;

// A player over a block the test supplies and keeps (own-heap flag set).
class PlayerTest : public ::testing::Test {
protected:
    // The fourth argument 1 leaves the block with the test, so TearDown frees it with std::free
    // after player_delete; the PlayerDelete test passes 0 instead and the block goes back to the
    // host.
    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        ASSERT_NE(player_, nullptr);
    }
    void TearDown() override {
        player_delete(player_);
        std::free(block_);
    }

    // The stage is stored in player_->stage so that code reaching it through the player finds it;
    // stage_destroy clears that field again.
    StageContext* open_stage() {
        StageContext* stage = stage_create(player_);
        player_->stage = stage;
        return stage;
    }

    FakeHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
};

// A null block, 536 bytes and an oversized length are all refused, and refusing notifies the host
// of nothing.
TEST(PlayerCreate, RefusesMissingTooSmallAndTooLargeBlocks) {
    FakeHost host;
    std::vector<uint8_t> block(4096);
    EXPECT_EQ(player_create(nullptr, 4096, nullptr, 1, host.seam()), nullptr);
    EXPECT_EQ(player_create(nullptr, 536, block.data(), 1, host.seam()), nullptr);
    // 537 bytes pass the size rule but cannot hold the heap's bookkeeping and the player record.
    EXPECT_EQ(player_create(nullptr, 537, block.data(), 1, host.seam()), nullptr);
    // A length just under 2^32 is refused although the 4096-byte block is real.
    EXPECT_EQ(player_create(nullptr, 0xFFFFEDE8u, block.data(), 1, host.seam()), nullptr);
    EXPECT_EQ(host.notifications().size(), 0u);
}

// The context's host pointer is the player's own host record, and the heap's hook context is the
// player, so heap hooks such as out-of-memory receive the player.
TEST_F(PlayerTest, StartsWithTheDocumentedDefaults) {
    EXPECT_EQ(player_->runtime.timezone_offset, 540);
    EXPECT_EQ(player_->language_index, 10u);
    EXPECT_EQ(player_->current_sound_id, -1);
    EXPECT_EQ(player_->next_dynamic_character, 0xF000);
    EXPECT_EQ(player_->ripple_active, 0);
    EXPECT_NE(player_->host_variables, nullptr);
    EXPECT_EQ(player_->stage, nullptr);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(player_->context.host, &player_->host);
    EXPECT_EQ(player_->context.heap->hook_context, player_);
}

// The state is (t XOR 0x5DEECE66D) mod 2^48 for the host clock t; the first draw is bits 47-16 of
// the next state, (state x 0x5DEECE66D + 0xB) mod 2^48, modulo n (values worked out apart from the
// engine, from that formula). Both halves of the clock reach the seed; the engine clears the
// clock's bit 31, so 0xFFFFFFFF seeds as 0x7FFFFFFF.
TEST(PlayerRandom, SeededFromTheHostClock) {
    // Clocks 0 and 1 differ only in the low half, 0x10000 only in the high half, and 0xFFFFFFFF
    // shows bit 31 being cleared before seeding.
    struct Case {
        uint32_t clock;
        uint32_t first;  // the first draw modulo 1000
    };
    const Case cases[] = {{0, 720}, {1, 971}, {0x10000, 861}, {1734567890, 639}, {0xFFFFFFFF, 563}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        FakeHost host;
        host.set_time(c.clock);
        // Two players over separate 1 MiB buffers read the same fake clock, so both seed from one
        // value.
        std::vector<uint8_t> a(1u << 20), b(1u << 20);
        lqCore* p = player_create(nullptr, a.size(), a.data(), 1, host.seam());
        lqCore* q = player_create(nullptr, b.size(), b.data(), 1, host.seam());
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(random_next(&p->runtime.random, 1000), c.first);
        // Same millisecond, same sequence.
        EXPECT_EQ(random_next(&q->runtime.random, 1000), c.first);
        // Past the first draw the two sequences stay in step under a different modulus as well.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(random_next(&p->runtime.random, 97), random_next(&q->runtime.random, 97));
        }
        // A modulus of 0 returns 0.
        EXPECT_EQ(random_next(&p->runtime.random, 0), 0u);
        player_delete(p);
        player_delete(q);
    }
}

// Leading spaces, tabs, CR and LF are skipped and one sign is read. Non-strict parsing stops at
// the first character that is not a digit of the base and succeeds if a digit was read, so "12x"
// gives 12 and "19" in base 8 gives 1; strict parsing fails on any leftover character. Bases 1 and
// 37 fail, as do "" and a lone "+". Strict "4294967297" gives 1, so the value wraps modulo 2^32.
TEST(PlayerRadix, StringToIntRadix) {
    struct Case {
        const char* text;
        int32_t base;
        int strict;
        int ok;
        int32_t value;
    };
    const Case cases[] = {
        {"  -1A", 16, 1, 1, -26}, {"12.9", 10, 0, 1, 12}, {"12.9", 10, 1, 0, 0},  {"", 10, 0, 0, 0},
        {"+", 10, 0, 0, 0},       {"z", 36, 1, 1, 35},    {"10", 37, 0, 0, 0},    {"10", 1, 0, 0, 0},
        {"12x", 10, 0, 1, 12},    {"12x", 10, 1, 0, 0},   {"1.2.3", 10, 0, 1, 1}, {"4294967297", 10, 1, 1, 1},
        {"\t\r\n7", 8, 1, 1, 7},  {"19", 8, 0, 1, 1},
    };
    for (const Case& c : cases) {
        // 99 shows the cell is written on failure too, since failing cases expect 0.
        int32_t cell = 99;
        EXPECT_EQ(string_to_int_radix(c.text, &cell, c.base, c.strict), c.ok) << c.text << " base " << c.base;
        EXPECT_EQ(cell, c.value) << c.text << " base " << c.base;
    }
}

// Base 16 uses lower-case digits and a leading minus; INT32_MIN in base 2 comes out as a 1 and 31
// zeros with no overflow. Bases 0, 1 and 37 give the empty string.
TEST(PlayerRadix, IntToStringRadix) {
    struct Case {
        int32_t value;
        int32_t base;
        const char* text;
    };
    const Case cases[] = {
        {-255, 16, "-ff"}, {0, 10, "0"}, {35, 36, "z"}, {INT32_MIN, 2, "-10000000000000000000000000000000"},
        {5, 37, ""},       {5, 1, ""},   {5, 0, ""}};
    for (const Case& c : cases) {
        char buffer[40];
        // end marks the terminator at the buffer's last byte and the text is expected to end
        // there; 40 bytes hold the 33 characters of INT32_MIN in base 2.
        char* end = buffer + sizeof buffer - 1;
        *end = '\0';
        EXPECT_STREQ(int_to_string_radix(c.value, c.base, end), c.text) << c.value << " base " << c.base;
    }
}

// Suppression only silences the host: the player is still aborted, and clearing the abort resets
// it. Unsuppressed, a single notification arrives with code 4 and the abort reason as its value.
TEST_F(PlayerTest, AbortNotifiesUnlessSuppressed) {
    player_set_abort_notify_suppressed(player_, true);
    player_abort(player_, -8);
    EXPECT_TRUE(player_is_aborted(player_));
    EXPECT_TRUE(host_.notifications().empty());
    player_clear_abort(player_);
    player_set_abort_notify_suppressed(player_, false);
    EXPECT_FALSE(player_is_aborted(player_));

    player_abort(player_, -10);
    EXPECT_EQ(player_abort_reason(player_), -10);
    ASSERT_EQ(host_.notifications().size(), 1u);
    EXPECT_EQ(host_.notifications()[0], (std::pair<int32_t, intptr_t>(4, -10)));
}

// player_time_ms drops bit 31 of the host clock: 0x80000123 reads as 0x123.
TEST_F(PlayerTest, TickClockClearsBit31) {
    host_.set_time(0x80000123u);
    EXPECT_EQ(player_time_ms(player_), 0x123u);
}

// With two nested player_enter calls, player_delete only aborts with PLAYER_ABORT_DELETED_IN_CALL
// and notifies the host once with code 4. Each player_leave returns whether the player still
// lives: 1 after the inner call, then 0 after the outermost, which is when the host block is
// finally released.
TEST(PlayerDelete, InsideAnEngineCallWaitsForTheOutermostCall) {
    FakeHost host;
    // A block the engine obtained from the host goes back to it when the player is deleted.
    const size_t size = 1u << 20;
    void* block = host.seam()->memory_alloc(host.seam()->context, size);
    lqCore* p = player_create(nullptr, size, block, 0, host.seam());
    ASSERT_NE(p, nullptr);
    player_enter(p);
    player_enter(p);
    player_delete(p);
    EXPECT_TRUE(player_is_aborted(p));
    EXPECT_EQ(player_abort_reason(p), PLAYER_ABORT_DELETED_IN_CALL);
    ASSERT_EQ(host.notifications().size(), 1u);
    EXPECT_EQ(host.notifications()[0].first, 4);
    EXPECT_EQ(host.live_blocks(), 1u);
    EXPECT_EQ(player_leave(p), 1);  // the inner call ends: still alive
    EXPECT_EQ(host.live_blocks(), 1u);
    EXPECT_EQ(player_leave(p), 0);  // the outermost call ends: destroyed
    EXPECT_EQ(host.live_blocks(), 0u);
}

// A 256 KiB block cannot serve a 1 MiB request; heap_alloc returns null and the heap's
// out-of-memory hook aborts the player with reason -13.
TEST(PlayerDelete, OutOfMemoryAbortsWithMinus13) {
    FakeHost host;
    std::vector<uint8_t> block(256u << 10);
    lqCore* p = player_create(nullptr, block.size(), block.data(), 1, host.seam());
    ASSERT_NE(p, nullptr);
    // No growth allowed: a request beyond the block runs the out-of-memory hook.
    EXPECT_EQ(heap_alloc(player_heap(p), 1u << 20), nullptr);
    EXPECT_TRUE(player_is_aborted(p));
    EXPECT_EQ(player_abort_reason(p), -13);
    player_delete(p);
}

// Each of the stage's action queues starts with capacity 32 and points at the player's runtime,
// and the runtime's timer pointer refers into the stage. Destroying the stage clears the player's
// stage, global and timers, and frees every script object.
TEST_F(PlayerTest, StageCreationBuildsGlobalQueuesAndTimers) {
    StageContext* stage = open_stage();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->player, player_);
    EXPECT_EQ(stage->first_step_pending, 1);
    EXPECT_EQ(stage->next_automatic_level, 256u);
    EXPECT_EQ(stage->focus.stage, stage);
    EXPECT_EQ(stage->focus.pointer_x, INT32_MIN);
    EXPECT_EQ(stage->focus.pointer_y, INT32_MIN);
    EXPECT_EQ(stage->focus.caret_blink_period, 3);
    for (const ActionQueue& q : stage->queues.queues) {
        EXPECT_EQ(q.capacity, 32);
        EXPECT_EQ(q.runtime, &player_->runtime);
    }
    EXPECT_EQ(player_->runtime.timers, &stage->timers);
    ASSERT_NE(player_->runtime.global, nullptr);
    EXPECT_NE(member_lookup_cstr(player_->runtime.global->members, "Math", false), nullptr);
    EXPECT_NE(member_lookup_cstr(player_->runtime.global->members, "setInterval", false), nullptr);

    stage_destroy(stage);
    EXPECT_EQ(player_->stage, nullptr);
    EXPECT_EQ(player_->runtime.global, nullptr);
    EXPECT_EQ(player_->runtime.timers, nullptr);
    // Built-in classes reference each other in cycles; destroying the stage frees them all.
    EXPECT_EQ(player_->runtime.object_count, 0u);
}

// Queuing adds a reference per entry: the init-action block and the construct event bring the
// target's count to 3 with the creator's own. After the test drops its reference, stage_destroy
// releases both entries without running them, so no debug line appears and the object count
// reaches zero.
TEST_F(PlayerTest, DestroyingAStageThatNeverSteppedReleasesQueuedWorkUnrun) {
    StageContext* stage = open_stage();
    ScriptObject* target = new_plain_object(&player_->runtime);
    static const uint8_t kTrace[] = {0x96, 0x03, 0x00, 0x00, 'x', 0x00, 0x26, 0x00};
    action_queue_push_block(&stage->queues.queues[STAGE_QUEUE_INIT_ACTION], target, kTrace, sizeof kTrace);
    action_queue_push_clip_event(&stage->queues.queues[STAGE_QUEUE_CONSTRUCT], target, 0x40000);
    EXPECT_EQ(target->refcount, 3u);
    object_release(target);
    stage_destroy(stage);
    EXPECT_TRUE(host_.debug_lines().empty());
    EXPECT_EQ(player_->runtime.object_count, 0u);
}

// The baseline counts the built-in objects. Each pair refers to itself in a cycle, so after every
// test reference is released all four are still counted; collection frees only the pair nothing
// reaches, returning 2, and keeps the pair reachable through the global member "kept".
TEST_F(PlayerTest, CollectionFreesCyclesAndKeepsWhatGlobalReaches) {
    StageContext* stage = open_stage();
    ScriptRuntime* rt = &player_->runtime;
    const uint32_t baseline = rt->object_count;

    ScriptObject* a = new_plain_object(rt);
    ScriptObject* b = new_plain_object(rt);
    member_set_object(a->members, "other", b);
    member_set_object(b->members, "other", a);
    ScriptObject* kept = new_plain_object(rt);
    ScriptObject* kept_child = new_plain_object(rt);
    member_set_object(kept->members, "child", kept_child);
    member_set_object(kept_child->members, "parent", kept);
    member_set_object(rt->global->members, "kept", kept);
    object_release(a);
    object_release(b);
    object_release(kept);
    object_release(kept_child);
    EXPECT_EQ(rt->object_count, baseline + 4);

    EXPECT_EQ(stage_collect_garbage(stage), 2u);
    EXPECT_EQ(rt->object_count, baseline + 2);
    EXPECT_NE(member_lookup_cstr(kept->members, "child", false), nullptr);
    EXPECT_NE(member_lookup_cstr(kept_child->members, "parent", false), nullptr);
    // Built-in classes survive with their members.
    EXPECT_NE(member_lookup_cstr(rt->global->members, "Math", false), nullptr);
    stage_destroy(stage);
    EXPECT_EQ(rt->object_count, 0u);
}

// Both objects refer to themselves, so reference counts alone would keep them. Collection drops
// the record whose id is TIMER_ID_DEAD and frees its object, lowering the count by exactly one,
// while the live record's object survives and the list is left with one record.
TEST_F(PlayerTest, CollectionKeepsLiveTimerObjectsAndFreesClearedRecords) {
    StageContext* stage = open_stage();
    ScriptRuntime* rt = &player_->runtime;
    // Appends to the stage's singly linked timer list, setting head when the list is empty and
    // always moving tail.
    auto add_timer = [&](uint32_t id, ScriptObject* self) {
        auto* t = static_cast<TimerRecord*>(heap_alloc_zeroed(player_heap(player_), sizeof(TimerRecord)));
        t->id = id;
        t->self = self;  // the record takes the caller's reference
        if (stage->timers.tail != nullptr)
            stage->timers.tail->next = t;
        else
            stage->timers.head = t;
        stage->timers.tail = t;
    };
    ScriptObject* live_self = new_plain_object(rt);
    member_set_object(live_self->members, "me", live_self);
    ScriptObject* dead_self = new_plain_object(rt);
    member_set_object(dead_self->members, "me", dead_self);
    add_timer(1, live_self);
    add_timer(TIMER_ID_DEAD, dead_self);
    const uint32_t before = rt->object_count;
    stage_collect_garbage(stage);
    EXPECT_EQ(rt->object_count, before - 1);
    ASSERT_NE(stage->timers.head, nullptr);
    EXPECT_EQ(stage->timers.head->next, nullptr);
    EXPECT_NE(member_lookup_cstr(live_self->members, "me", false), nullptr);
    stage_destroy(stage);
}

// Hooks that stand in for the dictionary: record which movies were searched.
std::vector<int32_t> g_searched;
// Records the level of every movie searched and reports "hit" only from the level-3 movie.
void* find_export_stub(MovieStream* s, const char* name) {
    g_searched.push_back(s->level);
    return std::strcmp(name, "hit") == 0 && s->level == 3 ? s : nullptr;
}
int g_removed = 0;
void remove_root_stub(MovieStream*) { ++g_removed; }

// The hooks let the test observe searches and root removals. Streams allocated with LEVEL_UNLOADED
// take automatic levels counting up from 256. Unloading level 5 marks it unloaded, clears its root
// instance and calls the removal hook once. A search without a starting movie visits only levels 0
// and 3, passing over the unloaded level and the sound streams; passing level5 returns null
// without visiting any movie. Dropping unloaded streams unlinks level5, leaving level3 followed by
// data1.
TEST_F(PlayerTest, LevelsUnloadingAndExportSearch) {
    g_removed = 0;
    PlayerContentHooks hooks{};
    hooks.movie_find_export = find_export_stub;
    hooks.root_instance_remove = remove_root_stub;
    player_->content_hooks = &hooks;
    StageContext* stage = open_stage();
    MovieStream* level0 = stream_alloc(sizeof(MovieStream), stage, 0, nullptr, 0, 0);
    MovieStream* level3 = stream_alloc(sizeof(MovieStream), stage, 3, nullptr, 0, 0);
    MovieStream* level5 = stream_alloc(sizeof(MovieStream), stage, 5, nullptr, 0, 0);
    MovieStream* data1 = stream_alloc(sizeof(MovieStream), stage, LEVEL_UNLOADED, nullptr, 0, 0);
    MovieStream* data2 = stream_alloc(sizeof(MovieStream), stage, LEVEL_UNLOADED, nullptr, 0, 0);
    EXPECT_EQ(data1->level, 256);
    EXPECT_EQ(data2->level, 257);
    data1->kind = data2->kind = STREAM_KIND_SOUND;
    level0->next = level3;
    level3->next = level5;
    level5->next = data1;
    data1->next = data2;
    stage->streams = level0;

    // remove_root_stub never reads the pointer, so the stream's own address fills the field.
    level5->root_instance = reinterpret_cast<DisplayObject*>(level5);
    stage_unload_level(stage, 5);
    EXPECT_EQ(level5->level, LEVEL_UNLOADED);
    EXPECT_EQ(level5->root_instance, nullptr);
    EXPECT_EQ(g_removed, 1);

    g_searched.clear();
    EXPECT_EQ(stage_find_export(stage, nullptr, "miss"), nullptr);
    EXPECT_EQ(g_searched, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(stage_find_export(stage, nullptr, "hit"), level3);
    g_searched.clear();
    EXPECT_EQ(stage_find_export(stage, level5, "hit"), nullptr);
    EXPECT_TRUE(g_searched.empty());

    stage_drop_unloaded_streams(stage);
    EXPECT_EQ(level3->next, data1);
    stage_destroy(stage);
    // hooks is a local, so the player's pointer to it is cleared before the test returns.
    player_->content_hooks = nullptr;
}

// The stage's own empty sprite belongs to no movie, is made once and goes with the stage (the
// leak check sees it otherwise).
TEST_F(PlayerTest, StageEmptySpriteIsMadeOnceAndDestroyedWithTheStage) {
    StageContext* stage = open_stage();
    SpriteDefinition* empty = stage_empty_sprite_definition(stage);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(stage_empty_sprite_definition(stage), empty);
    EXPECT_EQ(empty->header.owner, nullptr);
    EXPECT_EQ(empty->header.id, CHARACTER_ID_EMPTY);
    EXPECT_EQ(empty->frame_count, 1);
    EXPECT_EQ(empty->frames_loaded, 1);
    stage_destroy(stage);
}

// The stream owns its 64-byte host block (last argument 1). When the stream is freed, a function
// whose code lies inside that block gets a copy of its 20 bytes from offset 10 and owns it, while
// a function whose code lies elsewhere keeps its pointer.
TEST_F(PlayerTest, FreeingAStreamKeepsFunctionsWhoseCodeLiesInItsData) {
    StageContext* stage = open_stage();
    auto* data = static_cast<uint8_t*>(host_.seam()->memory_alloc(host_.seam()->context, 64));
    for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i);
    MovieStream* s = stream_alloc(sizeof(MovieStream), stage, 0, data, 64, 1);
    ASSERT_NE(s, nullptr);
    ScriptObject* inside =
        script_function_create(0, nullptr, 0, data + 10, 20, nullptr, nullptr, nullptr, &player_->runtime);
    static const uint8_t kElsewhere[4] = {1, 2, 3, 4};
    ScriptObject* outside =
        script_function_create(0, nullptr, 0, kElsewhere, 4, nullptr, nullptr, nullptr, &player_->runtime);
    ASSERT_NE(inside, nullptr);
    stream_free(s);
    EXPECT_EQ(host_.live_blocks(), 0u);  // the owned data went back to the host
    auto* f = reinterpret_cast<ScriptFunction*>(inside);
    EXPECT_EQ(f->owns_code, 1);
    ASSERT_EQ(f->code_length, 20u);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(f->code[i], 10 + i);
    EXPECT_EQ(reinterpret_cast<ScriptFunction*>(outside)->code, kElsewhere);
    object_release(inside);
    object_release(outside);
    stage_destroy(stage);
}

// movie_set_url turns backslashes into slashes and replaces any earlier URL. With the stream's
// length cut to 7, below its 8 header bytes, it returns null and the earlier URL stays.
TEST_F(PlayerTest, MovieUrlTurnsBackslashesIntoSlashes) {
    StageContext* stage = open_stage();
    uint8_t header[8] = {'F', 'W', 'S', 5, 8, 0, 0, 0};
    MovieStream* s = stream_alloc(sizeof(MovieStream), stage, 0, header, 8, 0);
    EXPECT_STREQ(movie_set_url(s, "dir\\sub\\movie.swf", player_), "dir/sub/movie.swf");
    EXPECT_STREQ(movie_set_url(s, "other.swf", player_), "other.swf");
    s->length = 7;
    EXPECT_EQ(movie_set_url(s, "x.swf", player_), nullptr);
    EXPECT_STREQ(s->url, "other.swf");
    stream_free(s);
    stage_destroy(stage);
}

}  // namespace

namespace {

// Levels stay in ascending order, and a newer stream goes before an older one of its level.
TEST_F(PlayerTest, LevelListKeepsLevelOrderNewestFirstWithinALevel) {
    // Levels 1, 0, 3, 1 inserted in that order end up as level 0, the second level 1, the first
    // level 1, then level 3.
    StageContext* stage = open_stage();
    ASSERT_NE(stage, nullptr);
    std::vector<MovieStream*> made;
    for (int32_t level : {1, 0, 3, 1}) {
        MovieStream* s = stream_alloc(sizeof(MovieStream), stage, level, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        stage_insert_level(stage, s);
        made.push_back(s);
    }
    std::vector<MovieStream*> order;
    for (MovieStream* s = stage->streams; s != nullptr; s = s->next) order.push_back(s);
    EXPECT_EQ(order, (std::vector<MovieStream*>{made[1], made[3], made[0], made[2]}));
    stage_destroy(stage);
}

}  // namespace
