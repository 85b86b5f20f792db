// The PXExt object: content's road to the application (command), engine settings content may
// change at run time, the collection request and the WaterRipple object.
#pragma once

struct ScriptObject;
struct ScriptRuntime;

// A new plain object (one reference) with PXExt's members; null when memory ran out.
ScriptObject* register_pxext_object(ScriptRuntime* runtime);
