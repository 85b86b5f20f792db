/*
 * Tests the binary value store, which writes a script object graph to bytes and reads the bytes
 * back into new objects. Each test builds a graph through the ScriptFixture, or assembles a store
 * by hand with StoreBytes. It then checks the exact bytes, the object that comes back, or that bad
 * input is refused. write() measures with a null buffer first and then fills a buffer of exactly
 * that size, the two-call order the writer is used in. The derived fixtures install a copied hook
 * table, so Date, XML and Array records go through fake or engine class hooks; tests release every
 * object they or the reader made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/array_storage.h"
#include "runtime/date_class.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/value_store.h"
#include "runtime/work_meter.h"
#include "support/script_fixture.h"
#include "support/spent_net.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builder for hand-made stores.
struct StoreBytes {
    Bytes b;
    // Starts every store with the three magic letters, version 1 and a four-byte table size, eight
    // bytes in all; the table size counts index 0, which never names an object, so a store with
    // one object announces 2.
    explicit StoreBytes(uint32_t table_size) {
        b = {'P', 'X', 'S', 1};
        u32(table_size);
    }
    StoreBytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Little-endian, low byte first; bits above 16 are dropped, so u16(20000) appends 0x20, 0x4E.
    StoreBytes& u16(uint32_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    // Low half first, so u32(2) appends 2, 0, 0, 0, as in the golden headers.
    StoreBytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // Names and string values are NUL-terminated with no length prefix, so a stored string cannot
    // carry an inner zero byte.
    StoreBytes& text(const char* s) {
        for (; *s != 0; ++s) u8(static_cast<uint8_t>(*s));
        return u8(0);
    }
    // A new-object record of class `cls` with its tag; the caller adds class data and members.
    StoreBytes& object(uint8_t cls) { return u8(STORE_TAG_OBJECT).u8(STORE_OBJECT_NEW).u8(cls); }
};

// Every test gets a fresh runtime with the core classes and a global object installed before any
// object is made.
class ValueStoreTest : public ::testing::Test {
protected:
    ValueStoreTest() {
        fx.install_core_classes();
        fx.make_global();
    }

    ScriptObject* plain() { return new_plain_object(fx.rt()); }

    // A zero size gives an empty vector and skips the second call; otherwise the second call must
    // fill exactly the measured count.
    Bytes write(ScriptObject* root) {
        const uint32_t n = value_store_write(root, nullptr, 0);
        Bytes out(n);
        if (n != 0) {
            EXPECT_EQ(value_store_write(root, out.data(), n), n);
        }
        return out;
    }

    // Returns the new root or null; the caller releases any non-null result.
    ScriptObject* read(const Bytes& data) {
        return value_store_read(fx.rt(), data.data(), static_cast<uint32_t>(data.size()));
    }

    // The own member `name` of `o` (borrowed value), or null when absent.
    static const ScriptValue* own(ScriptObject* o, const char* name) {
        // Searches only the object's own table, keyed by the 16-bit name hash, so members found
        // through the prototype do not count.
        MemberEntry* e = member_lookup_own(o->members, name, name_hash16(name));
        return e != nullptr ? &e->value : nullptr;
    }

    static uint32_t member_count(ScriptObject* o) { return o->members->member_count; }

    ScriptFixture fx{7, 64u << 20};
};

// Does nothing but return its argument count; used as a function value the writer must skip, and
// as a setter that discards what it is given.
int32_t noop_native(ScriptObject*, int32_t argc, ScriptValue*, ExecContext*) { return argc; }

TEST_F(ValueStoreTest, WritesTheGoldenRecord) {
    ScriptObject* o = plain();
    fx.set(o, "a", value_undefined());
    // The header announces table size 2 for one object; then come the root's object opening with
    // class 0, member count 1, the name "a" with its terminator and a one-byte undefined value, 16
    // bytes in all.
    const Bytes expected = {'P', 'X', 'S', 1, 2, 0, 0, 0, 5, 0, 0, 1, 0, 'a', 0, 0};
    EXPECT_EQ(write(o), expected);
    object_release(o);
}

TEST_F(ValueStoreTest, EmptyRootWritesNothing) {
    ScriptObject* o = plain();
    // Filled with 0xAB so the loop below can show that the writer touched nothing for a root
    // without members.
    uint8_t buffer[16];
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(value_store_write(o, nullptr, 0), 0u);
    EXPECT_EQ(value_store_write(o, buffer, sizeof buffer), 0u);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
    // A null root is refused the same way, with a zero size.
    EXPECT_EQ(value_store_write(nullptr, nullptr, 0), 0u);
    object_release(o);
}

TEST_F(ValueStoreTest, WritesEveryPrimitiveInInsertionOrder) {
    ScriptObject* o = plain();
    fx.set(o, "s", fx.sval("hi"));
    fx.set(o, "n", ScriptFixture::num(-1.5));
    fx.set(o, "t", ScriptFixture::bval(true));
    ScriptValue null_value = value_undefined();
    value_set_null(&null_value);
    fx.set(o, "z", null_value);
    const Bytes expected = {'P', 'X', 'S', 1, 2, 0, 0, 0, 5, 0, 0, 4, 0, 's', 0, 2, 'h', 'i', 0,
                            // -1.5: integer word -2, fraction word 0x80000000
                            'n', 0, 3, 0, 0, 0, 0x80, 0xFE, 0xFF, 0xFF, 0xFF, 't', 0, 4, 1, 'z', 0, 1};
    // The number record puts the fraction word before the integer word: -2 + 0x80000000 / 2^32 =
    // -2 + 0.5 = -1.5, one tag byte and eight data bytes; a string is its tag and NUL-terminated
    // text, and null is a bare tag.
    EXPECT_EQ(write(o), expected);

    ScriptObject* back = read(expected);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(fx.text(*own(back, "s")), "hi");
    EXPECT_EQ(fx.text(*own(back, "n")), "-1.5");
    EXPECT_EQ(own(back, "t")->tag, uint32_t{VALUE_BOOLEAN});
    EXPECT_EQ(own(back, "z")->tag, uint32_t{VALUE_NULL});
    // Plain object records come back with the standard Object prototype.
    EXPECT_EQ(back->proto, fx.rt()->builtins.object_prototype);
    object_release(back);
    object_release(o);
}

TEST_F(ValueStoreTest, SelfReferenceBecomesBackReferenceAndReadsBackAsItself) {
    ScriptObject* o = plain();
    fx.set(o, "me", ScriptFixture::oval(o));
    const Bytes data = write(o);
    // The value of "me" is the object tag, the back-reference byte 0xFF and the two-byte index 1,
    // because the root takes the first slot.
    const Bytes expected = {'P', 'X', 'S', 1, 2, 0, 0, 0, 5, 0, 0, 1, 0, 'm', 'e', 0, 5, 0xFF, 1, 0};
    EXPECT_EQ(data, expected);
    // The writer marks objects as it walks and has cleared every mark by the time it returns.
    EXPECT_EQ(o->mark, 0u);

    ScriptObject* back = read(data);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(own(back, "me")->tag, uint32_t{VALUE_OBJECT});
    // The back-reference resolves to the object still being built, so the result holds the same
    // cycle.
    EXPECT_EQ(own(back, "me")->object, back);
    object_release(back);
    object_release(o);
}

TEST_F(ValueStoreTest, SharedArrayReadsBackAsOneArray) {
    ScriptObject* o = plain();
    ScriptObject* a = fx.make_array({ScriptFixture::ival(7), fx.sval("x")});
    fx.set(a, "tag", fx.sval("named"));  // members follow the elements
    fx.set(o, "first", ScriptFixture::oval(a));
    fx.set(o, "second", ScriptFixture::oval(a));
    const Bytes data = write(o);
    // Two objects: the second meeting of the Array is a back-reference to index 2.
    EXPECT_EQ(data[4], 3);
    EXPECT_EQ(a->mark, 0u);

    ScriptObject* back = read(data);
    ASSERT_NE(back, nullptr);
    const ScriptValue* first = own(back, "first");
    const ScriptValue* second = own(back, "second");
    ASSERT_EQ(first->tag, uint32_t{VALUE_OBJECT});
    ASSERT_EQ(second->tag, uint32_t{VALUE_OBJECT});
    // Both members name one object, not two copies.
    EXPECT_EQ(first->object, second->object);
    ScriptObject* array = first->object;
    ASSERT_EQ(array->cls, fx.array_class());
    const ScriptHooks* h = fx.rt()->hooks;
    ASSERT_EQ(h->array_length(array), 2u);
    EXPECT_EQ(fx.text(*h->array_element(array, 0)), "7");
    EXPECT_EQ(fx.text(*h->array_element(array, 1)), "x");
    EXPECT_EQ(fx.text(*own(array, "tag")), "named");
    object_release(back);
    object_release(o);
    object_release(a);
}

TEST_F(ValueStoreTest, FunctionsAreNotStored) {
    ScriptObject* o = plain();
    // fn is a native function object and native is a bare native value; neither kind is written.
    ScriptObject* fn = fx.make_native(noop_native);
    ScriptValue native = value_undefined();
    value_set_native(&native, noop_native);
    fx.set(o, "f", ScriptFixture::oval(fn));
    fx.set(o, "g", native);
    fx.set(o, "keep", ScriptFixture::ival(1));
    ScriptObject* a = fx.make_array({ScriptFixture::oval(fn)});
    fx.set(o, "list", ScriptFixture::oval(a));

    const Bytes data = write(o);
    ScriptObject* back = read(data);
    ASSERT_NE(back, nullptr);
    // Only "keep" and "list" survive.
    EXPECT_EQ(member_count(back), 2u);
    EXPECT_EQ(own(back, "f"), nullptr);
    EXPECT_EQ(own(back, "g"), nullptr);
    ScriptObject* list = own(back, "list")->object;
    ASSERT_EQ(fx.rt()->hooks->array_length(list), 1u);
    // A function inside an array keeps its slot as undefined, so the length stays 1.
    EXPECT_EQ(fx.rt()->hooks->array_element(list, 0)->tag, uint32_t{VALUE_UNDEFINED});
    // A function as the root writes a one-byte record: nothing to store.
    EXPECT_EQ(value_store_write(fn, nullptr, 0), 0u);
    object_release(back);
    object_release(a);
    object_release(fn);
    object_release(o);
}

TEST_F(ValueStoreTest, ReadsRecordsThisWriterNeverProduces) {
    struct Case {
        const char* what;
        Bytes value;       // the value record of member "v"
        std::string text;  // its text once read
    };
    // A raw double record: the tag, then the eight bytes of the IEEE-754 bit pattern, low byte
    // first.
    auto dbl = [](double d) {
        Bytes b = {STORE_TAG_DOUBLE};
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return b;
    };
    // A back-reference resolves only to an object already read, and index 0 never names one, so
    // both read as undefined; a double too large for the store's number reads as Infinity; any
    // nonzero boolean byte reads as true.
    const Case cases[] = {
        {"double", dbl(1.5), "1.5"},
        {"double too large saturates", dbl(1e300), "Infinity"},
        {"no object", {STORE_TAG_OBJECT, STORE_OBJECT_NONE}, "undefined"},
        {"unknown tag", {77}, "undefined"},
        {"back-reference to a later object", {STORE_TAG_OBJECT, 0xFF, 2, 0}, "undefined"},
        {"back-reference 0", {STORE_TAG_OBJECT, 0xFF, 0, 0}, "undefined"},
        {"boolean byte above 1", {STORE_TAG_BOOLEAN, 9}, "true"},
    };
    for (const Case& c : cases) {
        // Table size 5 leaves room for the root, whose single member "v" gets the case's value
        // record.
        StoreBytes s(5);
        s.object(0).u16(1).text("v");
        s.b.insert(s.b.end(), c.value.begin(), c.value.end());
        ScriptObject* back = read(s.b);
        ASSERT_NE(back, nullptr) << c.what;
        ASSERT_NE(own(back, "v"), nullptr) << c.what;
        EXPECT_EQ(fx.text(*own(back, "v")), c.text) << c.what;
        object_release(back);
    }
}

TEST_F(ValueStoreTest, RefusesBadHeadersAndNonObjectRoots) {
    // The smallest accepted store, 13 bytes: the header with table size 2, then a class-0 root
    // opening with member count 0.
    const Bytes good = StoreBytes(2).object(0).u16(0).b;
    ScriptObject* ok = read(good);
    ASSERT_NE(ok, nullptr);
    object_release(ok);

    std::vector<Bytes> bad;
    bad.push_back(Bytes(good.begin(), good.begin() + 7));  // shorter than the header
    Bytes magic = good;
    // Changes the third magic letter.
    magic[2] = 'Z';
    bad.push_back(magic);
    Bytes version = good;
    // Version 2 is refused.
    version[3] = 2;
    bad.push_back(version);
    bad.push_back(StoreBytes(1).object(0).u16(0).b);  // table size 1: no object records
    bad.push_back(StoreBytes(0).object(0).u16(0).b);
    // Well formed, but the root record must be an object.
    bad.push_back(StoreBytes(2).u8(STORE_TAG_STRING).text("root").b);
    bad.push_back(StoreBytes(2).b);  // header only
    for (const Bytes& b : bad) EXPECT_EQ(read(b), nullptr);
    EXPECT_EQ(value_store_read(fx.rt(), nullptr, 0), nullptr);
}

TEST_F(ValueStoreTest, ObjectCountOfTheHeaderIsNotTrusted) {
    // A huge count is capped by what the data can hold: the store still reads.
    ScriptObject* back = read(StoreBytes(0xFFFFFFFFu).object(0).u16(1).text("k").u8(STORE_TAG_BOOLEAN).u8(1).b);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(own(back, "k"), nullptr);
    object_release(back);

    // More object records than announced: reading ends at the first one without a slot, and
    // what came before it stays.
    back = read(StoreBytes(2)
                    .object(0)
                    .u16(3)
                    .text("a")
                    .u8(STORE_TAG_BOOLEAN)
                    .u8(1)
                    .text("b")
                    .object(0)
                    .u16(0)
                    .text("c")
                    .u8(STORE_TAG_NULL)
                    .b);
    // Table size 2 leaves one slot, which the root takes, so the object record in "b" has none.
    ASSERT_NE(back, nullptr);
    EXPECT_NE(own(back, "a"), nullptr);
    // "c" comes after the failed record and is never read.
    EXPECT_EQ(own(back, "c"), nullptr);
    object_release(back);
}

TEST_F(ValueStoreTest, EveryTruncatedPrefixReadsSafely) {
    ScriptObject* o = plain();
    ScriptObject* inner = plain();
    // inner points back at the root, and the array is reached twice, so the prefixes cut through
    // both new records and back-references.
    fx.set(inner, "back", ScriptFixture::oval(o));
    fx.set(inner, "n", ScriptFixture::num(3.25));
    ScriptObject* a = fx.make_array({fx.sval("e0"), ScriptFixture::oval(inner), ScriptFixture::bval(false)});
    fx.set(o, "name", fx.sval("value"));
    fx.set(o, "inner", ScriptFixture::oval(inner));
    fx.set(o, "list", ScriptFixture::oval(a));
    fx.set(o, "again", ScriptFixture::oval(a));
    const Bytes data = write(o);
    // The thresholds below assume a store at least this long.
    ASSERT_GT(data.size(), 40u);
    for (size_t n = 0; n <= data.size(); ++n) {
        // An exact-size copy, so that the sanitizer sees any read past the end.
        Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        ScriptObject* back = read(prefix);
        // Below 11 bytes, the eight-byte header and the root's three-byte object opening are not
        // both present, so there is no root.
        if (n < 11) {
            EXPECT_EQ(back, nullptr) << n;
        } else {
            ASSERT_NE(back, nullptr) << n;
            // Members read before the cut stay.
            if (n >= 26) {
                // The "name" record lies within the first 25 bytes: header 8, opening 3, count 2,
                // "name\0" 5, string tag 1 and "value\0" 6.
                EXPECT_EQ(fx.text(*own(back, "name")), "value") << n;
            }
        }
        // A cut store can still give a root, and it is released like any other.
        if (back != nullptr) object_release(back);
    }
    object_release(a);
    object_release(inner);
    object_release(o);
}

TEST_F(ValueStoreTest, ArrayElementsBeyondTheMaximumLengthAreDropped) {
    StoreBytes s(3);
    // An Array-class record announcing 20000 elements, each a one-byte null, then a member count
    // of 1 and one member.
    s.object(STORE_CLASS_ARRAY).u16(20000);
    for (int i = 0; i < 20000; ++i) s.u8(STORE_TAG_NULL);
    s.u16(1).text("after").u8(STORE_TAG_BOOLEAN).u8(1);
    ScriptObject* a = read(s.b);
    ASSERT_NE(a, nullptr);
    // Only 16384 elements are kept; the member after them still reads, so all 20000 were consumed.
    EXPECT_EQ(fx.rt()->hooks->array_length(a), 16384u);
    EXPECT_EQ(fx.rt()->hooks->array_element(a, 16383)->tag, uint32_t{VALUE_NULL});
    ASSERT_NE(own(a, "after"), nullptr);
    EXPECT_EQ(own(a, "after")->tag, uint32_t{VALUE_BOOLEAN});
    object_release(a);

    // Elements stop at the end of the data.
    a = read(StoreBytes(3).object(STORE_CLASS_ARRAY).u16(5).u8(STORE_TAG_NULL).b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(fx.rt()->hooks->array_element(a, 0)->tag, uint32_t{VALUE_NULL});
    // The missing elements read as undefined.
    EXPECT_EQ(fx.rt()->hooks->array_element(a, 1)->tag, uint32_t{VALUE_UNDEFINED});
    object_release(a);
}

TEST_F(ValueStoreTest, DeepGraphsNeitherOverflowTheStackNorBreakTheRoundTrip) {
    // A chain of 50000 objects, each holding the next under "next", with the last holding "end".
    constexpr int kDepth = 50000;
    ScriptObject* root = plain();
    // cur holds its own reference, so it can be released as the loop moves on while root stays
    // alive.
    ScriptObject* cur = object_retain(root);
    for (int i = 0; i < kDepth; ++i) {
        ScriptObject* next = plain();
        fx.set(cur, "next", ScriptFixture::oval(next));
        object_release(cur);
        cur = next;
    }
    fx.set(cur, "end", ScriptFixture::ival(1));
    object_release(cur);

    const Bytes data = write(root);
    // Each object with a "next" member takes 10 bytes (3-byte opening, 2-byte count, "next\0"),
    // and the next object's record is its value; the last takes 5, "end\0" 4 and the number 1
    // nine: 8 + 500000 + 18 = 500026.
    ASSERT_EQ(data.size(), 8u + 10u * kDepth + 5u + 4u + 9u);
    ScriptObject* back = read(data);
    ASSERT_NE(back, nullptr);
    ScriptObject* walk = back;
    for (int i = 0; i < kDepth; ++i) {
        const ScriptValue* next = own(walk, "next");
        ASSERT_NE(next, nullptr) << i;
        walk = next->object;
    }
    EXPECT_NE(own(walk, "end"), nullptr);
    object_release(back);
    object_release(root);
}

TEST_F(ValueStoreTest, TooManyObjectsAreRefusedWithEveryMarkCleared) {
    ScriptObject* root = plain();
    std::vector<ScriptObject*> all;
    // Together with the root, this makes one object more than the limit.
    for (uint32_t i = 0; i < VALUE_STORE_MAX_OBJECTS; ++i) {
        ScriptObject* o = plain();
        fx.set(root, ("m" + std::to_string(i)).c_str(), ScriptFixture::oval(o));
        all.push_back(o);
    }
    EXPECT_EQ(value_store_write(root, nullptr, 0), 0u);
    // Marks set before the refusal are all cleared again.
    EXPECT_EQ(root->mark, 0u);
    for (ScriptObject* o : all) ASSERT_EQ(o->mark, 0u);
    for (ScriptObject* o : all) object_release(o);
    object_release(root);
}

TEST_F(ValueStoreTest, WriteNeverPassesTheMeasuredSize) {
    ScriptObject* o = plain();
    fx.set(o, "a", fx.sval("first"));
    const uint32_t n = value_store_write(o, nullptr, 0);
    ASSERT_GT(n, 0u);
    // The graph grows between the measure and the write.
    fx.set(o, "b", fx.sval("second"));
    Bytes buffer(n);
    // The grown store no longer fits in n bytes, so the writer returns 0 instead of writing a
    // longer store.
    EXPECT_EQ(value_store_write(o, buffer.data(), n), 0u);
    EXPECT_EQ(o->mark, 0u);
    // A buffer smaller than the header is refused outright.
    EXPECT_EQ(value_store_write(o, buffer.data(), 7), 0u);
    object_release(o);
}

// The reader's walk of the records, a frame of its stack at a time, looks at the net: a store of
// 20,000 numbers read inside a host call with the net falling due at the first look of that walk
// is stopped there, and the stopped read gives no object.
TEST_F(ValueStoreTest, AReadOfManyRecordsIsStoppedAtItsWalkOfTheFrames) {
    ScriptObject* root = plain();
    // 20000 members make a store with many records for the reader's frame walk to loop over.
    for (int i = 0; i < 20000; ++i) {
        ScriptValue v = ScriptFixture::ival(i);
        object_set_member(root, ("n" + std::to_string(i)).c_str(), &v);
    }
    const Bytes data = write(root);
    object_release(root);
    ASSERT_FALSE(data.empty());
    fixture::StopAtLoop at(fx.rt(), "value_store.frames");
    script_runtime_begin_host_call(fx.rt());
    WorkMeter meter(fx.rt());
    // The meter is made after the host call begins, and the call is ended before the checks,
    // whether or not the read was stopped.
    ScriptObject* read = value_store_read(fx.rt(), data.data(), static_cast<uint32_t>(data.size()), &meter);
    script_runtime_end_host_call(fx.rt());
    EXPECT_TRUE(at.stopped_there("value_store.frames"));
    EXPECT_EQ(read, nullptr);
    object_release(read);
}

TEST_F(ValueStoreTest, StringsAreCutAtAnInnerZeroByte) {
    ScriptObject* o = plain();
    // Five bytes with a zero at index 2.
    ScriptString* s = string_new("ab\0cd", 5, fx.heap());
    ScriptValue v = value_undefined();
    value_set_string(&v, s);
    string_release(s);
    fx.set(o, "s", v);
    fx.set(o, "after", ScriptFixture::ival(2));
    ScriptObject* back = read(write(o));
    ASSERT_NE(back, nullptr);
    // Only "ab" comes back, and "after" still reads correctly, so the writer stopped at the zero
    // rather than putting "cd" into the record stream.
    EXPECT_EQ(fx.text(*own(back, "s")), "ab");
    ASSERT_NE(own(back, "after"), nullptr);
    EXPECT_EQ(fx.text(*own(back, "after")), "2");
    object_release(back);
    object_release(o);
}

// Object.prototype gets a native setter for "x" that drops what it is given.
TEST_F(ValueStoreTest, AnObjectDroppedByASetterStaysValidForLaterBackReferences) {
    // Adds "x" to the shared prototype, so setting x on a plain object read from the store meets
    // this setter.
    MemberEntry* e = member_add(fx.rt()->builtins.object_prototype->members, "x");
    ASSERT_NE(e, nullptr);
    e->setter_native = noop_native;
    // Table size 3: the root at index 1 and the object in "x" at index 2; "y" is a back-reference
    // to index 2, written after the setter has dropped that object.
    const Bytes data = StoreBytes(3)
                           .object(0)
                           .u16(2)
                           .text("x")
                           .object(0)
                           .u16(1)
                           .text("k")
                           .u8(STORE_TAG_NULL)
                           .text("y")
                           .u8(STORE_TAG_OBJECT)
                           .u8(0xFF)
                           .u16(2)
                           .b;
    ScriptObject* back = read(data);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(own(back, "y")->tag, uint32_t{VALUE_OBJECT});
    // The dropped object is still complete when reached again, with its "k" member.
    EXPECT_NE(own(own(back, "y")->object, "k"), nullptr);
    object_release(back);
}

// Date and XML records go through the hooks of the classes that own them.
class ValueStoreClassTest : public ValueStoreTest {
protected:
    ValueStoreClassTest() {
        // Copies the runtime's hook table and replaces three hooks, so the other hooks behave as
        // before and the runtime's own table is not modified.
        hooks_ = *fx.rt()->hooks;
        // Captureless lambdas return one fixed date, so the written fields are known.
        hooks_.date_get_fields = [](ScriptObject*, int32_t f[8]) {
            const int32_t fields[8] = {2009, 11, 31, 4, 23, 59, 58, 999};
            std::memcpy(f, fields, sizeof fields);
        };
        // Keeps the fields the reader passed in, so the test can compare them.
        hooks_.date_from_fields = [](ScriptRuntime* rt, const int32_t f[8]) {
            std::memcpy(last_fields, f, sizeof last_fields);
            return object_alloc(&kFakeDate, rt);
        };
        // Keeps the text the reader passed in and returns a fake XML object.
        hooks_.xml_from_text = [](ScriptRuntime* rt, ScriptString* text) {
            last_text = ScriptFixture::text(text);
            return object_alloc(&kFakeXml, rt);
        };
        fx.rt()->hooks = &hooks_;
        // Objects made with these descriptors now count as the runtime's Date and XML classes.
        fx.rt()->builtins.date_class = &kFakeDate;
        fx.rt()->builtins.xml_class = &kFakeXml;
    }

    // Native toString for the fake XML object: it sets the result text and, while nested_root is
    // set, tries a nested measure.
    static int32_t xml_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
        value_set_cstring(result, "<a/>", self->runtime->context);
        // A store measured from inside a write (script run by toString) cannot use the marks the
        // outer write owns: it fails, and the outer write is unharmed.
        if (nested_root != nullptr) nested_result = value_store_write(nested_root, nullptr, 0);
        return argc;
    }

    // Bare descriptors sized as a plain object, with no class hooks.
    static inline const ClassDescriptor kFakeDate = {sizeof(ScriptObject), nullptr, nullptr, nullptr, nullptr, nullptr};
    static inline const ClassDescriptor kFakeXml = {sizeof(ScriptObject), nullptr, nullptr, nullptr, nullptr, nullptr};
    // Static, so the captureless lambdas and the static native can reach them.
    static inline int32_t last_fields[8] = {};
    static inline std::string last_text;
    static inline ScriptObject* nested_root = nullptr;
    // Starts at 1 so that a nested write returning 0 can be told from one that never ran.
    static inline uint32_t nested_result = 1;
    ScriptHooks hooks_{};
};

TEST_F(ValueStoreClassTest, DateRecordRoundTrips) {
    ScriptObject* o = plain();
    ScriptObject* d = object_alloc(&kFakeDate, fx.rt());
    fx.set(d, "note", ScriptFixture::ival(1));
    fx.set(o, "when", ScriptFixture::oval(d));
    const Bytes data = write(o);
    // The date record starts 18 bytes in (header 8, root opening 3, count 2, "when\0" 5): class
    // byte 4, 2009 as D9 07, the six small fields one byte each, 999 as E7 03, and later the
    // member count 1 and "note".
    const Bytes record = {5, 0, 4, 0xD9, 0x07, 11, 31, 4, 23, 59, 58, 0xE7, 0x03, 0, 0, 1, 0, 'n', 'o', 't', 'e', 0};
    ASSERT_GE(data.size(), 18u + record.size());
    EXPECT_EQ(Bytes(data.begin() + 18, data.begin() + 18 + static_cast<std::ptrdiff_t>(record.size())), record);

    ScriptObject* back = read(data);
    ASSERT_NE(back, nullptr);
    ScriptObject* when = own(back, "when")->object;
    EXPECT_EQ(when->cls, &kFakeDate);
    EXPECT_NE(own(when, "note"), nullptr);
    const int32_t expected[8] = {2009, 11, 31, 4, 23, 59, 58, 999};
    // The reader handed the stored fields to date_from_fields unchanged.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(last_fields[i], expected[i]) << i;
    object_release(back);
    object_release(d);
    object_release(o);
}

TEST_F(ValueStoreClassTest, XmlIsStoredAsItsTextAndANestedWriteFails) {
    ScriptObject* o = plain();
    ScriptObject* x = object_alloc(&kFakeXml, fx.rt());
    ScriptObject* to_string = fx.make_native(xml_to_string);
    fx.set(x, "toString", ScriptFixture::oval(to_string));
    fx.set(o, "doc", ScriptFixture::oval(x));
    fx.set(o, "also", ScriptFixture::oval(x));
    // Turns on the nested measure inside toString for this write only.
    nested_root = o;
    nested_result = 1;
    const Bytes data = write(o);
    nested_root = nullptr;
    EXPECT_EQ(nested_result, 0u);
    // The XML record starts 17 bytes in (header 8, root opening 3, count 2, "doc\0" 4): class byte
    // 11, then the toString text "<a/>".
    const Bytes record = {5, 0, 11, 4, 0, '<', 'a', '/', '>', 0, 0};
    ASSERT_GE(data.size(), 17u + record.size());
    EXPECT_EQ(Bytes(data.begin() + 17, data.begin() + 17 + static_cast<std::ptrdiff_t>(record.size())), record);
    // Neither the failed nested call nor the outer write leaves a mark.
    EXPECT_EQ(o->mark, 0u);
    EXPECT_EQ(x->mark, 0u);

    ScriptObject* back = read(data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(last_text, "<a/>");
    EXPECT_EQ(own(back, "doc")->object->cls, &kFakeXml);
    // The second meeting was written as a back-reference, so the text builds one XML object.
    EXPECT_EQ(own(back, "doc")->object, own(back, "also")->object);
    object_release(back);
    object_release(to_string);
    object_release(x);
    object_release(o);
}

// The engine's own Array storage and Date class behind the hooks.
class ValueStoreEngineClassesTest : public ValueStoreTest {
protected:
    ValueStoreEngineClassesTest() {
        hooks_ = *fx.rt()->hooks;
        // Puts the engine's own Array and Date hooks into the copied table.
        array_install_hooks(&hooks_);
        date_install_hooks(&hooks_);
        fx.rt()->hooks = &hooks_;
        fx.rt()->builtins.array_class = &kArrayClass;
        // Only the registration is needed; the returned object is released at once.
        object_release(register_date_class(fx.rt()));
    }
    ScriptHooks hooks_{};
};

TEST_F(ValueStoreEngineClassesTest, ArraysAndDatesRoundTrip) {
    const int32_t fields[DATE_FIELD_COUNT] = {2024, 1, 29, 0, 13, 5, 9, 250};
    ScriptObject* d = date_new(fx.rt(), fields);
    ASSERT_NE(d, nullptr);
    ScriptObject* a = array_new(fx.rt(), 2);
    ASSERT_NE(a, nullptr);
    value_set_object(array_element(a, 0), d);
    // The array holds itself, so the write has to emit a back-reference inside the array's own
    // elements.
    value_set_object(array_element(a, 1), a);
    ScriptObject* o = plain();
    fx.set(o, "list", ScriptFixture::oval(a));
    fx.set(o, "when", ScriptFixture::oval(d));

    ScriptObject* back = read(write(o));
    ASSERT_NE(back, nullptr);
    ScriptObject* list = own(back, "list")->object;
    ASSERT_TRUE(array_is_array(list));
    ASSERT_EQ(array_length(list), 2u);
    // The self-reference comes back as the new array itself.
    EXPECT_EQ(array_element(list, 1)->object, list);
    ScriptObject* when = array_element(list, 0)->object;
    // The Date reached through the array and the one reached through "when" are one object.
    EXPECT_EQ(when, own(back, "when")->object);
    ASSERT_EQ(when->cls, &kDateClass);
    EXPECT_EQ(when->proto, fx.rt()->builtins.date_prototype);
    int32_t got[DATE_FIELD_COUNT] = {};
    date_get_fields(when, got);
    int32_t expected[DATE_FIELD_COUNT] = {};
    date_get_fields(d, expected);
    for (int i = 0; i < DATE_FIELD_COUNT; ++i) EXPECT_EQ(got[i], expected[i]) << i;
    // Cut the cycle through the Array elements so the objects go now, not at a collection.
    array_clear(list);
    array_clear(a);
    object_release(back);
    object_release(o);
    object_release(a);
    object_release(d);
}

}  // namespace
