/*
 * Maps the device's two ringtone folders to host folders under a given root and checks package
 * file names. It scans a folder into sorted RingtoneEntry rows and builds the combined list:
 * built-in rows whose files exist, then the store's packages. RingtoneHostPath maps a device path
 * back to a host file using the same name check. Because of that check, a mapped path can only be
 * a direct child of one of the two folders.
 */
#include "app/shell/RingtoneScan.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/utf.h"

namespace {

constexpr std::u16string_view kPackageExtension = u".pkg";

// Only ASCII A–Z are folded. The extension constant is lower case, so folding the name side alone
// is enough: ".PKG" and ".Pkg" match.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

std::optional<std::filesystem::path> RingtoneHostFolder(const std::filesystem::path& deviceRoot,
                                                        std::u16string_view deviceFolder) {
    // Matches the whole device folder text exactly, backslashes and case included.
    if (deviceFolder == kBuiltinRingtoneFolder) return deviceRoot / "Windows";
    if (deviceFolder == kStoreRingtoneFolder) return deviceRoot / "Velmar Store" / "VELMAR" / "Chimefold";
    return std::nullopt;
}

bool IsRingtonePackageName(std::u16string_view name) {
    // The entry's name field holds kRingtoneTextLimit characters with the terminating zero; a
    // longer name cut to fit would name another file.
    if (name.size() <= kPackageExtension.size() || name.size() >= kRingtoneTextLimit) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') return false;
        // A surrogate pair must be complete; ++i steps over its low half, and the pair still
        // counts as two units toward the limit.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    const std::u16string_view extension = name.substr(name.size() - kPackageExtension.size());
    return std::equal(extension.begin(), extension.end(), kPackageExtension.begin(),
                      [](char16_t a, char16_t b) { return FoldAscii(a) == b; });
}

int ScanRingtoneFolder(const std::filesystem::path& folder, std::vector<RingtoneEntry>& list, int limit) {
    std::vector<std::u16string> names;
    std::error_code ec;
    // With error_code overloads, a missing or unreadable folder sets ec and the loop adds nothing
    // instead of throwing.
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // symlink_status: a link named like a package could lead out of the folder.
        std::error_code statusError;
        const std::filesystem::file_status status = it->symlink_status(statusError);
        if (statusError || !std::filesystem::is_regular_file(status)) continue;
        const std::optional<std::u16string> name = [&]() -> std::optional<std::u16string> {
            const std::string utf8 = it->path().filename().string();
            std::u16string utf16 = platform::utf8_to_utf16(utf8);
            // A name that is no valid UTF-8 comes back changed and would not find its file again.
            if (platform::utf16_to_utf8_strict(utf16) != utf8) return std::nullopt;
            return utf16;
        }();
        if (name && IsRingtonePackageName(*name)) names.push_back(*name);
    }
    // Sorting is by UTF-16 unit, so upper case comes before lower case: "Zed.pkg" sorts before
    // "alpha.pkg".
    std::sort(names.begin(), names.end());

    int added = 0;
    for (const std::u16string& name : names) {
        RingtoneEntry entry;
        entry.fileName = name;
        // "Rain.drop.pkg" shows as "Rain". Every accepted name contains the ".pkg" dot, so find
        // always succeeds.
        entry.displayName = name.substr(0, name.find(u'.'));
        list.push_back(std::move(entry));
        ++added;
        // The break comes after counting, so up to limit + 1 entries are appended: 51 for the
        // store folder.
        if (added > limit) break;
    }
    return added;
}

std::vector<RingtoneEntry> LoadRingtoneList(const std::filesystem::path& deviceRoot, int* builtInCount) {
    std::vector<RingtoneEntry> ringtones;
    std::vector<RingtoneEntry> found;
    // Both folder constants are known to RingtoneHostFolder, so the dereference always has a
    // value. This scan only serves as a membership test, and only its first 41 names in sort order
    // are looked at.
    ScanRingtoneFolder(*RingtoneHostFolder(deviceRoot, kBuiltinRingtoneFolder), found, kBuiltinScanLimit);
    for (const BuiltinRingtoneRow& row : BuiltinRingtonePackages()) {
        const bool present = std::any_of(found.begin(), found.end(),
                                         [&](const RingtoneEntry& entry) { return entry.fileName == row.fileName; });
        // Order and titles come from the built-in list. Found files that are not in it are
        // ignored.
        if (present) ringtones.push_back(RingtoneEntry{row.fileName, row.displayName});
    }
    *builtInCount = static_cast<int>(ringtones.size());
    ScanRingtoneFolder(*RingtoneHostFolder(deviceRoot, kStoreRingtoneFolder), ringtones, kStoreScanLimit);
    return ringtones;
}

std::optional<std::filesystem::path> RingtoneHostPath(const std::filesystem::path& deviceRoot,
                                                      std::u16string_view devicePath) {
    for (const std::u16string_view folder :
         {std::u16string_view(kBuiltinRingtoneFolder), std::u16string_view(kStoreRingtoneFolder)}) {
        if (!devicePath.starts_with(folder)) continue;
        const std::u16string_view name = devicePath.substr(folder.size());
        // The rest must be a bare package name: "\Windows\sub\x.pkg" contains a separator and is
        // refused without trying the other folder.
        if (!IsRingtonePackageName(name)) return std::nullopt;
        const std::optional<std::string> utf8 = platform::utf16_to_utf8_strict(name);
        if (!utf8) return std::nullopt;
        return *RingtoneHostFolder(deviceRoot, folder) / *utf8;
    }
    return std::nullopt;
}
