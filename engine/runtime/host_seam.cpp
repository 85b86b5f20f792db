/*
 * Forwards each call to the matching HostSeam entry, passing the seam's context first. A null
 * seam, an absent entry or a null out-record makes the call do nothing or return 0, so callers
 * need no checks of their own. The two segment adapters let the engine heap use the host's memory
 * entries as its request and release hooks.
 */
#include "runtime/host_seam.h"

void* host_seam_alloc(const HostSeam* seam, size_t size) {
    if (seam == nullptr || seam->memory_alloc == nullptr) {
        return nullptr;
    }
    return seam->memory_alloc(seam->context, size);
}

void host_seam_free(const HostSeam* seam, void* block) {
    if (seam == nullptr || seam->memory_free == nullptr || block == nullptr) {
        return;
    }
    seam->memory_free(seam->context, block);
}

uint32_t host_seam_time_ms(const HostSeam* seam) {
    if (seam == nullptr || seam->time_get_ms == nullptr) {
        return 0;
    }
    // A host tick of 0x80000005 comes back as 5, so engine time restarts from 0 where bit 31 would
    // be set.
    return seam->time_get_ms(seam->context) & 0x7FFFFFFFu;
}

int32_t host_seam_notify(const HostSeam* seam, int32_t code, intptr_t argument) {
    if (seam == nullptr || seam->notify == nullptr) {
        return 0;
    }
    return seam->notify(seam->context, code, argument);
}

void host_seam_debug_out(const HostSeam* seam, const char* text) {
    if (seam == nullptr || seam->debug_out == nullptr || text == nullptr) {
        return;
    }
    seam->debug_out(seam->context, text);
}

int32_t host_seam_inflate(const HostSeam* seam, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                          uint32_t* destination_length) {
    // Only destination_length is checked, since it carries the room in; source and destination go
    // to the host unchecked.
    if (seam == nullptr || seam->inflate == nullptr || destination_length == nullptr) {
        return 0;
    }
    return seam->inflate(seam->context, source, source_length, destination, destination_length);
}

int32_t host_seam_decode_image(const HostSeam* seam, const _lqImageData* request, _lqDecodedImage* image) {
    if (seam == nullptr || seam->decode_image == nullptr || request == nullptr || image == nullptr) {
        return 0;
    }
    return seam->decode_image(seam->context, request, image);
}

void host_seam_get_date(const HostSeam* seam, HostDate* date) {
    if (seam == nullptr || seam->time_get_date == nullptr || date == nullptr) {
        return;
    }
    seam->time_get_date(seam->context, date);
}

// A null answer, from the host or an absent seam, reaches the heap as a failed request.
void* host_seam_segment_request(void* seam, size_t size, uint32_t /*budget*/) {
    return host_seam_alloc(static_cast<const HostSeam*>(seam), size);
}

void host_seam_segment_release(void* seam, void* base) { host_seam_free(static_cast<const HostSeam*>(seam), base); }
