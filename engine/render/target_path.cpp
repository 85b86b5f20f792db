#include "render/target_path.h"

#include <cstdio>
#include <cstring>

#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

bool starts_with(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

bool clip_lockroot(DisplayObject* obj) {
    if (obj->script_object == nullptr) return false;
    const ClipState* state = clip_object_state(obj->script_object);
    return state != nullptr && state->lockroot != 0;
}

// The looks at the net of a path's walk: a step of the meter each WorkMeter::kPassBytesPerStep
// bytes looked at, counted over every scan (each byte is looked at most twice: once in the search
// for the next "/", once in a segment's search for a ".").
class PathWalk {
public:
    explicit PathWalk(WorkMeter* meter) : look_(meter) {}
    // Whether the walk may look at one more byte; false for good once the net ended it.
    bool goes_on() {
        if (!stopped_ && !look_.goes_on(walked_++)) stopped_ = true;
        return !stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    PassLook look_;
    size_t walked_ = 0;
    bool stopped_ = false;
};

// The first "/" at or after `p`, null for none.
const char* next_slash(const char* p, PathWalk* walk) {
    for (; *p != '\0' && walk->goes_on(); ++p) {
        if (*p == '/') return p;
    }
    return nullptr;
}

// End of the next segment of `p`, given `slash`, the first "/" at or after it: that "/"; without
// one, from version 5, the first "." that is not part of a ".." pair; otherwise the end of the
// text.
const char* segment_end(const char* p, const char* slash, int32_t version, PathWalk* walk) {
    if (slash != nullptr) return slash;
    const char* q = p;
    while (*q != '\0' && walk->goes_on()) {
        if (version >= 5 && q[0] == '.') {
            if (q[1] != '.') return q;
            q += 2;
            continue;
        }
        ++q;
    }
    return q;
}

// The separator a "path:variable" text is split at: its last ":", else its last "/", else (from
// version 5) its last "."; null for none. One pass over the text finds all three at the speed of
// memory, a piece of WorkMeter::kPassBytesPerStep bytes at a time, each a step of `meter`;
// *stopped once the net ended it.
char* split_separator(char* text, int32_t version, WorkMeter* meter, bool* stopped) {
    static constexpr char kSeparators[] = {':', '/', '.'};
    const size_t kinds = version >= 5 ? 3 : 2;
    char* last[3] = {nullptr, nullptr, nullptr};
    PassLook look(meter);
    for (size_t at = 0;;) {
        if (!look.goes_on(at)) {
            *stopped = true;
            return nullptr;
        }
        const size_t n = strnlen(text + at, WorkMeter::kPassBytesPerStep);
        for (size_t i = 0; i < kinds; ++i) {
            if (void* hit = memrchr(text + at, kSeparators[i], n)) last[i] = static_cast<char*>(hit);
        }
        at += n;
        if (n < WorkMeter::kPassBytesPerStep) break;
    }
    for (char* sep : last) {
        if (sep != nullptr) return sep;
    }
    return nullptr;
}

}  // namespace

int32_t target_movie_version(const DisplayObject* obj) {
    if (obj == nullptr || obj->character == nullptr || obj->character->owner == nullptr) return -1;
    return obj->character->owner->version;
}

DisplayObject* target_parent_clip(const DisplayObject* obj) {
    if (obj == nullptr || obj->parent == nullptr || obj->parent->parent == nullptr) return nullptr;
    return obj->parent;
}

DisplayObject* target_root_clip(DisplayObject* obj) {
    if (obj == nullptr) return nullptr;
    while (!clip_lockroot(obj)) {
        DisplayObject* parent = target_parent_clip(obj);
        if (parent == nullptr) break;
        obj = parent;
    }
    return obj;
}

DisplayObject* target_level_root(const RenderView* view, uint32_t level) {
    if (view == nullptr) return nullptr;
    return display_find_child_by_depth(view->root, level);
}

DisplayObject* target_find_child(const DisplayObject* obj, const char* name) {
    // Each child's own movie decides: exact names from version 7, caseless before.
    static const DisplayChildNameRule kByChildVersion{
        [](const DisplayObject* child, const char* child_name, const char* wanted, const void*) {
            return target_movie_version(child) >= 7 ? name_equals_exact(child_name, wanted) != 0
                                                    : name_equals_caseless(child_name, wanted) != 0;
        },
        nullptr};
    return display_find_child_named(obj, name, kByChildVersion);
}

DisplayObject* target_resolve_display(DisplayObject* from, const char* path) {
    if (from == nullptr || path == nullptr) return nullptr;
    const int32_t version = target_movie_version(from);
    if (version < 0) return nullptr;
    // The walk of the path looks at the net: a walk it ends names no clip.
    WorkMeter meter(from->script_object != nullptr ? from->script_object->runtime : nullptr, "target.path_walk");
    PathWalk walk(&meter);
    DisplayObject* clip = from;
    const char* p = path;
    if (starts_with(p, "_level")) {
        p += 6;
        // Digits beyond any level number name no level; the value is capped rather than wrapped.
        uint64_t level = 0;
        while (*p >= '0' && *p <= '9') {
            if (!walk.goes_on()) return nullptr;
            if (level <= 0xFFFFFFFFull) level = level * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
        }
        if (*p == '.') ++p;
        if (level > 0xFFFFFFFFull) return nullptr;
        clip = target_level_root(from->view, static_cast<uint32_t>(level));
        if (clip == nullptr) return nullptr;
    }
    if (*p == '/') {
        clip = target_root_clip(clip);
        ++p;
    } else if (starts_with(p, "_root")) {
        clip = target_root_clip(clip);
        p += 5;
        if (*p == '\0') return clip;
        ++p;
    }
    char segment[TARGET_SEGMENT_MAX + 1];
    // The next "/" is searched for once for all the segments before it, so the walk is linear in
    // the path's length.
    const char* slash = next_slash(p, &walk);
    while (*p != '\0') {
        if (slash != nullptr && slash < p) slash = next_slash(p, &walk);
        const char* end = segment_end(p, slash, version, &walk);
        if (walk.stopped()) return nullptr;
        size_t n = static_cast<size_t>(end - p);
        if (n > TARGET_SEGMENT_MAX) n = TARGET_SEGMENT_MAX;
        std::memcpy(segment, p, n);
        segment[n] = '\0';
        p = *end != '\0' ? end + 1 : end;
        if (std::strcmp(segment, "..") == 0 || std::strcmp(segment, "_parent") == 0) {
            clip = target_parent_clip(clip);
        } else {
            clip = target_find_child(clip, segment);
        }
        if (clip == nullptr) return nullptr;
    }
    return clip;
}

DisplayObject* target_split_variable_display(DisplayObject* from, char* text, const char** variable, int32_t version) {
    if (text == nullptr) {
        if (variable != nullptr) *variable = nullptr;
        return from;
    }
    // The search looks at the net: a search it ends names no clip and no variable.
    WorkMeter meter(from != nullptr && from->script_object != nullptr ? from->script_object->runtime : nullptr);
    bool stopped = false;
    char* sep = split_separator(text, version, &meter, &stopped);
    if (stopped) {
        if (variable != nullptr) *variable = nullptr;
        return nullptr;
    }
    if (sep == nullptr) {
        if (variable != nullptr) *variable = text;
        return from;
    }
    if (variable != nullptr) *variable = sep + 1;
    // The path is what comes before the separator: "/x" leaves an empty path, which names the
    // starting clip itself.
    *sep = '\0';
    return target_resolve_display(from, text);
}

ScriptString* target_path_text(const DisplayObject* obj, bool dot_form, EngineHeap* heap) {
    if (obj == nullptr || heap == nullptr) return nullptr;
    const char separator = dot_form ? '.' : '/';
    // First pass: the length of the named chain and the instance where the walk stops.
    uint64_t length = 0;
    const DisplayObject* top = obj;
    for (const DisplayObject* o = obj; o->name != nullptr && target_parent_clip(o) != nullptr; o = o->parent) {
        length += 1 + o->name->length;
        top = o->parent;
    }
    const uint32_t level = top->depth;
    char prefix[24];
    size_t prefix_length = 0;
    if (dot_form || level != 0) {
        std::snprintf(prefix, sizeof prefix, "_level%u", static_cast<unsigned>(level));
        prefix_length = std::strlen(prefix);
    }
    uint64_t total = prefix_length + length;
    if (total == 0) total = 1;  // the level-0 root's _target: "/"
    if (total > 0x7FFFFFFFull) return nullptr;
    ScriptString* s = string_new(nullptr, static_cast<uint32_t>(total), heap);
    if (s == nullptr) return nullptr;
    char* bytes = string_bytes(s);
    if (prefix_length + length == 0) {
        bytes[0] = '/';
    } else {
        std::memcpy(bytes, prefix, prefix_length);
        // Second pass: names written backwards from the end.
        char* end = bytes + total;
        for (const DisplayObject* o = obj; o != top; o = o->parent) {
            const uint32_t n = o->name->length;
            end -= n;
            std::memcpy(end, string_bytes(o->name), n);
            *--end = separator;
        }
    }
    bytes[total] = '\0';
    return s;
}

ScriptObject* target_resolve(ScriptObject* clip, const char* path) {
    DisplayObject* obj = target_resolve_display(clip_object_display(clip), path);
    return obj != nullptr ? obj->script_object : nullptr;
}

ScriptObject* target_split_variable(ScriptObject* clip, char* text, const char** variable, int32_t version) {
    const char* rest = nullptr;
    DisplayObject* obj = target_split_variable_display(clip_object_display(clip), text, &rest, version);
    if (variable != nullptr) *variable = rest;
    if (rest == text) return clip;  // no separator: the variable lives on the clip itself
    return obj != nullptr ? obj->script_object : nullptr;
}

ScriptObject* vm_value_to_clip(ScriptObject* clip, const ScriptValue* value, lqCore* player) {
    if (value == nullptr || player == nullptr) return nullptr;
    if (value->tag == VALUE_OBJECT && value->object != nullptr && clip_object_display(value->object) != nullptr) {
        return value->object;
    }
    char* text = value_to_cstring(value, &player->context);
    if (text == nullptr) return nullptr;
    ScriptObject* result = text[0] == '\0' ? clip : target_resolve(clip, text);
    heap_free_block(text);
    return result;
}

// --- Runtime hooks ------------------------------------------------------------------------------

namespace {

bool hook_clip_is_live(const ScriptObject* clip) { return clip_object_display(clip) != nullptr; }

ScriptString* hook_clip_dot_path(ScriptObject* clip) {
    const DisplayObject* obj = clip_object_display(clip);
    if (obj == nullptr || clip->runtime == nullptr || clip->runtime->context == nullptr) return nullptr;
    return target_path_text(obj, true, clip->runtime->context->heap);
}

ScriptObject* hook_clip_parent(ScriptObject* clip) {
    DisplayObject* parent = target_parent_clip(clip_object_display(clip));
    return parent != nullptr ? parent->script_object : nullptr;
}

ScriptObject* hook_clip_root(ScriptObject* clip) {
    DisplayObject* root = target_root_clip(clip_object_display(clip));
    return root != nullptr ? root->script_object : nullptr;
}

ScriptObject* hook_lowest_level_root(ScriptRuntime* runtime) {
    if (runtime == nullptr || runtime->player == nullptr) return nullptr;
    const auto* player = static_cast<lqCore*>(runtime->player);
    if (player->stage == nullptr) return nullptr;
    const auto* view = static_cast<const RenderView*>(player->stage->render_view);
    if (view == nullptr || view->root == nullptr) return nullptr;
    // Children are kept by ascending depth, and a level's root sits at the level's depth.
    DisplayObject* lowest = view->root->first_child;
    return lowest != nullptr ? lowest->script_object : nullptr;
}

ScriptObject* hook_resolve_target(ScriptRuntime* /*runtime*/, ScriptObject* from, const char* path) {
    return target_resolve(from, path);
}

}  // namespace

void clip_targets_install_hooks(ScriptHooks* hooks) {
    if (hooks == nullptr) return;
    hooks->clip_is_live = hook_clip_is_live;
    hooks->clip_dot_path = hook_clip_dot_path;
    hooks->clip_parent = hook_clip_parent;
    hooks->clip_root = hook_clip_root;
    hooks->lowest_level_root = hook_lowest_level_root;
    hooks->resolve_target = hook_resolve_target;
}
