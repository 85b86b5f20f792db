/*
 * Implements the test host behind a HostSeam. The constructor points each seam entry at a static
 * trampoline that casts the context back to this host, so the object must not move, and copying is
 * deleted for that reason. Each allocation, refusal, free and notify is appended to events_ in
 * call order. live_ maps every block still out to its requested size.
 */
#include "support/fake_host.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "runtime/heap.h"

FakeHost::FakeHost() {
    seam_.context = this;
    seam_.memory_alloc = &FakeHost::do_alloc;
    seam_.memory_free = &FakeHost::do_free;
    seam_.time_get_ms = &FakeHost::do_time;
    seam_.notify = &FakeHost::do_notify;
    seam_.debug_out = &FakeHost::do_debug;
    seam_.inflate = &FakeHost::do_inflate;
}

FakeHost::~FakeHost() {
    // Blocks the tested code never freed are released here without any report; tests check
    // live_blocks() before this point.
    for (auto& [block, size] : live_) {
        std::free(block);
    }
}

size_t FakeHost::live_bytes() const {
    size_t total = 0;
    for (const auto& entry : live_) {
        total += entry.second;
    }
    return total;
}

std::vector<size_t> FakeHost::live_sizes() const {
    std::vector<size_t> sizes;
    // The sizes come out in block-address order, the map's key order, and not in allocation order.
    for (const auto& entry : live_) {
        sizes.push_back(entry.second);
    }
    return sizes;
}

void FakeHost::attach_segment_hooks(EngineHeap* heap) const {
    // The heap takes a non-const context, so the cast is needed; the hooks receive the seam, not
    // this host.
    heap->hook_context = const_cast<HostSeam*>(&seam_);
    heap->segment_request_hook = &host_seam_segment_request;
    heap->segment_release_hook = &host_seam_segment_release;
}

void* FakeHost::do_alloc(void* context, size_t size) {
    auto* self = static_cast<FakeHost*>(context);
    // After refuse_above(64), a 65-byte request is logged as "refused 65" and gets null, while a
    // 64-byte request succeeds.
    if (self->refuse_all_ || size > self->refuse_above_) {
        self->events_.push_back("refused " + std::to_string(size));
        return nullptr;
    }
    // A zero-byte request gets a one-byte block but is recorded as size 0, so live_bytes() does
    // not count it.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        return nullptr;
    }
    self->live_[block] = size;
    self->alloc_count_ += 1;
    self->events_.push_back("alloc " + std::to_string(size));
    return block;
}

void FakeHost::do_free(void* context, void* block) {
    auto* self = static_cast<FakeHost*>(context);
    auto it = self->live_.find(block);
    // Only non-null blocks ever enter live_, so freeing null, or freeing the same block twice, is
    // reported as a failure.
    if (it == self->live_.end()) {
        ADD_FAILURE() << "host asked to free a block it never handed out: " << block;
        return;
    }
    self->events_.push_back("free " + std::to_string(it->second));
    // Wiped before it goes, so that anything still reading the block (code a function kept
    // borrowing from an unloaded movie) reads zeros in every build, not only under the sanitizers.
    std::memset(block, 0, it->second);
    self->live_.erase(it);
    self->free_count_ += 1;
    std::free(block);
}

uint32_t FakeHost::do_time(void* context) { return static_cast<FakeHost*>(context)->now_ms_; }

int32_t FakeHost::do_notify(void* context, int32_t code, intptr_t argument) {
    auto* self = static_cast<FakeHost*>(context);
    self->notifications_.emplace_back(code, argument);
    self->events_.push_back("notify " + std::to_string(code));
    auto it = self->notify_answers_.find(code);
    return it == self->notify_answers_.end() ? 0 : it->second;
}

// Succeeds only when the whole stream ended inside the room given: a stream that would produce
// more than the room is a failure, as the host contract's one-shot inflate reports it.
int32_t FakeHost::do_inflate(void* context, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                             uint32_t* destination_length) {
    auto* self = static_cast<FakeHost*>(context);
    self->inflate_calls_ += 1;
    z_stream z{};
    // The call is already counted; if init fails, 0 is returned and the length is left untouched.
    if (inflateInit(&z) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(source);
    z.avail_in = source_length;
    z.next_out = destination;
    z.avail_out = *destination_length;
    // One Z_FINISH call: if the room fills before the stream ends, the result is not Z_STREAM_END,
    // and the number of bytes produced so far is still written back.
    const int rc = inflate(&z, Z_FINISH);
    *destination_length = static_cast<uint32_t>(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? 1 : 0;
}

void FakeHost::do_debug(void* context, const char* text) {
    FakeHost* host = static_cast<FakeHost*>(context);
    host->debug_lines_.emplace_back(text);
    // The hook runs after the line is stored, and it receives the stored copy.
    if (host->debug_hook_) host->debug_hook_(host->debug_lines_.back());
}
