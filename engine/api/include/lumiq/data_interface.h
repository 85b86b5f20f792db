// The data-interface callbacks: how the script function "pellux_DataInterface" reaches the host
// application's data. The application installs one record of callbacks on its host
// (CLumiqHalWin32::SetFlashDataInterfaceCBs); the native turns every read, write and delete
// request of the content into calls of these entries with dotted path texts, for example
// "SubwayClass.StationList_F.3.station_name". Paths belong to the application; the engine only
// builds them from what the content passes.
//
// Texts in both directions are code page 949 byte strings ending in a zero byte, unless the
// content reads a field with type letter '2', in which case the value buffer holds UTF-16.
// Numbers go into the value buffer as 32-bit little-endian integers. The callbacks run inside an
// engine call with the engine lock held; they must not call the native again before returning,
// because its work buffers are shared.
#pragma once

#include <cstdint>

struct lqCore;

// What a get callback may hand back to have run once the native has used the value buffer
// (for a value the callback allocated). The native zeroes the record before each call and calls
// `release(argument)` afterwards when `release` is set.
struct FlashDataRelease {
    void (*release)(void* argument);
    void* argument;
};

// Room the native offers to get: its byte buffer, and its UTF-16 buffer (524 units) for fields
// read with type letter '2'. Capacities count bytes, the terminating zero included.
inline constexpr int kFlashDataValueCapacity = 2096;
inline constexpr int kFlashDataWideCapacity = 1048;

// Writes one value for `path` into `buffer` (at most `capacity` bytes).
typedef int (*FlashDataGetFunc)(lqCore* player, const char* path, void* buffer, int capacity,
                                FlashDataRelease* release);
// Stores `length` bytes of `value` (a code page 949 text, zero-ended beyond `length`).
typedef int (*FlashDataSetFunc)(lqCore* player, const char* path, const char* value, int length);
// Number of records under `path`.
typedef int (*FlashDataCountFunc)(lqCore* player, const char* path);
// Deletes what `path` names.
typedef int (*FlashDataDeleteFunc)(lqCore* player, const char* path);
// Reports the kind of a writable property into *kind; the native writes a field only when this
// answers and reports 0 or 1.
typedef int (*FlashDataKindFunc)(lqCore* player, const char* path, int* kind);

// The five entries in the order the device's host took them. Any entry may be null: the native
// then skips that part of a request (a read answers cleared values, a delete does nothing).
// The record is borrowed by the host and must outlive it.
struct FlashDataInterfaceCallbacks {
    FlashDataGetFunc get;
    FlashDataSetFunc set;
    FlashDataCountFunc count;
    FlashDataDeleteFunc remove;  // "delete"
    FlashDataKindFunc kind;
};
