// The Key object (also _global.ExtendedKey): the last key pressed, each key's down state, the
// key-code constants (the phone's own keys as strings) and the Key listeners. The state itself
// lives in the _global record; this file owns the tables that translate engine key codes and the
// small routines the player's key operations and the input dispatch call to keep that state.
#pragma once

#include <cstdint>

struct ActionQueue;
struct ScriptObject;
struct ScriptRuntime;

// Engine key codes the host passes to the player (the others are the printable ASCII codes).
constexpr uint32_t KEY_ENGINE_LEFT = 1;
constexpr uint32_t KEY_ENGINE_RIGHT = 2;
constexpr uint32_t KEY_ENGINE_HOME = 3;
constexpr uint32_t KEY_ENGINE_END = 4;
constexpr uint32_t KEY_ENGINE_INSERT = 5;
constexpr uint32_t KEY_ENGINE_DELETE = 6;
constexpr uint32_t KEY_ENGINE_BACKSPACE = 8;
constexpr uint32_t KEY_ENGINE_ENTER = 13;
constexpr uint32_t KEY_ENGINE_UP = 14;
constexpr uint32_t KEY_ENGINE_DOWN = 15;
constexpr uint32_t KEY_ENGINE_PAGE_UP = 16;
constexpr uint32_t KEY_ENGINE_PAGE_DOWN = 17;
constexpr uint32_t KEY_ENGINE_TAB = 18;
constexpr uint32_t KEY_ENGINE_ESCAPE = 19;
constexpr uint32_t KEY_ENGINE_F1 = 192;  // F1..F12 are 192..203
constexpr uint32_t KEY_ENGINE_SHIFT = 204;
constexpr uint32_t KEY_ENGINE_CONTROL = 205;

// A plain object (its __proto__ Object.prototype) with the Key methods, the _listeners accessor
// and the constants; one reference, or null when memory ran out.
ScriptObject* register_key_object(ScriptRuntime* runtime);

// Translation tables; codes outside a table give 0.
// Engine code to character code (Key.getAscii).
uint32_t key_ascii_of(uint32_t engine_code);
// Engine code to the content's key code (Key.getCode); a letter of either case gives its capital.
uint32_t key_code_of(uint32_t engine_code);
// The content's key code to the engine code whose down byte Key.isDown reads. Negative codes and
// codes of 256 and more give 0.
uint32_t key_state_index_of(int64_t content_code);

// Key state of the runtime's _global record; each does nothing without one. Codes of 256 and more
// have no down byte and leave the bytes alone.
void key_state_press(ScriptRuntime* runtime, uint32_t engine_code);
void key_state_release(ScriptRuntime* runtime, uint32_t engine_code);
void key_state_release_all(ScriptRuntime* runtime);
bool key_state_is_down(ScriptRuntime* runtime, uint32_t engine_code);
// The input dispatch records every key down and key up here (Key.getCode and getAscii read it).
void key_set_last(ScriptRuntime* runtime, uint32_t engine_code);
uint32_t key_last(ScriptRuntime* runtime);

// Queues a call of `handler` ("onKeyDown", "onKeyUp") for every Key listener that has one, in
// slot order; 1 when at least one call was queued.
int key_queue_listeners(ActionQueue* queue, ScriptRuntime* runtime, const char* handler);
