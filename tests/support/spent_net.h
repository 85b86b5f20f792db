// A host call of a player whose CPU-time net is already spent, for tests of loops that look at the
// net: the first look of such a loop stops it, on any machine, and no verdict depends on speed;
// and a host call under a long net in which the net falls due at one named loop (StopAtLoop).
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/script_runtime.h"
#include "support/content_player.h"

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
// (WorkMeter::Loop) after `passes` of its looks went by, whatever its clock says: a test shows that
// this very loop looks at the net, and what a stop there (at its start, or well inside it) leaves,
// on any machine and in any build. A loop looks at its first step, then every few steps.
class StopAtLoop {
public:
    StopAtLoop(lqCore* player, const char* loop, uint32_t passes = 0) : StopAtLoop(&player->runtime, loop, passes) {}
    // The same for a runtime of its own (a test of the runtime alone).
    StopAtLoop(ScriptRuntime* runtime, const char* loop, uint32_t passes = 0) : runtime_(runtime) {
        script_runtime_stop_at_loop(runtime_, loop, passes);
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

// While it lives, the host calls of `p` run under a net of `net_ms` counted from the moment the
// content traces `text`, not from the call's start: what a frame step spends before its script
// reaches the call under test (the frame's own work, fresh pages faulted in on a loaded machine)
// is not the call's, so a test of a call far past the net stops inside that call and nowhere
// before it. The hook on the host's debug lines is the object's while it lives.
class NetFromTrace {
public:
    NetFromTrace(ContentPlayer& p, const char* text, uint32_t net_ms, uint32_t work = 0) : host_(p.host()) {
        ScriptRuntime* runtime = &p.player()->runtime;
        px_player_set_host_call_limits(p.player(), work, 600000);
        const std::string line = std::string("<Trace> ") + text;
        host_.on_debug([runtime, line, net_ms](const std::string& said) {
            if (said != line) return;
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            const uint64_t now = static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
            runtime->host_cpu_deadline_ns = now + uint64_t{net_ms} * 1000000u;
        });
    }
    ~NetFromTrace() { host_.on_debug(nullptr); }
    NetFromTrace(const NetFromTrace&) = delete;
    NetFromTrace& operator=(const NetFromTrace&) = delete;

private:
    FakeHost& host_;
};

}  // namespace fixture
