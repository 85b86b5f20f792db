// The private state of CLumiqHalWin32 that its source files share: the canvas, the engine lock,
// the data folder and the shared-bitmap list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lumiq/hal_win32.h"
#include "platform/canvas.h"
#include "runtime/script_runtime.h"

struct ScriptObject;

struct SharedBitmapEntry {
    std::u16string name;
    _PXSBitmap bitmap;
    ScriptObject* object;  // the BitmapData; one reference while the entry exists
};

struct CLumiqHalWin32::State {
    platform::CanvasBuffer565 canvas;
    std::recursive_timed_mutex lock;
    int32_t lock_depth = 0;  // takes of the lock not yet released (one thread owns them all)
    std::filesystem::path data_folder;
    // The data files of the folder, counted at the first save and kept by every save after it (the
    // folder is the program's own): a save the store has no room for is then refused without
    // another look through the folder, so content that has thousands of shared objects refused,
    // in a loop or as the player closes, costs a few calls each.
    struct DataStoreTally {
        bool counted = false;
        uintmax_t files = 0;
        uintmax_t bytes = 0;
    } data_tally;
    std::vector<SharedBitmapEntry> shared;
    bool shared_prepared = false;
    uint32_t host_call_work = 0;  // 0: the engine's own bound
    uint32_t host_call_cpu_ms = SCRIPT_HOST_CALL_CPU_MS;
};

// Idle timer identifier: distinct from the engine timer's, which is the host's own address.
inline uintptr_t hal_win32_engine_timer_id(const CLumiqHalWin32* host) { return reinterpret_cast<uintptr_t>(host); }
inline uintptr_t hal_win32_idle_timer_id(const CLumiqHalWin32* host) { return reinterpret_cast<uintptr_t>(host) + 1; }
