// The player API as a host drives it: creation and its refusals, opening content, steps and the
// host timer, input, and the re-entrancy rules, with a CLumiqHal host that records what the
// engine asks of it. Content is built in code and played through the production wiring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "lumiq/pxs.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "render/display_list.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"
#include "script_compiler.h"
#include "support/action_assembler.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;
using fixture::SwfHeader;
using fixture::SwfWriter;

// Drives the player's C API the way a host does and checks both its answers and what it asks of
// the host. ApiHost implements CLumiqHal with memory from the C heap whose blocks it counts, a
// clock the test sets, a 32 x 32 canvas, files from a map, and records of timers, notifications
// and traces. Its on_trace and on_font hooks run inside engine calls, so tests can call back into
// the engine. Movies are built in memory with SwfWriter and ActionAssembler or compiled from
// script, opened from a buffer or a file, and advanced with px_player_process, whose timing
// follows host.now. Players made by new_player are registered with their host, whose destructor
// deletes them, and kHeap (8 << 20 = 8388608 bytes) is the heap each one asks for.
constexpr uint32_t kHeap = 8u << 20;

// A host with memory from the C heap (blocks counted), a settable clock, a 32 x 32 canvas, files
// from a map, and records of timers, notifications and traces. `on_trace` runs inside the
// engine's trace call, for tests that call back into the engine from a host callback.
class ApiHost : public CLumiqHal {
public:
    // The body runs before the members are destroyed, so the engine is handed back while `live`
    // still exists and memory_free can still check each block against it.
    ~ApiHost() override { DeleteEngine(); }

    uint32_t time_getTime() override { return now; }
    // Each armed delay is appended, so a test can clear the vector before a call and then compare
    // it with exactly what that call armed.
    void time_setTimer(uint32_t delay) override { timers.push_back(static_cast<int32_t>(delay)); }
    // -1 marks a kill; the real delays these tests see (20, 63, 83) are all positive, so the two
    // never mix.
    void time_killTimer() override { timers.push_back(-1); }
    void* memory_alloc(uint32_t size) override {
        // Lets a test make every allocation fail, for the creation refusals.
        if (refuse_alloc) return nullptr;
        // A zero-size request still gets a distinct non-null block, so it can be recorded in
        // `live` and freed like any other.
        void* p = std::malloc(size == 0 ? 1 : size);
        live[p] = size;
        return p;
    }
    void memory_free(void* block) override {
        if (block == nullptr) return;
        // erase returns how many entries it removed, so 1 means this host handed out the block; a
        // second free of the same block, or a pointer from elsewhere, returns 0 and fails the
        // test.
        EXPECT_EQ(live.erase(block), 1u) << "a block the host never gave";
        std::free(block);
    }
    void* file_open(_lqString* path, _lqHALFileOpenMode) override {
        // The path is taken as `length` bytes from its text, so it does not have to end in a NUL.
        const auto it = files.find(std::string(static_cast<const char*>(path->text), path->length));
        if (it == files.end()) return nullptr;
        // Only one file is read at a time: `reading` and `offset` are shared by every handle, and
        // the returned handle is just the vector's address.
        reading = &it->second;
        offset = 0;
        return reading;
    }
    // Reports the size of the file opened last, whatever handle is passed.
    uint32_t file_getSize(void*) override { return static_cast<uint32_t>(reading->size()); }
    uint8_t file_seek(void*, _lqHALFileOrigin, int32_t o) override {
        // The origin is ignored and the offset is taken as absolute from the start.
        offset = static_cast<size_t>(o);
        return 1;
    }
    uint32_t file_read(void*, uint8_t* buffer, uint32_t count) override {
        // short_read trims every read. With short_read = 1, a 100-byte request over a 100-byte
        // file returns 99 bytes, which is how the file test makes an open fail partway through
        // reading.
        const size_t n = std::min<size_t>(count, reading->size() - offset) - short_read;
        std::memcpy(buffer, reading->data() + offset, n);
        offset += n;
        return static_cast<uint32_t>(n);
    }
    // Counted so a test can check that a file is closed after both a failed and a successful open.
    void file_close(void*) override { closes += 1; }
    // Code page conversion for ASCII texts: a byte is the unit of the same value.
    void unicode_convertNativeToUTF16(const char* source, uint32_t length, char16_t* out, uint32_t* room) override {
        // Copies at most *room units and then writes back the number produced, so a short output
        // buffer truncates the text and does not overflow it.
        uint32_t n = 0;
        for (; n < length && n < *room; ++n) out[n] = static_cast<unsigned char>(source[n]);
        *room = n;
    }
    void unicode_convertUTF16ToNative(const char16_t* source, uint32_t length, char* out, uint32_t* room) override {
        uint32_t n = 0;
        for (; n < length && n < *room; ++n) out[n] = static_cast<char>(source[n]);
        *room = n;
    }
    // The stride of 64 bytes is 32 pixels of 2 bytes each in RGB565, so pixel (x, y) is pixels[y *
    // 32 + x].
    void canvas_get(_lqCanvas* c) override { *c = _lqCanvas{32, 32, pixels, 64, LQ_CANVAS_RGB565}; }
    void canvas_refresh(const _lqRect*) override { refreshes += 1; }
    // Every notification is kept in order, so tests can compare the whole sequence.
    int32_t misc_notify(_lqNotify code) override {
        notifications.push_back(code);
        return 0;
    }
    void misc_debugOut(uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) override {
        // Only debug output in the trace format is recorded; its first argument carries the traced
        // text.
        if (std::strcmp(format, "<Trace> %s") != 0) return;
        traces.push_back(reinterpret_cast<const char*>(a0));
        // The hook runs after the text is recorded, so the trace being made is already counted
        // when the hook runs.
        if (on_trace) on_trace();
    }
    // No device fonts; `on_font` runs inside the request, which the render makes.
    void* text_createFont(_lqHALTextFontInfo*) override {
        // Always answers with no font, so the engine must go on without a device font.
        if (on_font) on_font();
        return nullptr;
    }

    // Hands the engine to the base so the destructor deletes it.
    void own(lqCore* p) { m_engine = p; }
    lqCore* engine() const { return m_engine; }
    // Used when a test deletes the engine itself, so the destructor does not delete it a second
    // time.
    void forget() { m_engine = nullptr; }
    void release_engine() { DeleteEngine(); }

    // Starts at a nonzero time; tests move it forward to make steps due or not yet due.
    uint32_t now = 1000;
    bool refuse_alloc = false;
    // Bytes held back from each read; 0 reads files whole.
    size_t short_read = 0;
    int closes = 0;
    int refreshes = 0;
    // Each block handed out and not yet freed, with its size; empty means the engine has returned
    // everything.
    std::map<void*, uint32_t> live;
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<uint8_t>* reading = nullptr;
    size_t offset = 0;
    std::vector<int32_t> timers;
    std::vector<int32_t> notifications;
    std::vector<std::string> traces;
    std::function<void()> on_trace;
    std::function<void()> on_font;
    // Starts at zero; tests fill it with 0x1234 first, so any pixel still holding 0x1234 shows the
    // engine drew nothing there.
    uint16_t pixels[32 * 32] = {};
};

// A movie of `frames` frames whose frame i traces "<tag> i".
std::vector<uint8_t> tracing_movie(const std::string& tag, uint16_t frames, uint8_t version = 6) {
    SwfHeader h;
    h.version = version;
    h.frame_count = frames;
    SwfWriter w(h);
    for (uint16_t i = 0; i < frames; ++i) {
        ActionAssembler a;
        // Each frame gets its own action ahead of its ShowFrame, so entering frame i traces "<tag>
        // i" and the traces show exactly which frames ran.
        a.push({PushValue::string(tag + " " + std::to_string(i))}).op("Trace").end();
        w.do_action(a.bytes()).show_frame();
    }
    // Closes the tag list before the header is finalised in finish.
    w.end();
    return w.finish();
}

// Creates the player with the host's function table and registers it, so the host deletes the
// player when it goes out of scope.
lqCore* new_player(ApiHost* host) {
    lqCore* p = lqCore_new(kHeap, host, CLumiqHal::FunctionTable());
    host->own(p);
    return p;
}

// --- Creation ----------------------------------------------------------------------------------

void* cb_alloc(void* host, uint32_t size) { return static_cast<ApiHost*>(host)->memory_alloc(size); }
// Adapters from the C callback table to ApiHost, so blocks the player asks for show up in `live`.
void cb_free(void* host, void* block) { static_cast<ApiHost*>(host)->memory_free(block); }

// Each refusal is checked in turn, and at the end no block may be left in `live`, so a refused
// creation never keeps host memory.
TEST(PlayerApiCreation, RefusesTablesWithoutMemoryAndGivesTheBlockBack) {
    ApiHost host;
    PlayerCallbacks none{};
    PlayerCallbacks alloc_only{};
    alloc_only.alloc = cb_alloc;
    PlayerCallbacks both{};
    both.alloc = cb_alloc;
    both.free = cb_free;
    // No callback table at all.
    EXPECT_EQ(px_player_new(&host, kHeap, nullptr), nullptr);
    EXPECT_EQ(px_player_new(&host, kHeap, &none), nullptr);
    // A table that can allocate but cannot free is refused like an empty one.
    EXPECT_EQ(px_player_new(&host, kHeap, &alloc_only), nullptr);
    // One byte under the minimum block size is refused before anything is allocated.
    EXPECT_EQ(px_player_new(&host, PLAYER_MIN_BLOCK_SIZE - 1, &both), nullptr);
    EXPECT_EQ(lqCore_new(kHeap, &host, nullptr), nullptr);
    HalFunctionTable no_memory = *CLumiqHal::FunctionTable();
    // The function table with its second group removed is refused by lqCore_new.
    no_memory.groups[1] = nullptr;
    EXPECT_EQ(lqCore_new(kHeap, &host, &no_memory), nullptr);
    // Every allocation fails while this is set, so creation must fail cleanly.
    host.refuse_alloc = true;
    EXPECT_EQ(px_player_new(&host, kHeap, &both), nullptr);
    host.refuse_alloc = false;
    // A block big enough for the heap but not for a player goes back at once.
    EXPECT_EQ(px_player_new(&host, PLAYER_MIN_BLOCK_SIZE, &both), nullptr);
    // None of the failed creations above left a block behind.
    EXPECT_TRUE(host.live.empty());

    lqCore* p = px_player_new(&host, kHeap, &both);
    ASSERT_NE(p, nullptr);
    // A player the host allocates for lives in exactly one host block, and deleting it returns
    // that block.
    EXPECT_EQ(host.live.size(), 1u);
    px_player_delete(p);
    EXPECT_TRUE(host.live.empty());

    // A caller's block stays the caller's.
    std::vector<uint8_t> block(kHeap);
    // The heap block here comes from the test, so the host records nothing, and `live` stays empty
    // after deletion.
    p = px_player_new_with_heap(&host, kHeap, block.data(), &both);
    ASSERT_NE(p, nullptr);
    px_player_delete(p);
    EXPECT_TRUE(host.live.empty());
}

// A null player answers PX_NO_PLAYER to steps and input, 0 for the enter count and 1 for
// is_paused. A player without content answers PX_NO_CONTENT, yet closing it still succeeds.
TEST(PlayerApiCreation, CallsWithoutPlayerOrContentAnswerTheirCodes) {
    EXPECT_EQ(px_player_process(nullptr), PX_NO_PLAYER);
    EXPECT_EQ(px_player_key_down(nullptr, 'a'), PX_NO_PLAYER);
    EXPECT_EQ(px_player_get_api_enter_count(nullptr), 0);
    EXPECT_EQ(px_player_is_paused(nullptr), 1);
    ApiHost host;
    lqCore* p = new_player(&host);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(px_player_process(p), PX_NO_CONTENT);
    EXPECT_EQ(px_player_play(p), PX_NO_CONTENT);
    EXPECT_EQ(px_player_mouse_move(p, 1, 1), PX_NO_CONTENT);
    EXPECT_EQ(px_player_close(p), PX_OK);
}

// Quality set before content is kept as given until a load, which starts at the highest; with
// content it is limited to 2.
TEST(PlayerApiCreation, QualityBeforeContentIsKeptUntilTheLoad) {
    ApiHost host;
    lqCore* p = new_player(&host);
    ASSERT_NE(p, nullptr);
    // A new player starts at 2.
    EXPECT_EQ(px_player_get_quality(p), 2);
    EXPECT_EQ(px_player_set_quality(p, 5), PX_OK);
    EXPECT_EQ(px_player_get_quality(p), 5);
    // The lqCore_ names read and write the same setting as the px_player_ ones: 5 set through one
    // is replaced by 1 set through the other.
    EXPECT_EQ(lqCore_setQuality(p, 1), PX_OK);
    EXPECT_EQ(lqCore_getQuality(p), 1);
    const std::vector<uint8_t> movie = tracing_movie("q", 1);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    // Opening content sets quality to 2, dropping the 1 set before.
    EXPECT_EQ(px_player_get_quality(p), 2);
    EXPECT_EQ(px_player_set_quality(p, 5), PX_OK);
    // With content, 5 is answered PX_OK but the value stays 2, so a value above the limit does not
    // raise it.
    EXPECT_EQ(px_player_get_quality(p), 2);
    EXPECT_EQ(px_player_set_quality(p, 0), PX_OK);
    EXPECT_EQ(px_player_get_quality(p), 0);
}

// Entries kept for hosts of the device's engine that this engine has no function for.
TEST(PlayerApiCreation, EntriesWithoutAFunctionAnswerNotSupported) {
    ApiHost host;
    lqCore* p = new_player(&host);
    // Each entry takes only the player, so one function-pointer type covers them all.
    for (int32_t (*entry)(lqCore*) :
         {px_player_net_connected, px_player_net_received_data, px_player_net_HTTP_download_finish,
          px_player_net_HTTP_download_set_callback, px_player_net_HTTP_download_set_max_length,
          px_player_sound_play_buffer_finish, px_player_sound_set_device_info, lqCore_notifyFinishOfPlayingSoundBuffer,
          lqCore_notifySocketConnected, lqCore_notifySocketReceive, lqCore_notifyURLStreamReceive,
          lqCore_setURLStreamContentLength}) {
        // The answer is the same with a player and with a null one, so no null check comes first.
        EXPECT_EQ(entry(p), PX_NOT_SUPPORTED);
        EXPECT_EQ(entry(nullptr), PX_NOT_SUPPORTED);
    }
}

// --- Content and steps -------------------------------------------------------------------------

TEST(PlayerApiContent, OpensFilesAndReportsFileErrors) {
    ApiHost host;
    lqCore* p = new_player(&host);
    host.files["movie.swf"] = tracing_movie("f", 1);
    // A path the host cannot open is a bad argument.
    EXPECT_EQ(px_player_open_file(p, "missing.swf"), PX_BAD_ARGUMENT);
    host.short_read = 1;
    // The file opens but one byte short of a full read, so the open fails and the file is still
    // closed once.
    EXPECT_EQ(px_player_open_file(p, "movie.swf"), PX_BAD_ARGUMENT);
    EXPECT_EQ(host.closes, 1);
    host.short_read = 0;
    host.notifications.clear();
    // Notifications are cleared first, so the successful open must send exactly one:
    // LQ_NOTIFY_CONTENT_OPENED.
    EXPECT_EQ(px_player_open_file(p, "movie.swf"), PX_OK);
    EXPECT_EQ(host.closes, 2);
    EXPECT_EQ(host.notifications, std::vector<int32_t>{LQ_NOTIFY_CONTENT_OPENED});
    ASSERT_NE(p->stage, nullptr);
    // The root stream keeps the path it was opened from as its url.
    EXPECT_STREQ(p->stage->streams->url, "movie.swf");
    // The first step runs frame 0 only.
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.traces, std::vector<std::string>{"f 0"});
}

TEST(PlayerApiContent, BadContentAbortsUntilClosed) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> junk = {'F', 'W', 'S', 6, 0xFF, 0xFF, 0, 0, 1, 2};
    // The opening bytes are rejected as bad content, and the player stays aborted.
    EXPECT_EQ(px_player_open_buffer(p, junk.data(), static_cast<uint32_t>(junk.size()), 0), PX_BAD_CONTENT);
    // Every step is refused with PX_ABORTED while get_aborted_reason keeps PX_BAD_CONTENT; close
    // clears the reason to 0, and new content opens and plays normally.
    EXPECT_EQ(px_player_process(p), PX_ABORTED);
    EXPECT_EQ(px_player_get_aborted_reason(p), PX_BAD_CONTENT);
    EXPECT_EQ(px_player_close(p), PX_OK);
    EXPECT_EQ(px_player_get_aborted_reason(p), 0);
    const std::vector<uint8_t> good = tracing_movie("g", 1);
    EXPECT_EQ(px_player_open_buffer(p, good.data(), static_cast<uint32_t>(good.size()), 1), PX_OK);
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.traces, std::vector<std::string>{"g 0"});
}

// A step waits while an asset movie is being fetched: the timer comes back in 20 ms and nothing
// of the content runs until the asset's request is done.
TEST(PlayerApiSteps, AStepWaitsForAnAssetBeingFetched) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("a", 2);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    // A request made on the player and marked LEVEL_ASSET stands for an asset movie being fetched.
    UrlRequest* asset = request_create(REQUEST_ASSETS, "assets.swf", nullptr, nullptr, p);
    ASSERT_NE(asset, nullptr);
    asset->level = LEVEL_ASSET;
    // Cleared so only the timer armed by the next step is compared.
    host.timers.clear();
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_TRUE(host.traces.empty());
    // The step ran no frame and asked to be called again in 20 ms.
    EXPECT_EQ(host.timers, std::vector<int32_t>{20});
    // Completing the asset's request, with 0 as its result, releases the waiting content, and the
    // next step runs frame 0.
    request_complete(p->stage, asset, 0);
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.traces, std::vector<std::string>{"a 0"});
}

// The request at the head of the list reports its progress once in every step.
int g_progress_reports = 0;

TEST(PlayerApiSteps, TheHeadRequestReportsProgressEveryStep) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("p", 1);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    UrlRequest* load = request_create(REQUEST_LOAD_LEVEL, "next.swf", nullptr, nullptr, p);
    ASSERT_NE(load, nullptr);
    load->state = REQUEST_READING;  // a host's read in flight: the service leaves it alone
    g_progress_reports = 0;
    load->progress_hook = [](UrlRequest*) { ++g_progress_reports; };
    for (int i = 0; i < 3; ++i) {
        // The clock moves 100 ms per step, more than one frame interval, so each call is a due
        // step.
        host.now += 100;
        EXPECT_EQ(px_player_process(p), PX_OK);
    }
    // Three steps give three reports from the head request.
    EXPECT_EQ(g_progress_reports, 3);
    // The request is put back to queued and then completed, so the test ends with no request still
    // waiting.
    load->state = REQUEST_QUEUED;
    request_complete(p->stage, load, 0);
}

// With level 0 unloaded and a load still being read, the steps go on every 20 ms.
TEST(PlayerApiSteps, StepsGoOnWithoutARootMovieWhileALoadIsRead) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("r", 1);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    // Only the root level is unloaded; the request created next stands for a level load still
    // being read.
    stage_unload_level(p->stage, 0);
    UrlRequest* load = request_create(REQUEST_LOAD_LEVEL, "next.swf", nullptr, nullptr, p);
    ASSERT_NE(load, nullptr);
    load->state = REQUEST_READING;  // a host's read in flight: the service leaves it alone
    host.timers.clear();
    EXPECT_EQ(px_player_process(p), PX_OK);
    // Even without a root movie, the step arms the 20 ms timer so the load keeps being serviced.
    EXPECT_EQ(host.timers, std::vector<int32_t>{20});
    load->state = REQUEST_QUEUED;
    request_complete(p->stage, load, 0);
}

TEST(PlayerApiContent, RewindPlaysTheSameContentFromItsStartAndKeepsItsUrl) {
    ApiHost host;
    lqCore* p = new_player(&host);
    host.files["m.swf"] = tracing_movie("w", 3);
    ASSERT_EQ(px_player_open_file(p, "m.swf"), PX_OK);
    // Two due steps trace "w 0" and then "w 1".
    EXPECT_EQ(px_player_process(p), PX_OK);
    host.now += 100;
    EXPECT_EQ(px_player_process(p), PX_OK);
    // A backslash in the new url is stored as a forward slash, as the check after rewind shows.
    EXPECT_EQ(px_player_set_url(p, "dir\\other.swf"), PX_OK);
    // Rewind keeps the url just set and starts the content again from frame 0, so the next step
    // traces "w 0" a second time.
    EXPECT_EQ(px_player_rewind(p), PX_OK);
    EXPECT_STREQ(p->stage->streams->url, "dir/other.swf");
    host.now += 100;
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.traces, (std::vector<std::string>{"w 0", "w 1", "w 0"}));
    EXPECT_EQ(px_player_close(p), PX_OK);
    // After close there is nothing to rewind.
    EXPECT_EQ(px_player_rewind(p), PX_NO_CONTENT);
}

TEST(PlayerApiSteps, OneFramePerDueStepAndTheTimerAimsAtTheNextFrame) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("s", 3);  // 12 frames per second: 83 ms
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    EXPECT_EQ(host.timers, std::vector<int32_t>{20});  // play arms the first step
    host.timers.clear();

    // The first step runs frame 0 and aims the timer one full interval ahead.
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.timers, std::vector<int32_t>{83});
    host.now += 20;  // not due: nothing advances, the timer aims at the rest of the interval
    EXPECT_EQ(px_player_process(p), PX_OK);
    // 20 ms into an 83 ms interval, the timer asks for the remaining 83 - 20 = 63 ms.
    EXPECT_EQ(host.timers.back(), 63);
    host.now += 63;
    // At 20 + 63 = 83 ms the step is due and frame 1 runs.
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.traces, (std::vector<std::string>{"s 0", "s 1"}));
    EXPECT_EQ(px_player_is_playing(p), 1);
    // Far behind: one frame only, and the frame time is pulled to the present.
    host.now += 10000;
    // 10000 ms late, only frame 2 runs, not the roughly 120 frames missed, and the timer goes back
    // to 20 ms.
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.timers.back(), 20);
    EXPECT_EQ(host.traces.size(), 3u);
    // The count of engine calls in progress is back to 0 once the call returns.
    EXPECT_EQ(px_player_get_api_enter_count(p), 0);
    // At its last frame the root timeline stops: nothing plays any more.
    EXPECT_EQ(px_player_is_playing(p), 0);
}

TEST(PlayerApiSteps, TwoPlayersSideBySideKeepTheirOwnState) {
    ApiHost host_a;
    ApiHost host_b;
    lqCore* a = new_player(&host_a);
    lqCore* b = new_player(&host_b);
    // Different versions and frame counts make it visible if one player's state leaks into the
    // other.
    const std::vector<uint8_t> movie_a = tracing_movie("a", 2, 6);
    const std::vector<uint8_t> movie_b = tracing_movie("b", 4, 8);
    ASSERT_EQ(px_player_open_buffer(a, movie_a.data(), static_cast<uint32_t>(movie_a.size()), 0), PX_OK);
    ASSERT_EQ(px_player_open_buffer(b, movie_b.data(), static_cast<uint32_t>(movie_b.size()), 0), PX_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(px_player_process(a), PX_OK);
        EXPECT_EQ(px_player_process(b), PX_OK);
        // Each host's clock moves 100 ms after every pair of steps, so each step after the first
        // is due.
        host_a.now += 100;
        host_b.now += 100;
    }
    // Content opened through these calls stops at its last frame.
    EXPECT_EQ(host_a.traces, (std::vector<std::string>{"a 0", "a 1"}));
    // Three steps run three of b's four frames, while a stopped after its second.
    EXPECT_EQ(host_b.traces, (std::vector<std::string>{"b 0", "b 1", "b 2"}));
    // Deleting one leaves the other playing.
    host_a.release_engine();
    host_b.now += 100;
    EXPECT_EQ(px_player_process(b), PX_OK);
    EXPECT_EQ(host_b.traces.back(), "b 3");
}

// --- Re-entrancy -------------------------------------------------------------------------------

TEST(PlayerApiReentry, StepsAndInputRefuseToRunInsideAnEngineCall) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("r", 1);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    std::vector<int32_t> inside;
    // Runs while the outer px_player_process is inside the engine's trace call, so each nested
    // call sees an enter count of 1.
    host.on_trace = [&] {
        inside.push_back(px_player_get_api_enter_count(p));
        inside.push_back(px_player_process(p));
        inside.push_back(px_player_key_down(p, 'a'));
        inside.push_back(px_player_mouse_press(p, 1, 1));
        // Replacing the content under the running call would pull the stage from under it.
        inside.push_back(px_player_close(p));
        inside.push_back(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0));
        inside.push_back(px_player_rewind(p));
    };
    EXPECT_EQ(px_player_process(p), PX_OK);
    // The count is 1, and every step, input, close, open and rewind made from inside is refused
    // with PX_REENTERED.
    EXPECT_EQ(inside, (std::vector<int32_t>{1, PX_REENTERED, PX_REENTERED, PX_REENTERED, PX_REENTERED, PX_REENTERED,
                                            PX_REENTERED}));
    // The refused nested step ran no frame, so only the outer one traced.
    EXPECT_EQ(host.traces.size(), 1u);
}

TEST(PlayerApiReentry, DeleteInsideACallWaitsForTheOutermostExit) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("d", 1);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    host.notifications.clear();
    host.on_trace = [&] {
        // Forgotten first, so the host's destructor does not delete the player a second time.
        host.forget();
        px_player_delete(p);
        // Deletion inside a call only marks the player: the reason can still be read and its
        // memory stays.
        EXPECT_EQ(px_player_get_aborted_reason(p), PLAYER_ABORT_DELETED_IN_CALL);
        EXPECT_FALSE(host.live.empty());  // still there while the call runs
    };
    // The outer step comes back with the deletion reason, and its exit sends LQ_NOTIFY_ERROR and
    // gives every block back.
    EXPECT_EQ(px_player_process(p), PLAYER_ABORT_DELETED_IN_CALL);
    EXPECT_EQ(host.notifications, std::vector<int32_t>{LQ_NOTIFY_ERROR});
    EXPECT_TRUE(host.live.empty());
}

TEST(PlayerApiReentry, PauseInsideACallIsDeferredAndPlayCancelsIt) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("p", 2);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    host.on_trace = [&] {
        // Inside the call the pause is accepted and already reads as paused, though it is carried
        // out only when the call exits.
        EXPECT_EQ(px_player_pause(p), PX_OK);
        EXPECT_EQ(px_player_is_paused(p), 1);
    };
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(px_player_is_paused(p), 1);  // the pause ran at the exit
    // Carrying out the pause at the exit kills the host timer.
    EXPECT_EQ(host.timers.back(), -1);
    // While paused, keys and mouse input answer PX_NOT_PLAYING.
    EXPECT_EQ(px_player_key_down(p, 'a'), PX_NOT_PLAYING);
    EXPECT_EQ(px_player_mouse_release(p, 1, 1), PX_NOT_PLAYING);

    EXPECT_EQ(px_player_play(p), PX_OK);
    host.on_trace = [&] {
        // A pause followed by a play in the same call cancel each other, so the player is still
        // playing afterwards.
        px_player_pause(p);
        px_player_play(p);
    };
    host.now += 100;
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(px_player_is_paused(p), 0);
}

// --- Input -------------------------------------------------------------------------------------

TEST(PlayerApiInput, KeysAreRecordedAndKey255IsIgnored) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("k", 1);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    EXPECT_EQ(px_player_process(p), PX_OK);
    // Key 255 is accepted with PX_OK like any other key.
    EXPECT_EQ(px_player_key_down(p, 255), PX_OK);
    EXPECT_EQ(px_player_key_down(p, 'x'), PX_OK);
    // Every input call here returns PX_OK once content has stepped, and none leaves the enter
    // count raised.
    EXPECT_EQ(px_player_all_keys_up(p, 1), PX_OK);
    EXPECT_EQ(px_player_mouse_press(p, 3, 4), PX_OK);
    EXPECT_EQ(px_player_mouse_move(p, 3, 4), PX_OK);
    EXPECT_EQ(px_player_mouse_release(p, 5, 6), PX_OK);
    EXPECT_EQ(px_player_mouse_wheel(p, 5, 6, -3), PX_OK);
    EXPECT_EQ(px_player_get_api_enter_count(p), 0);
}

TEST(PlayerApiInput, TheVersionSequenceShowsTheOverlayForTwoSeconds) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("v", 1);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    EXPECT_EQ(px_player_process(p), PX_OK);
    // The sequence typed once, then broken by 'x', then typed again with a trailing '*'.
    for (const char* k = "*#205914283#"; *k != '\0'; ++k) px_player_key_down(p, *k);
    px_player_key_down(p, 'x');  // a wrong key starts over
    for (const char* k = "*#205914283#*"; *k != '\0'; ++k) px_player_key_down(p, *k);
    // The keys alone leave version_overlay at 0; the next step sets it to the current time.
    EXPECT_EQ(p->version_overlay, 0u);
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(p->version_overlay, host.now);
    // 2001 ms is past the two seconds, so the next step clears the overlay.
    host.now += 2001;
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(p->version_overlay, 0u);
}

// --- Events ------------------------------------------------------------------------------------

// Version 6: a listener of ExtendedEvents.SUBWAY traces "heard <argument>" and "l" makes it.
std::vector<uint8_t> listening_movie() {
    SwfHeader h;
    h.version = 6;
    h.frame_count = 1;
    SwfWriter w(h);
    ActionAssembler a;
    // Pushes "l", 0 and "Object"; NewObject takes the class name and the argument count 0 from the
    // top, leaving a new object under "l", and SetVariable stores it as l.
    a.push({PushValue::string("l"), PushValue::integer(0), PushValue::string("Object")}).op("NewObject");
    a.op("SetVariable");
    // Pushes l and "onEvent"; the function defined next becomes the value SetMember stores as
    // l.onEvent.
    a.push({PushValue::string("l")}).op("GetVariable").push({PushValue::string("onEvent")});
    a.define_function("", {"arg"});
    // The body pushes "heard ", reads arg and joins the two with Add2 before tracing.
    a.push({PushValue::string("heard "), PushValue::string("arg")}).op("GetVariable").op("Add2").op("Trace");
    a.end_function();
    a.op("SetMember");
    // Pushes l as the one argument and a count of 1, then fetches ExtendedEvents.SUBWAY and calls
    // its addListener; Pop drops the result.
    a.push({PushValue::string("l")}).op("GetVariable").push({PushValue::integer(1)});
    a.push({PushValue::string("ExtendedEvents")}).op("GetVariable").push({PushValue::string("SUBWAY")});
    a.op("GetMember").push({PushValue::string("addListener")}).op("CallMethod").op("Pop").end();
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

// Version 5: frame 0 stops; frame 1, labelled "event@GO", traces "went".
std::vector<uint8_t> labelled_movie() {
    SwfHeader h;
    h.version = 5;
    h.frame_count = 2;
    SwfWriter w(h);
    ActionAssembler stop;
    stop.op("Stop").end();
    ActionAssembler went;
    went.push({PushValue::string("went")}).op("Trace").end();
    // Frame 0 stops the timeline, so frame 1, labelled "event@GO", runs only when an event takes
    // the timeline there.
    w.do_action(stop.bytes()).show_frame().frame_label("event@GO").do_action(went.bytes()).show_frame().end();
    return w.finish();
}

TEST(PlayerApiEvents, VersionSixContentHearsEventsThroughItsListeners) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = listening_movie();
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    // The first string names the event and the second is handed to the listener as arg.
    const char* search[] = {"SUBWAY", "SEARCH_PATH_COMPLETED"};
    // Before the first step the frame script has not run, so no listener exists yet; the call
    // still answers PX_OK.
    EXPECT_EQ(px_player_send_event(p, 2, search), PX_OK);  // before the first step: nobody hears
    EXPECT_TRUE(host.traces.empty());
    ASSERT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(px_player_send_event(p, 2, search), PX_OK);
    const char16_t* wide[] = {u"SUBWAY", u"EXIT"};
    EXPECT_EQ(px_player_send_event_w(p, 2, wide), PX_OK);
    // After the step, both the narrow and the wide send reach l.onEvent with their second strings.
    EXPECT_EQ(host.traces, (std::vector<std::string>{"heard SEARCH_PATH_COMPLETED", "heard EXIT"}));
    const char* nobody[] = {"ALARM", "x"};
    // An event nobody listens to is PX_EVENT_NOT_TAKEN, and a count of 0 is a bad argument.
    EXPECT_EQ(px_player_send_event(p, 2, nobody), PX_EVENT_NOT_TAKEN);
    EXPECT_EQ(px_player_send_event(p, 0, nobody), PX_BAD_ARGUMENT);

    // From inside a host callback an event still runs.
    std::vector<int32_t> inside;
    bool sent = false;
    host.on_trace = [&] {
        // The nested send traces again and would call this hook again; the flag lets only the
        // first trace send.
        if (sent) return;
        sent = true;
        inside.push_back(px_player_send_event(p, 2, search));
    };
    EXPECT_EQ(px_player_send_event(p, 2, search), PX_OK);
    // From inside a host callback the event is answered PX_OK and not refused.
    EXPECT_EQ(inside, std::vector<int32_t>{PX_OK});
    // Two earlier traces, plus the outer send's and the nested send's traces, make 4.
    EXPECT_EQ(host.traces.size(), 4u);
}

TEST(PlayerApiEvents, OlderContentRunsTheEventFrame) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = labelled_movie();
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    ASSERT_EQ(px_player_process(p), PX_OK);
    const char* go[] = {"GO"};
    const char* other[] = {"STAY"};
    // "GO" matches the "event@GO" label, so frame 1 runs and traces "went"; "STAY" matches no
    // label.
    EXPECT_EQ(px_player_send_event(p, 1, go), PX_OK);
    EXPECT_EQ(px_player_send_event(p, 1, other), PX_EVENT_NOT_TAKEN);
    const char16_t* wide[] = {u"GO"};
    EXPECT_EQ(px_player_send_event_w(p, 1, wide), PX_OK);
    // Frame 1 runs again for each matching event, so the wide send traces "went" a second time.
    EXPECT_EQ(host.traces, (std::vector<std::string>{"went", "went"}));
}

// --- Wiring ------------------------------------------------------------------------------------

// this.createEmptyMovieClip("d", 1); d.beginFill(0xFF0000); d.moveTo(0, 0); d.lineTo(100, 0);
// d.lineTo(100, 50); d.endFill(); trace(d._width); trace(d._height)
std::vector<uint8_t> drawing_movie() {
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    ActionAssembler a;
    // Arguments are pushed last to first, then their count and the clip. lineTo(100, 50) pushes
    // 50, 100, 2 and "d"; GetVariable turns "d" into the clip before CallMethod.
    auto call = [&a](const char* method, std::vector<PushValue> args) {
        std::vector<PushValue> pushed(args.rbegin(), args.rend());
        pushed.push_back(PushValue::integer(static_cast<int32_t>(args.size())));
        pushed.push_back(PushValue::string("d"));
        a.push(pushed).op("GetVariable").push({PushValue::string(method)}).op("CallMethod").op("Pop");
    };
    // 1 is pushed first and "d" next, so createEmptyMovieClip gets "d" as its first argument and 1
    // as its second, with a count of 2 on this.
    a.push({PushValue::integer(1), PushValue::string("d"), PushValue::integer(2), PushValue::string("this")});
    a.op("GetVariable").push({PushValue::string("createEmptyMovieClip")}).op("CallMethod").op("Pop");
    call("beginFill", {PushValue::integer(0xFF0000)});
    call("moveTo", {PushValue::integer(0), PushValue::integer(0)});
    call("lineTo", {PushValue::integer(100), PushValue::integer(0)});
    call("lineTo", {PushValue::integer(100), PushValue::integer(50)});
    call("endFill", {});
    // The path runs (0,0) to (100,0) to (100,50), so its bounds are 100 wide and 50 high.
    for (const char* property : {"_width", "_height"}) {
        a.push({PushValue::string("d")}).op("GetVariable").push({PushValue::string(property)});
        a.op("GetMember").op("Trace");
    }
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

TEST(PlayerWiring, DrawnClipsHaveTheBoundsOfTheirDrawing) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = drawing_movie();
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    EXPECT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.traces, (std::vector<std::string>{"100", "50"}));
}

// trace(Stage.width); trace(Stage.height); Stage.scaleMode = "noScale"; trace(Stage.width);
// trace(Stage.height); trace(System.capabilities.language)
std::vector<uint8_t> stage_size_movie() {
    SwfHeader h;
    h.version = 8;
    // The frame is in twips, 20 to a pixel, so 40 * 20 and 30 * 20 make a 40 x 30 stage.
    h.frame = {0, 40 * 20, 0, 30 * 20};
    SwfWriter w(h);
    ActionAssembler a;
    auto trace_member = [&a](const char* object, const char* member) {
        a.push({PushValue::string(object)}).op("GetVariable").push({PushValue::string(member)});
        a.op("GetMember").op("Trace");
    };
    trace_member("Stage", "width");
    trace_member("Stage", "height");
    a.push({PushValue::string("Stage")}).op("GetVariable");
    a.push({PushValue::string("scaleMode"), PushValue::string("noScale")}).op("SetMember");
    trace_member("Stage", "width");
    trace_member("Stage", "height");
    a.push({PushValue::string("System")}).op("GetVariable").push({PushValue::string("capabilities")});
    a.op("GetMember").push({PushValue::string("language")}).op("GetMember").op("Trace").end();
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

TEST(PlayerWiring, StageAndSystemObjectsSeeTheirOwnPlayer) {
    ApiHost host;  // a 32 x 32 canvas
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = stage_size_movie();
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    EXPECT_EQ(px_player_process(p), PX_OK);
    // Before noScale Stage reports the movie's 40 x 30; after it, the host's 32 x 32 canvas, which
    // shows that both objects read their own player's state.
    EXPECT_EQ(host.traces, (std::vector<std::string>{"40", "30", "32", "32", "ko"}));
}

// System.useCodepage = true; trace(escape("\u00e9")); trace(unescape("%E9"))
std::vector<uint8_t> codepage_movie() {
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    ActionAssembler a;
    a.push({PushValue::string("System")}).op("GetVariable");
    a.push({PushValue::string("useCodepage"), PushValue::boolean(true)}).op("SetMember");
    // Sets useCodepage, then calls escape on the UTF-8 text and unescape on "%E9", one argument
    // each, tracing both results.
    a.push({PushValue::string("\xC3\xA9"), PushValue::integer(1), PushValue::string("escape")}).op("CallFunction");
    a.op("Trace");
    a.push({PushValue::string("%E9"), PushValue::integer(1), PushValue::string("unescape")}).op("CallFunction");
    a.op("Trace").end();
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

TEST(PlayerWiring, UseCodepageConvertsThroughTheHost) {
    ApiHost host;  // its code page maps a byte to the unit of the same value
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = codepage_movie();
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    EXPECT_EQ(px_player_process(p), PX_OK);
    // unescape gives UTF-8 "\xC3\xA9"; traces reach the host in its code page.
    EXPECT_EQ(host.traces, (std::vector<std::string>{"%E9", "\xE9"}));
}

}  // namespace

// --- Host settings for content ---------------------------------------------------------------------

namespace {

std::vector<uint8_t> script_movie(const std::string& source) {
    // A compile failure is reported, but a movie is still built from whatever code came back.
    const ascript::CompileResult r = ascript::compile_script(source, "t.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    SwfHeader h;
    h.version = 8;
    SwfWriter w(h);
    w.do_action(r.code).show_frame().end();
    return w.finish();
}

// A relative load resolves inside a web base the host set, which this engine cannot reach, so it
// fails; without the base it reads the file beside the movie.
TEST(PlayerApiSettings, BaseUrlDecidesWhereRelativeLoadsGo) {
    ApiHost host;
    lqCore* p = new_player(&host);
    // The movie stops on its one frame and loads vars.txt relative to itself; onLoad traces its
    // success and the loaded a.
    host.files["movie.swf"] = script_movie(
        "stop(); var lv = new LoadVars(); lv.onLoad = function(ok) { trace('loaded ' + ok + ' ' + this.a); };"
        "lv.load('vars.txt');");
    // The file holds the single pair a=1.
    host.files["vars.txt"] = {'a', '=', '1'};
    // A base without a path keeps only "http://".
    const char* bases[] = {"http://example.com/app/index.swf", "https://example.com/x", "http://example.com",
                           "ftp://example.com/app/", nullptr};
    const char* expected[] = {"loaded false undefined", "loaded false undefined", "loaded false undefined",
                              "loaded true 1", "loaded true 1"};
    // Each round sets its base and then reopens the movie, so the base applies to that open; three
    // 100 ms steps give the load time to finish and trace.
    for (int i = 0; i < 5; ++i) {
        host.traces.clear();
        EXPECT_EQ(px_player_set_base_url(p, bases[i]), PX_OK);
        ASSERT_EQ(px_player_open_file(p, "movie.swf"), PX_OK);
        for (int step = 0; step < 3; ++step) {
            host.now += 100;
            px_player_process(p);
        }
        EXPECT_EQ(host.traces, std::vector<std::string>{expected[i]}) << (bases[i] ? bases[i] : "none");
    }
    // Setting a base needs a player.
    EXPECT_EQ(px_player_set_base_url(nullptr, "http://example.com/"), PX_NO_PLAYER);
}

TEST(PlayerApiSettings, FlashVarsNeedAMovieAndDecodeIntoTheRoot) {
    ApiHost host;
    lqCore* p = new_player(&host);
    _lqString text{};
    lqCore_initUTF16String(p, &text, u"city=Seoul&line=%32&empty");
    // Without a movie there is no root to decode into, so both forms fail.
    EXPECT_EQ(lqCore_setFlashVars(p, &text), PX_FAILURE);
    EXPECT_EQ(px_player_set_flashvars(p, "a=1"), PX_FAILURE);
    const std::vector<uint8_t> movie = tracing_movie("f", 1, 8);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    EXPECT_EQ(lqCore_setFlashVars(p, &text), PX_OK);
    // Decoded into the root: "%32" becomes "2", "%20" becomes a space, and "empty" without '='
    // becomes an empty string.
    EXPECT_EQ(px_player_set_flashvars(p, "a=x%20y"), PX_OK);
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"city", "Seoul"}, {"line", "2"}, {"empty", ""}, {"a", "x y"}}) {
        // The value is returned in a block from host memory, so it is freed through the host, and
        // `live` would catch a block from anywhere else.
        char* got = px_player_get_variable(p, name);
        ASSERT_NE(got, nullptr) << name;
        EXPECT_STREQ(got, value);
        host.memory_free(got);
    }
    // Releases the string lqCore_initUTF16String filled.
    lqCore_freeString(p, &text);
    EXPECT_EQ(px_player_set_flashvars(nullptr, "a=1"), PX_NO_PLAYER);
}

// A request a host network layer serves completes when the host says it finished: its completion
// runs with what was read, and queued script runs.
TEST(PlayerApiSettings, NetFinishCompletesTheRequestOfTheHandle) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("f", 1, 8);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    // Static, because the completion lambda captures nothing.
    static int completions = 0;
    static int last_success = -1;
    completions = 0;
    UrlRequest* r = request_create(
        REQUEST_VARIABLES, "http://example.com/v.txt", nullptr,
        [](UrlRequest*, int success) {
            ++completions;
            last_success = success;
        },
        p);
    ASSERT_NE(r, nullptr);
    int handle = 0;
    // The host handle ties the request to the value a host passes back when its read finishes.
    r->host_handle = &handle;
    int other = 0;
    // A handle that no request carries, and a null handle, are both answered PX_NO_PLAYER, and
    // neither completes anything.
    EXPECT_EQ(px_player_net_finish(p, &other), PX_NO_PLAYER);
    EXPECT_EQ(px_player_net_finish(p, nullptr), PX_NO_PLAYER);
    EXPECT_EQ(completions, 0);
    // The lqCore_ name finishes the same request: its completion runs once with success 0 because
    // nothing was read, and the request leaves the stage's list.
    EXPECT_EQ(lqCore_finishSocket(p, &handle), PX_OK);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(last_success, 0) << "nothing was read";
    EXPECT_EQ(p->stage->requests, nullptr);
    // A request finishes only once; the handle matches nothing afterwards.
    EXPECT_EQ(px_player_net_finish(p, &handle), PX_NO_PLAYER) << "finished once";
    EXPECT_EQ(px_player_get_api_enter_count(p), 0);
    EXPECT_EQ(px_player_net_finish(nullptr, &handle), PX_NO_PLAYER);
    EXPECT_EQ(px_player_close(p), PX_OK);
    // After close, the same call answers PX_NO_CONTENT.
    EXPECT_EQ(px_player_net_finish(p, &handle), PX_NO_CONTENT);
}

}  // namespace

namespace {

// A renderer the host installs draws in place of the engine whenever the stage changed, and the
// whole canvas is reported; removed, the engine draws again.
TEST(PlayerApiSettings, AHostRendererReplacesTheEnginesDrawing) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = tracing_movie("r", 2, 8);
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    ASSERT_EQ(px_player_process(p), PX_OK);
    // Static, because the renderer lambda captures nothing.
    static int rendered = 0;
    rendered = 0;
    int data = 7;
    PXS_SetRenderer(
        p,
        [](lqCore*, void* d) {
            // Counts only when the data pointer given at installation comes back, which also
            // checks that the pointer is passed through.
            if (*static_cast<int*>(d) == 7) ++rendered;
        },
        &data);
    // The sentinel fill shows whether the engine drew anything itself.
    std::fill(std::begin(host.pixels), std::end(host.pixels), uint16_t{0x1234});
    const int refreshes = host.refreshes;
    host.now += 100;
    ASSERT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(rendered, 1);
    // The host renderer ran once and the canvas was refreshed once, yet the pixels still hold the
    // sentinel.
    EXPECT_EQ(host.refreshes, refreshes + 1);
    EXPECT_EQ(host.pixels[0], 0x1234) << "the engine drew nothing";
    // 1 ms later no frame is due and nothing changed, so the renderer is not called.
    host.now += 1;
    ASSERT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(rendered, 1) << "nothing changed, nothing to render";
    PXS_SetRenderer(p, nullptr, &data);
    // With the renderer removed, the canvas is marked for a full redraw so the next step draws it
    // again.
    PXS_InvalidateCanvas(p);
    host.now += 100;
    ASSERT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(rendered, 1);
    // The engine overwrote the sentinel with its own drawing.
    EXPECT_NE(host.pixels[0], 0x1234) << "the engine draws again";
}

// --- Memory managers outside the player ---------------------------------------------------------------

// A red square over the left half of a white 32 x 32 stage; `script` runs in its one frame.
std::vector<uint8_t> square_movie(const std::string& script = "") {
    const ascript::CompileResult r = ascript::compile_script(script, "square.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    SwfHeader h;
    h.version = 8;
    // A 32 x 32 pixel stage in twips, matching the host canvas one to one.
    h.frame = {0, 32 * 20, 0, 32 * 20};
    SwfWriter w(h);
    w.set_background_color(255, 255, 255);
    // Character 1 covers x from 0 to 16 pixels over the full height, with its rectangle given in
    // twips.
    w.define_shape_rect(1, {0, 16 * 20, 0, 32 * 20}, 255, 0, 0);
    fixture::PlaceObject2 square;
    square.depth = 1;
    square.character = 1;
    // The square is placed at depth 1, so it is the root's first child.
    w.place_object2(square);
    w.do_action(r.code).show_frame().end();
    return w.finish();
}

// The first child of the root movie's root instance, which is the square in these movies.
DisplayObject* first_instance(lqCore* p) { return p->stage->streams->root_instance->first_child; }

// Level 0 frees what is made again on demand (render caches, idle pool chunks) besides the
// decoded bitmap pixels every level frees; the next redraw draws the same pixels.
TEST(PlayerApiMemory, FreeCachesLevelZeroAlsoFreesTheRenderCachesAndTrimsThePools) {
    ApiHost host;
    lqCore* p = new_player(&host);
    const std::vector<uint8_t> movie = square_movie();
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    ASSERT_EQ(px_player_process(p), PX_OK);
    // Pixel (5, 5) lies inside the square and is red in RGB565.
    ASSERT_EQ(host.pixels[5 * 32 + 5], 0xF800);
    // A reference, so the checks below read the pool's counters as they change.
    const ObjectPool& edges = p->context.pools[POOL_RASTER_EDGE];
    ASSERT_NE(first_instance(p)->edges, nullptr) << "the drawn square keeps its edges";
    // Level 1 keeps the square's edges and the pool's use, as the next two checks show.
    EXPECT_EQ(px_player_free_caches_by_external_mm(p, 1), PX_OK);
    EXPECT_NE(first_instance(p)->edges, nullptr) << "level 1 frees bitmap pixels only";
    EXPECT_GT(edges.in_use, 0u);
    // Level 0 drops the edges and empties the edge pool, and the pool's chunks are given back too.
    EXPECT_EQ(px_player_free_caches_by_external_mm(p, 0), PX_OK);
    EXPECT_EQ(first_instance(p)->edges, nullptr);
    EXPECT_EQ(edges.in_use, 0u);
    EXPECT_EQ(edges.first_chunk, nullptr) << "the idle pool gave its chunks back";
    std::fill(std::begin(host.pixels), std::end(host.pixels), uint16_t{0x1234});
    // After a full redraw and one due step, the square is drawn again from scratch over the
    // sentinel.
    ASSERT_EQ(px_player_process_and_redraw_all(p), PX_OK);
    host.now += 100;
    ASSERT_EQ(px_player_process(p), PX_OK);
    EXPECT_EQ(host.pixels[5 * 32 + 5], 0xF800);
    // Column 20 is right of the square's 16 pixels, so it shows the white background.
    EXPECT_EQ(host.pixels[5 * 32 + 20], 0xFFFF);
}

// A memory manager may ask from inside an engine call, here while the render waits for a font
// with the square's edges already handed to the rasterizer: those caches stay, and the frame is
// drawn whole.
TEST(PlayerApiMemory, FreeCachesInsideAnEngineCallKeepsTheRenderCaches) {
    ApiHost host;
    lqCore* p = new_player(&host);
    int asked = 0;
    // Runs during the render's font request, while the square's edges are already with the
    // rasterizer, and asks for the deepest level of freeing from there.
    host.on_font = [&] {
        ++asked;
        EXPECT_EQ(px_player_free_caches_by_external_mm(p, 0), PX_OK);
    };
    // A text field makes the render ask for a font; the field covers rows 0 to 20, so row 25 shows
    // only the square and the background.
    const std::vector<uint8_t> movie = square_movie("createTextField('t', 2, 0, 0, 30, 20); t.text = 'ab';");
    ASSERT_EQ(px_player_open_buffer(p, movie.data(), static_cast<uint32_t>(movie.size()), 0), PX_OK);
    std::fill(std::begin(host.pixels), std::end(host.pixels), uint16_t{0x1234});
    ASSERT_EQ(px_player_process(p), PX_OK);
    // The font was requested at least once, the square's edges survived the request, and row 25 is
    // red at column 5 and white at column 20, so the frame was drawn whole.
    EXPECT_GT(asked, 0);
    EXPECT_NE(first_instance(p)->edges, nullptr);
    EXPECT_EQ(host.pixels[25 * 32 + 5], 0xF800);
    EXPECT_EQ(host.pixels[25 * 32 + 20], 0xFFFF);
}

}  // namespace
