// Placement, action and frame tags read through the tag loop into sprite timelines, the lazy
// sprite body, init actions, labels and frame lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "parse_fixture.h"
#include "player/bit_reader.h"
#include "player/frame_tags.h"
#include "player/sprite_definition.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "support/action_assembler.h"
#include "support/bit_writer.h"

namespace {

using fixture::TagWriter;
using parse_fixture::Bytes;

constexpr uint16_t kPlaceObject = 4;
constexpr uint16_t kRemoveObject = 5;
constexpr uint16_t kPlaceObject3 = 70;
constexpr uint16_t kVibrationStart = 562;
constexpr uint16_t kVibrationStop = 563;

std::vector<FrameCommand*> commands_of(const SpriteDefinition* s, uint32_t frame) {
    std::vector<FrameCommand*> out;
    for (FrameCommand* c = s->frames[frame].first; c != nullptr; c = c->next) out.push_back(c);
    return out;
}

PlaceCommand* as_place(FrameCommand* c) { return reinterpret_cast<PlaceCommand*>(c); }

std::string name_of(const PlaceCommand* p) {
    return p->name == nullptr ? std::string("<none>") : std::string(string_bytes(p->name), p->name->length);
}

uint32_t clip_action_count(const PlaceCommand* p) {
    uint32_t n = 0;
    for (const ClipActionRecord* r = p->clip_actions; r != nullptr; r = r->next) ++n;
    return n;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FrameTagsTest : public parse_fixture::ParseTest {
protected:
    void SetUp() override {
        ParseTest::SetUp();
        hooks_.root_sprite_create = sprite_root_create;
    }

    static Bytes file_with(const TagWriter& tags, uint16_t frame_count, uint8_t version) {
        fixture::SwfHeader h;
        h.version = version;
        h.frame_count = frame_count;
        fixture::SwfWriter w(h);
        w.raw(tags.bytes());
        return w.finish();
    }

    // Opens the file as an asset movie (PXExt.addAsset's load kind).
    int32_t open_asset(const Bytes& file) {
        StageContext* stage = stage_create_with_root(host_copy(file), static_cast<int32_t>(file.size()), 1, player_);
        player_->stage = stage;
        stream_ = stage->streams;
        stream_->load_kind = MOVIE_LOAD_ASSET;
        stream_->data_complete(stream_, 1);
        return player_is_aborted(player_) ? player_abort_reason(player_) : 0;
    }

    SpriteDefinition* sprite(uint16_t id) const {
        CharacterRecord* c = dict_lookup(stream_, id);
        return c != nullptr && c->type == CHARACTER_SPRITE ? reinterpret_cast<SpriteDefinition*>(c) : nullptr;
    }
};

// An empty sprite to place: DefineSprite with an End-only body.
TagWriter& define_empty_sprite(TagWriter& t, uint16_t id) {
    TagWriter body(t.version());
    body.show_frame().end();
    return t.define_sprite(id, 1, body);
}

TEST_F(FrameTagsTest, EveryPlaceObject2FlagCombinationReadsItsFields) {
    TagWriter t(6);
    define_empty_sprite(t, 5);
    for (uint32_t flags = 0; flags < 256; ++flags) {
        fixture::PlaceObject2 p;
        p.move = (flags & 0x01) != 0;
        p.depth = static_cast<uint16_t>(flags + 1);
        if (flags & 0x02) p.character = 5;
        if (flags & 0x04) p.matrix = fixture::SwfMatrix::translate(100, -200);
        if (flags & 0x08) {
            fixture::SwfCxform cx;
            cx.has_mult = true;
            cx.mult_r = 128;
            p.cxform = cx;
        }
        if (flags & 0x10) p.ratio = 7;
        if (flags & 0x20) p.name = "clip" + std::to_string(flags);
        if (flags & 0x40) p.clip_depth = 9;
        if (flags & 0x80) p.clip_actions = {{0x1, 0, {0x06, 0x00}}, {0x4, 0, {0x00}}};
        t.place_object2(p);
    }
    t.show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);

    const auto cmds = commands_of(root(), 0);
    ASSERT_EQ(cmds.size(), 256u);
    for (uint32_t flags = 0; flags < 256; ++flags) {
        SCOPED_TRACE(flags);
        const PlaceCommand* p = as_place(cmds[flags]);
        EXPECT_EQ(p->header.kind, FRAME_COMMAND_PLACE2);
        EXPECT_EQ(p->flags, flags);
        EXPECT_EQ(p->depth, flags + 1);
        EXPECT_EQ(p->character, (flags & 0x02) ? &sprite(5)->header : nullptr);
        EXPECT_EQ(p->matrix.tx, (flags & 0x04) ? 100 : 0);
        EXPECT_EQ(p->matrix.ty, (flags & 0x04) ? -200 : 0);
        EXPECT_EQ(p->matrix.a, kFixed16One);
        EXPECT_EQ(p->cxform.mult_r, (flags & 0x08) ? 128 : 256);
        EXPECT_EQ(p->cxform.mult_a, 256);
        EXPECT_EQ(p->ratio, (flags & 0x10) ? 7 : 0);
        EXPECT_EQ(name_of(p), (flags & 0x20) ? "clip" + std::to_string(flags) : "<none>");
        EXPECT_EQ(p->clip_depth, (flags & 0x40) ? 9u : 0u);
        EXPECT_EQ(clip_action_count(p), (flags & 0x80) ? 2u : 0u);
    }
}

TEST_F(FrameTagsTest, ClipActionEventWidthFollowsVersion) {
    struct Case {
        uint8_t version;
        std::vector<fixture::ClipAction> actions;
    };
    const Case cases[] = {
        {5, {{0x0001, 0, {0x06, 0x07}}, {0x8000, 0, {}}}},
        {6, {{0x0001, 0, {0x06}}, {0x00040000, 0, {0x07, 0x00}}}},
        {7, {{fixture::CLIP_EVENT_KEY_PRESS, 13, {0x06, 0x00}}, {0x2, 0, {0x00}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        TearDown();
        SetUp();
        fixture::PlaceObject2 p;
        p.clip_actions = c.actions;
        TagWriter t(c.version);
        t.place_object2(p).show_frame().end();
        ASSERT_EQ(open(file_with(t, 1, c.version)), 0);
        const auto cmds = commands_of(root(), 0);
        ASSERT_EQ(cmds.size(), 1u);
        const ClipActionRecord* r = as_place(cmds[0])->clip_actions;
        for (const fixture::ClipAction& want : c.actions) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->events, want.events);
            EXPECT_EQ(r->key_code, want.key_code);
            ASSERT_EQ(r->length, want.actions.size());
            EXPECT_EQ(Bytes(r->actions, r->actions + r->length), want.actions);
            r = r->next;
        }
        EXPECT_EQ(r, nullptr);
    }
}

// Each cut of a record goes into its own frame. Placements and removals are read on past their tag
// end as zero bits and leave their command at every cut.
TEST_F(FrameTagsTest, TruncatedRecordsAtEveryLength) {
    TagWriter probe(6);
    fixture::PlaceObject2 full;
    full.character = 1;
    full.matrix = fixture::SwfMatrix::translate(40, 40);
    full.cxform = fixture::SwfCxform{};
    full.ratio = 3;
    full.name = "n";
    full.clip_depth = 2;
    full.clip_actions = {{0x1, 0, {0x00}}};
    const Bytes place2 = probe.place_object2_data(full);

    fixture::BitWriter m;
    m.matrix(fixture::SwfMatrix::translate(40, 40));
    const Bytes matrix = m.data();
    fixture::BitWriter cx;
    fixture::SwfCxform add;
    add.has_add = true;
    add.add_r = 10;
    cx.cxform(add, false);
    const Bytes place1 = concat(concat({1, 0, 4, 0}, matrix), cx.data());

    struct Case {
        const char* what;
        uint16_t code;
        Bytes data;
    };
    const Case cases[] = {
        {"PlaceObject2", fixture::TAG_PLACE_OBJECT2, place2},
        {"PlaceObject", kPlaceObject, place1},
        {"RemoveObject", kRemoveObject, {1, 0, 4, 0}},
        {"RemoveObject2", fixture::TAG_REMOVE_OBJECT2, {4, 0}},
        {"PlaceObject3", kPlaceObject3, concat({0x20, 0x01, 3, 0}, {'a', 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"VibrationStart", kVibrationStart, {0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TagWriter t(8);
        for (size_t n = 0; n <= c.data.size(); ++n) {
            t.tag(c.code, Bytes(c.data.begin(), c.data.begin() + static_cast<ptrdiff_t>(n))).show_frame();
        }
        t.end();
        const auto frames = static_cast<uint16_t>(c.data.size() + 1);
        ASSERT_EQ(open(file_with(t, frames, 8)), 0);
        for (size_t n = 0; n <= c.data.size(); ++n) {
            EXPECT_EQ(commands_of(root(), static_cast<uint32_t>(n)).size(), 1u) << "cut " << n;
        }
        if (c.code != fixture::TAG_PLACE_OBJECT2) continue;
        // What the cut PlaceObject2 kept. The data ends with the name "n" and its zero, the clip
        // depth, the reserved and all-events fields, then 13 bytes: one record (event word,
        // length, a one-byte block) and the end marker. The record is there once the first byte
        // of its event word is; a name cut before its zero is the bytes before the cut.
        const size_t record = c.data.size() - 13;
        const size_t name = record - 4 - 2 - 2 - 2;
        for (size_t n = 0; n <= c.data.size(); ++n) {
            const PlaceCommand* p = as_place(commands_of(root(), static_cast<uint32_t>(n)).at(0));
            EXPECT_EQ(p->flags, n == 0 ? 0u : 0xFEu) << "cut " << n;
            EXPECT_EQ(clip_action_count(p), n > record ? 1u : 0u) << "cut " << n;
            if (n >= name) {
                EXPECT_EQ(name_of(p), n == name ? "" : "n") << "cut " << n;
            }
        }
    }
}

TEST_F(FrameTagsTest, PlaceObjectColourTransformIsOptional) {
    fixture::BitWriter w;
    w.u16(0).u16(3).matrix(fixture::SwfMatrix::translate(20, 0));
    const Bytes no_cx = w.data();
    fixture::SwfCxform c;
    c.has_mult = true;
    c.mult_g = 64;
    w.cxform(c, false);
    TagWriter t(6);
    t.tag(kPlaceObject, no_cx).tag(kPlaceObject, w.data()).show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    const auto cmds = commands_of(root(), 0);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0]->kind, FRAME_COMMAND_PLACE);
    EXPECT_EQ(as_place(cmds[0])->flags, 0x06u);
    EXPECT_EQ(as_place(cmds[0])->cxform.mult_g, 256);
    EXPECT_EQ(as_place(cmds[0])->cxform.flags, 0u);
    EXPECT_EQ(as_place(cmds[0])->depth, 3u);
    EXPECT_EQ(as_place(cmds[0])->character, &root()->header);  // id 0 names the root timeline
    EXPECT_EQ(as_place(cmds[1])->flags, 0x0Eu);
    EXPECT_EQ(as_place(cmds[1])->cxform.mult_g, 64);
}

TEST_F(FrameTagsTest, PlaceObject3FlagWidthFiltersAndClipActions) {
    // Version 7: one flag byte, so the byte after it is the depth's low byte.
    {
        TagWriter t(7);
        t.tag(kPlaceObject3, {0x01, 0x05, 0x00}).show_frame().end();
        ASSERT_EQ(open(file_with(t, 1, 7)), 0);
        const auto cmds = commands_of(root(), 0);
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(as_place(cmds[0])->flags, 0x01u);
        EXPECT_EQ(as_place(cmds[0])->depth, 5u);
    }
    TearDown();
    SetUp();
    // Version 8: two flag bytes; a gradient bevel of two colours (30 bytes after its id), blend
    // mode, bitmap caching, then the clip actions.
    Bytes data = {0x81, 0x07, 0x09, 0x00, 2, 7, 2};
    data.resize(data.size() + 29, 0xEE);
    data.push_back(0);  // drop shadow
    data.resize(data.size() + 23, 0xDD);
    data.insert(data.end(), {5, 1});                                            // blend, cache
    data.insert(data.end(), {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x07});  // one onLoad block
    data.insert(data.end(), {0, 0, 0, 0});
    TagWriter t(8);
    t.tag(kPlaceObject3, data).show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 8)), 0);
    const auto cmds = commands_of(root(), 0);
    ASSERT_EQ(cmds.size(), 1u);
    const PlaceCommand* p = as_place(cmds[0]);
    EXPECT_EQ(p->header.kind, FRAME_COMMAND_PLACE3);
    EXPECT_EQ(p->flags, 0x781u);
    EXPECT_EQ(p->depth, 9u);
    EXPECT_EQ(p->blend_mode, 5);
    EXPECT_EQ(p->cache_as_bitmap, 1);
    ASSERT_EQ(clip_action_count(p), 1u);
    EXPECT_EQ(p->clip_actions->length, 1u);
    EXPECT_EQ(p->clip_actions->actions[0], 0x07);
}

TEST(SkipFilters, SkipsEachFilterBySize) {
    struct Case {
        Bytes list;
        uint32_t count;
        bool ok;
        size_t consumed;
    };
    auto filter = [](uint8_t id, Bytes head, size_t total_after_id) {
        Bytes b = {id};
        b.insert(b.end(), head.begin(), head.end());
        b.resize(1 + total_after_id, 0);
        return b;
    };
    const Case cases[] = {
        {filter(0, {}, 23), 1, true, 24},
        {filter(1, {}, 9), 1, true, 10},
        {filter(2, {}, 15), 1, true, 16},
        {filter(3, {}, 27), 1, true, 28},
        {filter(4, {3}, 35), 1, true, 36},
        {filter(7, {2}, 30), 1, true, 31},
        {filter(5, {3, 3}, 51), 1, true, 52},
        {filter(5, {16, 16}, 15), 1, true, 16},  // the product keeps its low byte only
        {filter(6, {}, 80), 1, true, 81},
        {{9, 200}, 2, true, 2},                  // unknown ids carry no bytes
        {filter(7, {255}, 100), 1, false, 101},  // colour count beyond the list
        {{4}, 1, false, 1},
        {{5, 3}, 1, false, 2},
        {filter(1, {}, 9), 255, false, 10},  // a count larger than the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.list[0]));
        BitReader r;
        bit_reader_init(&r, c.list.data(), c.list.size());
        EXPECT_EQ(skip_filters(&r, c.count), c.ok);
        EXPECT_EQ(bit_reader_offset(&r), c.consumed);
    }
}

// Record lengths past the tag end and a key press too short for its key code: the block is the
// rest of the tag, so nothing beyond it is read, and the placement stands. A list without its end
// marker ends at the tag end.
TEST_F(FrameTagsTest, ClipActionsCutShortKeepThePlacement) {
    const Bytes head = {0x80, 1, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes data;
        uint32_t events;
        uint32_t length;
    };
    const Case cases[] = {
        {"length beyond the tag", concat(head, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0}), 1, 5},
        {"key press of length 0", concat(head, {0, 0, 2, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0}), 0x20000, 4},
        {"no end marker", concat(head, {1, 0, 0, 0, 0, 0, 0, 0}), 1, 0},
    };
    TagWriter t(6);
    for (const Case& c : cases) t.tag(fixture::TAG_PLACE_OBJECT2, c.data);
    t.show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    const auto cmds = commands_of(root(), 0);
    ASSERT_EQ(cmds.size(), std::size(cases));
    for (size_t i = 0; i < cmds.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const PlaceCommand* p = as_place(cmds[i]);
        ASSERT_EQ(clip_action_count(p), 1u);
        EXPECT_EQ(p->clip_actions->events, cases[i].events);
        EXPECT_EQ(p->clip_actions->length, cases[i].length);
    }
    EXPECT_EQ(as_place(cmds[1])->clip_actions->key_code, 9);
}

TEST_F(FrameTagsTest, RemoveActionAndVibrationCommands) {
    TagWriter t(6);
    t.tag(kRemoveObject, {9, 0, 4, 0}).remove_object2(6).do_action({0x06, 0x00});
    t.tag(kVibrationStart, {0x34, 0x12}).tag(kVibrationStop, {}).show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    const auto cmds = commands_of(root(), 0);
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ(cmds[0]->kind, FRAME_COMMAND_REMOVE);
    EXPECT_EQ(reinterpret_cast<RemoveCommand*>(cmds[0])->depth, 4u);
    EXPECT_EQ(cmds[1]->kind, FRAME_COMMAND_REMOVE2);
    EXPECT_EQ(reinterpret_cast<RemoveCommand*>(cmds[1])->depth, 6u);
    EXPECT_EQ(cmds[2]->kind, FRAME_COMMAND_ACTION);
    const auto* a = reinterpret_cast<ActionCommand*>(cmds[2]);
    ASSERT_EQ(a->length, 2u);
    EXPECT_EQ(a->actions[0], 0x06);
    EXPECT_EQ(cmds[3]->kind, FRAME_COMMAND_VIBRATE);
    EXPECT_EQ(reinterpret_cast<VibrateCommand*>(cmds[3])->level, 0x1234u);
    EXPECT_EQ(reinterpret_cast<VibrateCommand*>(cmds[3])->duration, VIBRATE_UNTIL_STOPPED);
    EXPECT_EQ(cmds[4]->kind, FRAME_COMMAND_VIBRATE_STOP);
    EXPECT_EQ(root()->frames[0].last, cmds[4]);
}

TEST_F(FrameTagsTest, LabelsWithAndWithoutTheirZero) {
    TagWriter t(6);
    t.frame_label("Intro").show_frame();
    t.tag(fixture::TAG_FRAME_LABEL, {'M', 'e', 'n', 'u'}).show_frame();   // no zero
    t.tag(fixture::TAG_FRAME_LABEL, {}).show_frame();                     // no text at all
    t.tag(fixture::TAG_FRAME_LABEL, {'a', 0, 1}).frame_label("b").end();  // anchor byte after the zero
    ASSERT_EQ(open(file_with(t, 4, 6)), 0);
    ASSERT_NE(root()->frames[0].labels, nullptr);
    EXPECT_STREQ(root()->frames[0].labels->name, "Intro");
    ASSERT_NE(root()->frames[1].labels, nullptr);
    EXPECT_STREQ(root()->frames[1].labels->name, "Menu");
    EXPECT_EQ(root()->frames[2].labels, nullptr);
    // Later labels of a frame go to the head of its list.
    ASSERT_NE(root()->frames[3].labels, nullptr);
    EXPECT_STREQ(root()->frames[3].labels->name, "b");
    ASSERT_NE(root()->frames[3].labels->next, nullptr);
    EXPECT_STREQ(root()->frames[3].labels->next->name, "a");
    EXPECT_EQ(frame_find(root(), "menu", 1), 1);
    EXPECT_EQ(frame_find(root(), "INTRO", 0), 0);
}

TEST_F(FrameTagsTest, FrameFindByNumberAndLabel) {
    TagWriter t(6);
    t.end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    SpriteDefinition* s = sprite_definition_create(20, 10, stream_, player_);
    ASSERT_NE(s, nullptr);
    dict_add(stream_, &s->header);
    for (uint16_t f = 0; f < 10; ++f) {
        if (f == 4) {
            ASSERT_TRUE(frame_label_add(s, "Intro", stream_->heap));
        }
        if (f == 6) {
            ASSERT_TRUE(frame_label_add(s, "3x", stream_->heap));
        }
        s->frames_loaded = static_cast<uint16_t>(f + 1);
    }
    struct Case {
        const char* text;
        int labels_only;
        uint16_t want;
    };
    const Case cases[] = {
        {"3", 0, 2},
        {"0", 0, FRAME_NOT_FOUND},
        {"25", 0, 9},
        {"3abc", 0, 2},
        {"0abc", 0, 0},
        {"intro", 0, 4},
        {"INTRO", 1, 4},
        {" +4", 0, 3},
        {"-2", 0, FRAME_NOT_FOUND},
        {"99999999999999999999", 0, 9},
        {"3", 1, FRAME_NOT_FOUND},
        {"3x", 0, 6},
        {"11abc", 0, FRAME_NOT_FOUND},
        {"zzz", 0, FRAME_NOT_FOUND},
        {"", 0, FRAME_NOT_FOUND},
        {"99999999999999999999x", 0, FRAME_NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_find(s, c.text, c.labels_only), c.want) << c.text;

    // Labels and numbers only reach frames that have been loaded.
    s->frames_loaded = 3;
    EXPECT_EQ(frame_find(s, "Intro", 0), FRAME_NOT_FOUND);
    EXPECT_EQ(frame_find(s, "5abc", 0), FRAME_NOT_FOUND);
}

TEST_F(FrameTagsTest, SpriteBodiesAreReadOnceOnDemandAndMayNest) {
    TagWriter inner(6);
    fixture::PlaceObject2 p;
    p.character = 30;
    inner.place_object2(p).show_frame().end();
    TagWriter outer(6);
    fixture::PlaceObject2 q;
    q.character = 11;
    q.depth = 2;
    outer.define_sprite(11, 0, inner).place_object2(q).show_frame().frame_label("late").end();
    TagWriter t(6);
    t.define_sprite(10, 1, outer);
    define_empty_sprite(t, 30);
    t.show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);

    SpriteDefinition* s10 = sprite(10);
    ASSERT_NE(s10, nullptr);
    EXPECT_NE(s10->body, nullptr);
    EXPECT_EQ(s10->frames_loaded, 0);
    EXPECT_EQ(sprite(11), nullptr);  // defined inside an unread body

    sprite_read_body(s10, player_);
    ASSERT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(s10->body, nullptr);
    EXPECT_EQ(s10->frames_loaded, 1);
    SpriteDefinition* s11 = sprite(11);
    ASSERT_NE(s11, nullptr);
    EXPECT_EQ(s11->frame_count, 1);  // a frame count of 0 is taken as 1
    auto cmds = commands_of(s10, 0);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(as_place(cmds[0])->character, &s11->header);
    // The label after the last ShowFrame lands in the array's extra entry.
    ASSERT_NE(s10->frames[1].labels, nullptr);

    sprite_read_body(s10, player_);  // read once only
    EXPECT_EQ(commands_of(s10, 0).size(), 1u);

    sprite_read_body(s11, player_);
    cmds = commands_of(s11, 0);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(as_place(cmds[0])->character, &sprite(30)->header);
}

TEST_F(FrameTagsTest, SpriteBodyWithoutEndAbortsWhenRead) {
    TagWriter body(6);
    body.show_frame();  // no End tag
    TagWriter t(6);
    t.define_sprite(10, 1, body).tag(fixture::TAG_DEFINE_SPRITE, {11, 0}).show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    ASSERT_NE(sprite(11), nullptr);  // cut in its header: read on, one frame
    EXPECT_EQ(sprite(11)->frame_count, 1);
    sprite_read_body(sprite(10), player_);
    EXPECT_EQ(player_abort_reason(player_), CONTENT_ERROR_BAD_DATA);
}

TEST_F(FrameTagsTest, FrameCountsThatDisagreeWithTheHeader) {
    TagWriter t(6);
    fixture::PlaceObject2 p;
    for (int f = 0; f < 4; ++f) {
        p.depth = static_cast<uint16_t>(f + 1);
        t.place_object2(p).frame_label("f" + std::to_string(f)).show_frame();
    }
    t.end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    EXPECT_EQ(root()->frame_count, 1);
    EXPECT_EQ(root()->frames_loaded, 4);
    EXPECT_EQ(commands_of(root(), 0).size(), 1u);
    EXPECT_EQ(commands_of(root(), 1).size(), 1u);  // the array's extra entry
    EXPECT_EQ(frame_find(root(), "f0", 1), 0);
    EXPECT_EQ(frame_find(root(), "f1", 1), FRAME_NOT_FOUND);
    EXPECT_EQ(frame_find(root(), "4", 0), 0);
    EXPECT_EQ(frame_find(root(), "4x", 0), FRAME_NOT_FOUND);

    TearDown();
    SetUp();
    TagWriter few(6);
    few.show_frame().end();
    ASSERT_EQ(open(file_with(few, 5, 6)), 0);
    EXPECT_EQ(root()->frame_count, 5);
    EXPECT_EQ(root()->frames_loaded, 1);
}

TEST_F(FrameTagsTest, HugeSpriteFrameCountGetsItsArray) {
    TagWriter body(6);
    body.end();
    TagWriter t(6);
    t.define_sprite(12, 0xFFFF, body).show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    ASSERT_NE(sprite(12), nullptr);
    EXPECT_EQ(sprite(12)->frame_count, 0xFFFF);
    EXPECT_EQ(sprite(12)->frames[0xFFFF].first, nullptr);
    EXPECT_EQ(frame_find(sprite(12), "70000", 0), 0xFFFE);
}

TEST_F(FrameTagsTest, InitActionsQueueOncePerSpriteAndIgnoreOtherIds) {
    TagWriter t(6);
    define_empty_sprite(t, 5);
    t.define_shape_rect(6, {0, 20, 0, 20}, 1, 2, 3);
    t.do_init_action(5, {0x00}).do_init_action(5, {0x00});  // the second is ignored
    t.do_init_action(6, {0x00});                            // a shape
    t.do_init_action(77, {0x00});                           // nothing
    t.tag(fixture::TAG_DO_INIT_ACTION, {5});                // cut in its id: sprite 5 again
    t.show_frame().end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    EXPECT_EQ(player_->stage->queues.queues[STAGE_QUEUE_INIT_ACTION].count, 1);
    EXPECT_EQ(sprite(5)->init_done, 1);
    EXPECT_TRUE(commands_of(root(), 0).empty());
}

// A DefineSprite or DoInitAction cut short by its tag end reads on as zero bits, as every record
// does: the sprite is defined (a frame count read as 0 taken as 1) and the init action names its
// sprite and sets init done, so a later whole one for that sprite does not run.
TEST_F(FrameTagsTest, SpriteAndInitActionCutShortAreReadOn) {
    struct Case {
        Bytes define;  // the DefineSprite's data: id, frame count (cut), no body
        uint16_t id;
        uint16_t frames;
    };
    const Case cases[] = {
        {{5, 0, 2}, 5, 2},  // frame count's high byte missing
        {{5, 0}, 5, 1},     // frame count missing: 0, taken as 1
        {{5}, 5, 1},        // id's high byte missing
        {{}, 0, 1},         // nothing: sprite 0 of one frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.define.size());
        TearDown();
        SetUp();
        TagWriter t(6);
        t.tag(fixture::TAG_DEFINE_SPRITE, c.define);
        // The init action cut inside its id names sprite (id & 0xFF); the whole one after it is then
        // the sprite's second and does not run.
        t.tag(fixture::TAG_DO_INIT_ACTION, {static_cast<uint8_t>(c.id)}).do_init_action(c.id, {0x00});
        t.show_frame().end();
        ASSERT_EQ(open(file_with(t, 1, 6)), 0);
        SpriteDefinition* s = sprite(c.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->frame_count, c.frames);
        EXPECT_EQ(s->init_done, 1);
        const ActionQueue& queue = player_->stage->queues.queues[STAGE_QUEUE_INIT_ACTION];
        ASSERT_EQ(queue.count, 1);
        EXPECT_EQ(queue.entries[0].length, 0u);  // the cut one's empty body, not the whole one's
    }
}

TEST_F(FrameTagsTest, AssetMovieRunsInitActionsWhileLoading) {
    fixture::ActionAssembler a;
    a.push({fixture::PushValue::string("_global")}).op("GetVariable");
    a.push({fixture::PushValue::string("hit"), fixture::PushValue::integer(7)}).op("SetMember").end();
    TagWriter t(6);
    define_empty_sprite(t, 5);
    t.do_init_action(5, a.bytes()).show_frame().end();
    ASSERT_EQ(open_asset(file_with(t, 1, 6)), 0);
    EXPECT_EQ(player_->stage->queues.queues[STAGE_QUEUE_INIT_ACTION].count, 0);
    EXPECT_NE(member_lookup_cstr(player_->runtime.global->members, "hit", false), nullptr);
}

TEST_F(FrameTagsTest, EmptySpriteIsMadeOnceOutsideTheDictionary) {
    TagWriter t(6);
    t.end();
    ASSERT_EQ(open(file_with(t, 1, 6)), 0);
    SpriteDefinition* e = movie_empty_sprite_definition(stream_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, movie_empty_sprite_definition(stream_));
    EXPECT_EQ(e->header.id, CHARACTER_ID_EMPTY);
    EXPECT_EQ(e->frames_loaded, 1);
    EXPECT_EQ(dict_lookup(stream_, CHARACTER_ID_EMPTY), nullptr);
}

}  // namespace
