/*
 * Implements the registry's rules over a RegistryStore. Handles resolve to a root plus a
 * normalised path, and names and paths are checked before the store is asked. Every write goes
 * through timed_write, which enforces the per-unit write-time budget, counts traffic and reports
 * store refusals through wrote. Value writes, value deletions and key deletions gather the
 * matching watchers and hand them to deliver, which notifies at once or holds the notices until
 * end_batch keeps the open batch. The store's default count and key_values methods are built from
 * index-by-index enumeration.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The two predefined handles resolve to the empty path without any store lookup, and close_key
// accepts them as no-ops.
bool is_root(RegKey key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

bool valid_value_name(std::u16string_view name) {
    // An empty name passes; only overlong names and names with an embedded zero are refused.
    return name.size() <= kMaxValueNameLength && name.find(u'\0') == std::u16string_view::npos;
}

// True when `path` is `ancestor` or lies below it (both folded).
bool within(const std::u16string& path, const std::u16string& ancestor) {
    if (ancestor.empty()) return true;
    if (path.size() < ancestor.size() || path.compare(0, ancestor.size(), ancestor) != 0) return false;
    // The character after the prefix must be a separator, so "A\B" contains "A\B\C" but not
    // "A\BC". An empty ancestor contains every path.
    return path.size() == ancestor.size() || path[ancestor.size()] == u'\\';
}

// The caller's side of a value read: type and size whenever asked for, the bytes only when the
// buffer holds them all (else ERROR_MORE_DATA with the size needed).
RegResult copy_value_out(const RegistryValue& value, uint32_t* type, uint8_t* data, uint32_t* size) {
    const uint32_t needed = static_cast<uint32_t>(value.data.size());
    if (type != nullptr) *type = value.type;
    if (data != nullptr) {
        // Callers refuse a non-null `data` with a null `size`, so `*size` is readable here.
        // Example: a 6-byte value with `*size` 4 gives ERROR_MORE_DATA and `*size` 6; `*type` is
        // already written, but no data byte is.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        // An empty value copies nothing, so `data()` of an empty vector is never passed to memcpy.
        if (needed != 0) std::memcpy(data, value.data.data(), needed);
    }
    // With `data` null this reports only the size; with `size` also null, only the type.
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
}

}  // namespace

// Only ASCII a–z change; every other character, Hangul included, stays as is. Example: u"Soft\a"
// becomes u"SOFT\A".
std::u16string registry_fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return folded;
}

RegResult registry_join_path(const std::u16string& base, std::u16string_view subkey, std::u16string* path) {
    // One trailing separator is how the program spells several of its keys.
    if (!subkey.empty() && subkey.back() == u'\\') subkey.remove_suffix(1);
    std::u16string result = base;
    size_t start = 0;
    // `subkey` itself never shrinks; the loop ends by breaking on its last component. A leading
    // '\' yields an empty first component and is refused.
    while (!subkey.empty()) {
        size_t end = subkey.find(u'\\', start);
        if (end == std::u16string_view::npos) end = subkey.size();
        std::u16string_view component = subkey.substr(start, end - start);
        if (component.empty() || component.size() > kMaxKeyNameLength ||
            component.find(u'\0') != std::u16string_view::npos) {
            return ERROR_INVALID_PARAMETER;
        }
        // A separator goes only between components, so an empty base adds none. Example: base "A"
        // with "B\C" gives "A\B\C".
        if (!result.empty()) result.push_back(u'\\');
        result.append(component);
        if (end == subkey.size()) break;
        start = end + 1;
    }
    *path = std::move(result);
    return ERROR_SUCCESS;
}

Registry::Registry(RegistryStore& store, WindowSystem* windows) : store_(store), windows_(windows) {}

Registry::~Registry() = default;

// Only ERROR_CANTWRITE reaches the listener. Refusals for a spent budget return before this is
// called.
RegResult Registry::wrote(RegResult result) {
    if (result == ERROR_CANTWRITE && write_failure_listener_) write_failure_listener_(store_.write_failure());
    return result;
}

template <typename Write>
RegResult Registry::timed_write(Write&& write) {
    // This refusal bypasses wrote(), so the write-failure listener does not hear of budget
    // refusals.
    if (write_time_spent()) return ERROR_CANTWRITE;
    const auto start = std::chrono::steady_clock::now();
    const RegResult result = write();
    // Time is charged whether or not the write succeeds.
    write_time_ += std::chrono::steady_clock::now() - start;
    // Failed writes count neither as writes nor as commits.
    if (result == ERROR_SUCCESS) {
        traffic_.writes += 1;
        // Outside a batch each write is a transaction of its own.
        if (batch_depth_ == 0) traffic_.commits += 1;
    }
    return wrote(result);
}

RegResult Registry::begin_batch() {
    if (write_time_spent()) return ERROR_CANTWRITE;
    const auto start = std::chrono::steady_clock::now();
    const RegResult result = store_.begin_batch();
    write_time_ += std::chrono::steady_clock::now() - start;
    if (result == ERROR_SUCCESS) {
        // Each successful begin raises the depth, and end_batch lowers it. While the depth is
        // above zero, timed_write counts no commits.
        batch_depth_ += 1;
        batch_open_ = true;
        // Notices left over from an earlier batch are discarded so they cannot be told as part of
        // this one.
        held_notices_.clear();
    }
    return wrote(result);
}

RegResult Registry::end_batch(bool keep) {
    std::vector<HeldNotice> held;
    // The held notices are taken out first, so every ending path leaves none behind. Only a kept,
    // successful batch tells them.
    held.swap(held_notices_);
    batch_open_ = false;
    // The unit's time ran out inside the batch: what it holds is dropped, as a refused write
    // would have been.
    if (batch_depth_ > 0) batch_depth_ -= 1;
    // Dropping is allowed even with the budget spent; only keeping is refused. The store is still
    // told to drop, and the listener is not told.
    if (keep && write_time_spent()) {
        store_.end_batch(false);
        return ERROR_CANTWRITE;
    }
    const auto start = std::chrono::steady_clock::now();
    const RegResult result = store_.end_batch(keep);
    write_time_ += std::chrono::steady_clock::now() - start;
    // A failed or dropped batch counts no commit, and its held notices are discarded with `held`.
    if (result != ERROR_SUCCESS || !keep) return wrote(result);
    traffic_.commits += 1;
    // Notices are told after the commit, in the order the writes were made. A deletion passes a
    // null value.
    for (const HeldNotice& notice : held) deliver_now(notice.targets, notice.deleted ? nullptr : &notice.value);
    return result;
}

// This does no existence check and counts no traffic; a closed handle is no longer in open_keys_.
RegResult Registry::resolve(RegKey key, OpenKey* out) const {
    if (is_root(key)) {
        *out = OpenKey{key, {}};
        return ERROR_SUCCESS;
    }
    auto it = open_keys_.find(key);
    if (it == open_keys_.end()) return ERROR_INVALID_HANDLE;
    *out = it->second;
    return ERROR_SUCCESS;
}

// An open handle whose key was deleted behind it answers ERROR_KEY_DELETED.
RegResult Registry::resolve_existing(RegKey key, OpenKey* out) {
    RegResult result = resolve(key, out);
    if (result != ERROR_SUCCESS || out->path.empty()) return result;
    traffic_.lookups += 1;
    bool exists = false;
    result = store_.key_exists(out->root, out->path, &exists);
    if (result != ERROR_SUCCESS) return result;
    return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

RegResult Registry::open_key(RegKey parent, std::u16string_view subkey, RegKey* key) {
    if (key == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey base;
    RegResult result = resolve_existing(parent, &base);
    if (result != ERROR_SUCCESS) return result;
    std::u16string path;
    result = registry_join_path(base.path, subkey, &path);
    if (result != ERROR_SUCCESS) return result;
    // `exists` starts true, so an empty path reopens the root with no store query. One lookup is
    // still counted.
    bool exists = true;
    traffic_.lookups += 1;
    if (!path.empty()) {
        result = store_.key_exists(base.root, path, &exists);
        if (result != ERROR_SUCCESS) return result;
    }
    if (!exists) return ERROR_FILE_NOT_FOUND;
    // Each open gets a fresh handle, even for a path that is already open, and each one needs its
    // own close_key.
    RegKey handle = next_key_++;
    open_keys_[handle] = OpenKey{base.root, std::move(path)};
    *key = handle;
    return ERROR_SUCCESS;
}

RegResult Registry::create_key(RegKey parent, std::u16string_view subkey, RegKey* key, uint32_t* disposition) {
    if (key == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey base;
    RegResult result = resolve_existing(parent, &base);
    if (result != ERROR_SUCCESS) return result;
    std::u16string path;
    result = registry_join_path(base.path, subkey, &path);
    if (result != ERROR_SUCCESS) return result;
    // An empty path names the root: no write is made, and the disposition reports an existing key
    // because `created` stays false.
    bool created = false;
    if (!path.empty()) {
        result = timed_write([&] { return store_.create_key(base.root, path, &created); });
        if (result != ERROR_SUCCESS) return result;
    }
    RegKey handle = next_key_++;
    open_keys_[handle] = OpenKey{base.root, std::move(path)};
    *key = handle;
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

RegResult Registry::close_key(RegKey key) {
    if (is_root(key)) return ERROR_SUCCESS;
    return open_keys_.erase(key) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

RegResult Registry::delete_key(RegKey parent, std::u16string_view subkey) {
    OpenKey base;
    RegResult result = resolve_existing(parent, &base);
    if (result != ERROR_SUCCESS) return result;
    std::u16string path;
    result = registry_join_path(base.path, subkey, &path);
    if (result != ERROR_SUCCESS) return result;
    // Refuses the root itself, whether it is reached as a root handle or as a key opened on a root
    // with an empty subkey.
    if (path.empty()) return ERROR_ACCESS_DENIED;
    bool exists = false;
    // This existence check and the value probes below add nothing to traffic.
    result = store_.key_exists(base.root, path, &exists);
    if (result != ERROR_SUCCESS) return result;
    if (!exists) return ERROR_FILE_NOT_FOUND;
    // Watchers of values that are about to vanish are found before the store forgets them.
    std::vector<Watcher> targets;
    const std::u16string folded = registry_fold(path);
    // A watcher is chosen when its key lies at or below the doomed key and its value exists now.
    // Watchers of absent values hear nothing.
    for (const Watcher& watcher : watchers_) {
        if (watcher.root != base.root || !within(watcher.path_folded, folded)) continue;
        RegistryValue ignored;
        if (store_.get_value(base.root, watcher.path_folded, watcher.name_folded, &ignored) == ERROR_SUCCESS) {
            targets.push_back(watcher);
        }
    }
    result = timed_write([&] { return store_.delete_key(base.root, path); });
    if (result != ERROR_SUCCESS) return result;
    // The deletion notice is sent only after the store has removed the key, or held while a batch
    // is open.
    deliver(targets, nullptr);
    return ERROR_SUCCESS;
}

RegResult Registry::query_value(RegKey key, std::u16string_view name, uint32_t* type, uint8_t* data, uint32_t* size) {
    // A buffer without a size to bound it is refused. A null `data` with a `size` only asks for
    // the size.
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    if (!valid_value_name(name)) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    RegResult result = resolve_existing(key, &open);
    if (result != ERROR_SUCCESS) return result;
    RegistryValue value;
    traffic_.lookups += 1;
    // The name is passed as spelt; the store compares it folded.
    result = store_.get_value(open.root, open.path, std::u16string(name), &value);
    if (result != ERROR_SUCCESS) return result;
    return copy_value_out(value, type, data, size);
}

RegResult Registry::set_value(RegKey key, std::u16string_view name, uint32_t type, const uint8_t* data, uint32_t size) {
    // A null `data` with `size` 0 stores an empty value of the given type.
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    if (!valid_value_name(name)) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    RegResult result = resolve_existing(key, &open);
    if (result != ERROR_SUCCESS) return result;
    RegistryValue value;
    value.type = type;
    if (size != 0) value.data.assign(data, data + size);
    const std::u16string value_name(name);
    result = timed_write([&] { return store_.set_value(open.root, open.path, value_name, value); });
    if (result != ERROR_SUCCESS) return result;
    // Watchers hear only after the store accepted the write. The path keeps the caller's spelling,
    // and notify_value folds it.
    notify_value(open.root, open.path, value_name, &value);
    return ERROR_SUCCESS;
}

RegResult Registry::delete_value(RegKey key, std::u16string_view name) {
    if (!valid_value_name(name)) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    RegResult result = resolve_existing(key, &open);
    if (result != ERROR_SUCCESS) return result;
    const std::u16string value_name(name);
    result = timed_write([&] { return store_.delete_value(open.root, open.path, value_name); });
    if (result != ERROR_SUCCESS) return result;
    notify_value(open.root, open.path, value_name, nullptr);
    return ERROR_SUCCESS;
}

RegResult Registry::enum_key(RegKey key, uint32_t index, std::u16string* name) {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    RegResult result = resolve_existing(key, &open);
    if (result != ERROR_SUCCESS) return result;
    traffic_.lookups += 1;
    // An index past the last subkey answers ERROR_NO_MORE_ITEMS, as the store's contract has it.
    return store_.subkey_at(open.root, open.path, index, name);
}

RegResult Registry::enum_value(RegKey key, uint32_t index, std::u16string* name, uint32_t* type, uint8_t* data,
                               uint32_t* size) {
    if (name == nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    RegResult result = resolve_existing(key, &open);
    if (result != ERROR_SUCCESS) return result;
    RegistryValue value;
    traffic_.lookups += 1;
    result = store_.value_at(open.root, open.path, index, name, &value);
    if (result != ERROR_SUCCESS) return result;
    return copy_value_out(value, type, data, size);
}

RegResult Registry::enum_key_values(RegKey key, std::vector<RegistryKeyValues>* out) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    // The vector is cleared before anything can fail, so every failure leaves it empty.
    out->clear();
    OpenKey open;
    RegResult result = resolve_existing(key, &open);
    if (result != ERROR_SUCCESS) return result;
    result = store_.key_values(open.root, open.path, out);
    // The lookup is counted even when the store fails.
    traffic_.lookups += 1;
    for (const RegistryKeyValues& read : *out) traffic_.values_read += read.values.size();
    return result;
}

RegResult Registry::query_info_key(RegKey key, uint32_t* subkeys, uint32_t* values) {
    if (subkeys == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    RegResult result = resolve_existing(key, &open);
    if (result != ERROR_SUCCESS) return result;
    traffic_.lookups += 1;
    // Each count is a separate store read and a separate lookup; `values` costs the second one
    // only when asked for.
    result = store_.subkey_count(open.root, open.path, subkeys);
    if (result != ERROR_SUCCESS || values == nullptr) return result;
    traffic_.lookups += 1;
    return store_.value_count(open.root, open.path, values);
}

namespace {

// Counts what `at(index)` answers ERROR_SUCCESS for, from index 0 on, in an existing key.
template <typename At>
RegResult count_by_index(RegistryStore& store, RegKey root, const std::u16string& path, At at, uint32_t* count) {
    bool exists = false;
    RegResult result = store.key_exists(root, path, &exists);
    if (result != ERROR_SUCCESS) return result;
    // A missing key must answer ERROR_FILE_NOT_FOUND rather than a count of zero.
    if (!exists) return ERROR_FILE_NOT_FOUND;
    uint32_t found = 0;
    while ((result = at(found)) == ERROR_SUCCESS) ++found;
    // Example: three items mean at(0..2) succeed and at(3) gives ERROR_NO_MORE_ITEMS, so the count
    // is 3. Any other error is returned and `*count` is left untouched.
    if (result != ERROR_NO_MORE_ITEMS) return result;
    *count = found;
    return ERROR_SUCCESS;
}

}  // namespace

RegResult RegistryStore::value_count(RegKey root, const std::u16string& path, uint32_t* count) {
    std::u16string name;
    RegistryValue value;
    // `name` and `value` are scratch space, reused on every probe.
    return count_by_index(
        *this, root, path, [&](uint32_t index) { return value_at(root, path, index, &name, &value); }, count);
}

RegResult RegistryStore::subkey_count(RegKey root, const std::u16string& path, uint32_t* count) {
    std::u16string name;
    return count_by_index(
        *this, root, path, [&](uint32_t index) { return subkey_at(root, path, index, &name); }, count);
}

RegResult RegistryStore::key_values(RegKey root, const std::u16string& path, std::vector<RegistryKeyValues>* out) {
    out->clear();
    bool exists = false;
    RegResult result = key_exists(root, path, &exists);
    if (result != ERROR_SUCCESS) return result;
    if (!exists) return ERROR_FILE_NOT_FOUND;
    // Collects one key's values in enumeration order. End of list counts as success; any other
    // error is returned.
    const auto read = [this, root](const std::u16string& key, RegistryKeyValues* into) {
        std::u16string name;
        RegistryValue value;
        RegResult r = ERROR_SUCCESS;
        for (uint32_t i = 0; (r = value_at(root, key, i, &name, &value)) == ERROR_SUCCESS; ++i) {
            into->values.emplace_back(name, value);
        }
        return r == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : r;
    };
    // The first entry, with an empty name, holds the key's own values.
    out->emplace_back();
    result = read(path, &out->back());
    std::u16string subkey;
    for (uint32_t i = 0; result == ERROR_SUCCESS; ++i) {
        const RegResult r = subkey_at(root, path, i, &subkey);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) {
            result = r;
            break;
        }
        out->emplace_back();
        out->back().name = subkey;
        // Under the root (empty path) the subkey name alone is the path; otherwise it is joined
        // with '\'.
        result = read(path.empty() ? subkey : path + u"\\" + subkey, &out->back());
    }
    // Partial results are discarded, so a failure never returns half a listing.
    if (result != ERROR_SUCCESS) out->clear();
    return result;
}

RegResult Registry::set_string(RegKey key, std::u16string_view name, std::u16string_view text) {
    std::vector<uint8_t> bytes;
    // Each UTF-16 unit is written low byte first, then a zero unit ends the string. Example: "Hi"
    // gives 6 bytes, 48 00 69 00 00 00; empty text gives 2 zero bytes.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return set_value(key, name, REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

RegResult Registry::set_dword(RegKey key, std::u16string_view name, uint32_t value) {
    // Stored little-endian: 0x12345678 becomes 78 56 34 12.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return set_value(key, name, REG_DWORD, bytes, 4);
}

RegResult Registry::get_dword(RegKey root, std::u16string_view path, std::u16string_view name, uint32_t* value) {
    if (value == nullptr) return ERROR_INVALID_PARAMETER;
    RegKey key = 0;
    // A temporary handle is opened and then closed whatever the query answers. The open costs
    // lookups like any other.
    RegResult result = open_key(root, path, &key);
    if (result != ERROR_SUCCESS) return result;
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    uint32_t type = REG_NONE;
    result = query_value(key, name, &type, bytes, &size);
    close_key(key);
    // A value longer than 4 bytes overflows the buffer, and that ERROR_MORE_DATA is reported as
    // ERROR_INVALID_PARAMETER.
    if (result != ERROR_SUCCESS) return result == ERROR_MORE_DATA ? ERROR_INVALID_PARAMETER : result;
    // A shorter value or another type is refused, and `*value` is left untouched.
    if (type != REG_DWORD || size != 4) return ERROR_INVALID_PARAMETER;
    *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
             (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return ERROR_SUCCESS;
}

RegResult Registry::add_watcher(RegKey root, std::u16string_view subkey, std::u16string_view value_name,
                                Watcher watcher, RegNotify* notify) {
    // Watchers hang only from a root, and the watched key need not exist yet.
    if (notify == nullptr || !is_root(root) || !valid_value_name(value_name)) return ERROR_INVALID_PARAMETER;
    std::u16string path;
    RegResult result = registry_join_path({}, subkey, &path);
    if (result != ERROR_SUCCESS) return result;
    watcher.handle = next_notify_++;
    watcher.root = root;
    // The path and name are kept folded, so later matches ignore ASCII case.
    watcher.path_folded = registry_fold(path);
    watcher.name_folded = registry_fold(value_name);
    watchers_.push_back(std::move(watcher));
    *notify = watchers_.back().handle;
    return ERROR_SUCCESS;
}

RegResult Registry::notify_window(RegKey root, std::u16string_view subkey, std::u16string_view value_name,
                                  WindowHandle window, uint32_t message, uintptr_t user_data, RegNotify* notify) {
    // The window must exist when the watcher is made; a registry without a window system refuses
    // every window watcher.
    if (windows_ == nullptr || !windows_->is_window(window)) return ERROR_INVALID_HANDLE;
    Watcher watcher;
    watcher.window = window;
    watcher.message = message;
    watcher.user_data = user_data;
    return add_watcher(root, subkey, value_name, std::move(watcher), notify);
}

RegResult Registry::notify_callback(RegKey root, std::u16string_view subkey, std::u16string_view value_name,
                                    RegNotifyCallback callback, uintptr_t user_data, RegNotify* notify) {
    if (callback == nullptr) return ERROR_INVALID_PARAMETER;
    Watcher watcher;
    watcher.callback = callback;
    watcher.user_data = user_data;
    return add_watcher(root, subkey, value_name, std::move(watcher), notify);
}

RegResult Registry::close_notification(RegNotify notify) {
    auto it = std::find_if(watchers_.begin(), watchers_.end(), [&](const Watcher& w) { return w.handle == notify; });
    if (it == watchers_.end()) return ERROR_INVALID_HANDLE;
    // A watcher closed during a delivery is skipped by deliver_now, because it is missing from
    // watchers_.
    watchers_.erase(it);
    return ERROR_SUCCESS;
}

void Registry::notify_value(RegKey root, const std::u16string& path, const std::u16string& name,
                            const RegistryValue* value) {
    const std::u16string path_folded = registry_fold(path);
    const std::u16string name_folded = registry_fold(name);
    std::vector<Watcher> targets;
    for (const Watcher& watcher : watchers_) {
        // Only an exact key and name match; a write under a subkey of the watched key does not
        // notify.
        if (watcher.root == root && watcher.path_folded == path_folded && watcher.name_folded == name_folded) {
            targets.push_back(watcher);
        }
    }
    deliver(targets, value);
}

void Registry::deliver(const std::vector<Watcher>& targets, const RegistryValue* value) {
    if (targets.empty()) return;
    // Outside a batch, watchers hear at once.
    if (!batch_open_) {
        deliver_now(targets, value);
        return;
    }
    HeldNotice notice;
    notice.targets = targets;
    notice.deleted = value == nullptr;
    // The value is copied because the caller's value does not outlive this call.
    if (value != nullptr) notice.value = *value;
    held_notices_.push_back(std::move(notice));
}

// Works on a copy: a callback may write the registry or close notifications, its own included;
// a watcher closed before its turn is skipped.
void Registry::deliver_now(const std::vector<Watcher>& targets, const RegistryValue* value) {
    for (const Watcher& target : targets) {
        // Each target is looked for again before it is told, since an earlier callback may have
        // closed it.
        const bool still_open = std::any_of(watchers_.begin(), watchers_.end(),
                                            [&](const Watcher& w) { return w.handle == target.handle; });
        if (!still_open) continue;
        if (target.callback != nullptr) {
            // An empty value and a deleted value both reach the callback as null data and size 0.
            const uint8_t* data = value != nullptr && !value->data.empty() ? value->data.data() : nullptr;
            const uint32_t size = value != nullptr ? static_cast<uint32_t>(value->data.size()) : 0;
            target.callback(target.handle, target.user_data, data, size);
        } else if (windows_ != nullptr) {
            uintptr_t wparam = 0;
            // Only a REG_DWORD of at least four bytes gives a non-zero wParam, read little-endian:
            // 2A 00 00 00 gives 42.
            if (value != nullptr && value->type == REG_DWORD && value->data.size() >= 4) {
                wparam = static_cast<uintptr_t>(value->data[0]) | (static_cast<uintptr_t>(value->data[1]) << 8) |
                         (static_cast<uintptr_t>(value->data[2]) << 16) |
                         (static_cast<uintptr_t>(value->data[3]) << 24);
            }
            // The result of the post is ignored.
            windows_->post_message(target.window, target.message, wparam, static_cast<intptr_t>(target.user_data));
        }
    }
}

}  // namespace platform
