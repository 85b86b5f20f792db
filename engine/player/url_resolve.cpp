#include "player/url_resolve.h"

#include <string.h>
#include <strings.h>

#include "runtime/heap.h"

namespace {

char* heap_text(const char* bytes, size_t length, EngineHeap* heap) {
    auto* out = static_cast<char*>(heap_alloc(heap, length + 1));
    if (out == nullptr) return nullptr;
    if (length != 0) memcpy(out, bytes, length);
    out[length] = 0;
    return out;
}

bool ends_with_nocase(const char* text, size_t length, const char* suffix) {
    const size_t n = strlen(suffix);
    return length >= n && strncasecmp(text + length - n, suffix, n) == 0;
}

// Index one past the base's host part: the first "/" after "http://" or "https://", the first
// "/" of any other base. -1 when a non-network base has no "/" at all; the base's length when a
// network base names a host only.
long host_end(const char* base) {
    size_t skip = 0;
    if (strncasecmp(base, "http://", 7) == 0)
        skip = 7;
    else if (strncasecmp(base, "https://", 8) == 0)
        skip = 8;
    const char* slash = strchr(base + skip, '/');
    if (slash != nullptr) return slash - base;
    return skip != 0 ? static_cast<long>(strlen(base)) : -1;
}

}  // namespace

UrlResolution url_resolve(const char* url, const char* base, UrlExtensionRewrite rewrite, EngineHeap* heap) {
    UrlResolution r{nullptr, 0};
    if (url == nullptr) url = "";
    size_t length = strlen(url);
    while (length != 0 && (url[length - 1] == ' ' || url[length - 1] == '\n' || url[length - 1] == '\r')) --length;
    char* text = heap_text(url, length, heap);
    if (text == nullptr) return r;
    if (length >= 4) {
        if (rewrite == URL_SWF_TO_KPX && ends_with_nocase(text, length, ".swf")) memcpy(text + length - 3, "kpx", 3);
        if (rewrite == URL_KPX_TO_SWF && ends_with_nocase(text, length, ".kpx")) memcpy(text + length - 3, "swf", 3);
    }
    r.url = text;
    if (length == 0 || strstr(text, "://") != nullptr) {
        r.local = 1;
        return r;
    }
    if (base == nullptr || base[0] == 0) return r;
    r.local = 1;
    const long end = host_end(base);
    if (end < 0) return r;
    const size_t base_length = strlen(base);
    // Room for the whole base, a separator and the URL: every rule below only shortens the base.
    auto* out = static_cast<char*>(heap_alloc(heap, base_length + length + 2));
    if (out == nullptr) {
        heap_free_block(text);
        r.url = nullptr;
        return r;
    }
    size_t n = 0;
    const char* rest = text;
    if (text[0] == '/') {
        memcpy(out, base, static_cast<size_t>(end));
        n = static_cast<size_t>(end);
    } else {
        const char* last = strrchr(base, '/');
        if (last != nullptr && last - base >= end) {
            n = static_cast<size_t>(last - base) + 1;
            memcpy(out, base, n);
        } else {
            memcpy(out, base, base_length);
            n = base_length;
            out[n++] = '/';
        }
        // `out` ends with "/" from here on. The host part ends at `end` and is never cut.
        while (rest[0] == '.') {
            if (rest[1] == '/') {
                rest += 2;
            } else if (rest[1] == '.' && rest[2] == '/') {
                rest += 3;
                size_t cut = n - 1;  // the trailing "/"
                while (cut > 0 && out[cut - 1] != '/') --cut;
                // `cut` is one past the "/" before the last folder; a "/" of "//" or of the host
                // boundary keeps the base as it was.
                if (cut > 0 && cut - 1 >= static_cast<size_t>(end) && !(cut >= 2 && out[cut - 2] == '/')) n = cut;
            } else {
                break;
            }
        }
    }
    const size_t tail = strlen(rest);
    memcpy(out + n, rest, tail);
    out[n + tail] = 0;
    heap_free_block(text);
    r.url = out;
    return r;
}

bool url_is_network(const char* url) {
    return url != nullptr && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

const char* url_file_path(const char* url) {
    if (url == nullptr) return "";
    if (strncasecmp(url, "file://", 7) == 0) return url + 7;
    return url;
}
