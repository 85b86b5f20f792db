// The script functions CLumiqHalWin32 defines on the content's _global after an open: the data
// interface, and the shared-bitmap pair.
#include <cstring>
#include <string>

#include "api/data_interface_native.h"
#include "api/hal_win32_state.h"
#include "lumiq/codepage.h"
#include "lumiq/hal_win32.h"
#include "lumiq/pxs.h"
#include "platform/utf.h"
#include "player/player.h"
#include "runtime/script_object.h"
#include "runtime/version_profile.h"

// Takes the engine lock, bounded by kEngineLockTimeoutMs; when it cannot be had, nothing is
// defined. Both the defined function object and the global are unreferenced once the definition is
// made.
void CLumiqHalWin32::DefineDataInterface() {
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return;
    if (PXSObject* global = PXS_GetGlobalObject(m_engine)) {
        PXSObject_unref(PXS_DefineFunction(m_engine, global, kDataInterfaceFunctionName, data_interface_call));
        PXSObject_unref(global);
    }
    ReleaseAccessRightToEngine();
}

// --- Shared bitmaps -------------------------------------------------------------------------------------
//
// Content shares BitmapData pixels with the host under a name. The natives find their list
// through the player's own host (never a process-wide pointer), and the entries hold references
// into the player, so they go before the player does.

struct SharedBitmapNatives {
    // The host is reached through the player's host_data; a null player or a host that is not a
    // CLumiqHalWin32 gives no state, and the natives then answer false.
    static CLumiqHalWin32::State* state_of(lqCore* player) {
        auto* host =
            player != nullptr ? dynamic_cast<CLumiqHalWin32*>(static_cast<CLumiqHal*>(player->host_data)) : nullptr;
        return host != nullptr ? host->m_state : nullptr;
    }

    // The name argument as UTF-16: script strings are UTF-8 from version 6 on, else code page 949.
    static bool name_of(lqCore* player, const PXSValue* value, std::u16string* name) {
        // A value without string text refuses the call.
        const char* text = PXSValue_getString(value);
        if (text == nullptr) return false;
        // The profile's PROFILE_UTF8 flag picks the decoding. A code page byte never becomes more
        // than one UTF-16 unit, so strlen plus one units hold the whole conversion.
        if ((player->context.profile.flags & PROFILE_UTF8) != 0) {
            *name = platform::utf8_to_utf16(text);
        } else {
            std::u16string wide(std::strlen(text) + 1, u'\0');
            const int n = MultiByte2WideChar(text, -1, wide.data(), static_cast<int>(wide.size()));
            wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
            *name = std::move(wide);
        }
        return true;
    }

    // Only the first matching entry is removed, and its reference is released before it leaves the
    // list. Because share removes a name before adding it, there is never a second one.
    static bool remove(CLumiqHalWin32::State* state, const std::u16string& name) {
        for (auto it = state->shared.begin(); it != state->shared.end(); ++it) {
            if (it->name != name) continue;
            object_release(it->object);
            state->shared.erase(it);
            return true;
        }
        return false;
    }

    // The result is set to false first, so each early return answers false. The call needs exactly
    // two arguments: a BitmapData, then a name. Sharing a name again replaces the old entry and
    // releases its reference. The entry is kept even when its pixels are null, but the call then
    // answers false.
    static void share(lqCore* player, PXSObject*, int32_t count, PXSValue* values, PXSValue* result) {
        PXSValue_setBoolean(result, false);
        CLumiqHalWin32::State* state = state_of(player);
        std::u16string name;
        if (state == nullptr || count != 2 || PXS_IsObjectBitmapData(PXSValue_getObject(&values[0])) == 0 ||
            !name_of(player, &values[1], &name)) {
            return;
        }
        PXSObject* object = PXSValue_getObject(&values[0]);
        remove(state, name);
        SharedBitmapEntry entry{name, {}, reinterpret_cast<ScriptObject*>(object)};
        PXSBitmapData_getBitmap(object, &entry.bitmap);
        PXSObject_ref(object);
        state->shared.push_back(std::move(entry));
        PXSValue_setBoolean(result, state->shared.back().bitmap.pixels != nullptr);
    }

    // Answers true only when exactly one argument names a listed entry.
    static void unshare(lqCore* player, PXSObject*, int32_t count, PXSValue* values, PXSValue* result) {
        PXSValue_setBoolean(result, false);
        CLumiqHalWin32::State* state = state_of(player);
        std::u16string name;
        if (state == nullptr || count != 1 || !name_of(player, &values[0], &name)) return;
        PXSValue_setBoolean(result, remove(state, name));
    }
};

// shared_prepared is set before the content and lock checks, so InvalidateBitmap accepts names
// even when this returns 0 because nothing was loaded yet or the lock timed out.
int32_t CLumiqHalWin32::PrepareSharingBitmap() {
    m_state->shared_prepared = true;
    if (!IsContentLoaded()) return 0;
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return 0;
    PXSObject* global = PXS_GetGlobalObject(m_engine);
    if (global != nullptr) {
        PXSObject_unref(PXS_DefineFunction(m_engine, global, "ShareBitmapData", SharedBitmapNatives::share));
        PXSObject_unref(PXS_DefineFunction(m_engine, global, "UnshareBitmapData", SharedBitmapNatives::unshare));
        PXSObject_unref(global);
    }
    ReleaseAccessRightToEngine();
    return global != nullptr ? 1 : 0;
}

// Returns a pointer into the shared vector, which stays valid only until an entry is added or
// removed. Names are compared as whole null-terminated strings.
const _PXSBitmap* CLumiqHalWin32::GetTransferBitmap(const char16_t* name) {
    if (name == nullptr) return nullptr;
    for (SharedBitmapEntry& entry : m_state->shared) {
        if (entry.name != name) continue;
        // Read afresh: content may have disposed the bitmap since it shared it, and its old pixel
        // pointer would then lead the host into freed memory.
        PXSBitmapData_getBitmap(reinterpret_cast<PXSObject*>(entry.object), &entry.bitmap);
        return entry.bitmap.pixels != nullptr ? &entry.bitmap : nullptr;
    }
    return nullptr;
}

// Answers LQ_RESULT_BAD_ARGUMENT before PrepareSharingBitmap or for an unknown name, and
// LQ_RESULT_BUSY when the lock times out. The player is woken from its idle pause before the lock
// is sought.
_lqResult CLumiqHalWin32::InvalidateBitmap(const char16_t* name) {
    if (!m_state->shared_prepared) return LQ_RESULT_BAD_ARGUMENT;
    WakeUpFromIdlePause();
    if (!GetAccessRightToEngine(kEngineLockTimeoutMs)) return LQ_RESULT_BUSY;
    _lqResult result = LQ_RESULT_BAD_ARGUMENT;
    for (const SharedBitmapEntry& entry : m_state->shared) {
        if (name == nullptr || entry.name != name || entry.object == nullptr) continue;
        PXSBitmapData_invalidate(reinterpret_cast<PXSObject*>(entry.object));
        result = LQ_RESULT_OK;
        break;
    }
    ReleaseAccessRightToEngine();
    return result;
}

// Drops the one reference each entry holds and empties the list. This must run while the player
// still exists.
void CLumiqHalWin32::ReleaseSharedBitmaps() {
    for (SharedBitmapEntry& entry : m_state->shared) object_release(entry.object);
    m_state->shared.clear();
}
