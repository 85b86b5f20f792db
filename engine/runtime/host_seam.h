// The runtime's narrow view of its host: memory, clock, notification and debug output.
//
// The runtime never calls the host class directly. Whoever creates a player fills one HostSeam
// (the host shims do so from the host table or the older callback table) and the runtime context
// borrows it for the player's lifetime. Every entry may be absent; the helpers below then behave
// as the host contract says an absent operation does (nothing happens, a read answers 0).
#pragma once

#include <cstddef>
#include <cstdint>

// A local date and time as the host contract exchanges it (the `_lqDate` record): month counted
// from 1, day of week 0 = Sunday.
struct HostDate {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t day_of_week;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(HostDate) == 10, "HostDate crosses the host boundary with the contract's layout");

struct _lqDecodedImage;
struct _lqImageData;

struct HostSeam {
    void* context;  // first argument of every entry (the host object or the player)
    void* (*memory_alloc)(void* context, size_t size);
    void (*memory_free)(void* context, void* block);
    uint32_t (*time_get_ms)(void* context);
    int32_t (*notify)(void* context, int32_t code, intptr_t argument);
    void (*debug_out)(void* context, const char* text);
    // Fills the record with the local date and time; absent, the record stays as the caller
    // prepared it.
    void (*time_get_date)(void* context, HostDate* date);
    // Locale texts of a date (long form when long_form is 1) and of a time of day: the host
    // stores a zero-ended text it allocated with memory_alloc in *text, or leaves it null; the
    // engine gives the text back through memory_free.
    int32_t (*locale_date)(void* context, const HostDate* date, int32_t long_form, char** text);
    int32_t (*locale_time)(void* context, const HostDate* date, char** text);
    // One-shot zlib inflate of a whole stream: *destination_length holds the room on entry and the
    // bytes produced on return; nonzero on success. Callers compare the produced length with the
    // size they expect.
    int32_t (*inflate)(void* context, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                       uint32_t* destination_length);
    // The host's image decoder (the contract's request and answer records); nonzero on success.
    int32_t (*decode_image)(void* context, const _lqImageData* request, _lqDecodedImage* image);
};

// Notification codes the runtime and the player core send (host contract).
enum HostNotifyCode : int32_t {
    HOST_NOTIFY_HAND_CURSOR_ON = 1,
    HOST_NOTIFY_HAND_CURSOR_OFF = 2,
    HOST_NOTIFY_ABORTED = 4,
    HOST_NOTIFY_BITMAP_OUT_OF_MEMORY = 5,
    HOST_NOTIFY_MAY_CONTINUE = 6,
};

// A null seam or an absent entry yields null / nothing.
void* host_seam_alloc(const HostSeam* seam, size_t size);
void host_seam_free(const HostSeam* seam, void* block);

// Millisecond tick count with bit 31 cleared, so differences of engine times stay non-negative
// as signed values; 0 without a clock.
uint32_t host_seam_time_ms(const HostSeam* seam);

// The host's answer, 0 without a notify entry.
int32_t host_seam_notify(const HostSeam* seam, int32_t code, intptr_t argument);

void host_seam_debug_out(const HostSeam* seam, const char* text);

// The host's inflate; 0 (failure, nothing produced) without an inflate entry.
int32_t host_seam_inflate(const HostSeam* seam, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                          uint32_t* destination_length);

// The host's image decoder; 0 (failure, nothing allocated) without a decode entry.
int32_t host_seam_decode_image(const HostSeam* seam, const _lqImageData* request, _lqDecodedImage* image);

// Local date and time from the host; the record is left as it is without a date entry.
void host_seam_get_date(const HostSeam* seam, HostDate* date);

// Adapters with the engine heap's hook shapes (context = the HostSeam). The heap's budget
// argument is not passed on: the host allocates what it is asked for.
void* host_seam_segment_request(void* seam, size_t size, uint32_t budget);
void host_seam_segment_release(void* seam, void* base);
