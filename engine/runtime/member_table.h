// Member tables: the properties of a script object, the locals of an execution context or the
// scope a function captured. A chained hash table over case-folded names that also keeps every
// member in insertion order, with attribute flags, getter/setter pairs, a re-entry guard, the
// text fields bound to a variable, and the object's watchers.
#pragma once

#include <bit>
#include <cstdint>

#include "runtime/runtime_context.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

struct ExecContext;
struct MemberEntry;
struct RuntimeContext;
struct ScriptObject;
struct ScriptRuntime;
struct ScriptString;

constexpr uint8_t MEMBER_DONT_ENUM = 1;
constexpr uint8_t MEMBER_DONT_DELETE = 2;
constexpr uint8_t MEMBER_READ_ONLY = 4;
constexpr uint8_t MEMBER_SCRIPT_ACCESSORS = 16;  // getter and setter are function objects
// Built-in methods and accessors; class and constant slots.
constexpr uint8_t MEMBER_FLAGS_METHOD = MEMBER_DONT_ENUM | MEMBER_DONT_DELETE;
constexpr uint8_t MEMBER_FLAGS_CONSTANT = MEMBER_DONT_ENUM | MEMBER_DONT_DELETE | MEMBER_READ_ONLY;

// Busy byte while a getter, setter or watcher of the member runs.
constexpr uint8_t MEMBER_BUSY = 64;

constexpr uint32_t MEMBER_TABLE_INITIAL_BUCKETS = 8;
// Up to 8192 buckets a table doubles as soon as its members outnumber them. The device counted
// members in 16 bits, so its chains never averaged more than 8 past that; a table here holds more,
// and past 8192 buckets doubles whenever its chains average 8, so a lookup walks about as far at
// any size and members are added at a constant cost each.
constexpr uint32_t MEMBER_TABLE_FULL_LOAD_BUCKETS = 8192;
constexpr uint32_t MEMBER_TABLE_CHAIN_LOAD = 8;
// Buckets the 16-bit name hash tells apart; past them a bucket's index takes bits of the upper half
// of the name's full hash as well.
constexpr uint32_t MEMBER_TABLE_HASH16_BUCKETS = 65536;
constexpr uint32_t MEMBER_TABLE_MAX_BUCKETS = 1u << 24;

// The link a text field bound to a variable embeds. The text engine owns the record around it;
// the member table only walks the list, tells each field the value changed, and detaches every
// field when the member goes away. The list is linked both ways, so a field leaves it in constant
// time however many fields show the same variable.
struct BoundTextField {
    BoundTextField* next_bound;
    MemberEntry* bound_entry;
    // Re-reads the member's value into the field and invalidates its display object.
    void (*changed)(BoundTextField* field);
    BoundTextField* prev_bound;  // null for the first of the list
};

struct MemberEntry {
    ScriptString* name;  // own copy; its name_hash field holds the 16-bit hash
    ScriptValue value;
    uint8_t busy;
    uint8_t flags;
    uint16_t hash;       // the name's 16-bit hash again, so a lookup does not load the name to compare it
    uint32_t full_hash;  // name_hash() of the name: what a class hook asked about the member takes
    BoundTextField* bound_fields;
    MemberEntry* prev;
    MemberEntry* next;
    MemberEntry* bucket_next;
    // With MEMBER_SCRIPT_ACCESSORS: function objects holding one reference each. Without it:
    // native functions (getter called as (this, 0, out, null); setter finds the value on the
    // stack). Both null for plain members.
    union {
        ScriptObject* getter_object;
        NativeFunction getter_native;
    };
    union {
        ScriptObject* setter_object;
        NativeFunction setter_native;
    };
};

struct WatcherRecord {
    ScriptString* name;      // one reference
    ScriptObject* callback;  // one reference
    ScriptValue user_data;
    uint32_t busy;        // non-zero while this watcher's callback runs
    uint16_t hash;        // name_hash16 of the name
    WatcherRecord* next;  // the table's watchers in the order they were added
    WatcherRecord* prev;
    WatcherRecord* bucket_next;  // same bucket, newest first
};

// A table's watchers (heap records, made with the first watcher and gone with the last), hashed
// by name like the members, so that a store or a watch finds its watcher at a cost that does not
// grow with the number of watchers.
struct WatcherSet {
    WatcherRecord* first;
    WatcherRecord* last;
    WatcherRecord** buckets;  // bucket_count heads, a power of two
    uint32_t bucket_count;
};

class WorkMeter;
struct MemberTable {
    RuntimeContext* context;
    // 32 bits (the device had 16): a wrapped count would free a table still held by closures.
    uint32_t refcount;
    // 32 bits: a table may hold more than 65535 members; the growth test must not wrap.
    uint32_t member_count;
    // A power of two; up to 65,536 buckets the index is the 16-bit hash >> member_table_shift.
    uint32_t bucket_count;
    // Beside the other small fields, so the record has no padding: every object and every call's
    // locals have a table, and 65,535 functions with their prototypes fill most of a 64 MB heap.
    int32_t watcher_count;
    MemberTable* parent;  // next table of a scope chain; one reference
    MemberEntry* first;
    MemberEntry* last;
    MemberEntry** buckets;
    WatcherSet* watchers;  // null while there are none
};

MemberTable* member_table_new(RuntimeContext* context);
// Adds one reference.
MemberTable* member_table_retain(MemberTable* table);
// Drops a reference; at 0 the table's entries, buckets and watchers go and the parent is released.
void member_table_release(MemberTable* table);
// Destroys every entry and watcher; the table stays usable and empty.
void member_table_clear(MemberTable* table);
// Destroys the entries and watchers of a table that nobody looks members up in any more (one held
// by its caller alone), an entry a step of `meter` (null: none). False once the meter ended the
// walk: the table then keeps the entries still to destroy, for a later call (or its release).
bool member_table_drain(MemberTable* table, WorkMeter* meter);
// Replaces the parent link (one reference taken on the new parent, the old one released).
void member_table_set_parent(MemberTable* table, MemberTable* parent);

// New entry appended without looking for an existing one: registration code only.
MemberEntry* member_add(MemberTable* table, const char* name);

// Whether two names are one member's name under the active rules. Every variable access compares
// names here: the exact comparison (version 7 and later) is made in place rather than through the
// profile's function.
inline bool member_names_equal(const RuntimeContext* context, const char* a, const char* b) {
    const NameEqualsFn eq = context->profile.name_equals;
    if (eq != nullptr && eq != name_equals_exact) return eq(a, b) != 0;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// What the 16-bit hash is shifted by to index a table of up to 65,536 buckets: 13 for the 8 of a new
// table, one less at each doubling.
inline uint32_t member_table_shift(const MemberTable* table) {
    return 16 - static_cast<uint32_t>(std::countr_zero(table->bucket_count));
}
// member_lookup_own in a table of more buckets than the 16-bit hash tells apart: the name is
// hashed whole for the rest of its bucket's index.
MemberEntry* member_lookup_own_wide(const MemberTable* table, const char* name, uint16_t hash);

// This table only (parents are not searched). `hash` is name_hash16 of the name.
inline MemberEntry* member_lookup_own(const MemberTable* table, const char* name, uint16_t hash) {
    if (table->bucket_count > MEMBER_TABLE_HASH16_BUCKETS) return member_lookup_own_wide(table, name, hash);
    for (MemberEntry* e = table->buckets[static_cast<uint32_t>(hash) >> member_table_shift(table)]; e != nullptr;
         e = e->bucket_next) {
        if (e->hash == hash && member_names_equal(table->context, string_bytes(e->name), name)) return e;
    }
    return nullptr;
}

// A missing name created in the table itself; null when memory ran out.
MemberEntry* member_lookup_or_add(MemberTable* table, const char* name, uint16_t hash);

// A member name a native takes from its arguments, hashed once by a pass that looks at the host
// call's CPU-time net; the lookups by it compare a long name a piece at a time in the same way,
// and copy it so into a member they make, so a name of any length costs a native no walk that
// does not look at the net. A name shorter than a piece costs about what a lookup by text costs.
struct MemberKey {
    ScriptString* source;  // the string the key was read from (borrowed)
    const char* text;      // its bytes, up to the first zero byte, as every lookup reads a name
    uint32_t length;       // the bytes before that zero byte
    uint32_t hash;         // name_hash of the text
    uint16_t hash16() const { return static_cast<uint16_t>(hash); }
};
// The key of `name`, which must outlive it; false once `meter` ends the hash.
bool member_key_of(ScriptString* name, WorkMeter* meter, MemberKey* key);
// Whether `stored` names the key's member under the active comparison; false as well once
// `meter` ends the comparison of a long name (the caller asks the meter which).
bool member_key_equals(const RuntimeContext* context, const ScriptString* stored, const MemberKey& key,
                       WorkMeter* meter);
// member_lookup by key: the entry in the table or (without create) its parents; with create, a
// missing name is created in this table. Null when absent, when memory ran out, or once `meter`
// ended a comparison or the copy of the name (nothing is created then).
MemberEntry* member_lookup_key(MemberTable* table, const MemberKey& key, bool create, WorkMeter* meter);

// The entry of `name` in the table or (without create) its parents; with create, a missing name
// is created in this table. Null when absent or when memory ran out.
inline MemberEntry* member_lookup(MemberTable* table, const char* name, uint16_t hash, bool create) {
    if (table == nullptr || name == nullptr) return nullptr;
    if (create) return member_lookup_or_add(table, name, hash);
    for (const MemberTable* t = table; t != nullptr; t = t->parent) {
        // Variable lookups start in the locals, which outside functions are empty.
        if (t->member_count == 0) continue;
        if (MemberEntry* e = member_lookup_own(t, name, hash)) return e;
    }
    return nullptr;
}
// The same, hashing the name.
MemberEntry* member_lookup_cstr(MemberTable* table, const char* name, bool create);
// 1 when removed; 0 when absent, or DontDelete and not forced.
int member_delete(MemberTable* table, const char* name, bool force);

// Tells every bound text field of the entry that its value changed.
void member_entry_notify_fields(MemberEntry* entry);
inline void member_entry_changed(MemberEntry* entry) {
    if (entry->bound_fields != nullptr) member_entry_notify_fields(entry);
}
void member_entry_set_string(MemberEntry* entry, ScriptString* s);
void member_entry_set_object(MemberEntry* entry, ScriptObject* o);
// Stores a copy of the value (release of the old value included); no change notification.
void member_entry_set_value(MemberEntry* entry, const ScriptValue* v);

// C-string accessors with the create flag: a missing member is created in the table itself.
// The setters leave ReadOnly members unchanged. member_get_string_cstr returns a new reference
// of the member's text (the profile's undefined text for a member just created), null when
// memory ran out.
ScriptString* member_get_string_cstr(MemberTable* table, const char* name);
int member_set_cstring(MemberTable* table, const char* name, const char* text);
int member_set_object(MemberTable* table, const char* name, ScriptObject* o);
int member_set_value(MemberTable* table, const char* name, const ScriptValue* v);

// Pushes the name of every enumerable entry, first to last, each a step of `meter` (null: none);
// 0 when the stack could not grow or once the meter ended the walk.
int member_table_push_names(MemberTable* table, ExecContext* x, WorkMeter* meter = nullptr);
// Copies every member into `dst` itself (not its parents), skipping ReadOnly destinations.
void member_table_copy(MemberTable* src, MemberTable* dst);
// A copy of a table's members taken before script runs over them: converting a value to text may
// call its toString, which can delete or add members of the very table being walked. Names and
// values hold references of their own.
struct MemberPair {
    ScriptString* name;
    ScriptValue value;
};
// The members from the last to the first, in a new engine-heap array (`*count` long) freed with
// member_pairs_free; null with *count 0 for an empty table or when memory ran out.
MemberPair* member_pairs_copy(MemberTable* table, uint32_t* count);
void member_pairs_free(MemberPair* pairs, uint32_t count);
// ` name="value"` for every member first to last (values XML-escaped); null for no members, when
// memory ran out or once `meter` (null: none) ended the walk, each member a step of it and each
// text escaped and copied a piece at a time.
ScriptString* member_table_attributes_string(MemberTable* table, WorkMeter* meter = nullptr);
// URL-encoded pairs name=value joined by "&", last member first; *out stays null when nothing
// was appended. `runtime` gives the System.useCodepage flag.
void variables_encode(MemberTable* table, ScriptString** out, ScriptRuntime* runtime);
// Sets a member for every pair of URL-encoded text ("a=1&b=two"): pairs split at "&", a pair
// that starts with "=" skipped, name and value split at the first "=" (none: an empty value),
// both URL-decoded; each value is stored as a string and bound text fields are told. Reads
// exactly `length` bytes (zero bytes inside end nothing early). Answers the pairs stored; stops
// early when memory runs out, or between two pairs once `meter` (null: none) ends the walk.
uint32_t variables_decode(MemberTable* table, const char* text, uint32_t length, WorkMeter* meter = nullptr);
// Marks what the table and its parents hold (object values, script accessors, watchers).
void member_table_mark(MemberTable* table);

// The name is hashed and compared as a key looking at `meter` (null: none); a stop there adds or
// removes nothing and answers 0.
int watch_add(MemberTable* table, ScriptString* name, ScriptObject* callback, const ScriptValue* user_data,
              RuntimeContext* context, WorkMeter* meter = nullptr);
int watch_remove(MemberTable* table, ScriptString* name, RuntimeContext* context, WorkMeter* meter = nullptr);
// The watcher of `name` (the latest added when several names match it), or null.
WatcherRecord* watch_find(const MemberTable* table, const char* name, RuntimeContext* context);
