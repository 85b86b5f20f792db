#pragma once

// Ringtone packages of the device: the folders they live in and the built-in package list, the
// order in which the device's own packages are offered. The list is device configuration; its
// first row is the device's default ringtone, which new clock alarms start with.

#include <cstddef>
#include <span>
#include <string>

// One offered ringtone: the package file name and the title shown for it. Both are at most
// kRingtoneTextLimit - 1 characters on the phone.
struct RingtoneEntry {
    std::u16string fileName;
    std::u16string displayName;
};

inline constexpr std::size_t kRingtoneTextLimit = 32;

inline constexpr char16_t kBuiltinRingtoneFolder[] = u"\\Windows\\";
inline constexpr char16_t kStoreRingtoneFolder[] = u"\\Velmar Store\\VELMAR\\Chimefold\\";

struct BuiltinRingtoneRow {
    const char16_t* fileName;
    const char16_t* displayName;
};

std::span<const BuiltinRingtoneRow> BuiltinRingtonePackages();
