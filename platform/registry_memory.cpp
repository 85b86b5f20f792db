/*
 * Keeps the registry in one ordered map whose key is the root plus the path folded with
 * registry_fold, so every lookup folds the caller's path first and spellings that fold alike reach
 * the same record. Each record stores its last component as first spelled, its parent's folded
 * path, a creation sequence number and its values in insertion order. Subkeys are found by
 * scanning the whole map for records naming the wanted parent, then ordering them by sequence. A
 * batch snapshots the whole map, and end_batch either drops the snapshot or puts it back.
 */
#include "platform/registry_memory.h"

#include <algorithm>

namespace platform {

namespace {

// Everything before the last backslash, so "a\b\c" gives "a\b"; a one-component path gets the
// empty parent, the same folded path as the root's own record.
std::u16string parent_of(const std::u16string& folded_path) {
    const size_t cut = folded_path.rfind(u'\\');
    return cut == std::u16string::npos ? std::u16string() : folded_path.substr(0, cut);
}

std::u16string last_component(const std::u16string& path) {
    const size_t cut = path.rfind(u'\\');
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// The returned pointer stays valid while other keys are inserted, but not past erasing that entry
// or end_batch restoring the snapshot.
MemoryRegistryStore::Key* MemoryRegistryStore::find(RegKey root, const std::u16string& path) {
    auto it = keys_.find(KeyId{root, registry_fold(path)});
    return it == keys_.end() ? nullptr : &it->second;
}

// The empty path is the root itself, which exists even before it has a record of its own.
RegResult MemoryRegistryStore::key_exists(RegKey root, const std::u16string& path, bool* exists) {
    *exists = path.empty() || find(root, path) != nullptr;
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::create_key(RegKey root, const std::u16string& path, bool* created) {
    *created = false;
    // Ancestors first, so enumeration order follows creation order from the top.
    size_t pos = 0;
    // Visits every prefix in turn, e.g. "a\b\c" gives "a", "a\b", "a\b\c"; substr with npos takes
    // the whole path on the last pass.
    for (;;) {
        const size_t end = path.find(u'\\', pos);
        const std::u16string prefix = path.substr(0, end);
        const std::u16string folded = registry_fold(prefix);
        if (keys_.count(KeyId{root, folded}) == 0) {
            Key key;
            key.sequence = ++sequence_;
            key.name = last_component(prefix);
            key.parent_folded = parent_of(folded);
            keys_.emplace(KeyId{root, folded}, std::move(key));
            // Only the full path counts: created stays false when just missing ancestors were
            // added.
            if (end == std::u16string::npos) *created = true;
        }
        if (end == std::u16string::npos) break;
        pos = end + 1;
    }
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::delete_key(RegKey root, const std::u16string& path) {
    const std::u16string folded = registry_fold(path);
    if (keys_.count(KeyId{root, folded}) == 0) return ERROR_FILE_NOT_FOUND;
    // The backslash test keeps "ab" when "a" is deleted; each record's values go with it.
    for (auto it = keys_.begin(); it != keys_.end();) {
        const std::u16string& p = it->first.second;
        const bool below =
            p.size() > folded.size() && p.compare(0, folded.size(), folded) == 0 && p[folded.size()] == u'\\';
        if (it->first.first == root && (p == folded || below)) {
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::get_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                         RegistryValue* value) {
    Key* key = find(root, path);
    if (key == nullptr) return ERROR_FILE_NOT_FOUND;
    const std::u16string folded = registry_fold(name);
    for (const Value& v : key->values) {
        if (v.folded == folded) {
            *value = v.value;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

RegResult MemoryRegistryStore::set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                         const RegistryValue& value) {
    Key* key = find(root, path);
    // The root's record is made on demand with operator[], which default-constructs it with
    // sequence 0.
    if (key == nullptr && path.empty()) {
        // Values directly under a root live in a record of their own.
        key = &keys_[KeyId{root, std::u16string()}];
    }
    // Any other missing key is never created here; the caller must create_key first.
    if (key == nullptr) return ERROR_KEY_DELETED;
    const std::u16string folded = registry_fold(name);
    for (Value& v : key->values) {
        if (v.folded == folded) {
            v.value = value;
            return ERROR_SUCCESS;
        }
    }
    // The folded name is the match key, while the name as first spelled is what value_at reports.
    key->values.push_back(Value{folded, name, value});
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::delete_value(RegKey root, const std::u16string& path, const std::u16string& name) {
    Key* key = find(root, path);
    if (key == nullptr) return ERROR_FILE_NOT_FOUND;
    const std::u16string folded = registry_fold(name);
    auto it = std::find_if(key->values.begin(), key->values.end(), [&](const Value& v) { return v.folded == folded; });
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    key->values.erase(it);
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::subkey_at(RegKey root, const std::u16string& path, uint32_t index,
                                         std::u16string* name) {
    const std::u16string folded = registry_fold(path);
    std::vector<const Key*> children;
    // Skipping the empty path keeps the root's own record, whose parent is also empty, out of the
    // root's subkeys.
    for (const auto& [id, key] : keys_) {
        if (id.first == root && !id.second.empty() && key.parent_folded == folded) children.push_back(&key);
    }
    // The scan and sort run again on every call, so enumerating n subkeys costs n full scans.
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    std::sort(children.begin(), children.end(), [](const Key* a, const Key* b) { return a->sequence < b->sequence; });
    *name = children[index]->name;
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::value_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name,
                                        RegistryValue* value) {
    Key* key = find(root, path);
    if (key == nullptr || index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    *name = key->values[index].name;
    *value = key->values[index].value;
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::subkey_count(RegKey root, const std::u16string& path, uint32_t* count) {
    if (!path.empty() && find(root, path) == nullptr) return ERROR_FILE_NOT_FOUND;
    const std::u16string folded = registry_fold(path);
    uint32_t found = 0;
    for (const auto& [id, key] : keys_) {
        if (id.first == root && !id.second.empty() && key.parent_folded == folded) ++found;
    }
    *count = found;
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::value_count(RegKey root, const std::u16string& path, uint32_t* count) {
    const Key* key = find(root, path);
    if (key == nullptr) {
        if (!path.empty()) return ERROR_FILE_NOT_FOUND;
        *count = 0;
        return ERROR_SUCCESS;
    }
    *count = static_cast<uint32_t>(std::min<size_t>(key->values.size(), UINT32_MAX));
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::begin_batch() {
    // Batches do not nest: a second begin_batch is refused while one is open.
    if (batch_start_) return ERROR_INVALID_PARAMETER;
    batch_start_ = keys_;
    return ERROR_SUCCESS;
}

RegResult MemoryRegistryStore::end_batch(bool keep) {
    if (!batch_start_) return ERROR_INVALID_PARAMETER;
    // sequence_ is not rolled back, so keys created later still sort after every restored key.
    if (!keep) keys_ = std::move(*batch_start_);
    batch_start_.reset();
    return ERROR_SUCCESS;
}

}  // namespace platform
