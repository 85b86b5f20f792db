// A treap whose links live in the records it orders (display children by depth, the rasterizer's
// active paints): a record's in-order place is its place in the list its owner keeps beside the
// tree, and every record lies above the ones below it by a priority hashed from its address, so
// the tree is as shallow as a random one without a random source and needs no memory of its own.
// The owner finds where a record goes and hangs it on a free child link of its in-order
// neighbour; these routines keep the heap order and take records out.
#pragma once

#include <cstdint>

template <typename T, T* T::*Up, T* T::*Left, T* T::*Right>
struct TreapLinks {
    // The finaliser of a 64-bit hash: records side by side in a pool get unrelated priorities.
    static uint32_t priority(const T* node) {
        uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node));
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        x ^= x >> 33;
        return static_cast<uint32_t>(x);
    }

    // The link of `parent` (the root's without one) that held `from` holds `to`.
    static void relink(T*& root, T* parent, const T* from, T* to) {
        if (parent == nullptr)
            root = to;
        else if (parent->*Left == from)
            parent->*Left = to;
        else
            parent->*Right = to;
    }

    // Lifts x above its parent, keeping the in-order sequence.
    static void rotate_up(T*& root, T* x) {
        T* p = x->*Up;
        T* g = p->*Up;
        if (p->*Left == x) {
            p->*Left = x->*Right;
            if (x->*Right != nullptr) (x->*Right)->*Up = p;
            x->*Right = p;
        } else {
            p->*Right = x->*Left;
            if (x->*Left != nullptr) (x->*Left)->*Up = p;
            x->*Left = p;
        }
        p->*Up = x;
        x->*Up = g;
        relink(root, g, p, x);
    }

    // A leaf just hung on the tree rises to its place in the heap order.
    static void sift_up(T*& root, T* x) {
        const uint32_t p = priority(x);
        while (x->*Up != nullptr && priority(x->*Up) < p) rotate_up(root, x);
    }

    // Takes x out: down under its higher-priority child while it has two, then spliced out.
    static void remove(T*& root, T* x) {
        while (x->*Left != nullptr && x->*Right != nullptr)
            rotate_up(root, priority(x->*Left) > priority(x->*Right) ? x->*Left : x->*Right);
        T* child = x->*Left != nullptr ? x->*Left : x->*Right;
        T* parent = x->*Up;
        if (child != nullptr) child->*Up = parent;
        relink(root, parent, x, child);
        x->*Up = x->*Left = x->*Right = nullptr;
    }
};
