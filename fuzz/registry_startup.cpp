// Registry values the program reads at start-up, as another program, an old version or damage may
// have left them: the start-up settings (city, zoom, position), the recent searches of a city,
// the clock's alarm records (key names parsed as alarm ids) and the bell's device settings
// (ringer sound, volume). The input is a list of value writes into an in-memory store: a selector
// byte (which key, bit 6 the other root), a name (length byte, UTF-16 units; none names the value
// a fixed-name reader reads), a type byte and the data (u16 length). Then every reader runs over
// the store; none may crash, hang or over-read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/route/CityTables.h"
#include "lumiq/codepage.h"
#include "platform/registry.h"
#include "platform/registry_memory.h"
#include "support/startup_readers.h"

namespace {

std::u16string Wide(const char* cp949) {
    std::u16string out(256, u'\0');
    out.resize(static_cast<std::size_t>(MultiByte2WideChar(cp949, -1, out.data(), 256)));
    return out;
}

struct Key {
    platform::RegKey root;
    std::u16string path;
    const char16_t* fixed_value = nullptr;  // the value its reader reads, for an unnamed write
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string alarms = std::u16string(kClockAlarmStoreKey) + u"\\";
    const Key keys[] = {
        {platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath},
        {platform::HKEY_LOCAL_MACHINE, std::u16string(kRecentSearchKeyPath) + Wide(CityName(kStartupCity)) + u"\\"},
        {platform::HKEY_CURRENT_USER, kClockAlarmStoreKey},
        {platform::HKEY_CURRENT_USER, alarms + u"1"},
        {platform::HKEY_CURRENT_USER, alarms + u"2147483648"},
        {platform::HKEY_CURRENT_USER, kRingerSoundKey, kRingerSoundValue},
        {platform::HKEY_CURRENT_USER, kDeviceVolumeKey, kDeviceVolumeValue},
    };
    constexpr std::size_t kKeyCount = sizeof keys / sizeof keys[0];

    platform::MemoryRegistryStore store;
    platform::Registry registry(store, nullptr);
    std::size_t pos = 0;
    for (int n = 0; n < 64 && pos + 2 <= size; ++n) {
        const std::uint8_t selector = data[pos++];
        Key key = keys[selector % kKeyCount];
        if ((selector & 0x40) != 0) {
            key.root =
                key.root == platform::HKEY_CURRENT_USER ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
        }
        // An alarm key of the input's own naming: its name is what the id parser reads.
        std::u16string name;
        const std::size_t units = data[pos++] % 17;
        for (std::size_t i = 0; i < units && pos + 2 <= size; ++i, pos += 2)
            name.push_back(static_cast<char16_t>(data[pos] | data[pos + 1] << 8));
        if ((selector & 0x80) != 0) {
            key.path = alarms + name;
            name = u"Hour";
        } else if (name.empty() && key.fixed_value != nullptr) {
            name = key.fixed_value;
        }
        if (pos + 3 > size) break;
        const std::uint32_t type = data[pos] % 12;
        std::size_t length = static_cast<std::size_t>(data[pos + 1] | data[pos + 2] << 8);
        pos += 3;
        if (length > size - pos) length = size - pos;
        platform::RegKey handle = 0;
        if (registry.create_key(key.root, key.path, &handle) == platform::ERROR_SUCCESS) {
            registry.set_value(handle, name, type, data + pos, static_cast<std::uint32_t>(length));
            registry.close_key(handle);
        }
        pos += length;
    }

    run_startup_readers(registry);
    return 0;
}
