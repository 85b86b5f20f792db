/*
 * Implements LoadVars objects and the handling of a finished text load that XML shares. load and
 * sendAndLoad build a UrlRequest whose completion, loadvars_load_complete, first passes the bytes
 * to loaded_text_deliver. That function reads the byte-order mark, calls the target's onHTTPStatus
 * and onData, and only after that are the byte counts recorded and the target's pending request
 * cleared. The default onData hands the text to the script-visible decode, which fills the
 * object's own members, and then reports the load finished. Each LoadVars object keeps its own
 * request headers, and every request it sends or loads copies them in.
 */
#include "classes/loadvars_class.h"

#include "classes/xml_class.h"
#include <string.h>

#include "player/host_shims.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"
#include "runtime/script_value.h"

namespace {

// Runs when a LoadVars object is destroyed and frees the header list that addRequestHeader filled.
void loadvars_destroy(ScriptObject* o) { header_list_free(&reinterpret_cast<LoadVarsObject*>(o)->headers); }

}  // namespace

// Only the instance size and the destroy hook are set; the other slots stay null.
const ClassDescriptor kLoadVarsClass = {sizeof(LoadVarsObject), loadvars_destroy, nullptr, nullptr, nullptr, nullptr};

namespace {

// Recognises LoadVars instances by their descriptor pointer. Every native below returns early on
// null, so calling one with another object as this changes nothing.
LoadVarsObject* as_loadvars(ScriptObject* o) {
    return o != nullptr && o->cls == &kLoadVarsClass ? reinterpret_cast<LoadVarsObject*>(o) : nullptr;
}

lqCore* player_of(ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }

// If the string cannot be allocated, the member is left as it was.
void set_text_member(ScriptObject* o, const char* name, const char* text) {
    StringRef s(string_from_cstr(text, o->runtime->context->heap));
    if (!s) return;
    ScriptValue v = value_undefined();
    value_set_string(&v, s.get());
    object_set_member(o, name, &v);
    value_release(&v);
}

// UTF-16 bytes (either order) as UTF-8; null when the conversion failed.
ScriptString* utf16_text(lqCore* player, const uint8_t* bytes, uint32_t length, bool big_endian) {
    EngineHeap* heap = player_heap(player);
    // An odd trailing byte is dropped, so 5 bytes give 2 code units.
    const uint32_t units = length / 2;
    auto* aligned = static_cast<char16_t*>(heap_alloc(heap, (size_t{units} + 1) * sizeof(char16_t)));
    if (aligned == nullptr) return nullptr;
    for (uint32_t i = 0; i < units; ++i) {
        // For example, the bytes 0x00 0x41 give 0x0041 when read big-endian and 0x4100 when read
        // little-endian.
        const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        aligned[i] = static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    }
    char* utf8 = nullptr;
    uint32_t capacity = 0;
    const uint32_t n = engine_utf16_to_utf8(player, aligned, units, &utf8, &capacity);
    heap_free_block(aligned);
    if (utf8 == nullptr) return nullptr;
    ScriptString* s = string_new(utf8, n, heap);
    heap_free_block(utf8);
    return s;
}

ScriptString* native_text(ScriptObject* target, const uint8_t* bytes, uint32_t length) {
    ScriptRuntime* runtime = target->runtime;
    EngineHeap* heap = runtime->context->heap;
    // The text ends at its first zero byte, as a C text does.
    const void* zero = memchr(bytes, 0, length);
    // For example, the bytes "a=1\0junk" with length 8 give n = 3.
    const uint32_t n = zero != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - bytes) : length;
    StringRef raw(string_new(reinterpret_cast<const char*>(bytes), n, heap));
    // When use_codepage is 0 the raw bytes are the text. A failed step anywhere returns null.
    if (!raw || runtime->use_codepage == 0) return raw.release();
    StringRef decoded(url_decode(raw.get(), heap));
    // Without a native_to_utf8 hook, the URL-decoded text is returned without conversion.
    if (!decoded || runtime->hooks == nullptr || runtime->hooks->native_to_utf8 == nullptr) return decoded.release();
    return runtime->hooks->native_to_utf8(runtime, decoded.get());
}

}  // namespace

void loaded_text_deliver(UrlRequest* request, int success) {
    ScriptObject* target = request->target;
    // A request with no target has no one to notify, so neither onHTTPStatus nor onData runs.
    if (target == nullptr) return;
    lqCore* player = player_of(target);
    ScriptValue text = value_undefined();
    bool have_text = false;
    // onHTTPStatus runs before onData, and only for a status of 1 or more, whether or not the load
    // succeeded.
    if (request->status >= 1) {
        ScriptValue status = value_undefined();
        value_set_int(&status, request->status);
        object_call_method_args(target, "onHTTPStatus", 1, &status, nullptr);
    }
    if (success != 0 && request->data != nullptr) {
        const uint8_t* b = request->data;
        const uint32_t n = request->bytes_read;
        StringRef s;
        const char* encoding = "Native";
        // The UTF-8 mark is tested first. Its text also stops at the first zero byte within the
        // remaining n - 3 bytes.
        if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            // The text is UTF-8 already: no code-page step.
            s.reset(string_new(reinterpret_cast<const char*>(b + 3),
                               static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(b + 3), n - 3)),
                               target->runtime->context->heap));
            encoding = "UTF8";
            have_text = true;
        } else if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            const bool big = b[0] == 0xFE;
            s.reset(utf16_text(player, b + 2, n - 2, big));
            if (s) {
                encoding = big ? "UTF16BE" : "UTF16LE";
            }
            // A failed conversion leaves the text undefined.
            have_text = true;
        } else {
            s.reset(native_text(target, b, n));
            have_text = true;
        }
        // textEncoding is set only for a successful load that has data, and before onData runs, so
        // a handler can read it.
        set_text_member(target, "textEncoding", encoding);
        if (s) value_set_string(&text, s.get());
    }
    // Each branch above passes one argument, which is undefined when the string could not be made.
    // A failed load, or one without data, passes no argument, and lv_on_data treats that as
    // failure.
    object_call_method_args(target, "onData", have_text ? 1 : 0, &text, nullptr);
    value_release(&text);
}

namespace {

void loadvars_load_complete(UrlRequest* request, int success) {
    ScriptObject* target = request->target;
    // Delivery happens first, so while onData runs, pending still points at this request and
    // getBytesLoaded reads its live count.
    loaded_text_deliver(request, success);
    LoadVarsObject* lv = as_loadvars(target);
    if (lv == nullptr) return;
    // A failed load keeps the counts recorded earlier.
    if (success != 0) {
        lv->bytes_loaded = static_cast<int32_t>(request->bytes_read);
        lv->bytes_total = static_cast<int32_t>(request->total);
    }
    // pending is cleared only if this request is still the pending one. A completion for a load
    // that a newer start_load replaced leaves the newer request alone.
    if (lv->pending == request) lv->pending = nullptr;
}

// Only a constructor call sets the -1 counts that mean unknown. It pops nothing and returns argc,
// the number of arguments left on the stack, as the other natives here do.
int32_t loadvars_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*, int construct) {
    LoadVarsObject* lv = as_loadvars(self);
    if (construct != 0 && lv != nullptr) {
        lv->bytes_loaded = -1;
        lv->bytes_total = -1;
    }
    return argc;
}

int32_t lv_add_request_header(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    LoadVarsObject* lv = as_loadvars(self);
    if (lv == nullptr || x == nullptr) return argc;
    // header_list_from_args decides how many arguments it consumes, and its count of the rest is
    // returned.
    return header_list_from_args(&lv->headers, argc, x);
}

int32_t lv_decode(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    // Nothing is popped unless this is a LoadVars and at least one argument was passed.
    if (as_loadvars(self) == nullptr || argc < 1) return argc;
    StringRef text(vm_pop_string(x));
    if (!text) return argc - 1;
    const char* bytes = string_bytes(text.get());
    WorkMeter meter(x->runtime, "variables.decode");
    // The name and value pairs are decoded into self's own member table, and the work is counted
    // by a meter named variables.decode.
    variables_decode(self->members, bytes, text.get()->length, &meter);
    return argc - 1;
}

int32_t lv_get_bytes_loaded(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    LoadVarsObject* lv = as_loadvars(self);
    if (lv == nullptr) return argc;
    // While a request is pending, its live byte count is used. Otherwise the stored count is used,
    // and while that is still -1 (no load started yet) the result is left untouched.
    if (lv->pending != nullptr)
        value_set_int(result, static_cast<int32_t>(lv->pending->bytes_read));
    else if (lv->bytes_loaded != -1)
        value_set_int(result, lv->bytes_loaded);
    return argc;
}

int32_t lv_get_bytes_total(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    LoadVarsObject* lv = as_loadvars(self);
    // The pending request, if there is one, and the stored total together decide the result.
    if (lv != nullptr) request_report_total(lv->pending, lv->bytes_total, result);
    return argc;
}

// Starts a load of `url` into `target` for the object `self` (whose headers go along).
UrlRequest* start_load(LoadVarsObject* self, ScriptObject* target, ScriptString* url) {
    lqCore* player = player_of(&self->header);
    // The count is reset on the sender, self, even when another object is the target.
    self->bytes_loaded = 0;
    UrlRequest* r = request_create(REQUEST_VARIABLES, string_bytes(url), target, loadvars_load_complete, player);
    if (r == nullptr) return nullptr;
    LoadVarsObject* t = as_loadvars(target);
    // Only a LoadVars target records the request as pending. The request is not started here, so
    // the caller runs it.
    if (t != nullptr) t->pending = r;
    request_set_loaded(target, false);
    // The sender's headers go on the request, not the target's.
    header_list_apply(&self->headers, request_header_add_pair, r, self->header.runtime);
    return r;
}

int32_t lv_load(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    LoadVarsObject* lv = as_loadvars(self);
    if (lv == nullptr || argc < 1) return argc;
    StringRef url(vm_pop_string(x));
    if (!url) return argc - 1;
    UrlRequest* r = start_load(lv, self, url.get());
    // The variables load into self and the request starts at once. A failed request creation is
    // silent.
    if (r != nullptr) request_run_immediately(player_of(self)->stage, r);
    return argc - 1;
}

// "GET" exactly gives GET; anything else posts.
bool pop_is_post(ExecContext* x) {
    StringRef method(vm_pop_string(x));
    // The comparison is exact and case-sensitive, so "get" or a failed pop both give POST.
    return !(method && string_equals_cstr(method.get(), "GET"));
}

int32_t lv_send(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    LoadVarsObject* lv = as_loadvars(self);
    if (lv == nullptr || argc < 1) {
        value_set_bool(result, false);
        return argc;
    }
    StringRef url(vm_pop_string(x));
    int32_t left = argc - 1;
    if (left > 0) {
        vm_pop_discard(x);  // the window: no browser here
        --left;
    }
    bool post = true;
    if (left > 0) {
        post = pop_is_post(x);
        --left;
    }
    // The request has no completion callback. If the URL could not be popped, no request is
    // created.
    UrlRequest* r =
        url ? request_create(REQUEST_VARIABLES, string_bytes(url.get()), self, nullptr, player_of(self)) : nullptr;
    if (r != nullptr) {
        // self is passed as the body source; post chooses POST, and otherwise GET is used.
        request_set_body(r, post ? 1 : 0, self, nullptr);
        header_list_apply(&lv->headers, request_header_add_pair, r, self->runtime);
    }
    // The result reports only that a URL was read, not whether a request was created.
    value_set_bool(result, url ? true : false);
    // Returning left keeps any arguments beyond url, window and method on the stack for the
    // caller.
    return left;
}

int32_t lv_send_and_load(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    LoadVarsObject* lv = as_loadvars(self);
    if (lv == nullptr || argc < 2) return argc;
    StringRef url(vm_pop_string(x));
    // The target comes back as a reference, which is released at the end on every path.
    ScriptObject* target = vm_pop_object(x);
    int32_t left = argc - 2;
    bool post = true;
    if (left > 0) {
        post = pop_is_post(x);
        --left;
    }
    // An XML document target gets the XML completion and the XML load bookkeeping. A LoadVars
    // target goes through start_load. For any other target nothing is sent.
    if (url && xml_is_document(target)) {
        lv->bytes_loaded = 0;
        UrlRequest* r =
            request_create(REQUEST_VARIABLES, string_bytes(url.get()), target, xml_load_complete, player_of(self));
        if (r != nullptr) {
            request_set_body(r, post ? 1 : 0, self, nullptr);
            xml_document_begin_load(target, r);
            header_list_apply(&lv->headers, request_header_add_pair, r, self->runtime);
            request_run_immediately(player_of(self)->stage, r);
        }
    } else if (url && as_loadvars(target) != nullptr) {
        UrlRequest* r = start_load(lv, target, url.get());
        if (r != nullptr) {
            request_set_body(r, post ? 1 : 0, self, nullptr);
            request_run_immediately(player_of(self)->stage, r);
        }
    }
    if (target != nullptr) object_release(target);
    return left;
}

int32_t lv_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    if (as_loadvars(self) == nullptr) return argc;
    StringRef text;
    // If encoding produces no string, the result falls back to an empty string. If even that
    // fails, the result is left untouched.
    variables_encode(self->members, text.place(), self->runtime);
    if (!text) text.reset(string_new("", 0, self->runtime->context->heap));
    if (!text) return argc;
    value_set_string(result, text.get());
    return argc;
}

int32_t lv_on_data(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (as_loadvars(self) == nullptr) return argc;
    // A call with no argument, as loaded_text_deliver makes for a failed load, reports failure
    // without decoding anything.
    if (argc < 1) {
        request_report_loaded(self, false);
        return argc;
    }
    ScriptValue text = value_undefined();
    vm_pop_value(x, &text);
    // decode is looked up on self, so a script that replaces decode receives the text. An
    // undefined text, such as one from a failed UTF-16 conversion, is still passed and still
    // reported as loaded.
    object_call_method_args(self, "decode", 1, &text, nullptr);
    value_release(&text);
    request_report_loaded(self, true);
    return argc - 1;
}

// contentType is a plain text member that defaults to the form-urlencoded type.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("addRequestHeader", lv_add_request_header),
    member_method("decode", lv_decode),
    member_method("getBytesLoaded", lv_get_bytes_loaded),
    member_method("getBytesTotal", lv_get_bytes_total),
    member_method("load", lv_load),
    member_method("send", lv_send),
    member_method("sendAndLoad", lv_send_and_load),
    member_method("toString", lv_to_string),
    member_method("onData", lv_on_data),
    member_text("contentType", "application/x-www-form-urlencoded", MEMBER_FLAGS_METHOD),
};

}  // namespace

// Returns null when the class cannot be made. Otherwise the members are installed on the class's
// prototype.
ScriptObject* register_loadvars_class(ScriptRuntime* runtime) {
    ScriptObject* cls = make_class(&kNativeFunctionClass, loadvars_construct, &kLoadVarsClass, runtime);
    if (cls == nullptr) return nullptr;
    class_install_members(cls->prototype, kPrototypeMembers);
    return cls;
}
