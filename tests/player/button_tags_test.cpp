/*
 * Tests for the button tag parsers. Each test writes a small tag stream with the fixture writers,
 * opens it through ParseTest, and then checks the ButtonCharacter that the dictionary holds for an
 * id: its display records, its condition-action chain, its colour transforms and its transition
 * sounds. open_tags always puts one shape under kShapeId first and a ShowFrame and End last. That
 * layout lets button_tag_end work out where the last written tag stops. Tests that open a stream
 * several times destroy the stage and clear the pointer between rounds. The last two tests call
 * button_hit_bounds and button_state_event directly.
 */
#include "player/button_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/player_wiring.h"
#include "parse_fixture.h"

namespace {

using fixture::BitWriter;
using fixture::SwfCxform;
using fixture::SwfMatrix;
using fixture::TagWriter;
using fixture::TwipsRect;
using parse_fixture::Bytes;

// The only shape each stream defines, so records that name it resolve to a character.
constexpr uint16_t kShapeId = 1;
// Field order is xmin, xmax, ymin, ymax: 0..200 across and 0..100 down, as the hit-bounds test
// reads it.
constexpr TwipsRect kShapeRect{0, 200, 0, 100};
// No tag ever defines this id, so any record or sound entry that names it looks up nothing.
constexpr uint16_t kUndefinedId = 77;

// a is taken by value, so appending to it never changes the caller's vector.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A button record: flags, character id, depth, matrix, the colour transform with alpha when given,
// then `tail` as it stands (filter list, blend mode).
Bytes record(uint8_t flags, uint16_t id, uint16_t depth, const SwfMatrix& m = {}, const SwfCxform* cx = nullptr,
             const Bytes& tail = {}) {
    BitWriter w;
    w.u8(flags).u16(id).u16(depth).matrix(m);
    // DefineButton records pass no cx and get no transform bytes. DefineButton2 records always
    // pass one, and it is written in the form with alpha.
    if (cx != nullptr) w.cxform(*cx, true);
    w.bytes(tail);
    return w.data();
}

// CXFORMWITHALPHA of a DefineButton2 record that changes nothing.
const SwfCxform kPlain{};

// A condition-action record.
Bytes cond(uint16_t size, uint16_t word, const Bytes& actions) {
    // size counts from the record's own start: a 4-byte header plus 2 action bytes gives 6. Size 0
    // marks the last record, which runs to the tag end.
    return BitWriter().u16(size).u16(word).bytes(actions).data();
}

// Layout: id, flags byte, 16-bit action offset, the records, a 0 byte ending them, then the
// condition records. The tests pass offsets 1 and 99 and still expect the chain right after that 0
// byte.
Bytes button2_data(uint16_t id, uint8_t flags, uint16_t action_offset, const Bytes& records, const Bytes& conds) {
    return cat(cat(BitWriter().u16(id).u8(flags).u16(action_offset).data(), records), cat({0}, conds));
}

// An uncompressed mono 16-bit sound of four bytes.
Bytes sound_data(uint16_t id) { return BitWriter().u16(id).u8(0x0A).u32(2).u32(0x04030201).data(); }

// The helpers below all read stream_, which holds the most recent successful open.
class ButtonTagsTest : public parse_fixture::ParseTest {
protected:
    // A shape under kShapeId, then the tags, a ShowFrame and End; the abort reason (0 when running).
    int32_t open_tags(const TagWriter& tags) {
        TagWriter t(6);
        // Defined ahead of the tested tags so button records can resolve kShapeId when they are
        // parsed.
        t.define_shape_rect(kShapeId, kShapeRect, 1, 2, 3);
        t.raw(tags.bytes());
        // These two 2-byte tags are what button_tag_end subtracts to find the end of the tested
        // tag.
        t.show_frame().end();
        return open(file_of(t));
    }
    int32_t open_tag(uint16_t code, const Bytes& data) {
        TagWriter t(6);
        t.tag(code, data);
        return open_tags(t);
    }
    // Gives null both for an undefined id and for an id that names some other kind of character.
    ButtonCharacter* button(uint16_t id) const {
        CharacterRecord* c = dict_lookup(stream_, id);
        if (c == nullptr || c->type != CHARACTER_BUTTON) return nullptr;
        return reinterpret_cast<ButtonCharacter*>(c);
    }
    // Follows next until null, so the vector keeps list order, which the tests compare with file
    // order.
    static std::vector<const ButtonRecord*> records_of(const ButtonCharacter* b) {
        std::vector<const ButtonRecord*> out;
        for (const ButtonRecord* r = b->records; r != nullptr; r = r->next) out.push_back(r);
        return out;
    }
    static std::vector<const ButtonCondAction*> conds_of(const ButtonCharacter* b) {
        std::vector<const ButtonCondAction*> out;
        for (const ButtonCondAction* c = b->cond_actions; c != nullptr; c = c->next) out.push_back(c);
        return out;
    }
    // Copies the span into a vector so EXPECT_EQ can compare it with the expected bytes.
    static Bytes bytes_of(const uint8_t* p, size_t n) { return Bytes(p, p + n); }
    // End of the last tag open_tag wrote: only ShowFrame and End (2 bytes each) follow it.
    const uint8_t* button_tag_end() const { return stream_->data + stream_->length - 4; }
};

// ---- DefineButton ----

TEST_F(ButtonTagsTest, DefineButtonRecordsEveryStateCombinationInFileOrder) {
    // Button id 5. The records follow with no other header field.
    Bytes data = BitWriter().u16(5).data();
    // States 1 to 15 cover every non-empty mix of the four state bits, one record each.
    for (uint8_t states = 1; states <= 0x0F; ++states) {
        // Odd depths show the shape, even ones an id nothing defines.
        const uint16_t id = (states & 1) != 0 ? kShapeId : kUndefinedId;
        // The depth equals the state value and the offset is derived from it. For states 3 that
        // gives depth 3, tx 60 and ty -3.
        data = cat(data, record(states, id, states, SwfMatrix::translate(states * 20, -states)));
    }
    const Bytes actions{0x07, 0x00};  // Stop, End
    // The 0 byte ends the record list; every byte after it is kept as the button's actions.
    data = cat(cat(data, {0}), actions);
    ASSERT_EQ(open_tag(TAG_DEFINE_BUTTON, data), 0);

    ButtonCharacter* b = button(5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->header.owner, stream_);
    EXPECT_EQ(b->flags, 0);
    // A DefineButton keeps one action block directly and never builds a condition chain.
    EXPECT_EQ(b->cond_actions, nullptr);
    EXPECT_EQ(bytes_of(b->actions, b->actions_length), actions);
    const auto records = records_of(b);
    ASSERT_EQ(records.size(), 15u);
    for (uint32_t states = 1; states <= 0x0F; ++states) {
        SCOPED_TRACE(states);
        const ButtonRecord* r = records[states - 1];
        // Any record shown in the over state is also marked for down-outside. A record with only
        // the over bit gains that bit; the others keep their flags unchanged.
        const uint32_t expected = states | ((states & BUTTON_STATE_OVER) != 0 ? BUTTON_STATE_DOWN_OUTSIDE : 0);
        EXPECT_EQ(r->states, expected);
        EXPECT_EQ(r->depth, states);
        // A record whose id resolves to nothing is still kept, with a null character, so the count
        // stays at 15.
        EXPECT_EQ(r->character, (states & 1) != 0 ? dict_lookup(stream_, kShapeId) : nullptr);
        EXPECT_EQ(r->matrix.tx, static_cast<int32_t>(states * 20));
        EXPECT_EQ(r->matrix.ty, -static_cast<int32_t>(states));
        // translate sets only the offsets, so the scale stays at one.
        EXPECT_EQ(r->matrix.a, kFixed16One);
        EXPECT_EQ(r->cxform, nullptr);
        EXPECT_EQ(r->filter_count, 0u);
        EXPECT_EQ(r->blend_mode, 0u);
    }
}

// ---- DefineButton2 ----

TEST_F(ButtonTagsTest, DefineButton2ReadsTransformsFiltersBlendModeAndTheConditionChain) {
    SwfCxform cx;
    // Only alpha is scaled, to 128; the unset multipliers must read back as 256 and the unset
    // offsets as 0.
    cx.has_mult = true;
    cx.mult_a = 128;
    cx.has_add = true;
    cx.add_r = 10;
    const Bytes blur{1, 0, 0, 1, 0, 0, 0, 1, 0, 1};  // filter id 1 and its 9 bytes
    // Flag 0x10 makes a filter count and filters follow the transform, and 0x20 makes a blend byte
    // follow. The three tails are one blur filter, blend byte 3, and blend byte 0.
    const Bytes records = cat(
        cat(record(0x01 | 0x10, kShapeId, 1, {}, &cx, cat({1}, blur)), record(0x08 | 0x20, kShapeId, 2, {}, &cx, {3})),
        record(0x02 | 0x20, kShapeId, 3, {}, &cx, {0}));
    // Sizes 6 and 4 chain to the next record. The size-0 record holds three action bytes that end
    // the tag. Word 0x1201 puts key code 9 in the bits from 9 up.
    const Bytes conds =
        cat(cat(cond(6, 0x1201, {0x06, 0x00}), cond(4, 0x0008, {})), cond(0, 0x0004, {0x07, 0x07, 0x00}));
    // Action offset 99 only needs to be non-zero; the chain is still read from right after the
    // record list.
    ASSERT_EQ(open_tag(TAG_DEFINE_BUTTON2, button2_data(9, BUTTON_FLAG_TRACK_AS_MENU, 99, records, conds)), 0);

    ButtonCharacter* b = button(9);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->flags, BUTTON_FLAG_TRACK_AS_MENU);
    // DefineButton2 keeps its actions in the condition chain, so the single action block stays
    // null.
    EXPECT_EQ(b->actions, nullptr);
    const auto rs = records_of(b);
    ASSERT_EQ(rs.size(), 3u);
    for (const ButtonRecord* r : rs) {
        ASSERT_NE(r->cxform, nullptr);
        EXPECT_EQ(r->cxform->mult_a, 128);
        EXPECT_EQ(r->cxform->mult_r, 256);
        EXPECT_EQ(r->cxform->add_r, 10);
    }
    EXPECT_EQ(rs[0]->filter_count, 1u);
    EXPECT_EQ(rs[1]->blend_mode, 2u);  // the byte minus 1
    EXPECT_EQ(rs[2]->blend_mode, 0u);  // 0 stays 0
    EXPECT_EQ(rs[2]->states, BUTTON_STATE_OVER | BUTTON_STATE_DOWN_OUTSIDE);

    const auto cs = conds_of(b);
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0]->conditions, BUTTON_COND_IDLE_TO_OVER_UP);
    EXPECT_EQ(cs[0]->key_code, 9);
    EXPECT_EQ(bytes_of(cs[0]->actions, cs[0]->length), (Bytes{0x06, 0x00}));
    EXPECT_EQ(cs[1]->conditions, BUTTON_COND_OVER_DOWN_TO_OVER_UP);
    EXPECT_EQ(cs[1]->length, 0u);
    // The last record takes every byte up to the tag end.
    EXPECT_EQ(cs[2]->conditions, BUTTON_COND_OVER_UP_TO_OVER_DOWN);
    EXPECT_EQ(bytes_of(cs[2]->actions, cs[2]->length), (Bytes{0x07, 0x07, 0x00}));
}

TEST_F(ButtonTagsTest, ActionOffsetZeroMeansNoConditionActions) {
    // Condition bytes do follow the records, but offset 0 makes the parser ignore them. Flags 0x0F
    // show the record in all four states.
    const Bytes data = button2_data(4, 0, 0, record(0x0F, kShapeId, 1, {}, &kPlain), cond(0, 0x0001, {0x07, 0x00}));
    ASSERT_EQ(open_tag(TAG_DEFINE_BUTTON2, data), 0);
    ButtonCharacter* b = button(4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(records_of(b).size(), 1u);
    EXPECT_EQ(b->cond_actions, nullptr);
}

// Sizes that point outside the tag or back into their own header end the chain; the records
// before them stay, nothing is read outside the tag and the player runs on.
TEST_F(ButtonTagsTest, MalformedConditionChainsEndAtTheBadRecord) {
    // Size 6 covers exactly its 4 header bytes and 2 actions, so the next record starts directly
    // after it.
    const Bytes good = cond(6, 0x0002, {0x06, 0x00});
    // kept is how many condition records must survive. In "no last record" the second size 6 lands
    // exactly on the tag end, so both records stay. In the last case, 4 header bytes plus 3
    // actions make 7.
    const struct {
        const char* name;
        Bytes conds;
        size_t kept;
    } cases[] = {
        {"size past the tag end", cat(good, cond(40, 0x0001, {0x00})), 1},
        {"size 1", cat(good, cond(1, 0x0001, {0x00, 0x00, 0x00})), 1},
        {"size 3", cat(good, cond(3, 0x0001, {0x00, 0x00, 0x00})), 1},
        {"first size past the end", cond(0xFFFF, 0x0001, {}), 0},
        {"no last record", cat(good, good), 2},
        {"header cut after a record", cat(good, {0x00, 0x00, 0x01}), 1},
        {"nothing after the records", {}, 0},
        {"size exactly to the tag end", cond(7, 0x0040, {1, 2, 3}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Offset 1 is non-zero, so every case reaches the chain parser.
        ASSERT_EQ(open_tag(TAG_DEFINE_BUTTON2, button2_data(3, 0, 1, record(0x01, kShapeId, 1, {}, &kPlain), c.conds)),
                  0);
        ButtonCharacter* b = button(3);
        ASSERT_NE(b, nullptr);
        const auto cs = conds_of(b);
        EXPECT_EQ(cs.size(), c.kept);
        for (const ButtonCondAction* a : cs) {
            // Whatever survives must point inside the stream and end no later than this tag's end.
            EXPECT_GE(a->actions, stream_->data);
            EXPECT_LE(a->actions + a->length, button_tag_end());
        }
        // Each case opens a new stage, so this one is destroyed and the pointer cleared before the
        // next case opens.
        stage_destroy(player_->stage);
        player_->stage = nullptr;
    }
}

// Every prefix of well-formed tags: no read outside the tag, whole records only, the player runs
// on, and a button is defined once its header fits.
TEST_F(ButtonTagsTest, TruncatedAtEveryLength) {
    SwfCxform cx;
    cx.has_add = true;
    cx.add_g = -20;
    const Bytes blur{1, 0, 0, 1, 0, 0, 0, 1, 0, 1};
    // The first record uses both the filter flag and the blend flag, so its tail is a filter
    // count, one filter and blend byte 4. The second is a plain hit record.
    const Bytes records2 =
        cat(record(0x03 | 0x10 | 0x20, kShapeId, 1, SwfMatrix::translate(400, 400), &cx, cat(cat({1}, blur), {4})),
            record(0x08, kShapeId, 2, {}, &cx));
    const Bytes full2 = button2_data(8, 1, 1, records2, cat(cond(6, 0x1201, {0x06, 0x00}), cond(0, 1, {0x07, 0x00})));
    // Two DefineButton records, then the 0 terminator and the actions Stop, End. The second record
    // names id 2, which nothing defines.
    const Bytes full1 =
        cat(cat(BitWriter().u16(8).data(), cat(record(0x01, kShapeId, 1), record(0x0A, 2, 2))), {0, 0x07, 0x00});
    const struct {
        uint16_t code;
        const Bytes* full;
        size_t header;
        size_t records;
    } tags[] = {{TAG_DEFINE_BUTTON2, &full2, 5, 2}, {TAG_DEFINE_BUTTON, &full1, 2, 2}};
    for (const auto& t : tags) {
        // n runs up to the full size inclusive, so the last round is the whole tag.
        for (size_t n = 0; n <= t.full->size(); ++n) {
            SCOPED_TRACE(std::to_string(t.code) + " cut at " + std::to_string(n));
            const Bytes data(t.full->begin(), t.full->begin() + static_cast<std::ptrdiff_t>(n));
            ASSERT_EQ(open_tag(t.code, data), 0);
            ButtonCharacter* b = button(8);
            // A button must exist exactly when the prefix holds its header, and never before.
            EXPECT_EQ(b != nullptr, n >= t.header);
            if (b != nullptr) {
                // A record cut by the tag end is dropped, so a prefix never yields more than the
                // full tag's two records.
                EXPECT_LE(records_of(b).size(), t.records);
                if (n == t.full->size()) {
                    EXPECT_EQ(records_of(b).size(), t.records);
                }
                // Condition chains and the DefineButton action block must stay inside the cut tag.
                for (const ButtonCondAction* a : conds_of(b)) EXPECT_LE(a->actions + a->length, button_tag_end());
                if (b->actions != nullptr) {
                    EXPECT_LE(b->actions + b->actions_length, button_tag_end());
                }
            }
            stage_destroy(player_->stage);
            player_->stage = nullptr;
        }
    }
}

TEST_F(ButtonTagsTest, LaterButtonWithTheSameIdHidesTheEarlierOne) {
    TagWriter t(6);
    // The earlier button has a single record. The DefineButton2 that follows reuses id 6 with two
    // records.
    t.tag(TAG_DEFINE_BUTTON, cat(cat(BitWriter().u16(6).data(), record(0x01, kShapeId, 1)), {0}));
    t.tag(
        TAG_DEFINE_BUTTON2,
        button2_data(6, 0, 0, cat(record(0x01, kShapeId, 1, {}, &kPlain), record(0x02, kShapeId, 2, {}, &kPlain)), {}));
    SwfCxform cx;
    cx.has_mult = true;
    cx.mult_r = 0;
    // One transform without alpha, for a button that has two records.
    t.tag(TAG_DEFINE_BUTTON_CXFORM, BitWriter().u16(6).cxform(cx, false).data());
    ASSERT_EQ(open_tags(t), 0);
    ButtonCharacter* b = button(6);
    ASSERT_NE(b, nullptr);
    const auto rs = records_of(b);
    // Two records show that button(6) is the later definition.
    ASSERT_EQ(rs.size(), 2u);
    // The transform went to the button the id names now, whose second record keeps its own.
    EXPECT_EQ(rs[0]->cxform->mult_r, 0);
    EXPECT_EQ(rs[1]->cxform->mult_r, 256);
}

// ---- DefineButtonCxform ----

TEST_F(ButtonTagsTest, CxformGoesToEachRecordInOrderAndIgnoresOtherIds) {
    SwfCxform a;
    a.has_add = true;
    a.add_b = 30;
    SwfCxform b2 = a;
    b2.add_b = -30;
    TagWriter t(6);
    // Three records, none of which carries a transform of its own.
    t.tag(TAG_DEFINE_BUTTON,
          cat(cat(BitWriter().u16(2).data(), cat(record(0x01, kShapeId, 1), record(0x02, kShapeId, 2))),
              cat(record(0x04, kShapeId, 3), {0})));
    t.tag(TAG_DEFINE_BUTTON_CXFORM, BitWriter().u16(2).cxform(a, false).cxform(b2, false).data());  // one short
    // An undefined id, then the id of a shape: neither tag may touch button 2 or abort the open.
    t.tag(TAG_DEFINE_BUTTON_CXFORM, BitWriter().u16(kUndefinedId).cxform(a, false).data());
    t.tag(TAG_DEFINE_BUTTON_CXFORM, BitWriter().u16(kShapeId).cxform(a, false).data());
    // A tag with no transforms leaves the transforms already set on button 2 as they were.
    t.tag(TAG_DEFINE_BUTTON_CXFORM, BitWriter().u16(2).data());
    ASSERT_EQ(open_tags(t), 0);
    const auto rs = records_of(button(2));
    ASSERT_EQ(rs.size(), 3u);
    ASSERT_NE(rs[0]->cxform, nullptr);
    ASSERT_NE(rs[1]->cxform, nullptr);
    EXPECT_EQ(rs[0]->cxform->add_b, 30);
    // A transform read without alpha leaves the alpha offset at 0 and the alpha multiplier at 256.
    EXPECT_EQ(rs[0]->cxform->add_a, 0);
    EXPECT_EQ(rs[0]->cxform->mult_a, 256);
    EXPECT_EQ(rs[1]->cxform->add_b, -30);
    // The first tag held only two transforms, so the third record keeps none.
    EXPECT_EQ(rs[2]->cxform, nullptr);
}

// ---- DefineButtonSound ----

TEST_F(ButtonTagsTest, SoundsOfTheFourTransitions) {
    TagWriter t(6);
    // Sounds 20 and 21 exist before the button sound tag names them.
    t.tag(TAG_DEFINE_SOUND, sound_data(20));
    t.tag(TAG_DEFINE_SOUND, sound_data(21));
    t.tag(TAG_DEFINE_BUTTON, cat(cat(BitWriter().u16(2).data(), record(0x01, kShapeId, 1)), {0}));
    // Slot 1 has id 0, so slot 2's id follows directly.
    t.tag(TAG_DEFINE_BUTTON_SOUND,
          BitWriter().u16(2).u16(20).u8(0x14).u16(3).u16(0).u16(21).u8(0x20).u16(20).u8(0x00).data());
    t.tag(TAG_DEFINE_BUTTON_SOUND, BitWriter().u16(kShapeId).u16(99).u8(0).data());  // not a button
    // The button sound tag aimed at a shape is skipped without failing the open.
    ASSERT_EQ(open_tags(t), 0);
    ButtonCharacter* b = button(2);
    ASSERT_NE(b, nullptr);
    CharacterRecord* s20 = dict_lookup(stream_, 20);
    CharacterRecord* s21 = dict_lookup(stream_, 21);
    // Slots follow the entry order in the tag. In slot 0's info byte 0x14, the 0x04 bit makes the
    // loop count 3 follow.
    EXPECT_EQ(&b->sounds[BUTTON_SOUND_OVER_UP_TO_IDLE]->header, s20);
    EXPECT_EQ(b->sound_infos[BUTTON_SOUND_OVER_UP_TO_IDLE].sync_flags, SOUND_SYNC_NO_MULTIPLE);
    EXPECT_EQ(b->sound_infos[BUTTON_SOUND_OVER_UP_TO_IDLE].loop_count, 3);
    // An id of 0 leaves its slot empty.
    EXPECT_EQ(b->sounds[BUTTON_SOUND_IDLE_TO_OVER_UP], nullptr);
    EXPECT_EQ(&b->sounds[BUTTON_SOUND_OVER_UP_TO_OVER_DOWN]->header, s21);
    EXPECT_EQ(b->sound_infos[BUTTON_SOUND_OVER_UP_TO_OVER_DOWN].sync_flags, SOUND_SYNC_STOP);
    EXPECT_EQ(&b->sounds[BUTTON_SOUND_OVER_DOWN_TO_OVER_UP]->header, s20);
}

TEST_F(ButtonTagsTest, SoundIdNamingNoSoundAbortsAtThatEntry) {
    // Both an undefined id and a non-sound id count as naming no sound.
    for (uint16_t missing : {kUndefinedId, kShapeId}) {
        SCOPED_TRACE(missing);
        TagWriter t(6);
        t.tag(TAG_DEFINE_SOUND, sound_data(20));
        t.tag(TAG_DEFINE_BUTTON, cat(cat(BitWriter().u16(2).data(), record(0x01, kShapeId, 1)), {0}));
        // The tag's offset within the tags written so far; the expected error offset is built from
        // it.
        const size_t tag_at = t.bytes().size();
        // The first entry is sound 20 with an info byte of 0, so no loop count follows. The
        // missing id comes next.
        t.tag(TAG_DEFINE_BUTTON_SOUND, BitWriter().u16(2).u16(20).u8(0).u16(missing).u8(0).data());
        EXPECT_EQ(open_tags(t), CONTENT_ERROR_BAD_DATA);
        ASSERT_EQ(stream_->has_error, 1);
        EXPECT_EQ(stream_->error_tag, TAG_DEFINE_BUTTON_SOUND);
        // The place is the missing id: after the file header, the fixture's shape, the tags before,
        // the 2-byte tag header, the button id and the first entry.
        const size_t file_header = file_of(TagWriter(6)).size();
        const size_t shape = TagWriter(6).define_shape_rect(kShapeId, kShapeRect, 1, 2, 3).bytes().size();
        // The first entry is 3 bytes: a 2-byte id and a 1-byte info with no loops.
        EXPECT_EQ(stream_->error_offset, file_header + shape + tag_at + 2 + 2 + 3);
        ButtonCharacter* b = button(2);
        ASSERT_NE(b, nullptr);
        // The entry parsed before the failure stays in its slot, and nothing past it is set.
        EXPECT_NE(b->sounds[0], nullptr);
        EXPECT_EQ(b->sounds[1], nullptr);
        stage_destroy(player_->stage);
        player_->stage = nullptr;
        // The next case runs on a newly created player, wired and hooked as the fixture sets it
        // up.
        player_delete(player_);
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        ASSERT_NE(player_, nullptr);
        player_wiring_install(player_);
        player_->content_hooks = &hooks_;
    }
}

TEST_F(ButtonTagsTest, SoundEntriesCutByTheTagEndAreDropped) {
    // Slot 0 is id 20, info 0x04 and loop count 5, ending at byte 7. Slot 1 is id 20 with info 0,
    // ending at byte 10.
    const Bytes full = BitWriter().u16(2).u16(20).u8(0x04).u16(5).u16(20).u8(0).data();
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        TagWriter t(6);
        t.tag(TAG_DEFINE_SOUND, sound_data(20));
        t.tag(TAG_DEFINE_BUTTON, cat(cat(BitWriter().u16(2).data(), record(0x01, kShapeId, 1)), {0}));
        t.tag(TAG_DEFINE_BUTTON_SOUND, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        // Cutting the tag short never aborts; the cut entries are simply left unset.
        ASSERT_EQ(open_tags(t), 0);
        ButtonCharacter* b = button(2);
        ASSERT_NE(b, nullptr);
        // A slot is set only once its whole entry, loop count included, fits in the prefix.
        EXPECT_EQ(b->sounds[0] != nullptr, n >= 7);
        if (b->sounds[0] != nullptr) {
            EXPECT_EQ(b->sound_infos[0].loop_count, 5);
        }
        EXPECT_EQ(b->sounds[1] != nullptr, n >= 10);
        stage_destroy(player_->stage);
        player_->stage = nullptr;
    }
}

// ---- Hit bounds ----

TEST_F(ButtonTagsTest, HitBoundsUniteHitRecordsUnderBothMatrices) {
    TagWriter t(6);
    t.tag(TAG_DEFINE_SOUND, sound_data(20));
    // A large shape under id 3. It only reaches bounds if a hit record shows it.
    t.define_shape_rect(3, TwipsRect{0, 4000, 0, 4000}, 0, 0, 0);
    // Only the first two records count. Shape 3 is not in the hit state, id 77 resolves to
    // nothing, and id 20 is a sound, not a shape.
    const Bytes records = cat(cat(record(0x08, kShapeId, 1, SwfMatrix::translate(100, 0)),
                                  record(0x08, kShapeId, 2, SwfMatrix::translate(0, 300))),
                              cat(cat(record(0x07, 3, 3), record(0x08, kUndefinedId, 4)), record(0x08, 20, 5)));
    t.tag(TAG_DEFINE_BUTTON, cat(cat(BitWriter().u16(2).data(), records), {0}));
    // Button 4 has no hit record at all.
    t.tag(TAG_DEFINE_BUTTON, cat(cat(BitWriter().u16(4).data(), record(0x07, kShapeId, 1)), {0}));
    ASSERT_EQ(open_tags(t), 0);

    AffineMatrix instance = kMatrixIdentity;
    // Worked example: the union is 0..300 across and 0..400 down; doubling x and adding 1000 gives
    // 1000..1600 across.
    instance.a = 2 * kFixed16One;  // twice as wide
    instance.tx = 1000;
    BoundsRect r;
    button_hit_bounds(button(2), instance, &r);
    // Shape 0..200 x 0..100 at (100, 0) and at (0, 300), then doubled in x and moved by 1000.
    EXPECT_EQ(r.xmin, 1000);
    EXPECT_EQ(r.xmax, 1000 + 2 * 300);
    EXPECT_EQ(r.ymin, 0);
    EXPECT_EQ(r.ymax, 400);

    button_hit_bounds(button(4), kMatrixIdentity, &r);
    // With no hit record, the bounds come back empty.
    EXPECT_TRUE(rect_is_empty(r));
}

// ---- Transitions ----

TEST(ButtonStateEvent, TransitionTable) {
    constexpr uint32_t I = BUTTON_POINTER_IDLE, O = BUTTON_POINTER_OVER_UP, D = BUTTON_POINTER_OVER_DOWN,
                       X = BUTTON_POINTER_OUT_DOWN;
    // Menu tracking changes the outcome in four places. Over-down to idle gives onDragOut only for
    // a menu. The three out-down transitions give nothing for a menu, and idle to over-down gives
    // something only for a menu. State 8 lies outside the four states.
    const struct {
        uint32_t from, to;
        bool menu;
        const char* handler;  // null: no event
        uint32_t condition, clip_event;
    } cases[] = {
        {I, O, false, "onRollOver", 0x001, 0x2000},
        {I, O, true, "onRollOver", 0x001, 0x2000},
        {I, D, true, "onDragOver", 0x080, 0x8000},
        {I, D, false, nullptr, 0, 0},
        {O, I, false, "onRollOut", 0x002, 0x4000},
        {O, I, true, "onRollOut", 0x002, 0x4000},
        {O, D, false, "onPress", 0x004, 0x400},
        {O, D, true, "onPress", 0x004, 0x400},
        {D, O, false, "onRelease", 0x008, 0x800},
        {D, O, true, "onRelease", 0x008, 0x800},
        {D, I, true, "onDragOut", 0x100, 0x10000},
        {D, I, false, nullptr, 0, 0},
        {D, X, false, "onDragOut", 0x010, 0x10000},
        {D, X, true, nullptr, 0, 0},
        {X, D, false, "onDragOver", 0x020, 0x8000},
        {X, D, true, nullptr, 0, 0},
        {X, I, false, "onReleaseOutside", 0x040, 0x1000},
        {X, I, true, nullptr, 0, 0},
        {O, O, false, nullptr, 0, 0},
        {I, X, false, nullptr, 0, 0},
        {8, 1, false, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + (c.menu ? " menu" : ""));
        // Sentinels: a transition with no event must leave both outputs untouched.
        uint32_t condition = 0xDEAD, clip_event = 0xBEEF;
        const char* name = button_state_event(c.from, c.to, c.menu, &condition, &clip_event);
        if (c.handler == nullptr) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(condition, 0xDEADu);
            EXPECT_EQ(clip_event, 0xBEEFu);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.handler);
            EXPECT_EQ(condition, c.condition);
            EXPECT_EQ(clip_event, c.clip_event);
        }
    }
}

}  // namespace
