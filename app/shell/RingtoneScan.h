#pragma once

// Finding the ringtone packages on this system. The device's two ringtone folders
// (kBuiltinRingtoneFolder, kStoreRingtoneFolder) lie beneath a device root folder given by the
// program (its own folder): "\Windows\" is <root>/Windows and the store's bell folder is
// <root>/Velmar Store/VELMAR/Chimefold. A scan lists only what those folders hold themselves,
// and a device path maps back to a file in them, never elsewhere.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/RingtonePackages.h"

// Scan limits: the built-in folder is only matched against the built-in package list.
inline constexpr int kBuiltinScanLimit = 40;
inline constexpr int kStoreScanLimit = 50;

// The host folder standing for `deviceFolder` (one of the two folders above), else nothing.
std::optional<std::filesystem::path> RingtoneHostFolder(const std::filesystem::path& deviceRoot,
                                                        std::u16string_view deviceFolder);

// A package file name the device could hold and the program can offer: a ".pkg" name (letters
// without case) of at most kRingtoneTextLimit - 1 characters, with no separator, no control
// character and no unpaired surrogate.
bool IsRingtonePackageName(std::u16string_view name);

// Appends the packages of `folder` (found name; display name the found name cut at its first
// '.') to `list` in name order and returns how many were added. As on the phone, the scan stops
// once it has added one entry more than `limit`. Only regular files count: folders, links and
// special files are passed over, as are names IsRingtonePackageName refuses.
int ScanRingtoneFolder(const std::filesystem::path& folder, std::vector<RingtoneEntry>& list, int limit);

// The list the bell and alarm screens offer: the rows of the built-in package list whose file
// the built-in folder holds, in the list's order, then every package of the store folder.
// `builtInCount` receives the number of built-in entries.
std::vector<RingtoneEntry> LoadRingtoneList(const std::filesystem::path& deviceRoot, int* builtInCount);

// The host file for a device path of a ringtone ("\Windows\" or the store folder followed by a
// package name, as CArrivalAlarm::GetRingtonePath builds it); nothing for any other path.
std::optional<std::filesystem::path> RingtoneHostPath(const std::filesystem::path& deviceRoot,
                                                      std::u16string_view devicePath);
