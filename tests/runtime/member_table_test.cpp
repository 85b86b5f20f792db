/*
 * Tests the member table, a hashed store from names to entries. The tests cover how its bucket
 * count grows, name comparison that depends on the script version, lookups that fall through to a
 * parent table, and an insertion-ordered list that drives enumeration and deletion. They also
 * cover flags that stop enumeration, deletion or writing, and encoding to query and attribute
 * text. Bound text fields and watchers hang off entries or the table. A last test covers lookups
 * that a spent work meter can stop partway. Each test builds its tables on a ScriptFixture of a
 * chosen version and releases every table and string it takes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/exec_context.h"
#include "runtime/member_table.h"
#include "runtime/work_meter.h"
#include "support/script_fixture.h"
#include "support/spent_net.h"

namespace {

// Pops every value left on the context's stack, turning each into text and releasing it. The first
// name returned is the last one pushed, and the loop ends with the stack at depth 0.
std::vector<std::string> pop_all_names(ScriptFixture& fx, ExecContext* x) {
    std::vector<std::string> names;
    while (x->depth > 0) {
        ScriptValue v = value_undefined();
        vm_pop_value(x, &v);
        names.push_back(fx.text(v));
        value_release(&v);
    }
    return names;
}

// Each doubling lowers member_table_shift by one, so bucket_count << shift stays at 65536. For
// example, 8 << 13, 16 << 12, 8192 << 3 and 16384 << 2 all give 65536.
TEST(MemberTableTest, GrowsByDoublingUpTo8192BucketsThenWhenChainsAverageEight) {
    ScriptFixture fx(7, 64u << 20);
    MemberTable* t = member_table_new(fx.cx());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bucket_count, 8u);
    EXPECT_EQ(member_table_shift(t), 13u);
    char name[16];
    // Nine members are enough to double the initial 8 buckets to 16.
    for (int i = 0; i < 9; ++i) {
        snprintf(name, sizeof name, "m%d", i);
        ASSERT_NE(member_lookup_cstr(t, name, true), nullptr);
    }
    EXPECT_EQ(t->bucket_count, 16u);
    EXPECT_EQ(member_table_shift(t), 12u);
    // After m8192 the table holds 8193 members in 8192 buckets. Up to there it doubled while
    // members outnumbered buckets, and at 8192 it stops doubling on that rule.
    for (int i = 9; i < 8193; ++i) {
        snprintf(name, sizeof name, "m%d", i);
        ASSERT_NE(member_lookup_cstr(t, name, true), nullptr);
    }
    EXPECT_EQ(t->bucket_count, 8192u);
    EXPECT_EQ(member_table_shift(t), 3u);
    EXPECT_EQ(t->member_count, 8193u);
    // The device's 16-bit member count kept its chains at 8 on average at most: past 8192 buckets
    // the table doubles when they reach that.
    for (int i = 8193; i < 65536; ++i) {
        snprintf(name, sizeof name, "m%d", i);
        ASSERT_NE(member_lookup_cstr(t, name, true), nullptr);
    }
    EXPECT_EQ(t->bucket_count, 8192u);
    // Member 65537 lifts the average chain above eight (65537 / 8192), so the table doubles to
    // 16384. At 65536 members the average was exactly eight, and that did not trigger growth.
    ASSERT_NE(member_lookup_cstr(t, "m65536", true), nullptr);
    EXPECT_EQ(t->bucket_count, 16384u);
    EXPECT_EQ(member_table_shift(t), 2u);
    // Looks up every thousandth name without creating, so a hit shows the entry survived every
    // rehash since it was added.
    for (int i = 0; i < 65537; i += 1000) {
        snprintf(name, sizeof name, "m%d", i);
        EXPECT_NE(member_lookup_cstr(t, name, false), nullptr) << name;
    }
    member_table_release(t);
}

// Past the 65,536 buckets the 16-bit hash tells apart, a bucket's index takes bits of the name's
// full hash: every member is still found by text and by key, under either comparison, deleted
// ones are not, and the insertion order stands.
TEST(MemberTableTest, ATableOfMoreBucketsThanTheShortHashTellsApartFindsEveryMember) {
    // 524289 members is one past 65536 * 8, so the average of eight per chain forces a doubling
    // from 65536 to 131072 buckets.
    constexpr int kMembers = 8 * 65536 + 1;
    for (int version : {6, 7}) {
        SCOPED_TRACE(version);
        ScriptFixture fx(version, 192u << 20);
        MemberTable* t = member_table_new(fx.cx());
        ASSERT_NE(t, nullptr);
        char name[16];
        for (int i = 0; i < kMembers; ++i) {
            snprintf(name, sizeof name, "Mb%d", i);
            MemberEntry* e = member_add(t, name);
            ASSERT_NE(e, nullptr);
            // Each entry stores its own index, so the check below can tell the right entry from
            // any entry that merely matches.
            value_set_int(&e->value, i);
        }
        EXPECT_EQ(t->bucket_count, 131072u);
        EXPECT_EQ(t->member_count, static_cast<uint32_t>(kMembers));
        int found = 0;
        int asked = 0;
        // Checks every seventh name; found counts only entries whose stored integer equals the
        // index in the name.
        for (int i = 0; i < kMembers; i += 7, ++asked) {
            snprintf(name, sizeof name, "Mb%d", i);
            MemberEntry* e = member_lookup_cstr(t, name, false);
            if (e != nullptr && e->value.tag == VALUE_NUMBER && e->value.number.integer == i) ++found;
        }
        EXPECT_EQ(found, asked);
        // The other case is the same member below version 7 only.
        EXPECT_EQ(member_lookup_cstr(t, "MB12345", false) != nullptr, version < 7);
        ScriptString* text = fx.str("Mb77777");
        MemberKey key;
        // member_key_of is called with no meter, so it can only fail on the text itself; the key
        // is then looked up without creating.
        ASSERT_TRUE(member_key_of(text, nullptr, &key));
        MemberEntry* by_key = member_lookup_key(t, key, false, nullptr);
        ASSERT_NE(by_key, nullptr);
        EXPECT_EQ(by_key->value.number.integer, 77777);
        string_release(text);
        // Deleting without the last flag set returns 1 for an ordinary member; the next name must
        // still be found.
        EXPECT_EQ(member_delete(t, "Mb4242", false), 1);
        EXPECT_EQ(member_lookup_cstr(t, "Mb4242", false), nullptr);
        EXPECT_NE(member_lookup_cstr(t, "Mb4243", false), nullptr);
        // The order list still starts at the first name added and ends at the last, after a member
        // in the middle was deleted.
        EXPECT_STREQ(string_bytes(t->first->name), "Mb0");
        EXPECT_STREQ(string_bytes(t->last->name), "Mb524288");
        member_table_release(t);
    }
}

// Below version 7, names that differ only in letter case reach one entry. From version 7 they are
// separate entries, and a third spelling is not found.
TEST(MemberTableTest, NameComparisonFollowsVersion) {
    for (int version : {6, 7}) {
        ScriptFixture fx(version);
        MemberTable* t = member_table_new(fx.cx());
        MemberEntry* a = member_lookup_cstr(t, "Name", true);
        MemberEntry* b = member_lookup_cstr(t, "NAME", true);
        if (version < 7) {
            EXPECT_EQ(a, b);
            EXPECT_EQ(t->member_count, 1u);
        } else {
            EXPECT_NE(a, b);
            EXPECT_EQ(t->member_count, 2u);
            EXPECT_EQ(member_lookup_cstr(t, "name", false), nullptr);
        }
        member_table_release(t);
    }
}

// A lookup that does not create falls through to the parent. A lookup that creates adds an entry
// in the child that shadows the parent's entry, and never returns the parent's.
TEST(MemberTableTest, CreateNeverReturnsParentMember) {
    ScriptFixture fx(7);
    MemberTable* parent = member_table_new(fx.cx());
    MemberTable* child = member_table_new(fx.cx());
    member_table_set_parent(child, parent);
    MemberEntry* p = member_lookup_cstr(parent, "x", true);
    EXPECT_EQ(member_lookup_cstr(child, "x", false), p);
    MemberEntry* c = member_lookup_cstr(child, "x", true);
    EXPECT_NE(c, p);
    EXPECT_EQ(member_lookup_cstr(child, "x", false), c);
    member_table_release(parent);  // the child still holds it
    // The parent table stays usable through child->parent after the caller's own reference is
    // gone.
    EXPECT_EQ(member_lookup_cstr(child->parent, "x", false), p);
    member_table_release(child);
}

// MEMBER_DONT_ENUM keeps a member out of member_table_push_names. MEMBER_DONT_DELETE makes
// member_delete return 0 unless its last argument is true. Deleting an absent name also returns 0.
TEST(MemberTableTest, EnumerationOrderDeleteAndFlags) {
    ScriptFixture fx(7);
    MemberTable* t = member_table_new(fx.cx());
    for (const char* n : {"a", "hidden", "b", "c"}) member_lookup_cstr(t, n, true);
    // Flags are assigned here, which replaces any earlier bits rather than adding to them.
    member_lookup_cstr(t, "hidden", false)->flags = MEMBER_DONT_ENUM;
    member_lookup_cstr(t, "b", false)->flags = MEMBER_DONT_DELETE;
    ExecContextScope x(fx.rt());
    ASSERT_TRUE(x.ok());
    member_table_push_names(t, x.get());
    EXPECT_EQ(pop_all_names(fx, x.get()), (std::vector<std::string>{"c", "b", "a"}));

    EXPECT_EQ(member_delete(t, "b", false), 0);
    EXPECT_NE(member_lookup_cstr(t, "b", false), nullptr);
    EXPECT_EQ(member_delete(t, "b", true), 1);
    EXPECT_EQ(member_delete(t, "a", false), 1);
    EXPECT_EQ(member_delete(t, "a", false), 0);
    // Only "hidden" and "c" remain; "hidden" is still counted though never enumerated.
    EXPECT_EQ(t->member_count, 2u);
    member_table_push_names(t, x.get());
    EXPECT_EQ(pop_all_names(fx, x.get()), (std::vector<std::string>{"c"}));
    // Deleting the last and first keeps the order list sound.
    EXPECT_EQ(member_delete(t, "c", false), 1);
    // With "a" and "c" gone, "hidden" has become the first entry, and the new "d" is appended as
    // the last.
    member_lookup_cstr(t, "d", true);
    EXPECT_EQ(t->first, member_lookup_cstr(t, "hidden", false));
    EXPECT_EQ(t->last, member_lookup_cstr(t, "d", false));
    member_table_release(t);
}

TEST(MemberTableTest, VariablesEncodeAndAttributes) {
    ScriptFixture fx(7);
    MemberTable* t = member_table_new(fx.cx());
    // out starts non-null, so the check below shows that variables_encode wrote null for an empty
    // table.
    ScriptString* out = reinterpret_cast<ScriptString*>(1);
    variables_encode(t, &out, fx.rt());
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(member_table_attributes_string(t), nullptr);

    member_set_cstring(t, "a", "x y");
    member_set_cstring(t, "b&c", "\"q\"<");
    variables_encode(t, &out, fx.rt());
    // Pairs come out newest first. A space becomes '+', and '&', '"' and '<' become percent
    // escapes in both names and values.
    EXPECT_EQ(ScriptFixture::text(out), "b%26c=%22q%22%3C&a=x+y");
    string_release(out);

    ScriptString* attrs = member_table_attributes_string(t);
    // Attributes come out oldest first, each after a space, with the value in double quotes. In
    // values, '"' and '<' become entities, while the name "b&c" is left as it is.
    EXPECT_EQ(ScriptFixture::text(attrs), " a=\"x y\" b&c=\"&quot;q&quot;&lt;\"");
    string_release(attrs);
    member_table_release(t);
}

// Reading an absent name creates it as undefined, which reads as empty text. member_set_cstring
// returns 1 when it writes and 0 for a member marked MEMBER_READ_ONLY. member_table_copy keeps a
// read-only target value and adds members the target lacks.
TEST(MemberTableTest, CStringAccessorsCopyAndReadOnly) {
    ScriptFixture fx(6);
    MemberTable* t = member_table_new(fx.cx());
    ScriptString* s = member_get_string_cstr(t, "absent");
    EXPECT_EQ(ScriptFixture::text(s), "");  // created as undefined
    string_release(s);
    EXPECT_NE(member_lookup_cstr(t, "absent", false), nullptr);
    ASSERT_EQ(member_set_cstring(t, "k", "v1"), 1);
    member_lookup_cstr(t, "k", false)->flags |= MEMBER_READ_ONLY;
    EXPECT_EQ(member_set_cstring(t, "k", "v2"), 0);
    s = member_get_string_cstr(t, "k");
    EXPECT_EQ(ScriptFixture::text(s), "v1");
    string_release(s);

    MemberTable* dst = member_table_new(fx.cx());
    member_set_cstring(dst, "k", "old");
    member_lookup_cstr(dst, "k", false)->flags |= MEMBER_READ_ONLY;
    member_table_copy(t, dst);
    s = member_get_string_cstr(dst, "k");
    EXPECT_EQ(ScriptFixture::text(s), "old");
    string_release(s);
    EXPECT_NE(member_lookup_cstr(dst, "absent", false), nullptr);
    member_table_release(dst);
    member_table_release(t);
}

// link is the first field, so the changed callback can cast its BoundTextField pointer back to the
// whole record.
struct FieldRecord {
    BoundTextField link;
    int changes;
};

// The bound fields of an entry form a doubly linked list that starts at bound_fields. Setting the
// value calls every field's changed callback once. Deleting the entry clears each field's
// bound_entry and both ends of its links.
TEST(MemberTableTest, BoundTextFieldsAreToldAndDetached) {
    ScriptFixture fx(7);
    MemberTable* t = member_table_new(fx.cx());
    MemberEntry* e = member_lookup_cstr(t, "v", true);
    // The fields are, in order: next_bound, bound_entry, changed and prev_bound. f2 heads the list
    // and points on to f1.
    FieldRecord f1{{nullptr, e, [](BoundTextField* f) { reinterpret_cast<FieldRecord*>(f)->changes += 1; }, nullptr},
                   0};
    FieldRecord f2{{&f1.link, e, f1.link.changed, nullptr}, 0};
    f1.link.prev_bound = &f2.link;
    e->bound_fields = &f2.link;
    member_set_cstring(t, "v", "1");
    EXPECT_EQ(f1.changes, 1);
    EXPECT_EQ(f2.changes, 1);
    member_delete(t, "v", true);
    EXPECT_EQ(f1.link.bound_entry, nullptr);
    EXPECT_EQ(f2.link.bound_entry, nullptr);
    EXPECT_EQ(f2.link.next_bound, nullptr);
    EXPECT_EQ(f1.link.prev_bound, nullptr);
    member_table_release(t);
}

TEST(MemberTableTest, WatchersAddReplaceRemove) {
    ScriptFixture fx(7);
    fx.install_core_classes();
    ScriptObject* cb1 = new_plain_object(fx.rt());
    ScriptObject* cb2 = new_plain_object(fx.rt());
    MemberTable* t = member_table_new(fx.cx());
    ScriptString* name = fx.str("x");
    ScriptValue user = fx.sval("data");
    // A second watch on the same name replaces the first. The count stays 1, the callback becomes
    // cb2, and the table's reference to cb1 is dropped.
    EXPECT_EQ(watch_add(t, name, cb1, &user, fx.cx()), 1);
    EXPECT_EQ(watch_add(t, name, cb2, nullptr, fx.cx()), 1);
    EXPECT_EQ(t->watcher_count, 1);
    EXPECT_EQ(t->watchers->first->callback, cb2);
    EXPECT_EQ(cb1->refcount, 1u);
    ScriptString* other = fx.str("y");
    // Removing a name that has no watcher returns 0. Removing a watched one returns 1 and drops
    // the table's reference to cb2.
    EXPECT_EQ(watch_remove(t, other, fx.cx()), 0);
    EXPECT_EQ(watch_remove(t, name, fx.cx()), 1);
    EXPECT_EQ(t->watcher_count, 0);
    EXPECT_EQ(cb2->refcount, 1u);
    string_release(other);
    string_release(name);
    value_release(&user);
    member_table_release(t);
    object_release(cb1);
    object_release(cb2);
}

TEST(MemberTableTest, WideTableCountSurvivesSharing) {
    ScriptFixture fx(7);
    MemberTable* t = member_table_new(fx.cx());
    // 70000 is above 65535, so a 16-bit count would wrap here; the count must return exactly to 1.
    for (int i = 0; i < 70000; ++i) member_table_retain(t);
    for (int i = 0; i < 70000; ++i) member_table_release(t);
    EXPECT_EQ(t->refcount, 1u);
    member_table_release(t);
}

// A lookup that may add a member, made with the net spent, of a name the table holds, of lengths
// from one piece of the meter's pass to forty: for some the net's first look comes inside the
// compare with the stored name. A compare the stop ended is not taken for another name: the
// lookup finds the member or nothing, and never adds the name a second time (its copy, shorter
// than the next look, would go through).
TEST(MemberTableTest, ALookupThatMayAddStoppedInItsCompareAddsNoSecondMember) {
    for (size_t pieces = 1; pieces <= 40; ++pieces) {
        SCOPED_TRACE(pieces);
        ScriptFixture fx(7, 4u << 20);
        MemberTable* t = member_table_new(fx.cx());
        ASSERT_NE(t, nullptr);
        // The name is pieces passes of the meter long; for example, pieces = 3 gives a name of
        // three times kPassBytesPerStep bytes.
        const std::string name(pieces * WorkMeter::kPassBytesPerStep, 'k');
        ScriptString* text = fx.str(name.c_str());
        MemberKey key;
        ASSERT_TRUE(member_key_of(text, nullptr, &key));
        MemberEntry* held = member_lookup_key(t, key, true, nullptr);
        ASSERT_NE(held, nullptr);
        ScriptRuntime* rt = fx.rt();
        // A 1 ms host limit and a net spent at once mean the meter built below stops at its first
        // look.
        rt->host_cpu_limit_ms = 1;
        script_runtime_begin_host_call(rt);
        fixture::spend_net_now(rt);
        WorkMeter meter(rt);
        MemberKey looked;
        MemberEntry* found =
            member_key_of(text, &meter, &looked) ? member_lookup_key(t, looked, true, &meter) : nullptr;
        script_runtime_end_host_call(rt);
        // Either outcome is allowed, but the member count must stay 1: a stopped compare never
        // adds a duplicate.
        EXPECT_TRUE(found == nullptr || found == held);
        EXPECT_EQ(t->member_count, 1u);
        string_release(text);
        member_table_release(t);
    }
}

}  // namespace
