// Loads that content starts: the request record, its creation with the URL resolved against the
// movie's own URL, the local read through the host's confined files, and the stage's service of
// its request list (one request read at a time, served in creation order, from the frame step or
// at once when immediate loading is on).
//
// There is no network layer: a URL that is not local (http, https) finishes as a failure when it
// is served, so its completion reports the failure instead of waiting for ever.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct MovieStream;
struct ScriptObject;
struct ScriptString;
struct StageContext;
struct UrlRequest;
struct lqCore;

enum UrlRequestKind : uint32_t {
    REQUEST_FILE_TRANSFER = 0,
    REQUEST_LOAD_LEVEL = 3,
    REQUEST_LOAD_CLIP = 4,
    REQUEST_VARIABLES = 5,
    REQUEST_XML = 6,
    REQUEST_SOUND = 7,
    REQUEST_ASSETS = 11,
};

enum UrlRequestState : uint8_t {
    REQUEST_QUEUED = 0,
    REQUEST_OPENING = 1,
    REQUEST_READING = 2,
    REQUEST_DONE = 3,
};

// Flags a host network layer would own (busy in the host, kept for a second run, counted) have no
// counterpart: every request here is local and read in one go, or fails at once.
constexpr uint16_t REQUEST_FLAG_MULTIPART = 0x10;
constexpr uint16_t REQUEST_FLAG_POST = 0x20;
constexpr uint16_t REQUEST_FLAG_LOCAL = 0x200;
// A variables request of a clip: a "file://" URL names the host's keyed data store instead of a
// file ("file://name?text" saves the text under name, "file://name" loads it).
constexpr uint16_t REQUEST_FLAG_DATA_STORE = 0x1000;
// Set on a data-store load: the data came from the store, and the request still finishes as a
// failure (no onData follows).
constexpr uint16_t REQUEST_FLAG_FROM_STORE = 0x2000;
// The script that made the request ran under UTF-8 text rules: its URL and the names it gives (a
// download's) are UTF-8, else device code page text. Its completion may run under other rules.
constexpr uint16_t REQUEST_FLAG_UTF8 = 0x4000;

// Completion: called once with success 1 (data were read in full) or 0; the request is freed
// right after it returns, so the completion must not keep it.
using RequestCompletion = void (*)(UrlRequest* request, int success);
using RequestHook = void (*)(UrlRequest* request);

// One request header; the request's list is newest first. Both strings are referenced.
struct RequestHeader {
    ScriptString* name;
    ScriptString* value;
    RequestHeader* next;
};

struct UrlRequest {
    StageContext* stage;
    UrlRequest* next;
    UrlRequest* prev;  // the stage's list is linked both ways: a request leaves it at once
    uint8_t listed;    // on the stage's list (from its creation until its completion unlinks it)
    uint32_t kind;     // UrlRequestKind
    int32_t level;
    ScriptObject* target;  // one reference
    ScriptObject* second;  // one reference or null (a loadClip request's MovieClipLoader)
    RequestCompletion completion;
    RequestHook open_hook;      // before anything is read; may set `refused`
    RequestHook opened_hook;    // once, right after the file opened
    RequestHook read_hook;      // after the whole file was read
    RequestHook progress_hook;  // every frame step while the request heads the stage's list
    uint8_t refused;            // the open hook found nothing to load into: the request fails
    uint8_t cancelled;          // completed by script while it was being read: it fails when the read ends
    uint8_t filling;            // its body is being made (script may run): a completion only cancels it
    char* url;                  // engine heap, resolved
    uint16_t flags;
    uint8_t state;           // UrlRequestState
    int32_t status;          // transfer status; 0 without a network layer
    MovieStream* stream;     // a sound request's load stream (the stage owns it)
    MovieStream* importing;  // an import request's movie, and its import list in that movie's data
    const uint8_t* import_list;
    uint32_t import_list_length;
    uint8_t* body;  // engine heap: the body (posted, or a GET's query text), or null
    uint32_t body_length;
    RequestHeader* headers;
    // Once the list is longer than a short scan, an open-addressed table of its headers by name
    // (case folded), so that each header added finds a namesake at a cost that does not grow with
    // the list; engine heap, null until then.
    RequestHeader** header_index;
    uint32_t header_index_capacity;  // slots, a power of two
    uint32_t header_count;
    uint8_t* data;  // host memory, NUL after the data; null until read
    uint32_t bytes_read;
    uint32_t total;
    void* host_handle;  // a host network layer's handle while it serves the request, else null
};

// A queued request for `url` at the end of the stage's list, its URL resolved against the root
// movie's; the target is referenced. Null when the player has no stage or memory ran out.
UrlRequest* request_create(uint32_t kind, const char* url, ScriptObject* target, RequestCompletion completion,
                           lqCore* player);
// Reads a local request in full (state 3 afterwards); 0: finished (read, failed or nothing to do).
int32_t request_process(UrlRequest* request);
// 1 when the request's data were read in full.
int request_succeeded(const UrlRequest* request);
// Completes the request (null: the head): unlinks it, runs its completion with `success` and
// the read's outcome, frees it. 1 when it was on the list (a request still allocated: a
// completed one is freed, and its holders drop it). A request being read (script run by
// its own hooks asked for this) is only marked: it fails once its read has ended, so the read
// never works on a freed record.
int request_complete(StageContext* stage, UrlRequest* request, int success);
// Takes the data buffer from the request (host memory: the caller gives it back with player_host_free
// or hands it to a stream that owns it); null when none. `length` receives the bytes read.
uint8_t* request_take_data(UrlRequest* request, uint32_t* length);
// Serves queued requests in list order while none is being read; with `drain`, runs the stage's
// queues afterwards so the completions' script runs in the same call.
void stage_service_requests(StageContext* stage, int drain);
// The frame step's progress report: the progress hook of the request heading the list, if any.
void stage_report_request_progress(StageContext* stage);
// Serves a local request at once when the stage's immediate loading is on.
void request_run_immediately(StageContext* stage, UrlRequest* request);
// Frees every request of the stage without completing it (stage destruction).
void stage_free_requests(StageContext* stage);

// --- Headers and bodies (url_request_body.cpp). A network layer would send them; the engine's
// own local read does not, so they only describe the request.

// Marks a request as being filled for a scope. Making its body converts values to text, and a
// value's toString may complete requests (fscommand "cancelDownload"): the request then counts as
// cancelled and stays allocated until the filling is over.
class RequestFilling {
public:
    explicit RequestFilling(UrlRequest* request) : request_(request), was_(request->filling) { request->filling = 1; }
    ~RequestFilling() { request_->filling = was_; }
    RequestFilling(const RequestFilling&) = delete;
    RequestFilling& operator=(const RequestFilling&) = delete;

private:
    UrlRequest* request_;
    uint8_t was_;
};

// Adds a header: a name a script may not set (Host, Content-Length, Referer, ...) is ignored; a
// name already present (compared without case) takes the new value. 1 when the header was kept.
int request_header_add(UrlRequest* request, ScriptString* name, ScriptString* value);
// request_header_add in the shape header_list_apply hands pairs to.
void request_header_add_pair(void* request, ScriptString* name, ScriptString* value);
// Content-Type: the value given, or "application/x-www-form-urlencoded" when null.
void request_set_content_type(UrlRequest* request, ScriptString* value);
// Attaches a body. Without `data`, the variables of `source`: URL-encoded pairs (posted with the
// default Content-Type when `post`, else kept as a GET's query text), or a multipart form when a
// variable holds a "file://" text. With `data` (an empty text does nothing): posted as it is, or
// URL-encoded as a GET's query text. The variables are encoded here, their toString run inside
// the call that makes the request.
void request_set_body(UrlRequest* request, int post, ScriptObject* source, ScriptString* data);
// Makes the request a posted multipart form with one file part: field `field`, the bytes of the
// host file `path` (read in full, in one pass, so the size written is the size read), named
// after the text after the path's last "/". A file that does not open gives no body. 1 when the
// body was made.
int request_set_file_upload(UrlRequest* request, const char* field, const char* path);
void request_free_headers(UrlRequest* request);

// getBytesTotal of a loading object (LoadVars, XML): the running request's total when it knows
// one, else the total the last load stored (-1: none, the result stays undefined).
void request_report_total(const UrlRequest* pending, int32_t stored_total, ScriptValue* result);
// The "loaded" member of a loading object (LoadVars, XML).
void request_set_loaded(ScriptObject* target, bool loaded);
// The end of a loading object's onData: a success marks it loaded; either way its onLoad hears
// the outcome.
void request_report_loaded(ScriptObject* target, bool ok);
