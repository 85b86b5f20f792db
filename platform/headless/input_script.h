// The conformance input format: a JSON list of events, applied in order between frames. Each
// frame applies the events up to and including the next "Wait". Shared by the headless player
// (lumiq-play) and the program's headless form (Subway --headless).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class InputKind : uint8_t {
    MouseMove,
    MouseDown,
    MouseUp,
    KeyDown,
    KeyUp,
    Wait,
    TextInput,    // characters typed into the focused text entry; `text` holds them (UTF-8)
    Unsupported,  // an event the player has no model for; `name` says which
};

struct InputStep {
    InputKind kind = InputKind::Unsupported;
    int32_t x = 0;  // stage pixels
    int32_t y = 0;
    int32_t key = 0;   // engine key code
    std::string name;  // the event's type, or the key or button that has no counterpart
    std::string text;  // TextInput: the characters, UTF-8
};

// Parses the whole file text. False with a one-line reason for text that is no list of event
// objects.
bool parse_input_script(const std::string& text, std::vector<InputStep>* steps, std::string* error);

// The engine key code of a key as the format names it: {"Char": "a"} or a named key; 0 when the
// engine has none.
int32_t engine_key_of_name(const std::string& name);
int32_t engine_key_of_char(const std::string& utf8);
