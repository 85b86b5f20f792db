// The phone's registry: keys under two roots, typed raw values and change notifications.
// `Registry` holds the rules (handles, path checks, buffer contract, notifications) once; a
// `RegistryStore` only keeps keys and values (in memory for tests, SQLite on the desktop).
// Single-threaded: call from the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace platform {

// Key handles. The two roots are the phone's predefined handles; opened keys get small numbers.
using RegKey = uintptr_t;
constexpr RegKey HKEY_CURRENT_USER = 0x80000001u;
constexpr RegKey HKEY_LOCAL_MACHINE = 0x80000002u;

// Value types (Windows numbers; stored files keep them).
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

// Result codes (Windows numbers).
using RegResult = int32_t;
constexpr RegResult ERROR_SUCCESS = 0;
constexpr RegResult ERROR_FILE_NOT_FOUND = 2;
constexpr RegResult ERROR_ACCESS_DENIED = 5;
constexpr RegResult ERROR_INVALID_HANDLE = 6;
constexpr RegResult ERROR_INVALID_PARAMETER = 87;
constexpr RegResult ERROR_MORE_DATA = 234;
constexpr RegResult ERROR_NO_MORE_ITEMS = 259;
constexpr RegResult ERROR_CANTREAD = 1012;
constexpr RegResult ERROR_CANTWRITE = 1013;
constexpr RegResult ERROR_KEY_DELETED = 1018;

// Dispositions reported by create_key.
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Name limits of the phone's registry (characters).
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Names compare without regard to ASCII letter case (the registry's own names and the program's
// are ASCII or Hangul, which has no case).
std::u16string registry_fold(std::u16string_view name);

struct RegistryValue {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

// The values of one key, in the order they were first written.
struct RegistryKeyValues {
    std::u16string name;  // the subkey's name as spelt; empty for the key read itself
    std::vector<std::pair<std::u16string, RegistryValue>> values;
};

// Storage behind the registry. Paths are normalised (components joined by '\', no empty
// components; "" is the root itself) and keep the caller's spelling; stores compare them folded.
// Results are the codes above; ERROR_CANTREAD / ERROR_CANTWRITE report storage failures.
class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    virtual RegResult key_exists(RegKey root, const std::u16string& path, bool* exists) = 0;
    // Creates the key and every missing ancestor.
    virtual RegResult create_key(RegKey root, const std::u16string& path, bool* created) = 0;
    // Removes the key with every descendant key and value.
    virtual RegResult delete_key(RegKey root, const std::u16string& path) = 0;
    virtual RegResult get_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                RegistryValue* value) = 0;
    // The key must exist. A new value keeps the spelling of its first write.
    virtual RegResult set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                const RegistryValue& value) = 0;
    virtual RegResult delete_value(RegKey root, const std::u16string& path, const std::u16string& name) = 0;
    // Enumeration in creation order; ERROR_NO_MORE_ITEMS past the end.
    virtual RegResult subkey_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name) = 0;
    virtual RegResult value_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name,
                               RegistryValue* value) = 0;
    // The key's own values (first, with an empty name) and those of each of its direct subkeys
    // (in creation order), in one read: a store of many keys answers them in one pass instead of
    // a read per value. ERROR_FILE_NOT_FOUND when the key does not exist. This one reads value by
    // value; stores that can do better override it.
    virtual RegResult key_values(RegKey root, const std::u16string& path, std::vector<RegistryKeyValues>* out);
    // The number of the key's direct subkeys; ERROR_FILE_NOT_FOUND when the key does not exist.
    // This one counts them name by name; stores that can do better override it.
    virtual RegResult subkey_count(RegKey root, const std::u16string& path, uint32_t* count);
    // The number of the key's own values; ERROR_FILE_NOT_FOUND when the key does not exist. This
    // one counts them name by name; stores that can do better override it.
    virtual RegResult value_count(RegKey root, const std::u16string& path, uint32_t* count);

    // The writes between begin_batch and end_batch form one unit: a program killed in between
    // keeps none of them, end_batch(true) keeps all of them, end_batch(false) drops them all.
    // Batches do not nest.
    virtual RegResult begin_batch() = 0;
    virtual RegResult end_batch(bool keep) = 0;
    // Why the last ERROR_CANTWRITE happened, in a few words (empty when the store cannot say).
    virtual std::string write_failure() const { return {}; }
};

// Change notifications: a window message or a callback per watched value.
using RegNotify = uintptr_t;
// Called after the value changed: `data`/`size` are its new bytes, null/0 when it was deleted.
using RegNotifyCallback = void (*)(RegNotify notify, uintptr_t user_data, const uint8_t* data, uint32_t size);

class Registry {
public:
    // `windows` receives window notifications; may be null when none are used.
    Registry(RegistryStore& store, WindowSystem* windows);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // `parent` is a root or an open key; `subkey` is relative ('\'-separated, one trailing '\'
    // allowed; "" opens `parent` again). ERROR_FILE_NOT_FOUND when the key does not exist.
    RegResult open_key(RegKey parent, std::u16string_view subkey, RegKey* key);
    RegResult create_key(RegKey parent, std::u16string_view subkey, RegKey* key, uint32_t* disposition = nullptr);
    RegResult close_key(RegKey key);
    // Removes `subkey` of `parent` with all it holds ("" removes `parent` itself; never a root).
    RegResult delete_key(RegKey parent, std::u16string_view subkey);

    // The query contract of the phone: with `data` null only type and size are reported; with a
    // buffer smaller than the value, ERROR_MORE_DATA, `*size` set to the size needed and not one
    // byte written; otherwise the raw bytes are copied and `*size` set. `type` may be null.
    RegResult query_value(RegKey key, std::u16string_view name, uint32_t* type, uint8_t* data, uint32_t* size);
    RegResult set_value(RegKey key, std::u16string_view name, uint32_t type, const uint8_t* data, uint32_t size);
    RegResult delete_value(RegKey key, std::u16string_view name);
    RegResult enum_key(RegKey key, uint32_t index, std::u16string* name);
    // Name of the value at `index`, then the query contract above for its type and data.
    RegResult enum_value(RegKey key, uint32_t index, std::u16string* name, uint32_t* type, uint8_t* data,
                         uint32_t* size);
    // The values of `key` and of its direct subkeys, in one read of the store
    // (RegistryStore::key_values): the key's own first (with an empty name).
    RegResult enum_key_values(RegKey key, std::vector<RegistryKeyValues>* out);
    // How many direct subkeys `key` has (RegQueryInfoKey's subkey count), in one read of the store,
    // and, when `values` is not null, how many values it holds (its value count), in another.
    RegResult query_info_key(RegKey key, uint32_t* subkeys, uint32_t* values = nullptr);

    // Conveniences with the phone's encodings: REG_SZ is UTF-16 with its terminating zero,
    // REG_DWORD four little-endian bytes.
    RegResult set_string(RegKey key, std::u16string_view name, std::u16string_view text);
    RegResult set_dword(RegKey key, std::u16string_view name, uint32_t value);
    // Reads a REG_DWORD of a key path in one call (RegistryGetDWORD); other types fail with
    // ERROR_INVALID_PARAMETER.
    RegResult get_dword(RegKey root, std::u16string_view path, std::u16string_view name, uint32_t* value);

    // Watches one value of a key (the key need not exist yet). Every write or deletion of that
    // value, or deletion of a key holding it, notifies once: a window notification posts `message`
    // with wParam the new REG_DWORD value (0 for other types and deletions) and lParam `user_data`;
    // a callback is called with the new bytes.
    RegResult notify_window(RegKey root, std::u16string_view subkey, std::u16string_view value_name,
                            WindowHandle window, uint32_t message, uintptr_t user_data, RegNotify* notify);
    RegResult notify_callback(RegKey root, std::u16string_view subkey, std::u16string_view value_name,
                              RegNotifyCallback callback, uintptr_t user_data, RegNotify* notify);
    RegResult close_notification(RegNotify notify);

    // Groups writes into one unit (RegistryStore::begin_batch). Watchers hear of the unit's writes
    // once it is kept, in the order they were made, and of a dropped unit's never: a watcher that
    // reads the store on hearing finds what was kept, not writes about to be taken back.
    RegResult begin_batch();
    RegResult end_batch(bool keep);

    // Bounds the wall time the store's writes may take in one unit of the program's work: once
    // the writes since start_write_unit (a batch's commit included) have taken `limit`, every
    // further write is refused with ERROR_CANTWRITE until the next unit starts, and a batch then
    // ended with keep is dropped. A store that is slow is not broken, so the write-failure
    // listener does not hear of these. Zero (the default) bounds nothing.
    void set_write_time_limit(std::chrono::nanoseconds limit) { write_time_limit_ = limit; }
    void start_write_unit() { write_time_ = std::chrono::nanoseconds::zero(); }
    bool write_time_spent() const {
        return write_time_limit_ > std::chrono::nanoseconds::zero() && write_time_ >= write_time_limit_;
    }

    // What the store has done for the program so far: the writes it took (a value set or deleted,
    // a key made or deleted), the transactions they made (each write outside a batch, each batch
    // kept), the lookups it answered (an open key looked for before it is used, a key opened, a
    // value or name read, a key's values read in one pass) and the values such a pass read. Whoever asks the store for work on behalf of
    // someone else charges it by the difference between two looks.
    struct Traffic {
        uint64_t writes = 0;
        uint64_t commits = 0;
        uint64_t lookups = 0;
        uint64_t values_read = 0;
    };
    const Traffic& traffic() const { return traffic_; }

    // Called with the store's reason each time the store refuses a write (ERROR_CANTWRITE).
    void set_write_failure_listener(std::function<void(const std::string& why)> listener) {
        write_failure_listener_ = std::move(listener);
    }

private:
    struct OpenKey {
        RegKey root = 0;
        std::u16string path;
    };
    struct Watcher {
        RegNotify handle = 0;
        RegKey root = 0;
        std::u16string path_folded;
        std::u16string name_folded;
        WindowHandle window = WindowHandle::none;
        uint32_t message = 0;
        RegNotifyCallback callback = nullptr;
        uintptr_t user_data = 0;
    };

    RegResult resolve(RegKey key, OpenKey* out) const;
    RegResult resolve_existing(RegKey key, OpenKey* out);
    RegResult add_watcher(RegKey root, std::u16string_view subkey, std::u16string_view value_name, Watcher watcher,
                          RegNotify* notify);
    void notify_value(RegKey root, const std::u16string& path, const std::u16string& name, const RegistryValue* value);
    // Tells `targets` of a change now, or once the open batch is kept.
    void deliver(const std::vector<Watcher>& targets, const RegistryValue* value);
    void deliver_now(const std::vector<Watcher>& targets, const RegistryValue* value);
    // Passes `result` through, telling the listener of a refused write.
    RegResult wrote(RegResult result);
    // Runs one write of the store, timed, unless the unit's write time is spent; its result as
    // wrote() passes it.
    template <typename Write>
    RegResult timed_write(Write&& write);

    RegistryStore& store_;
    WindowSystem* windows_;
    std::unordered_map<RegKey, OpenKey> open_keys_;
    RegKey next_key_ = 1;
    std::vector<Watcher> watchers_;
    RegNotify next_notify_ = 1;
    std::function<void(const std::string&)> write_failure_listener_;
    std::chrono::nanoseconds write_time_limit_{0};
    std::chrono::nanoseconds write_time_{0};
    // The changes of the open batch, told when it is kept.
    struct HeldNotice {
        std::vector<Watcher> targets;
        bool deleted = false;
        RegistryValue value;
    };
    bool batch_open_ = false;
    std::vector<HeldNotice> held_notices_;
    Traffic traffic_;
    int batch_depth_ = 0;
};

// Normalises `subkey` under `base` into `*path`; ERROR_INVALID_PARAMETER for an empty or
// over-long component, a leading '\' or an embedded zero character.
RegResult registry_join_path(const std::u16string& base, std::u16string_view subkey, std::u16string* path);

}  // namespace platform
