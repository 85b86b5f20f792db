// Arbitrary URL and base (split at the first zero byte; the last byte picks the extension rule)
// through the resolution every load request makes. It must end (".x" and runs of dots included),
// never read or write past its buffers, and give a text no longer than base, separator and URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/url_resolve.h"
#include "runtime/heap.h"

namespace {

constexpr size_t kHeapBytes = 4u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* block = std::malloc(kHeapBytes);
    if (size < 1 || size > 65536) return 0;
    EngineHeap* heap = heap_init(block, kHeapBytes);
    check(heap != nullptr);
    const auto rewrite = static_cast<UrlExtensionRewrite>(data[size - 1] % 3);
    const std::string input(reinterpret_cast<const char*>(data), size - 1);
    const size_t zero = input.find('\0');
    const std::string url = input.substr(0, zero);
    const bool has_base = zero != std::string::npos;
    const std::string base = has_base ? std::string(input.c_str() + zero + 1) : std::string();
    const UrlResolution r = url_resolve(url.c_str(), has_base ? base.c_str() : nullptr, rewrite, heap);
    if (r.url == nullptr) return 0;
    check(std::strlen(r.url) <= base.size() + url.size() + 1);
    heap_free_block(r.url);
    url_is_network(url.c_str());
    url_file_path(url.c_str());
    return 0;
}
