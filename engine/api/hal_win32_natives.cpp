// The script functions CLumiqHalWin32 defines on the content's _global after an open: the data
// interface, and the shared-bitmap pair.
#include "api/data_interface_native.h"
#include "api/hal_win32_state.h"
#include "lumiq/hal_win32.h"
#include "lumiq/pxs.h"
#include "player/player.h"
#include "runtime/member_access.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"

void CLumiqHalWin32::DefineDataInterface() {
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return;
    if (PXSObject* global = PXS_GetGlobalObject(m_engine)) {
        PXSObject_unref(PXS_DefineFunction(m_engine, global, kDataInterfaceFunctionName, data_interface_call));
        PXSObject_unref(global);
    }
    ReleaseAccessRightToEngine();
}

// --- Shared bitmaps -------------------------------------------------------------------------------------

int32_t CLumiqHalWin32::PrepareSharingBitmap() {
    m_state->shared_prepared = true;
    if (!IsContentLoaded()) return 0;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return 0;
    // The natives need the BitmapData class's pixel store, which content cannot reach yet: the
    // list stays empty and nothing is defined.
    ReleaseAccessRightToEngine();
    return 1;
}

const _PXSBitmap* CLumiqHalWin32::GetTransferBitmap(const char16_t* name) {
    if (name == nullptr) return nullptr;
    for (const SharedBitmapEntry& entry : m_state->shared) {
        if (entry.name == name) return &entry.bitmap;
    }
    return nullptr;
}

_lqResult CLumiqHalWin32::InvalidateBitmap(const char16_t* name) {
    if (!m_state->shared_prepared) return LQ_RESULT_BAD_ARGUMENT;
    WakeUpFromIdlePause();
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    const bool found = GetTransferBitmap(name) != nullptr;
    ReleaseAccessRightToEngine();
    return found ? LQ_RESULT_OK : LQ_RESULT_BAD_ARGUMENT;
}

void CLumiqHalWin32::ReleaseSharedBitmaps() {
    // The entries hold references into the player: they go before it does.
    for (SharedBitmapEntry& entry : m_state->shared) object_release(entry.object);
    m_state->shared.clear();
}
