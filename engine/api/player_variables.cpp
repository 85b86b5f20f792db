// Content variables for the host: plain names through px_player_* and paths ("a/b:c", "a.b.c")
// through lqCore_*. With a loaded root movie they are members of the root timeline, read and
// written under the root movie's version profile; before that, the player's own table, which the
// next load hands to the root timeline.
#include <cstring>

#include "player/host_shims.h"
#include "api/player_api_internal.h"
#include "lumiq/lq_core.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"

namespace {

// The root timeline's script object when a root movie is loaded.
ScriptObject* root_object(lqCore* player) {
    // A null answer means no loaded root movie, or one without a root script, and sends the
    // readers and writers below to the player's own host_variables table.
    if (player == nullptr || player->stage == nullptr) return nullptr;
    MovieStream* root = api_root_movie(player->stage);
    return root != nullptr ? root->root_script : nullptr;
}

// The root movie's version, or -1 when none is loaded; ProfileScope selects this value and
// utf8_content compares it with 6.
int32_t content_version(lqCore* player) {
    MovieStream* root = api_root_movie(player->stage);
    return root != nullptr ? root->version : -1;
}

// Selects the root movie's profile for the scope of one access.
class ProfileScope {
public:
    // Keeps the version that version_profile_select reports as previous, so the destructor
    // restores it on every return path of read_variable and write_variable, early returns after a
    // failed allocation included.
    explicit ProfileScope(lqCore* player) : context_(&player->context) {
        previous_ = version_profile_select(context_, content_version(player)).previous_version;
    }
    ~ProfileScope() { version_profile_select(context_, previous_); }
    // Copying is deleted so that two destructors cannot both restore the same saved version.
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    RuntimeContext* context_;
    int32_t previous_;
};

// Splits a path at the later of its last "." and last ":" into the target object and the member
// name (cut in place); the root is the target of a bare name or of a target that is not found.
ScriptObject* split_path(lqCore* player, ScriptObject* root, char* path, const char** name) {
    // When a separator is absent strrchr gives null, and the later pointer wins: "a/b:c" cuts at
    // the colon (name "c", target "a/b"), "a.b.c" cuts at the last dot (name "c", target "a.b").
    char* dot = std::strrchr(path, '.');
    char* colon = std::strrchr(path, ':');
    char* cut = dot > colon ? dot : colon;
    if (cut == nullptr) {
        *name = path;
        return root;
    }
    *cut = 0;
    *name = cut + 1;
    // Slashes and earlier colons in the target become dots, so variable_path_resolve always
    // receives a dotted path: "a/b" becomes "a.b".
    for (char* c = path; *c != 0; ++c) {
        if (*c == '/' || *c == ':') *c = '.';
    }
    // A leading "/" (now ".") is skipped, so "/a/b:c" resolves "a.b" from the root and "/:c"
    // leaves an empty target that answers the root.
    char* target = path[0] == '.' ? path + 1 : path;
    if (*target == 0) return root;
    ScriptObject* found = variable_path_resolve(root, target, nullptr, &player->runtime);
    // An unresolved target falls back to the root, so the member is then read or written on the
    // root timeline instead of the call failing.
    return found != nullptr ? found : root;
}

// The variable's text as a new reference, or null when it does not exist. `text` is a name, or
// a path when `is_path`.
ScriptString* read_variable(lqCore* player, const char* text, bool is_path) {
    ScriptObject* root = root_object(player);
    if (root == nullptr) {
        // Before a load the whole text is one key of the player's table, whatever separators it
        // holds.
        MemberEntry* entry = member_lookup_cstr(player->host_variables, text, false);
        return entry != nullptr ? value_to_string(&entry->value, &player->context) : nullptr;
    }
    ProfileScope scope(player);
    // The text is copied because split_path cuts and rewrites it in place, and the caller's string
    // may be the host's.
    char* copy = static_cast<char*>(heap_alloc(player_heap(player), std::strlen(text) + 1));
    if (copy == nullptr) return nullptr;
    std::strcpy(copy, text);
    const char* name = copy;
    // A plain name is not split, so a name containing dots or colons is looked up as one member of
    // the root.
    ScriptObject* target = is_path ? split_path(player, root, copy, &name) : root;
    ScriptValue value = value_undefined();
    ScriptString* result = nullptr;
    // Only a nonzero answer converts the value; otherwise result stays null, the same answer as
    // for a missing variable.
    if (object_get_member(target, target, name, &value, nullptr) != 0) {
        result = value_to_string(&value, &player->context);
    }
    // Released whether or not the member was found.
    value_release(&value);
    heap_free_block(copy);
    return result;
}

void write_variable(lqCore* player, const char* text, bool is_path, const char* value_text) {
    ScriptObject* root = root_object(player);
    if (root == nullptr) {
        member_set_cstring(player->host_variables, text, value_text);
        return;
    }
    ProfileScope scope(player);
    char* copy = static_cast<char*>(heap_alloc(player_heap(player), std::strlen(text) + 1));
    if (copy == nullptr) return;
    std::strcpy(copy, text);
    const char* name = copy;
    ScriptObject* target = is_path ? split_path(player, root, copy, &name) : root;
    ScriptValue value = value_undefined();
    value_set_cstring(&value, value_text, &player->context);
    // Any tag other than VALUE_STRING leaves the member untouched, and the call still returns
    // normally.
    if (value.tag == VALUE_STRING) object_set_member(target, name, &value);
    value_release(&value);
    heap_free_block(copy);
}

// Getters answer null both without a player and for an aborted one; setters report those cases
// with distinct codes.
bool usable(lqCore* player) { return player != nullptr && !player_is_aborted(player); }

// Without a root movie this is false, so text bound for the player's own table stays in the native
// encoding.
bool utf8_content(lqCore* player) { return root_object(player) != nullptr && content_version(player) >= 6; }

// Copies `bytes` bytes and a zero unit of `unit` bytes into a host block; null when none.
void* host_copy(lqCore* player, const void* text, size_t bytes, size_t unit) {
    // One extra zero unit ends the block: five UTF-16 units are 10 bytes plus 2, a 12-byte block
    // from the host's allocator.
    auto* out = static_cast<uint8_t*>(host_alloc(player, bytes + unit));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text, bytes);
    std::memset(out + bytes, 0, unit);
    return out;
}

}  // namespace

char* px_player_get_variable(lqCore* player, const char* name) {
    if (!usable(player) || name == nullptr) return nullptr;
    ScriptString* value = read_variable(player, name, false);
    if (value == nullptr) return nullptr;
    char* result = nullptr;
    // Content of version 6 or later stores UTF-8, which is turned back into the native code page
    // before the copy; the intermediate buffer is engine heap and freed here.
    if (utf8_content(player)) {
        char* native = nullptr;
        uint32_t capacity = 0;
        const uint32_t n = host_utf8_to_native(player, string_bytes(value), value->length, &native, &capacity);
        if (native != nullptr) result = static_cast<char*>(host_copy(player, native, n, 1));
        heap_free_block(native);
    } else {
        // Older content and the host table already hold native bytes, copied as they are.
        result = static_cast<char*>(host_copy(player, string_bytes(value), value->length, 1));
    }
    string_release(value);
    return result;
}

char16_t* px_player_get_variable_w(lqCore* player, const char* name) {
    if (!usable(player) || name == nullptr) return nullptr;
    ScriptString* value = read_variable(player, name, false);
    if (value == nullptr) return nullptr;
    char16_t* wide = nullptr;
    uint32_t n = 0;
    uint32_t capacity = 0;
    if (utf8_content(player)) {
        n = engine_utf8_to_utf16(player, string_bytes(value), value->length, &wide, &capacity);
    } else if (player->callbacks.native_to_ucs2 != nullptr) {
        // Older content goes through the older table's conversion only.
        wide = static_cast<char16_t*>(heap_alloc(player_heap(player), (value->length + 1) * sizeof(char16_t)));
        if (wide != nullptr) {
            n = value->length;
            player->callbacks.native_to_ucs2(player, string_bytes(value), value->length, wide, &n);
            // n goes in as the room in units and comes back as the count written; clamping keeps
            // the copy within the value->length + 1 units allocated.
            if (n > value->length) n = value->length;
        }
    }
    // Older content without a native_to_ucs2 callback leaves wide null, so the answer is null even
    // for an existing variable.
    char16_t* result = wide != nullptr
                           ? static_cast<char16_t*>(host_copy(player, wide, n * sizeof(char16_t), sizeof(char16_t)))
                           : nullptr;
    heap_free_block(wide);
    string_release(value);
    return result;
}

int32_t px_player_set_variable(lqCore* player, const char* name, const char* native_value) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player_is_aborted(player)) return PX_ABORTED;
    if (name == nullptr || native_value == nullptr) return PX_BAD_ARGUMENT;
    // Old content and the host's table take the native text unchanged.
    if (!utf8_content(player)) {
        write_variable(player, name, false, native_value);
        return PX_OK;
    }
    char* utf8 = nullptr;
    uint32_t capacity = 0;
    host_native_to_utf8(player, native_value, static_cast<uint32_t>(std::strlen(native_value)), &utf8, &capacity);
    // A failed conversion writes nothing yet still returns PX_OK.
    if (utf8 != nullptr) write_variable(player, name, false, utf8);
    heap_free_block(utf8);
    return PX_OK;
}

int32_t px_player_set_variable_w(lqCore* player, const char* name, const char16_t* value) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player_is_aborted(player)) return PX_ABORTED;
    if (name == nullptr || value == nullptr) return PX_BAD_ARGUMENT;
    // Counts units up to the terminating zero; the terminator is not passed on.
    uint32_t n = 0;
    while (value[n] != 0) ++n;
    char* text = nullptr;
    uint32_t capacity = 0;
    if (utf8_content(player)) {
        engine_utf16_to_utf8(player, value, n, &text, &capacity);
    } else {
        host_utf16_to_native(player, value, n, &text, &capacity);
    }
    if (text != nullptr) write_variable(player, name, false, text);
    heap_free_block(text);
    return PX_OK;
}

int32_t lqCore_getVariable(lqCore* player, _lqString* path, _lqString* result) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player_is_aborted(player)) return PX_ABORTED;
    if (path == nullptr || result == nullptr) return PX_OK;
    const bool utf8 = utf8_content(player);
    // The path record is converted in place into the content's encoding before it is parsed; a
    // failed conversion returns PX_OK with result left untouched.
    const int32_t converted =
        utf8 ? lqCore_convertStringToUTF8(player, path) : lqCore_convertStringToNative(player, path);
    if (converted == 0) return PX_OK;
    const bool has_root = root_object(player) != nullptr;
    // Paths are split only with a root timeline; before a load the whole converted path is one
    // table key.
    ScriptString* value = read_variable(player, static_cast<const char*>(path->text), has_root);
    if (value == nullptr) return PX_OK;
    if (utf8) {
        // The result is returned in the same encoding the content uses.
        lqCore_setUTF8String(player, result, string_bytes(value));
    } else {
        lqCore_setNativeString(player, result, string_bytes(value));
    }
    string_release(value);
    return PX_OK;
}

int32_t lqCore_setVariable(lqCore* player, _lqString* path, _lqString* value) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player_is_aborted(player)) return PX_ABORTED;
    if (path == nullptr || value == nullptr) return PX_OK;
    const bool utf8 = utf8_content(player);
    auto convert = utf8 ? lqCore_convertStringToUTF8 : lqCore_convertStringToNative;
    // The value is converted only when the path converted, and either failure returns PX_OK
    // without writing.
    if (convert(player, path) == 0 || convert(player, value) == 0) return PX_OK;
    write_variable(player, static_cast<const char*>(path->text), root_object(player) != nullptr,
                   static_cast<const char*>(value->text));
    return PX_OK;
}

int32_t px_player_set_flashvars(lqCore* player, const char* native_text) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player_is_aborted(player)) return PX_ABORTED;
    ScriptObject* root = root_object(player);
    // Unlike setting a variable, FlashVars need a loaded root movie and report PX_FAILURE before
    // one.
    if (root == nullptr) return PX_FAILURE;
    if (native_text == nullptr) return PX_OK;
    const auto length = static_cast<uint32_t>(std::strlen(native_text));
    if (!utf8_content(player)) {
        // Decoded directly into the root's members, with no path splitting and no profile
        // selection.
        variables_decode(root->members, native_text, length);
        return PX_OK;
    }
    char* utf8 = nullptr;
    uint32_t capacity = 0;
    const uint32_t n = host_native_to_utf8(player, native_text, length, &utf8, &capacity);
    if (utf8 != nullptr) variables_decode(root->members, utf8, n);
    heap_free_block(utf8);
    return PX_OK;
}

int32_t lqCore_setFlashVars(lqCore* player, _lqString* text) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player_is_aborted(player)) return PX_ABORTED;
    ScriptObject* root = root_object(player);
    if (root == nullptr) return PX_FAILURE;
    if (text == nullptr) return PX_OK;
    const int32_t converted =
        utf8_content(player) ? lqCore_convertStringToUTF8(player, text) : lqCore_convertStringToNative(player, text);
    // The record's 16-bit length cannot count a longer text; the text itself ends with its zero.
    const auto* converted_text = static_cast<const char*>(text->text);
    if (converted != 0 && converted_text != nullptr) {
        variables_decode(root->members, converted_text, static_cast<uint32_t>(std::strlen(converted_text)));
    }
    return PX_OK;
}
