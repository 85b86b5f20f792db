// The work of a native loop whose cost grows with its data, charged while the loop runs rather
// than after it returns.
#pragma once

#include <cstddef>

#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"

// Adds up the units a loop walks (runtime_charge_work's units) and, once a batch of them is
// done, takes them off the host call's bound and looks at the host call's stop
// (script_work_stop): the clock is read on the interpreter's stride of work, so a loop over huge
// data ends within about a millisecond of the bound or the CPU-time net, marking the player
// aborted (-19). A batch is 256 actions' worth, of the loop's own units or of work its steps
// charged meanwhile. Its steps count too, whatever their units: every few of them go to the
// stride between two looks at the clock (script_clock_steps), so a loop whose steps are charged
// lightly or not at all, or that runs outside any script, still ends within a few milliseconds of
// the net, and ends at once when the player is aborted. A step costs an addition and three
// comparisons. What is left when the meter goes is charged then.
class WorkMeter {
public:
    explicit WorkMeter(ScriptRuntime* runtime) : runtime_(runtime) {}
    ~WorkMeter() { charge(work_); }
    WorkMeter(const WorkMeter&) = delete;
    WorkMeter& operator=(const WorkMeter&) = delete;
    // Adds `units` of work; false once the loop must end (the player is aborted).
    bool add(size_t units) {
        work_ += units;
        if (++steps_ == kStepsPerLook) {
            steps_ = 0;
            if (script_clock_steps(runtime_, kStepsPerLook)) return false;
        }
        if (work_ < kBatch && owed() < kOwedBatch) return true;
        return !stopped();
    }
    // One step of a loop whose cost grows with its data, or `steps` of them: counted toward the
    // stride between two looks at the thread's CPU clock, charging nothing. False once the loop
    // must end (the player is aborted, or the host call has used its CPU time).
    bool step(uint32_t steps = 1) {
        steps_ += steps;
        if (steps_ < kStepsPerLook) return true;
        const uint32_t due = steps_;
        steps_ = 0;
        return !script_clock_steps(runtime_, due);
    }
    // Charges the whole actions' worth added so far and looks at the stop: true when the loop
    // must end.
    bool stopped() {
        charge(work_ - work_ % RUNTIME_WORK_PER_ACTION);
        return script_work_stop(runtime_);
    }

private:
    // Steps handed to the clock's stride at once: few enough that a loop whose every step is long
    // (a paragraph laid out, a glyph drawn) is still seen soon after the limit.
    static constexpr uint32_t kStepsPerLook = 16;
    static constexpr size_t kBatch = size_t{256} * RUNTIME_WORK_PER_ACTION;
    // The same batch in units of the host call's bound, which work_owed counts.
    static constexpr size_t kOwedBatch = size_t{256} * RUNTIME_CHARGE_UNITS;
    // Units of the bound that work done inside the loop's steps charged elsewhere (a conversion
    // that runs a native of its own): it brings the look as the loop's own work does.
    uint32_t owed() const { return runtime_ != nullptr ? runtime_->context->work_owed : 0; }
    void charge(size_t units) {
        if (runtime_ != nullptr) runtime_charge_work(runtime_->context, units);
        work_ -= units;
    }
    ScriptRuntime* runtime_;
    size_t work_ = 0;
    uint32_t steps_ = 0;
};
