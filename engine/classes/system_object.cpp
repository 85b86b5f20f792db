/*
 * Builds the script-visible System object and the capabilities object that hangs off it. System
 * holds `useCodepage`, an accessor over the runtime flag, and a native `__resolve`. When
 * "capabilities" is resolved, `__resolve` builds a fresh object and stores it as a plain member on
 * System, on PXExt and on the object it was read through, so later reads find the member directly.
 * In that object, audio, soft keys and language go through the player's hook table, which can be
 * installed only before the process tables are sealed. The other fields are fixed values. Language
 * codes and indexes are converted through `kLanguageCodes`.
 */
#include "classes/system_object.h"

#include <string.h>
#include <strings.h>

#include "classes/global_listener_natives.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/process_tables.h"

namespace {

// Shared with `build_capabilities` and the language accessors. Any entry may be null, and the code
// then falls back to defaults.
const SystemObjectHooks* g_system_hooks = nullptr;

// A language's index is its position in this array. The last entry, "xu", is the fallback code for
// any index the player reports beyond the named ones.
constexpr const char* kLanguageCodes[] = {
    "en", "cs", "da", "nl", "fi",    "fr", "de", "hu",    "it", "ja", "ko",
    "no", "pl", "pt", "ru", "zh-CN", "es", "sv", "zh-TW", "tr", "xu",
};
// 21 entries, so valid indexes run from 0 to 20, and index 20 is "xu".
constexpr uint32_t kLanguageCount = sizeof(kLanguageCodes) / sizeof(kLanguageCodes[0]);

// Without a runtime the result is left untouched.
int32_t system_get_use_codepage(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    if (runtime != nullptr) value_set_bool(result, runtime->use_codepage != 0);
    return argc;
}

// Any value is accepted through the script's boolean conversion and stored as 0 or 1. The value is
// popped even when there is no runtime, which keeps the returned count right.
int32_t system_set_use_codepage(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc <= 0 || x == nullptr) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    ScriptRuntime* runtime = native_runtime_of(self, x);
    if (runtime != nullptr) runtime->use_codepage = value_to_bool(v.get(), x->context) ? 1 : 0;
    return argc - 1;
}

// Without a language_index hook the index is kLanguageCount - 1, which reads as "xu".
int32_t capabilities_get_language(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    if (runtime == nullptr) return argc;
    uint32_t index = kLanguageCount - 1;
    if (g_system_hooks != nullptr && g_system_hooks->language_index != nullptr)
        index = g_system_hooks->language_index(runtime);
    StringRef s(string_from_cstr(system_language_code(index), runtime->context->heap));
    if (s) value_set_string(result, s.get());
    return argc;
}

// Example: "FR" finds index 5 and is passed to the hook. "fr-CA" finds nothing, so the assignment
// has no effect.
int32_t capabilities_set_language(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc <= 0 || x == nullptr) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    StringRef text(value_to_string(v.get(), x->context));
    ScriptRuntime* runtime = native_runtime_of(self, x);
    // A converted text that holds a zero byte is rejected, because `system_language_index` would
    // otherwise compare only its first part.
    if (!text || runtime == nullptr || strlen(string_bytes(text.get())) != text.get()->length) return argc - 1;
    const int32_t index = system_language_index(string_bytes(text.get()));
    if (index >= 0 && g_system_hooks != nullptr && g_system_hooks->set_language_index != nullptr) {
        g_system_hooks->set_language_index(runtime, static_cast<uint32_t>(index));
    }
    return argc - 1;
}

void set_bool(ScriptObject* o, const char* name, bool b) {
    ScriptValue v = value_undefined();
    value_set_bool(&v, b);
    object_set_member(o, name, &v);
}

void set_int(ScriptObject* o, const char* name, int32_t n) {
    ScriptValue v = value_undefined();
    value_set_int(&v, n);
    object_set_member(o, name, &v);
}

void set_text(ScriptObject* o, const char* name, const char* text, ScriptRuntime* runtime) {
    StringRef s(string_from_cstr(text, runtime->context->heap));
    if (!s) return;
    ScriptValue v = value_undefined();
    value_set_string(&v, s.get());
    object_set_member(o, name, &v);
    value_release(&v);
}

// A holder that was not found is skipped, so a missing System or PXExt global does not stop the
// others from being set.
void store_capabilities(ScriptObject* holder, ScriptObject* capabilities) {
    if (holder == nullptr) return;
    ScriptValue v = value_undefined();
    value_set_object(&v, capabilities);
    object_set_member(holder, "capabilities", &v);
    value_release(&v);
}

// Only an object-valued global counts; a global of that name holding any other value gives null.
ScriptObject* global_holder(ScriptRuntime* runtime, const char* name) {
    if (runtime->global == nullptr) return nullptr;
    MemberEntry* e = member_lookup_cstr(runtime->global->members, name, false);
    return e != nullptr && e->value.tag == VALUE_OBJECT ? e->value.object : nullptr;
}

}  // namespace

void system_object_set_hooks(const SystemObjectHooks* hooks) {
    if (!process_tables_sealed()) g_system_hooks = hooks;
}

// Example: index 19 gives "tr", and 20 or anything above gives "xu".
const char* system_language_code(uint32_t index) { return index < kLanguageCount - 1 ? kLanguageCodes[index] : "xu"; }

// Whole-string and caseless, returning the first match. "XU" gives 20, which the setter passes on
// like any other index.
int32_t system_language_index(const char* code) {
    if (code == nullptr) return -1;
    for (uint32_t i = 0; i < kLanguageCount; ++i) {
        if (strcasecmp(code, kLanguageCodes[i]) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

// The language member is installed as a native getter/setter pair, not as a stored value, so each
// read and assignment goes through the hooks at that moment.
ScriptObject* build_capabilities(ScriptRuntime* runtime) {
    ScriptObject* c = new_plain_object(runtime);
    if (c == nullptr) return nullptr;
    const bool audio =
        g_system_hooks != nullptr && g_system_hooks->has_audio != nullptr && g_system_hooks->has_audio(runtime);
    set_bool(c, "hasAudio", audio);
    set_bool(c, "hasMP3", false);
    set_bool(c, "hasAudioEncoder", false);
    set_bool(c, "hasVideoEncoder", false);
    set_bool(c, "hasIME", false);
    set_bool(c, "hasAccessibility", false);
    set_bool(c, "isDebugger", false);
    // Without a hook this entry reads "xu" and ignores assignments, as described for the hook
    // table.
    if (MemberEntry* e = member_add(c->members, "language"); e != nullptr) {
        e->getter_native = capabilities_get_language;
        e->setter_native = capabilities_set_language;
        e->flags = MEMBER_FLAGS_METHOD;
    }
    set_text(c, "version", "5.2.9", runtime);
    set_bool(c, "hasPrinting", false);
    set_bool(c, "hasStreamingAudio", false);
    set_bool(c, "hasStreamingVideo", false);
    set_bool(c, "hasEmbeddedVideo", false);
    set_bool(c, "hasMouse", true);
    set_bool(c, "hasStylus", true);
    int32_t soft_keys = -1;
    if (g_system_hooks != nullptr && g_system_hooks->soft_key_count != nullptr)
        soft_keys = g_system_hooks->soft_key_count(runtime);
    set_int(c, "softKeyCount", soft_keys);
    set_bool(c, "hasXMLSocket", false);
    set_bool(c, "hasNetwork", false);
    return c;
}

// The name is popped and counted as used on every path past the first check. For any name other
// than the string "capabilities", the result stays as the caller set it.
int32_t system_resolve(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0 || x == nullptr) return argc;
    ValueGuard name;
    vm_pop_value(x, name.get());
    ScriptRuntime* runtime = native_runtime_of(self, x);
    if (runtime == nullptr || name.get()->tag != VALUE_STRING ||
        !string_equals_cstr(name.get()->string, "capabilities")) {
        return argc - 1;
    }
    ScriptObject* c = build_capabilities(runtime);
    if (c == nullptr) return argc - 1;
    // The object read through is normally one of the two; a later read must find the member
    // whichever object it came through.
    ScriptObject* system = global_holder(runtime, "System");
    // System and PXExt may be the same object, so the second store is made only when they differ.
    ScriptObject* pxext = global_holder(runtime, "PXExt");
    store_capabilities(system, c);
    if (pxext != system) store_capabilities(pxext, c);
    // When read through some third object, that object gets the member too.
    if (self != system && self != pxext) store_capabilities(self, c);
    value_set_object(result, c);
    // Drops the reference that `build_capabilities` returned; the holders and the result keep the
    // object alive.
    object_release(c);
    return argc - 1;
}

// `__resolve` is stored as a plain native value and `useCodepage` as an accessor pair. Returns
// null when the object cannot be created.
ScriptObject* register_system_object(ScriptRuntime* runtime) {
    ScriptObject* system = new_plain_object(runtime);
    if (system == nullptr) return nullptr;
    if (MemberEntry* e = member_add(system->members, "__resolve"); e != nullptr)
        value_set_native(&e->value, system_resolve);
    if (MemberEntry* e = member_add(system->members, "useCodepage"); e != nullptr) {
        e->getter_native = system_get_use_codepage;
        e->setter_native = system_set_use_codepage;
        e->flags = MEMBER_FLAGS_METHOD;
    }
    return system;
}
