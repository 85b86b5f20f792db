// The Mouse object: the Mouse listeners, held in the _global record, and show/hide, which have
// nothing to do on a stylus device with no pointer to draw.
#pragma once

struct ActionQueue;
struct ScriptObject;
struct ScriptRuntime;

// A plain object (its __proto__ Object.prototype) with addListener, hide, removeListener, show
// and the _listeners accessor; one reference, or null when memory ran out.
ScriptObject* register_mouse_object(ScriptRuntime* runtime);

// Queues a call of `handler` ("onMouseDown", "onMouseMove", "onMouseUp") for every Mouse
// listener that has one, in slot order; 1 when at least one call was queued.
int mouse_queue_listeners(ActionQueue* queue, ScriptRuntime* runtime, const char* handler);
