// The one form in which every built-in class declares its members: a constant table of rows
// (name, what the member is, its attribute flags) installed on the constructor or the prototype
// by class_install_members. A row is a method (a native function), a property (a native getter
// and, optionally, a setter; without one, assignments are ignored), a constant number or a
// constant text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/fixed32.h"
#include "runtime/member_table.h"
#include "runtime/script_value.h"

struct ScriptObject;

struct ClassMember {
    const char* name;
    NativeFunction method;  // a method; null for properties and constants
    NativeFunction getter;  // a property; null for methods and constants
    NativeFunction setter;  // may be null for a property: assignments are then ignored
    Fixed32 number;         // a constant when no native and no text is given
    const char* text;       // a constant text (copied into a script string at installation)
    uint8_t flags;          // MEMBER_* attributes
};

constexpr ClassMember member_method(const char* name, NativeFunction method, uint8_t flags = MEMBER_FLAGS_METHOD) {
    return ClassMember{name, method, nullptr, nullptr, Fixed32{}, nullptr, flags};
}
constexpr ClassMember member_property(const char* name, NativeFunction getter, NativeFunction setter,
                                      uint8_t flags = MEMBER_FLAGS_METHOD) {
    return ClassMember{name, nullptr, getter, setter, Fixed32{}, nullptr, flags};
}
constexpr ClassMember member_constant(const char* name, Fixed32 value, uint8_t flags = MEMBER_FLAGS_CONSTANT) {
    return ClassMember{name, nullptr, nullptr, nullptr, value, nullptr, flags};
}
constexpr ClassMember member_text(const char* name, const char* text, uint8_t flags = MEMBER_FLAGS_CONSTANT) {
    return ClassMember{name, nullptr, nullptr, nullptr, Fixed32{}, text, flags};
}

// Appends the rows to the object's members in table order (registration only: names are not
// looked up first). Stops at the first row that cannot be added (the heap ran out) and returns
// false; true when every row was added. A null object adds nothing and answers false.
bool class_install_members(ScriptObject* target, const ClassMember* rows, size_t count);

template <size_t N>
bool class_install_members(ScriptObject* target, const ClassMember (&rows)[N]) {
    return class_install_members(target, rows, N);
}
