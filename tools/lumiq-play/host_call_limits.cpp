/*
 * Reads the two host-call limit options into a HostCallLimits and puts the player's stop-limit
 * code into words for standard error. parse_host_call_limit matches the option name and has
 * parse_count check the value. It returns true for a matched option even when the value is bad,
 * reporting that through *ok and *error, so the caller still consumes the value before failing.
 */
#include "host_call_limits.h"

#include <cstdlib>

bool parse_count(const char* text, unsigned long long low, unsigned long long high, uint32_t* out) {
    // A leading digit is required because strtoull would accept a sign or leading blanks, turning
    // "-1" into a huge value; empty text fails here too.
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // The range check uses the full unsigned long long, so "12ms" or a value above `high` fails
    // and leaves *out untouched.
    if (*end != '\0' || n < low || n > high) return false;
    *out = static_cast<uint32_t>(n);
    return true;
}

bool parse_host_call_limit(const std::string& option, const char* value, HostCallLimits* limits, bool* ok,
                           std::string* error) {
    if (option == "--cpu-limit") {
        *ok = parse_count(value, 0, 3600000, &limits->cpu_limit_ms);
        if (!*ok) *error = "--cpu-limit takes milliseconds from 0 to 3600000";
        return true;
    }
    if (option == "--work-limit") {
        *ok = parse_count(value, 1, UINT32_MAX, &limits->work_limit);
        if (!*ok) *error = "--work-limit takes a number from 1 to 4294967295";
        return true;
    }
    return false;
}

const char* stop_limit_text(lqCore* player) {
    switch (px_player_get_stop_limit(player)) {
        case PX_STOP_RUN_BUDGET:
            return "a run's action budget";
        case PX_STOP_WORK_BOUND:
            return "the host call's work bound";
        case PX_STOP_CPU_TIME:
            return "the host call's CPU-time net";
        case PX_STOP_TRACE_OUTPUT:
            return "the host call's trace output";
        default:
            return "";
    }
}
