// A host call of a player whose CPU-time net is already spent, for tests of loops that look at the
// net: the first look of such a loop stops it, on any machine, and no verdict depends on speed;
// and a host call under a long net in which the net falls due at one named loop (StopAtLoop).
#pragma once

#include <cstdint>
#include <cstring>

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

// Opens a host call of `player` under a net of `net_ms` and no bound on its actions; the call ends
// with the object.
class HostCallUnderNet {
public:
    HostCallUnderNet(lqCore* player, uint32_t net_ms) : runtime_(&player->runtime) {
        px_player_set_host_call_limits(player, 0xFFFFFFFFu, net_ms);
        script_runtime_begin_host_call(runtime_);
    }
    ~HostCallUnderNet() { script_runtime_end_host_call(runtime_); }
    HostCallUnderNet(const HostCallUnderNet&) = delete;
    HostCallUnderNet& operator=(const HostCallUnderNet&) = delete;

protected:
    ScriptRuntime* runtime_;
};

// A host call under a net of a millisecond whose time is up and whose clock is due for a look.
class SpentNet : public HostCallUnderNet {
public:
    explicit SpentNet(lqCore* player) : HostCallUnderNet(player, 1) { spend_net_now(runtime_); }
};

// A host call under a net far longer than any call of a test takes: only a stop the test makes fall
// due (StopAtLoop) ends it.
class LongNetCall : public HostCallUnderNet {
public:
    explicit LongNetCall(lqCore* player) : HostCallUnderNet(player, 600000) {}
};

// While it lives, the net of `player` falls due at the first look of the loop named `loop`
// (WorkMeter::Loop), whatever its clock says: a test shows that this very loop looks at the net,
// and where a stop there leaves things, on any machine and in any build.
class StopAtLoop {
public:
    StopAtLoop(lqCore* player, const char* loop) : StopAtLoop(&player->runtime, loop) {}
    // The same for a runtime of its own (a test of the runtime alone).
    StopAtLoop(ScriptRuntime* runtime, const char* loop) : runtime_(runtime) {
        script_runtime_stop_at_loop(runtime_, loop);
    }
    ~StopAtLoop() { script_runtime_stop_at_loop(runtime_, nullptr); }
    StopAtLoop(const StopAtLoop&) = delete;
    StopAtLoop& operator=(const StopAtLoop&) = delete;
    // Whether the net stopped the player at a look of `loop`.
    bool stopped_there(const char* loop) const {
        return runtime_->aborted != 0 && runtime_->stopped_by == SCRIPT_LIMIT_CPU_TIME &&
               runtime_->stopped_loop != nullptr && std::strcmp(runtime_->stopped_loop, loop) == 0;
    }

private:
    ScriptRuntime* runtime_;
};

}  // namespace fixture
