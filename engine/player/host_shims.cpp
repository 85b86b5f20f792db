/*
 * Routes each engine request to the host through one of two tables: the flat host-function table
 * that lqCore_setHAL copies group by group, and the older callback tables set by
 * host_shims_set_callbacks and host_shims_set_fl_callbacks. Each shim tries the table entry of its
 * slot first and falls back to the matching callback. With neither it does nothing or returns a
 * neutral answer (0, false, -1 or null). Table entries get 16-bit-length string records wrapped
 * around engine text, while callbacks get zero-ended native, UTF-8 or UTF-16 buffers converted on
 * the engine heap and freed after the call. Every table change rebuilds the runtime's seam, whose
 * entries are set only for services some route offers. Content text for commands is converted a
 * piece at a time under a WorkMeter, and a conversion the meter ends makes no host call.
 */
#include "player/host_shims.h"

#include <cstring>

#include "player/host_command_shims.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/utf8_codec.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

// The player's copy of a host-table entry, typed by its slot; null when the host offers none.
template <int Slot>
HalSlotFn<Slot> hal_entry(const lqCore* player) {
    // Slots are numbered from 1 while the copied array starts at 0, so slot S reads hal[S - 1]. An
    // entry lqCore_setHAL left zeroed becomes a null function pointer, which is what sends every
    // shim on to the callback table.
    return reinterpret_cast<HalSlotFn<Slot>>(player->hal[Slot - 1]);
}

// The host object every table entry receives first.
void* hal_host(const lqCore* player) { return player->host_data; }

// Frees what a host left in a record it converted in place: an owned buffer always comes from the
// engine heap.
void release_owned(_lqString* s) {
    // Only a record the host marked as owned, with an encoding still set, has its text freed;
    // records built by wrap_text are borrowed (owned 0) and are only reset. Because all three
    // fields are reset, a second call on the same record frees nothing.
    if (s->encoding != LQ_STRING_NONE && s->owned != 0) heap_free_block(s->text);
    s->encoding = LQ_STRING_NONE;
    s->owned = 0;
    s->text = nullptr;
}

// Wraps a zero-ended engine text without copying. The record's length is 16 bits; a longer text
// cannot be described to the host and is refused (false) rather than cut, once the measure has
// passed the longest the record holds: what the measure reads is bounded, however long the text.
bool wrap_text(_lqString* s, uint8_t encoding, const char* text) {
    // The record is cleared first so that a null or refused text leaves an empty record that
    // release_owned can still be run on.
    s->encoding = LQ_STRING_NONE;
    s->owned = 0;
    s->length = 0;
    s->text = nullptr;
    // A null text is not a failure: it leaves the empty record (encoding NONE, length 0) and
    // returns true, so callers hand the host an absent string.
    if (text == nullptr) return true;
    // Example: for a 70,000-byte text strnlen stops at 65,536, which is above UINT16_MAX, so false
    // comes back without the rest being read.
    const size_t n = strnlen(text, size_t{UINT16_MAX} + 1);
    if (n > UINT16_MAX) return false;
    s->encoding = encoding;
    s->length = static_cast<uint16_t>(n);
    s->text = const_cast<char*>(text);
    return true;
}

// --- Code-page routes ----------------------------------------------------------------------------
// `room` is what the host may write, the closing zero excluded; a host that claims more than it
// was given is held to the room.

uint32_t route_native_to_utf16(lqCore* player, const char* source, uint32_t length, char16_t* out, uint32_t room) {
    // n goes in holding the room so the host knows how far it may write, and comes back holding
    // the count it wrote. The clamp below keeps a larger claimed count from becoming the index of
    // the caller's closing zero.
    uint32_t n = room;
    if (auto fn = hal_entry<HAL_SLOT_unicode_convertNativeToUTF16>(player)) {
        fn(hal_host(player), source, length, out, &n);
    } else if (player->callbacks.native_to_ucs2 != nullptr) {
        player->callbacks.native_to_ucs2(player, source, length, out, &n);
    } else {
        // With no route nothing is written, and the 0 makes the callers' out[n] = 0 leave an empty
        // text.
        return 0;
    }
    return n > room ? room : n;
}

// Mirror of the route above for the other direction, with the same room rule and the same 0 when
// the host has no converter.
uint32_t route_utf16_to_native(lqCore* player, const char16_t* source, uint32_t length, char* out, uint32_t room) {
    uint32_t n = room;
    if (auto fn = hal_entry<HAL_SLOT_unicode_convertUTF16ToNative>(player)) {
        fn(hal_host(player), source, length, out, &n);
    } else if (player->callbacks.ucs2_to_native != nullptr) {
        player->callbacks.ucs2_to_native(player, source, length, out, &n);
    } else {
        return 0;
    }
    return n > room ? room : n;
}

// Output buffer of a converter: the caller's, or `units` new engine-heap units (then *capacity
// says so). Null when there is nowhere to write even the closing zero.
template <typename T>
T* converter_output(lqCore* player, T** destination, uint32_t* capacity, uint64_t units) {
    // Without both pointers there is no way to hand a buffer back, so nothing is allocated.
    if (destination == nullptr || capacity == nullptr) return nullptr;
    if (*destination == nullptr) {
        // units is 64-bit, so a caller's 2 * length + 1 or 3 * length + 1 cannot wrap; a byte size
        // past 32 bits is refused rather than passed to the heap.
        if (units * sizeof(T) > UINT32_MAX) return nullptr;
        auto* block = static_cast<T*>(heap_alloc(player_heap(player), static_cast<size_t>(units * sizeof(T))));
        if (block == nullptr) return nullptr;
        *destination = block;
        *capacity = static_cast<uint32_t>(units);
    }
    // A caller's buffer of capacity 0 has no room even for the closing zero, so it is treated like
    // a failed allocation. Every converter then writes at most *capacity - 1 units plus the zero.
    if (*capacity == 0) return nullptr;
    return *destination;
}

// Temporary UTF-16 buffer of (length + 1) units, freed on scope exit.
struct Utf16Temp {
    // Example: length 10 asks for 11 units, 22 bytes. When the byte count passes 32 bits or the
    // heap has no block, units stays null, and every user checks it before writing.
    explicit Utf16Temp(lqCore* player, uint32_t length) {
        const uint64_t bytes = (uint64_t{length} + 1) * sizeof(char16_t);
        if (bytes <= UINT32_MAX) units = static_cast<char16_t*>(heap_alloc(player_heap(player), bytes));
    }
    // The destructor frees whatever units holds, so a failed allocation needs no separate path;
    // copying is deleted so one block is never freed by two objects.
    ~Utf16Temp() { heap_free_block(units); }
    Utf16Temp(const Utf16Temp&) = delete;
    Utf16Temp& operator=(const Utf16Temp&) = delete;
    char16_t* units = nullptr;
};

// --- Seam adapters (context = the player) ----------------------------------------------------------

lqCore* as_player(void* context) { return static_cast<lqCore*>(context); }

// The seam adapters take the player as their untyped context and call the same shims the engine
// uses, so the runtime gets each shim's table-first, callback-second choice.
void* seam_alloc(void* context, size_t size) { return host_alloc(as_player(context), size); }
void seam_free(void* context, void* block) { host_free(as_player(context), block); }
uint32_t seam_time(void* context) { return host_get_time(as_player(context)); }

// The error notice is diverted so its argument, the abort reason, reaches the host as an error
// report, and the runtime always gets 0 for it. Any other code is forwarded with its argument
// narrowed to 32 bits.
int32_t seam_notify(void* context, int32_t code, intptr_t argument) {
    // The runtime's fatal-error notice carries the abort reason: the error report route.
    if (code == LQ_NOTIFY_ERROR) {
        host_report_error(as_player(context), static_cast<int32_t>(argument));
        return 0;
    }
    return host_notify(as_player(context), code, static_cast<int32_t>(argument));
}

// The runtime hands over whole lines; its trace lines become the contract's ("<Trace> %s", text)
// call, anything else goes out as ("%s", line). Content text is never the format.
void seam_debug_out(void* context, const char* line) {
    // Trace lines have their prefix stripped here and host_trace puts it back as the format, so
    // the host sees the same "<Trace> %s" call whether the trace came from the runtime or the
    // engine. line must not be null: strncmp reads it.
    static constexpr char kTracePrefix[] = "<Trace> ";
    constexpr size_t prefix = sizeof(kTracePrefix) - 1;
    lqCore* player = as_player(context);
    if (std::strncmp(line, kTracePrefix, prefix) == 0) {
        host_trace(player, line + prefix);
        return;
    }
    // The line's pointer travels as the first of four integer arguments, the other three zero, on
    // both routes.
    const auto arg = reinterpret_cast<uintptr_t>(line);
    if (auto fn = hal_entry<HAL_SLOT_misc_debugOut>(player)) {
        fn(hal_host(player), 0, "%s", arg, 0, 0, 0);
    } else if (player->callbacks.trace != nullptr) {
        player->callbacks.trace(player->host_data, 0, "%s", arg, 0, 0, 0);
    }
}

// Field-for-field copy from the runtime's date to the host's record, so the host never receives
// the runtime's own type.
_lqDate to_lq_date(const HostDate& d) {
    return _lqDate{d.year, d.month, d.day, d.day_of_week, d.hour, d.minute, d.second, d.milliseconds};
}

void seam_get_date(void* context, HostDate* date) {
    // The caller's date is copied in first, so fields a host leaves unwritten keep their values.
    // The result is copied back field by field.
    _lqDate d = to_lq_date(*date);
    host_get_date(as_player(context), &d);
    *date = HostDate{d.year, d.month, d.day, d.day_of_week, d.hour, d.minute, d.second, d.milliseconds};
}

int32_t seam_locale_date(void* context, const HostDate* date, int32_t long_form, char** text) {
    // The locale shims take a const date: the runtime's record is converted into a local that
    // lives only for the call.
    const _lqDate d = to_lq_date(*date);
    return host_locale_date(as_player(context), &d, long_form, text);
}

int32_t seam_locale_time(void* context, const HostDate* date, char** text) {
    const _lqDate d = to_lq_date(*date);
    return host_locale_time(as_player(context), &d, text);
}

int32_t seam_inflate(void* context, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                     uint32_t* destination_length) {
    return host_inflate(as_player(context), source, source_length, destination, destination_length);
}

int32_t seam_decode_image(void* context, const _lqImageData* request, _lqDecodedImage* image) {
    return host_decode_image(as_player(context), request, image);
}

}  // namespace

// --- Tables ----------------------------------------------------------------------------------------

void lqCore_setHAL(lqCore* player, const HalFunctionTable* table) {
    // A null player is ignored. The old table is wiped first, so a new table never leaves entries
    // of an earlier one behind. A null table clears everything and leaves only the callbacks.
    if (player == nullptr) return;
    std::memset(player->hal, 0, sizeof(player->hal));
    player->hal_version = 0;
    player->hal_size = 0;
    if (table != nullptr) {
        // Any version word is accepted: the layout is fixed by the group sizes, not by the words.
        player->hal_version = table->version;
        player->hal_size = table->size;
        // first walks the flat array: group g's entries start after the sizes of all groups before
        // it. Example: with group sizes 3 and 5, group 1 fills hal[3] to hal[7]. A null group
        // still advances first, so later groups keep their slots and the missing group's slots
        // stay zero.
        int first = 0;
        for (int g = 0; g < HAL_GROUP_COUNT; ++g) {
            if (table->groups[g] != nullptr) {
                std::memcpy(&player->hal[first], table->groups[g], HAL_GROUP_SIZES[g] * sizeof(HalEntry));
            }
            first += HAL_GROUP_SIZES[g];
        }
    }
    // The seam is rebuilt after each table change because its entries depend on which routes
    // exist. Without this the runtime would keep calling adapters for services just removed, or
    // miss ones just added.
    host_shims_refresh_seam(player);
}

void host_shims_set_callbacks(lqCore* player, const PlayerCallbacks* callbacks) {
    if (player == nullptr) return;
    if (callbacks != nullptr) {
        // The table is copied by value, so the caller's struct need not outlive the call. A null
        // table clears every callback rather than keeping the old ones.
        player->callbacks = *callbacks;
    } else {
        player->callbacks = PlayerCallbacks{};
    }
    host_shims_refresh_seam(player);
}

void host_shims_set_fl_callbacks(lqCore* player, const FlCallbacks* callbacks) {
    if (player == nullptr) return;
    if (callbacks != nullptr) {
        player->fl_callbacks = *callbacks;
    } else {
        player->fl_callbacks = FlCallbacks{};
    }
    host_shims_refresh_seam(player);
}

void host_shims_fill_seam(lqCore* player, HostSeam* seam) {
    *seam = HostSeam{};
    // The seam starts zeroed and an entry is set only when a table entry or a callback for it
    // exists, so the runtime can test an entry for null to learn whether the service is offered.
    // The locale entries depend on the fl table alone, the only route their shims have.
    seam->context = player;
    const PlayerCallbacks& cb = player->callbacks;
    if (hal_entry<HAL_SLOT_memory_alloc>(player) || cb.alloc) seam->memory_alloc = seam_alloc;
    if (hal_entry<HAL_SLOT_memory_free>(player) || cb.free) seam->memory_free = seam_free;
    if (hal_entry<HAL_SLOT_time_getTime>(player) || cb.get_time) seam->time_get_ms = seam_time;
    if (hal_entry<HAL_SLOT_misc_notify>(player) || cb.notify) seam->notify = seam_notify;
    if (hal_entry<HAL_SLOT_misc_debugOut>(player) || cb.trace) seam->debug_out = seam_debug_out;
    if (hal_entry<HAL_SLOT_time_getDate>(player) || cb.get_date) seam->time_get_date = seam_get_date;
    if (player->fl_callbacks.fl_getlocaledate) seam->locale_date = seam_locale_date;
    if (player->fl_callbacks.fl_getlocaletime) seam->locale_time = seam_locale_time;
    if (hal_entry<HAL_SLOT_compression_decodeZlib>(player) || cb.inflate) seam->inflate = seam_inflate;
    if (hal_entry<HAL_SLOT_compression_decodeImage>(player) || cb.decode_image) seam->decode_image = seam_decode_image;
}

void host_shims_refresh_seam(lqCore* player) {
    if (player == nullptr) return;
    // The full seam goes into player->host; block_release is a second seam that only frees.
    host_shims_fill_seam(player, &player->host);
    // Both free entries take (host-data word, block): the seam's own shape, so the route needs
    // nothing of the player.
    player->block_release = HostSeam{};
    // Its context is the host-data word rather than the player, and its free entry is the host's
    // own function, so a block is released straight to the host with no shim between. With neither
    // route the entry stays null.
    player->block_release.context = player->host_data;
    if (auto fn = hal_entry<HAL_SLOT_memory_free>(player)) {
        player->block_release.memory_free = fn;
    } else {
        player->block_release.memory_free = player->callbacks.free;
    }
}

// --- Plain shims -------------------------------------------------------------------------------------

void* host_alloc(lqCore* player, size_t size) {
    // Both routes take a 32-bit size, so a larger request is refused instead of being cut to a
    // smaller block.
    if (size > UINT32_MAX) return nullptr;
    const auto n = static_cast<uint32_t>(size);
    if (auto fn = hal_entry<HAL_SLOT_memory_alloc>(player)) return fn(hal_host(player), n);
    if (player->callbacks.alloc != nullptr) return player->callbacks.alloc(player->host_data, n);
    return nullptr;
}

void host_free(lqCore* player, void* block) {
    if (auto fn = hal_entry<HAL_SLOT_memory_free>(player)) {
        fn(hal_host(player), block);
    } else if (player->callbacks.free != nullptr) {
        player->callbacks.free(player->host_data, block);
    }
}

uint32_t host_get_time(lqCore* player) {
    // 0 is the time when the host offers no clock.
    if (auto fn = hal_entry<HAL_SLOT_time_getTime>(player)) return fn(hal_host(player));
    if (player->callbacks.get_time != nullptr) return player->callbacks.get_time(player);
    return 0;
}

void host_set_timer(lqCore* player, uint32_t delay_ms) {
    // The callback form takes an extra 0 argument that the table form lacks; kill passes the same
    // 0.
    if (auto fn = hal_entry<HAL_SLOT_time_setTimer>(player)) {
        fn(hal_host(player), delay_ms);
    } else if (player->callbacks.set_timer != nullptr) {
        player->callbacks.set_timer(player, 0, delay_ms);
    }
}

void host_kill_timer(lqCore* player) {
    if (auto fn = hal_entry<HAL_SLOT_time_killTimer>(player)) {
        fn(hal_host(player));
    } else if (player->callbacks.kill_timer != nullptr) {
        player->callbacks.kill_timer(player, 0);
    }
}

void host_get_date(lqCore* player, _lqDate* date) {
    // A null date is ignored. Fields the host does not write keep the caller's values.
    if (date == nullptr) return;
    if (auto fn = hal_entry<HAL_SLOT_time_getDate>(player)) {
        fn(hal_host(player), date);
    } else if (player->callbacks.get_date != nullptr) {
        player->callbacks.get_date(player, date);
    }
}

void* host_file_open(lqCore* player, const char* native_path, int32_t mode) {
    // A null path gives null without reaching the host.
    if (native_path == nullptr) return nullptr;
    if (auto fn = hal_entry<HAL_SLOT_file_open>(player)) {
        _lqString path;
        // The table form takes a string record: a path too long for its 16-bit length opens
        // nothing, and release_owned after the call frees a buffer the host may have left in the
        // record.
        if (!wrap_text(&path, LQ_STRING_NATIVE, native_path)) return nullptr;
        void* file = fn(hal_host(player), &path, static_cast<_lqHALFileOpenMode>(mode));
        release_owned(&path);
        return file;
    }
    if (player->callbacks.open_file != nullptr) return player->callbacks.open_file(player, native_path, mode);
    return nullptr;
}

uint32_t host_file_get_size(lqCore* player, void* file) {
    // 0 when no route exists, the same answer an empty file gives.
    if (auto fn = hal_entry<HAL_SLOT_file_getSize>(player)) return fn(hal_host(player), file);
    if (player->callbacks.get_file_size != nullptr) return player->callbacks.get_file_size(player, file);
    return 0;
}

int32_t host_file_rewind(lqCore* player, void* file) {
    // A rewind is a seek to offset 0 from the start on either route; with no route it reports 0.
    if (auto fn = hal_entry<HAL_SLOT_file_seek>(player)) return fn(hal_host(player), file, LQ_FILE_ORIGIN_START, 0);
    if (player->callbacks.seek_file != nullptr) return player->callbacks.seek_file(player, file, 0, 0);
    return 0;
}

uint32_t host_file_read(lqCore* player, void* file, uint8_t* buffer, uint32_t count) {
    // n starts at 0, so a host with no read route reads nothing and the clamp below passes 0 on.
    uint32_t n = 0;
    if (auto fn = hal_entry<HAL_SLOT_file_read>(player)) {
        n = fn(hal_host(player), file, buffer, count);
    } else if (player->callbacks.read_file != nullptr) {
        n = player->callbacks.read_file(player, file, buffer, count);
    }
    // Callers size what follows by the answer: a host cannot claim more than was asked.
    return n > count ? count : n;
}

uint32_t host_file_write(lqCore* player, void* file, const uint8_t* buffer, uint32_t count) {
    uint32_t n = 0;
    if (auto fn = hal_entry<HAL_SLOT_file_write>(player)) {
        n = fn(hal_host(player), file, buffer, count);
    } else if (player->callbacks.write_file != nullptr) {
        n = player->callbacks.write_file(player, file, buffer, count);
    }
    // Write counts are clamped to the request like read counts.
    return n > count ? count : n;
}

void host_file_close(lqCore* player, void* file) {
    if (auto fn = hal_entry<HAL_SLOT_file_close>(player)) {
        fn(hal_host(player), file);
    } else if (player->callbacks.close_file != nullptr) {
        player->callbacks.close_file(player, file);
    }
}

void host_load_data(lqCore* player, const char* key, _lqHALFileDataType type, uint8_t** data, int32_t* size) {
    // There is no answer: what the host loads comes back through data and size, which keep the
    // caller's values when no route exists.
    if (auto fn = hal_entry<HAL_SLOT_file_loadData>(player)) {
        fn(hal_host(player), key, type, data, size);
    } else if (player->callbacks.load_data != nullptr) {
        player->callbacks.load_data(player, key, type, data, size);
    }
}

HostDataSave host_save_data_as(lqCore* player, const char* key, _lqHALFileDataType type, const uint8_t* data,
                               int32_t size) {
    // The flag is set to KEPT before the host runs, so only a refusal recorded during this save
    // through host_refuse_data_save is read after it. It is reset afterwards so a refusal never
    // carries over to the next save. A host with no save route counts as kept.
    player->data_save_refused = HOST_DATA_KEPT;
    if (auto fn = hal_entry<HAL_SLOT_file_saveData>(player)) {
        fn(hal_host(player), key, type, data, size);
    } else if (player->callbacks.save_data != nullptr) {
        player->callbacks.save_data(player, key, type, data, size);
    }
    const auto outcome = static_cast<HostDataSave>(player->data_save_refused);
    player->data_save_refused = HOST_DATA_KEPT;
    // data_saves_kept counts only saves nobody refused.
    if (outcome == HOST_DATA_KEPT) ++player->data_saves_kept;
    return outcome;
}

bool host_save_data(lqCore* player, const char* key, _lqHALFileDataType type, const uint8_t* data, int32_t size) {
    // NO_ROOM and REFUSED both give false here; only host_save_data_as tells them apart.
    return host_save_data_as(player, key, type, data, size) == HOST_DATA_KEPT;
}

HostDataKey::HostDataKey(lqCore* player, const char* text, uint32_t length, bool utf8, WorkMeter* meter) {
    // On this or any later early return text_ is never set, so the key names no file.
    if (player == nullptr || text == nullptr) return;
    WorkMeter::Loop named(meter, "host.data_key");
    // A zero byte inside would cut the key short; a byte past ASCII needs the conversion.
    bool zero = false;
    bool ascii = true;
    // The scan runs in meter-sized pieces; looked is false when the meter ended it.
    const bool looked = WorkMeter::pass(meter, length, [&](size_t from, size_t to) {
        zero = zero || std::memchr(text + from, 0, to - from) != nullptr;
        uint8_t high = 0;
        for (size_t i = from; i < to; ++i) high |= static_cast<uint8_t>(text[i]);
        ascii = ascii && high < 0x80;
    });
    // text must hold length + 1 bytes, because the byte at length is read. It must be the closing
    // zero, since the key is used as a zero-ended text.
    if (!looked || zero || text[length] != 0) return;
    // Code page text, and ASCII (the same bytes in both encodings), go as they are.
    if (!utf8 || ascii) {
        // An unconverted key borrows the caller's text, which must outlive the key.
        text_ = text;
        return;
    }
    // Converted a piece at a time, each piece ending before a character's first byte: the code
    // page's conversion keeps no state, so the pieces convert as the whole would. The conversion
    // drops what the code page lacks: only a text whose every piece converts back to the very same
    // bytes names its own file. The room is the converters' own: two bytes a character of code page
    // text, three a character of UTF-8.
    EngineHeap* heap = player_heap(player);
    constexpr uint32_t kPiece = WorkMeter::kPassBytesPerStep;
    constexpr uint32_t kPieceRoom = 3 * kPiece + 1;
    // Example: 100 bytes of UTF-8 get a 201-byte block, 200 for text and one for the zero.
    const size_t room = 2 * size_t{length};
    converted_ = static_cast<char*>(heap_alloc(heap, room + 1));
    auto* piece = static_cast<char*>(heap_alloc(heap, kPieceRoom));
    auto* back = static_cast<char*>(heap_alloc(heap, kPieceRoom));
    // If any of the three blocks is missing the loop never runs and the key gets no text.
    // converted_ may still hold a block, which the destructor frees.
    bool whole = converted_ != nullptr && piece != nullptr && back != nullptr;
    uint32_t made = 0;
    for (uint32_t from = 0; whole && from < length;) {
        // Each piece is one step of the meter; a meter that stops the walk leaves the key without
        // text.
        if (meter != nullptr && !meter->step()) {
            whole = false;
            break;
        }
        uint32_t end = length - from > kPiece ? from + kPiece : length;
        // end moves back over continuation bytes (10xxxxxx), at most three, so the next piece
        // starts on a lead byte. Example: a three-byte sequence at 62, 63 and 64 with end 64 moves
        // end to 62, and the whole sequence goes to the next piece. end > from + 1 keeps at least
        // one byte in the piece.
        for (int k = 0; k < 3 && end < length && end > from + 1 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80;
             ++k) {
            --end;
        }
        uint32_t piece_capacity = kPieceRoom;
        uint32_t back_capacity = kPieceRoom;
        // piece and back are reused for every piece: they are non-null, so converter_output writes
        // into them and allocates nothing.
        const uint32_t n = host_utf8_to_native(player, text + from, end - from, &piece, &piece_capacity);
        // A piece whose strlen differs from n holds a zero byte that would cut the key; it gets m
        // = 0 and fails the check. Otherwise its native bytes are converted back to UTF-8 for
        // comparison.
        const uint32_t m = std::strlen(piece) == n ? host_native_to_utf8(player, piece, n, &back, &back_capacity) : 0;
        // A piece passes only if it fits in the room left and its round trip gives back exactly
        // its original bytes. A character the code page lacks makes the bytes differ, and the
        // whole key fails.
        whole = made + size_t{n} <= room && m == end - from && std::memcmp(back, text + from, m) == 0;
        if (whole) std::memcpy(converted_ + made, piece, n);
        made += n;
        from = end;
    }
    // Only a key whose every piece passed gets the converted text. The piece buffers are freed
    // either way; converted_ stays until the destructor.
    if (whole) {
        converted_[made] = 0;
        text_ = converted_;
    }
    heap_free_block(piece);
    heap_free_block(back);
}

// text_ may point into converted_, so it must not be used once the key is destroyed.
HostDataKey::~HostDataKey() { heap_free_block(converted_); }

// Every route below that tags or converts text chooses its form by this flag of the context's
// profile.
bool player_strings_utf8(const lqCore* player) { return (player->context.profile.flags & PROFILE_UTF8) != 0; }

void host_refuse_data_save(lqCore* player, HostDataSave why) {
    // Any reason other than NO_ROOM, KEPT included, is stored as REFUSED, so a call here always
    // makes the current save fail. A null player is ignored.
    if (player != nullptr) player->data_save_refused = why == HOST_DATA_NO_ROOM ? HOST_DATA_NO_ROOM : HOST_DATA_REFUSED;
}

void host_get_canvas(lqCore* player, _lqCanvas* canvas) {
    if (canvas == nullptr) return;
    // Set before the host fills the record, so a host that leaves the format alone reports RGB565.
    canvas->format = LQ_CANVAS_RGB565;
    if (auto fn = hal_entry<HAL_SLOT_canvas_get>(player)) {
        fn(hal_host(player), canvas);
    } else if (player->callbacks.get_canvas != nullptr) {
        player->callbacks.get_canvas(player, canvas);
    }
}

float host_frame_rate(const lqCore* player) {
    constexpr uint8_t kRing = sizeof(player->frame_times) / sizeof(player->frame_times[0]);
    // An out-of-range index is read as 0 rather than used. index is the next slot to be written,
    // which in a full ring is the oldest time. A zero there means the ring is not yet full, so
    // there is no rate.
    const uint8_t index = player->frame_time_index < kRing ? player->frame_time_index : 0;
    const uint32_t oldest = player->frame_times[index];
    if (oldest == 0) return -1.0f;
    // The newest time sits in the slot just before index. Example with a millisecond clock: ten
    // refreshes spanning 900 ms give 9000 / 900 = 10 frames a second. Unsigned subtraction keeps
    // the span right across a wrap of the 32-bit clock.
    const uint32_t newest = player->frame_times[(index + kRing - 1) % kRing];
    const uint32_t span = newest - oldest;
    // Nine intervals between the ten refreshes; all ten at one tick have no measurable rate.
    return span == 0 ? -1.0f : 9000.0f / static_cast<float>(span);
}

void host_canvas_refresh(lqCore* player, const _lqRect* rect) {
    constexpr uint8_t kRing = sizeof(player->frame_times) / sizeof(player->frame_times[0]);
    // The index is kept in range here; the guard only protects the ring from a stray write.
    if (player->frame_time_index >= kRing) player->frame_time_index = 0;
    // Each refresh records its time first, whichever route then draws, even when no route exists.
    player->frame_times[player->frame_time_index] = host_get_time(player);
    player->frame_time_index = static_cast<uint8_t>((player->frame_time_index + 1) % kRing);
    if (auto fn = hal_entry<HAL_SLOT_canvas_refresh>(player)) {
        fn(hal_host(player), rect);
    } else if (player->callbacks.refresh_canvas != nullptr) {
        player->callbacks.refresh_canvas(player, rect);
    }
}

void host_delete_font(lqCore* player, void* font) {
    if (auto fn = hal_entry<HAL_SLOT_text_deleteFont>(player)) {
        fn(hal_host(player), font);
    } else if (player->callbacks.delete_font != nullptr) {
        player->callbacks.delete_font(player, font);
    }
}

void* host_create_font(lqCore* player, const HostFontRequest* request) {
    if (request == nullptr) return nullptr;
    if (auto fn = hal_entry<HAL_SLOT_text_createFont>(player)) {
        _lqHALTextFontInfo info{};
        if (!wrap_text(&info.face, LQ_STRING_NATIVE, request->face)) return nullptr;
        info.size = request->size;
        info.bold = request->bold;
        info.italic = request->italic;
        void* font = fn(hal_host(player), &info);
        release_owned(&info.face);
        return font;
    }
    if (player->callbacks.create_font != nullptr) return player->callbacks.create_font(player, request);
    return nullptr;
}

bool host_text_width(lqCore* player, void* font, const char16_t* text, uint32_t length, int32_t* width) {
    // Only the table offers widths: false tells the caller to measure another way, and width is
    // left untouched.
    auto fn = hal_entry<HAL_SLOT_text_getTextWidth>(player);
    if (fn == nullptr) return false;
    *width = 0;
    // The record counts 16 bits; a longer run is measured in pieces and summed.
    int64_t sum = 0;
    for (uint32_t done = 0; done < length;) {
        // Example: 70,000 units are measured as a piece of 65,535 and one of 4,465. The 64-bit sum
        // is clamped into int32 range so a huge total cannot wrap.
        const uint32_t n = length - done > UINT16_MAX ? UINT16_MAX : length - done;
        _lqString s{LQ_STRING_UTF16, 0, static_cast<uint16_t>(n), const_cast<char16_t*>(text + done)};
        sum += fn(hal_host(player), font, &s);
        release_owned(&s);
        done += n;
    }
    *width = sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum));
    return true;
}

bool host_font_metrics(lqCore* player, void* font, int32_t* ascent, int32_t* descent) {
    auto fn = hal_entry<HAL_SLOT_text_getFontMetrics>(player);
    // Both start at 0, so a host that writes neither leaves zeros.
    if (fn == nullptr) return false;
    *ascent = 0;
    *descent = 0;
    fn(hal_host(player), font, ascent, descent);
    return true;
}

void host_measure_text(lqCore* player, void* font, const char16_t* text, uint32_t length, int32_t size[2]) {
    // size is zeroed first, so with no route or a failed conversion the text measures 0 by 0.
    size[0] = 0;
    size[1] = 0;
    if (player->callbacks.measure_text_w != nullptr) {
        // The UTF-16 callback is preferred because it takes the text as it is; its int32 length is
        // clamped.
        player->callbacks.measure_text_w(player, font, text,
                                         static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length), size);
    } else if (player->callbacks.measure_text != nullptr) {
        char* native = nullptr;
        uint32_t capacity = 0;
        // The native callback takes a zero-ended text, so the run is converted into a new heap
        // buffer that is freed after the call.
        host_utf16_to_native(player, text, length, &native, &capacity);
        if (native == nullptr) return;
        player->callbacks.measure_text(player, font, native, size);
        heap_free_block(native);
    }
}

void host_draw_text(lqCore* player, const HostTextDrawRequest* request) {
    // The table's string record counts 16 bits, so a longer run is drawn by no route.
    if (request == nullptr || request->length > UINT16_MAX) return;
    auto draw = hal_entry<HAL_SLOT_text_drawText>(player);
    auto draw_canvas = hal_entry<HAL_SLOT_text_drawTextCanvas>(player);
    // A table entry is used only if it matches the request: no target needs drawText, a target
    // needs drawTextCanvas. A missing matching entry falls through to the callbacks, never to the
    // other table entry.
    if ((request->target == nullptr && draw != nullptr) || (request->target != nullptr && draw_canvas != nullptr)) {
        _lqHALTextDrawInfo info{};
        info.font = request->font;
        info.text =
            _lqString{LQ_STRING_UTF16, 0, static_cast<uint16_t>(request->length), const_cast<char16_t*>(request->text)};
        info.x = request->x;
        info.y = request->y;
        info.clip_left = request->clip_left;
        info.clip_top = request->clip_top;
        info.clip_right = request->clip_right;
        info.clip_bottom = request->clip_bottom;
        info.red = request->red;
        info.green = request->green;
        info.blue = request->blue;
        info.alpha = request->alpha;
        if (request->target == nullptr) {
            draw(hal_host(player), &info);
        } else {
            // The bitmap's block starts at the run's origin: the host draws at (0, 0) of it.
            const int32_t w = request->right - request->x;
            // Example: x 10 and right 110 give w 100, so a 32-bit target gets stride 400 bytes and
            // an RGB565 one 200. An empty box, or a size or stride past 16 bits, draws nothing.
            const int32_t h = request->bottom - request->y;
            if (w <= 0 || h <= 0 || w > UINT16_MAX || h > UINT16_MAX) return;
            _lqCanvas canvas{};
            canvas.width = static_cast<uint16_t>(w);
            canvas.height = static_cast<uint16_t>(h);
            canvas.pixels = request->target;
            if ((request->flags & HOST_TEXT_TARGET_32BIT) != 0) {
                canvas.format = LQ_CANVAS_32BIT;
                if (4 * w > UINT16_MAX) return;
                canvas.stride = static_cast<uint16_t>(4 * w);
            } else {
                canvas.format = LQ_CANVAS_RGB565;
                if (2 * w > UINT16_MAX) return;
                canvas.stride = static_cast<uint16_t>(2 * w);
            }
            draw_canvas(hal_host(player), &info, &canvas);
        }
        // Frees a text buffer the host may have left in the record. A table draw returns here and
        // never also reaches a callback.
        release_owned(&info.text);
        return;
    }
    if (player->callbacks.draw_text_w != nullptr) {
        // The UTF-16 callback gets the request unchanged.
        player->callbacks.draw_text_w(player, request);
    } else if (player->callbacks.draw_text != nullptr) {
        // The native callback gets a copy whose text field points at the native bytes cast to
        // char16_t; its length stays the UTF-16 count.
        char* native = nullptr;
        uint32_t capacity = 0;
        host_utf16_to_native(player, request->text, request->length, &native, &capacity);
        if (native == nullptr) return;
        HostTextDrawRequest copy = *request;
        copy.text = reinterpret_cast<const char16_t*>(native);
        player->callbacks.draw_text(player, &copy);
        heap_free_block(native);
    }
}

// The legacy request carries native bytes in its text field. The native callback gets it
// unchanged; the UTF-16 one gets a converted copy whose length is the unit count the conversion
// gave.
void host_draw_text_legacy(lqCore* player, const HostTextDrawRequest* request) {
    if (request == nullptr) return;
    if (player->callbacks.draw_text != nullptr) {
        player->callbacks.draw_text(player, request);
    } else if (player->callbacks.draw_text_w != nullptr) {
        char16_t* wide = nullptr;
        uint32_t capacity = 0;
        const uint32_t units = host_native_to_utf16(player, reinterpret_cast<const char*>(request->text),
                                                    request->length, &wide, &capacity);
        if (wide == nullptr) return;
        HostTextDrawRequest copy = *request;
        copy.text = wide;
        copy.length = units;
        player->callbacks.draw_text_w(player, &copy);
        heap_free_block(wide);
    }
}

void host_input_text_end(lqCore* player, uint8_t flag) {
    if (auto fn = hal_entry<HAL_SLOT_inputtext_end>(player)) {
        fn(hal_host(player), flag);
    } else if (player->callbacks.input_text_end != nullptr) {
        player->callbacks.input_text_end(player, flag);
    }
}

int32_t host_input_text_begin(lqCore* player, int32_t version, const HostInputTextRequest* request) {
    if (request == nullptr) return -1;
    // Content before version 6 has code-page texts, later content UTF-8. This decides the record's
    // encoding and the conversion each callback needs.
    const bool native = version < 6;
    if (auto fn = hal_entry<HAL_SLOT_inputtext_begin>(player)) {
        _lqHALInputTextInfo info{};
        info.font = request->font;
        if (!wrap_text(&info.text, native ? LQ_STRING_NATIVE : LQ_STRING_UTF8, request->text)) return -1;
        info.left = request->left;
        info.top = request->top;
        info.right = request->right;
        info.bottom = request->bottom;
        info.red = request->red;
        info.green = request->green;
        info.blue = request->blue;
        info.colour_extra = request->extra;
        info.flags = request->flags;
        info.max_length = request->max_length;
        // The table's answer is read as a signed byte, so a low byte of 0xFF comes back as -1.
        const auto answer = static_cast<int8_t>(fn(hal_host(player), &info));
        release_owned(&info.text);
        return answer;
    }
    // A null text counts as length 0, so the conversions below give an empty text instead of
    // reading the request's length from nothing.
    const uint32_t length = request->text != nullptr ? request->length : 0;
    // Callback order: the native callback when the text is already native, else the UTF-16
    // callback, else a UTF-8 text converted for the native callback. -1 when none applies or a
    // conversion gives no buffer.
    if (native && player->callbacks.input_text_begin != nullptr)
        return player->callbacks.input_text_begin(player, request);
    if (player->callbacks.input_text_begin_w != nullptr) {
        char16_t* wide = nullptr;
        uint32_t capacity = 0;
        if (native) {
            host_native_to_utf16(player, request->text, length, &wide, &capacity);
        } else {
            engine_utf8_to_utf16(player, request->text, length, &wide, &capacity);
        }
        if (wide == nullptr) return -1;
        HostInputTextRequest copy = *request;
        // The UTF-16 buffer travels in the copy's char pointer field; the caller's request is left
        // untouched.
        copy.text = reinterpret_cast<const char*>(wide);
        const int32_t answer = player->callbacks.input_text_begin_w(player, &copy);
        heap_free_block(wide);
        return answer;
    }
    if (!native && player->callbacks.input_text_begin != nullptr) {
        char* text = nullptr;
        uint32_t capacity = 0;
        host_utf8_to_native(player, request->text, length, &text, &capacity);
        if (text == nullptr) return -1;
        HostInputTextRequest copy = *request;
        copy.text = text;
        const int32_t answer = player->callbacks.input_text_begin(player, &copy);
        heap_free_block(text);
        return answer;
    }
    return -1;
}

bool host_input_text_set_selection(lqCore* player, int32_t start, int32_t end) {
    // Only the table offers selection; false means it was not set.
    if (auto fn = hal_entry<HAL_SLOT_inputtext_setSelection>(player)) return fn(hal_host(player), start, end) != 0;
    return false;
}

void host_stop_sounds(lqCore* player) {
    if (auto fn = hal_entry<HAL_SLOT_sound_stopSound>(player)) {
        fn(hal_host(player), -1);
    } else if (player->callbacks.stop_sound != nullptr) {
        player->callbacks.stop_sound(player, -1, 0x7fffffff);
    }
}

void host_sound_play(lqCore* player, const HostSoundPlay* sound) {
    if (sound == nullptr) return;
    if (auto fn = hal_entry<HAL_SLOT_sound_startSound>(player)) {
        _lqHALSoundInfo info{};
        info.data = sound->data;
        info.data_size = sound->size;
        info.sample_count = sound->sample_count;
        info.loop_count = sound->loops;
        // first is cut to a byte for the table record.
        info.first_play_parameter = static_cast<uint8_t>(sound->first);
        info.sample_rate = sound->sample_rate;
        // Any nonzero stereo value means two channels, and any sample size other than 2 bytes is
        // flagged as 8-bit.
        info.channel_count = sound->stereo != 0 ? 2 : 1;
        info.is_16bit = sound->bytes_per_sample == 2 ? 1 : 0;
        info.codec = sound->codec;
        // The table receives the id as unsigned and the record built above; the callback receives
        // the engine's own record.
        fn(hal_host(player), static_cast<uint32_t>(sound->sound_id), &info);
    } else if (player->callbacks.play_sound != nullptr) {
        player->callbacks.play_sound(player, sound);
    }
}

void host_stop_sound(lqCore* player, int32_t sound_id, uint32_t codec) {
    if (auto fn = hal_entry<HAL_SLOT_sound_stopSound>(player)) {
        // The table's stop takes the id alone; only the callback also gets the codec.
        fn(hal_host(player), sound_id);
    } else if (player->callbacks.stop_sound != nullptr) {
        player->callbacks.stop_sound(player, sound_id, static_cast<int32_t>(codec));
    }
}

int32_t host_inflate(lqCore* player, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                     uint32_t* destination_length) {
    if (destination_length == nullptr) return 0;
    // room is kept so the host's reported length can be checked against it after the call. A null
    // length pointer gives 0 without calling the host.
    const uint32_t room = *destination_length;
    int32_t ok = 0;
    if (auto fn = hal_entry<HAL_SLOT_compression_decodeZlib>(player)) {
        ok = fn(hal_host(player), source, source_length, destination, destination_length);
    } else if (player->callbacks.inflate != nullptr) {
        ok = player->callbacks.inflate(player, source, source_length, destination, destination_length);
    }
    // Callers trust the produced length as a size inside the destination.
    if (*destination_length > room) *destination_length = room;
    // Any nonzero host answer becomes 1, so callers see only 0 or 1.
    return ok != 0 ? 1 : 0;
}

int32_t host_decode_image(lqCore* player, const _lqImageData* request, _lqDecodedImage* image) {
    // 0 when the host has no image decoder.
    if (auto fn = hal_entry<HAL_SLOT_compression_decodeImage>(player)) return fn(hal_host(player), request, image);
    if (player->callbacks.decode_image != nullptr) return player->callbacks.decode_image(player, request, image);
    return 0;
}

int32_t host_encode_image(lqCore* player, lqWord bitmap, lqWord data_out, lqWord size_out) {
    if (auto fn = hal_entry<HAL_SLOT_compression_encodeImage>(player)) {
        return fn(hal_host(player), bitmap, data_out, size_out);
    }
    if (player->callbacks.encode_image != nullptr) {
        return player->callbacks.encode_image(player, bitmap, data_out, size_out);
    }
    return 0;
}

int32_t host_notify(lqCore* player, _lqNotify code, int32_t detail) {
    // The table's notify takes the code only, so detail reaches only a callback host.
    if (auto fn = hal_entry<HAL_SLOT_misc_notify>(player)) return fn(hal_host(player), code);
    if (player->callbacks.notify != nullptr) return player->callbacks.notify(player->host_data, code, detail);
    return 0;
}

void host_report_error(lqCore* player, int32_t code) {
    if (auto fn = hal_entry<HAL_SLOT_misc_notify>(player)) {
        // A table host gets the error notice without its code, as with notify.
        fn(hal_host(player), LQ_NOTIFY_ERROR);
    } else if (player->callbacks.notify != nullptr) {
        player->callbacks.notify(player->host_data, LQ_NOTIFY_ERROR, code);
    }
}

void host_trace(lqCore* player, const char* text) {
    // A null text sends nothing.
    if (text == nullptr) return;
    const auto arg = reinterpret_cast<uintptr_t>(text);
    if (auto fn = hal_entry<HAL_SLOT_misc_debugOut>(player)) {
        fn(hal_host(player), 0, "<Trace> %s", arg, 0, 0, 0);
    } else if (player->callbacks.trace != nullptr) {
        player->callbacks.trace(player->host_data, 0, "<Trace> %s", arg, 0, 0, 0);
    }
}

void host_open_url(lqCore* player, const char* url, const char* target) {
    if (auto fn = hal_entry<HAL_SLOT_url_open>(player)) {
        // Both texts go as they are, tagged with the player's encoding, url first and target
        // second. If either is too long for a record nothing is opened.
        const uint8_t encoding = player_strings_utf8(player) ? LQ_STRING_UTF8 : LQ_STRING_NATIVE;
        _lqString pair[2];
        if (!wrap_text(&pair[0], encoding, url) || !wrap_text(&pair[1], encoding, target)) return;
        fn(hal_host(player), pair);
        release_owned(&pair[0]);
        release_owned(&pair[1]);
    } else if (player->callbacks.open_url != nullptr) {
        player->callbacks.open_url(player, url, target);
    }
}

int32_t host_locale_date(lqCore* player, const _lqDate* date, int32_t long_form, char** text) {
    if (player->fl_callbacks.fl_getlocaledate == nullptr || date == nullptr) return -1;
    // The host gets a copy, so the caller's const date is never written. -1 means no locale route
    // or no date.
    _lqDate copy = *date;
    return player->fl_callbacks.fl_getlocaledate(player, &copy, long_form, text);
}

int32_t host_locale_time(lqCore* player, const _lqDate* date, char** text) {
    if (player->fl_callbacks.fl_getlocaletime == nullptr || date == nullptr) return -1;
    _lqDate copy = *date;
    return player->fl_callbacks.fl_getlocaletime(player, &copy, text);
}

// --- String converters -----------------------------------------------------------------------------

uint32_t host_native_to_utf16(lqCore* player, const char* source, uint32_t length, char16_t** destination,
                              uint32_t* capacity) {
    // A new buffer gets length + 1 units. Example: 5 bytes get a 6-unit buffer, the host may write
    // 5, and the zero follows what it wrote. A null source gives an empty text.
    char16_t* out = converter_output(player, destination, capacity, uint64_t{length} + 1);
    if (out == nullptr) return 0;
    const uint32_t n = source == nullptr ? 0 : route_native_to_utf16(player, source, length, out, *capacity - 1);
    out[n] = 0;
    return n;
}

uint32_t host_utf16_to_native(lqCore* player, const char16_t* source, uint32_t length, char** destination,
                              uint32_t* capacity) {
    // Two native bytes for each unit: 4 units get 9 bytes, at most 8 of them text.
    char* out = converter_output(player, destination, capacity, 2 * uint64_t{length} + 1);
    if (out == nullptr) return 0;
    const uint32_t n = source == nullptr ? 0 : route_utf16_to_native(player, source, length, out, *capacity - 1);
    out[n] = 0;
    return n;
}

uint32_t host_native_to_utf8(lqCore* player, const char* source, uint32_t length, char** destination,
                             uint32_t* capacity) {
    // The text goes through UTF-16: the host turns bytes into units in a temporary of length + 1
    // units, then the engine encodes the units as UTF-8, cut at the room.
    char* out = converter_output(player, destination, capacity, 2 * uint64_t{length} + 1);
    if (out == nullptr) return 0;
    out[0] = 0;
    if (source == nullptr) return 0;
    Utf16Temp temp(player, length);
    if (temp.units == nullptr) return 0;
    // The route is given room length, so the temporary's last unit is never written.
    const uint32_t units = route_native_to_utf16(player, source, length, temp.units, length);
    // A host may map one byte to a character of three UTF-8 bytes: the room bounds the output.
    const uint32_t n = utf8_encode_units(temp.units, units, out, *capacity - 1);
    out[n] = 0;
    return n;
}

uint32_t host_utf8_to_native(lqCore* player, const char* source, uint32_t length, char** destination,
                             uint32_t* capacity) {
    // The new buffer has length + 1 bytes, so the native text is cut at length bytes.
    char* out = converter_output(player, destination, capacity, uint64_t{length} + 1);
    if (out == nullptr) return 0;
    out[0] = 0;
    if (source == nullptr) return 0;
    Utf16Temp temp(player, length);
    if (temp.units == nullptr) return 0;
    // Decoding into the length + 1 unit temporary cannot overrun it, as no sequence gives more
    // units than bytes.
    const uint32_t units = utf8_decode_units(source, length, temp.units);
    const uint32_t n = route_utf16_to_native(player, temp.units, units, out, *capacity - 1);
    out[n] = 0;
    return n;
}

uint32_t engine_utf8_to_utf16(lqCore* player, const char* source, uint32_t length, char16_t** destination,
                              uint32_t* capacity) {
    char16_t* out = converter_output(player, destination, capacity, uint64_t{length} + 1);
    if (out == nullptr) return 0;
    uint32_t n = 0;
    if (source != nullptr) {
        // Every unit comes from at least one byte: decode into the room only.
        const uint32_t room = *capacity - 1;
        n = utf8_decode_units(source, length < room ? length : room, out);
    }
    out[n] = 0;
    return n;
}

uint32_t engine_utf16_to_utf8(lqCore* player, const char16_t* source, uint32_t length, char** destination,
                              uint32_t* capacity) {
    // Three bytes for each unit: 2 units get 7 bytes.
    char* out = converter_output(player, destination, capacity, 3 * uint64_t{length} + 1);
    if (out == nullptr) return 0;
    const uint32_t n = source == nullptr ? 0 : utf8_encode_units(source, length, out, *capacity - 1);
    out[n] = 0;
    return n;
}

// --- Conversions that look at the net ------------------------------------------------------------

namespace {

// Bytes of script text a piece of a conversion that looks at the net takes at most.
constexpr uint32_t kConvertPiece = WorkMeter::kPassBytesPerStep;

// Where a piece of device code-page text that starts at `from` may end, at `until` or one byte
// before: a character ends after every byte below 0x80 (a lead byte is never one), and the bytes
// from 0x80 up after it pair up as lead and trail bytes.
uint32_t native_cut(const char* bytes, uint32_t from, uint32_t until) {
    // high counts the run of bytes at or above 0x80 just before until, stopping at from. Example:
    // from 0, until 10, bytes 8 and 9 high and byte 7 below 0x80 give high 2, even, so the cut
    // stays at 10. With only byte 9 high, high is 1, odd: byte 9 is a lead byte and the cut moves
    // to 9.
    uint32_t high = 0;
    while (until - high > from && static_cast<uint8_t>(bytes[until - high - 1]) >= 0x80) ++high;
    return high % 2 == 0 ? until : until - 1;
}

// The length of a zero-ended text, measured a piece at a time, each a step of `meter`. False once
// the meter ended the measure, or when the text is longer than a converter takes.
bool measure_looking(const char* text, WorkMeter* meter, uint32_t* length) {
    *length = 0;
    // A null text measures 0 and is not a failure.
    if (text == nullptr) return true;
    WorkMeter::Loop named(meter, "host.text_measure");
    PassLook look(meter);
    size_t n = 0;
    for (;;) {
        // The meter is consulted before each piece, given the bytes measured so far.
        if (!look.goes_on(n)) return false;
        const size_t piece = strnlen(text + n, kConvertPiece);
        n += piece;
        // A piece shorter than kConvertPiece has found the zero. Example: a text of exactly
        // kConvertPiece bytes needs a second pass, which measures 0 and ends.
        if (piece < kConvertPiece) break;
        // Staying below UINT32_MAX / 4 keeps 4 * length, and so every converter size, within 32
        // bits.
        if (n >= UINT32_MAX / 4) return false;
    }
    *length = static_cast<uint32_t>(n);
    return true;
}

// `length` bytes of a UTF-8 script text converted to device code-page bytes by the host into
// `room` bytes of `out` (no closing zero), a piece of the text at a time, each a step of `meter`
// (null: none); the pass ends once the room is full, so only what is kept is decoded. The bytes
// are those of the whole converted at once. False once the meter ended the pass or memory ran
// out; *written: the bytes written.
bool utf8_to_native_pieces(lqCore* player, const char* text, uint32_t length, char* out, uint32_t room,
                           WorkMeter* meter, uint32_t* written) {
    *written = 0;
    // A piece's sequences start before its end and read on at most three bytes past it; no
    // sequence gives more units than bytes.
    Utf16Temp units(player, length < kConvertPiece ? length : kConvertPiece + 3);
    // The temporary holds one piece's units: length units for a short text, kConvertPiece + 3
    // otherwise.
    if (units.units == nullptr) return false;
    uint32_t n = 0;
    // The walk stops once the room is full, so text past what out can keep is never decoded.
    for (uint32_t at = 0; at < length && n < room;) {
        if (meter != nullptr && !meter->step()) return false;
        const uint32_t until = length - at > kConvertPiece ? at + kConvertPiece : length;
        // at is passed by address and compared with until afterwards: the decoder moves it to
        // where it stopped.
        const uint32_t count = utf8_decode_units_from(text, length, &at, until, units.units);
        // Each piece's bytes go after those before it; the host is given only the room left, and
        // the route clamps its count.
        n += route_utf16_to_native(player, units.units, count, out + n, room - n);
        if (at < until) break;  // a sequence cut by the end ends the walk
    }
    *written = n;
    return true;
}

}  // namespace

// A null source or a failed temporary gives 0. No meter is given, so the whole text is walked.
uint32_t host_utf8_start_to_native(lqCore* player, const char* source, uint32_t length, char* out, uint32_t room) {
    uint32_t n = 0;
    if (source == nullptr || !utf8_to_native_pieces(player, source, length, out, room, nullptr, &n)) return 0;
    return n;
}

// meter must not be null: it is stepped before each piece, and a meter that ends the walk frees
// the buffer and gives null.
char16_t* script_text_to_utf16_looking(lqCore* player, const char* bytes, uint32_t length, uint32_t* count,
                                       WorkMeter* meter) {
    *count = 0;
    // Every unit comes from at least one byte.
    const uint64_t room = uint64_t{length} + 1;
    // The buffer is length + 1 units, one per byte plus the zero.
    if (room * sizeof(char16_t) > UINT32_MAX) return nullptr;
    auto* out = static_cast<char16_t*>(heap_alloc(player_heap(player), room * sizeof(char16_t)));
    if (out == nullptr) return nullptr;
    const bool utf8 = player_strings_utf8(player);
    uint32_t n = 0;
    for (uint32_t at = 0; at < length;) {
        if (!meter->step()) {
            heap_free_block(out);
            return nullptr;
        }
        uint32_t until = length - at > kConvertPiece ? at + kConvertPiece : length;
        if (utf8) {
            n += utf8_decode_units_from(bytes, length, &at, until, out + n);
            if (at < until) break;  // a sequence cut by the end ends the walk
        } else {
            // Every piece but the last may end one byte short so a two-byte character is not
            // split; the next piece then starts on its lead byte.
            if (until < length) until = native_cut(bytes, at, until);
            char16_t* to = out + n;
            // The host converter writes straight into out at n: to is non-null so no buffer is
            // allocated, and left counts the units still free, closing zero included.
            uint32_t left = static_cast<uint32_t>(room) - n;
            n += host_native_to_utf16(player, bytes + at, until - at, &to, &left);
            at = until;
        }
    }
    // Every path ends with a zero; a walk ended by a cut sequence keeps the units before it.
    out[n] = 0;
    *count = n;
    return out;
}

// --- Commands ------------------------------------------------------------------------------------

namespace {

// Counts units up to the zero; a null text is 0 long.
uint32_t wide_length(const char16_t* text) {
    uint32_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) ++n;
    }
    return n;
}

// The conversions of the texts a command hands to the host look at the net, a piece at a time:
// a conversion the net ends gives no text, and the command then reaches no host.

// A content text as a new engine-heap UTF-16 buffer (null when memory ran out or `meter` ended the
// conversion).
char16_t* content_to_wide(lqCore* player, const char* text, WorkMeter* meter) {
    uint32_t length = 0;
    // A null text measures 0 and converts as "", so it yields an empty buffer, not null.
    if (!measure_looking(text, meter, &length)) return nullptr;
    uint32_t count = 0;
    WorkMeter::Loop named(meter, "host.text_to_wide");
    return script_text_to_utf16_looking(player, text != nullptr ? text : "", length, &count, meter);
}

bool is_ascii(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (static_cast<uint8_t>(text[i]) >= 0x80) return false;
    }
    return true;
}

// A UTF-8 player's content text in the device code page, engine heap (null when memory ran out or
// `meter` ended the conversion). Both encodings share ASCII, so an ASCII text is only copied.
char* content_to_native(lqCore* player, const char* text, WorkMeter* meter) {
    uint32_t length = 0;
    if (!measure_looking(text, meter, &length)) return nullptr;
    // length + 1 bytes: utf8_to_native_pieces below is given room length, so the native text is
    // cut there.
    auto* out = static_cast<char*>(heap_alloc(player_heap(player), size_t{length} + 1));
    if (out == nullptr) return nullptr;
    bool ascii = true;
    bool whole = false;
    {
        WorkMeter::Loop named(meter, "host.text_ascii");
        // Each piece is one step of the meter; once a non-ASCII byte is seen the rest is only
        // walked, not checked.
        whole = WorkMeter::pass(meter, length, [&](size_t from, size_t to) {
            if (ascii) ascii = is_ascii(text + from, static_cast<uint32_t>(to - from));
        });
    }
    uint32_t n = length;
    WorkMeter::Loop named(meter, "host.text_to_native");
    // All three failures free out: the check was ended by the meter, the ASCII copy was ended, or
    // the piece conversion was ended or ran out of memory. n stays length for a copy and is the
    // written count otherwise.
    if (!whole || (ascii ? !WorkMeter::copy(meter, out, text, length)
                         : !utf8_to_native_pieces(player, text, length, out, length, meter, &n))) {
        heap_free_block(out);
        return nullptr;
    }
    out[n] = 0;
    return out;
}

// Copies length bytes and adds a zero, so text need not end in one. Null when the heap has no
// block.
char* copy_bytes(lqCore* player, const char* text, uint32_t length) {
    auto* out = static_cast<char*>(heap_alloc(player_heap(player), size_t{length} + 1));
    if (out == nullptr) return nullptr;
    if (length != 0) std::memcpy(out, text, length);
    out[length] = 0;
    return out;
}

// A host text of `encoding` and `length` code units as a new engine-heap text in the player's
// string encoding. The length bounds every read: a host text need not end with a zero.
char* host_text_to_content(lqCore* player, uint8_t encoding, const void* text, uint32_t length) {
    const bool utf8 = player_strings_utf8(player);
    // A null text counts as empty and gives an empty copy.
    if (text == nullptr) length = 0;
    const auto* bytes = static_cast<const char*>(text);
    char* out = nullptr;
    uint32_t capacity = 0;
    // Both byte encodings share ASCII: such a text needs no host conversion.
    if ((encoding == LQ_STRING_NATIVE || encoding == LQ_STRING_UTF8) && is_ascii(bytes, length)) {
        return copy_bytes(player, bytes, length);
    }
    // The ASCII shortcut above covers only the byte encodings, since a UTF-16 length counts units,
    // not bytes. For a UTF-8 player a native text is converted, a UTF-8 one copied and UTF-16
    // encoded by the engine; a code-page player gets the opposite conversions through the host. An
    // unknown encoding gives null.
    switch (encoding) {
        case LQ_STRING_NATIVE:
            if (!utf8) return copy_bytes(player, bytes, length);
            host_native_to_utf8(player, bytes, length, &out, &capacity);
            return out;
        case LQ_STRING_UTF8:
            if (utf8) return copy_bytes(player, bytes, length);
            host_utf8_to_native(player, bytes, length, &out, &capacity);
            return out;
        case LQ_STRING_UTF16:
            if (utf8) {
                engine_utf16_to_utf8(player, static_cast<const char16_t*>(text), length, &out, &capacity);
            } else {
                host_utf16_to_native(player, static_cast<const char16_t*>(text), length, &out, &capacity);
            }
            return out;
        default:
            return nullptr;
    }
}

// Compared exactly with the command by host_command_call.
constexpr char kRunViewerCommand[] = "RunKPXViewer";

}  // namespace

void host_fscommand(lqCore* player, const char* command, const char* arguments) {
    // A null command sends nothing; null arguments go as "".
    if (command == nullptr) return;
    if (arguments == nullptr) arguments = "";
    // A table host gets both texts as they are, tagged with the player's encoding. A text too long
    // for a record sends nothing.
    if (auto fn = hal_entry<HAL_SLOT_command_fscommand>(player)) {
        const uint8_t encoding = player_strings_utf8(player) ? LQ_STRING_UTF8 : LQ_STRING_NATIVE;
        _lqString pair[2];
        if (!wrap_text(&pair[0], encoding, command) || !wrap_text(&pair[1], encoding, arguments)) return;
        fn(hal_host(player), &pair[0], &pair[1]);
        release_owned(&pair[0]);
        release_owned(&pair[1]);
        return;
    }
    const PlayerCallbacks& cb = player->callbacks;
    const bool utf8 = player_strings_utf8(player);
    // The entry that takes the player's own encoding first (UTF-8 strings have none: UTF-16 is
    // closer to them than the code page).
    if (!utf8 && cb.send_fscommand != nullptr) {
        cb.send_fscommand(player, command, arguments);
    } else if (cb.send_fscommand_w != nullptr) {
        // One meter covers both conversions. The arguments are converted only if the command was,
        // and the callback runs only when both were.
        WorkMeter meter(&player->runtime);
        char16_t* c = content_to_wide(player, command, &meter);
        char16_t* a = c != nullptr ? content_to_wide(player, arguments, &meter) : nullptr;
        if (c != nullptr && a != nullptr) cb.send_fscommand_w(player, c, a);
        heap_free_block(c);
        heap_free_block(a);
    } else if (cb.send_fscommand != nullptr) {
        WorkMeter meter(&player->runtime);
        char* c = content_to_native(player, command, &meter);
        char* a = c != nullptr ? content_to_native(player, arguments, &meter) : nullptr;
        if (c != nullptr && a != nullptr) cb.send_fscommand(player, c, a);
        heap_free_block(c);
        heap_free_block(a);
    }
}

char* host_command_call(lqCore* player, const char* command, const char* argument) {
    if (command == nullptr) return nullptr;
    if (argument == nullptr) argument = "";
    // Caught before any host route: the argument becomes the pending content path and the call
    // returns no text.
    if (std::strcmp(command, kRunViewerCommand) == 0) {
        host_set_pending_content(player, argument);
        return nullptr;
    }
    const bool utf8 = player_strings_utf8(player);
    if (auto fn = hal_entry<HAL_SLOT_command_call>(player)) {
        const uint8_t encoding = utf8 ? LQ_STRING_UTF8 : LQ_STRING_NATIVE;
        _lqString pair[2];
        if (!wrap_text(&pair[0], encoding, command) || !wrap_text(&pair[1], encoding, argument)) return nullptr;
        _lqString result{};
        fn(hal_host(player), &pair[0], &pair[1], &result);
        release_owned(&pair[0]);
        release_owned(&pair[1]);
        char* out = nullptr;
        // A host that set no encoding returns nothing. Otherwise its text is converted into the
        // player's encoding, and any buffer it owns is freed by release_owned.
        if (result.encoding != LQ_STRING_NONE)
            out = host_text_to_content(player, result.encoding, result.text, result.length);
        release_owned(&result);
        return out;
    }
    const PlayerCallbacks& cb = player->callbacks;
    char* out = nullptr;
    // Callback order as in host_fscommand: the native callback for a code-page player, else
    // UTF-16, else native with converted texts. Each result is converted or duplicated onto the
    // engine heap, and the host's buffer is handed back through host_free.
    if (!utf8 && cb.call_command != nullptr) {
        char* text = nullptr;
        cb.call_command(player, command, argument, &text);
        // The native text is already in the player's encoding here, so it is only duplicated.
        if (text != nullptr) out = cstr_dup(text, player_heap(player));
        host_free(player, text);
    } else if (cb.call_command_w != nullptr) {
        WorkMeter meter(&player->runtime);
        char16_t* c = content_to_wide(player, command, &meter);
        char16_t* a = c != nullptr ? content_to_wide(player, argument, &meter) : nullptr;
        char16_t* text = nullptr;
        if (c != nullptr && a != nullptr) cb.call_command_w(player, c, a, &text);
        heap_free_block(c);
        heap_free_block(a);
        if (text != nullptr) out = host_text_to_content(player, LQ_STRING_UTF16, text, wide_length(text));
        host_free(player, text);
    } else if (cb.call_command != nullptr) {
        WorkMeter meter(&player->runtime);
        char* c = content_to_native(player, command, &meter);
        char* a = c != nullptr ? content_to_native(player, argument, &meter) : nullptr;
        char* text = nullptr;
        if (c != nullptr && a != nullptr) cb.call_command(player, c, a, &text);
        heap_free_block(c);
        heap_free_block(a);
        if (text != nullptr)
            out = host_text_to_content(player, LQ_STRING_NATIVE, text, static_cast<uint32_t>(std::strlen(text)));
        host_free(player, text);
    }
    return out;
}

// --- fscommand2 bridges --------------------------------------------------------------------------

namespace {

// `count` texts converted for an entry: UTF-16 buffers, or native bytes (UTF-8 strings
// converted, native ones borrowed). Null texts stay null. ok() is false when memory ran out or the
// net ended a conversion (the texts after it are not converted).
template <typename Unit>
class ConvertedArguments {
public:
    // texts_ and owned_ start zeroed, so a null argument stays a null text and is never freed. A
    // null arguments array makes every text null.
    ConvertedArguments(lqCore* player, int32_t count, const char* const* arguments) : count_(count) {
        if (count <= 0) return;
        texts_ = static_cast<const Unit**>(heap_alloc_zeroed(player_heap(player), sizeof(Unit*) * size_t(count)));
        owned_ = static_cast<uint8_t*>(heap_alloc_zeroed(player_heap(player), size_t(count)));
        if (texts_ == nullptr || owned_ == nullptr) {
            failed_ = true;
            return;
        }
        // One meter covers every argument. The loop stops at the first failure, so the texts after
        // it stay null.
        WorkMeter meter(&player->runtime);
        for (int32_t i = 0; i < count && !failed_; ++i) {
            const char* text = arguments != nullptr ? arguments[i] : nullptr;
            if (text == nullptr) continue;
            if constexpr (sizeof(Unit) == 2) {
                texts_[i] = content_to_wide(player, text, &meter);
                owned_[i] = 1;
            } else if (player_strings_utf8(player)) {
                texts_[i] = content_to_native(player, text, &meter);
                owned_[i] = 1;
            } else {
                // A code-page player's native texts are borrowed: owned_ stays 0 and the
                // destructor leaves them alone.
                texts_[i] = text;
            }
            if (texts_[i] == nullptr) failed_ = true;
        }
    }
    ~ConvertedArguments() {
        if (texts_ != nullptr && owned_ != nullptr) {
            for (int32_t i = 0; i < count_; ++i) {
                if (owned_[i] != 0) heap_free_block(const_cast<Unit*>(texts_[i]));
            }
        }
        heap_free_block(texts_);
        heap_free_block(owned_);
    }
    ConvertedArguments(const ConvertedArguments&) = delete;
    ConvertedArguments& operator=(const ConvertedArguments&) = delete;
    // ok is false too when the arrays could not be allocated for a positive count.
    bool ok() const { return !failed_ && (count_ <= 0 || texts_ != nullptr); }
    const Unit** texts() const { return texts_; }

private:
    int32_t count_;
    const Unit** texts_ = nullptr;
    uint8_t* owned_ = nullptr;
    bool failed_ = false;
};

// The arguments wrapped as host strings of the player's encoding (no copies).
class WrappedArguments {
public:
    // Null entries become empty strings, but arguments itself must not be null when count is
    // positive: it is indexed directly.
    WrappedArguments(lqCore* player, int32_t count, const char* const* arguments) : count_(count) {
        if (count <= 0) return;
        records_ = static_cast<_lqString*>(heap_alloc_zeroed(player_heap(player), sizeof(_lqString) * size_t(count)));
        if (records_ == nullptr) return;
        const uint8_t encoding = player_strings_utf8(player) ? LQ_STRING_UTF8 : LQ_STRING_NATIVE;
        for (int32_t i = 0; i < count; ++i) {
            // A text too long for a record marks failure, but the loop goes on so each record is
            // left in a state release_owned can reset.
            if (!wrap_text(&records_[i], encoding, arguments[i] != nullptr ? arguments[i] : "")) failed_ = true;
        }
    }
    ~WrappedArguments() {
        if (records_ != nullptr) {
            for (int32_t i = 0; i < count_; ++i) release_owned(&records_[i]);
        }
        heap_free_block(records_);
    }
    WrappedArguments(const WrappedArguments&) = delete;
    WrappedArguments& operator=(const WrappedArguments&) = delete;
    bool ok() const { return !failed_ && (count_ <= 0 || records_ != nullptr); }
    _lqString* records() const { return records_; }

private:
    int32_t count_;
    _lqString* records_ = nullptr;
    bool failed_ = false;
};

// The text a getting form of the host table returned, in the player's encoding.
char* take_host_result(lqCore* player, _lqString* result) {
    // Same handling as a command result: converted only when the host set an encoding, then the
    // record released.
    char* out = nullptr;
    if (result->encoding != LQ_STRING_NONE)
        out = host_text_to_content(player, result->encoding, result->text, result->length);
    release_owned(result);
    return out;
}

template <int GetSlot, int SetSlot>
int32_t hal_vars(lqCore* player, int32_t count, const char* const* arguments, char** result, bool* offered) {
    *offered = true;
    // offered starts true and turns false only when the needed entry is missing; only then does
    // the caller fall back to the fl table. A failed wrap still counts as offered and returns -1
    // with no fallback. A result pointer selects the getting entry, a null one the setting entry.
    if (result != nullptr) {
        if (auto fn = hal_entry<GetSlot>(player)) {
            WrappedArguments a(player, count, arguments);
            if (!a.ok()) return -1;
            _lqString r{};
            const int32_t answer = fn(hal_host(player), count, a.records(), &r);
            *result = take_host_result(player, &r);
            // Host answers become 0 or 1; -1 means the arguments could not be wrapped.
            return answer != 0 ? 1 : 0;
        }
    } else if (auto fn = hal_entry<SetSlot>(player)) {
        WrappedArguments a(player, count, arguments);
        if (!a.ok()) return -1;
        return fn(hal_host(player), count, a.records()) != 0 ? 1 : 0;
    }
    *offered = false;
    return -1;
}

using FlGetWide = int32_t (*)(lqCore*, int32_t, const char16_t**, char16_t**);
using FlGetNative = int32_t (*)(lqCore*, int32_t, const char**, char**);
using FlSetWide = int32_t (*)(lqCore*, int32_t, const char16_t**);
using FlSetNative = int32_t (*)(lqCore*, int32_t, const char**);

// The UTF-16 entry is preferred. Its answer is passed back unchanged, and a returned text is
// converted into the player's encoding and handed back to host_free.
int32_t fl_get_route(lqCore* player, int32_t count, const char* const* arguments, char** result, FlGetWide wide,
                     FlGetNative native) {
    if (wide != nullptr) {
        ConvertedArguments<char16_t> a(player, count, arguments);
        if (!a.ok()) return -1;
        char16_t* text = nullptr;
        const int32_t answer = wide(player, count, a.texts(), &text);
        // *result is set only when the host returned a text; the caller has already cleared it.
        if (text != nullptr) *result = host_text_to_content(player, LQ_STRING_UTF16, text, wide_length(text));
        host_free(player, text);
        return answer;
    }
    if (native != nullptr) {
        ConvertedArguments<char> a(player, count, arguments);
        if (!a.ok()) return -1;
        char* text = nullptr;
        const int32_t answer = native(player, count, a.texts(), &text);
        if (text != nullptr)
            *result = host_text_to_content(player, LQ_STRING_NATIVE, text, uint32_t(std::strlen(text)));
        host_free(player, text);
        return answer;
    }
    return -1;
}

// Same order as the getting route. -1 when no entry exists or the arguments failed to convert.
int32_t fl_set_route(lqCore* player, int32_t count, const char* const* arguments, FlSetWide wide, FlSetNative native) {
    if (wide != nullptr) {
        ConvertedArguments<char16_t> a(player, count, arguments);
        return a.ok() ? wide(player, count, a.texts()) : -1;
    }
    if (native != nullptr) {
        ConvertedArguments<char> a(player, count, arguments);
        return a.ok() ? native(player, count, a.texts()) : -1;
    }
    return -1;
}

}  // namespace

int32_t host_fscommand2_vars(lqCore* player, int32_t count, const char* const* arguments, char** result, int32_t vars) {
    // Cleared first, so any path that gives no text leaves null.
    if (result != nullptr) *result = nullptr;
    bool offered = false;
    // vars picks the variable-list entries over the plain get/set pair, in both the table and the
    // fl callbacks.
    const int32_t answer = vars != 0 ? hal_vars<HAL_SLOT_fscommand2_getVars, HAL_SLOT_fscommand2_setVars>(
                                           player, count, arguments, result, &offered)
                                     : hal_vars<HAL_SLOT_fscommand2_get, HAL_SLOT_fscommand2_set>(
                                           player, count, arguments, result, &offered);
    // A table host that has the entry answers alone; the fl callbacks are reached only when it has
    // none.
    if (offered) return answer;
    const FlCallbacks& fl = player->fl_callbacks;
    if (result != nullptr) {
        return vars != 0 ? fl_get_route(player, count, arguments, result, fl.fl_getvars_w, fl.fl_getvars)
                         : fl_get_route(player, count, arguments, result, fl.fl_get_w, fl.fl_get);
    }
    return vars != 0 ? fl_set_route(player, count, arguments, fl.fl_setvars_w, fl.fl_setvars)
                     : fl_set_route(player, count, arguments, fl.fl_set_w, fl.fl_set);
}

int32_t host_fscommand2_send(lqCore* player, int32_t count, const char* const* arguments) {
    // Send uses the table entry when there is one, else the fl send callbacks.
    if (auto fn = hal_entry<HAL_SLOT_fscommand2_send>(player)) {
        WrappedArguments a(player, count, arguments);
        if (!a.ok()) return -1;
        return fn(hal_host(player), count, a.records()) != 0 ? 1 : 0;
    }
    return fl_set_route(player, count, arguments, player->fl_callbacks.fl_send_w, player->fl_callbacks.fl_send);
}

// Soft keys have no table entry: only the fl callbacks can set them.
int32_t host_fscommand2_set_soft_keys(lqCore* player, int32_t count, const char* const* arguments) {
    return fl_set_route(player, count, arguments, player->fl_callbacks.fl_setsoftkeys_w,
                        player->fl_callbacks.fl_setsoftkeys);
}
