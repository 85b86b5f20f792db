// Window message numbers and lParam packing of the phone's window system.
// The numbers keep their Windows values because they cross interfaces: the program's window
// procedure, the engine's host class and the registry notifications all compare against them.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_USER = 0x0400;

// Edit control: selection set (wParam start, lParam end), and the change notification that
// arrives in the high word of a WM_COMMAND's wParam.
constexpr uint32_t EM_SETSEL = 0x00B1;
constexpr uint32_t EN_CHANGE = 0x0300;

// wParam flag of stylus messages while the stylus touches the screen.
constexpr uintptr_t MK_LBUTTON = 0x0001;

// WM_SIZE wParam values.
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;

// WM_ACTIVATE states (LOWORD of wParam).
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
constexpr uint32_t WA_CLICKACTIVE = 2;

// MAKELPARAM: low word x, high word y. Coordinates travel as 16-bit words, as on the phone.
constexpr intptr_t make_lparam(int32_t low, int32_t high) {
    uint32_t packed = (static_cast<uint32_t>(low) & 0xFFFFu) | ((static_cast<uint32_t>(high) & 0xFFFFu) << 16);
    return static_cast<intptr_t>(static_cast<int32_t>(packed));
}

// GET_X_LPARAM / GET_Y_LPARAM: the words read back as signed 16-bit values, so points left of
// or above the client area stay negative.
constexpr int32_t lparam_x(intptr_t lparam) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uintptr_t>(lparam) & 0xFFFFu));
}
constexpr int32_t lparam_y(intptr_t lparam) {
    return static_cast<int16_t>(static_cast<uint16_t>((static_cast<uintptr_t>(lparam) >> 16) & 0xFFFFu));
}

// LOWORD / HIWORD of a wParam (menu command ids arrive in the low word of WM_COMMAND).
constexpr uint32_t low_word(uintptr_t value) { return static_cast<uint32_t>(value & 0xFFFFu); }
constexpr uint32_t high_word(uintptr_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFFu); }

}  // namespace platform
