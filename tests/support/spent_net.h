// A host call of a player whose CPU-time net is already spent, for tests of loops that look at the
// net: the first look of such a loop stops it, on any machine, and no verdict depends on speed.
#pragma once

#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/script_runtime.h"

namespace fixture {

// Makes the running host call's CPU time up and its clock due for a look: the next look of any
// loop stops it.
inline void spend_net_now(ScriptRuntime* runtime) {
    runtime->host_cpu_deadline_ns = 0;
    runtime->clock_work_left = 0;
}

// Opens a host call of `player` under a net of a millisecond whose time is up and whose clock is
// due for a look; the call ends with the object.
class SpentNet {
public:
    explicit SpentNet(lqCore* player) : runtime_(&player->runtime) {
        px_player_set_host_call_limits(player, 0xFFFFFFFFu, 1);
        script_runtime_begin_host_call(runtime_);
        spend_net_now(runtime_);
    }
    ~SpentNet() { script_runtime_end_host_call(runtime_); }
    SpentNet(const SpentNet&) = delete;
    SpentNet& operator=(const SpentNet&) = delete;

private:
    ScriptRuntime* runtime_;
};

}  // namespace fixture
