// What a test reads of a display tree: whether its links are whole.
#pragma once

#include <cstdint>

#include "render/display_list.h"

namespace fixture {

// The instances of the tree under `root`, each checked to be linked both ways with its parent and
// its siblings, in rising depths; 0 when a link is broken.
inline uint32_t WholeTreeCount(const DisplayObject* root) {
    uint32_t count = 1;
    const DisplayObject* before = nullptr;
    for (const DisplayObject* c = root->first_child; c != nullptr; c = c->next_sibling) {
        if (c->parent != root || c->prev_sibling != before || c->listed == 0) return 0;
        if (before != nullptr && before->depth >= c->depth) return 0;
        const uint32_t below = WholeTreeCount(c);
        if (below == 0) return 0;
        count += below;
        before = c;
    }
    return root->last_child == before ? count : 0;
}

}  // namespace fixture
