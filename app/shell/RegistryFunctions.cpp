/*
 * Implements single-value registry helpers over platform::Registry. Each helper opens its key
 * through a KeyGuard, which closes it on every return path. Writes go through OpenOrCreate, which
 * tries open_key and falls back to create_key. RegCreateWriteString instead calls create_key
 * directly and lays out the UTF-16 bytes itself. WriteBuildStamp builds its text and writes it
 * through RegCreateWriteString.
 */
#include "app/shell/RegistryFunctions.h"

#include <algorithm>
#include <cstring>
#include <vector>

using platform::Registry;
using platform::RegKey;

namespace {

// Closes a key opened by the helpers on every path out.
class KeyGuard {
public:
    // The key starts at 0, and 0 means there is nothing to close.
    explicit KeyGuard(Registry& registry) : m_registry(registry) {}
    ~KeyGuard() {
        if (m_key != 0) m_registry.close_key(m_key);
    }
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;
    // Hands the registry calls the slot to fill. Callers reset it to 0 after a failed call, so the
    // destructor never closes a handle a failed call left behind.
    RegKey* Out() { return &m_key; }
    RegKey Get() const { return m_key; }

private:
    Registry& m_registry;
    RegKey m_key = 0;
};

// Open for writing, creating the key when it is missing.
bool OpenOrCreate(Registry& registry, RegKey root, std::u16string_view path, KeyGuard& key) {
    // After a failed open, the slot is cleared so that create_key starts from an empty handle.
    if (registry.open_key(root, path, key.Out()) == platform::ERROR_SUCCESS) return true;
    *key.Out() = 0;
    if (registry.create_key(root, path, key.Out()) == platform::ERROR_SUCCESS) return true;
    *key.Out() = 0;
    return false;
}

}  // namespace

bool RegReadString(Registry& registry, RegKey root, std::u16string_view path, std::u16string_view name,
                   char16_t* buffer, std::uint32_t sizeBytes) {
    // An odd byte count loses its last byte: 9 bytes give a capacity of 4 characters.
    const std::uint32_t capacity = sizeBytes / 2;  // characters, terminating zero included
    if (!buffer || capacity == 0) return false;
    KeyGuard key(registry);
    if (registry.open_key(root, path, key.Out()) != platform::ERROR_SUCCESS) return false;
    // Reading into a scratch vector rather than `buffer` keeps the caller's buffer untouched on
    // every failing path.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(capacity) * 2);
    std::uint32_t type = platform::REG_NONE;
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    if (registry.query_value(key.Get(), name, &type, bytes.data(), &size) != platform::ERROR_SUCCESS) return false;
    // Only text: the bytes of another type would be read as characters with no end.
    if (type != platform::REG_SZ) return false;
    // The stored text ends at its first zero or with the value; an odd last byte is no character.
    std::uint32_t length = 0;
    // Halving drops an odd trailing byte.
    const std::uint32_t units = size / 2;
    while (length < units && (bytes[2 * length] | bytes[2 * length + 1]) != 0) ++length;
    // With a capacity of 4, an unterminated stored "ABCD" gives length 4 and is refused.
    if (length >= capacity) return false;  // no room for the terminating zero: the value does not fit
    for (std::uint32_t i = 0; i < length; ++i)
        buffer[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    buffer[length] = 0;
    return true;
}

void RegReadDword(Registry& registry, RegKey root, std::u16string_view path, std::u16string_view name,
                  std::uint32_t* out, std::uint32_t fallback) {
    if (!out) return;
    *out = fallback;
    KeyGuard key(registry);
    if (registry.open_key(root, path, key.Out()) != platform::ERROR_SUCCESS) return;
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    // A null type pointer accepts any type. A 2-byte value fails the size check and leaves the
    // fallback in place.
    if (registry.query_value(key.Get(), name, nullptr, bytes, &size) != platform::ERROR_SUCCESS || size != 4) return;
    *out = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool RegWriteString(Registry& registry, RegKey root, std::u16string_view path, std::u16string_view name,
                    std::u16string_view text) {
    KeyGuard key(registry);
    if (!OpenOrCreate(registry, root, path, key)) return false;
    return registry.set_string(key.Get(), name, text) == platform::ERROR_SUCCESS;
}

bool RegWriteDword(Registry& registry, RegKey root, std::u16string_view path, std::u16string_view name,
                   std::uint32_t value) {
    KeyGuard key(registry);
    if (!OpenOrCreate(registry, root, path, key)) return false;
    return registry.set_dword(key.Get(), name, value) == platform::ERROR_SUCCESS;
}

bool RegCreateWriteString(Registry& registry, RegKey root, std::u16string_view path, std::u16string_view name,
                          std::u16string_view text) {
    KeyGuard key(registry);
    // A failed create leaves the slot at 0, so the guard closes nothing.
    if (registry.create_key(root, path, key.Out()) != platform::ERROR_SUCCESS) {
        *key.Out() = 0;
        return false;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    // Each unit is stored low byte first: u'A' gives 41 00. No zero is appended, so the value size
    // is twice the text length.
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return registry.set_value(key.Get(), name, platform::REG_SZ, bytes.data(),
                              static_cast<std::uint32_t>(bytes.size())) == platform::ERROR_SUCCESS;
}

std::u16string& StripNonDigits(std::u16string& text) {
    // Only ASCII '0' to '9' survive: "12-34 5" becomes "12345".
    std::erase_if(text, [](char16_t c) { return c < u'0' || c > u'9'; });
    return text;
}

bool WriteBuildStamp(Registry& registry, std::string_view buildDate, std::string_view buildTime) {
    std::u16string stamp = u"[Common] ";
    // The compiler's date and time are ASCII; anything else is not a build stamp's text.
    for (char c : buildDate) stamp.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?');
    stamp += u"  ";
    for (char c : buildTime) stamp.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?');
    // With __DATE__ (11 characters) and __TIME__ (8 characters), the stamp is 9 + 11 + 2 + 8 = 30
    // characters, so the cut only applies to longer inputs.
    if (stamp.size() > kVersionStampMaxLength) stamp.resize(kVersionStampMaxLength);
    return RegCreateWriteString(registry, platform::HKEY_CURRENT_USER, kVersionKeyPath, kVersionValueName, stamp);
}
