// What a request would send: its headers, and its body made from an object's variables, from a
// text, or from one chosen file as a multipart form.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "player/host_shims.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "runtime/heap.h"
#include "runtime/math_random.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

namespace {

// Headers the request itself owns, or that would let content pose as someone else; a script's
// addRequestHeader never sets them.
constexpr const char* kForbiddenHeaders[] = {
    "Accept-Charset",
    "Accept-Encoding",
    "Accept-Ranges",
    "Age",
    "Allow",
    "Allowed",
    "Connection",
    "Content-Length",
    "Content-Location",
    "Content-Range",
    "Date",
    "Delete",
    "ETag",
    "Expect",
    "Get",
    "Host",
    "Keep-Alive",
    "Last-Modified",
    "Location",
    "Max-Forwards",
    "Options",
    "Post",
    "Proxy-Authenticate",
    "Proxy-Authorization",
    "Public",
    "Put",
    "Range",
    "Referer",
    "Retry-After",
    "Server",
    "TE",
    "Trace",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
    "URI",
    "User-Agent",
    "Vary",
    "Via",
    "Warning",
    "WWW-Authenticate",
    "x-flash-version",
};

bool same_name(const ScriptString* a, const char* b, size_t b_length) {
    return a->length == b_length && strncasecmp(string_bytes(a), b, b_length) == 0;
}

bool forbidden(const ScriptString* name) {
    for (const char* f : kForbiddenHeaders) {
        if (same_name(name, f, strlen(f))) return true;
    }
    return false;
}

// A growing engine-heap byte buffer; `failed` sticks once the heap ran out.
struct ByteBuffer {
    EngineHeap* heap;
    uint8_t* bytes;
    uint32_t length;
    uint32_t capacity;
    bool failed;
};

void buffer_put(ByteBuffer* b, const void* bytes, uint32_t count) {
    if (b->failed || count == 0) return;
    if (uint64_t{b->length} + count > INT32_MAX) {
        b->failed = true;
        return;
    }
    if (b->length + count > b->capacity) {
        uint32_t grown = b->capacity != 0 ? b->capacity : 256;
        while (grown < b->length + count) grown = grown <= INT32_MAX / 2 ? grown * 2 : INT32_MAX;
        auto* bigger = static_cast<uint8_t*>(heap_realloc(b->heap, b->bytes, grown));
        if (bigger == nullptr) {
            b->failed = true;
            return;
        }
        b->bytes = bigger;
        b->capacity = grown;
    }
    memcpy(b->bytes + b->length, bytes, count);
    b->length += count;
}

void buffer_text(ByteBuffer* b, const char* text) { buffer_put(b, text, static_cast<uint32_t>(strlen(text))); }

void buffer_string(ByteBuffer* b, const ScriptString* s) { buffer_put(b, string_bytes(s), s->length); }

// Hands the buffer to the request as its body; false (and nothing kept) when it failed.
bool take_body(UrlRequest* r, ByteBuffer* b) {
    if (b->failed || b->length == 0) {
        heap_free_block(b->bytes);
        return false;
    }
    if (r->body != nullptr) heap_free_block(r->body);
    r->body = b->bytes;
    r->body_length = b->length;
    return true;
}

bool set_body_bytes(UrlRequest* r, const ScriptString* text) {
    ByteBuffer b{player_heap(r->stage->player), nullptr, 0, 0, false};
    buffer_string(&b, text);
    return take_body(r, &b);
}

// A multipart form: the boundary is one step of the player's random generator, so two forms of
// one run differ.
struct Multipart {
    ByteBuffer buffer;
    char boundary[48];
};

void multipart_begin(Multipart* m, lqCore* player) {
    m->buffer = ByteBuffer{player_heap(player), nullptr, 0, 0, false};
    const uint32_t n = random_step(&player->runtime.random) % 0xFFFFFFu;
    snprintf(m->boundary, sizeof m->boundary, "Corvanta.%u.Multipart", n);
}

// "--boundary" and the part's disposition up to the name's closing quote.
void multipart_part(Multipart* m, const char* name, uint32_t name_length) {
    buffer_text(&m->buffer, "--");
    buffer_text(&m->buffer, m->boundary);
    buffer_text(&m->buffer, "\r\nContent-Disposition: form-data; name=\"");
    buffer_put(&m->buffer, name, name_length);
    buffer_text(&m->buffer, "\"");
}

// The closing boundary; the body goes to the request as a posted form with its Content-Type.
bool multipart_finish(Multipart* m, UrlRequest* r) {
    buffer_text(&m->buffer, "--");
    buffer_text(&m->buffer, m->boundary);
    buffer_text(&m->buffer, "--\r\n");
    if (!take_body(r, &m->buffer)) return false;
    r->flags |= REQUEST_FLAG_POST | REQUEST_FLAG_MULTIPART;
    char type[96];
    snprintf(type, sizeof type, "multipart/form-data; boundary=%s", m->boundary);
    StringRef value(string_from_cstr(type, player_heap(r->stage->player)));
    if (value) request_set_content_type(r, value.get());
    return true;
}

bool has_file_variable(MemberTable* table) {
    for (MemberEntry* e = table->last; e != nullptr; e = e->prev) {
        if (e->value.tag == VALUE_STRING && strncmp(string_bytes(e->value.string), "file://", 7) == 0) return true;
    }
    return false;
}

// Every variable as a text part, in the order the variables are encoded. A "file://" value is
// sent as its text: a file is read into a form only when the user chose it (FileReference.upload).
bool multipart_from_variables(UrlRequest* r, ScriptObject* source) {
    lqCore* player = r->stage->player;
    RuntimeContext* context = source->members->context;
    uint32_t count = 0;
    MemberPair* pairs = member_pairs_copy(source->members, &count);
    if (pairs == nullptr) return false;
    Multipart m;
    multipart_begin(&m, player);
    for (uint32_t i = 0; i < count; ++i) {
        StringRef text(value_to_string(&pairs[i].value, context));
        if (!text) {
            heap_free_block(m.buffer.bytes);
            member_pairs_free(pairs, count);
            return false;
        }
        multipart_part(&m, string_bytes(pairs[i].name), pairs[i].name->length);
        buffer_text(&m.buffer, "\r\n\r\n");
        buffer_string(&m.buffer, text.get());
        buffer_text(&m.buffer, "\r\n");
    }
    member_pairs_free(pairs, count);
    return multipart_finish(&m, r);
}

// Lists up to this long are searched link by link; a longer one gets its table.
constexpr uint32_t kHeaderScanLimit = 8;

uint32_t header_name_hash(const ScriptString* name) {
    uint32_t h = 2166136261u;
    const char* bytes = string_bytes(name);
    for (uint32_t i = 0; i < name->length; ++i) {
        h = (h ^ static_cast<uint8_t>(tolower(static_cast<unsigned char>(bytes[i])))) * 16777619u;
    }
    return h;
}

// The table's slot for `name`: the one holding its namesake, or the empty one where it goes.
RequestHeader** header_slot(UrlRequest* r, const ScriptString* name) {
    const uint32_t mask = r->header_index_capacity - 1;
    for (uint32_t i = header_name_hash(name) & mask;; i = (i + 1) & mask) {
        RequestHeader** slot = &r->header_index[i];
        if (*slot == nullptr || same_name((*slot)->name, string_bytes(name), name->length)) return slot;
    }
}

// Makes the table again at a quarter full at most, so that it is made again only after as many
// headers again; false when the heap refused (the old table, if any, stays).
bool header_index_grow(UrlRequest* r) {
    uint32_t capacity = 32;
    while (capacity < 4 * (r->header_count + 1)) capacity <<= 1;
    auto* slots = static_cast<RequestHeader**>(
        heap_alloc_zeroed(player_heap(r->stage->player), sizeof(RequestHeader*) * capacity));
    if (slots == nullptr) return false;
    heap_free_block(r->header_index);
    r->header_index = slots;
    r->header_index_capacity = capacity;
    for (RequestHeader* h = r->headers; h != nullptr; h = h->next) *header_slot(r, h->name) = h;
    return true;
}

// The header named `name` (without case), or null.
RequestHeader* header_find(UrlRequest* r, const ScriptString* name) {
    if (r->header_index != nullptr) return *header_slot(r, name);
    for (RequestHeader* h = r->headers; h != nullptr; h = h->next) {
        if (same_name(h->name, string_bytes(name), name->length)) return h;
    }
    return nullptr;
}

}  // namespace

int request_header_add(UrlRequest* r, ScriptString* name, ScriptString* value) {
    if (r == nullptr || name == nullptr || value == nullptr || forbidden(name)) return 0;
    RequestHeader* found = header_find(r, name);
    if (RequestHeader* h = found) {
        string_retain(value);
        string_release(h->value);
        h->value = value;
        return 1;
    }
    // The table is kept at most half full; a list whose table cannot be made keeps the one it has
    // (or is searched link by link) and still takes the header.
    if (r->header_count >= kHeaderScanLimit && 2 * (r->header_count + 1) > r->header_index_capacity &&
        !header_index_grow(r) && r->header_index != nullptr && r->header_count + 1 >= r->header_index_capacity) {
        return 0;
    }
    auto* h = static_cast<RequestHeader*>(heap_alloc(player_heap(r->stage->player), sizeof(RequestHeader)));
    if (h == nullptr) return 0;
    h->name = string_retain(name);
    h->value = string_retain(value);
    h->next = r->headers;
    r->headers = h;
    r->header_count += 1;
    if (r->header_index != nullptr) *header_slot(r, name) = h;
    return 1;
}

void request_header_add_pair(void* request, ScriptString* name, ScriptString* value) {
    request_header_add(static_cast<UrlRequest*>(request), name, value);
}

void request_set_content_type(UrlRequest* r, ScriptString* value) {
    EngineHeap* heap = player_heap(r->stage->player);
    StringRef name(string_from_cstr("Content-Type", heap));
    StringRef fallback(value == nullptr ? string_from_cstr("application/x-www-form-urlencoded", heap) : nullptr);
    if (name) request_header_add(r, name.get(), value != nullptr ? value : fallback.get());
}

void request_set_body(UrlRequest* r, int post, ScriptObject* source, ScriptString* data) {
    if (r == nullptr) return;
    RequestFilling filling(r);
    lqCore* player = r->stage->player;
    EngineHeap* heap = player_heap(player);
    if (data != nullptr) {
        if (data->length == 0) return;
        if (post != 0) {
            if (!set_body_bytes(r, data)) return;
            request_set_content_type(r, nullptr);
            r->flags |= REQUEST_FLAG_POST;
            return;
        }
        StringRef query(url_encode(data, true, heap));
        if (query) set_body_bytes(r, query.get());
        return;
    }
    if (source == nullptr || source->members == nullptr) return;
    // A form that cannot be built leaves the request without a body; it is still served.
    if (has_file_variable(source->members)) {
        multipart_from_variables(r, source);
        return;
    }
    // The variables are read as the request is made, for a GET as for a POST: their toString
    // runs inside the call, and what the request sends is what they held then.
    StringRef encoded;
    variables_encode(source->members, encoded.place(), &player->runtime);
    if (!encoded || !set_body_bytes(r, encoded.get())) return;
    if (post != 0) {
        request_set_content_type(r, nullptr);
        r->flags |= REQUEST_FLAG_POST;
    }
}

int request_set_file_upload(UrlRequest* r, const char* field, const char* path) {
    lqCore* player = r->stage->player;
    void* file = host_file_open(player, path, LQ_FILE_READ);
    if (file == nullptr) return 0;
    Multipart m;
    multipart_begin(&m, player);
    const char* slash = strrchr(path, '/');
    multipart_part(&m, field, static_cast<uint32_t>(strlen(field)));
    buffer_text(&m.buffer, "; filename=\"");
    buffer_text(&m.buffer, slash != nullptr ? slash + 1 : path);
    buffer_text(&m.buffer, "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    host_file_rewind(player, file);
    uint8_t chunk[4096];
    for (;;) {
        const uint32_t got = host_file_read(player, file, chunk, sizeof chunk);
        if (got == 0) break;
        buffer_put(&m.buffer, chunk, got);
        if (m.buffer.failed) break;
    }
    host_file_close(player, file);
    buffer_text(&m.buffer, "\r\n");
    return multipart_finish(&m, r) ? 1 : 0;
}

void request_free_headers(UrlRequest* r) {
    while (r->headers != nullptr) {
        RequestHeader* h = r->headers;
        r->headers = h->next;
        string_release(h->name);
        string_release(h->value);
        heap_free_block(h);
    }
    heap_free_block(r->header_index);
    r->header_index = nullptr;
    r->header_index_capacity = 0;
    r->header_count = 0;
}
