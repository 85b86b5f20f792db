// What the program and the engine's host class receive of the platform: one bundle of the
// interfaces, owned by a backend (headless for tests, desktop for the real program). Devices
// that come later (edit control, MP3 player, message box, motion sensor) join as further
// members.
#pragma once

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/device_fonts.h"
#include "platform/display_orientation.h"
#include "platform/edit_control.h"
#include "platform/files.h"
#include "platform/haptics.h"
#include "platform/led.h"
#include "platform/motion_sensor.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/touch_sound.h"
#include "platform/window.h"

namespace platform {

struct Platform {
    Clock* clock = nullptr;
    WindowSystem* windows = nullptr;
    Registry* registry = nullptr;
    FileSystem* files = nullptr;
    DebugOutput* debug = nullptr;
    Haptics* haptics = nullptr;
    LedDriver* leds = nullptr;
    SoundPlayer* sounds = nullptr;
    AudioOutput* audio = nullptr;  // the speaker: the MP3 player library plays through it
    MotionSensor* motion_sensor = nullptr;
    DisplayOrientation* display = nullptr;
    Shell* shell = nullptr;
    DeviceFonts* fonts = nullptr;  // device fonts and text drawing, shared by both backends
    EditControl* edit = nullptr;   // the hidden edit control of text input
};

}  // namespace platform
