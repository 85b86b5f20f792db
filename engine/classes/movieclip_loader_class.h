// MovieClipLoader: loads a movie into a clip as loadMovie does and reports the load to up to five
// listeners: onLoadStart when the file opened, onLoadProgress when it was read, then
// onLoadComplete or onLoadError, and onLoadInit after the clip's first frame of the new movie.
#pragma once

#include "runtime/listener_list.h"
#include "runtime/script_object.h"

struct ScriptHooks;
struct ScriptRuntime;

struct MovieClipLoaderObject {
    ScriptObject header;
    ListenerSlots listeners;
};

extern const ClassDescriptor kMovieClipLoaderClass;

ScriptObject* register_movieclip_loader_class(ScriptRuntime* runtime);
// The clip's report of onLoadInit to the loader that loaded it.
void movieclip_loader_install_hooks(ScriptHooks* hooks);
