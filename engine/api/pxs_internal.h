// What the extension API's source files share: the casts between the public handles and the
// engine's records, and the player an object belongs to.
#pragma once

#include "lumiq/pxs.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"

namespace pxs_internal {

inline ScriptValue* sv(PXSValue* v) { return reinterpret_cast<ScriptValue*>(v); }
inline const ScriptValue* sv(const PXSValue* v) { return reinterpret_cast<const ScriptValue*>(v); }
inline ScriptObject* so(PXSObject* o) { return reinterpret_cast<ScriptObject*>(o); }
inline PXSObject* px(ScriptObject* o) { return reinterpret_cast<PXSObject*>(o); }

inline lqCore* player_of(const ScriptObject* o) {
    return o != nullptr && o->runtime != nullptr ? static_cast<lqCore*>(o->runtime->player) : nullptr;
}

}  // namespace pxs_internal
