#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lumiq/player_api.h"
#include "player/host_command_shims.h"
#include "player/host_shims.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/script_runtime.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"
#include "support/fake_hal.h"
#include "support/spent_net.h"

namespace {

// What the older callbacks saw; the host-data word of the player points at it.
struct LegacyLog {
    std::vector<std::string> calls;
    std::vector<std::pair<int32_t, int32_t>> notifications;
    std::string trace_format;
    std::string trace_text;
    uint32_t time = 0;
};

LegacyLog* log_of(lqCore* player) { return static_cast<LegacyLog*>(player->host_data); }

PlayerCallbacks legacy_callbacks() {
    PlayerCallbacks cb{};
    cb.alloc = [](void* host, uint32_t size) -> void* {
        static_cast<LegacyLog*>(host)->calls.push_back("alloc");
        return std::malloc(size);
    };
    cb.free = [](void* host, void* block) {
        static_cast<LegacyLog*>(host)->calls.push_back("free");
        std::free(block);
    };
    cb.get_time = [](lqCore* p) { return log_of(p)->time; };
    cb.notify = [](void* host, _lqNotify code, int32_t detail) {
        static_cast<LegacyLog*>(host)->notifications.push_back({code, detail});
        return int32_t{7};
    };
    cb.trace = [](void* host, uint8_t, const char* format, uintptr_t a0, uintptr_t, uintptr_t, uintptr_t) {
        static_cast<LegacyLog*>(host)->trace_format = format;
        static_cast<LegacyLog*>(host)->trace_text = reinterpret_cast<const char*>(a0);
    };
    cb.refresh_canvas = [](lqCore* p, const _lqRect*) { log_of(p)->calls.push_back("refresh_canvas"); };
    cb.open_file = [](lqCore* p, const char* path, int32_t) -> void* {
        log_of(p)->calls.push_back(std::string("open_file ") + path);
        return p;
    };
    return cb;
}

// A player on a block of its own (kept by the test) with no host routes until a test gives some.
class ShimTest : public ::testing::Test {
protected:
    lqCore* make_player(void* host_data, size_t heap_bytes = size_t{1} << 20) {
        block_.assign(heap_bytes, 0);
        player_ = player_create(host_data, block_.size(), block_.data(), 1, nullptr);
        return player_;
    }
    void TearDown() override { player_delete(player_); }

    std::vector<uint8_t> block_;
    lqCore* player_ = nullptr;
};

TEST_F(ShimTest, HostTableFirstThenLegacyCallbacksThenNothing) {
    LegacyLog legacy;
    ASSERT_NE(make_player(&legacy), nullptr);
    lqCore* p = player_;

    // Nothing offered: reads answer 0, pointers null, actions do nothing.
    EXPECT_EQ(host_alloc(p, 16), nullptr);
    EXPECT_EQ(host_get_time(p), 0u);
    EXPECT_EQ(host_notify(p, LQ_NOTIFY_MAY_CONTINUE, 0), 0);
    uint32_t out = 8;
    uint8_t dst[8];
    EXPECT_EQ(host_inflate(p, dst, 1, dst, &out), 0);
    EXPECT_EQ(host_file_open(p, "a.kpx", LQ_FILE_READ), nullptr);
    host_report_error(p, -8);
    host_trace(p, "x");

    // Legacy callbacks only.
    const PlayerCallbacks cb = legacy_callbacks();
    host_shims_set_callbacks(p, &cb);
    legacy.time = 55;
    EXPECT_EQ(host_get_time(p), 55u);
    void* b = host_alloc(p, 16);
    ASSERT_NE(b, nullptr);
    host_free(p, b);
    EXPECT_EQ(host_notify(p, LQ_NOTIFY_MAY_CONTINUE, 9), 7);
    host_report_error(p, -8);
    EXPECT_EQ(host_file_open(p, "a.kpx", LQ_FILE_READ), p);
    ASSERT_EQ(legacy.notifications.size(), 2u);
    EXPECT_EQ(legacy.notifications[1], std::make_pair(4, -8));  // the legacy host hears the code

    // A host table as well: its entries win; the memory group left out keeps the legacy route.
    FakeHal hal;
    hal.set_time(1000);
    p->host_data = static_cast<CLumiqHal*>(&hal);
    HalFunctionTable table = *CLumiqHal::FunctionTable();
    table.groups[1] = nullptr;
    lqCore_setHAL(p, &table);
    EXPECT_EQ(host_get_time(p), 1000u);
    EXPECT_EQ(host_notify(p, LQ_NOTIFY_MAY_CONTINUE, 9), 0);
    host_report_error(p, -8);
    EXPECT_EQ(hal.notifications(), (std::vector<int32_t>{6, 4}));  // code alone
    EXPECT_EQ(legacy.notifications.size(), 2u);
    EXPECT_EQ(host_file_open(p, "b.kpx", LQ_FILE_READ), &hal);
    EXPECT_EQ(hal.opened_paths(), std::vector<std::string>{"b.kpx"});
    EXPECT_EQ(hal.opened_encodings(), std::vector<int>{LQ_STRING_NATIVE});
    p->host_data = &legacy;  // the memory group is absent from the table: legacy alloc again
    legacy.calls.clear();
    host_free(p, host_alloc(p, 8));
    EXPECT_EQ(legacy.calls, (std::vector<std::string>{"alloc", "free"}));
}

TEST_F(ShimTest, RuntimeSeamIsServedByTheHostTable) {
    FakeHal hal;
    ASSERT_NE(make_player(static_cast<CLumiqHal*>(&hal)), nullptr);
    lqCore_setHAL(player_, CLumiqHal::FunctionTable());
    const HostSeam* seam = player_->context.host;
    ASSERT_EQ(seam, &player_->host);  // the runtime keeps borrowing the player's seam

    hal.set_time(0x80000010u);
    EXPECT_EQ(host_seam_time_ms(seam), 0x10u);
    host_seam_notify(seam, HOST_NOTIFY_ABORTED, -13);
    EXPECT_EQ(hal.notifications(), std::vector<int32_t>{4});
    host_seam_debug_out(seam, "<Trace> hello");
    ASSERT_EQ(hal.debug_calls().size(), 1u);
    EXPECT_EQ(hal.debug_calls()[0].format, "<Trace> %s");
    EXPECT_EQ(hal.debug_calls()[0].argument, "hello");
    void* b = host_seam_alloc(seam, 32);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hal.live_blocks(), 1u);
    host_seam_free(seam, b);
    EXPECT_EQ(hal.live_blocks(), 0u);
    // Operations the host leaves at their defaults still count as offered through the table.
    EXPECT_NE(seam->inflate, nullptr);
    EXPECT_EQ(seam->locale_date, nullptr);  // only the fscommand2 callbacks give locale texts
}

TEST_F(ShimTest, TraceTextIsNeverTheFormat) {
    FakeHal hal;
    ASSERT_NE(make_player(static_cast<CLumiqHal*>(&hal)), nullptr);
    lqCore_setHAL(player_, CLumiqHal::FunctionTable());
    host_trace(player_, "%s%n%x");
    ASSERT_EQ(hal.debug_calls().size(), 1u);
    EXPECT_EQ(hal.debug_calls()[0].level, 0);
    EXPECT_EQ(hal.debug_calls()[0].format, "<Trace> %s");
    EXPECT_EQ(hal.debug_calls()[0].argument, "%s%n%x");
    // A seam line without the trace prefix goes out as an argument of "%s" too.
    host_seam_debug_out(&player_->host, "100%s");
    EXPECT_EQ(hal.debug_calls()[1].format, "%s");
    EXPECT_EQ(hal.debug_calls()[1].argument, "100%s");

    LegacyLog legacy;
    lqCore_setHAL(player_, nullptr);
    player_->host_data = &legacy;
    const PlayerCallbacks cb = legacy_callbacks();
    host_shims_set_callbacks(player_, &cb);
    host_trace(player_, "%d%d");
    EXPECT_EQ(legacy.trace_format, "<Trace> %s");
    EXPECT_EQ(legacy.trace_text, "%d%d");
}

TEST_F(ShimTest, CanvasRefreshKeepsARingOfTenFrameTimes) {
    FakeHal hal;
    ASSERT_NE(make_player(static_cast<CLumiqHal*>(&hal)), nullptr);
    lqCore_setHAL(player_, CLumiqHal::FunctionTable());
    const _lqRect r{1, 2, 3, 4};
    for (uint32_t i = 0; i < 12; ++i) {
        hal.set_time(100 + i);
        host_canvas_refresh(player_, &r);
    }
    EXPECT_EQ(hal.refreshes().size(), 12u);
    EXPECT_EQ(hal.refreshes()[0].right, 3);
    EXPECT_EQ(player_->frame_time_index, 2);
    EXPECT_EQ(player_->frame_times[0], 110u);  // the 11th and 12th refresh wrapped over the first
    EXPECT_EQ(player_->frame_times[1], 111u);
    EXPECT_EQ(player_->frame_times[2], 102u);
    EXPECT_EQ(player_->frame_times[9], 109u);

    // The older callback is reached the same way, with the legacy clock in the ring.
    LegacyLog legacy;
    legacy.time = 7;
    lqCore_setHAL(player_, nullptr);
    player_->host_data = &legacy;
    const PlayerCallbacks cb = legacy_callbacks();
    host_shims_set_callbacks(player_, &cb);
    host_canvas_refresh(player_, &r);
    EXPECT_EQ(legacy.calls, std::vector<std::string>{"refresh_canvas"});
    EXPECT_EQ(player_->frame_times[2], 7u);
}

class ConverterTest : public ShimTest {
protected:
    void SetUp() override {
        ASSERT_NE(make_player(static_cast<CLumiqHal*>(&hal_)), nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
    }
    std::string utf8_to_native(const std::string& text) {
        char* out = nullptr;
        uint32_t capacity = 0;
        const uint32_t n =
            host_utf8_to_native(player_, text.data(), static_cast<uint32_t>(text.size()), &out, &capacity);
        EXPECT_NE(out, nullptr);
        if (out == nullptr) return "<null>";
        EXPECT_EQ(capacity, text.size() + 1);
        EXPECT_EQ(out[n], '\0');
        std::string s(out, n);
        heap_free_block(out);
        return s;
    }
    std::string native_to_utf8(const std::string& text) {
        char* out = nullptr;
        uint32_t capacity = 0;
        const uint32_t n =
            host_native_to_utf8(player_, text.data(), static_cast<uint32_t>(text.size()), &out, &capacity);
        EXPECT_NE(out, nullptr);
        if (out == nullptr) return "<null>";
        EXPECT_EQ(capacity, 2 * text.size() + 1);
        EXPECT_LT(n, capacity);
        EXPECT_EQ(out[n], '\0');
        std::string s(out, n);
        heap_free_block(out);
        return s;
    }
    FakeHal hal_;
};

TEST_F(ConverterTest, ThroughAHostThatConverts) {
    EXPECT_EQ(utf8_to_native("abc"), "abc");
    EXPECT_EQ(utf8_to_native("caf\xC3\xA9"), "caf\xE9");  // U+00E9 is byte E9 for this host
    EXPECT_EQ(utf8_to_native("\xE2\x82\xAC!"), "!");      // U+20AC has no byte: dropped
    EXPECT_EQ(utf8_to_native(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(utf8_to_native("ab\xE2\x82"), "ab");  // a cut sequence ends the text
    EXPECT_EQ(native_to_utf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(native_to_utf8(std::string("x\0y", 3)), std::string("x\0y", 3));
    EXPECT_EQ(utf8_to_native(""), "");

    const std::string long_text(70000, 'k');  // beyond the 16-bit lengths of the host records
    EXPECT_EQ(utf8_to_native(long_text), long_text);
    EXPECT_EQ(native_to_utf8(long_text), long_text);
}

// A data key of UTF-8 text is converted a piece at a time, each piece ending before a character's
// first byte: a long key converts as a whole would, and one character the code page lacks anywhere
// leaves no key at all. ASCII and code page text go as they are.
TEST_F(ConverterTest, DataKeysConvertWholeOrNotAtAll) {
    std::string key = "a";
    std::string native = "a";
    for (int i = 0; i < 5000; ++i) {
        key += "\xC3\xA9";  // U+00E9, byte E9 for this host; the pieces' ends fall inside some
        native += "\xE9";
    }
    const auto converted = [&](const std::string& text, bool utf8) {
        const HostDataKey k(player_, text.c_str(), static_cast<uint32_t>(text.size()), utf8);
        return k.text() != nullptr ? std::string(k.text()) : std::string("<none>");
    };
    EXPECT_EQ(converted(key, true), native);
    EXPECT_EQ(converted(key + "\xE2\x82\xAC", true), "<none>");  // U+20AC has no byte
    EXPECT_EQ(converted("\xE2\x82\xAC" + key, true), "<none>");
    EXPECT_EQ(converted(std::string("a\0b", 3), true), "<none>");  // a zero would cut the key short
    const std::string ascii(10000, 'k');
    const HostDataKey plain(player_, ascii.c_str(), static_cast<uint32_t>(ascii.size()), true);
    EXPECT_EQ(plain.text(), ascii.c_str());
    EXPECT_EQ(converted(native, false), native);
}

TEST_F(ConverterTest, WithoutHostConversionTheOutputIsEmpty) {
    hal_.set_converts(false);
    EXPECT_EQ(utf8_to_native("abc"), "");
    EXPECT_EQ(native_to_utf8("abc"), "");
    lqCore_setHAL(player_, nullptr);  // no conversion route at all
    EXPECT_EQ(utf8_to_native("abc"), "");
    EXPECT_EQ(native_to_utf8("abc"), "");
}

TEST_F(ConverterTest, OutputNeverPassesTheRoomItWasGiven) {
    // Every byte from 0x80 becomes U+20AC, three UTF-8 bytes: more than 2 x length + 1 allows.
    hal_.set_wide_mode(true);
    const std::string text(10, '\x90');
    const std::string out = native_to_utf8(text);
    EXPECT_EQ(out.size(), 18u);  // six whole characters fit the 20 bytes before the zero
    EXPECT_EQ(out.substr(0, 3), "\xE2\x82\xAC");

    // A caller's own buffer: the zero stays inside it.
    char small[4];
    uint32_t capacity = sizeof(small);
    char* dst = small;
    EXPECT_EQ(host_utf8_to_native(player_, "abcdef", 6, &dst, &capacity), 3u);
    EXPECT_STREQ(small, "abc");
    char16_t wide[3];
    char16_t* wdst = wide;
    capacity = 3;
    EXPECT_EQ(host_native_to_utf16(player_, "xyz", 3, &wdst, &capacity), 2u);
    EXPECT_EQ(wide[2], 0);
    // No room even for the zero: nothing written.
    capacity = 0;
    EXPECT_EQ(host_utf8_to_native(player_, "a", 1, &dst, &capacity), 0u);
}

// A host that claims it wrote more than it was given cannot push the engine past its buffers.
TEST_F(ShimTest, CountsAHostReportsAreHeldToTheRoomGiven) {
    LegacyLog legacy;
    ASSERT_NE(make_player(&legacy), nullptr);
    PlayerCallbacks cb = legacy_callbacks();
    cb.inflate = [](lqCore*, const uint8_t*, uint32_t, uint8_t*, uint32_t* length) {
        *length = 1u << 30;
        return int32_t{1};
    };
    cb.read_file = [](lqCore*, void*, uint8_t*, uint32_t) { return 0xFFFFFFFFu; };
    cb.ucs2_to_native = [](lqCore*, const char16_t*, uint32_t, char*, uint32_t* length) { *length = 1000; };
    host_shims_set_callbacks(player_, &cb);
    uint8_t buf[16];
    uint32_t n = sizeof(buf);
    EXPECT_EQ(host_inflate(player_, buf, 1, buf, &n), 1);
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(host_file_read(player_, nullptr, buf, 5), 5u);
    char* out = nullptr;
    uint32_t capacity = 0;
    EXPECT_EQ(host_utf16_to_native(player_, u"ab", 2, &out, &capacity), 4u);  // 2 x 2 + 1 - 1
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[4], '\0');
    heap_free_block(out);
    EXPECT_EQ(host_alloc(player_, size_t{1} << 33), nullptr);  // not cut to 32 bits
}

// --- Texts handed to the older callbacks, under the CPU-time net ---------------------------------

// The older host's code page for these tests: ASCII as it is, every other character '?'.
void question_marks(lqCore*, const char16_t* in, uint32_t n, char* out, uint32_t* room) {
    uint32_t i = 0;
    for (; i < n && i < *room; ++i) out[i] = in[i] < 0x80 ? static_cast<char>(in[i]) : '?';
    *room = i;
}
void widened(lqCore*, const char* in, uint32_t n, char16_t* out, uint32_t* room) {
    uint32_t i = 0;
    for (; i < n && i < *room; ++i) out[i] = static_cast<uint8_t>(in[i]);
    *room = i;
}
size_t wide_length(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// A command whose texts are converted for an older callback: with the host call's CPU-time net
// spent, the conversion of its long argument ends at its first look and the callback is never
// called (with no text, nor a cut one); with no net, the whole text reaches it converted.
TEST_F(ShimTest, ConversionsForTheOlderCallbacksLookAtTheNet) {
    const std::string ascii(size_t{1} << 20, 'k');
    std::string hangul;
    while (hangul.size() < ascii.size()) hangul += "\xEA\xB0\x80";  // U+AC00
    struct Case {
        const char* name;
        int32_t version;  // 8: UTF-8 strings, 5: the device code page
        const std::string* text;
        void (*offer)(PlayerCallbacks*, FlCallbacks*);
        void (*call)(lqCore*, const char*);
        std::string host;  // what the host was handed with no net
    };
    const Case cases[] = {
        {"FscommandWideFromUtf8", 8, &hangul,
         [](PlayerCallbacks* cb, FlCallbacks*) {
             cb->send_fscommand_w = [](lqCore* p, const char16_t*, const char16_t* a) {
                 log_of(p)->calls.push_back("fscommand_w " + std::to_string(wide_length(a)));
             };
         },
         [](lqCore* p, const char* t) { host_fscommand(p, "c", t); }, "fscommand_w 349526"},
        {"FscommandWideFromTheCodePage", 5, &ascii,
         [](PlayerCallbacks* cb, FlCallbacks*) {
             cb->native_to_ucs2 = widened;
             cb->send_fscommand_w = [](lqCore* p, const char16_t*, const char16_t* a) {
                 log_of(p)->calls.push_back("fscommand_w " + std::to_string(wide_length(a)));
             };
         },
         [](lqCore* p, const char* t) { host_fscommand(p, "c", t); }, "fscommand_w 1048576"},
        {"FscommandNativeOfAscii", 8, &ascii,
         [](PlayerCallbacks* cb, FlCallbacks*) {
             cb->send_fscommand = [](lqCore* p, const char*, const char* a) {
                 log_of(p)->calls.push_back("fscommand " + std::to_string(std::strlen(a)));
             };
         },
         [](lqCore* p, const char* t) { host_fscommand(p, "c", t); }, "fscommand 1048576"},
        {"CommandCallNativeOfHangul", 8, &hangul,
         [](PlayerCallbacks* cb, FlCallbacks*) {
             cb->ucs2_to_native = question_marks;
             cb->call_command = [](lqCore* p, const char*, const char* a, char**) {
                 log_of(p)->calls.push_back("call " + std::string(a).substr(0, 2) + " " +
                                            std::to_string(std::strlen(a)));
             };
         },
         [](lqCore* p, const char* t) { heap_free_block(host_command_call(p, "c", t)); }, "call ?? 349526"},
        {"CommandCallWide", 8, &ascii,
         [](PlayerCallbacks* cb, FlCallbacks*) {
             cb->call_command_w = [](lqCore* p, const char16_t*, const char16_t* a, char16_t**) {
                 log_of(p)->calls.push_back("call_w " + std::to_string(wide_length(a)));
             };
         },
         [](lqCore* p, const char* t) { heap_free_block(host_command_call(p, "c", t)); }, "call_w 1048576"},
        {"Fscommand2SetWide", 8, &hangul,
         [](PlayerCallbacks*, FlCallbacks* fl) {
             fl->fl_set_w = [](lqCore* p, int32_t n, const char16_t** a) {
                 log_of(p)->calls.push_back("set_w " + std::to_string(n) + " " + std::to_string(wide_length(a[1])));
                 return int32_t{1};
             };
         },
         [](lqCore* p, const char* t) {
             const char* arguments[] = {"k", t};
             host_fscommand2_vars(p, 2, arguments, nullptr, 0);
         },
         "set_w 2 349526"},
        {"Fscommand2GetVarsNative", 8, &hangul,
         [](PlayerCallbacks* cb, FlCallbacks* fl) {
             cb->ucs2_to_native = question_marks;
             fl->fl_getvars = [](lqCore* p, int32_t n, const char** a, char**) {
                 log_of(p)->calls.push_back("getvars " + std::to_string(n) + " " + std::to_string(std::strlen(a[1])));
                 return int32_t{1};
             };
         },
         [](lqCore* p, const char* t) {
             const char* arguments[] = {"k", t};
             char* result = nullptr;
             host_fscommand2_vars(p, 2, arguments, &result, 1);
             heap_free_block(result);
         },
         "getvars 2 349526"},
    };
    for (const Case& c : cases) {
        for (const bool spent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (spent ? " under a spent net" : ""));
            LegacyLog legacy;
            ASSERT_NE(make_player(&legacy, size_t{16} << 20), nullptr);
            version_profile_select(&player_->context, c.version);
            PlayerCallbacks cb{};
            FlCallbacks fl{};
            c.offer(&cb, &fl);
            host_shims_set_callbacks(player_, &cb);
            host_shims_set_fl_callbacks(player_, &fl);
            std::optional<fixture::SpentNet> net;
            if (spent) net.emplace(player_);
            c.call(player_, c.text->c_str());
            net.reset();
            if (spent) {
                EXPECT_EQ(legacy.calls, std::vector<std::string>{});
                EXPECT_EQ(px_player_get_stop_limit(player_), PX_STOP_CPU_TIME);
            } else {
                EXPECT_EQ(legacy.calls, std::vector<std::string>{c.host});
            }
            player_delete(player_);
            player_ = nullptr;
        }
    }
}

// Each walk of a text an older callback is handed looks at the net where it is: with the net
// falling due at the first look of one walk (its measure, its scan for bytes past ASCII, its
// conversion or copy), the walk ends there and the callback is never called; so with a data key's
// look over its bytes, which then names no key.
TEST_F(ShimTest, EachWalkOfATextHandedToTheHostLooksAtTheNet) {
    const std::string ascii(size_t{1} << 20, 'k');
    std::string hangul;
    while (hangul.size() < ascii.size()) hangul += "\xEA\xB0\x80";  // U+AC00
    struct Case {
        const char* loop;
        const std::string* text;
        bool wide;  // handed to the UTF-16 callback, else to the code page one
    };
    const Case cases[] = {
        {"host.text_measure", &ascii, false},    {"host.text_ascii", &ascii, false},
        {"host.text_ascii", &hangul, false},     {"host.text_to_native", &ascii, false},
        {"host.text_to_native", &hangul, false}, {"host.text_measure", &hangul, true},
        {"host.text_to_wide", &hangul, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loop) + (c.text == &ascii ? " of ASCII" : " of Hangul") +
                     (c.wide ? " to UTF-16" : " to the code page"));
        LegacyLog legacy;
        ASSERT_NE(make_player(&legacy, size_t{16} << 20), nullptr);
        version_profile_select(&player_->context, 8);
        PlayerCallbacks cb{};
        cb.ucs2_to_native = question_marks;
        if (c.wide) {
            cb.send_fscommand_w = [](lqCore* p, const char16_t*, const char16_t* a) {
                log_of(p)->calls.push_back("fscommand_w " + std::to_string(wide_length(a)));
            };
        } else {
            cb.send_fscommand = [](lqCore* p, const char*, const char* a) {
                log_of(p)->calls.push_back("fscommand " + std::to_string(std::strlen(a)));
            };
        }
        host_shims_set_callbacks(player_, &cb);
        {
            fixture::LongNetCall call(player_);
            fixture::StopAtLoop at(player_, c.loop);
            host_fscommand(player_, "c", c.text->c_str());
            EXPECT_TRUE(at.stopped_there(c.loop));
        }
        EXPECT_EQ(legacy.calls, std::vector<std::string>{});
        player_delete(player_);
        player_ = nullptr;
    }
    // A data key's look over its bytes, for a zero byte or a byte past ASCII.
    for (const std::string* text : {&ascii, static_cast<const std::string*>(&hangul)}) {
        LegacyLog legacy;
        ASSERT_NE(make_player(&legacy, size_t{16} << 20), nullptr);
        bool named = true;
        bool stopped = false;
        {
            fixture::LongNetCall call(player_);
            fixture::StopAtLoop at(player_, "host.data_key");
            WorkMeter meter(&player_->runtime);
            const HostDataKey key(player_, text->c_str(), static_cast<uint32_t>(text->size()), true, &meter);
            named = key.text() != nullptr;
            stopped = at.stopped_there("host.data_key");
        }
        EXPECT_FALSE(named);
        EXPECT_TRUE(stopped);
        player_delete(player_);
        player_ = nullptr;
    }
}

// A call request keeps 255 bytes of the host's code page: only the start of a UTF-8 number that
// those bytes keep is decoded, so a number far longer than the player's heap is converted too.
TEST_F(ShimTest, ACallRequestDecodesOnlyWhatItKeeps) {
    LegacyLog legacy;
    ASSERT_NE(make_player(&legacy), nullptr);
    version_profile_select(&player_->context, 8);
    PlayerCallbacks cb{};
    cb.ucs2_to_native = question_marks;
    cb.place_call = [](lqCore* p, const char* number) { log_of(p)->calls.push_back(number); };
    host_shims_set_callbacks(player_, &cb);
    std::string number = "02-";
    while (number.size() < (size_t{2} << 20)) number += "\xEA\xB0\x80";
    host_place_call(player_, number.c_str());
    EXPECT_EQ(legacy.calls, std::vector<std::string>{"02-" + std::string(252, '?')});
}

}  // namespace
