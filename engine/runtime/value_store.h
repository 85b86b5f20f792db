// The value store: the byte form of a script object graph that SharedObject data files and the
// pxSo chunk of PNG images saved by the engine hold, and that SharedObject.getSize measures.
//
// Layout (all integers little-endian):
//   header   "PXS", version 1, u32 object table size (object records + 1)
//   value    tag byte, payload: 0 undefined, 1 null, 2 string (bytes + zero byte), 3 number (the
//            Fixed32 fraction word, then its integer word), 4 boolean (one byte), 5 object
//            record, 254 IEEE double (read only)
//   object   0xFF u16 back-reference (1-based, order of first appearance) | 0x01 no object (read
//            only) | 0x00 class byte, class data, u16 member count, members (name + zero byte,
//            value)
// The writer stores each object once and later meetings as back-references, so sharing and
// cycles survive a round trip. Functions are not stored.
//
// Both walks are iterative (an explicit stack in the engine heap): content cannot exhaust the
// native stack with deep data. Both look at a WorkMeter when given one: each value is a step, and
// a long text a step for each piece of it; a walk the meter ends keeps nothing it made.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct EngineHeap;
struct ScriptObject;
struct ScriptRuntime;
class WorkMeter;

constexpr uint32_t VALUE_STORE_HEADER_SIZE = 8;
constexpr uint8_t VALUE_STORE_VERSION = 1;

enum ValueStoreTag : uint8_t {
    STORE_TAG_UNDEFINED = 0,
    STORE_TAG_NULL = 1,
    STORE_TAG_STRING = 2,
    STORE_TAG_NUMBER = 3,
    STORE_TAG_BOOLEAN = 4,
    STORE_TAG_OBJECT = 5,
    STORE_TAG_DOUBLE = 254,  // written by other producers of the format; never by this writer
};

constexpr uint8_t STORE_OBJECT_NEW = 0x00;
constexpr uint8_t STORE_OBJECT_NONE = 0x01;
constexpr uint8_t STORE_OBJECT_BACKREF = 0xFF;

enum ValueStoreClass : uint8_t {
    STORE_CLASS_OBJECT = 0,  // every class without a record of its own; read back as Object
    STORE_CLASS_ARRAY = 1,
    STORE_CLASS_DATE = 4,
    STORE_CLASS_XML = 11,
};

// Back-references and member counts are 16-bit: a graph with more objects than this, an object
// with more storable members, or an XML text longer than this cannot be stored, and the write
// fails rather than producing data that reads back as something else.
constexpr uint32_t VALUE_STORE_MAX_OBJECTS = 0xFFFF;
constexpr uint32_t VALUE_STORE_MAX_COUNT = 0xFFFF;

// Writer errors (ValueWriter::error).
enum ValueStoreWriteError : int32_t {
    STORE_WRITE_OK = 0,
    STORE_WRITE_NO_MEMORY = -13,
    STORE_WRITE_OVERFLOW = -1,   // the output would pass the end of its buffer
    STORE_WRITE_TOO_LARGE = -2,  // a count, an index or a text does not fit its field
    STORE_WRITE_NESTED = -3,     // objects already carry the marks of another write in progress
    STORE_WRITE_STOPPED = -4,    // the meter ended the walk (the player is stopped)
};

// Objects met by one walk, in order of first appearance; entry i has index i + 1 in its mark
// field. Each entry holds one reference, so script that runs during the walk (an XML document's
// toString) cannot free an object whose mark the walk must clear afterwards.
struct ValueWriterSeen {
    ScriptObject** objects;
    uint32_t count;
    uint32_t capacity;
};

struct ValueWriter {
    EngineHeap* heap;
    uint8_t* out;      // next byte to write; null while sizing
    uint8_t* out_end;  // one past the last byte the output may take
    uint64_t size;     // bytes produced so far (written or counted)
    ValueWriterSeen seen;
    int32_t error;     // ValueStoreWriteError; the first one sticks
    WorkMeter* meter;  // looked at by the walk; null: none
};

// `out` may be null (sizing); otherwise [out, out + capacity) receives the records. `meter` (null:
// none) is looked at by the walk, which fails with STORE_WRITE_STOPPED once it ends it.
void value_writer_init(ValueWriter* w, EngineHeap* heap, uint8_t* out, uint32_t capacity, WorkMeter* meter = nullptr);
// Serialises one value record and everything it reaches. Returns the record's size, or 0 when
// the writer failed (w->error says why; a record is never empty). Objects met are marked with
// their index until value_writer_finish.
uint32_t value_serialize(const ScriptValue* v, ValueWriter* w);
// Clears the mark of every object met, drops the writer's references and frees its list.
void value_writer_finish(ValueWriter* w);

// Size of the store of `root` (header included), or 0 when the root record is shorter than 6
// bytes (nothing worth storing) or cannot be stored. With a buffer, writes the store into it and
// returns its size; a store that would not fit `capacity` bytes (the graph changed since it was
// measured) is refused with 0 and the buffer's content is then undefined.
// Callers measure with a null buffer, allocate that many bytes, then write. The walk looks at
// `meter` (null: none); `error`, when given, receives why no store was made (STORE_WRITE_OK when
// one was, or when there was nothing worth storing), STORE_WRITE_STOPPED once the meter ended it.
uint32_t value_store_write(ScriptObject* root, uint8_t* buffer, uint32_t capacity, WorkMeter* meter = nullptr,
                           int32_t* error = nullptr);

// Reader state for value_deserialize.
struct ValueReader {
    ScriptRuntime* runtime;
    const uint8_t* data;
    uint32_t length;
    uint32_t pos;
    uint8_t ended;            // a malformed or truncated record stopped the reading
    ScriptObject** table;     // objects made, in order; one reference each
    uint32_t table_capacity;  // how many objects the data may make
    uint32_t table_count;
    WorkMeter* meter;  // looked at by the walk; null: none
};

// A reader over [data, data + length) starting at `pos`. `object_capacity` is the object table
// size of the header; it is capped by what the data can hold. The walk looks at `meter` (null:
// none) and ends the reading once it ends it. Returns 0 when the table could not be allocated.
int value_reader_init(ValueReader* r, ScriptRuntime* runtime, const uint8_t* data, uint32_t length, uint32_t pos,
                      uint32_t object_capacity, WorkMeter* meter = nullptr);
// Reads one value record into `out` (released first). A truncated or malformed record reads as
// undefined and ends the reading; objects keep whatever was read into them before that.
void value_deserialize(ScriptValue* out, ValueReader* r);
// Drops the table's references and frees it.
void value_reader_finish(ValueReader* r);

// The root object of a store with one reference for the caller, or null for data shorter than
// the header, another magic or version, or a root that is not an object. The walk looks at
// `meter` (null: none): a reading it ends gives null, whatever was read dropped.
ScriptObject* value_store_read(ScriptRuntime* runtime, const uint8_t* data, uint32_t length,
                               WorkMeter* meter = nullptr);
