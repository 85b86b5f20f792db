// Clips found by name among many children (a clip with more than a handful of children keeps an
// index of their names): the first child in depth order wins, names compare exactly from version 7
// and without case before, and renaming, removal and depth swaps are seen at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_content.h"
#include "support/content_player.h"

namespace {

// Forty children named f0 .. f39 at depths 1000 .. 1039, so every lookup below runs among many
// children.
const char* const kCrowd = "for (var i = 0; i < 40; i++) { createEmptyMovieClip('f' + i, 1000 + i); }";

struct Case {
    const char* what;
    uint8_t version;
    const char* source;
    std::vector<std::string> traces;
};

TEST(ClipNamesTest, ChildrenAreFoundByNameAmongMany) {
    const std::vector<Case> cases = {
        {"every child by its name",
         8,
         "var n = 0; for (var i = 0; i < 40; i++) { if (this['f' + i]._name == 'f' + i) n++; } trace(n);",
         {"40"}},
        {"exact names from version 7",
         8,
         "createEmptyMovieClip('Box', 10); trace(this.Box._name); trace(typeof this.box); trace(typeof this.BOX);",
         {"Box", "undefined", "undefined"}},
        {"caseless names before version 7",
         6,
         "createEmptyMovieClip('Box', 10); trace(this.box._name); trace(this.BOX.getDepth());",
         {"Box", "10"}},
        {"the lower depth wins a shared name",
         8,
         "createEmptyMovieClip('dup', 100); createEmptyMovieClip('dup', 50); trace(this.dup.getDepth());"
         "this.dup.swapDepths(200); trace(this.dup.getDepth());",
         {"50", "100"}},
        {"a shared name without case before version 7",
         6,
         "createEmptyMovieClip('Dup', 70); createEmptyMovieClip('dUP', 60); trace(this.dup.getDepth());",
         {"60"}},
        {"a renamed child answers to its new name only",
         8,
         "var m = createEmptyMovieClip('old', 30); m._name = 'renamed'; trace(this.renamed.getDepth());"
         "trace(typeof this.old); f7._name = 'seven'; trace(this.seven.getDepth()); trace(typeof this.f7);",
         {"30", "undefined", "1007", "undefined"}},
        {"a removed child is gone and the next of its name is found",
         8,
         "createEmptyMovieClip('twin', 40); createEmptyMovieClip('twin', 45); this.twin.removeMovieClip();"
         "trace(this.twin.getDepth()); this.twin.removeMovieClip(); trace(typeof this.twin);",
         {"45", "undefined"}},
        {"target paths and eval", 8, "trace(eval('_root.f20')._name); trace(_root.f39.getDepth());", {"f20", "1039"}},
        {"children added after many lookups",
         8,
         "for (var i = 0; i < 40; i++) { var x = this['f' + i]; }"
         "createEmptyMovieClip('late', 5); createEmptyMovieClip('later', 3000); trace(late.getDepth());"
         "trace(later.getDepth());",
         {"5", "3000"}},
    };
    for (const Case& k : cases) {
        fixture::ContentPlayer p;
        EXPECT_EQ(script_content::run(p, std::string(kCrowd) + k.source, k.version), k.traces) << k.what;
    }
}

}  // namespace
