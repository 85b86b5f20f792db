/*
 * Tests for the display list. Children of a container stay sorted by depth, and lookups by depth
 * and by name agree with a plain walk of the list. A placement's creation frame decides which
 * removals and moves it accepts, and a script frame overrides that rule. The tests also cover
 * masks and clip depths dirtying what they covered, default names and name flags, unload handlers
 * deferring removal, depth swaps, nesting limits and transform composition. Each test works on the
 * fixture's shared `view_`, `player_` and `stage_`. Any test that installs clip ops or uses a
 * character on its own stack must undo that before it returns.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render/display_fixture.h"
#include "player/movie_stream.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"

namespace {

using DisplayListTest = DisplayFixture;

// Collects depths in list order, so comparing against an ascending vector checks both the
// membership and the sort.
std::vector<uint32_t> depths(const DisplayObject* container) {
    std::vector<uint32_t> out;
    for (const DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling) out.push_back(c->depth);
    return out;
}

TEST_F(DisplayListTest, ChildrenStaySortedByDepthAndAreFoundByDepth) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    // Placed out of order and including 16384, so the result can only be sorted if each insert
    // finds its own slot.
    for (uint32_t d : {5u, 1u, 3u, 16384u, 2u}) ASSERT_NE(place(view_->root, &c->header, d), nullptr);
    EXPECT_EQ(depths(view_->root), (std::vector<uint32_t>{1, 2, 3, 5, 16384}));
    EXPECT_EQ(display_find_child_by_depth(view_->root, 3)->depth, 3u);
    // Depth 4 lies in a gap between 3 and 5, and 99999 lies past the last child; both must miss
    // rather than return a neighbour.
    EXPECT_EQ(display_find_child_by_depth(view_->root, 4), nullptr);
    EXPECT_EQ(display_find_child_by_depth(view_->root, 99999), nullptr);
}

// Placements, removals and depth swaps in every order the tail of the list sees: appends at a new
// highest depth, inserts below it, the last child leaving, the list emptied and filled again.
TEST_F(DisplayListTest, ChildrenStaySortedWhateverOrderTheyArriveAndLeave) {
    struct Step {
        char op;  // 'p' place at a, 'r' remove at a, 's' swap the child at a to depth b
        uint32_t a;
        uint32_t b;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<uint32_t> depths;
    };
    // Each case starts from an empty list. In "the top swapped below the rest", placing 1, 2, 3
    // and then moving the child at 3 to depth 0 gives 0, 1, 2, and placing 5 appends it: {0, 1, 2,
    // 5}.
    const std::vector<Case> cases = {
        {"rising, then one below the top, then a new top",
         {{'p', 1, 0}, {'p', 2, 0}, {'p', 3, 0}, {'p', 10, 0}, {'p', 5, 0}, {'p', 11, 0}},
         {1, 2, 3, 5, 10, 11}},
        {"falling", {{'p', 9, 0}, {'p', 7, 0}, {'p', 4, 0}, {'p', 8, 0}}, {4, 7, 8, 9}},
        {"the top removed, then a new top",
         {{'p', 1, 0}, {'p', 2, 0}, {'p', 3, 0}, {'r', 3, 0}, {'p', 4, 0}},
         {1, 2, 4}},
        {"emptied and filled again",
         {{'p', 1, 0}, {'p', 2, 0}, {'r', 2, 0}, {'r', 1, 0}, {'p', 7, 0}, {'p', 8, 0}},
         {7, 8}},
        {"the top swapped below the rest",
         {{'p', 1, 0}, {'p', 2, 0}, {'p', 3, 0}, {'s', 3, 0}, {'p', 5, 0}},
         {0, 1, 2, 5}},
        {"a child swapped to a new top",
         {{'p', 1, 0}, {'p', 2, 0}, {'s', 1, 9}, {'p', 3, 0}, {'p', 10, 0}},
         {2, 3, 9, 10}},
    };
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    for (const Case& k : cases) {
        DisplayObject* root = view_->root;
        // A script-frame rewind empties the root, as RewindRemovesLaterTimelineInstancesOnly
        // shows, so no case inherits children from the one before.
        display_rewind(root, DISPLAY_FRAME_SCRIPT);
        for (const Step& st : k.steps) {
            if (st.op == 'p') {
                ASSERT_NE(place(root, &c->header, st.a), nullptr) << k.what;
            } else if (st.op == 'r') {
                ASSERT_EQ(display_remove(root, DISPLAY_FRAME_SCRIPT, st.a, nullptr), 1) << k.what;
            } else {
                // A null partner with a target depth moves the child to that depth; b is only read
                // here.
                display_swap_depths(display_find_child_by_depth(root, st.a), nullptr, static_cast<int32_t>(st.b));
            }
        }
        EXPECT_EQ(depths(root), k.depths) << k.what;
        // Probes every depth from 0 to one past the highest. For {7, 8} that is 0 through 9, so
        // gaps, the bottom and the end are all checked.
        for (uint32_t d = 0; d <= k.depths.back() + 1; ++d) {
            const DisplayObject* found = display_find_child_by_depth(root, d);
            const bool listed = std::find(k.depths.begin(), k.depths.end(), d) != k.depths.end();
            EXPECT_EQ(found != nullptr && found->depth == d, listed) << k.what << " depth " << d;
        }
    }
}

// Among many children the lookup by name answers as a walk of the list does (the first child whose
// name matches under the version's rule), through renames, removals and depth swaps.
TEST_F(DisplayListTest, NamesAmongManyChildrenAreFoundAsTheListOrderSays) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    DisplayObject* root = view_->root;
    EngineHeap* heap = player_heap(player_);
    const char* const names[] = {"a", "B", "b", "c", "A", "dd", "Dd", "e"};
    for (uint32_t i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so i = 0..59 hits each depth 100..159 once, scrambled: 100,
        // 137, 114, and so on. The name comes from placement order (i % 8), not from depth.
        PlaceCommand cmd = place_command(&c->header, 100 + (i * 37) % 60, PLACE_HAS_CHARACTER | PLACE_HAS_NAME);
        cmd.name = string_from_cstr(names[i % 8], heap);
        ASSERT_NE(display_place(root, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player_), nullptr);
        string_release(cmd.name);
    }
    // Reference answer: the first child in list order whose name matches, exact for version 7 and
    // up, case-insensitive below.
    const auto walk = [&](const char* name, int32_t version) -> DisplayObject* {
        for (DisplayObject* o = root->first_child; o != nullptr; o = o->next_sibling) {
            const char* own = string_bytes(o->name);
            if (version >= 7 ? std::strcmp(own, name) == 0 : strcasecmp(own, name) == 0) return o;
        }
        return nullptr;
    };
    const auto check = [&](const char* when) {
        for (const char* name : {"a", "A", "b", "B", "c", "C", "dd", "DD", "e", "x", "renamed"}) {
            // Versions 6 and 8 fall on either side of the case rule, so every name is checked
            // under both comparisons.
            for (int32_t version : {6, 8}) {
                EXPECT_EQ(display_find_child_by_name(root, name, version), walk(name, version))
                    << when << ": " << name << " v" << version;
            }
        }
    };
    check("placed");
    // An identical second pass checks that answers stay the same when the same lookups are
    // repeated.
    check("indexed");
    // After this rename only depth 100 answers "renamed". Depth 101 becomes a second "e", so the
    // lookup must return whichever "e" comes first in the list.
    display_set_name(display_find_child_by_depth(root, 100), string_from_cstr("renamed", heap));
    display_set_name(display_find_child_by_depth(root, 101), string_from_cstr("e", heap));
    check("renamed");
    // Removes children from the bottom of the remaining range (102, 103), the middle (130) and the
    // top (159).
    for (uint32_t d : {102u, 103u, 130u, 159u}) display_remove(root, DISPLAY_FRAME_SCRIPT, d, nullptr);
    check("removed");
    // Passing -1 with two children exchanges their depths. The next call moves 105 to depth 10,
    // ahead of all the others.
    display_swap_depths(display_find_child_by_depth(root, 104), display_find_child_by_depth(root, 150), -1);
    display_swap_depths(display_find_child_by_depth(root, 105), nullptr, 10);
    check("swapped");
}

TEST_F(DisplayListTest, RefusedPlacementsChangeNothing) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    // Move at an empty depth, place without character at an empty depth, a flagged but unknown
    // character.
    PlaceCommand move = place_command(nullptr, 4, PLACE_MOVE | PLACE_HAS_MATRIX);
    // A move at a depth with no instance has nothing to modify, so it returns null.
    EXPECT_EQ(display_place(view_->root, 1, &move, 0, nullptr, player_), nullptr);
    PlaceCommand bare = place_command(nullptr, 4, PLACE_HAS_MATRIX);
    EXPECT_EQ(display_place(view_->root, 1, &bare, 0, nullptr, player_), nullptr);
    PlaceCommand unknown = place_command(nullptr, 4, PLACE_HAS_CHARACTER);
    EXPECT_EQ(display_place(view_->root, 1, &unknown, 0, nullptr, player_), nullptr);
    // A move with a character but at an empty depth is refused too.
    PlaceCommand move_char = place_command(&c->header, 4, PLACE_MOVE | PLACE_HAS_CHARACTER);
    EXPECT_EQ(display_place(view_->root, 1, &move_char, 0, nullptr, player_), nullptr);
    // Even after four refusals the root stays empty: no refused command left an instance behind.
    EXPECT_EQ(view_->root->first_child, nullptr);
}

TEST_F(DisplayListTest, MoveModifiesInPlaceReplaceKeepsOldTransforms) {
    SolidRectCharacter* a = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    SolidRectCharacter* b = rect_character(2, {0, 0, 40, 40}, 0, 0, 255);
    DisplayObject* first = place(view_->root, &a->header, 7, 1);
    ASSERT_NE(first, nullptr);

    PlaceCommand move = place_command(nullptr, 7, PLACE_MOVE | PLACE_HAS_MATRIX | PLACE_HAS_CXFORM);
    move.matrix.tx = 200;
    move.cxform.mult_a = 128;
    // The move returns the same object, and the matrix and colour transform change in place; the
    // character stays a's.
    EXPECT_EQ(display_place(view_->root, 2, &move, 0, nullptr, player_), first);
    EXPECT_EQ(first->matrix.tx, 200);
    EXPECT_EQ(first->character, &a->header);

    // A new character from a later frame replaces the instance; without matrix or colour
    // transform in the command the old ones stay.
    PlaceCommand replace = place_command(&b->header, 7, PLACE_MOVE | PLACE_HAS_CHARACTER);
    // The move carries a different character, so a new instance stands in for the old one at depth
    // 7. It takes its creation frame (3) from this call.
    DisplayObject* second = display_place(view_->root, 3, &replace, 0, nullptr, player_);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->character, &b->header);
    EXPECT_EQ(second->matrix.tx, 200);
    EXPECT_EQ(second->cxform.mult_a, 128);
    EXPECT_EQ(second->creation_frame, 3);
    // Only one child remains, so the old instance was taken out of the list and not left beside
    // the new one.
    EXPECT_EQ(depths(view_->root), (std::vector<uint32_t>{7}));
    EXPECT_EQ(view_->root->first_child, second);
}

TEST_F(DisplayListTest, TimelineLeavesScriptAndLaterInstancesAlone) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    // Placed with no frame argument, which this test treats as script-created.
    DisplayObject* scripted = place(view_->root, &c->header, 16390);  // created by script
    DisplayObject* late = place(view_->root, &c->header, 2, 5);
    PlaceCommand move = place_command(nullptr, 16390, PLACE_MOVE | PLACE_HAS_MATRIX);
    move.matrix.tx = 99;
    // A frame-3 move must not touch a script-created instance, so null comes back and tx stays 0.
    EXPECT_EQ(display_place(view_->root, 3, &move, 0, nullptr, player_), nullptr);
    EXPECT_EQ(scripted->matrix.tx, 0);
    move.depth = 2;  // created at frame 5, moved by frame 3
    EXPECT_EQ(display_place(view_->root, 3, &move, 0, nullptr, player_), nullptr);
    EXPECT_EQ(late->matrix.tx, 0);

    // Timeline removal refuses both; script removal takes them.
    EXPECT_EQ(display_remove(view_->root, 4, 16390, nullptr), 0);
    EXPECT_EQ(display_remove(view_->root, 5, 2, nullptr), 0);
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 16390, nullptr), 1);
    EXPECT_EQ(display_remove(view_->root, 6, 2, nullptr), 1);
    EXPECT_EQ(view_->root->first_child, nullptr);
    // A depth with nothing at it reports 0 even from script.
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 2, nullptr), 0);
}

TEST_F(DisplayListTest, RewindRemovesLaterTimelineInstancesOnly) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    place(view_->root, &c->header, 1, 0);
    place(view_->root, &c->header, 2, 3);
    place(view_->root, &c->header, 16384);
    // Rewinding to frame 0 keeps the frame-0 instance and the script one at 16384, and drops the
    // one created at frame 3.
    display_rewind(view_->root, 0);
    EXPECT_EQ(depths(view_->root), (std::vector<uint32_t>{1, 16384}));
    display_rewind(view_->root, DISPLAY_FRAME_SCRIPT);
    EXPECT_EQ(view_->root->first_child, nullptr);
}

TEST_F(DisplayListTest, RemovingAMaskReleasesTheMaskedInstanceAndDirtiesItsArea) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 100, 100}, 255, 0, 0);
    attach_canvas();
    DisplayObject* shown = place(view_->root, &c->header, 1);
    DisplayObject* mask = place(view_->root, &c->header, 2);
    // Setting a mask links both ways: shown->mask and mask->masked.
    display_set_mask(shown, mask);
    EXPECT_EQ(shown->mask, mask);
    EXPECT_EQ(mask->masked, shown);

    BoundsRect report;
    // Rendering clears the dirty state, so the assertion below can only pass if the removal sets
    // it again.
    render_view_render_frame(view_, &report);
    ASSERT_EQ(shown->self_dirty, 0);
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 2, nullptr), 1);
    EXPECT_EQ(shown->mask, nullptr);
    EXPECT_EQ(shown->self_dirty, 1);  // drawn unmasked from now on

    // Removing the masked instance instead clears the mask's back link.
    DisplayObject* mask2 = place(view_->root, &c->header, 3);
    // The mask is attached from the other side, so removing depth 1 exercises clearing the link in
    // the opposite direction.
    display_set_mask(shown, mask2);
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 1, nullptr), 1);
    EXPECT_EQ(mask2->masked, nullptr);
}

TEST_F(DisplayListTest, ClipDepthMaskRemovalRedrawsItsRange) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 100, 100}, 255, 0, 0);
    attach_canvas();
    PlaceCommand mask_cmd = place_command(&c->header, 1, PLACE_HAS_CHARACTER | PLACE_HAS_CLIP_DEPTH);
    mask_cmd.clip_depth = 3;
    // A clip depth of 3 makes this instance mask depths above 1 up to 3, which includes the child
    // placed next at depth 2.
    DisplayObject* mask = display_place(view_->root, 1, &mask_cmd, 0, nullptr, player_);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->clip_depth, 3u);
    place(view_->root, &c->header, 2, 1);
    // A move keeps the clip depth of the instance even when the command carries another.
    PlaceCommand move = place_command(nullptr, 1, PLACE_MOVE);
    move.clip_depth = 9;
    EXPECT_EQ(display_place(view_->root, 2, &move, 0, nullptr, player_), mask);
    EXPECT_EQ(mask->clip_depth, 3u);

    BoundsRect report;
    render_view_render_frame(view_, &report);
    mask->drawn = 1;  // the mask traversal marks masks it drew
    EXPECT_EQ(view_->dirty_count, 0);
    // Created at frame 1 and removed at frame 5, so the timeline rule allows it.
    EXPECT_EQ(display_remove(view_->root, 5, 1, nullptr), 1);
    ASSERT_GE(view_->dirty_count, 1);
    // The mask is 100 twips wide, which is 5 pixels at 20 twips per pixel. The dirty rectangle
    // must span at least pixels 0 to 5.
    EXPECT_LE(view_->dirty[0].xmin, 0);
    EXPECT_GE(view_->dirty[0].xmax, 5);
}

TEST_F(DisplayListTest, NameLookupFollowsTheVersionCaseRule) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    PlaceCommand cmd = place_command(&c->header, 1, PLACE_HAS_CHARACTER | PLACE_HAS_NAME);
    cmd.name = string_from_cstr("MenuBar", player_heap(player_));
    DisplayObject* named = display_place(view_->root, 1, &cmd, 0, nullptr, player_);
    string_release(cmd.name);
    ASSERT_NE(named, nullptr);
    struct Case {
        const char* name;
        int32_t version;
        bool found;
    };
    // Version 7 matches case exactly, versions 6 and 5 ignore case, and a proper prefix never
    // matches.
    for (const Case& k : {Case{"MenuBar", 7, true}, Case{"menubar", 7, false}, Case{"menubar", 6, true},
                          Case{"MENUBAR", 5, true}, Case{"MenuBa", 6, false}}) {
        EXPECT_EQ(display_find_child_by_name(view_->root, k.name, k.version) == named, k.found)
            << k.name << " v" << k.version;
    }
}

TEST_F(DisplayListTest, UnnamedSpritesGetDefaultNamesAndNamesSetPrefixFlags) {
    CharacterRecord sprite{};
    sprite.type = CHARACTER_SPRITE;
    sprite.id = 5;
    DisplayObject* clip = place(view_->root, &sprite, 3);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->name, nullptr);
    // With no name in the command, the sprite gets a name built from its character id 5 and depth
    // 3.
    EXPECT_STREQ(string_bytes(clip->name), "mc5_3");

    struct Case {
        const char* name;
        int flag;  // -1: none
    };
    // Each case expects at most one flag. "Backgr" is too short a prefix, and "waterPX_wave"
    // contains the pattern only after its start, so neither sets a flag.
    for (const Case& k : {Case{"backgroundLayer", DISPLAY_NAME_BACKGROUND}, Case{"Backgr", -1},
                          Case{"DIRECTONLY1", DISPLAY_NAME_DIRECT_ONLY}, Case{"px_wave", DISPLAY_NAME_PX_WAVE},
                          Case{"PX_WaterLevelA", DISPLAY_NAME_PX_WATER_LEVEL}, Case{"waterPX_wave", -1}}) {
        // The previous name is released before it is overwritten, since the field holds the only
        // pointer to it here.
        string_release(clip->name);
        clip->name = string_from_cstr(k.name, player_heap(player_));
        display_update_name_flags(clip);
        // Checks every flag, so a case passes only if its own flag is set and no other.
        for (int f = 0; f < static_cast<int>(DISPLAY_NAME_FLAG_COUNT); ++f) {
            EXPECT_EQ(clip->name_flags[f], f == k.flag ? 1 : 0) << k.name << " flag " << f;
        }
    }
    // The character lives on this stack: its instances go before it does.
    display_rewind(view_->root, DISPLAY_FRAME_SCRIPT);
}

// Clip behaviour from the script classes, faked: every sprite gets a plain object and may carry
// an unload handler.
struct FakeClips {
    // Read by state(). A value of 0 lets removal go through; any other value makes removal wait.
    static inline int unload_state = 0;
    static inline int queued = 0;
    // Gives each sprite a fresh plain object, so placed clips carry a script object and removal
    // consults the handler hooks.
    static ScriptObject* create(DisplayObject*, const PlaceCommand*, lqCore* player) {
        return new_plain_object(&player->runtime);
    }
    static int state(ScriptObject*) { return unload_state; }
    // Counts calls and moves the state to 1, so a second removal sees the handler already queued.
    static void queue(DisplayObject*, lqCore*) {
        queued += 1;
        unload_state = 1;
    }
};

TEST_F(DisplayListTest, UnloadHandlerDefersRemovalOnce) {
    // Only the create, state and queue slots are filled; the null entries leave the other hooks
    // unset.
    const DisplayClipOps ops{FakeClips::create, nullptr, nullptr, FakeClips::state,
                             FakeClips::queue,  nullptr, nullptr, nullptr};
    display_set_clip_ops(&ops);
    // Starting at 2, the first removal queues the handler (queued becomes 1, state becomes 1). The
    // second removal finds state 1 and queues nothing. Both calls still report 1, but the clip
    // stays.
    FakeClips::unload_state = 2;
    FakeClips::queued = 0;
    CharacterRecord sprite{};
    sprite.type = CHARACTER_SPRITE;
    sprite.id = 9;
    DisplayObject* clip = place(view_->root, &sprite, 4);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->script_object, nullptr);
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 4, nullptr), 1);
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 4, nullptr), 1);
    EXPECT_EQ(FakeClips::queued, 1);
    EXPECT_EQ(stage_->removal_pending, 1);
    EXPECT_EQ(view_->root->first_child, clip);  // still on screen until the handler ran
    // With state 0 the handler counts as finished, so the third removal unlinks the clip.
    FakeClips::unload_state = 0;
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 4, nullptr), 1);
    EXPECT_EQ(view_->root->first_child, nullptr);
    // Clears the hooks so tests that run later see no fake clip behaviour.
    display_set_clip_ops(nullptr);
}

TEST_F(DisplayListTest, SwapDepthsMovesToAnEmptyDepthOrExchanges) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    DisplayObject* a = place(view_->root, &c->header, 1);
    DisplayObject* b = place(view_->root, &c->header, 2);
    // Depth 10 is empty, so a moves there and the list reorders to 2, 10.
    display_swap_depths(a, nullptr, 10);
    EXPECT_EQ(depths(view_->root), (std::vector<uint32_t>{2, 10}));
    EXPECT_EQ(a->depth, 10u);
    // With -1 the two instances trade depths, putting a at 2 and first in the list.
    display_swap_depths(a, b, -1);
    EXPECT_EQ(a->depth, 2u);
    EXPECT_EQ(b->depth, 10u);
    EXPECT_EQ(view_->root->first_child, a);

    DisplayObject* inner = place(b, &c->header, 1);
    display_swap_depths(a, inner, -1);  // another parent, no depth: nothing
    EXPECT_EQ(a->depth, 2u);
    EXPECT_EQ(inner->parent, b);
}

// Builds a chain of n nested containers under the root; returns the innermost.
DisplayObject* nest(DisplayObject* root, CharacterRecord* character, int n, lqCore* player) {
    DisplayObject* parent = root;
    for (int i = 0; i < n; ++i) {
        PlaceCommand cmd{};
        cmd.flags = PLACE_HAS_CHARACTER;
        cmd.character = character;
        // Every level sits at depth 1 of the previous one, so each container has exactly one
        // child.
        cmd.depth = 1;
        cmd.matrix = kMatrixIdentity;
        cmd.cxform = kCxFormNeutral;
        DisplayObject* child = display_place(parent, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player);
        // A failed placement ends the chain with null, so callers can tell that the full depth was
        // not built.
        if (child == nullptr) return nullptr;
        parent = child;
    }
    return parent;
}

TEST_F(DisplayListTest, TenThousandLevelsAreFreedWithoutRecursionAndAbortTheTransformWalk) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    // 10000 levels, far past the limit the transform walk accepts.
    ASSERT_NE(nest(view_->root, &c->header, 10000, player_), nullptr);
    display_update_transform(view_->root);
    EXPECT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(player_abort_reason(player_), DISPLAY_ABORT_TOO_DEEP);
    // Removing the single child of the root takes the whole 10000-level chain with it.
    EXPECT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 1, nullptr), 1);
    EXPECT_EQ(view_->root->first_child, nullptr);
}

TEST_F(DisplayListTest, ThirtyOneLevelsUpdateAndThirtyTwoAbort) {
    SolidRectCharacter* c = rect_character(1, {0, 0, 20, 20}, 255, 0, 0);
    // The root container is level 1.
    DisplayObject* inner = nest(view_->root, &c->header, 30, player_);
    ASSERT_NE(inner, nullptr);
    display_update_transform(view_->root);
    EXPECT_FALSE(player_is_aborted(player_));
    // At 31 levels the walk completes and clears the innermost instance's dirty flag.
    EXPECT_EQ(inner->self_dirty, 0);
    ASSERT_NE(nest(inner, &c->header, 1, player_), nullptr);
    display_update_transform(view_->root);
    EXPECT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(player_abort_reason(player_), DISPLAY_ABORT_TOO_DEEP);
}

TEST_F(DisplayListTest, TransformUpdateComposesMatricesAndJoinsBoundsUpwards) {
    attach_canvas();
    // 40 twips at 20 twips per pixel is 2 pixels.
    SolidRectCharacter* c = rect_character(1, {0, 0, 40, 40}, 255, 0, 0);  // 2 x 2 pixels
    CharacterRecord sprite{};
    sprite.type = CHARACTER_SPRITE;
    sprite.id = 3;
    PlaceCommand cmd = place_command(&sprite, 1, PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX);
    cmd.matrix.tx = 100;  // 5 pixels
    DisplayObject* clip = display_place(view_->root, 1, &cmd, 0, nullptr, player_);
    PlaceCommand child_cmd = place_command(&c->header, 1, PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX);
    child_cmd.matrix.ty = 60;  // 3 pixels
    DisplayObject* shape = display_place(clip, 1, &child_cmd, 0, nullptr, player_);
    ASSERT_NE(shape, nullptr);
    display_update_transform(view_->root);
    // The world matrix combines the sprite's tx (100) with the shape's ty (60).
    EXPECT_EQ(shape->world_matrix.tx, 100);
    EXPECT_EQ(shape->world_matrix.ty, 60);
    // The bounds are 5 + 2 = 7 across and 3 + 2 = 5 down, in pixels.
    EXPECT_EQ(shape->bounds.xmin, 5);
    EXPECT_EQ(shape->bounds.ymin, 3);
    EXPECT_EQ(shape->bounds.xmax, 7);
    EXPECT_EQ(shape->bounds.ymax, 5);
    // The sprite has no bounds of its own: its bounds are its child's.
    EXPECT_EQ(clip->bounds.xmin, 5);
    // The bounds are joined upwards: the root's ymax comes from the shape two levels below.
    EXPECT_EQ(view_->root->bounds.ymax, 5);
    // The transform walk clears the subtree dirty flag on its way back up.
    EXPECT_EQ(view_->root->subtree_dirty, 0);
    // The sprite's character lives on this stack: its instances go before it does.
    display_rewind(view_->root, DISPLAY_FRAME_SCRIPT);
}

}  // namespace

namespace {

TEST_F(DisplayListTest, RootInstanceHookRemovesFromTheRootContainer) {
    CharacterRecord sprite{};
    sprite.type = CHARACTER_SPRITE;
    // Depth 0 stands in here for the movie's root instance.
    DisplayObject* root_clip = place(view_->root, &sprite, 0);
    ASSERT_NE(root_clip, nullptr);
    MovieStream stream{};
    stream.root_instance = root_clip;
    display_mark_movie_display(&stream);  // no script objects: nothing to mark, no fault
    // Removing the root instance empties the root container.
    display_remove_root_instance(&stream);
    EXPECT_EQ(view_->root->first_child, nullptr);
    stream.root_instance = nullptr;
    // With no root instance left, this call must return without touching the list or faulting.
    display_remove_root_instance(&stream);
}

}  // namespace
