#include "player/url_request.h"

#include <string.h>

#include "player/frame_step.h"
#include "player/host_shims.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_resolve.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_object.h"

namespace {

UrlExtensionRewrite extension_rule(const MovieStream* root) {
    if (root == nullptr) return URL_KEEP_EXTENSION;
    return root->kind != STREAM_KIND_MOVIE || root->own_format != 0 ? URL_SWF_TO_KPX : URL_KPX_TO_SWF;
}

void unlink_request(StageContext* stage, UrlRequest* r) {
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        stage->requests = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else
        stage->last_request = r->prev;
    r->next = nullptr;
    r->prev = nullptr;
    r->listed = 0;
}

void request_free(UrlRequest* r) {
    request_free_headers(r);
    if (r->target != nullptr) object_release(r->target);
    if (r->second != nullptr) object_release(r->second);
    if (r->url != nullptr) heap_free_block(r->url);
    if (r->body != nullptr) heap_free_block(r->body);
    if (r->data != nullptr) player_host_free(r->stage->player, r->data);
    heap_free_block(r);
}

// Reads the whole file into the request; the buffer keeps a NUL after the data.
void read_local(UrlRequest* r) {
    lqCore* player = r->stage->player;
    r->state = REQUEST_OPENING;
    // A query ("?name=value") goes to the loaded clip's variables, not into the file name.
    const char* path = url_file_path(r->url);
    const char* query = strchr(path, '?');
    const size_t path_length = query != nullptr ? static_cast<size_t>(query - path) : strlen(path);
    char* name = static_cast<char*>(heap_alloc(player_heap(player), path_length + 1));
    if (name == nullptr) return;
    memcpy(name, path, path_length);
    name[path_length] = 0;
    void* file = host_file_open(player, name, LQ_FILE_READ);
    heap_free_block(name);
    if (file == nullptr) return;
    r->state = REQUEST_READING;
    if (r->opened_hook != nullptr) {
        RequestHook once = r->opened_hook;
        r->opened_hook = nullptr;
        once(r);
    }
    const uint32_t size = host_file_get_size(player, file);
    auto* buffer = size < UINT32_MAX ? static_cast<uint8_t*>(player_host_alloc(player, size_t{size} + 1)) : nullptr;
    if (buffer != nullptr) {
        r->total = size;
        uint32_t got = 0;
        // A host without seeking has the file at its start already: the answer is not needed.
        host_file_rewind(player, file);
        while (got < size) {
            const uint32_t n = host_file_read(player, file, buffer + got, size - got);
            if (n == 0) break;
            got += n;
        }
        buffer[got] = 0;
        r->data = buffer;
        r->bytes_read = got;
    }
    host_file_close(player, file);
    if (r->read_hook != nullptr) r->read_hook(r);
}

// "file://name?text" stores the text, its closing zero included, under name; "file://name"
// loads what is stored into the request's buffer, closed with a zero whether or not the stored
// text had one.
void serve_data_store(UrlRequest* r) {
    lqCore* player = r->stage->player;
    const char* name = r->url + 7;
    const char* query = strchr(name, '?');
    const bool utf8 = (r->flags & REQUEST_FLAG_UTF8) != 0;
    if (query != nullptr) {
        const size_t name_length = static_cast<size_t>(query - name);
        char* key = static_cast<char*>(heap_alloc(player_heap(player), name_length + 1));
        if (key == nullptr) return;
        memcpy(key, name, name_length);
        key[name_length] = 0;
        const size_t text_length = strlen(query + 1);
        const HostDataKey stored_key(player, key, static_cast<uint32_t>(name_length), utf8);
        if (text_length < INT32_MAX && stored_key.text() != nullptr) {
            host_save_data(player, stored_key.text(), LQ_DATA_VARIABLES, reinterpret_cast<const uint8_t*>(query + 1),
                           static_cast<int32_t>(text_length + 1));
        }
        heap_free_block(key);
        return;
    }
    uint8_t* stored = nullptr;
    int32_t size = 0;
    const HostDataKey stored_key(player, name, static_cast<uint32_t>(strlen(name)), utf8);
    if (stored_key.text() != nullptr) host_load_data(player, stored_key.text(), LQ_DATA_VARIABLES, &stored, &size);
    if (stored == nullptr) return;
    const uint32_t n = size > 0 ? static_cast<uint32_t>(size) : 0;
    auto* copy = static_cast<uint8_t*>(player_host_alloc(player, size_t{n} + 1));
    if (copy != nullptr) {
        if (n != 0) memcpy(copy, stored, n);
        copy[n] = 0;
        r->data = copy;
        // The text ends at its zero when the store kept one.
        r->bytes_read = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(copy), n));
        r->total = n + 1;  // never complete: the request finishes as a failure
        r->flags |= REQUEST_FLAG_FROM_STORE;
    }
    player_host_free(player, stored);
}

}  // namespace

UrlRequest* request_create(uint32_t kind, const char* url, ScriptObject* target, RequestCompletion completion,
                           lqCore* player) {
    StageContext* stage = player != nullptr ? player->stage : nullptr;
    if (stage == nullptr) return nullptr;
    EngineHeap* heap = player_heap(player);
    auto* r = static_cast<UrlRequest*>(heap_alloc_zeroed(heap, sizeof(UrlRequest)));
    if (r == nullptr) return nullptr;
    const MovieStream* root = stage->streams;
    // The host's base URL, when it set one, stands in for the movie's own.
    const char* base = root != nullptr && root->kind == STREAM_KIND_MOVIE
                           ? (player->base_url != nullptr ? player->base_url : root->url)
                           : nullptr;
    const UrlResolution resolved = url_resolve(url, base, extension_rule(root), heap);
    if (resolved.url == nullptr) {
        heap_free_block(r);
        return nullptr;
    }
    r->stage = stage;
    r->kind = kind;
    r->url = resolved.url;
    if (resolved.local != 0 && !url_is_network(resolved.url)) r->flags |= REQUEST_FLAG_LOCAL;
    if (player_strings_utf8(player)) r->flags |= REQUEST_FLAG_UTF8;
    r->target = target != nullptr ? object_retain(target) : nullptr;
    r->completion = completion;
    // The list's tail is kept: joining it costs the same however many requests wait.
    r->prev = stage->last_request;
    if (r->prev != nullptr)
        r->prev->next = r;
    else
        stage->requests = r;
    stage->last_request = r;
    r->listed = 1;
    return r;
}

int32_t request_process(UrlRequest* r) {
    r->state = REQUEST_OPENING;
    // A level load beyond the levels of script fails at once (asset requests use the top level).
    const bool bad_level = r->kind == REQUEST_LOAD_LEVEL && r->level >= LEVEL_UNLOADED && r->level != INT32_MAX;
    // A request cancelled while its body was being made is neither opened (the open step empties
    // the target clip or level) nor read: it only fails when completed.
    const bool go = !bad_level && r->cancelled == 0;
    if (go && r->open_hook != nullptr) r->open_hook(r);
    if (go && r->refused == 0 && r->url[0] != 0) {
        if ((r->flags & REQUEST_FLAG_DATA_STORE) != 0 && strncmp(r->url, "file://", 7) == 0) {
            serve_data_store(r);
        } else if ((r->flags & REQUEST_FLAG_LOCAL) != 0) {
            read_local(r);
        }
    }
    r->state = REQUEST_DONE;
    return 0;
}

int request_succeeded(const UrlRequest* r) {
    return r->data != nullptr && r->refused == 0 && r->bytes_read == r->total ? 1 : 0;
}

int request_complete(StageContext* stage, UrlRequest* request, int success) {
    if (stage == nullptr || stage->requests == nullptr) return 0;
    if (request == nullptr) request = stage->requests;
    if (request->listed == 0 || request->stage != stage) return 0;
    if (request->state == REQUEST_OPENING || request->state == REQUEST_READING || request->filling != 0) {
        request->cancelled = 1;
        return 1;
    }
    unlink_request(stage, request);
    request->state = REQUEST_DONE;
    // The completion runs with the request off the list: script it calls may start new requests
    // or cancel others without meeting this one.
    const int ok = success != 0 && request->cancelled == 0 && request_succeeded(request);
    if (request->completion != nullptr) request->completion(request, ok);
    request_free(request);
    return 1;
}

uint8_t* request_take_data(UrlRequest* request, uint32_t* length) {
    uint8_t* data = request->data;
    request->data = nullptr;
    if (length != nullptr) *length = data != nullptr ? request->bytes_read : 0;
    return data;
}

void stage_service_requests(StageContext* stage, int drain) {
    if (stage == nullptr || player_is_aborted(stage->player)) return;
    // Completions may append requests; those are served when the walk reaches them. Each pass
    // starts from the head, so a request freed by a completion is never touched again. A served
    // request leaves the list before the next pass, so the walk passes over only requests being
    // read (a service run from their own hooks' script): finding the next one does not grow with
    // the queue.
    for (;;) {
        UrlRequest* r = stage->requests;
        while (r != nullptr && r->state != REQUEST_QUEUED) r = r->next;
        if (r == nullptr || stage->active_requests > 0 || player_is_aborted(stage->player)) break;
        if (request_process(r) == 0) request_complete(stage, r, 1);
    }
    if (drain != 0) stage_run_action_queues(stage, 0);
}

void request_run_immediately(StageContext* stage, UrlRequest* request) {
    if (stage == nullptr || request == nullptr || stage->no_delay_loading == 0) return;
    if ((request->flags & REQUEST_FLAG_LOCAL) == 0 || player_is_aborted(stage->player)) return;
    request_process(request);
    request_complete(stage, request, 1);
    const PlayerContentHooks* hooks = stage->player->content_hooks;
    if (hooks != nullptr && hooks->step_new_clip != nullptr && !player_is_aborted(stage->player)) {
        hooks->step_new_clip(stage);
    }
}

void stage_report_request_progress(StageContext* stage) {
    UrlRequest* head = stage != nullptr ? stage->requests : nullptr;
    if (head != nullptr && head->progress_hook != nullptr) head->progress_hook(head);
}

void stage_free_requests(StageContext* stage) {
    while (stage->requests != nullptr) {
        UrlRequest* r = stage->requests;
        unlink_request(stage, r);
        request_free(r);
    }
}

void request_set_loaded(ScriptObject* target, bool loaded) {
    ScriptValue v = value_undefined();
    value_set_bool(&v, loaded);
    object_set_member(target, "loaded", &v);
}

void request_report_loaded(ScriptObject* target, bool ok) {
    if (ok) request_set_loaded(target, true);
    ScriptValue outcome = value_undefined();
    value_set_bool(&outcome, ok);
    object_call_method_args(target, "onLoad", 1, &outcome, nullptr);
}

void request_report_total(const UrlRequest* pending, int32_t stored_total, ScriptValue* result) {
    if (pending != nullptr) {
        if (pending->total > 0) value_set_int(result, static_cast<int32_t>(pending->total));
    } else if (stored_total != -1) {
        value_set_int(result, stored_total);
    }
}
