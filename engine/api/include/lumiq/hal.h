// The host contract: the abstract host interface CLumiqHal and the records that cross it.
//
// The engine never calls the operating system; everything it needs from outside it asks of its
// host. A host written as a class derives from CLumiqHal and overrides what it supports; every
// operation has a default body (nothing happens, or a fixed answer), so an operation a host leaves
// alone is simply "not offered". The engine reaches these operations through the function table of
// lumiq/hal_table.h, whose entries are bound to the operations in the order declared below: a host
// subclass keeps slots 1-65 exactly as they stand.
//
// 64-bit build: pointer-sized fields (handles, text pointers) are 8 bytes here; every count, code
// and small integer keeps the width and meaning it has on the device. A "word" (lqWord) is the
// untyped argument of the reserved operations: wide enough for a pointer on this build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumiq/export.h"

struct lqCore;
struct HalFunctionTable;

typedef intptr_t lqWord;

// A text crossing the host interface. The record is the caller's for the duration of the call;
// a host may convert a text it receives in place (the buffer then becomes an owned engine-heap
// buffer, which the engine frees after the call returns).
enum _lqStringEncoding : uint8_t {
    LQ_STRING_NONE = 0,    // empty: no text, the other fields mean nothing
    LQ_STRING_NATIVE = 1,  // code page 949
    LQ_STRING_UTF8 = 2,
    LQ_STRING_UTF16 = 3,
};

struct _lqString {
    uint8_t encoding;  // _lqStringEncoding
    uint8_t owned;     // 1: `text` was allocated from the engine heap for this record
    uint16_t length;   // code units without the closing zero (bytes for native and UTF-8)
    void* text;        // zero-ended text in `encoding` (char16_t units for UTF-16)
};

// Canvas pixels.
struct _lqRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

enum _lqCanvasFormat : uint8_t {
    LQ_CANVAS_RGB565 = 1,
    LQ_CANVAS_32BIT = 12,
};

// The engine presets `format` to LQ_CANVAS_RGB565 before asking for the canvas; a host with a
// 32-bit canvas sets LQ_CANVAS_32BIT.
struct _lqCanvas {
    uint16_t width;
    uint16_t height;
    void* pixels;
    uint16_t stride;  // bytes per row
    uint8_t format;   // _lqCanvasFormat
};

// Local date and time: month counted from 1, day of week 0 = Sunday. Same layout as the device
// record (10 bytes).
struct _lqDate {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t day_of_week;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(_lqDate) == 10, "_lqDate keeps the device layout");

struct _lqHALTextFontInfo {
    _lqString face;  // native
    int16_t size;    // pixels
    uint8_t bold;
    uint8_t italic;
};

struct _lqHALTextDrawInfo {
    void* font;
    _lqString text;  // UTF-16, not owned
    int32_t x;       // text origin
    int32_t y;
    int32_t clip_left;
    int32_t clip_top;
    int32_t clip_right;
    int32_t clip_bottom;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;  // 255 opaque
};

// Flag of _lqHALInputTextInfo::flags: `max_length` applies. Further bits describe the field.
constexpr uint32_t LQ_INPUTTEXT_HAS_MAX_LENGTH = 4;

struct _lqHALInputTextInfo {
    void* font;      // the field's device-font handle, null when none
    _lqString text;  // initial text: native for content before version 6, else UTF-8
    int32_t left;    // the field in canvas pixels
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t colour_extra;
    uint32_t flags;
    int32_t max_length;  // characters, -1 unlimited
};

// Answer of inputtext_begin. With 1 or 2 the host edits the field and reports text, selection
// and end through the lqCore text-entry functions.
enum _lqHALInputTextType : int32_t {
    LQ_INPUTTEXT_NONE = -1,  // no text entry in the host: the field does not enter editing
    LQ_INPUTTEXT_STARTED = 1,
    LQ_INPUTTEXT_STARTED_ALT = 2,
};

// 0 creates for writing; any other value opens for reading (the engine opens content with 1).
enum _lqHALFileOpenMode : uint32_t {
    LQ_FILE_WRITE = 0,
    LQ_FILE_READ = 1,
};

enum _lqHALFileOrigin : uint32_t {
    LQ_FILE_ORIGIN_START = 0,
    LQ_FILE_ORIGIN_CURRENT = 1,
    LQ_FILE_ORIGIN_END = 2,
};

// Kind of stored blob, passed through unchanged.
typedef uint32_t _lqHALFileDataType;
constexpr _lqHALFileDataType LQ_DATA_VARIABLES = 0;      // "file://" variables
constexpr _lqHALFileDataType LQ_DATA_SHARED_OBJECT = 1;  // SharedObject stores
// A FileReference download: the key is the bare file name the content gave, stored as the data
// file that "file://" variables of that name reach; a host keeps what is already stored there.
constexpr _lqHALFileDataType LQ_DATA_DOWNLOAD = 2;

struct _lqHALSoundInfo {
    const void* data;
    uint32_t data_size;
    uint32_t sample_count;
    uint16_t loop_count;
    uint8_t first_play_parameter;
    uint16_t sample_rate;  // Hz
    uint8_t channel_count;
    uint8_t is_16bit;
    uint32_t codec;
};

// Request to the host's image decoder. The host allocates the pixels through `allocator`.
struct _lqImageData {
    uint32_t output_format;  // 1: 32-bit B, G, R, A top-down; 2: 32-bit R, G, B, A bottom-up (PNG);
                             // any other value: RGB565
    const uint8_t* data;
    uint32_t size;
    uint8_t separate_tables;  // JPEG: the stream's tables come separately
    const uint8_t* tables;
    uint32_t tables_size;
    void* allocator_context;
    void* (*allocator)(void* context, uint32_t size);
};

// The decoder's answer.
struct _lqDecodedImage {
    uint32_t format;  // set by the engine to the requested format; not read by the host
    uint16_t width;
    uint16_t height;
    void* pixels;   // from the request's allocator
    uint32_t size;  // bytes of `pixels`
    uint8_t unused[3];
    uint8_t colour_key_option;  // PNG to RGB565: pixels of alpha 0 become `colour_key`
    uint16_t colour_key;        // RGB565
};

// Notification codes the engine sends through misc_notify (the code alone) or the older
// callback table's notify (code and detail).
typedef int32_t _lqNotify;
constexpr _lqNotify LQ_NOTIFY_HAND_CURSOR_ON = 1;
constexpr _lqNotify LQ_NOTIFY_HAND_CURSOR_OFF = 2;
constexpr _lqNotify LQ_NOTIFY_ERROR = 4;                 // fatal error: the player aborted
constexpr _lqNotify LQ_NOTIFY_BITMAP_OUT_OF_MEMORY = 5;  // answer 0: go on without the bitmap
constexpr _lqNotify LQ_NOTIFY_MAY_CONTINUE = 6;          // answer nonzero goes on, 0 aborts the content
constexpr _lqNotify LQ_NOTIFY_CONTENT_OPENED = 8;

// Result of the host-class methods; engine codes pass through unchanged.
typedef int32_t _lqResult;
constexpr _lqResult LQ_RESULT_OK = 0;
constexpr _lqResult LQ_RESULT_BUSY = 2;  // engine lock not obtained, or no engine
constexpr _lqResult LQ_RESULT_BAD_ARGUMENT = -1;
constexpr _lqResult LQ_RESULT_NO_CONTENT = -3;  // no engine or no content

// The abstract host. Slot numbers (in comments) are the contract: the function table binds entry
// k to operation k. The engine calls no reserved operation; they hold the places so that the slot
// numbers and the table stay fixed, and a host keeps their defaults.
class LUMIQ_API CLumiqHal {
public:
    CLumiqHal();
    // Deletes the owned engine, if any, before the host goes: the engine calls its host until
    // its last moment.
    virtual ~CLumiqHal();  // slot 0
    CLumiqHal(const CLumiqHal&) = delete;
    CLumiqHal& operator=(const CLumiqHal&) = delete;

    // The engine's function table, whose entries forward to this class's operations. Constant;
    // the same table serves every engine.
    static const HalFunctionTable* FunctionTable();

    // group 0: time
    virtual uint32_t time_getTime();                // 1: monotonic ms
    virtual void time_setTimer(uint32_t delay_ms);  // 2: arm the one-shot engine timer
    virtual void time_killTimer();                  // 3
    virtual void time_getDate(_lqDate* date);       // 4
    // group 1: memory
    virtual void* memory_alloc(uint32_t size);  // 5
    virtual void memory_free(void* block);      // 6
    // group 2: files
    virtual void* file_open(_lqString* path, _lqHALFileOpenMode mode);               // 7: null on failure
    virtual uint32_t file_getSize(void* file);                                       // 8
    virtual uint8_t file_seek(void* file, _lqHALFileOrigin origin, int32_t offset);  // 9
    virtual uint32_t file_read(void* file, uint8_t* buffer, uint32_t count);         // 10
    virtual uint32_t file_write(void* file, const uint8_t* buffer, uint32_t count);  // 11
    virtual void file_close(void* file);                                             // 12
    // 13: the whole stored blob in a block from memory_alloc; both outputs untouched when
    // nothing is stored.
    virtual void file_loadData(const char* key, _lqHALFileDataType type, uint8_t** data, int32_t* size);
    virtual void file_saveData(const char* key, _lqHALFileDataType type, const uint8_t* data, int32_t size);  // 14
    // group 3: canvas
    virtual void canvas_get(_lqCanvas* canvas);        // 15
    virtual void canvas_refresh(const _lqRect* rect);  // 16
    // group 4: reserved
    virtual lqWord reserved17(lqWord a, lqWord b, lqWord c, lqWord d);  // 17
    virtual void reserved18();                                          // 18
    virtual void reserved19();                                          // 19
    virtual void reserved20(lqWord a);                                  // 20
    virtual lqWord reserved21(lqWord a);                                // 21
    // group 5: text
    virtual void* text_createFont(_lqHALTextFontInfo* info);                          // 22
    virtual void text_deleteFont(void* font);                                         // 23
    virtual void text_getFontMetrics(void* font, int32_t* ascent, int32_t* descent);  // 24
    virtual int32_t text_getTextWidth(void* font, _lqString* text);                   // 25
    virtual void text_drawText(_lqHALTextDrawInfo* info);                             // 26
    virtual void text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target);    // 27
    // group 6: input text
    virtual _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo* info);  // 28
    virtual void inputtext_end(uint8_t flag);                                // 29
    virtual uint8_t inputtext_setSelection(int32_t start, int32_t end);      // 30
    // group 7: code-page conversion. *length: capacity on entry (units / bytes), count written on
    // return. The defaults convert nothing and report 0.
    virtual void unicode_convertNativeToUTF16(const char* source, uint32_t source_length, char16_t* destination,
                                              uint32_t* length);  // 31
    virtual void unicode_convertUTF16ToNative(const char16_t* source, uint32_t source_length, char* destination,
                                              uint32_t* length);  // 32
    // group 8: compression. *length: capacity on entry, bytes produced on return.
    virtual uint8_t compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                           uint32_t* length);                                      // 33
    virtual uint8_t compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image);  // 34
    // 35: encode a bitmap (PNG); the engine reads the encoded block and its size back through the
    // last two words.
    virtual uint8_t compression_encodeImage(lqWord bitmap, lqWord data_out, lqWord size_out);
    // group 9: sound
    virtual lqWord sound_reserved36(lqWord a, lqWord b);                        // 36
    virtual void sound_reserved37(lqWord a);                                    // 37
    virtual void sound_reserved38(lqWord a, lqWord b);                          // 38
    virtual lqWord sound_reserved39(lqWord a, lqWord b, lqWord c);              // 39
    virtual lqWord sound_reserved40(lqWord a);                                  // 40
    virtual lqWord sound_reserved41();                                          // 41: default answers 1
    virtual lqWord sound_reserved42(lqWord a, lqWord b);                        // 42
    virtual lqWord sound_startSound(uint32_t sound_id, _lqHALSoundInfo* info);  // 43
    virtual lqWord sound_stopSound(int32_t sound_id);                           // 44: -1 = every sound
    // group 10: reserved
    virtual lqWord reserved45(lqWord a, lqWord b, lqWord c);  // 45
    virtual void reserved46(lqWord a);                        // 46
    virtual void reserved47(lqWord a, lqWord b, lqWord c);    // 47
    // group 11: commands
    virtual void command_fscommand(_lqString* command, _lqString* arguments);  // 48
    // 49: `result` arrives with encoding 0; the host sets it to return a text. A result wrapped
    // without copying must stay valid until this operation returns.
    virtual void command_call(_lqString* command, _lqString* argument, _lqString* result);
    // group 12: fscommand2
    virtual int32_t fscommand2_get(int32_t count, _lqString* arguments, _lqString* result);      // 50
    virtual int32_t fscommand2_set(int32_t count, _lqString* arguments);                         // 51
    virtual int32_t fscommand2_getVars(int32_t count, _lqString* arguments, _lqString* result);  // 52
    virtual int32_t fscommand2_setVars(int32_t count, _lqString* arguments);                     // 53
    virtual int32_t fscommand2_send(int32_t count, _lqString* arguments);                        // 54
    // group 13: misc
    virtual int32_t misc_notify(_lqNotify code);  // 55
    // 56: a printf-style format and four pointer-sized arguments. The engine's only line is
    // ("<Trace> %s", text): the text always arrives as an argument, never as the format.
    virtual void misc_debugOut(uint8_t level, const char* format, uintptr_t a0, uintptr_t a1, uintptr_t a2,
                               uintptr_t a3);
    // group 14: reserved
    virtual lqWord reserved57();          // 57
    virtual lqWord reserved58();          // 58
    virtual lqWord reserved59(lqWord a);  // 59
    virtual lqWord reserved60(lqWord a);  // 60
    virtual lqWord reserved61(lqWord a);  // 61
    virtual lqWord reserved62(lqWord a);  // 62
    // group 15: url. 63: two consecutive records, URL then target window (encoding 0 when absent).
    virtual void url_open(_lqString* url_and_target);
    virtual lqWord url_reserved64(lqWord a);  // 64
    virtual void url_reserved65(lqWord a);    // 65

    // The engine this host owns, null until the host creates one.
    lqCore* GetEngine() const { return m_engine; }

protected:
    // Deletes the owned engine and clears the pointer. The base destructor does it, but by then a
    // subclass's overrides are gone and the engine's last calls (giving its memory back) would
    // reach the defaults: a host that owns an engine calls this in its own destructor.
    void DeleteEngine();

    lqCore* m_engine;
};
