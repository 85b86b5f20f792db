// The options that set what one host call of the player may spend, shared by the tools that play
// content (lumiq-play, lumiq-actions): --cpu-limit MS (the thread CPU time, 0 for no limit) and
// --work-limit N (the work bound, in units of a plain action; 0 keeps the engine's own).
#pragma once

#include <cstdint>
#include <string>

#include "lumiq/player_api.h"

struct HostCallLimits {
    uint32_t cpu_limit_ms = PX_HOST_CALL_CPU_MS;
    uint32_t work_limit = 0;  // 0: the engine's own
};

// Which limit stopped a player aborted with -19, in words for standard error ("" for none), so
// that a stop by the work bound, the same on every machine, reads apart from one by the CPU-time
// net.
const char* stop_limit_text(lqCore* player);

// A whole number from `low` to `high`, all of the text.
bool parse_count(const char* text, unsigned long long low, unsigned long long high, uint32_t* out);

// Whether `option` is one of the two; if so, reads its value into `limits` (false in `*ok` and
// the reason in `*error` when the value is not one it takes).
bool parse_host_call_limit(const std::string& option, const char* value, HostCallLimits* limits, bool* ok,
                           std::string* error);
