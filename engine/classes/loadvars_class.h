// LoadVars: URL-encoded variables loaded into an object, sent from it, or both; and the decoding
// of a loaded text (byte-order mark, encoding, onData) that XML shares.
#pragma once

#include <cstdint>

#include "runtime/listener_list.h"
#include "runtime/script_object.h"

struct ScriptRuntime;
struct UrlRequest;

struct LoadVarsObject {
    ScriptObject header;
    UrlRequest* pending;   // borrowed: the stage's list owns it; cleared by its completion
    int32_t bytes_loaded;  // -1 until known
    int32_t bytes_total;   // -1 until known
    HeaderList headers;
};

extern const ClassDescriptor kLoadVarsClass;

ScriptObject* register_loadvars_class(ScriptRuntime* runtime);

// The text of a finished load handed to the target's onData: with a byte-order mark the text is
// UTF-8, UTF-16LE or UTF-16BE made UTF-8, without one the bytes as they are (or, with
// System.useCodepage, URL-decoded and converted from the device code page); the target's
// textEncoding tells which. On failure onData runs without an argument.
void loaded_text_deliver(UrlRequest* request, int success);
