// The look at the CPU-time net of a loop whose cost grows with its data, made while the loop runs
// rather than after it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/script_runtime.h"

// Counts a loop's steps toward the stride between two looks at the thread's CPU clock
// (script_clock_steps), charging nothing: the host call's bound counts the interpreter's actions
// only. The stride follows the time a stride takes, so a loop over huge data, or one whose every
// step is long (a paragraph laid out, a glyph drawn), ends within a few milliseconds of the net,
// marking the player aborted (-19), and ends at once when the player is aborted. A step costs an
// addition and a comparison; every kStepsPerLook of them go to the stride at once.
class WorkMeter {
public:
    explicit WorkMeter(ScriptRuntime* runtime, const char* loop = nullptr) : runtime_(runtime) { enter(loop); }
    WorkMeter(const WorkMeter&) = delete;
    WorkMeter& operator=(const WorkMeter&) = delete;
    // One step of the loop, or `steps` of them (the elements one step walks; never fewer than
    // one): false once the loop must end (the player is aborted, or the host call has used its CPU
    // time).
    bool step(size_t steps = 1) {
        const uint64_t count = uint64_t{steps_} + (steps != 0 ? steps : 1);
        if (count < kStepsPerLook) {
            steps_ = static_cast<uint32_t>(count);
            return true;
        }
        steps_ = 0;
        return !script_clock_steps(runtime_, count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count), loop_);
    }
    // Whether the loop must end now, without counting a step: the player is aborted (by the net
    // or anything else).
    bool stopped() const { return runtime_ != nullptr && runtime_->aborted != 0; }

    // Whether a walk over a text may read on past its byte `at` (counted from where the walk
    // started): every kTextBytesPerStep bytes are one step of `meter` (null: not counted).
    static bool text_goes_on(WorkMeter* meter, size_t at) {
        return meter == nullptr || at % kTextBytesPerStep != 0 || meter->step();
    }

    // A pass over bytes at the speed of memory (a copy, a fold, a scan): `chunk(from, to)` runs over
    // [0, total) a piece at a time, each piece a step of `meter` (null: the whole in one piece).
    // False once the pass must end, `chunk` having run over a part only: the caller keeps nothing
    // the pass made.
    template <typename Chunk>
    static bool pass(WorkMeter* meter, size_t total, Chunk&& chunk) {
        if (meter == nullptr) {
            if (total != 0) chunk(size_t{0}, total);
            return true;
        }
        for (size_t from = 0; from < total; from += kPassBytesPerStep) {
            if (!meter->step()) return false;
            chunk(from, total - from < kPassBytesPerStep ? total : from + kPassBytesPerStep);
        }
        return true;
    }
    // The copy of `count` bytes as such a pass.
    static bool copy(WorkMeter* meter, char* to, const char* from, size_t count) {
        return pass(meter, count, [&](size_t a, size_t b) { std::memcpy(to + a, from + a, b - a); });
    }
    // Bytes a pass at the speed of memory goes through in about a plain action's time or less.
    static constexpr size_t kPassBytesPerStep = 4096;

    // The loop a meter's steps are counted in while it lives: its name is what a stop by the net
    // reports (ScriptRuntime::stopped_loop), and a test can have the net fall due at the first
    // look of one named loop (script_runtime_stop_at_loop), so each loop's look is shown where it
    // is. Loops nest; a null meter names nothing.
    class Loop {
    public:
        Loop(WorkMeter* meter, const char* name) : meter_(meter), outer_(meter != nullptr ? meter->loop_ : nullptr) {
            if (meter_ != nullptr) meter_->enter(name);
        }
        ~Loop() {
            if (meter_ != nullptr) meter_->loop_ = outer_;
        }
        Loop(const Loop&) = delete;
        Loop& operator=(const Loop&) = delete;

    private:
        WorkMeter* meter_;
        const char* outer_;
    };

private:
    // Names the loop counted from here on; the loop a test stops at looks at its first step.
    void enter(const char* loop) {
        loop_ = loop;
        if (loop != nullptr && runtime_ != nullptr && runtime_->stop_at_loop != nullptr) steps_ = kStepsPerLook;
    }
    // Bytes of a text read a byte at a time (a number's digits) in about a plain action's time.
    static constexpr size_t kTextBytesPerStep = 16;
    // Steps handed to the clock's stride at once: few enough that a loop whose every step is long
    // is still seen soon after the limit.
    static constexpr uint32_t kStepsPerLook = 16;
    ScriptRuntime* runtime_;
    const char* loop_ = nullptr;
    uint32_t steps_ = 0;
};

// The looks of a pass at the speed of memory over a text whose end it does not know yet, going by
// characters of one or more bytes: a step of the meter (null: none) each time the pass has gone
// WorkMeter::kPassBytesPerStep bytes past its last look.
class PassLook {
public:
    explicit PassLook(WorkMeter* meter) : meter_(meter) {}
    // Whether the pass may read on from its byte `at` (counted from where it started, never less
    // than at the last call).
    bool goes_on(size_t at) {
        if (meter_ == nullptr || at < next_) return true;
        next_ = at + WorkMeter::kPassBytesPerStep;
        return meter_->step();
    }

private:
    WorkMeter* meter_;
    size_t next_ = 0;
};
