#include "classes/flash_package.h"

#include "classes/bitmapdata_class.h"
#include "classes/color_transform_class.h"
#include "classes/filereference_class.h"
#include "classes/matrix_class.h"
#include "classes/point_class.h"
#include "classes/rectangle_class.h"
#include "classes/transform_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

namespace {

struct PackageMember {
    const char* name;
    RegistrationRoutine build;
};

// Adds each member the builder made as a constant; a failed builder leaves its member out.
void add_built(ScriptObject* package, const char* name, ScriptObject* made) {
    if (made == nullptr) return;
    if (MemberEntry* e = member_add(package->members, name); e != nullptr) {
        value_set_object(&e->value, made);
        e->flags = MEMBER_FLAGS_CONSTANT;
    }
    object_release(made);
}

template <size_t N>
ScriptObject* build_package(ScriptRuntime* runtime, const PackageMember (&members)[N]) {
    ScriptObject* package = new_plain_object(runtime);
    if (package == nullptr) return nullptr;
    for (const PackageMember& m : members) add_built(package, m.name, m.build(runtime));
    return package;
}

// --- ExternalInterface ---------------------------------------------------------------------------

ScriptString* pop_text(int32_t argc, ExecContext* x) { return argc >= 1 && x != nullptr ? vm_pop_string(x) : nullptr; }

// The text with double quotes, carriage returns and line feeds escaped for a script string.
int32_t ei_js_quote_string(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef text(pop_text(argc, x));
    if (!text) return argc;
    const char* s = string_bytes(text.get());
    const uint32_t n = text.get()->length;
    uint32_t extra = 0;
    for (uint32_t i = 0; i < n; ++i) extra += (s[i] == '"' || s[i] == '\r' || s[i] == '\n') ? 1 : 0;
    if (extra == 0) {
        value_set_string(result, text.get());
        return argc - 1;
    }
    StringRef quoted(string_new(nullptr, n + extra, x->context->heap));
    if (!quoted) return argc - 1;
    char* out = string_bytes(quoted.get());
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '"' || c == '\r' || c == '\n') out[k++] = '\\';
        out[k++] = c == '\r' ? 'r' : c == '\n' ? 'n' : c;
    }
    out[k] = 0;
    if (quoted) value_set_string(result, quoted.get());
    return argc - 1;
}

int32_t ei_escape_xml(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef text(pop_text(argc, x));
    if (!text) return argc;
    StringRef escaped(xml_escape(text.get(), x->context->heap));
    if (escaped) value_set_string(result, escaped.get());
    return argc - 1;
}

// Content of version 9 and later reads the text "null" as the empty text.
constexpr int32_t EI_NULL_AS_EMPTY_VERSION = 9;

int32_t ei_unescape_xml(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef text(pop_text(argc, x));
    if (!text) return argc;
    const int32_t version = static_cast<int8_t>(x->context->profile.flags & 0xFF);
    if (version >= EI_NULL_AS_EMPTY_VERSION && string_equals_cstr(text.get(), "null")) {
        StringRef empty(string_from_cstr("", x->context->heap));
        if (empty) value_set_string(result, empty.get());
        return argc - 1;
    }
    StringRef plain(xml_unescape(text.get(), x->context->heap));
    if (plain) value_set_string(result, plain.get());
    return argc - 1;
}

// This engine gives content no script host: calls out answer null and callbacks cannot be
// registered from content.
int32_t ei_call(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext*) {
    value_set_null(result);
    return argc;
}

int32_t ei_add_callback(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext*) {
    value_set_bool(result, false);
    return argc;
}

constexpr ClassMember kExternalInterfaceMembers[] = {
    member_method("_jsQuoteString", ei_js_quote_string), member_method("_escapeXML", ei_escape_xml),
    member_method("_unescapeXML", ei_unescape_xml),      member_method("call", ei_call),
    member_method("addCallback", ei_add_callback),
};

ScriptObject* register_external_interface(ScriptRuntime* runtime) {
    ScriptObject* ei = new_plain_object(runtime);
    if (ei == nullptr) return nullptr;
    class_install_members(ei, kExternalInterfaceMembers);
    return ei;
}

// --- Packages ------------------------------------------------------------------------------------

constexpr PackageMember kDisplayMembers[] = {
    {"BitmapData", register_bitmapdata_class},
};

constexpr PackageMember kGeomMembers[] = {
    {"ColorTransform", register_colortransform_class},
    {"Matrix", register_matrix_class},
    {"Point", register_point_class},
    {"Rectangle", register_rectangle_class},
    {"Transform", register_transform_class},
};

constexpr PackageMember kNetMembers[] = {
    {"FileReference", register_filereference_class},
    {"FileReferenceList", register_filereferencelist_class},
};

constexpr PackageMember kExternalMembers[] = {
    {"ExternalInterface", register_external_interface},
};

ScriptObject* register_display_package(ScriptRuntime* runtime) { return build_package(runtime, kDisplayMembers); }
ScriptObject* register_geom_package(ScriptRuntime* runtime) { return build_package(runtime, kGeomMembers); }
ScriptObject* register_net_package(ScriptRuntime* runtime) { return build_package(runtime, kNetMembers); }
ScriptObject* register_external_package(ScriptRuntime* runtime) { return build_package(runtime, kExternalMembers); }

constexpr PackageMember kFlashMembers[] = {
    {"display", register_display_package},
    {"geom", register_geom_package},
    {"net", register_net_package},
    {"external", register_external_package},
};

}  // namespace

ScriptObject* register_flash_package(ScriptRuntime* runtime) { return build_package(runtime, kFlashMembers); }
