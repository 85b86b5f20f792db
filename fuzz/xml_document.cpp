// Arbitrary text parsed into an XML document (the first byte picks subtitle mode and
// ignoreWhite), serialised, parsed again and serialised again, then freed. Parsing, serialising
// and freeing must neither crash, hang nor over-read on any text and must not recurse with the
// depth of the document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "classes/xml_class.h"
#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/function_class.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/version_profile.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

constexpr size_t kHeapBytes = 32u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* block = std::malloc(kHeapBytes);
    if (size < 1 || size > (1u << 20)) return 0;
    EngineHeap* heap = heap_init(block, kHeapBytes);
    check(heap != nullptr);
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    version_profile_select(&context, 8);
    ScriptHooks hooks{};
    array_install_hooks(&hooks);
    xml_class_install_hooks(&hooks);
    ScriptRuntime runtime{};
    script_runtime_init(&runtime, &context, nullptr, &hooks);
    object_release(register_object_class(&runtime));
    object_release(function_class_create(&runtime));
    ScriptObject* array_prototype = new_plain_object(&runtime);
    script_runtime_set_builtin(&runtime.builtins.array_prototype, array_prototype);
    object_release(array_prototype);
    runtime.builtins.array_class = &kArrayClass;
    object_release(register_xmlnode_class(&runtime));
    object_release(register_xml_class(&runtime));

    const bool subtitles = (data[0] & 1) != 0;
    ScriptString* text = string_new(reinterpret_cast<const char*>(data + 1), static_cast<uint32_t>(size - 1), heap);
    if (text == nullptr) return 0;
    ScriptObject* doc = xml_document_from_text(&runtime, text, subtitles);
    string_release(text);
    if (doc == nullptr) return 0;
    if ((data[0] & 2) != 0) member_set_cstring(doc->members, "ignoreWhite", "true");
    ScriptString* first = xml_document_text(doc);
    if (first != nullptr) {
        ScriptObject* again = xml_document_from_text(&runtime, first, subtitles);
        if (again != nullptr) {
            ScriptString* second = xml_document_text(again);
            string_release(second);
            object_release(again);
        }
        string_release(first);
    }
    object_release(doc);
    return 0;
}
