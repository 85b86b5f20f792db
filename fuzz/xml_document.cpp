// Arbitrary text parsed into an XML document (the first byte picks subtitle mode and
// ignoreWhite), serialised, parsed again and serialised again, then freed. Parsing, serialising
// and freeing must neither crash, hang nor over-read on any text and must not recurse with the
// depth of the document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "classes/xml_class.h"
#include "runtime/member_table.h"
#include "runtime/script_string.h"
#include "support/fuzz_runtime.h"

namespace {

constexpr size_t kHeapBytes = 32u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* block = std::malloc(kHeapBytes);
    if (size < 1 || size > (1u << 20)) return 0;
    FuzzRuntime f;
    array_install_hooks(&f.hooks);
    xml_class_install_hooks(&f.hooks);
    fuzz_runtime_start(&f, block, kHeapBytes, 8);
    fuzz_runtime_add_basics(&f);
    ScriptRuntime& runtime = f.runtime;
    EngineHeap* heap = f.heap;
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
