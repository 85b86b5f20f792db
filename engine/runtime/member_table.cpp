/*
 * Keeps an object's members in a hash table whose entries are also chained on a doubly linked list
 * in insertion order: lookups go through the buckets, while enumeration, copying, encoding,
 * decoding and marking walk the list. Tables are reference counted and may have a parent; key
 * lookups that do not create search the parents too, and release frees a chain of tables in a
 * loop. Adding, deleting or clearing entries and changing the parent bump the context's
 * member_changes counter. Watchers live in a separate set with its own buckets and list, built on
 * the first watch_add. A WorkMeter bounds the long passes, and a stopped meter reads as failure or
 * as not found.
 */
#include "runtime/member_table.h"

#include <bit>
#include <cstring>

#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

// pool_alloc hands out items of the pool's fixed size, so an entry larger than that would overrun
// its item.
static_assert(sizeof(MemberEntry) <= runtime_pool_layout(POOL_MEMBER_ENTRY).item_size,
              "MemberEntry outgrew its pool item");

namespace {

// The bucket of a name by its 16-bit and its full hash (the 16-bit one its low half).
inline uint32_t bucket_of(const MemberTable* t, uint16_t hash, uint32_t full_hash) {
    // bucket_count is a power of two, so countr_zero gives its log2. Up to 65536 buckets the top
    // `bits` bits of the 16-bit hash choose the bucket: with 8 buckets, hash 0xA123 >> 13 gives
    // bucket 5. Larger tables shift the whole 16-bit hash up and fill the low `wide` bits from the
    // upper half of the full hash.
    const auto bits = static_cast<uint32_t>(std::countr_zero(t->bucket_count));
    if (bits <= 16) return static_cast<uint32_t>(hash) >> (16 - bits);
    const uint32_t wide = bits - 16;
    return (static_cast<uint32_t>(hash) << wide) | ((full_hash >> 16) & ((1u << wide) - 1));
}

// Small tables grow once members reach one per bucket (8 buckets, 8 members: grow before the
// ninth). Larger ones allow MEMBER_TABLE_CHAIN_LOAD members per bucket, and none grows past
// MEMBER_TABLE_MAX_BUCKETS.
bool needs_growth(const MemberTable* t) {
    if (t->bucket_count >= MEMBER_TABLE_MAX_BUCKETS) return false;
    if (t->bucket_count < MEMBER_TABLE_FULL_LOAD_BUCKETS) return t->member_count >= t->bucket_count;
    return t->member_count >= t->bucket_count * MEMBER_TABLE_CHAIN_LOAD;
}

void grow(MemberTable* t) {
    const uint32_t count = t->bucket_count * 2;
    // The new array is filled before the old one is freed, so a failed allocation leaves the table
    // as it was.
    auto** buckets = static_cast<MemberEntry**>(heap_alloc_zeroed(t->context->heap, sizeof(MemberEntry*) * count));
    if (buckets == nullptr) return;  // the entry is still added; chains grow longer
    // bucket_of reads bucket_count, so the count must be doubled before the entries are rehashed
    // into the new array.
    t->bucket_count = count;
    // Rehashing walks the insertion list and pushes each entry at its chain head, so every chain
    // ends up newest first.
    for (MemberEntry* e = t->first; e != nullptr; e = e->next) {
        uint32_t b = bucket_of(t, e->hash, e->full_hash);
        e->bucket_next = buckets[b];
        buckets[b] = e;
    }
    heap_free_block(t->buckets);
    t->buckets = buckets;
}

// A new entry of the name's `length` bytes, copied by a pass that looks at `meter` (null: none);
// null when memory ran out or the meter ended the copy.
MemberEntry* create_entry(MemberTable* t, const char* name, uint32_t length, uint16_t hash, uint32_t full_hash,
                          WorkMeter* meter) {
    // Growth comes before the entry is allocated, and a failed grow does not stop the add.
    if (needs_growth(t)) grow(t);
    auto* e = static_cast<MemberEntry*>(pool_alloc(runtime_pool(t->context, POOL_MEMBER_ENTRY)));
    if (e == nullptr) return nullptr;
    // Counted as soon as the entry is allocated, so a failed name copy below still bumps
    // member_changes.
    t->context->member_changes += 1;
    e->name = string_new_looking(name, length, t->context->heap, meter);
    if (e->name == nullptr) {
        pool_free(e);
        return nullptr;
    }
    // The string keeps its 16-bit hash, and member_table_copy passes it on instead of hashing the
    // name again.
    e->name->name_hash = hash;
    e->hash = hash;
    e->full_hash = full_hash;
    e->value = value_undefined();
    // Appending at the tail keeps the list in insertion order.
    e->prev = t->last;
    if (t->last != nullptr)
        t->last->next = e;
    else
        t->first = e;
    t->last = e;
    // The bucket is taken after any growth, because growth changes bucket_of's result.
    uint32_t b = bucket_of(t, hash, full_hash);
    e->bucket_next = t->buckets[b];
    t->buckets[b] = e;
    t->member_count += 1;
    return e;
}

// The same for a name of registration code or a lookup by text.
MemberEntry* create_entry(MemberTable* t, const char* name, uint16_t hash) {
    const size_t length = std::strlen(name);
    // The length must fit the 32-bit length the metered create_entry takes; a longer name creates
    // nothing.
    if (length > UINT32_MAX) return nullptr;
    // With no meter the name copy is never cut short.
    return create_entry(t, name, static_cast<uint32_t>(length), hash, name_hash(name), nullptr);
}

// Frees an entry that is already unlinked from its table.
void destroy_entry(MemberEntry* e) {
    // Each bound field is unhooked so none keeps a pointer to the freed entry; its successor is
    // read before its links are cleared.
    for (BoundTextField* f = e->bound_fields; f != nullptr;) {
        BoundTextField* next = f->next_bound;
        f->bound_entry = nullptr;
        f->next_bound = nullptr;
        f->prev_bound = nullptr;
        f = next;
    }
    e->bound_fields = nullptr;
    // The getter and setter objects hold references only when MEMBER_SCRIPT_ACCESSORS is set.
    if ((e->flags & MEMBER_SCRIPT_ACCESSORS) != 0) {
        object_release(e->getter_object);
        object_release(e->setter_object);
    }
    value_release(&e->value);
    string_release(e->name);
    pool_free(e);
}

// Releases the watchers from the newest to the oldest and frees the set.
void destroy_watchers(WatcherSet* set) {
    // Accepts null, so callers can pass a table's watchers whether or not any exist.
    if (set == nullptr) return;
    for (WatcherRecord* w = set->last; w != nullptr;) {
        WatcherRecord* earlier = w->prev;
        string_release(w->name);
        object_release(w->callback);
        value_release(&w->user_data);
        heap_free_block(w);
        w = earlier;
    }
    heap_free_block(set->buckets);
    heap_free_block(set);
}

// Empties the table's lists first and destroys the detached entries afterwards, so whatever a
// released value sets off meets a consistent (empty) table.
void clear_table(MemberTable* t) {
    t->context->member_changes += 1;
    MemberEntry* e = t->first;
    WatcherSet* watchers = t->watchers;
    t->first = t->last = nullptr;
    t->member_count = 0;
    // The bucket array keeps its size; only its chain heads are emptied.
    std::memset(t->buckets, 0, sizeof(MemberEntry*) * t->bucket_count);
    t->watchers = nullptr;
    t->watcher_count = 0;
    while (e != nullptr) {
        MemberEntry* next = e->next;
        destroy_entry(e);
        e = next;
    }
    // Watchers go after the entries, again with the table already showing none.
    destroy_watchers(watchers);
}

}  // namespace

MemberTable* member_table_new(RuntimeContext* context) {
    // The zeroed allocation leaves parent, lists, watchers and counts empty; the bucket array is
    // allocated next, and the table is freed if that fails.
    auto* t = static_cast<MemberTable*>(heap_alloc_zeroed(context->heap, sizeof(MemberTable)));
    if (t == nullptr) return nullptr;
    t->buckets = static_cast<MemberEntry**>(
        heap_alloc_zeroed(context->heap, sizeof(MemberEntry*) * MEMBER_TABLE_INITIAL_BUCKETS));
    if (t->buckets == nullptr) {
        heap_free_block(t);
        return nullptr;
    }
    t->context = context;
    // The creator holds the first reference; member_table_release drops it.
    t->refcount = 1;
    t->bucket_count = MEMBER_TABLE_INITIAL_BUCKETS;
    return t;
}

MemberTable* member_table_retain(MemberTable* table) {
    if (table != nullptr) table->refcount += 1;
    return table;
}

void member_table_release(MemberTable* table) {
    // A scope chain is released link by link in a loop: long chains do not recurse.
    while (table != nullptr) {
        // Only the last reference tears the table down.
        if (--table->refcount != 0) return;
        MemberTable* parent = table->parent;
        // The reference this table held on its parent is handed to the next loop turn, which
        // releases it in place of a recursive call.
        table->parent = nullptr;
        clear_table(table);
        heap_free_block(table->buckets);
        heap_free_block(table);
        table = parent;
    }
}

void member_table_clear(MemberTable* table) {
    if (table != nullptr) clear_table(table);
}

bool member_table_drain(MemberTable* t, WorkMeter* meter) {
    if (t == nullptr) return true;
    // Nobody looks members up in the table any more: its buckets and watchers go first, its
    // entries one at a time from the front of its list, which holds those still to go.
    if (t->watchers != nullptr || t->member_count != 0) {
        // Bumped only when there is something to remove, so draining an empty table changes
        // nothing.
        t->context->member_changes += 1;
        // With the buckets emptied, lookups no longer see the entries still on the list, even when
        // a stopped meter leaves some for a later call.
        std::memset(t->buckets, 0, sizeof(MemberEntry*) * t->bucket_count);
        WatcherSet* watchers = t->watchers;
        t->watchers = nullptr;
        t->watcher_count = 0;
        destroy_watchers(watchers);
    }
    while (t->first != nullptr) {
        // One meter step per entry. On a stop, first, last and member_count already describe the
        // entries left, so the next call resumes where this one ended.
        if (meter != nullptr && !meter->step()) return false;
        MemberEntry* e = t->first;
        t->first = e->next;
        if (t->first != nullptr) {
            t->first->prev = nullptr;
        } else {
            t->last = nullptr;
        }
        t->member_count -= 1;
        destroy_entry(e);
    }
    return true;
}

void member_table_set_parent(MemberTable* table, MemberTable* parent) {
    table->context->member_changes += 1;
    MemberTable* old = table->parent;
    // The new parent is retained before the old one is released, so setting the same parent again
    // cannot free it in between.
    table->parent = member_table_retain(parent);
    member_table_release(old);
}

// Creates a new entry without looking for an existing one of that name.
MemberEntry* member_add(MemberTable* table, const char* name) { return create_entry(table, name, name_hash16(name)); }

MemberEntry* member_lookup_own_wide(const MemberTable* table, const char* name, uint16_t hash) {
    // Only the table's own buckets are searched, never its parents; the full hash is compared
    // before the names.
    const uint32_t full_hash = name_hash(name);
    for (MemberEntry* e = table->buckets[bucket_of(table, hash, full_hash)]; e != nullptr; e = e->bucket_next) {
        if (e->full_hash == full_hash && member_names_equal(table->context, string_bytes(e->name), name)) return e;
    }
    return nullptr;
}

// Searches and adds only in the table's own buckets.
MemberEntry* member_lookup_or_add(MemberTable* table, const char* name, uint16_t hash) {
    MemberEntry* e = member_lookup_own(table, name, hash);
    return e != nullptr ? e : create_entry(table, name, hash);
}

bool member_key_of(ScriptString* name, WorkMeter* meter, MemberKey* key) {
    // Hashing a long name is metered; false means the meter stopped it, and the key is then not
    // usable.
    WorkMeter::Loop named(meter, "member.key_hash");
    key->source = name;
    key->text = string_bytes(name);
    return name_hash_looking(key->text, name->length, meter, &key->hash, &key->length);
}

bool member_key_equals(const RuntimeContext* context, const ScriptString* stored, const MemberKey& key,
                       WorkMeter* meter) {
    const char* text = string_bytes(stored);
    // Keys shorter than one meter pass are compared directly, with no meter.
    if (key.length < WorkMeter::kPassBytesPerStep) return member_names_equal(context, text, key.text);
    // As names both end at their first zero byte: the stored one must end where the key's does.
    if (stored->length < key.length || text[key.length] != 0) return false;
    // Long keys take a metered byte compare; its flag is true when the context's name comparison
    // is anything other than the exact one.
    const NameEqualsFn eq = context->profile.name_equals;
    WorkMeter::Loop named(meter, "member.key_compare");
    return bytes_equal_looking(text, key.text, key.length, eq != nullptr && eq != name_equals_exact, meter);
}

MemberEntry* member_lookup_key(MemberTable* table, const MemberKey& key, bool create, WorkMeter* meter) {
    if (table == nullptr || key.text == nullptr) return nullptr;
    const uint16_t hash = key.hash16();
    // Without create the table and then each parent are searched; with create only the table
    // itself, where a miss then adds the entry.
    for (const MemberTable* t = table; t != nullptr; t = create ? nullptr : t->parent) {
        for (MemberEntry* e = t->buckets[bucket_of(t, hash, key.hash)]; e != nullptr; e = e->bucket_next) {
            if (e->full_hash != key.hash) continue;
            if (member_key_equals(t->context, e->name, key, meter)) return e;
            // A stopped meter gives null, as a miss does; the caller tells them apart by
            // meter->stopped().
            if (meter != nullptr && meter->stopped()) return nullptr;
        }
    }
    if (!create) return nullptr;
    // The name copy of the new entry is metered too, and a stop there also gives null.
    WorkMeter::Loop named(meter, "member.key_copy");
    return create_entry(table, key.text, key.length, hash, key.hash, meter);
}

MemberEntry* member_lookup_cstr(MemberTable* table, const char* name, bool create) {
    if (name == nullptr) return nullptr;
    return member_lookup(table, name, name_hash16(name), create);
}

int member_delete(MemberTable* table, const char* name, bool force) {
    if (table == nullptr || name == nullptr) return 0;
    const uint32_t full_hash = name_hash(name);
    // The 16-bit hash is the low half of the full hash, as bucket_of expects.
    const auto hash = static_cast<uint16_t>(full_hash);
    MemberEntry** link = &table->buckets[bucket_of(table, hash, full_hash)];
    // `link` always points at the pointer that holds `e`, so the entry leaves its chain without a
    // separate previous pointer.
    for (MemberEntry* e = *link; e != nullptr; link = &e->bucket_next, e = e->bucket_next) {
        if (e->full_hash != full_hash || !member_names_equal(table->context, string_bytes(e->name), name)) continue;
        // A MEMBER_DONT_DELETE entry stays and gives 0 unless `force` is set.
        if ((e->flags & MEMBER_DONT_DELETE) != 0 && !force) return 0;
        *link = e->bucket_next;
        if (e->prev != nullptr)
            e->prev->next = e->next;
        else
            table->first = e->next;
        if (e->next != nullptr)
            e->next->prev = e->prev;
        else
            table->last = e->prev;
        // The entry is off both lists before destroy_entry releases its value.
        table->member_count -= 1;
        table->context->member_changes += 1;
        destroy_entry(e);
        return 1;
    }
    return 0;
}

void member_entry_notify_fields(MemberEntry* entry) {
    for (BoundTextField* f = entry->bound_fields; f != nullptr;) {
        // The next field is read before the callback runs, so a callback that unbinds its own
        // field does not break the walk.
        BoundTextField* next = f->next_bound;
        if (f->changed != nullptr) f->changed(f);
        f = next;
    }
}

// Copies the value and, unlike the string and object setters, does not call member_entry_changed.
void member_entry_set_value(MemberEntry* entry, const ScriptValue* v) { value_copy(&entry->value, v); }

void member_entry_set_string(MemberEntry* entry, ScriptString* s) {
    value_set_string(&entry->value, s);
    member_entry_changed(entry);
}

void member_entry_set_object(MemberEntry* entry, ScriptObject* o) {
    value_set_object(&entry->value, o);
    member_entry_changed(entry);
}

ScriptString* member_get_string_cstr(MemberTable* table, const char* name) {
    // Create is passed, so reading a missing name adds an undefined member and returns its string.
    MemberEntry* e = member_lookup_cstr(table, name, true);
    if (e == nullptr) return nullptr;
    return value_to_string(&e->value, table->context);
}

int member_set_cstring(MemberTable* table, const char* name, const char* text) {
    MemberEntry* e = member_lookup_cstr(table, name, true);
    // 0 for a missing or read-only member, or when the string cannot be made; StringRef drops its
    // own reference on leaving the scope.
    if (e == nullptr || (e->flags & MEMBER_READ_ONLY) != 0) return 0;
    StringRef s(string_from_cstr(text, table->context->heap));
    if (!s) return 0;
    member_entry_set_string(e, s.get());
    return 1;
}

int member_set_object(MemberTable* table, const char* name, ScriptObject* o) {
    MemberEntry* e = member_lookup_cstr(table, name, true);
    if (e == nullptr || (e->flags & MEMBER_READ_ONLY) != 0) return 0;
    member_entry_set_object(e, o);
    return 1;
}

int member_set_value(MemberTable* table, const char* name, const ScriptValue* v) {
    MemberEntry* e = member_lookup_cstr(table, name, true);
    if (e == nullptr || (e->flags & MEMBER_READ_ONLY) != 0) return 0;
    value_copy(&e->value, v);
    member_entry_changed(e);
    return 1;
}

// Own table only, in insertion order, skipping MEMBER_DONT_ENUM entries; 0 when the meter stops or
// a push fails.
int member_table_push_names(MemberTable* table, ExecContext* x, WorkMeter* meter) {
    for (MemberEntry* e = table->first; e != nullptr; e = e->next) {
        if ((e->flags & MEMBER_DONT_ENUM) != 0) continue;
        if ((meter != nullptr && !meter->step()) || !vm_push_string(x, e->name)) return 0;
    }
    return 1;
}

void member_table_copy(MemberTable* src, MemberTable* dst) {
    // Copying a table onto itself is a no-op.
    if (src == nullptr || dst == nullptr || src == dst) return;
    for (MemberEntry* e = src->first; e != nullptr; e = e->next) {
        MemberEntry* d = member_lookup(dst, string_bytes(e->name), e->name->name_hash, true);
        // Read-only targets are skipped, and each value copied notifies the target's bound fields.
        if (d == nullptr || (d->flags & MEMBER_READ_ONLY) != 0) continue;
        value_copy(&d->value, &e->value);
        member_entry_changed(d);
    }
}

MemberPair* member_pairs_copy(MemberTable* table, uint32_t* count) {
    *count = 0;
    // An empty table or a failed allocation gives null with a count of 0.
    if (table == nullptr || table->member_count == 0) return nullptr;
    auto* pairs = static_cast<MemberPair*>(heap_alloc(table->context->heap, sizeof(MemberPair) * table->member_count));
    if (pairs == nullptr) return nullptr;
    uint32_t n = 0;
    // Walking from the tail fills the array newest first; member_pairs_free must release it.
    for (MemberEntry* e = table->last; e != nullptr && n < table->member_count; e = e->prev, ++n) {
        pairs[n].name = string_retain(e->name);
        pairs[n].value = value_undefined();
        value_copy(&pairs[n].value, &e->value);
    }
    *count = n;
    return pairs;
}

void member_pairs_free(MemberPair* pairs, uint32_t count) {
    // Releases the pairs from the last to the first before freeing the array.
    for (uint32_t i = count; i > 0; --i) {
        string_release(pairs[i - 1].name);
        value_release(&pairs[i - 1].value);
    }
    heap_free_block(pairs);
}

ScriptString* member_table_attributes_string(MemberTable* table, WorkMeter* meter) {
    if (table == nullptr || table->first == nullptr) return nullptr;
    RuntimeContext* context = table->context;
    EngineHeap* heap = context->heap;
    uint32_t count = 0;
    MemberPair* pairs = member_pairs_copy(table, &count);
    if (pairs == nullptr) return nullptr;
    StringRef out;
    bool ok = true;
    // Walking the newest-first pairs backwards writes the members in insertion order: x = 1 then y
    // = 2 gives ` x="1" y="2"`.
    for (uint32_t i = count; ok && i > 0; --i) {
        const MemberPair& p = pairs[i - 1];
        // One step per attribute; a stop or any failed append gives null, never a partial string.
        if (meter != nullptr && !meter->step()) {
            ok = false;
            break;
        }
        StringRef text(value_to_string(&p.value, context));
        // Values are escaped: the text lands inside quotation marks of XML output.
        StringRef escaped(text ? xml_escape(text.get(), heap, meter) : nullptr);
        ok = escaped && string_append_bytes(out.place(), " ", 1, heap) &&
             string_append_looking(out.place(), p.name, heap, meter) &&
             string_append_bytes(out.place(), "=\"", 2, heap) &&
             string_append_looking(out.place(), escaped.get(), heap, meter) &&
             string_append_bytes(out.place(), "\"", 1, heap);
    }
    member_pairs_free(pairs, count);
    return ok ? out.release() : nullptr;
}

void variables_encode(MemberTable* table, ScriptString** out, ScriptRuntime* runtime) {
    *out = nullptr;
    if (table == nullptr) return;
    RuntimeContext* context = table->context;
    EngineHeap* heap = context->heap;
    uint32_t count = 0;
    MemberPair* pairs = member_pairs_copy(table, &count);
    ScriptString* built = nullptr;
    WorkMeter meter(runtime, "variables.encode");
    // The pairs run newest first, so the encoded text lists the latest member first.
    for (uint32_t i = 0; i < count; ++i) {
        StringRef text(value_to_string(&pairs[i].value, context));
        // A failed conversion or append ends the loop but keeps the text built so far; only a
        // meter stop discards it.
        if (!text) break;
        StringRef name(url_encode_variable(pairs[i].name, runtime));
        StringRef value(url_encode_variable(text.get(), runtime));
        if (!name || !value || !string_append_pair(&built, name.get(), value.get(), heap)) break;
        // Each pair written is a step toward the net; a text the net stops is not kept half made.
        if (!meter.step()) {
            string_release(built);
            built = nullptr;
            break;
        }
    }
    member_pairs_free(pairs, count);
    // A trailing '&' left by the last pair is cut off in place.
    if (built != nullptr && built->length != 0 && string_bytes(built)[built->length - 1] == '&') {
        built->length -= 1;
        string_bytes(built)[built->length] = 0;
    }
    *out = built;
}

uint32_t variables_decode(MemberTable* table, const char* text, uint32_t length, WorkMeter* meter) {
    if (table == nullptr || text == nullptr) return 0;
    EngineHeap* heap = table->context->heap;
    uint32_t stored = 0;
    uint32_t pos = 0;
    PassLook look(meter);
    // Splits the text on '&' and each pair at its first '=': "a=1&&=x&b" stores a as "1" and b as
    // "" and returns 2, since empty pairs and pairs starting with '=' are skipped.
    while (pos < length) {
        // Each pair a step, and its bytes a pass: a stop ends the decode between two pairs.
        if (meter != nullptr && !meter->step()) break;
        uint32_t end = pos;
        uint32_t eq = length;  // the pair's first "=", if any
        for (; end < length && text[end] != '&'; ++end) {
            // A stop inside a pair returns the count stored so far, without storing that pair.
            if (!look.goes_on(end)) return stored;
            if (text[end] == '=' && eq == length) eq = end;
        }
        const uint32_t pair_start = pos;
        pos = end + 1;
        if (end == pair_start || text[pair_start] == '=') continue;
        // No '=' in the pair: the whole pair is the name and the value is empty.
        if (eq > end) eq = end;
        StringRef raw_name(string_new(text + pair_start, eq - pair_start, heap));
        StringRef raw_value(eq < end ? string_new(text + eq + 1, end - eq - 1, heap) : string_new("", 0, heap));
        StringRef name(raw_name ? url_decode(raw_name.get(), heap, meter) : nullptr);
        StringRef value(raw_value ? url_decode(raw_value.get(), heap, meter) : nullptr);
        // A failed copy, decode or lookup ends the decode; a read-only member is skipped and not
        // counted.
        if (!name || !value) break;
        MemberEntry* e = member_lookup_cstr(table, string_bytes(name.get()), true);
        if (e == nullptr) break;
        if ((e->flags & MEMBER_READ_ONLY) != 0) continue;
        member_entry_set_string(e, value.get());
        ++stored;
    }
    return stored;
}

void member_table_mark(MemberTable* table) {
    // Marks through the table and every parent: object values, accessor objects, watcher callbacks
    // and object user data.
    for (MemberTable* t = table; t != nullptr; t = t->parent) {
        for (MemberEntry* e = t->first; e != nullptr; e = e->next) {
            if (e->value.tag == VALUE_OBJECT) gc_mark(e->value.object);
            if ((e->flags & MEMBER_SCRIPT_ACCESSORS) != 0) {
                if (e->getter_object != nullptr) gc_mark(e->getter_object);
                if (e->setter_object != nullptr) gc_mark(e->setter_object);
            }
        }
        for (WatcherRecord* w = t->watchers != nullptr ? t->watchers->first : nullptr; w != nullptr; w = w->next) {
            if (w->callback != nullptr) gc_mark(w->callback);
            if (w->user_data.tag == VALUE_OBJECT) gc_mark(w->user_data.object);
        }
    }
}

namespace {

WatcherRecord** watcher_bucket(const WatcherSet* set, uint16_t hash) {
    // The set's bucket count is a power of two, so masking keeps the low bits: with 8 buckets,
    // hash 0xA123 goes to bucket 3.
    return &set->buckets[hash & (set->bucket_count - 1)];
}

// Doubles the buckets once the watchers outnumber them twice over; a refusal keeps the old ones
// (longer chains, the same answers).
void grow_watcher_buckets(WatcherSet* set, int32_t count, EngineHeap* heap) {
    // With 8 buckets the set doubles when the sixteenth watcher arrives.
    if (static_cast<uint32_t>(count) < set->bucket_count * 2) return;
    const uint32_t bucket_count = set->bucket_count * 2;
    auto* buckets = static_cast<WatcherRecord**>(heap_alloc_zeroed(heap, sizeof(WatcherRecord*) * bucket_count));
    if (buckets == nullptr) return;
    // The old array can go before the rebuild, which walks the set's list and not the chains.
    heap_free_block(set->buckets);
    set->buckets = buckets;
    set->bucket_count = bucket_count;
    // Oldest first, each pushed in front: every chain stays newest first.
    for (WatcherRecord* w = set->first; w != nullptr; w = w->next) {
        WatcherRecord** head = watcher_bucket(set, w->hash);
        w->bucket_next = *head;
        *head = w;
    }
}

constexpr uint32_t kWatcherInitialBuckets = 8;

// watch_find by a key: null as well once `meter` ends a comparison.
WatcherRecord* find_watcher(const MemberTable* table, const MemberKey& key, RuntimeContext* context, WorkMeter* meter) {
    if (table->watchers == nullptr) return nullptr;
    const uint16_t hash = key.hash16();
    // Watchers keep only the 16-bit hash, so that is all that is compared before the names.
    for (WatcherRecord* w = *watcher_bucket(table->watchers, hash); w != nullptr; w = w->bucket_next) {
        if (w->hash != hash) continue;
        if (member_key_equals(context, w->name, key, meter)) return w;
        if (meter != nullptr && meter->stopped()) return nullptr;
    }
    return nullptr;
}

}  // namespace

WatcherRecord* watch_find(const MemberTable* table, const char* name, RuntimeContext* context) {
    // Compares by text without a meter; a table with no set has no watchers.
    if (table->watchers == nullptr) return nullptr;
    const uint16_t hash = name_hash16(name);
    for (WatcherRecord* w = *watcher_bucket(table->watchers, hash); w != nullptr; w = w->bucket_next) {
        if (w->hash == hash && member_names_equal(context, string_bytes(w->name), name)) return w;
    }
    return nullptr;
}

int watch_add(MemberTable* table, ScriptString* name, ScriptObject* callback, const ScriptValue* user_data,
              RuntimeContext* context, WorkMeter* meter) {
    if (table == nullptr || name == nullptr) return 0;
    ScriptValue undefined = value_undefined();
    if (user_data == nullptr) user_data = &undefined;
    MemberKey key;
    if (!member_key_of(name, meter, &key)) return 0;
    WatcherRecord* found = find_watcher(table, key, context, meter);
    // A stopped meter gives 0 rather than being taken for an absent watcher and adding a
    // duplicate.
    if (found == nullptr && meter != nullptr && meter->stopped()) return 0;
    if (found != nullptr) {
        ScriptObject* old = found->callback;
        // The new callback is retained before the old one is released, so re-watching with the
        // same callback cannot free it.
        found->callback = object_retain(callback);
        value_copy(&found->user_data, user_data);
        object_release(old);
        return 1;
    }
    EngineHeap* heap = context->heap;
    WatcherSet* set = table->watchers;
    if (set == nullptr) {
        set = static_cast<WatcherSet*>(heap_alloc_zeroed(heap, sizeof(WatcherSet)));
        if (set == nullptr) return 0;
        set->buckets =
            static_cast<WatcherRecord**>(heap_alloc_zeroed(heap, sizeof(WatcherRecord*) * kWatcherInitialBuckets));
        if (set->buckets == nullptr) {
            heap_free_block(set);
            return 0;
        }
        set->bucket_count = kWatcherInitialBuckets;
        table->watchers = set;
    }
    auto* w = static_cast<WatcherRecord*>(heap_alloc_zeroed(heap, sizeof(WatcherRecord)));
    if (w == nullptr) {
        // A set created for this call and still empty is dropped, so a non-null watchers pointer
        // always has watchers.
        if (table->watcher_count == 0) {
            table->watchers = nullptr;
            destroy_watchers(set);
        }
        return 0;
    }
    w->name = string_retain(name);
    w->callback = object_retain(callback);
    w->user_data = value_undefined();
    value_copy(&w->user_data, user_data);
    w->hash = key.hash16();
    // Appended to the list and pushed at its chain head, keeping the list oldest first and each
    // chain newest first.
    w->prev = set->last;
    if (set->last != nullptr)
        set->last->next = w;
    else
        set->first = w;
    set->last = w;
    WatcherRecord** head = watcher_bucket(set, w->hash);
    w->bucket_next = *head;
    *head = w;
    table->watcher_count += 1;
    // Growth runs after the count includes the new record.
    grow_watcher_buckets(set, table->watcher_count, heap);
    return 1;
}

int watch_remove(MemberTable* table, ScriptString* name, RuntimeContext* context, WorkMeter* meter) {
    if (table == nullptr || name == nullptr) return 0;
    MemberKey key;
    if (!member_key_of(name, meter, &key)) return 0;
    WatcherRecord* w = find_watcher(table, key, context, meter);
    // 0 both for no such watcher and for a stop of the meter.
    if (w == nullptr) return 0;
    WatcherSet* set = table->watchers;
    // The record leaves the set before its references go, so whatever their release sets off
    // sees a consistent set.
    WatcherRecord** link = watcher_bucket(set, w->hash);
    while (*link != w) link = &(*link)->bucket_next;
    *link = w->bucket_next;
    if (w->prev != nullptr)
        w->prev->next = w->next;
    else
        set->first = w->next;
    if (w->next != nullptr)
        w->next->prev = w->prev;
    else
        set->last = w->prev;
    table->watcher_count -= 1;
    // The set goes with its last watcher, so a null watchers pointer always means none are left.
    if (table->watcher_count == 0) {
        table->watchers = nullptr;
        heap_free_block(set->buckets);
        heap_free_block(set);
    }
    string_release(w->name);
    object_release(w->callback);
    value_release(&w->user_data);
    heap_free_block(w);
    return 1;
}
