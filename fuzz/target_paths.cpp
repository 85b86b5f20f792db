// Target-path strings from content (tellTarget, SetTarget, variable paths, loadMovie targets)
// resolved over a small display tree: two levels of named sprites, of content versions 4, 6 and
// 7 (whose case rules differ), with a duplicate name and a nested clip. The first byte picks the
// starting clip and the version of the variable split; the rest is the path, zero-ended. Every
// answer is one of the tree's clips or none; nothing may crash, hang or over-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/target_path.h"
#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/script_string.h"

namespace {

// An 8 MiB block is given to the player as its heap in build_tree.
constexpr size_t kHeapBytes = 8u << 20;

// Aborting, rather than returning, makes the fuzzer record the input as a failure.
void check(bool condition) {
    if (!condition) std::abort();
}

// A zero-byte request is raised to one byte, because malloc(0) may return null and a null block
// would read as a failed allocation.
void* fuzz_alloc(void*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void fuzz_free(void*, void* block) { std::free(block); }

// The unique_ptr vectors own every stream and sprite definition for the life of the process, so
// the pointers handed to the display list stay valid. clips lists each placed object in placement
// order, and that order is what the first input byte indexes.
struct Tree {
    lqCore* player = nullptr;
    RenderView* view = nullptr;
    std::vector<std::unique_ptr<MovieStream>> movies;
    std::vector<std::unique_ptr<SpriteDefinition>> sprites;
    std::vector<DisplayObject*> clips;

    MovieStream* movie(int8_t version) {
        movies.push_back(std::make_unique<MovieStream>());
        movies.back()->version = version;
        movies.back()->kind = STREAM_KIND_MOVIE;
        return movies.back().get();
    }
    // Builds a two-frame sprite owned by `owner` and places it at `depth` in `parent` under
    // `name`. The local name reference is released once it has been placed. A failed placement
    // aborts, so the tree is always complete.
    DisplayObject* sprite_at(DisplayObject* parent, MovieStream* owner, uint32_t depth, const char* name) {
        sprites.push_back(std::make_unique<SpriteDefinition>());
        SpriteDefinition* s = sprites.back().get();
        s->header.type = CHARACTER_SPRITE;
        s->header.id = 1;
        s->header.owner = owner;
        s->frame_count = 2;
        s->frames_loaded = 2;
        PlaceCommand cmd{};
        cmd.flags = PLACE_HAS_CHARACTER | PLACE_HAS_NAME;
        cmd.character = &s->header;
        cmd.depth = depth;
        cmd.matrix = kMatrixIdentity;
        cmd.cxform = kCxFormNeutral;
        ScriptString* n = name != nullptr ? string_from_cstr(name, player_heap(player)) : nullptr;
        cmd.name = n;
        DisplayObject* obj = display_place(parent, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player);
        string_release(n);
        check(obj != nullptr);
        clips.push_back(obj);
        return obj;
    }
};

// The seam is static because the player keeps its address. clips ends up with 11 entries in this
// order: root0, a, b, c, Box, the version-7 Box under c, root1, a, b, old, k. The names a and b
// occur under both roots, and Box occurs both as a child of root0 and as a child of c.
Tree* build_tree() {
    static HostSeam seam{};
    seam.memory_alloc = fuzz_alloc;
    seam.memory_free = fuzz_free;
    auto* t = new Tree();
    t->player = player_create(nullptr, kHeapBytes, std::malloc(kHeapBytes), 1, &seam);
    check(t->player != nullptr);
    StageContext* stage = stage_create(t->player);
    check(stage != nullptr);
    // The stage is attached to the player before the render view is created from them.
    t->player->stage = stage;
    t->view = render_view_create(t->player, stage);
    check(t->view != nullptr && t->view->root != nullptr);
    MovieStream* v6 = t->movie(6);
    MovieStream* v7 = t->movie(7);
    MovieStream* v4 = t->movie(4);
    DisplayObject* root0 = t->sprite_at(t->view->root, v6, 0, nullptr);
    DisplayObject* a = t->sprite_at(root0, v6, 1, "a");
    t->sprite_at(a, v6, 1, "b");
    DisplayObject* c = t->sprite_at(root0, v6, 2, "c");
    t->sprite_at(root0, v6, 3, "Box");
    t->sprite_at(c, v7, 1, "Box");
    DisplayObject* root1 = t->sprite_at(t->view->root, v6, 1, nullptr);
    DisplayObject* a1 = t->sprite_at(root1, v6, 1, "a");
    t->sprite_at(a1, v6, 1, "b");
    DisplayObject* old = t->sprite_at(root0, v4, 4, "old");
    t->sprite_at(old, v4, 1, "k");
    return t;
}

bool in_tree(const Tree* t, const DisplayObject* obj) {
    // A null result stands for "no target" and is accepted, as is the view's own root.
    if (obj == nullptr || obj == t->view->root) return true;
    for (const DisplayObject* c : t->clips)
        if (c == obj) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tree is built on the first input and shared by all later ones.
    static Tree* tree = build_tree();
    if (size < 1 || size > 4096) return 0;
    // The low part of the first byte chooses the start clip: for example, 229 % 11 = 9 selects
    // old.
    DisplayObject* from = tree->clips[data[0] % tree->clips.size()];
    // The top three bits give 0..7, and % 5 maps that to versions 4..8. For 229, 229 >> 5 = 7 and
    // 7 % 5 = 2, so the version is 6.
    const int32_t version = 4 + (data[0] >> 5) % 5;
    // c_str() adds a terminator, so a zero byte inside the input ends the path at that point.
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);

    DisplayObject* found = target_resolve_display(from, path.c_str());
    check(in_tree(tree, found));
    EngineHeap* heap = player_heap(tree->player);
    // Both text forms of a found clip's path are produced, first without and then with the dot
    // syntax.
    for (bool dot : {false, true}) {
        if (found == nullptr) break;
        string_release(target_path_text(found, dot, heap));
    }
    // The split takes a writable buffer, so it works on its own copy instead of on path.
    std::string text = path;
    const char* variable = nullptr;
    DisplayObject* split = target_split_variable_display(from, text.data(), &variable, version);
    check(in_tree(tree, split));
    // The variable pointer may point anywhere from the start of text through its terminator.
    check(variable == nullptr || (variable >= text.data() && variable <= text.data() + text.size()));
    return 0;
}
