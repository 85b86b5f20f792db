#include "classes/external_interface.h"

#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"
#include "runtime/work_meter.h"

namespace {

ScriptString* pop_text(int32_t argc, ExecContext* x) { return argc >= 1 && x != nullptr ? vm_pop_string(x) : nullptr; }

// The text with double quotes, carriage returns and line feeds escaped for a script string.
int32_t ei_js_quote_string(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef text(pop_text(argc, x));
    if (!text) return argc;
    const char* s = string_bytes(text.get());
    const uint32_t n = text.get()->length;
    // Both passes look at the net; a stop leaves no result.
    WorkMeter meter(x->runtime, "externalinterface.quote_count");
    uint32_t extra = 0;
    if (!WorkMeter::pass(&meter, n, [&](size_t a, size_t b) {
            for (size_t i = a; i < b; ++i) extra += (s[i] == '"' || s[i] == '\r' || s[i] == '\n') ? 1 : 0;
        })) {
        return argc - 1;
    }
    if (extra == 0) {
        value_set_string(result, text.get());
        return argc - 1;
    }
    StringRef quoted(string_new(nullptr, n + extra, x->context->heap));
    if (!quoted) return argc - 1;
    char* out = string_bytes(quoted.get());
    uint32_t k = 0;
    WorkMeter::Loop named(&meter, "externalinterface.quote_write");
    if (!WorkMeter::pass(&meter, n, [&](size_t a, size_t b) {
            for (size_t i = a; i < b; ++i) {
                const char c = s[i];
                if (c == '"' || c == '\r' || c == '\n') out[k++] = '\\';
                out[k++] = c == '\r' ? 'r' : c == '\n' ? 'n' : c;
            }
        })) {
        return argc - 1;
    }
    out[k] = 0;
    if (quoted) value_set_string(result, quoted.get());
    return argc - 1;
}

int32_t ei_escape_xml(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef text(pop_text(argc, x));
    if (!text) return argc;
    WorkMeter meter(x->runtime);
    StringRef escaped(xml_escape(text.get(), x->context->heap, &meter));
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
    WorkMeter meter(x->runtime);
    StringRef plain(xml_unescape(text.get(), x->context->heap, &meter));
    if (plain) value_set_string(result, plain.get());
    return argc - 1;
}

constexpr ClassMember kExternalInterfaceMembers[] = {
    member_method("_jsQuoteString", ei_js_quote_string),
    member_method("_escapeXML", ei_escape_xml),
    member_method("_unescapeXML", ei_unescape_xml),
};

}  // namespace

int32_t externalinterface_resolve(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (self == nullptr || x == nullptr) return argc;
    StringRef name(argc >= 1 ? vm_pop_string(x) : nullptr);
    // The name is hashed first, looking at the net: a stop there leaves the object as it was, the
    // block not run and __resolve still in place.
    WorkMeter meter(x->runtime);
    MemberKey key;
    if (name && !member_key_of(name.get(), &meter, &key)) return argc - 1;
    // Gone before the block runs, so whatever the block reads cannot come back here.
    object_delete_member(self, "__resolve");
    ScriptRuntime* runtime = x->runtime;
    {
        ExecContextScope block_context(runtime);
        if (block_context.ok()) {
            block_context.get()->self = runtime->global;
            CodeBlock block{kExternalInterfaceBlock, kExternalInterfaceBlockLength};
            vm_run_actions(&block, nullptr, block_context.get(), nullptr, runtime);
        }
    }
    if (name) object_get_member_key(self, self, key, &meter, result, nullptr);
    return argc >= 1 ? argc - 1 : argc;
}

ScriptObject* register_external_interface(ScriptRuntime* runtime) {
    ScriptObject* ei = new_plain_object(runtime);
    if (ei == nullptr) return nullptr;
    // An ordinary member: it shows when the object is enumerated, until the first lookup removes it.
    if (MemberEntry* e = member_add(ei->members, "__resolve"); e != nullptr) {
        value_set_native(&e->value, externalinterface_resolve);
    }
    class_install_members(ei, kExternalInterfaceMembers);
    return ei;
}
