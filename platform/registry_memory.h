// Registry store kept in memory: what the headless platform and the tests use.
#pragma once

#include <map>
#include <optional>
#include <utility>

#include "platform/registry.h"

namespace platform {

class MemoryRegistryStore : public RegistryStore {
public:
    RegResult key_exists(RegKey root, const std::u16string& path, bool* exists) override;
    RegResult create_key(RegKey root, const std::u16string& path, bool* created) override;
    RegResult delete_key(RegKey root, const std::u16string& path) override;
    RegResult get_value(RegKey root, const std::u16string& path, const std::u16string& name,
                        RegistryValue* value) override;
    RegResult set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                        const RegistryValue& value) override;
    RegResult delete_value(RegKey root, const std::u16string& path, const std::u16string& name) override;
    RegResult subkey_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name) override;
    RegResult value_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name,
                       RegistryValue* value) override;
    RegResult subkey_count(RegKey root, const std::u16string& path, uint32_t* count) override;
    RegResult value_count(RegKey root, const std::u16string& path, uint32_t* count) override;
    RegResult begin_batch() override;
    RegResult end_batch(bool keep) override;

private:
    struct Value {
        std::u16string folded;
        std::u16string name;
        RegistryValue value;
    };
    struct Key {
        uint64_t sequence = 0;
        std::u16string name;           // last component as first spelled
        std::u16string parent_folded;  // folded path of the parent key
        std::vector<Value> values;     // in creation order
    };
    using KeyId = std::pair<RegKey, std::u16string>;  // root and folded path

    Key* find(RegKey root, const std::u16string& path);

    std::map<KeyId, Key> keys_;
    uint64_t sequence_ = 0;
    // The keys as they were when the open batch began.
    std::optional<std::map<KeyId, Key>> batch_start_;
};

}  // namespace platform
