/*
 * Tests the content header parser through a real player built on a malloc'd heap and a fake host.
 * Each case builds a file with SwfWriter, copies it into host memory, creates a stage with that
 * buffer as its root stream and calls data_complete, then reads the player's abort reason. Stub
 * hooks can replace root sprite creation, root placement, the tag loop and pending-variable setup;
 * they count their calls in a global log. The fixture owns the heap block, the player and the
 * stage, and its teardown checks that every host block was returned. Tests that open more than
 * once destroy the stage and clear the abort between opens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/content_header.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "support/fake_host.h"
#include "support/swf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::SwfHeader;
using fixture::SwfWriter;
using Sig = fixture::ContentSignature;

// Size of the block handed to player_create as the player's whole heap.
constexpr size_t kHeapBytes = 8u << 20;

// Builds a three-frame file whose body is SetBackgroundColor(1, 2, 3), ShowFrame and End. The
// KPX-only header fields get distinct values so a test can see each one was copied. The stage
// rectangle is SwfHeader's default frame, since it is not set here. The rate is 12 in 8.8 fixed
// point, that is 0x0C00.
Bytes movie(Sig sig, uint8_t version = 6, uint16_t rate = fixture::frame_rate_8_8(12)) {
    SwfHeader h;
    h.signature = sig;
    h.version = version;
    h.frame_rate = rate;
    h.frame_count = 3;
    h.kpx.header_a = 0xA1;
    h.kpx.header_b = 0xB2;
    h.kpx.selectable_ui = 1;
    h.kpx.header_c = 0xC;
    SwfWriter w(h);
    w.set_background_color(1, 2, 3).show_frame().end();
    return w.finish();
}

// Overwrites four bytes at `at` with v, least significant first; the caller must keep at + 4
// within the buffer. The tests use it to patch the total-length field at offset 4.
void le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stand-ins for the layers above the header parser: they record what the parser asked for.
struct HookLog {
    int sprites = 0;
    int placed = 0;
    int tag_loops = 0;
    // Stays -1 until pending_stub runs, so a test can tell whether the hook was called at all.
    int pending_variables = -1;
    ScriptObject* root = nullptr;
    // Copied from the stream when the tag loop starts, so a test can check where the parser left
    // the cursor and where it set the end.
    const uint8_t* cursor_at_tag_loop = nullptr;
    const uint8_t* end_at_tag_loop = nullptr;
};
// The stub signatures carry no pointer to the log, so they reach it through this global, set in
// SetUp and cleared in TearDown.
HookLog* g_log = nullptr;
// Only its address is used, as a non-null sprite definition to return.
uint8_t g_sprite_token;

SpriteDefinition* sprite_stub(MovieStream*, uint16_t, lqCore*) {
    ++g_log->sprites;
    return reinterpret_cast<SpriteDefinition*>(&g_sprite_token);
}
// Returns the stream pointer as a non-null display object and hands back the log's root object as
// the instance's script object.
DisplayObject* place_stub(MovieStream* s, lqCore*, ScriptObject** script) {
    ++g_log->placed;
    *script = g_log->root;
    return reinterpret_cast<DisplayObject*>(s);
}
// The tag loop writes the background colour as SetBackgroundColor would.
void tag_loop_stub(MovieStream* s, lqCore*) {
    ++g_log->tag_loops;
    g_log->cursor_at_tag_loop = s->cursor.cursor;
    g_log->end_at_tag_loop = s->cursor.end;
    s->background[0] = 1;
    s->background[1] = 2;
    s->background[2] = 3;
}
void pending_stub(ScriptObject*, int32_t flag, lqCore*) { g_log->pending_variables = flag; }

class ContentHeaderTest : public ::testing::Test {
protected:
    // The stub hooks are only filled in here; they take effect once use_hooks installs them, so
    // tests that skip it run the player's own hooks.
    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        ASSERT_NE(player_, nullptr);
        hooks_.root_sprite_create = sprite_stub;
        hooks_.root_instance_place = place_stub;
        hooks_.tag_loop = tag_loop_stub;
        hooks_.pending_variables_install = pending_stub;
        g_log = &log_;
    }
    void TearDown() override {
        if (player_->stage != nullptr) stage_destroy(player_->stage);
        object_release(log_.root);
        player_delete(player_);
        std::free(block_);
        // Every host block (file buffer, inflated body) went back to the host.
        EXPECT_EQ(host_.live_blocks(), 0u);
        g_log = nullptr;
    }

    // Must be called before open: it installs the stubs and creates the root object that
    // place_stub returns.
    void use_hooks() {
        player_->content_hooks = &hooks_;
        log_.root = new_plain_object(&player_->runtime);
    }

    // Opens the bytes as the stage's main movie (or a movie at `level` with `apply`) the way the
    // player API does; the buffer is host memory the stream owns. Returns the abort reason (0 when
    // the player is not aborted).
    int32_t open(const Bytes& bytes, int32_t apply = 1, int32_t level = LEVEL_MAIN) {
        // The buffer comes from the host seam because the stream takes ownership of it; an empty
        // file gets an allocation but no copy.
        auto* data = static_cast<uint8_t*>(host_.seam()->memory_alloc(host_.seam()->context, bytes.size()));
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        StageContext* stage = stage_create_with_root(data, static_cast<int32_t>(bytes.size()), 1, player_);
        player_->stage = stage;
        stream_ = stage->streams;
        // The level is set before data_complete because the header step reads it when deciding on
        // root placement.
        stream_->level = level;
        // Runs the header parse immediately, with apply deciding whether stage-wide fields are
        // written.
        stream_->data_complete(stream_, apply);
        return player_is_aborted(player_) ? player_abort_reason(player_) : 0;
    }

    // Reads the first three bytes of the stream's current data, which for a compressed file is the
    // inflated buffer.
    std::string signature() const { return std::string(reinterpret_cast<const char*>(stream_->data), 3); }

    FakeHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    MovieStream* stream_ = nullptr;
    PlayerContentHooks hooks_{};
    HookLog log_;
};

TEST_F(ContentHeaderTest, ReadsEveryFormatAndNormalisesCompressedSignatures) {
    struct Case {
        Sig sig;
        const char* signature_after;
        uint8_t own_format;
    };
    const Case cases[] = {{Sig::FWS, "FWS", 0}, {Sig::CWS, "FWS", 0}, {Sig::KPX, "KPX", 1}, {Sig::KPZ, "KPX", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature_after);
        const Bytes file = movie(c.sig);
        ASSERT_EQ(open(file), 0);
        EXPECT_EQ(signature(), c.signature_after);
        EXPECT_EQ(stream_->own_format, c.own_format);
        EXPECT_EQ(stream_->version, 6);
        EXPECT_EQ(stream_->owns_data, 1);
        EXPECT_EQ(stream_->stage_rect.xmin, 0);
        EXPECT_EQ(stream_->stage_rect.xmax, 240 * 20);
        EXPECT_EQ(stream_->stage_rect.ymax, 320 * 20);
        // 0x0C00 is 12 frames per second, and 1000 / 12 truncates to 83 milliseconds.
        EXPECT_EQ(stream_->frame_rate, 0x0C00);
        EXPECT_EQ(stream_->frame_interval, 83u);
        if (c.own_format != 0) {
            EXPECT_EQ(stream_->header_bytes[KPX_HEADER_A], 0xA1);
            EXPECT_EQ(stream_->header_bytes[KPX_HEADER_B], 0xB2);
            EXPECT_EQ(stream_->header_bytes[KPX_SELECTABLE_UI], 1);
            EXPECT_EQ(stream_->header_bytes[KPX_HEADER_C], 0xC);
        }
        // The cursor stands at the first tag (SetBackgroundColor) and ends at the total length.
        ContentHeader h;
        // Parses the normalised data again only to learn the body offset for the cursor check.
        ASSERT_EQ(content_header_read(stream_->data, static_cast<size_t>(stream_->length), &h), 0);
        EXPECT_EQ(stream_->cursor.cursor, stream_->data + h.body_offset);
        // A short tag header is a little-endian 16-bit value whose upper ten bits are the code:
        // (b0 >> 6) | (b1 << 2), and code 9 is SetBackgroundColor.
        EXPECT_EQ(stream_->cursor.cursor[0] >> 6 | stream_->cursor.cursor[1] << 2, 9);
        EXPECT_EQ(stream_->cursor.end, stream_->data + stream_->length);
        stage_destroy(player_->stage);
    }
    EXPECT_TRUE(host_.notifications().empty());
}

TEST(ContentFrameInterval, FromTheRateIn8_8) {
    // A zero rate maps to 1 instead of dividing by zero. The other values match 256000 / rate,
    // truncated: 256000 / 3072 = 83, / 6144 = 41, / 7680 = 33, / 128 = 2000.
    EXPECT_EQ(content_frame_interval(0), 1u);
    EXPECT_EQ(content_frame_interval(0x0C00), 83u);
    EXPECT_EQ(content_frame_interval(0x1800), 41u);
    EXPECT_EQ(content_frame_interval(0x1E00), 33u);
    EXPECT_EQ(content_frame_interval(0x0080), 2000u);
}

// Every case must abort with -8, mark the stream with the header error tag, and end with host
// notification 4 carrying the reason.
TEST_F(ContentHeaderTest, MalformedFilesAbortWithTheirCode) {
    const Bytes fws = movie(Sig::FWS);
    const Bytes cws = movie(Sig::CWS);
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t reason;
    };
    std::vector<Case> cases;
    cases.push_back({"seven bytes", Bytes(fws.begin(), fws.begin() + 7), -8});
    cases.push_back({"empty", Bytes{}, -8});
    {
        Bytes b = fws;
        b[0] = 'X';
        cases.push_back({"unknown signature", b, -8});
    }
    {
        Bytes b = fws;
        le32(b, 4, static_cast<uint32_t>(b.size() + 1));
        cases.push_back({"total length beyond the buffer", b, -8});
    }
    {
        Bytes b = fws;
        le32(b, 4, 0xFFFFFFFFu);
        // 0xFFFFFFFF is -1 as a signed 32-bit length and must be refused, not treated as a huge
        // size.
        cases.push_back({"total length that is negative as a signed number", b, -8});
    }
    {
        Bytes b = fws;
        le32(b, 4, 4);
        cases.push_back({"total length inside the header", b, -8});
    }
    {
        Bytes b = fws;
        le32(b, 4, 10);
        cases.push_back({"header fields cut off by the total length", b, -8});
    }
    {
        Bytes b = cws;
        le32(b, 4, 4);
        cases.push_back({"compressed total length below 8", b, -8});
    }
    {
        Bytes b = cws;
        le32(b, 4, static_cast<uint32_t>(fws.size() + 1));
        // The zlib body inflates to exactly fws.size() bytes, so declaring one more or one less
        // must fail.
        cases.push_back({"inflates to one byte less than declared", b, -8});
    }
    {
        Bytes b = cws;
        le32(b, 4, static_cast<uint32_t>(fws.size() - 1));
        cases.push_back({"inflates to one byte more than declared", b, -8});
    }
    {
        Bytes b = cws;
        le32(b, 4, 0x7FFFFFF0u);
        // A length this large must be refused before any allocation; the live-size check below
        // enforces that.
        cases.push_back({"declared length no zlib stream of this size can reach", b, -8});
    }
    {
        Bytes b = cws;
        b.resize(b.size() - 3);
        cases.push_back({"zlib stream cut short", b, -8});
    }
    {
        Bytes b = cws;
        // Flips bytes inside the zlib stream, which begins after the 8-byte file header.
        b[9] ^= 0xFF;
        b[12] ^= 0x55;
        cases.push_back({"corrupt zlib stream", b, -8});
    }
    cases.push_back({"CWS with only its header", Bytes(cws.begin(), cws.begin() + 8), -8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.clear_events();
        EXPECT_EQ(open(c.bytes), c.reason);
        EXPECT_EQ(stream_->has_error, 1);
        EXPECT_EQ(stream_->error_tag, CONTENT_ERROR_TAG_HEADER);
        ASSERT_FALSE(host_.notifications().empty());
        EXPECT_EQ(host_.notifications().back(), (std::pair<int32_t, intptr_t>(4, c.reason)));
        // Nothing large was asked of the host on the way.
        for (size_t size : host_.live_sizes()) EXPECT_LT(size, 1u << 20);
        stage_destroy(player_->stage);
        // Clears the abort so the next case reports its own reason.
        player_clear_abort(player_);
    }
}

TEST_F(ContentHeaderTest, MinimumLengthsOfEachFormat) {
    struct Case {
        Sig sig;
        size_t length;
        int32_t reason;
    };
    const Case cases[] = {{Sig::FWS, 21, 0}, {Sig::FWS, 20, -8}, {Sig::KPX, 66, 0}, {Sig::KPX, 65, -8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SwfHeader h;
        h.signature = c.sig;
        h.frame = {0, 0, 0, 0};  // one-byte RECT
        SwfWriter w(h);
        // Bytes already used: the 8-byte file header, a one-byte RECT, then rate and frame count
        // (4), plus 45 KPX header bytes. Both formats need 8 bytes beyond that: 21 - 13 = 8 and 66
        // - 58 = 8, and one byte less aborts.
        const size_t used = 8 + 1 + 4 + (c.sig == Sig::KPX ? 45 : 0);
        w.raw(Bytes(c.length - used, 0));
        EXPECT_EQ(open(w.finish()), c.reason);
        stage_destroy(player_->stage);
        player_clear_abort(player_);
    }
}

TEST_F(ContentHeaderTest, HostFailuresAbortWithTheirCodes) {
    // The host refuses any allocation larger than 200 bytes, and the inflated body of the small
    // movie stays under that.
    host_.refuse_above(200);
    EXPECT_EQ(open(Bytes(movie(Sig::CWS))), 0) << "a small body fits";
    stage_destroy(player_->stage);
    // Refused host memory for the inflated body is -13.
    host_.refuse_above(3000);
    SwfHeader ch;
    ch.signature = Sig::CWS;
    SwfWriter packed_writer(ch);
    // A 4000-byte body inflates past the 3000-byte limit, so the inflate buffer is refused.
    packed_writer.raw(Bytes(4000, 0)).end();
    const Bytes packed = packed_writer.finish();
    EXPECT_EQ(open(packed), -13);
    stage_destroy(player_->stage);
    player_clear_abort(player_);
    host_.refuse_above(SIZE_MAX);
    // A host without inflate cannot open compressed content (the player keeps a copy of the seam).
    player_->host.inflate = nullptr;
    EXPECT_EQ(open(movie(Sig::KPZ)), -8);
}

TEST_F(ContentHeaderTest, VersionNineAndLaterNeedTheHostsConsent) {
    struct Case {
        uint8_t version;
        int32_t answer;
        int32_t reason;
        bool asked;
    };
    // Versions 9 and 10 ask the host through notification 6; answer 0 aborts with -9 and answer 1
    // lets the file open. Versions 8 and 0xFF are expected to open without asking.
    const Case cases[] = {{8, 0, 0, false}, {9, 0, -9, true}, {9, 1, 0, true}, {10, 0, -9, true}, {0xFF, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        FakeHost& host = host_;
        host.set_notify_answer(6, c.answer);
        const size_t before = host.notifications().size();
        EXPECT_EQ(open(movie(Sig::CWS, c.version)), c.reason);
        // The question counts as asked only if the first notification after the open is code 6.
        const bool asked = host.notifications().size() > before && host.notifications()[before].first == 6;
        EXPECT_EQ(asked, c.asked);
        stage_destroy(player_->stage);
        player_clear_abort(player_);
    }
}

// Every proper prefix, including the empty file, must fail with -8 and free all it allocated.
TEST_F(ContentHeaderTest, EveryTruncationIsRefusedCleanly) {
    for (Sig sig : {Sig::FWS, Sig::CWS, Sig::KPX, Sig::KPZ}) {
        const Bytes file = movie(sig);
        for (size_t n = 0; n < file.size(); ++n) {
            const int32_t reason = open(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
            EXPECT_EQ(reason, -8) << "length " << n;
            stage_destroy(player_->stage);
            player_clear_abort(player_);
        }
    }
}

TEST_F(ContentHeaderTest, BytesAfterTheTotalLengthAreLeftAlone) {
    use_hooks();
    SwfWriter w;
    w.show_frame().end();
    w.append_after_content({9, 9, 9, 9});
    const Bytes file = w.finish();
    ASSERT_EQ(open(file), 0);
    EXPECT_EQ(stream_->length, static_cast<int32_t>(file.size()));
    // The stream keeps the whole buffer length, but the cursor end stops at the declared total
    // length, four bytes short.
    EXPECT_EQ(log_.end_at_tag_loop, stream_->data + file.size() - 4);
}

TEST_F(ContentHeaderTest, MainMovieGetsRootInstanceStageFieldsAndVersion) {
    use_hooks();
    ASSERT_EQ(open(movie(Sig::KPZ, 6)), 0);
    EXPECT_EQ(log_.sprites, 1);
    EXPECT_EQ(log_.placed, 1);
    EXPECT_EQ(log_.tag_loops, 1);
    // The main movie calls each hook once, with pending flag 1.
    EXPECT_EQ(log_.pending_variables, 1);
    EXPECT_EQ(stream_->root_script, log_.root);
    StageContext* stage = player_->stage;
    EXPECT_EQ(stage->background[0], 1);
    EXPECT_EQ(stage->background[2], 3);
    // The stage takes the stream's three background bytes, and the fourth stays 0.
    EXPECT_EQ(stage->background[3], 0);
    EXPECT_EQ(stage->stage_rect.xmax, 240 * 20);
    ScriptString* v = member_get_string_cstr(log_.root->members, "$version");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(string_bytes(v), "5.2.9");
    string_release(v);
}

TEST_F(ContentHeaderTest, OtherMoviesLeaveTheStageAlone) {
    use_hooks();
    // apply 0: no background, rectangle or $version.
    ASSERT_EQ(open(movie(Sig::FWS, 5), 0, 3), 0);
    EXPECT_EQ(log_.placed, 1);
    EXPECT_EQ(player_->stage->background[0], 0);
    EXPECT_EQ(player_->stage->stage_rect.xmax, 0);
    EXPECT_EQ(member_lookup_cstr(log_.root->members, "$version", false), nullptr);
    stage_destroy(player_->stage);
    // Level 255 and above: no root instance, but the timeline is still read.
    ASSERT_EQ(open(movie(Sig::FWS, 5), 1, 256), 0);
    EXPECT_EQ(log_.placed, 1);
    EXPECT_EQ(log_.tag_loops, 2);
    EXPECT_EQ(stream_->root_instance, nullptr);
}

TEST(ContentRules, FileAttributesAndRequiredEngineVersion) {
    MovieStream s{};
    // Flags 0x11 set has_metadata and use_network and leave is_as3 at 0. Flag 0x08 sets is_as3 but
    // the call returns -11.
    EXPECT_EQ(content_apply_file_attributes(&s, 0x11), 0);
    EXPECT_EQ(s.has_metadata, 1);
    EXPECT_EQ(s.use_network, 1);
    EXPECT_EQ(s.is_as3, 0);
    EXPECT_EQ(content_apply_file_attributes(&s, 0x08), -11);
    EXPECT_EQ(s.is_as3, 1);

    struct Case {
        uint8_t major, minor;
        uint16_t build;
        int32_t result;
    };
    // Any engine version above 5.2.9 is refused with -20, while 5.2.9 and everything below it,
    // including 0.0.0, pass.
    const Case cases[] = {{5, 2, 9, 0},  {5, 2, 10, -20}, {5, 3, 0, -20}, {6, 0, 0, -20},
                          {4, 9, 99, 0}, {5, 1, 500, 0},  {0, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(content_check_engine_version(c.major, c.minor, c.build), c.result)
            << int(c.major) << "." << int(c.minor) << "." << c.build;
    }
}

}  // namespace
