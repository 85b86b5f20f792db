// Children found by depth. A short child list is searched in order; once a search by depth has
// had to pass more than kIndexAfter children, the container keeps its children in a tree as well,
// which the list changes (insert, unlink, free) keep up to date, so that placing, finding and
// removing at any depth costs about the logarithm of the children rather than their number.
//
// The tree is a treap over the list order: a child's in-order place is its place in the list, and
// every child lies above the ones below it by a priority hashed from its address (a tree as
// shallow as a random one, without a random source). The list is sorted by depth, so the first
// child at or above a depth is found by descending from the root. The links live in the children
// themselves: the index needs no memory of its own and cannot fail.
#include "render/display_list.h"
#include "render/display_list_internal.h"

namespace {

// Searches by depth passing this many children make the container index its children.
constexpr uint32_t kIndexAfter = 16;

uint32_t priority(const DisplayObject* obj) {
    uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj));
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

// Lifts x above its tree parent, keeping the in-order sequence.
void rotate_up(DisplayObject* container, DisplayObject* x) {
    DisplayObject* p = x->depth_up;
    DisplayObject* g = p->depth_up;
    if (p->depth_left == x) {
        p->depth_left = x->depth_right;
        if (x->depth_right != nullptr) x->depth_right->depth_up = p;
        x->depth_right = p;
    } else {
        p->depth_right = x->depth_left;
        if (x->depth_left != nullptr) x->depth_left->depth_up = p;
        x->depth_left = p;
    }
    p->depth_up = x;
    x->depth_up = g;
    if (g == nullptr)
        container->depth_root = x;
    else if (g->depth_left == p)
        g->depth_left = x;
    else
        g->depth_right = x;
}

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
    const uint32_t p = priority(child);
    while (child->depth_up != nullptr && priority(child->depth_up) < p) rotate_up(container, child);
}

void build(DisplayObject* container) {
    container->depth_root = nullptr;
    for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling)
        tree_insert(container, c, nullptr);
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
    if (container->depth_root == nullptr) return;
    // Down to a leaf under the higher-priority child each time, then off.
    for (;;) {
        DisplayObject* l = child->depth_left;
        DisplayObject* r = child->depth_right;
        if (l == nullptr && r == nullptr) break;
        rotate_up(container, r == nullptr || (l != nullptr && priority(l) > priority(r)) ? l : r);
    }
    DisplayObject* p = child->depth_up;
    if (p == nullptr)
        container->depth_root = nullptr;
    else if (p->depth_left == child)
        p->depth_left = nullptr;
    else
        p->depth_right = nullptr;
    child->depth_up = nullptr;
}

void depth_index_drop(DisplayObject* container) { container->depth_root = nullptr; }

}  // namespace display_internal
