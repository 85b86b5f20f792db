// A host for runtime tests: hands out memory from the C heap and records every call, can refuse
// allocations, and has a clock the test sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/host_seam.h"

struct EngineHeap;

class FakeHost {
public:
    FakeHost();
    ~FakeHost();  // frees whatever is still live, after the test had its chance to check
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Seam whose context is this host.
    const HostSeam* seam() const { return &seam_; }

    // Allocation control: refuse every request, or those above a size.
    void refuse_all(bool refuse) { refuse_all_ = refuse; }
    void refuse_above(size_t size) { refuse_above_ = size; }

    // Clock.
    void set_time(uint32_t ms) { now_ms_ = ms; }

    // Answer the notify entry gives for a code (0 unless set, as the device host answers).
    void set_notify_answer(int32_t code, int32_t answer) { notify_answers_[code] = answer; }

    // The seam's inflate entry is a real one-shot zlib inflate.
    size_t inflate_calls() const { return inflate_calls_; }

    // What happened, in order: "alloc <size>", "refused <size>", "free <size>", "notify <code>",
    // plus anything the test adds with log() (hooks record themselves there).
    const std::vector<std::string>& events() const { return events_; }
    void log(const std::string& event) { events_.push_back(event); }
    void clear_events() { events_.clear(); }

    size_t alloc_count() const { return alloc_count_; }
    size_t free_count() const { return free_count_; }
    size_t live_blocks() const { return live_.size(); }
    size_t live_bytes() const;
    std::vector<size_t> live_sizes() const;
    const std::vector<std::pair<int32_t, intptr_t>>& notifications() const { return notifications_; }
    const std::vector<std::string>& debug_lines() const { return debug_lines_; }
    // Called with each debug line after it is recorded, as a host's own output would take its time.
    void on_debug(std::function<void(const std::string&)> hook) { debug_hook_ = std::move(hook); }

    // Installs the seam as the heap's segment hooks (context = the seam), as the player does.
    void attach_segment_hooks(EngineHeap* heap) const;

private:
    static void* do_alloc(void* context, size_t size);
    static void do_free(void* context, void* block);
    static uint32_t do_time(void* context);
    static int32_t do_notify(void* context, int32_t code, intptr_t argument);
    static void do_debug(void* context, const char* text);
    static int32_t do_inflate(void* context, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                              uint32_t* destination_length);

    HostSeam seam_{};
    bool refuse_all_ = false;
    size_t refuse_above_ = SIZE_MAX;
    uint32_t now_ms_ = 0;
    std::map<int32_t, int32_t> notify_answers_;
    size_t inflate_calls_ = 0;
    size_t alloc_count_ = 0;
    size_t free_count_ = 0;
    std::map<void*, size_t> live_;
    std::vector<std::string> events_;
    std::vector<std::pair<int32_t, intptr_t>> notifications_;
    std::vector<std::string> debug_lines_;
    std::function<void(const std::string&)> debug_hook_;
};
