// Children found by depth. A short child list is searched in order; once a search by depth has
// had to pass more than kIndexAfter children, the container keeps its children in a tree as well,
// which the list changes (insert, unlink, free) keep up to date, so that placing, finding and
// removing at any depth costs about the logarithm of the children rather than their number.
//
// The tree is a treap over the list order (treap_links.h). The list is sorted by depth, so the
// first child at or above a depth is found by descending from the root. The links live in the
// children themselves: the index needs no memory of its own and cannot fail.
//
// The walk of the list always answers (a pass over links, once per tree made); the tree's build,
// which grows with every child, looks at the CPU-time net and is what a stop cuts short. A
// placement the net stopped is then refused (display_place checks the stop), and a swap made
// whole from the walk's answer.
#include "player/player.h"
#include "render/display_list.h"
#include "render/display_list_internal.h"
#include "render/treap_links.h"
#include "runtime/work_meter.h"

namespace {

// Searches by depth passing this many children make the container index its children.
constexpr uint32_t kIndexAfter = 16;

using DepthTree =
    TreapLinks<DisplayObject, &DisplayObject::depth_up, &DisplayObject::depth_left, &DisplayObject::depth_right>;

// Puts the child into the tree just before `before` in in-order (last without one).
void tree_insert(DisplayObject* container, DisplayObject* child, DisplayObject* before) {
    child->depth_left = nullptr;
    child->depth_right = nullptr;
    child->depth_up = nullptr;
    if (container->depth_root == nullptr) {
        container->depth_root = child;
        return;
    }
    DisplayObject* at = nullptr;
    if (before != nullptr && before->depth_left == nullptr) {
        before->depth_left = child;
        at = before;
    } else {
        at = before != nullptr ? before->depth_left : container->depth_root;
        while (at->depth_right != nullptr) at = at->depth_right;
        at->depth_right = child;
    }
    child->depth_up = at;
    DepthTree::sift_up(container->depth_root, child);
}

// Makes the tree of every child, each a step toward the net. A build the net stops leaves no tree
// (the links it set are dropped with the root): the list alone stays, whole, and the next long
// search makes the tree again.
void build(DisplayObject* container) {
    container->depth_root = nullptr;
    lqCore* player = display_internal::player_of(container);
    WorkMeter meter(player != nullptr ? &player->runtime : nullptr, "display.depth_index");
    for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling) {
        if (!meter.step()) {
            container->depth_root = nullptr;
            return;
        }
        tree_insert(container, c, nullptr);
    }
}

}  // namespace

namespace display_internal {

DisplayObject* first_child_at_or_above(const DisplayObject* container, uint32_t depth) {
    DisplayObject* found = nullptr;
    if (container->depth_root != nullptr) {
        for (DisplayObject* n = container->depth_root; n != nullptr;) {
            if (n->depth >= depth) {
                found = n;
                n = n->depth_left;
            } else {
                n = n->depth_right;
            }
        }
        return found;
    }
    uint32_t passed = 0;
    for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling, ++passed) {
        if (c->depth >= depth) {
            found = c;
            break;
        }
    }
    if (passed > kIndexAfter) build(const_cast<DisplayObject*>(container));
    return found;
}

void depth_index_insert(DisplayObject* container, DisplayObject* child, DisplayObject* before) {
    if (container->depth_root != nullptr) tree_insert(container, child, before);
}

void depth_index_remove(DisplayObject* container, DisplayObject* child) {
    if (container->depth_root != nullptr) DepthTree::remove(container->depth_root, child);
}

void depth_index_drop(DisplayObject* container) { container->depth_root = nullptr; }

}  // namespace display_internal
