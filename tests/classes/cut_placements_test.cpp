// Placements whose tag ends before their record does, played by a production-wired player: what is
// missing reads as zero bits, so the sprite is placed with what the tag holds, its handlers run,
// and its own timeline plays. Nothing beyond the tag's bytes is read (the suite runs under the
// sanitizers).
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_compiler.h"
#include "support/bit_writer.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Traces = std::vector<std::string>;

constexpr uint16_t kPlaceObject = 4;
constexpr uint16_t kPlaceObject3 = 70;
constexpr uint16_t kSprite = 2;

Bytes compiled(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "test.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    return r.code;
}

Bytes cut(Bytes data, size_t bytes) {
    data.resize(data.size() - bytes);
    return data;
}

// PlaceObject2 of the sprite at depth 1, named "kid" when asked, with load and enterFrame
// handlers when asked.
Bytes place2(uint8_t version, bool named, bool handlers, std::optional<fixture::SwfMatrix> matrix = {}) {
    fixture::PlaceObject2 p;
    p.depth = 1;
    p.character = kSprite;
    p.matrix = matrix;
    if (named) p.name = "kid";
    if (handlers) {
        p.clip_actions = {{0x1, 0, compiled("trace('load ' + this._name);")},
                          {0x2, 0, compiled("trace('enterFrame ' + this._name);")}};
    }
    return fixture::TagWriter(version).place_object2_data(p);
}

// The same record as PlaceObject3 of version 8 content: the second flag byte (`flags2`) after the
// first, then what follows, with `between` inserted after the name.
Bytes place3(const Bytes& place2_data, uint8_t flags2, size_t name_end, const Bytes& between) {
    Bytes out = {place2_data[0], flags2};
    out.insert(out.end(), place2_data.begin() + 1, place2_data.begin() + static_cast<ptrdiff_t>(name_end));
    out.insert(out.end(), between.begin(), between.end());
    out.insert(out.end(), place2_data.begin() + static_cast<ptrdiff_t>(name_end), place2_data.end());
    return out;
}

struct Row {
    const char* what;
    uint8_t version;
    uint16_t code;
    Bytes data;
    Traces expected;
};

// Two frame steps of a movie that defines the sprite (whose one frame traces its name) and then
// places it with the row's tag.
Traces play(const Row& row) {
    fixture::SwfHeader h;
    h.version = row.version;
    fixture::SwfWriter w(h);
    fixture::TagWriter body(row.version);
    body.do_action(compiled("trace('frame ' + this._name);")).show_frame().end();
    w.define_sprite(kSprite, 1, body);
    w.tag(row.code, row.data).show_frame().end();
    fixture::ContentPlayer p;
    EXPECT_EQ(p.open(w.finish()), 0);
    p.step();
    p.step();
    return p.take_traces();
}

TEST(CutPlacementsTest, APlacementCutShortIsPlacedAndItsHandlersRun) {
    const Traces handled = {"frame kid", "load kid", "enterFrame kid"};
    const Traces named = {"frame kid"};
    const Traces unnamed = {"frame mc2_1"};  // the name the player gives an unnamed clip
    const fixture::SwfMatrix moved = fixture::SwfMatrix::translate(4000, 4000);
    // Version 8 PlaceObject2 with a name: flags, depth, character, "kid" and its zero.
    const Bytes v8 = place2(8, true, true);
    const size_t name_end = 1 + 2 + 2 + 4;
    fixture::BitWriter place1_writer;
    place1_writer.u16(kSprite).u16(1).matrix(moved);
    const Bytes place1 = place1_writer.data();
    Bytes drop_shadow = {1, 0};  // one filter: a drop shadow, 23 bytes after its id
    drop_shadow.resize(2 + 23, 0x11);
    const Row rows[] = {
        {"PlaceObject2 whole", 6, fixture::TAG_PLACE_OBJECT2, place2(6, true, true), handled},
        // The list's 4-byte end marker cut to its first 2 bytes; the zero event word ends it.
        {"PlaceObject2 end marker of 2 bytes", 6, fixture::TAG_PLACE_OBJECT2, cut(place2(6, true, true), 2), handled},
        {"PlaceObject2 without an end marker", 6, fixture::TAG_PLACE_OBJECT2, cut(place2(6, true, true), 4), handled},
        {"PlaceObject2 version 5, end marker of 1 byte", 5, fixture::TAG_PLACE_OBJECT2, cut(place2(5, true, true), 1),
         handled},
        // The last block's own End action cut off too: the block is the rest of the tag.
        {"PlaceObject2 whose last block runs past the tag", 6, fixture::TAG_PLACE_OBJECT2,
         cut(place2(6, true, true), 5), handled},
        {"PlaceObject2 name without its zero", 6, fixture::TAG_PLACE_OBJECT2, cut(place2(6, true, false), 1), named},
        {"PlaceObject2 matrix cut", 6, fixture::TAG_PLACE_OBJECT2, cut(place2(6, false, false, moved), 2), unnamed},
        {"PlaceObject matrix cut", 6, kPlaceObject, cut(place1, 2), unnamed},
        {"PlaceObject3 end marker of 2 bytes", 8, kPlaceObject3, cut(place3(v8, 0, name_end, {}), 2), handled},
        {"PlaceObject3 filter list cut", 8, kPlaceObject3,
         cut(place3(place2(8, true, false), 0x01, name_end, drop_shadow), 10), named},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(play(row), row.expected);
    }
}

}  // namespace
