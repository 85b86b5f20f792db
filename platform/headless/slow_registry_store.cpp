/*
 * Wraps a registry store so that each write runs at once and then waits until write_time has
 * passed since it began, while reads go straight through; beginning and ending a batch count as
 * writes. The wait is measured on a WaitClock, the steady clock by default.
 */
#include "platform/headless/slow_registry_store.h"

#include <thread>

namespace platform {

// The clock is one function-local static built on first use, so every store that takes the default
// shares it.
WaitClock& steady_wait_clock() {
    class Steady : public WaitClock {
    public:
        std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
        void sleep_until(std::chrono::steady_clock::time_point when) override { std::this_thread::sleep_until(when); }
    };
    static Steady clock;
    return clock;
}

template <typename Write>
RegResult SlowRegistryStore::slow(Write&& write) {
    // The deadline is taken before the write, so a write that already takes longer than write_time
    // adds no wait; for example, a 3 ms write against a 5 ms write_time waits 2 ms more.
    const auto done = clock_.now() + write_time_;
    const RegResult result = write();
    // The result comes back only after the wait, even when the write failed.
    clock_.sleep_until(done);
    return result;
}

RegResult SlowRegistryStore::key_exists(RegKey root, const std::u16string& path, bool* exists) {
    return store_.key_exists(root, path, exists);
}

RegResult SlowRegistryStore::create_key(RegKey root, const std::u16string& path, bool* created) {
    return slow([&] { return store_.create_key(root, path, created); });
}

RegResult SlowRegistryStore::delete_key(RegKey root, const std::u16string& path) {
    return slow([&] { return store_.delete_key(root, path); });
}

RegResult SlowRegistryStore::get_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                       RegistryValue* value) {
    return store_.get_value(root, path, name, value);
}

RegResult SlowRegistryStore::set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                       const RegistryValue& value) {
    return slow([&] { return store_.set_value(root, path, name, value); });
}

RegResult SlowRegistryStore::delete_value(RegKey root, const std::u16string& path, const std::u16string& name) {
    return slow([&] { return store_.delete_value(root, path, name); });
}

RegResult SlowRegistryStore::subkey_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name) {
    return store_.subkey_at(root, path, index, name);
}

RegResult SlowRegistryStore::value_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name,
                                      RegistryValue* value) {
    return store_.value_at(root, path, index, name, value);
}

RegResult SlowRegistryStore::begin_batch() {
    return slow([&] { return store_.begin_batch(); });
}

RegResult SlowRegistryStore::end_batch(bool keep) {
    return slow([&] { return store_.end_batch(keep); });
}

}  // namespace platform
