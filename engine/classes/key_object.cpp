/*
 * Builds the Key object and the tables that translate key codes. Three tables built at compile
 * time map an engine key code to the ASCII value getAscii reports and to the key code getCode
 * reports, and map a content key code back to the engine slot whose pressed flag isDown reads. The
 * host records presses and releases in the _global object's key_down array with key_state_press
 * and key_state_release, and the last key with key_set_last; the natives read that shared state
 * back. key_queue_listeners hands the Key listeners and a handler name to listener_queue_event,
 * and the listener natives are the shared ones bound to key_listeners.
 */
#include "classes/key_object.h"

#include "classes/global_listener_natives.h"

#include <array>

#include "runtime/action_queue.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/listener_list.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

using KeyTable = std::array<uint32_t, GLOBAL_KEY_STATE_COUNT>;

// Engine codes with no entry give 0. Editing keys map to their control characters, for example
// enter to 13, and engine codes 32..126 give themselves.
constexpr KeyTable make_ascii_table() {
    KeyTable t{};
    t[KEY_ENGINE_DELETE] = 127;
    t[KEY_ENGINE_BACKSPACE] = 8;
    t[KEY_ENGINE_ENTER] = 13;
    t[KEY_ENGINE_TAB] = 9;
    t[KEY_ENGINE_ESCAPE] = 27;
    for (uint32_t c = 32; c <= 126; ++c) t[c] = c;
    return t;
}

constexpr KeyTable make_code_table() {
    KeyTable t{};
    t[KEY_ENGINE_LEFT] = 37;
    t[KEY_ENGINE_RIGHT] = 39;
    t[KEY_ENGINE_HOME] = 36;
    t[KEY_ENGINE_END] = 35;
    t[KEY_ENGINE_INSERT] = 45;
    t[KEY_ENGINE_DELETE] = 46;
    t[KEY_ENGINE_BACKSPACE] = 8;
    t[KEY_ENGINE_ENTER] = 13;
    t[KEY_ENGINE_UP] = 38;
    t[KEY_ENGINE_DOWN] = 40;
    t[KEY_ENGINE_PAGE_UP] = 33;
    t[KEY_ENGINE_PAGE_DOWN] = 34;
    t[KEY_ENGINE_TAB] = 9;
    t[KEY_ENGINE_ESCAPE] = 27;
    t[' '] = 32;
    for (uint32_t c = '0'; c <= '9'; ++c) t[c] = c;
    for (uint32_t c = 'A'; c <= 'Z'; ++c) {
        t[c] = c;
        t[c + 32] = c;
    }
    for (uint32_t i = 0; i < 12; ++i) t[KEY_ENGINE_F1 + i] = 112 + i;
    t[KEY_ENGINE_SHIFT] = 16;
    t[KEY_ENGINE_CONTROL] = 17;
    // The other printable characters give the key that types them on a US keyboard; the grave
    // accent has no code of its own and stays 0.
    constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    // Each shifted digit takes the code of the digit at its position in the string, so '!' at
    // position 1 gives 49, the code of '1'.
    for (uint32_t d = 0; d < 10; ++d) t[static_cast<unsigned char>(kShiftedDigits[d])] = '0' + d;
    struct Pair {
        char a, b;
        uint32_t code;
    };
    constexpr Pair kPunctuation[] = {
        {'"', '\'', 222}, {'+', '=', 187}, {',', '<', 188},  {'-', '_', 189}, {'.', '>', 190}, {'/', '?', 191},
        {':', ';', 186},  {'[', '{', 219}, {'\\', '|', 220}, {']', '}', 221}, {'~', '~', 192},
    };
    // Both characters of a pair share one code: ',' and '<' both give 188. '~' is listed on both
    // sides, so both writes set the same slot.
    for (const Pair& p : kPunctuation) {
        t[static_cast<unsigned char>(p.a)] = p.code;
        t[static_cast<unsigned char>(p.b)] = p.code;
    }
    return t;
}

// This is the reverse direction, from a content key code to the engine slot that isDown checks.
// Digits and capital letters are their own slot, so 65 reads slot 65. Codes with no entry, such as
// 97 or 18, map to slot 0.
constexpr KeyTable make_state_index_table() {
    KeyTable t{};
    t[8] = KEY_ENGINE_BACKSPACE;
    t[9] = KEY_ENGINE_TAB;
    t[13] = KEY_ENGINE_ENTER;
    t[16] = KEY_ENGINE_SHIFT;
    t[17] = KEY_ENGINE_CONTROL;
    t[27] = KEY_ENGINE_ESCAPE;
    t[32] = ' ';
    t[33] = KEY_ENGINE_PAGE_UP;
    t[34] = KEY_ENGINE_PAGE_DOWN;
    t[35] = KEY_ENGINE_END;
    t[36] = KEY_ENGINE_HOME;
    t[37] = KEY_ENGINE_LEFT;
    t[38] = KEY_ENGINE_UP;
    t[39] = KEY_ENGINE_RIGHT;
    t[40] = KEY_ENGINE_DOWN;
    t[45] = KEY_ENGINE_INSERT;
    t[46] = KEY_ENGINE_DELETE;
    for (uint32_t c = '0'; c <= '9'; ++c) t[c] = c;
    for (uint32_t c = 'A'; c <= 'Z'; ++c) t[c] = c;
    for (uint32_t i = 0; i < 12; ++i) t[112 + i] = KEY_ENGINE_F1 + i;
    return t;
}

// The tables are built at compile time, so no startup call has to fill them.
constexpr KeyTable kAsciiTable = make_ascii_table();
constexpr KeyTable kCodeTable = make_code_table();
constexpr KeyTable kStateIndexTable = make_state_index_table();

int32_t key_get_ascii(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // This reports the key last recorded by key_set_last, looked up in the ASCII table. The result
    // is 0 before any key has been recorded or when the key has no entry.
    value_set_int(result, static_cast<int32_t>(key_ascii_of(key_last(native_runtime_of(self, x)))));
    return argc;
}

int32_t key_get_code(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // This works like getAscii but looks up the code table.
    value_set_int(result, static_cast<int32_t>(key_code_of(key_last(native_runtime_of(self, x)))));
    return argc;
}

int32_t key_is_down(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // Without an argument nothing is popped and the result is left unset. Otherwise the one
    // argument is popped and converted to an int.
    if (argc <= 0) return argc;
    ValueGuard code;
    vm_pop_value(x, code.get());
    const int32_t content_code = value_to_int(code.get(), x->context);
    // For example, isDown(37) reads the slot of the engine's left key, while an unknown code reads
    // slot 0.
    value_set_bool(result, key_state_is_down(native_runtime_of(self, x), key_state_index_of(content_code)));
    return argc - 1;
}

// Toggle keys (caps lock and the like) do not exist on the phone.
int32_t key_is_toggled(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext*) {
    // This always reports false and pops no argument.
    value_set_bool(result, false);
    return argc;
}

constexpr ClassMember kMembers[] = {
    member_method("addListener", global_listeners_add<&GlobalObject::key_listeners>),
    member_method("getAscii", key_get_ascii),
    member_method("getCode", key_get_code),
    member_method("isDown", key_is_down),
    member_method("isToggled", key_is_toggled),
    member_method("removeListener", global_listeners_remove<&GlobalObject::key_listeners>),
    // Read-only: without a setter, assignments are ignored.
    member_property("_listeners", global_listeners_get<&GlobalObject::key_listeners>, nullptr),
};

// The constants are fixed-point numbers that match getCode's values; for example, LEFT is 37, as
// the code table gives for the engine's left key.
constexpr ClassMember kNumberConstants[] = {
    member_constant("ALT", fixed_from_int(18)),       member_constant("BACKSPACE", fixed_from_int(8)),
    member_constant("CAPSLOCK", fixed_from_int(20)),  member_constant("CONTROL", fixed_from_int(17)),
    member_constant("DELETEKEY", fixed_from_int(46)), member_constant("DOWN", fixed_from_int(40)),
    member_constant("END", fixed_from_int(35)),       member_constant("ENTER", fixed_from_int(13)),
    member_constant("ESCAPE", fixed_from_int(27)),    member_constant("HOME", fixed_from_int(36)),
    member_constant("INSERT", fixed_from_int(45)),    member_constant("LEFT", fixed_from_int(37)),
    member_constant("PGDN", fixed_from_int(34)),      member_constant("PGUP", fixed_from_int(33)),
    member_constant("RIGHT", fixed_from_int(39)),     member_constant("SHIFT", fixed_from_int(16)),
    member_constant("SPACE", fixed_from_int(32)),     member_constant("TAB", fixed_from_int(9)),
    member_constant("UP", fixed_from_int(38)),
};

// The phone's own keys have no key code; content compares them by name.
constexpr ClassMember kStringConstants[] = {
    member_text("VOLUMEUP", "volumeup"), member_text("VOLUMEDOWN", "volumedown"), member_text("SEND", "send"),
    member_text("ENDCALL", "endcall"),   member_text("CAMERA", "camera"),         member_text("EDIT", "edit"),
    member_text("CLEAR", "clear"),       member_text("SOFT1", "soft1"),           member_text("SOFT2", "soft2"),
    member_text("SOFT3", "soft3"),       member_text("SOFT4", "soft4"),           member_text("SOFT5", "soft5"),
    member_text("SOFT6", "soft6"),       member_text("SOFT7", "soft7"),           member_text("SOFT8", "soft8"),
    member_text("SOFT9", "soft9"),       member_text("SOFT10", "soft10"),         member_text("SOFT11", "soft11"),
    member_text("SOFT12", "soft12"),
};

}  // namespace

// The function returns null when the object cannot be made. Otherwise the methods, the number
// constants and the text constants are installed in that order.
ScriptObject* register_key_object(ScriptRuntime* runtime) {
    ScriptObject* key = new_plain_object(runtime);
    if (key == nullptr) return nullptr;
    class_install_members(key, kMembers);
    class_install_members(key, kNumberConstants);
    class_install_members(key, kStringConstants);
    return key;
}

// Codes at or past GLOBAL_KEY_STATE_COUNT give 0 rather than reading past the table.
uint32_t key_ascii_of(uint32_t engine_code) {
    return engine_code < GLOBAL_KEY_STATE_COUNT ? kAsciiTable[engine_code] : 0;
}

uint32_t key_code_of(uint32_t engine_code) {
    return engine_code < GLOBAL_KEY_STATE_COUNT ? kCodeTable[engine_code] : 0;
}

// The code is taken as 64 bits so that negative and oversized content values are caught before
// indexing; both give 0.
uint32_t key_state_index_of(int64_t content_code) {
    if (content_code < 0 || content_code >= int64_t{GLOBAL_KEY_STATE_COUNT}) return 0;
    return kStateIndexTable[static_cast<size_t>(content_code)];
}

// key_down holds one byte per engine code, and codes outside it are ignored, as they are in
// key_state_release.
void key_state_press(ScriptRuntime* runtime, uint32_t engine_code) {
    GlobalObject* g = global_object_data(runtime);
    if (g != nullptr && engine_code < GLOBAL_KEY_STATE_COUNT) g->key_down[engine_code] = 1;
}

void key_state_release(ScriptRuntime* runtime, uint32_t engine_code) {
    GlobalObject* g = global_object_data(runtime);
    if (g != nullptr && engine_code < GLOBAL_KEY_STATE_COUNT) g->key_down[engine_code] = 0;
}

// Every slot is cleared, so isDown then answers false for every key until the next press.
void key_state_release_all(ScriptRuntime* runtime) {
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr) return;
    for (uint8_t& b : g->key_down) b = 0;
}

bool key_state_is_down(ScriptRuntime* runtime, uint32_t engine_code) {
    GlobalObject* g = global_object_data(runtime);
    return g != nullptr && engine_code < GLOBAL_KEY_STATE_COUNT && g->key_down[engine_code] != 0;
}

// The last key is kept even after its release, so getAscii and getCode still report it.
void key_set_last(ScriptRuntime* runtime, uint32_t engine_code) {
    GlobalObject* g = global_object_data(runtime);
    if (g != nullptr) g->last_key_code = engine_code;
}

uint32_t key_last(ScriptRuntime* runtime) {
    GlobalObject* g = global_object_data(runtime);
    return g != nullptr ? g->last_key_code : 0;
}

// This answers 0 without a global object or a queue; otherwise it answers whatever
// listener_queue_event returns.
int key_queue_listeners(ActionQueue* queue, ScriptRuntime* runtime, const char* handler) {
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr || queue == nullptr) return 0;
    return listener_queue_event(queue, &g->key_listeners, handler);
}
