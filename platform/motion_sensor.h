// The phone's motion-sensor driver ("MAG0:"). The driver does not answer with an angle: once
// started with a window handle it keeps the DWORD "Rotation" of HKCU
// "Software\Halvorn\MotionSettings" up to date (0, 90, 180 or 270), and programs watch that value.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window.h"

namespace platform {

// A handle of an opened device; kNoDevice when opening failed (INVALID_HANDLE_VALUE).
enum class DeviceHandle : uintptr_t { none = 0 };
constexpr DeviceHandle kNoDevice = DeviceHandle::none;

// Where the driver reports the orientation.
inline constexpr char16_t kMotionSettingsKey[] = u"Software\\Halvorn\\MotionSettings";
inline constexpr char16_t kMotionRotationValue[] = u"Rotation";

class MotionSensor {
public:
    virtual ~MotionSensor() = default;
    // CreateFile on a device name such as "MAG0:".
    virtual DeviceHandle open(std::u16string_view device_name) = 0;
    // DeviceIoControl carrying a window handle in the input-buffer argument (size 4), the form
    // the driver's codes expect; the codes themselves belong to the driver.
    virtual bool control(DeviceHandle device, uint32_t code, WindowHandle window) = 0;
    virtual bool close(DeviceHandle device) = 0;
};

}  // namespace platform
