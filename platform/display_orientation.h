// The display driver's orientation (ChangeDisplaySettingsEx with DM_DISPLAYORIENTATION). The
// program keeps the display upright and turns the content inside the player instead.
#pragma once

#include <cstdint>

namespace platform {

// Orientation codes (Windows numbers).
constexpr uint32_t DMDO_0 = 0;
constexpr uint32_t DMDO_90 = 1;
constexpr uint32_t DMDO_180 = 2;
constexpr uint32_t DMDO_270 = 4;

// ChangeDisplaySettingsEx results (Windows numbers).
constexpr int32_t DISP_CHANGE_SUCCESSFUL = 0;
constexpr int32_t DISP_CHANGE_FAILED = -1;
constexpr int32_t DISP_CHANGE_BADMODE = -2;

class DisplayOrientation {
public:
    virtual ~DisplayOrientation() = default;
    // The CDS_TEST query: DISP_CHANGE_SUCCESSFUL with `*orientation` set, or a failure code.
    virtual int32_t query_orientation(uint32_t* orientation) = 0;
    // Turns the display; one of the DMDO codes.
    virtual int32_t set_orientation(uint32_t orientation) = 0;
};

}  // namespace platform
