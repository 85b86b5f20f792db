#include "classes/filereference_class.h"

#include <string.h>

#include "player/host_shims.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "runtime/array_storage.h"
#include "runtime/as_broadcaster_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/work_meter.h"

namespace {

constexpr uint32_t kInitialListeners = 8;

}  // namespace

// An open-addressed table keyed by listener; a key whose count fell to 0 keeps its slot until
// the table is made again (keys are only compared, never followed).
struct FileListenerIndex {
    uint32_t capacity;  // slots, a power of two
    uint32_t used;      // slots with a key
    struct Slot {
        const ScriptObject* key;
        uint32_t count;  // listener slots holding the key
        uint32_t first;  // the lowest of them, while count is not 0
    } slots[1];
};

namespace {

FileListenerIndex::Slot* index_slot(FileListenerIndex* index, const ScriptObject* key) {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * UINT64_C(0x9E3779B97F4A7C15);
    for (uint32_t i = static_cast<uint32_t>(h >> 32);; ++i) {
        FileListenerIndex::Slot* slot = &index->slots[i & (index->capacity - 1)];
        if (slot->key == key || slot->key == nullptr) return slot;
    }
}

// Counts listener slot `at`, holding `o`, in the table.
void index_count(FileListenerIndex* index, const ScriptObject* o, uint32_t at) {
    FileListenerIndex::Slot* slot = index_slot(index, o);
    if (slot->key == nullptr) {
        slot->key = o;
        index->used += 1;
    }
    if (slot->count == 0 || at < slot->first) slot->first = at;
    slot->count += 1;
}

// Makes the table again from the slots with room to spare (a quarter full at most), so that it is
// made again only after as many new keys as it holds slots; false when the heap refused (the
// listeners then have none and are searched).
bool index_rebuild(FileListeners* l, EngineHeap* heap) {
    heap_free_block(l->index);
    l->index = nullptr;
    uint32_t capacity = 16;
    while (capacity < 4 * (l->count + 1)) capacity <<= 1;
    const size_t bytes = sizeof(FileListenerIndex) + sizeof(FileListenerIndex::Slot) * (capacity - 1);
    auto* index = static_cast<FileListenerIndex*>(heap_alloc_zeroed(heap, bytes));
    if (index == nullptr) return false;
    index->capacity = capacity;
    for (uint32_t i = 0; i < l->count; ++i) {
        if (l->slots[i] != nullptr) index_count(index, l->slots[i], i);
    }
    l->index = index;
    return true;
}

void listeners_free(FileListeners* l) {
    for (uint32_t i = 0; i < l->count; ++i) {
        if (l->slots[i] != nullptr) object_release(l->slots[i]);
    }
    heap_free_block(l->slots);
    heap_free_block(l->index);
    *l = FileListeners{};
}

void listeners_mark(FileListeners* l) {
    for (uint32_t i = 0; i < l->count; ++i) gc_mark(l->slots[i]);
}

bool listeners_init(FileListeners* l, EngineHeap* heap) {
    *l = FileListeners{};
    l->slots = static_cast<ScriptObject**>(heap_alloc_zeroed(heap, kInitialListeners * sizeof(ScriptObject*)));
    l->capacity = l->slots != nullptr ? kInitialListeners : 0;
    return l->slots != nullptr;
}

// A listener goes into the first free slot (no duplicate check), the array doubling first when
// every slot is taken.
void listeners_add(FileListeners* l, ScriptObject* o, EngineHeap* heap) {
    uint32_t at = l->count;
    if (l->holes != 0) {
        WorkMeter meter(o->runtime, "filereference.free_slot");
        at = l->first_free;
        while (l->slots[at] != nullptr) {
            if (!meter.step()) return;
            ++at;
        }
        l->holes -= 1;
        l->first_free = at + 1;
    } else if (l->count == l->capacity) {
        const uint32_t grown = l->capacity != 0 ? l->capacity * 2 : kInitialListeners;
        auto* bigger = static_cast<ScriptObject**>(heap_realloc(heap, l->slots, grown * sizeof(ScriptObject*)));
        if (bigger == nullptr) return;
        for (uint32_t i = l->capacity; i < grown; ++i) bigger[i] = nullptr;
        l->slots = bigger;
        l->capacity = grown;
    }
    l->slots[at] = object_retain(o);
    if (at == l->count) l->count += 1;
    if (l->index != nullptr && 2 * (l->index->used + 1) <= l->index->capacity) {
        index_count(l->index, o, at);
    } else {
        index_rebuild(l, heap);
    }
}

// Empties listener slot `at`; free slots at the end no longer count.
void listeners_clear_slot(FileListeners* l, uint32_t at) {
    l->slots[at] = nullptr;
    l->holes += 1;
    if (at < l->first_free) l->first_free = at;
    while (l->count != 0 && l->slots[l->count - 1] == nullptr) {
        l->count -= 1;
        l->holes -= 1;
    }
}

// The first slot holding `o` is emptied.
bool listeners_remove(FileListeners* l, ScriptObject* o) {
    WorkMeter meter(o->runtime, "filereference.listener_slots");
    if (l->index == nullptr && !index_rebuild(l, o->runtime->context->heap)) {
        for (uint32_t i = 0; i < l->count; ++i) {
            if (l->slots[i] == o) {
                listeners_clear_slot(l, i);
                object_release(o);
                return true;
            }
            if (!meter.step()) return false;
        }
        return false;
    }
    FileListenerIndex::Slot* slot = index_slot(l->index, o);
    if (slot->key != o || slot->count == 0) return false;
    const uint32_t at = slot->first;
    slot->count -= 1;
    // The listener's next slot, when it was added more than once, is searched from this one on.
    for (uint32_t i = at + 1; slot->count != 0 && i < l->count; ++i) {
        if (!meter.step()) {
            heap_free_block(l->index);
            l->index = nullptr;
            break;
        }
        if (l->slots[i] == o) {
            slot->first = i;
            break;
        }
    }
    listeners_clear_slot(l, at);
    object_release(o);
    return true;
}

// Calls `event` with `self` on every listener of a snapshot: handlers that add or remove
// listeners do not change this round.
void listeners_notify(FileListeners* l, ScriptObject* self, const char* event) {
    const uint32_t n = l->count;
    if (n == 0) return;
    auto* snapshot = static_cast<ScriptObject**>(heap_alloc(self->runtime->context->heap, n * sizeof(ScriptObject*)));
    if (snapshot == nullptr) return;
    for (uint32_t i = 0; i < n; ++i) snapshot[i] = l->slots[i] != nullptr ? object_retain(l->slots[i]) : nullptr;
    ScriptValue arg = value_undefined();
    value_set_object(&arg, self);
    for (uint32_t i = 0; i < n; ++i) {
        if (snapshot[i] == nullptr) continue;
        object_call_method_args(snapshot[i], event, 1, &arg, nullptr);
        object_release(snapshot[i]);
    }
    value_release(&arg);
    heap_free_block(snapshot);
}

void fileref_destroy(ScriptObject* o) {
    auto* f = reinterpret_cast<FileReferenceObject*>(o);
    listeners_free(&f->listeners);
    string_release(f->name);
    f->name = nullptr;
}

void fileref_mark(ScriptObject* o) { listeners_mark(&reinterpret_cast<FileReferenceObject*>(o)->listeners); }

void fileref_break_links(ScriptObject* o) { listeners_free(&reinterpret_cast<FileReferenceObject*>(o)->listeners); }

void filelist_destroy(ScriptObject* o) {
    auto* f = reinterpret_cast<FileReferenceListObject*>(o);
    listeners_free(&f->listeners);
    if (f->file_list != nullptr) object_release(f->file_list);
    f->file_list = nullptr;
}

void filelist_mark(ScriptObject* o) {
    auto* f = reinterpret_cast<FileReferenceListObject*>(o);
    listeners_mark(&f->listeners);
    gc_mark(f->file_list);
}

}  // namespace

const ClassDescriptor kFileReferenceClass = {
    sizeof(FileReferenceObject), fileref_destroy, nullptr, nullptr, nullptr, fileref_mark, fileref_break_links};
// The list's destroy hook releases only its listeners and its Array, so it breaks the list as well.
const ClassDescriptor kFileReferenceListClass = {
    sizeof(FileReferenceListObject), filelist_destroy, nullptr, nullptr, nullptr, filelist_mark, filelist_destroy};

bool filereference_name_is_bare(const char* name) {
    if (name == nullptr || name[0] == 0) return false;
    if (strpbrk(name, "/\\:") != nullptr) return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

namespace {

FileReferenceObject* as_fileref(ScriptObject* o) {
    return o != nullptr && o->cls == &kFileReferenceClass ? reinterpret_cast<FileReferenceObject*>(o) : nullptr;
}

FileReferenceListObject* as_filelist(ScriptObject* o) {
    return o != nullptr && o->cls == &kFileReferenceListClass ? reinterpret_cast<FileReferenceListObject*>(o) : nullptr;
}

FileListeners* listeners_of(ScriptObject* o) {
    if (FileReferenceObject* f = as_fileref(o)) return &f->listeners;
    if (FileReferenceListObject* l = as_filelist(o)) return &l->listeners;
    return nullptr;
}

lqCore* player_of(ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }

int32_t fr_add_listener(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    FileListeners* l = listeners_of(self);
    if (l == nullptr || argc < 1) return argc;
    ScriptObject* o = vm_pop_object(x);
    if (o != nullptr) {
        listeners_add(l, o, self->runtime->context->heap);
        object_release(o);
    }
    return argc - 1;
}

int32_t fr_remove_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    FileListeners* l = listeners_of(self);
    if (l == nullptr || argc < 1) return argc;
    ScriptObject* o = vm_pop_object(x);
    value_set_bool(result, o != nullptr && listeners_remove(l, o));
    if (o != nullptr) object_release(o);
    return argc - 1;
}

int32_t fr_browse(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    FileReferenceObject* f = as_fileref(self);
    if (f == nullptr || argc < 1) return argc;
    ScriptObject* list = vm_pop_object(x);
    if (list != nullptr && array_is_array(list) && array_length(list) > 0) {
        ScriptString* name = value_to_string(array_element(list, 0), x->context);
        if (name != nullptr) {
            string_release(f->name);
            f->name = name;
        }
    }
    if (list != nullptr) object_release(list);
    return argc - 1;
}

// A transfer's end: listeners hear onComplete when it succeeded, onIOError when it did not.
void report(ScriptObject* self, bool ok) {
    FileReferenceObject* f = as_fileref(self);
    if (f != nullptr) listeners_notify(&f->listeners, self, ok ? "onComplete" : "onIOError");
}

void upload_complete(UrlRequest* r, int success) { report(r->target, success != 0); }

// The data go to the content's data store under the bare name, as the data file that "file://"
// variables of that name reach, so downloads share the store's bound of files and bytes with the
// content's other data: content that downloads a large file again and again under fresh names
// cannot fill the disk. A name with a folder, drive or ".." is refused, and the host keeps what is
// already stored under the name (a download must not destroy it); past the store's bound nothing
// is written. Each reaches onIOError: content hears onComplete only for a file that was stored.
void download_complete(UrlRequest* r, int success) {
    FileReferenceObject* f = as_fileref(r->target);
    if (f == nullptr) return;
    bool ok = false;
    lqCore* player = r->stage->player;
    const char* name = f->name != nullptr ? string_bytes(f->name) : nullptr;
    // The name in the store's text: one the store cannot be told whole is refused like one with a
    // folder in it, never stored where another name's data lie.
    const HostDataKey key(player, name, name != nullptr ? f->name->length : 0, (r->flags & REQUEST_FLAG_UTF8) != 0);
    if (success != 0 && r->data != nullptr && filereference_name_is_bare(name) && key.text() != nullptr &&
        r->bytes_read <= INT32_MAX) {
        const HostDataSave saved =
            host_save_data_as(player, key.text(), LQ_DATA_DOWNLOAD, r->data, static_cast<int32_t>(r->bytes_read));
        ok = saved == HOST_DATA_KEPT;
        if (ok) f->size = r->bytes_read;
    }
    report(r->target, ok);
}

int32_t fr_upload(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    FileReferenceObject* f = as_fileref(self);
    if (f == nullptr || argc < 1) return argc;
    StringRef url(vm_pop_string(x));
    if (!url || f->name == nullptr) return argc - 1;
    UrlRequest* r =
        request_create(REQUEST_FILE_TRANSFER, string_bytes(url.get()), self, upload_complete, player_of(self));
    // Only the chosen file is read into the body: no other "file://" text of any object is.
    if (r != nullptr) request_set_file_upload(r, "Filedata", string_bytes(f->name));
    return argc - 1;
}

int32_t fr_download(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    FileReferenceObject* f = as_fileref(self);
    if (f == nullptr || argc < 1) return argc;
    StringRef url(vm_pop_string(x));
    int32_t left = argc - 1;
    if (left > 0) {
        ScriptString* name = vm_pop_string(x);
        --left;
        if (name != nullptr) {
            string_release(f->name);
            f->name = name;
        }
    }
    if (url) request_create(REQUEST_FILE_TRANSFER, string_bytes(url.get()), self, download_complete, player_of(self));
    return left;
}

int32_t fr_noop(ScriptObject*, int32_t argc, ScriptValue*, ExecContext*) { return argc; }

int32_t fr_get_name(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    FileReferenceObject* f = as_fileref(self);
    if (f != nullptr && f->name != nullptr) value_set_string(result, f->name);
    return argc;
}

int32_t fr_get_size(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    FileReferenceObject* f = as_fileref(self);
    if (f != nullptr) value_set_int(result, f->size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(f->size));
    return argc;
}

// A new FileReference (one reference) named `name`.
ScriptObject* fileref_create(ScriptRuntime* runtime, ScriptString* name) {
    ScriptObject* o = object_alloc(&kFileReferenceClass, runtime);
    if (o == nullptr) return nullptr;
    object_set_proto(o, global_prototype(runtime, GLOBAL_PROTO_FILEREFERENCE));
    auto* f = reinterpret_cast<FileReferenceObject*>(o);
    listeners_init(&f->listeners, runtime->context->heap);
    f->name = string_retain(name);
    return o;
}

int32_t fileref_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*, int construct) {
    FileReferenceObject* f = as_fileref(self);
    if (construct != 0 && f != nullptr && f->listeners.slots == nullptr) {
        listeners_init(&f->listeners, self->runtime->context->heap);
    }
    return argc;
}

int32_t fl_browse(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    FileReferenceListObject* l = as_filelist(self);
    if (l == nullptr || argc < 1) return argc;
    ScriptObject* list = vm_pop_object(x);
    if (list == nullptr || !array_is_array(list) || l->file_list == nullptr) {
        if (list != nullptr) object_release(list);
        return argc - 1;
    }
    const uint32_t n = array_length(list);
    array_clear(l->file_list);
    if (array_resize(l->file_list, 0) && array_resize(l->file_list, n)) {
        WorkMeter meter(self->runtime, "filereference.list_browse");
        for (uint32_t i = 0; i < n && i < array_length(list) && i < array_length(l->file_list); ++i) {
            // Each name made text and a FileReference made for it is a step toward the net.
            if (!meter.step()) break;
            StringRef name(value_to_string(array_element(list, i), x->context));
            ScriptObject* f = name ? fileref_create(self->runtime, name.get()) : nullptr;
            if (f == nullptr) continue;
            ScriptValue* slot = array_element(l->file_list, i);
            if (slot != nullptr) value_set_object(slot, f);
            object_release(f);
        }
        listeners_notify(&l->listeners, self, "onSelect");
    }
    object_release(list);
    return argc - 1;
}

int32_t fl_get_file_list(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    FileReferenceListObject* l = as_filelist(self);
    if (l != nullptr && l->file_list != nullptr) value_set_object(result, l->file_list);
    return argc;
}

int32_t filelist_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*, int construct) {
    FileReferenceListObject* l = as_filelist(self);
    if (construct != 0 && l != nullptr && l->file_list == nullptr) {
        l->file_list = array_new(self->runtime, 0);
        listeners_init(&l->listeners, self->runtime->context->heap);
    }
    return argc;
}

constexpr ClassMember kFileReferenceMembers[] = {
    member_method("addListener", fr_add_listener),
    member_method("removeListener", fr_remove_listener),
    member_method("browse", fr_browse),
    member_method("upload", fr_upload),
    member_method("download", fr_download),
    member_method("cancel", fr_noop),
    member_property("name", fr_get_name, nullptr),
    member_property("size", fr_get_size, nullptr),
    member_property("creationDate", fr_noop, nullptr),
    member_property("creator", fr_noop, nullptr),
    member_property("modificationDate", fr_noop, nullptr),
    member_property("type", fr_noop, nullptr),
};

constexpr ClassMember kFileReferenceListMembers[] = {
    member_method("addListener", fr_add_listener),
    member_method("removeListener", fr_remove_listener),
    member_method("browse", fl_browse),
    member_property("fileList", fl_get_file_list, nullptr),
};

}  // namespace

ScriptObject* register_filereference_class(ScriptRuntime* runtime) {
    ScriptObject* cls = make_class(&kNativeFunctionClass, fileref_construct, &kFileReferenceClass, runtime);
    if (cls == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_FILEREFERENCE, cls->prototype);
    class_install_members(cls->prototype, kFileReferenceMembers);
    return cls;
}

ScriptObject* register_filereferencelist_class(ScriptRuntime* runtime) {
    ScriptObject* cls = make_class(&kNativeFunctionClass, filelist_construct, &kFileReferenceListClass, runtime);
    if (cls == nullptr) return nullptr;
    class_install_members(cls->prototype, kFileReferenceListMembers);
    return cls;
}
