// Rendering goldens: a rendered canvas compared with a stored PNG within a per-channel tolerance.
// With the environment variable LUMIQ_UPDATE_GOLDENS set the golden is written instead (how
// goldens are regenerated; look at every changed image before committing it).
#pragma once

#include <string>

#include "platform/canvas.h"

namespace fixture {

// An empty string when the canvas matches; otherwise what differs. The rendered canvas is then
// written as actual_<name>.png into the working directory for inspection.
std::string golden_check(const std::string& path, const platform::Canvas565& canvas, int tolerance);
std::string golden_check(const std::string& path, const platform::Canvas32& canvas, int tolerance);

}  // namespace fixture
