// The conformance input format: a JSON list of events, applied in order between frames. Each
// frame applies the events up to and including the next "Wait". Shared by the headless player
// (lumiq-play) and the program's headless form (Subway --headless).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

enum class InputKind : uint8_t {
    MouseMove,
    MouseDown,
    MouseUp,
    KeyDown,
    KeyUp,
    TextInput,  // characters typed into the host's edit control (`text`, UTF-8)
    Compose,    // the input method's composition shown in the control (`text`, UTF-8; "" ends it)
    Wait,
    // The wall clock set to `time`, as a user sets the phone's clock: local time goes on from
    // there, while the monotonic clock and its timers go on unmoved.
    SetClock,
    Unsupported,  // an event the player has no model for; `name` says which
};

struct InputStep {
    InputKind kind = InputKind::Unsupported;
    int32_t x = 0;  // stage pixels
    int32_t y = 0;
    int32_t key = 0;           // engine key code
    std::string name;          // the event's type, or the key or button that has no counterpart
    std::string text;          // TextInput, Compose: the text, UTF-8
    platform::LocalTime time;  // SetClock: the local time set
};

// Parses the whole file text. False with a one-line reason for text that is no list of event
// objects.
bool parse_input_script(const std::string& text, std::vector<InputStep>* steps, std::string* error);

// "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS", a date of the calendar from 1970 on; the day of
// the week follows from the date. False for any other text.
bool parse_local_time(const std::string& text, platform::LocalTime* time);

// The engine key code of a key as the format names it: {"Char": "a"} or a named key; 0 when the
// engine has none.
int32_t engine_key_of_name(const std::string& name);
int32_t engine_key_of_char(const std::string& utf8);
