// Children found by name. A short child list is searched in order; once a search has had to pass
// more than kIndexAfter children, the container keeps an index of its named children by the
// case-folding name hash, which the list changes (insert, unlink, rename, free) keep up to date.
// A folded hash serves both name rules: names equal exactly or without case hash alike.
//
// The first child in list order wins. The list is sorted by depth, so among the children of a
// bucket that match, the lowest depth is the first one; should two matches share a depth, the
// list itself decides.
#include "render/display_list.h"
#include "render/display_list_internal.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

// The index: its header, then bucket_count bucket heads chained through name_next.
struct DisplayChildIndex {
    uint32_t bucket_count;  // a power of two
    uint32_t count;         // children in the index
};

namespace {

// Searches passing this many children make the container index its children.
constexpr uint32_t kIndexAfter = 16;
constexpr uint32_t kFirstBuckets = 64;

DisplayObject** buckets_of(const DisplayChildIndex* index) {
    return reinterpret_cast<DisplayObject**>(const_cast<DisplayChildIndex*>(index) + 1);
}

DisplayObject** bucket_for(const DisplayChildIndex* index, uint32_t key) {
    return &buckets_of(index)[key & (index->bucket_count - 1)];
}

}  // namespace

namespace display_internal {
namespace {

EngineHeap* heap_of(const DisplayObject* obj) {
    return obj->view != nullptr && obj->view->runtime != nullptr ? obj->view->runtime->heap : nullptr;
}

DisplayChildIndex* index_alloc(EngineHeap* heap, uint32_t bucket_count) {
    if (heap == nullptr) return nullptr;
    const size_t bytes = sizeof(DisplayChildIndex) + size_t{bucket_count} * sizeof(DisplayObject*);
    auto* index = static_cast<DisplayChildIndex*>(heap_alloc_zeroed(heap, bytes));
    if (index == nullptr) return nullptr;
    index->bucket_count = bucket_count;
    return index;
}

void bucket_push(DisplayChildIndex* index, DisplayObject* child) {
    DisplayObject** head = bucket_for(index, child->name_key);
    child->name_next = *head;
    *head = child;
    child->name_indexed = 1;
    index->count += 1;
}

// Doubles the buckets once the children outnumber half of them: a lookup then mostly meets the
// one child it wants, and every other child a chain passes costs a read of a record the lookup
// has no other use for. A heap that cannot give the larger table keeps the old one (lookups stay
// right, only slower).
void grow(DisplayObject* container) {
    DisplayChildIndex* old = container->name_index;
    if (old->count <= old->bucket_count / 2 || old->bucket_count >= (1u << 24)) return;
    DisplayChildIndex* bigger = index_alloc(heap_of(container), old->bucket_count * 2);
    if (bigger == nullptr) return;
    for (uint32_t b = 0; b < old->bucket_count; ++b) {
        for (DisplayObject* c = buckets_of(old)[b]; c != nullptr;) {
            DisplayObject* next = c->name_next;
            bucket_push(bigger, c);
            c = next;
        }
    }
    heap_free_block(old);
    container->name_index = bigger;
}

void build(DisplayObject* container) {
    DisplayChildIndex* index = index_alloc(heap_of(container), kFirstBuckets);
    if (index == nullptr) return;
    container->name_index = index;
    for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling) {
        if (c->name == nullptr) continue;
        c->name_key = name_hash(string_bytes(c->name));
        bucket_push(index, c);
    }
    grow(container);
}

}  // namespace

void child_index_add(DisplayObject* container, DisplayObject* child) {
    if (container->name_index == nullptr || child->name == nullptr || child->name_indexed != 0) return;
    child->name_key = name_hash(string_bytes(child->name));
    bucket_push(container->name_index, child);
    grow(container);
}

// The bucket is the one of the key the child was indexed under, whatever its name is now.
void child_index_remove(DisplayObject* container, DisplayObject* child) {
    if (child->name_indexed == 0) return;
    child->name_indexed = 0;
    DisplayChildIndex* index = container->name_index;
    if (index == nullptr) return;
    for (DisplayObject** p = bucket_for(index, child->name_key); *p != nullptr; p = &(*p)->name_next) {
        if (*p == child) {
            *p = child->name_next;
            index->count -= 1;
            break;
        }
    }
    child->name_next = nullptr;
}

void child_index_free(DisplayObject* container) {
    heap_free_block(container->name_index);
    container->name_index = nullptr;
}

}  // namespace display_internal

DisplayObject* display_find_child_named(const DisplayObject* container, const char* name,
                                        const DisplayChildNameRule& rule) {
    if (container == nullptr || name == nullptr) return nullptr;
    if (container->name_index == nullptr) {
        uint32_t passed = 0;
        DisplayObject* found = nullptr;
        for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling, ++passed) {
            if (c->name != nullptr && rule.equals(c, string_bytes(c->name), name, rule.context)) {
                found = c;
                break;
            }
        }
        if (passed > kIndexAfter) display_internal::build(const_cast<DisplayObject*>(container));
        return found;
    }
    const DisplayChildIndex* index = container->name_index;
    const uint32_t key = name_hash(name);
    DisplayObject* best = nullptr;
    bool tie = false;
    for (DisplayObject* c = *bucket_for(index, key); c != nullptr; c = c->name_next) {
        if (c->name_key != key || c->name == nullptr || !rule.equals(c, string_bytes(c->name), name, rule.context))
            continue;
        if (best == nullptr || c->depth < best->depth) {
            best = c;
            tie = false;
        } else if (c->depth == best->depth) {
            tie = true;
        }
    }
    if (!tie) return best;
    for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling) {
        if (c->name != nullptr && rule.equals(c, string_bytes(c->name), name, rule.context)) return c;
    }
    return nullptr;
}

void display_set_name(DisplayObject* obj, ScriptString* name) {
    if (obj == nullptr) return;
    DisplayObject* parent = obj->parent;
    if (parent != nullptr) display_internal::child_index_remove(parent, obj);
    string_release(obj->name);
    obj->name = name;
    if (parent != nullptr && obj->listed != 0) display_internal::child_index_add(parent, obj);
    display_update_name_flags(obj);
}
