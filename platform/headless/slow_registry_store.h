// A registry store on a disk of known speed: each write of the store underneath takes at least a
// given wall time (the store waits out the rest after the write), so the registry's bound on the
// write time of one unit of work can be tried whatever the real disk's speed. Reads pass through.
#pragma once

#include <chrono>

#include "platform/registry.h"

namespace platform {

// The clock a slow store waits on: the machine's steady clock, or a test's virtual one.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_until(std::chrono::steady_clock::time_point when) = 0;
};

// The machine's steady clock, waited on by sleeping.
WaitClock& steady_wait_clock();

class SlowRegistryStore : public RegistryStore {
public:
    // Borrows `store` and `clock`, which outlive it.
    SlowRegistryStore(RegistryStore& store, std::chrono::nanoseconds write_time, WaitClock& clock = steady_wait_clock())
        : store_(store), write_time_(write_time), clock_(clock) {}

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
    RegResult key_values(RegKey root, const std::u16string& path, std::vector<RegistryKeyValues>* out) override {
        return store_.key_values(root, path, out);
    }
    RegResult subkey_count(RegKey root, const std::u16string& path, uint32_t* count) override {
        return store_.subkey_count(root, path, count);
    }
    RegResult begin_batch() override;
    RegResult end_batch(bool keep) override;
    std::string write_failure() const override { return store_.write_failure(); }

private:
    template <typename Write>
    RegResult slow(Write&& write);

    RegistryStore& store_;
    std::chrono::nanoseconds write_time_;
    WaitClock& clock_;
};

}  // namespace platform
