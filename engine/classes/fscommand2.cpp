/*
 * Runs the FSCommand2 device commands through a table of handlers sorted by name.
 * fscommand2_dispatch pops the argument count, the command name and its arguments off the VM stack
 * as strings. It finds the entry by binary search in fscommand2_find, calls the handler, pushes
 * the handler's integer answer (or undefined for an unknown name) and releases the strings. Every
 * handler has the same signature, and many read one callback from player->fl_callbacks and answer
 * -1 when the host left it empty. Text answers land as string variables of the clip through
 * store_text, and a text the host allocated is freed once it is stored.
 */
#include "classes/fscommand2.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classes/fscommand.h"
#include "classes/textfield_object.h"
#include "player/host_shims.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"

namespace {

// The longest back-light extension a command may ask for, in seconds.
constexpr int32_t FSC2_MAX_BACKLIGHT_SECONDS = 60;

// Past `count` or on a null slot this gives null, which handlers treat as a missing argument. For
// example, count 2 and i 2 gives null without reading arguments[2], which matters because
// fscommand2_dispatch allocates only `count`-bounded slots.
const char* arg_text(int32_t count, ScriptString** arguments, int32_t i) {
    if (i >= count || arguments[i] == nullptr) return nullptr;
    return string_bytes(arguments[i]);
}

EngineHeap* heap_of(lqCore* player) { return player_heap(player); }

// Stores a text in the clip's variable `name`; a missing clip or name stores nothing.
void store_text(ScriptObject* clip, const char* name, const char* text) {
    // The clip and its member table are both checked because handlers may receive a null clip, and
    // then they store nothing.
    if (clip == nullptr || clip->members == nullptr || name == nullptr || text == nullptr) return;
    member_set_cstring(clip->members, name, text);
}

// Copies a host-allocated text into the variable and gives the block back to the host.
void store_host_text(lqCore* player, ScriptObject* clip, const char* name, char* text) {
    // A null text means the callback gave nothing, so nothing is stored and nothing is freed.
    if (text == nullptr) return;
    store_text(clip, name, text);
    host_free(player, text);
}

// --- Numeric getters -----------------------------------------------------------------------------

template <int32_t (*FlCallbacks::*Entry)(lqCore*)>
int32_t numeric(lqCore* player, int32_t, ScriptString**, ScriptObject*) {
    // Entry is a pointer to an FlCallbacks member, so one instance of this template serves each
    // numeric getter in the table. An empty member answers -1; otherwise the answer is the
    // callback's own int. The arguments and the clip are ignored.
    int32_t (*cb)(lqCore*) = player->fl_callbacks.*Entry;
    return cb != nullptr ? cb(player) : -1;
}

// --- Text getters --------------------------------------------------------------------------------

// The device getters: the callback's own answer.
template <int32_t (*FlCallbacks::*Entry)(lqCore*, char**, int32_t)>
int32_t device_text(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    // arguments[1] names the variable that receives the text. Without it the command answers 0
    // before the callback is checked, so a missing name takes precedence over a missing callback.
    const char* var = arg_text(count, arguments, 1);
    if (var == nullptr) return 0;
    int32_t (*cb)(lqCore*, char**, int32_t) = player->fl_callbacks.*Entry;
    if (cb == nullptr) return -1;
    char* text = nullptr;
    // The callback fills `text` and gives its own answer, which is returned. store_host_text then
    // stores the text and frees it.
    const int32_t answer = cb(player, &text, 0);
    store_host_text(player, clip, var, text);
    return answer;
}

// Language and network names: the answer is 0 whatever the callback says.
template <int32_t (*FlCallbacks::*Entry)(lqCore*, char**)>
int32_t plain_text(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    const char* var = arg_text(count, arguments, 1);
    if (var == nullptr) return 0;
    int32_t (*cb)(lqCore*, char**) = player->fl_callbacks.*Entry;
    if (cb == nullptr) return -1;
    char* text = nullptr;
    cb(player, &text);
    store_host_text(player, clip, var, text);
    return 0;
}

// Arguments 1 and 2 name the two variables for the two texts the callback fills, and either one
// missing answers 0. Each text is stored and freed on its own, so a callback that fills only one
// leaves the other variable untouched.
int32_t cmd_getcallerinfo(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    const char* first = arg_text(count, arguments, 1);
    const char* second = arg_text(count, arguments, 2);
    if (first == nullptr || second == nullptr) return 0;
    if (player->fl_callbacks.fl_getcallerinfo == nullptr) return -1;
    char* text = nullptr;
    char* second_text = nullptr;
    player->fl_callbacks.fl_getcallerinfo(player, &text, &second_text);
    store_host_text(player, clip, first, text);
    store_host_text(player, clip, second, second_text);
    return 0;
}

// --- Date and time -------------------------------------------------------------------------------

// False when the host offers no date at all: the record would hold nothing anybody filled.
bool read_date(lqCore* player, _lqDate* date) {
    *date = _lqDate{};
    // Without time_get_date the record stays zeroed by the line above. date_field then answers -1,
    // while the locale getters still hand that zeroed record to their callbacks.
    if (player->host.time_get_date == nullptr) return false;
    host_get_date(player, date);
    return true;
}

template <int Field>
int32_t date_field(lqCore* player, int32_t, ScriptString**, ScriptObject*) {
    _lqDate d;
    if (!read_date(player, &d)) return -1;
    // Field is a compile-time constant that picks one member of the record. The table binds 0 to
    // year, 1 to month, 2 to day, 3 to weekday, 4 to hours, 5 to minutes and 6 to seconds; any
    // other value also gives seconds.
    switch (Field) {
        case 0:
            return d.year;
        case 1:
            return d.month;
        case 2:
            return d.day;
        case 3:
            return d.day_of_week;
        case 4:
            return d.hour;
        case 5:
            return d.minute;
        default:
            return d.second;
    }
}

template <int32_t LongForm>
int32_t locale_date(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    // LongForm goes straight to fl_getlocaledate: the table uses 1 for "getlocalelongdate" and 0
    // for "getlocaleshortdate". read_date's result is ignored here, so without a host date the
    // callback formats a zeroed record.
    const char* var = arg_text(count, arguments, 1);
    if (var == nullptr) return 0;
    if (player->fl_callbacks.fl_getlocaledate == nullptr) return -1;
    _lqDate d;
    read_date(player, &d);
    char* text = nullptr;
    player->fl_callbacks.fl_getlocaledate(player, &d, LongForm, &text);
    store_host_text(player, clip, var, text);
    return 0;
}

// This follows the same pattern as locale_date but uses fl_getlocaletime, with no form flag. It
// answers 0 whatever the callback does.
int32_t cmd_getlocaletime(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    const char* var = arg_text(count, arguments, 1);
    if (var == nullptr) return 0;
    if (player->fl_callbacks.fl_getlocaletime == nullptr) return -1;
    _lqDate d;
    read_date(player, &d);
    char* text = nullptr;
    player->fl_callbacks.fl_getlocaletime(player, &d, &text);
    store_host_text(player, clip, var, text);
    return 0;
}

// The offset comes from the runtime rather than a callback, so this command never answers -1.
// Sixteen bytes hold any int in decimal with its sign: the longest, "-2147483648", needs 12 bytes
// with the terminator.
int32_t cmd_gettimezoneoffset(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    const char* var = arg_text(count, arguments, 1);
    if (var == nullptr) return 0;
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(player->runtime.timezone_offset));
    store_text(clip, var, text);
    return 0;
}

// --- Device controls -----------------------------------------------------------------------------

int32_t cmd_extendbacklightduration(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject*) {
    // A missing argument or a missing callback answers -1, while an empty text answers 0 without
    // calling the host.
    const char* text = arg_text(count, arguments, 1);
    if (text == nullptr || player->fl_callbacks.fl_extendbacklightduration == nullptr) return -1;
    if (text[0] == '\0') return 0;
    int32_t seconds = 0;
    // The text is parsed in base 10. For example, "90" becomes 90 and is capped to 60 below, and a
    // negative number answers 0 without calling the host.
    string_to_int_radix(text, &seconds, 10, 0);
    if (seconds < 0) return 0;
    if (seconds > FSC2_MAX_BACKLIGHT_SECONDS) seconds = FSC2_MAX_BACKLIGHT_SECONDS;
    return player->fl_callbacks.fl_extendbacklightduration(player, seconds);
}

// Only "true" or "1", in any case, turns full screen on; any other text, or none, turns it off.
// The answer is 0 whatever the callback returns.
int32_t cmd_fullscreen(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject*) {
    if (player->fl_callbacks.fl_fullscreen == nullptr) return -1;
    const char* text = arg_text(count, arguments, 1);
    const bool on = text != nullptr && (strcasecmp(text, "true") == 0 || strcasecmp(text, "1") == 0);
    player->fl_callbacks.fl_fullscreen(player, 0, on ? 1 : 0);
    return 0;
}

// This is bound to "startvibrate" and "stopvibrate": they are accepted commands that change
// nothing and answer 0.
int32_t cmd_nothing(lqCore*, int32_t, ScriptString**, ScriptObject*) { return 0; }

// --- The host's key/value store, messages and soft keys ------------------------------------------

// The strings of arguments[first .. count) as a heap array of C texts (null slots stay null), for
// the host entries that take an argument vector. Null when memory ran out.
class ArgumentVector {
public:
    // first..last is a half-open range of argument indexes. Each text is read through arg_text, so
    // an index past `count` comes out null. A range of zero or less makes an empty vector with no
    // allocation, and ok() still reports that vector as usable.
    ArgumentVector(lqCore* player, int32_t count, ScriptString** arguments, int32_t first, int32_t last)
        : heap_(heap_of(player)) {
        count_ = last > first ? last - first : 0;
        if (count_ == 0) return;
        texts_ = static_cast<const char**>(heap_alloc_zeroed(heap_, sizeof(const char*) * static_cast<size_t>(count_)));
        if (texts_ == nullptr) return;
        for (int32_t i = 0; i < count_; ++i) texts_[i] = arg_text(count, arguments, first + i);
    }
    // This frees only the pointer array. The texts point into the caller's argument strings, which
    // the caller releases.
    ~ArgumentVector() { heap_free_block(texts_); }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;
    bool ok() const { return count_ == 0 || texts_ != nullptr; }
    int32_t count() const { return count_; }
    const char** texts() const { return texts_; }

private:
    EngineHeap* heap_;
    const char** texts_ = nullptr;
    int32_t count_ = 0;
};

// Arguments 1 .. count-1 as one vector for a host bridge; no argument answers 0.
template <int32_t (*Bridge)(lqCore*, int32_t, const char* const*)>
int32_t forward_all(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject*) {
    // A count below 2 means only the command name was given, so this answers 0 without calling the
    // host. Otherwise, for example, count 4 passes a vector of 3 texts: arguments 1 to 3.
    if (count < 2) return 0;
    ArgumentVector v(player, count, arguments, 1, count);
    if (!v.ok()) return -1;
    return Bridge(player, v.count(), v.texts());
}

// Neither function asks for an answer text. They differ only in the last flag: 0 for "set" and 1
// for "setvars". cmd_get also passes 0, and cmd_getvars passes 1.
int32_t set_vars(lqCore* p, int32_t n, const char* const* a) { return host_fscommand2_vars(p, n, a, nullptr, 0); }
int32_t set_vars_flagged(lqCore* p, int32_t n, const char* const* a) {
    return host_fscommand2_vars(p, n, a, nullptr, 1);
}

// Each of these four wraps a host bridge in forward_all, which gives it the handler signature the
// table needs.
int32_t cmd_set(lqCore* p, int32_t n, ScriptString** a, ScriptObject* c) { return forward_all<set_vars>(p, n, a, c); }
int32_t cmd_setvars(lqCore* p, int32_t n, ScriptString** a, ScriptObject* c) {
    return forward_all<set_vars_flagged>(p, n, a, c);
}
int32_t cmd_send(lqCore* p, int32_t n, ScriptString** a, ScriptObject* c) {
    return forward_all<host_fscommand2_send>(p, n, a, c);
}
int32_t cmd_setsoftkeys(lqCore* p, int32_t n, ScriptString** a, ScriptObject* c) {
    return forward_all<host_fscommand2_set_soft_keys>(p, n, a, c);
}

// "get": every argument but the last is a key, the last names the variable for the answer.
int32_t cmd_get(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    // The command needs at least one key and the variable name, so a count below 3 answers 0. For
    // example, with count 4 the keys are arguments 1 and 2, and the variable is argument 3.
    if (count < 3) return 0;
    const char* var = arg_text(count, arguments, count - 1);
    ArgumentVector v(player, count, arguments, 1, count - 1);
    if (!v.ok()) return -1;
    char* text = nullptr;
    const int32_t answer = host_fscommand2_vars(player, v.count(), v.texts(), &text, 0);
    // The answer text is stored only when the host gave one. The host's answer code is returned
    // either way.
    if (text != nullptr) store_text(clip, var, text);
    heap_free_block(text);
    return answer;
}

// Sets each name=value pair of URL-encoded variables ("a=1&b=2") as a string of the clip.
void decode_variables(lqCore* player, ScriptObject* clip, const char* text) {
    // The text is walked one '&'-separated pair at a time, and a pair with no '=' or with an empty
    // name is skipped. For example, "a=1&=x&b" stores a = "1" and skips the other two pairs.
    EngineHeap* heap = heap_of(player);
    while (text != nullptr && *text != 0) {
        const char* end = std::strchr(text, '&');
        const size_t length = end != nullptr ? size_t(end - text) : std::strlen(text);
        const char* eq = static_cast<const char*>(std::memchr(text, '=', length));
        if (eq != nullptr && eq != text) {
            // The name and the value are copied out of the text before decoding, so each is
            // decoded on its own. A failed copy or decode leaves that one pair unset, and the walk
            // goes on.
            StringRef name_raw(string_new(text, uint32_t(eq - text), heap));
            StringRef value_raw(string_new(eq + 1, uint32_t(text + length - eq - 1), heap));
            StringRef name(name_raw ? url_decode(name_raw.get(), heap) : nullptr);
            StringRef value(value_raw ? url_decode(value_raw.get(), heap) : nullptr);
            if (name && value) store_text(clip, string_bytes(name.get()), string_bytes(value.get()));
        }
        // After the last pair `end` is null, and that ends the loop.
        text = end != nullptr ? end + 1 : nullptr;
    }
}

// "getvars": the keys, then the target whose variables receive the host's URL-encoded answer
// (the current clip when the path names none).
int32_t cmd_getvars(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    // This works like cmd_get, except that the last argument is a target path rather than a
    // variable name, and flag 1 goes to the host.
    if (count < 3) return 0;
    const char* path = arg_text(count, arguments, count - 1);
    ArgumentVector v(player, count, arguments, 1, count - 1);
    if (!v.ok()) return -1;
    char* text = nullptr;
    const int32_t answer = host_fscommand2_vars(player, v.count(), v.texts(), &text, 1);
    ScriptObject* target = clip;
    const ScriptHooks* h = clip != nullptr ? clip->runtime->hooks : nullptr;
    // Without a resolver, or when the resolver finds nothing, the target stays the current clip.
    if (path != nullptr && h != nullptr && h->resolve_target != nullptr) {
        if (ScriptObject* named = h->resolve_target(clip->runtime, clip, path)) target = named;
    }
    // A path whose walk the net ended named no clip: the answer goes to none, not to the current one.
    if (text != nullptr && player->runtime.aborted == 0) decode_variables(player, target, text);
    heap_free_block(text);
    return answer;
}

// "setinputtexttype" var, type: the restriction a word names, 0 for another word.
uint32_t input_restriction(const char* type) {
    // This is an exact, case-insensitive match against six words. For example, "alpha" gives the
    // Alpha value, while "Alpha2" or null gives 0, which the caller treats as nothing to do.
    static constexpr struct {
        const char* name;
        uint32_t restriction;
    } kTypes[] = {
        {"Numeric", 0x10000}, {"Alpha", 0x60000},    {"Alphanumeric", 0x70000},
        {"Latin", 0x170000},  {"NonLatin", 0x80000}, {"NoRestriction", 0x1F0000},
    };
    for (const auto& t : kTypes) {
        if (type != nullptr && strcasecmp(type, t.name) == 0) return t.restriction;
    }
    return 0;
}

// The fields bound to the current clip's variable take the input classes the word names; the
// variable is only looked up, never made.
int32_t cmd_setinputtexttype(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    // The variable name is argument 1 and the type word is argument 2. An unknown word, a missing
    // name or a missing clip changes nothing, and every path answers 0.
    if (count < 3) return 0;
    const uint32_t restriction = input_restriction(arg_text(count, arguments, 2));
    const char* name = arg_text(count, arguments, 1);
    if (restriction == 0 || name == nullptr || clip == nullptr || clip->members == nullptr) return 0;
    textfield_set_bound_input_type(&player->runtime, member_lookup_cstr(clip->members, name, false), restriction);
    return 0;
}

// --- Player memory and view settings -------------------------------------------------------------

// The most the heap may hold: its own block and what it may take from outside.
uint64_t heap_budget(lqCore* player) {
    // The sum is taken in 64 bits. Without a heap only the block size counts.
    const EngineHeap* heap = heap_of(player);
    return uint64_t{player->heap_block_size} + (heap != nullptr ? heap->outside_budget : 0);
}

int32_t cmd_gettotalplayermemory(lqCore* player, int32_t, ScriptString**, ScriptObject*) {
    // The result is reported in kibibytes by a right shift of 10. For example, a budget of 2097152
    // bytes gives 2048.
    return static_cast<int32_t>(heap_budget(player) >> 10);
}

int32_t cmd_getfreeplayermemory(lqCore* player, int32_t, ScriptString**, ScriptObject*) {
    // The result is the budget minus the heap's footprint, plus the free bytes heap_free_bytes
    // reports when the heap has a top block. For example, a budget of 1048576, a footprint of
    // 786432 and 65536 usable bytes give 327680 bytes, reported as 320.
    EngineHeap* heap = heap_of(player);
    if (heap == nullptr) return 0;
    int64_t free_bytes = int64_t(heap_budget(player)) - int64_t(heap->footprint);
    if (heap->top != nullptr) {
        uint32_t usable = 0;
        heap_free_bytes(heap, &usable);
        free_bytes += usable;
    }
    // A result at or below zero answers 0 rather than a negative count.
    return free_bytes > 0 ? static_cast<int32_t>(free_bytes >> 10) : 0;
}

RenderView* view_of(lqCore* player) {
    // This is null when there is no stage, and the view-setting handlers then change nothing.
    return player->stage != nullptr ? static_cast<RenderView*>(player->stage->render_view) : nullptr;
}

// Only LOW, MEDIUM and HIGH, in any case, map to 0, 1 and 2; any other word leaves quality at -1
// and changes nothing. The view is told only when the level differs from its current one. Every
// path answers 0.
int32_t cmd_setquality(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject*) {
    const char* text = arg_text(count, arguments, 1);
    RenderView* view = view_of(player);
    if (text == nullptr || view == nullptr) return 0;
    int32_t quality = -1;
    if (strcasecmp(text, "LOW") == 0) quality = 0;
    if (strcasecmp(text, "MEDIUM") == 0) quality = 1;
    if (strcasecmp(text, "HIGH") == 0) quality = 2;
    if (quality >= 0 && view->quality != quality) render_view_set_quality(view, static_cast<uint8_t>(quality));
    return 0;
}

// The focus rectangle's colour; the focused object's rectangle is redrawn in it.
int32_t cmd_setfocusrectcolor(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject*) {
    // The command plus three colour numbers are needed, and fewer answers 0. Every other path,
    // whether stopped or not, answers 1.
    if (count < 4) return 0;
    RenderView* view = view_of(player);
    if (view == nullptr) return 1;
    // The three numbers are read before any is kept: a read the net stops leaves the colour whole.
    WorkMeter meter(&player->runtime);
    uint8_t color[3];
    for (int32_t i = 0; i < 3; ++i) {
        const char* text = arg_text(count, arguments, i + 1);
        // The cast keeps the low 8 bits, so 300 becomes 44, and a missing number becomes 0.
        color[i] = static_cast<uint8_t>(text != nullptr ? parse_atoi_text(text, &meter) : 0);
        if (meter.stopped()) return 1;
    }
    std::memcpy(view->focus_color, color, sizeof color);
    // Both flags are set so that the next frame redraws the whole view with the new colour.
    view->changed = 1;
    view->full_redraw = 1;
    return 1;
}

// --- URL escaping --------------------------------------------------------------------------------

int32_t cmd_escape(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    // The command must have exactly its name, the text and the variable name; any other count or a
    // null slot answers 0. The variable name is argument 2 used as is. The answer is 1 even when
    // encoding gives no string, and then nothing is stored.
    if (count != 3 || arguments[1] == nullptr || arguments[2] == nullptr) return 0;
    WorkMeter meter(&player->runtime);
    ScriptString* encoded = url_encode(arguments[1], true, heap_of(player), &meter);
    if (encoded != nullptr) store_text(clip, string_bytes(arguments[2]), string_bytes(encoded));
    string_release(encoded);
    return 1;
}

// This mirrors cmd_escape using url_decode, with the same argument rule and the same answers.
int32_t cmd_unescape(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip) {
    if (count != 3 || arguments[1] == nullptr || arguments[2] == nullptr) return 0;
    WorkMeter meter(&player->runtime);
    ScriptString* decoded = url_decode(arguments[1], heap_of(player), &meter);
    if (decoded != nullptr) store_text(clip, string_bytes(arguments[2]), string_bytes(decoded));
    string_release(decoded);
    return 1;
}

// In ascending case-insensitive order: the lookup halves the range.
const Fscommand2Entry kTable[] = {
    {"escape", cmd_escape},
    {"extendbacklightduration", cmd_extendbacklightduration},
    {"fullscreen", cmd_fullscreen},
    {"get", cmd_get},
    {"getbatterylevel", numeric<&FlCallbacks::fl_getbatterylevel>},
    {"getcallerinfo", cmd_getcallerinfo},
    {"getdateday", date_field<2>},
    {"getdatemonth", date_field<1>},
    {"getdateweekday", date_field<3>},
    {"getdateyear", date_field<0>},
    {"getdevice", device_text<&FlCallbacks::fl_getdevice>},
    {"getdeviceid", device_text<&FlCallbacks::fl_getdeviceid>},
    {"getfreeplayermemory", cmd_getfreeplayermemory},
    {"getlanguage", plain_text<&FlCallbacks::fl_getlanguage>},
    {"getlocalelongdate", locale_date<1>},
    {"getlocaleshortdate", locale_date<0>},
    {"getlocaletime", cmd_getlocaletime},
    {"getmaxbatterylevel", numeric<&FlCallbacks::fl_getmaxbatterylevel>},
    {"getmaxsignallevel", numeric<&FlCallbacks::fl_getmaxsignallevel>},
    {"getmaxvolumeLevel", numeric<&FlCallbacks::fl_getmaxvolumelevel>},
    {"getnetworkconnectionname", plain_text<&FlCallbacks::fl_getnetworkconnectionname>},
    {"getnetworkconnectstatus", numeric<&FlCallbacks::fl_getnetworkconnectstatus>},
    {"getnetworkgeneration", numeric<&FlCallbacks::fl_getnetworkgeneration>},
    {"getnetworkname", plain_text<&FlCallbacks::fl_getnetworkname>},
    {"getnetworkrequeststatus", numeric<&FlCallbacks::fl_getnetworkrequeststatus>},
    {"getnetworkstatus", numeric<&FlCallbacks::fl_getnetworkstatus>},
    {"getplatform", device_text<&FlCallbacks::fl_getplatform>},
    {"getpowersource", numeric<&FlCallbacks::fl_getpowersource>},
    {"getsignallevel", numeric<&FlCallbacks::fl_getsignallevel>},
    {"gettimehours", date_field<4>},
    {"gettimeminutes", date_field<5>},
    {"gettimeseconds", date_field<6>},
    {"gettimezoneoffset", cmd_gettimezoneoffset},
    {"gettotalplayermemory", cmd_gettotalplayermemory},
    {"getvars", cmd_getvars},
    {"getvolumelevel", numeric<&FlCallbacks::fl_getvolumelevel>},
    {"quit", numeric<&FlCallbacks::fl_quit>},
    {"resetsoftkeys", numeric<&FlCallbacks::fl_resetsoftkeys>},
    {"send", cmd_send},
    {"set", cmd_set},
    {"setfocusrectcolor", cmd_setfocusrectcolor},
    {"setinputtexttype", cmd_setinputtexttype},
    {"setquality", cmd_setquality},
    {"setsoftkeys", cmd_setsoftkeys},
    {"setvars", cmd_setvars},
    {"startvibrate", cmd_nothing},
    {"stopvibrate", cmd_nothing},
    {"unescape", cmd_unescape},
};
// The count is taken from the array itself, but a new entry must still go in its sorted place, or
// fscommand2_find may miss it.
constexpr uint32_t kTableCount = sizeof(kTable) / sizeof(kTable[0]);

}  // namespace

// `count` must point to writable storage. The table is static, so the pointer stays valid for the
// life of the program.
const Fscommand2Entry* fscommand2_table(uint32_t* count) {
    *count = kTableCount;
    return kTable;
}

// This is a binary search with strcasecmp, so "GETVARS" finds "getvars", and a null name answers
// null. With the 48 entries the first probe is index 23, "getnetworkname"; "setquality" compares
// greater, so the search moves on to indexes 24..47.
const Fscommand2Entry* fscommand2_find(const char* name) {
    if (name == nullptr) return nullptr;
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(kTableCount) - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const int c = strcasecmp(name, kTable[mid].name);
        if (c == 0) return &kTable[mid];
        if (c < 0) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return nullptr;
}

// *answer is written only when the command is found. The count passes unchanged to the handler, so
// `arguments` must hold `count` slots.
int fscommand2_call(lqCore* player, int32_t count, ScriptString** arguments, ScriptObject* clip, int32_t* answer) {
    if (count < 1 || arguments == nullptr || arguments[0] == nullptr) return 0;
    const Fscommand2Entry* e = fscommand2_find(string_bytes(arguments[0]));
    if (e == nullptr) return 0;
    *answer = e->handler(player, count, arguments, clip);
    return 1;
}

void fscommand2_dispatch(ExecContext* x, ScriptObject* clip) {
    // The count is on top of the stack, with the command name under it and then the arguments in
    // order.
    const int32_t count = vm_pop_int(x);
    if (count < 1) return;
    lqCore* player = static_cast<lqCore*>(x->runtime->player);
    EngineHeap* heap = heap_of(player);
    // Slots past what the stack holds stay empty, and no handler tells one missing trailing
    // argument from many; so one empty slot past the held values stands for all of them, and a
    // content-chosen count never sizes the block.
    const int32_t held = x->depth > 0 ? x->depth : 1;
    // For example, with a depth of 3 and a count of 10, slots is 4 and poppable is 3. The name and
    // two arguments are popped, slot 3 stays null, and the handler sees a count of 4.
    const int32_t slots = count <= held ? count : held + 1;
    ScriptString** arguments =
        static_cast<ScriptString**>(heap_alloc_zeroed(heap, sizeof(ScriptString*) * static_cast<size_t>(slots)));
    // When the array cannot be allocated, the count's worth of values is discarded and undefined
    // is pushed, so the stack ends as it would for an unknown command.
    if (arguments == nullptr) {
        vm_pop_discard_count(x, count);
        vm_push_undefined(x);
        return;
    }
    arguments[0] = vm_pop_string(x);
    // The name is looked up before the arguments are popped, because "setsoftkeys" pops them
    // differently.
    const Fscommand2Entry* e = arguments[0] != nullptr ? fscommand2_find(string_bytes(arguments[0])) : nullptr;
    // Soft-key labels keep undefined and null as empty slots: the host shows no label there.
    const bool keep_empty = e != nullptr && e->handler == cmd_setsoftkeys;
    const int32_t poppable = slots < held ? slots : held;
    for (int32_t i = 1; i < poppable; ++i) arguments[i] = keep_empty ? vm_pop_string_or_null(x) : vm_pop_string(x);

    ScriptValue result = value_undefined();
    // A known command pushes its int answer, and an unknown one still has its arguments popped and
    // pushes undefined.
    if (e != nullptr) {
        const int32_t answer = e->handler(player, slots, arguments, clip);
        vm_push_int(x, answer);
    } else {
        vm_push_value(x, &result);
    }
    // The strings are released only after the handler returns, because handlers only borrow them.
    for (int32_t i = 0; i < slots; ++i) string_release(arguments[i]);
    heap_free_block(arguments);
}
