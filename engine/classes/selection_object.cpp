/*
 * Native members of the Selection object, each finding its runtime through native_runtime_of and
 * reaching the stage only through the hook table stored by selection_object_set_hooks. The three
 * index getters share selection_index. setFocus and setSelection take their arguments off the
 * ExecContext stack and return how many the caller has left. The listener members act on
 * GlobalObject::selection_listeners. register_selection_object puts the whole member table on one
 * plain object.
 */
#include "classes/selection_object.h"

#include "classes/global_listener_natives.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/listener_list.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"
#include "runtime/process_tables.h"

namespace {

// Stays null until a table is set; any missing hook makes its method fall back rather than fail.
const SelectionObjectHooks* g_selection_hooks = nullptr;

enum class IndexKind { begin, caret, end };

// Any missing runtime or hook, or a false answer from the hook, gives -1. Otherwise begin gets the
// smaller bound and end the larger, while caret keeps the hook's end as reported. For example,
// begin=7 and end=3 read as begin 3, end 7, caret 3.
int32_t selection_index(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x, IndexKind kind) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    uint32_t begin = 0, end = 0;
    if (runtime == nullptr || g_selection_hooks == nullptr || g_selection_hooks->selection == nullptr ||
        !g_selection_hooks->selection(runtime, &begin, &end)) {
        value_set_int(result, -1);
        return argc;
    }
    uint32_t v = end;
    if (kind == IndexKind::begin) v = begin < end ? begin : end;
    if (kind == IndexKind::end) v = begin < end ? end : begin;
    value_set_int(result, static_cast<int32_t>(v));
    return argc;
}

int32_t selection_get_begin_index(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return selection_index(self, argc, result, x, IndexKind::begin);
}
int32_t selection_get_caret_index(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return selection_index(self, argc, result, x, IndexKind::caret);
}
int32_t selection_get_end_index(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return selection_index(self, argc, result, x, IndexKind::end);
}

int32_t selection_get_focus(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    ScriptObject* o = nullptr;
    if (runtime != nullptr && g_selection_hooks != nullptr && g_selection_hooks->focused != nullptr) {
        o = g_selection_hooks->focused(runtime);
    }
    value_set_object(result, o);  // null gives null
    return argc;
}

// The result stays false when there are no arguments or no hook. At most two arguments are
// consumed; with argc=3, used is 2 and 1 is returned for the caller.
int32_t selection_set_focus(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, false);
    if (argc <= 0 || x == nullptr) return argc;
    const int32_t used = argc >= 2 ? 2 : 1;
    if (g_selection_hooks != nullptr && g_selection_hooks->set_focus != nullptr) {
        value_set_bool(result, g_selection_hooks->set_focus(x, used == 2));
    } else {
        // Nobody takes the arguments: drop them so the caller's stack stays balanced.
        for (int32_t i = 0; i < used; ++i) {
            ValueGuard v;
            vm_pop_value(x, v.get());
        }
    }
    return argc - used;
}

// Fewer than two arguments pops nothing. The first value popped is taken as begin and the second
// as end. Without the hook both are still popped, so the returned count matches the stack.
int32_t selection_set_selection(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc < 2 || x == nullptr) return argc;
    ValueGuard b, e;
    vm_pop_value(x, b.get());
    vm_pop_value(x, e.get());
    ScriptRuntime* runtime = native_runtime_of(self, x);
    if (runtime != nullptr && g_selection_hooks != nullptr && g_selection_hooks->set_text_selection != nullptr) {
        g_selection_hooks->set_text_selection(runtime, value_to_int(b.get(), x->context),
                                              value_to_int(e.get(), x->context));
    }
    return argc - 2;
}

constexpr ClassMember kMembers[] = {
    member_method("addListener", global_listeners_add<&GlobalObject::selection_listeners>),
    member_method("getBeginIndex", selection_get_begin_index),
    member_method("getCaretIndex", selection_get_caret_index),
    member_method("getEndIndex", selection_get_end_index),
    member_method("getFocus", selection_get_focus),
    member_method("removeListener", global_listeners_remove<&GlobalObject::selection_listeners>),
    member_method("setFocus", selection_set_focus),
    member_method("setSelection", selection_set_selection),
    // Without a setter, assignments are ignored.
    member_property("_listeners", global_listeners_get<&GlobalObject::selection_listeners>, nullptr),
};

}  // namespace

void selection_object_set_hooks(const SelectionObjectHooks* hooks) {
    // Once the process tables are sealed, later calls are ignored and the earlier table stays.
    if (!process_tables_sealed()) g_selection_hooks = hooks;
}

// The members go on the object itself; there is no class or prototype. Null comes only from a
// failed allocation.
ScriptObject* register_selection_object(ScriptRuntime* runtime) {
    ScriptObject* selection = new_plain_object(runtime);
    if (selection == nullptr) return nullptr;
    class_install_members(selection, kMembers);
    return selection;
}
