// Arbitrary bytes decoded as URL-encoded variables (loadVariables, LoadVars.decode, flashvars)
// into a member table, then encoded back. Decoding must read exactly the given bytes, never
// past them, and every member it makes must hold a string.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/version_profile.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

namespace {

constexpr size_t kHeapBytes = 16u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* block = std::malloc(kHeapBytes);
    if (size > (1u << 20)) return 0;
    EngineHeap* heap = heap_init(block, kHeapBytes);
    check(heap != nullptr);
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    version_profile_select(&context, 8);
    ScriptHooks hooks{};
    ScriptRuntime runtime{};
    script_runtime_init(&runtime, &context, nullptr, &hooks);
    // An exact-size copy: a read past the end of the input is a sanitizer report.
    std::vector<char> input(data, data + size);
    MemberTable* table = member_table_new(&context);
    if (table == nullptr) return 0;
    const uint32_t stored = variables_decode(table, input.data(), static_cast<uint32_t>(input.size()));
    uint32_t count = 0;
    for (MemberEntry* e = table->first; e != nullptr; e = e->next, ++count) check(e->value.tag == VALUE_STRING);
    check(count <= stored);
    ScriptString* encoded = nullptr;
    variables_encode(table, &encoded, &runtime);
    string_release(encoded);
    member_table_release(table);
    return 0;
}
