/*
 * Drives the content tag loop end to end. Each test builds a tag list with TagWriter, wraps it
 * with file_of and opens it through the ParseTest fixture. It then checks what the loop left in
 * the stream, the root timeline, the stage and the host notifications. Looping tests call TearDown
 * then SetUp before each case, so every case starts on a fresh player and stream. Some tests open
 * a file only to get a stream and root, then point stream_->cursor at other bytes with
 * bit_reader_init and call movie_parse_tags directly, running the same loop over a bare tag list
 * or a sprite body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_fixture.h"

namespace {

using fixture::TagWriter;
using parse_fixture::Bytes;

// Adds one helper that finds where the tag list starts, so expected error offsets can be given
// relative to the first tag.
class TagLoopTest : public parse_fixture::ParseTest {
protected:
    // Offset of the first tag in a file made by file_of.
    static uint32_t first_tag_offset(const Bytes& file) {
        ContentHeader h;
        // An EXPECT rather than an ASSERT: a header that fails to read records the failure but
        // still returns whatever body_offset holds.
        EXPECT_EQ(content_header_read(file.data(), file.size(), &h), 0);
        return h.body_offset;
    }
};

TEST_F(TagLoopTest, FramesBackgroundAndEndStopTheLoop) {
    TagWriter t(6);
    // The tags after End are never read: not even the refused code 1023.
    t.set_background_color(10, 20, 30).show_frame().show_frame().end().show_frame().tag(TAG_OWN_END_OF_DATA, {});
    ASSERT_EQ(open(file_of(t)), 0);
    EXPECT_EQ(root()->frames_loaded, 2);
    EXPECT_EQ(stream_->background[0], 10);
    EXPECT_EQ(stream_->background[1], 20);
    EXPECT_EQ(stream_->background[2], 30);
    EXPECT_EQ(stream_->background[3], 0);  // never written by a tag
    // Stopping at End is a normal finish, so no error is set even though bytes follow it.
    EXPECT_EQ(stream_->has_error, 0);
    // The colour also reaches the player's stage, not only the stream.
    EXPECT_EQ(player_->stage->background[0], 10);
}

// Each case ends the same two-frame timeline in a different broken way. All must fail with
// CONTENT_ERROR_BAD_DATA, keep the frames counted before the failure, record the failing tag code
// and place, and notify the host of the abort once.
TEST_F(TagLoopTest, MalformedTimelinesAbortWithBadDataAndKnowWhere) {
    struct Case {
        const char* name;
        TagWriter tags;
        uint16_t error_tag;
        int frames_before;       // ShowFrames handled before the failure
        bool error_at_last_tag;  // the error place is the start of the last tag written
    };
    // A lambda, so each case gets its own fresh writer instead of extending a shared one.
    auto two_frames = [] { return TagWriter(6).show_frame().show_frame(); };
    std::vector<Case> cases;
    // Without End the loop runs out of data where a tag header should start, so no tag code is
    // recorded.
    cases.push_back({"no End tag", two_frames(), TAG_CODE_NONE, 2, false});
    // A single byte cannot hold a tag header, so this fails the same way as the missing End.
    cases.push_back({"one stray byte", two_frames().raw({0x00}), TAG_CODE_NONE, 2, false});
    // Short form whose length claims 40 bytes while 3 follow; the code was read, so it becomes
    // error_tag.
    cases.push_back({"short length past the end", two_frames().tag_with_length(TAG_DO_ACTION, 40, {1, 2, 3}),
                     TAG_DO_ACTION, 2, true});
    // The trailing true writes the length in the long form: 70 claimed, 1 present.
    cases.push_back({"long length past the end", two_frames().tag_with_length(TAG_DO_ACTION, 70, {1}, true),
                     TAG_DO_ACTION, 2, true});
    // A length above the signed 32-bit range, which the bounds check must not read as negative or
    // small.
    cases.push_back({"long length over 2^31", two_frames().tag_with_length(TAG_DO_ACTION, 0x80000010u, {}, true),
                     TAG_DO_ACTION, 2, true});
    // A length that would wrap if added to an offset in 32 bits. Even a ShowFrame is refused
    // before its handler runs, so the frame count stays 2.
    cases.push_back({"long length 0xFFFFFFFF", two_frames().tag_with_length(TAG_SHOW_FRAME, 0xFFFFFFFFu, {}, true),
                     TAG_SHOW_FRAME, 2, true});
    // Raw bytes for a long-form header whose length is cut off; the code is already readable, so
    // the error names DoAction at the header's start.
    cases.push_back({"long header cut off", two_frames().raw({0x3F, 0x03, 0x10}), TAG_DO_ACTION, 2, true});
    // This code aborts the loop by itself even though a valid End follows it.
    cases.push_back(
        {"end-of-data code", two_frames().tag(TAG_OWN_END_OF_DATA, {}).end(), TAG_OWN_END_OF_DATA, 2, false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const Bytes file = file_of(c.tags);
        const uint32_t tags_at = first_tag_offset(file);
        EXPECT_EQ(open(file), CONTENT_ERROR_BAD_DATA);
        EXPECT_EQ(root()->frames_loaded, c.frames_before);
        EXPECT_EQ(stream_->has_error, 1);
        EXPECT_EQ(stream_->error_tag, c.error_tag);
        // Two ShowFrame tags of 2 bytes each come first.
        const uint32_t third_tag = tags_at + 4;
        // Cases that fail inside a tag must report that tag's start as the place and leave the
        // cursor rewound there, not past the partial header.
        if (c.error_at_last_tag) {
            EXPECT_EQ(stream_->error_offset, third_tag);
            EXPECT_EQ(stream_->cursor.cursor, stream_->data + third_tag);  // back at the tag's start
        }
        // The end-of-data code also fails at the third tag, but only its offset is checked.
        if (c.error_tag == TAG_OWN_END_OF_DATA) {
            EXPECT_EQ(stream_->error_offset, third_tag);
        }
        // Exactly one abort notification per open, whatever the cause.
        EXPECT_EQ(notifications_of(HOST_NOTIFY_ABORTED), 1u);
    }
}

// The same 62-byte JpegTables payload is written once with a short and once with a long header.
// The loop must take the length from either form and store identical tables.
TEST_F(TagLoopTest, ShortAndLongFormOfTheSameLengthAreAlike) {
    const Bytes tables(62, 0x55);
    for (bool long_form : {false, true}) {
        SCOPED_TRACE(long_form);
        TearDown();
        SetUp();
        TagWriter t(6);
        if (long_form) {
            t.tag_long(TAG_JPEG_TABLES, tables);
        } else {
            t.tag(TAG_JPEG_TABLES, tables);
        }
        t.show_frame().end();
        ASSERT_EQ(open(file_of(t)), 0);
        EXPECT_EQ(stream_->jpeg_tables_length, 62u);
        // The last of the 62 bytes arrived, so the whole length was used.
        EXPECT_EQ(stream_->jpeg_tables[61], 0x55);
        EXPECT_EQ(root()->frames_loaded, 1);
    }
}

// Only the first JpegTables tag is kept, even when it is empty; the second one's bytes 1, 2, 3
// never replace it.
TEST_F(TagLoopTest, FirstJpegTablesWinAndAnEmptyOneIsAnEmptyJpeg) {
    TagWriter t(6);
    t.tag(TAG_JPEG_TABLES, {}).tag(TAG_JPEG_TABLES, {1, 2, 3}).end();
    ASSERT_EQ(open(file_of(t)), 0);
    // An empty tag is stored as the four bytes below rather than as length zero.
    ASSERT_EQ(stream_->jpeg_tables_length, 4u);
    EXPECT_EQ(Bytes(stream_->jpeg_tables, stream_->jpeg_tables + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
}

// Handlers that read less or more than their tag do not shift the next tag.
TEST_F(TagLoopTest, ParsingResumesAtTheTagEnd) {
    TagWriter t(6);
    t.tag(TAG_SET_BACKGROUND_COLOR, {1, 2, 3, 4, 5, 6, 7})  // longer than the colour
        .tag(TAG_SET_BACKGROUND_COLOR, {9, 9})              // too short to be a colour: ignored
        .tag(TAG_EXPORT_ASSETS, {3, 0, 7, 0, 'a', 0})       // says 3 entries, holds 1
        .tag(TAG_FILE_ATTRIBUTES, {0x10})                   // flags cut short
        .show_frame()
        .end();
    // Each tag is skipped by its declared length, so the later tags and the ShowFrame are still
    // found at their starts.
    ASSERT_EQ(open(file_of(t)), 0);
    // The first tag's first three bytes give the colour; the short second tag left it unchanged.
    EXPECT_EQ(stream_->background[0], 1);
    EXPECT_EQ(stream_->background[2], 3);
    EXPECT_EQ(stream_->has_metadata, 1);
    EXPECT_EQ(root()->frames_loaded, 1);
    uint16_t id = 0;
    // The one entry that is present is still exported under id 7, despite the count of 3.
    EXPECT_TRUE(export_lookup(stream_, "a", &id));
    EXPECT_EQ(id, 7);
}

// Code 60 is not in the dispatch table, so the loop asks the host through
// HOST_NOTIFY_MAY_CONTINUE. Answer 0 refuses the content; answer 1 skips the tag and goes on.
TEST_F(TagLoopTest, UnknownCodesArePutToTheHost) {
    for (int32_t answer : {0, 1}) {
        SCOPED_TRACE(answer);
        TearDown();
        SetUp();
        host_.set_notify_answer(HOST_NOTIFY_MAY_CONTINUE, answer);
        TagWriter t(6);
        t.tag(60, {1, 2, 3}).show_frame().end();  // 60: a video tag, outside the table
        const Bytes file = file_of(t);
        if (answer == 0) {
            // Refused at the first tag, before the ShowFrame, so no frame is counted and the place
            // is the first tag's offset.
            EXPECT_EQ(open(file), CONTENT_ERROR_TAG_REFUSED);
            EXPECT_EQ(root()->frames_loaded, 0);
            EXPECT_EQ(stream_->error_tag, 60);
            EXPECT_EQ(stream_->error_offset, first_tag_offset(file));
        } else {
            EXPECT_EQ(open(file), 0);
            EXPECT_EQ(root()->frames_loaded, 1);
        }
        // The host is asked once in either case.
        EXPECT_EQ(notifications_of(HOST_NOTIFY_MAY_CONTINUE), 1u);
    }
}

// Known tags are never put to the host: those without effect, and those whose handlers are not
// built in yet.
TEST_F(TagLoopTest, KnownTagsAreNotPutToTheHost) {
    TagWriter t(6);
    // Known codes, each with a one-byte body; none may lead to a host question.
    for (uint16_t code : {18, 19, 24, 25, 41, 45, 58, 63, 64, 65, 73, 74, 77, 88, 127, 700}) t.tag(code, {0});
    for (uint16_t code : {TAG_PLACE_OBJECT2, TAG_DEFINE_SHAPE, TAG_DEFINE_SPRITE, TAG_OWN_BITMAP_50,
                          TAG_OWN_VIBRATION_STOP, TAG_FRAME_LABEL}) {
        t.tag(code, {0});
    }
    t.show_frame().end();
    ASSERT_EQ(open(file_of(t)), 0);
    EXPECT_EQ(notifications_of(HOST_NOTIFY_MAY_CONTINUE), 0u);
    EXPECT_EQ(root()->frames_loaded, 1);
    // Lookups straight into the dispatch table: an unknown code maps to AskHost, and two bitmap
    // codes carry the variants 12 and 50.
    EXPECT_EQ(tag_dispatch_entry(60).action, TagAction::AskHost);
    EXPECT_EQ(tag_dispatch_entry(TAG_DEFINE_BITS_LOSSLESS2).variant, 12u);
    EXPECT_EQ(tag_dispatch_entry(TAG_OWN_BITMAP_AFTER_CONTENT_50).variant, 50u);
}

// From the cases: 0x10 sets has_metadata, 0x01 sets use_network, and 0x08 sets is_as3, which is
// refused with CONTENT_ERROR_AS3. 0x19 holds all three, showing the flags are stored before the
// refusal.
TEST_F(TagLoopTest, FileAttributes) {
    struct Case {
        uint32_t flags;
        int32_t result;
        uint8_t metadata, as3, network;
    };
    for (const Case& c :
         {Case{0x11, 0, 1, 0, 1}, Case{0x08, CONTENT_ERROR_AS3, 0, 1, 0}, Case{0x19, CONTENT_ERROR_AS3, 1, 1, 1}}) {
        SCOPED_TRACE(c.flags);
        TearDown();
        SetUp();
        TagWriter t(6);
        t.file_attributes(c.flags).show_frame().end();
        EXPECT_EQ(open(file_of(t)), c.result);
        EXPECT_EQ(stream_->has_metadata, c.metadata);
        EXPECT_EQ(stream_->is_as3, c.as3);
        EXPECT_EQ(stream_->use_network, c.network);
        // A refused file stops at the attributes tag, so the ShowFrame after it is never counted.
        EXPECT_EQ(root()->frames_loaded, c.result == 0 ? 1 : 0);
        if (c.result != 0) {
            EXPECT_EQ(stream_->error_tag, TAG_FILE_ATTRIBUTES);
        }
    }
}

// The tag holds major, minor and a little-endian 16-bit build. The newest accepted version is
// 5.2.9: 5.2.10, 5.3.0 and 6.0.0 are refused, while 4.9.99 and 5.1.500 pass, so minor outweighs
// any build and major outweighs both.
TEST_F(TagLoopTest, RequiredEngineVersion) {
    struct Case {
        uint8_t major, minor;
        uint16_t build;
        int32_t result;
    };
    for (const Case& c : {Case{5, 2, 9, 0}, Case{5, 2, 10, CONTENT_ERROR_NEEDS_NEWER_ENGINE},
                          Case{5, 3, 0, CONTENT_ERROR_NEEDS_NEWER_ENGINE},
                          Case{6, 0, 0, CONTENT_ERROR_NEEDS_NEWER_ENGINE}, Case{4, 9, 99, 0}, Case{5, 1, 500, 0}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.build));
        TearDown();
        SetUp();
        TagWriter t(6);
        t.tag(TAG_OWN_REQUIRED_VERSION,
              {c.major, c.minor, static_cast<uint8_t>(c.build), static_cast<uint8_t>(c.build >> 8)})
            .show_frame()
            .end();
        EXPECT_EQ(open(file_of(t)), c.result);
        if (c.result != 0) {
            EXPECT_EQ(stream_->error_tag, TAG_OWN_REQUIRED_VERSION);
        }
    }
}

// Sprite 4 gets the grid. Id 5 is a sprite record retyped as a shape and id 9 is not defined; both
// tags are passed over without aborting.
TEST_F(TagLoopTest, ScalingGridGoesToSpritesOnly) {
    // Open an empty movie only to obtain a stream, a root and a player to parse into.
    ASSERT_EQ(open(file_of(TagWriter(6).end())), 0);
    SpriteDefinition* sprite = parse_fixture::make_sprite(stream_, 4, 1);
    // Sprite 5 becomes a shape, so the grid handler finds an entry of the wrong type.
    parse_fixture::make_sprite(stream_, 5, 1)->header.type = CHARACTER_SHAPE;

    fixture::BitWriter grid;  // id, then RECT
    grid.u16(4).rect({20, 200, 40, 400});
    fixture::BitWriter other;
    other.u16(5).rect({1, 2, 3, 4});
    fixture::BitWriter missing;
    missing.u16(9).rect({1, 2, 3, 4});
    TagWriter t(6);
    t.tag(TAG_DEFINE_SCALING_GRID, other.data())
        .tag(TAG_DEFINE_SCALING_GRID, missing.data())
        .tag(TAG_DEFINE_SCALING_GRID, grid.data())
        .end();
    const Bytes tags = t.bytes();
    // The tag bytes are parsed with no file header, starting at the first grid tag.
    bit_reader_init(&stream_->cursor, tags.data(), tags.size());
    movie_parse_tags(stream_, root(), player_);
    ASSERT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(sprite->has_grid, 1);
    EXPECT_EQ(sprite->grid.xmin, 20);
    EXPECT_EQ(sprite->grid.xmax, 200);
    EXPECT_EQ(sprite->grid.ymin, 40);
    EXPECT_EQ(sprite->grid.ymax, 400);
    EXPECT_EQ(reinterpret_cast<SpriteDefinition*>(dict_lookup(stream_, 5))->has_grid, 0);
}

// A sprite body is read by the same loop over its own range; the stream's data offsets still name
// the place of a failure.
TEST_F(TagLoopTest, SpriteBodyRange) {
    TagWriter body(6);
    body.show_frame().show_frame().show_frame().end();
    TagWriter t(6);
    t.define_sprite(3, 3, body).end();
    const Bytes file = file_of(t);
    ASSERT_EQ(open(file), 0);
    // Sprite 3 is created after the open and is the timeline that receives the body's frames.
    SpriteDefinition* sprite = parse_fixture::make_sprite(stream_, 3, 3);
    // DefineSprite: short tag header, id, frame count, then the body.
    const uint32_t body_at = first_tag_offset(file) + 6;
    const size_t body_length = body.bytes().size() - 2;  // without its End tag
    // The cursor is bounded to the body without its End, so after three ShowFrames the loop runs
    // out of data and fails with BAD_DATA.
    bit_reader_init(&stream_->cursor, stream_->data + body_at, body_length);
    movie_parse_tags(stream_, sprite, player_);
    EXPECT_EQ(sprite->frames_loaded, 3);
    // The body's frames count on the sprite only.
    EXPECT_EQ(root()->frames_loaded, 0);
    EXPECT_EQ(player_abort_reason(player_), CONTENT_ERROR_BAD_DATA);
    // Three 2-byte ShowFrames past body_at, given as a file offset rather than one relative to the
    // range.
    EXPECT_EQ(stream_->error_offset, body_at + 6);
    EXPECT_EQ(stream_->error_tag, TAG_CODE_NONE);
}

}  // namespace
