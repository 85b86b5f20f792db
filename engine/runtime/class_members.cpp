/*
 * Turns a constant table of ClassMember rows into fresh member entries on an object. The kind of
 * each entry is chosen in the order text, method, property, number.
 */
#include "runtime/class_members.h"

#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

bool class_install_members(ScriptObject* target, const ClassMember* rows, size_t count) {
    if (target == nullptr || target->members == nullptr) return false;
    for (size_t i = 0; i < count; ++i) {
        const ClassMember& row = rows[i];
        // The text is made before the entry is added, so a heap failure leaves no half-filled
        // entry; rows added earlier stay.
        StringRef text;
        if (row.text != nullptr) {
            text.reset(string_from_cstr(row.text, target->runtime->context->heap));
            if (!text) return false;
        }
        MemberEntry* e = member_add(target->members, row.name);
        if (e == nullptr) return false;
        if (text) {
            value_set_string(&e->value, text.get());
        } else if (row.method != nullptr) {
            value_set_native(&e->value, row.method);
        } else if (row.getter != nullptr || row.setter != nullptr) {
            e->getter_native = row.getter;
            e->setter_native = row.setter;
        } else {
            value_set_number(&e->value, row.number);
        }
        e->flags = row.flags;
    }
    return true;
}
