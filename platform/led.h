// The phone's notification-LED driver (NLedSetDevice). Besides lights it drives the vibration
// motor: LED 10 plays the vibration file named in the settings record.
#pragma once

#include <cstdint>

namespace platform {

// Info ids of NLedSetDevice (Windows numbers).
constexpr uint32_t NLED_SETTINGS_INFO_ID = 2;

// The driver's settings record. On the phone MetaCycleOn of LED 10 carries the address of a
// zero-terminated UTF-16 file path in an integer field; here that field is a typed pointer, which
// the driver reads during the call only.
struct NledSettingsInfo {
    uint32_t led_num = 0;
    int32_t off_on_blink = 0;  // 0 off, 1 on, 2 blink
    int32_t total_cycle_time = 0;
    int32_t on_time = 0;
    int32_t off_time = 0;
    const char16_t* meta_cycle_on = nullptr;
    int32_t meta_cycle_off = 0;
};

class LedDriver {
public:
    virtual ~LedDriver() = default;
    virtual bool set_device(uint32_t info_id, const NledSettingsInfo& info) = 0;
};

}  // namespace platform
