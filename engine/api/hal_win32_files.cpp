// CLumiqHalWin32's files, data files and device text. Content files are names inside the content
// folder (the program's folder) and data files names inside the data folder: a name that could
// leave its folder (absolute, a drive letter, "..", a backslash trick) is refused, never rewritten.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/hal_win32_state.h"
#include "api/host_text_device.h"
#include "lumiq/codepage.h"
#include "lumiq/hal_win32.h"
#include "platform/files.h"
#include "player/host_shims.h"
#include "platform/platform.h"
#include "platform/utf.h"

namespace {

// Longest data-file name, as a path of the device allows.
constexpr int32_t kMaxDataFileName = 259;
constexpr char16_t kDataSuffix[] = u".dat";

// The store that content keeps in its data folder (shared objects, "file://" variables): at most
// this many data files and this many bytes of them, so that content saving under fresh names or
// ever larger data in a loop cannot fill the disk; the program's settings (a few switches) take well
// under a kilobyte.
constexpr uintmax_t kMaxDataFiles = 128;
constexpr uintmax_t kMaxDataBytes = uintmax_t{1} << 20;

platform::File* file_of(void* handle) { return static_cast<platform::File*>(handle); }

constexpr char16_t kStagingSuffix[] = u".new";

// Counts the folder's data files and their bytes; false when the folder cannot be listed. A save
// writes "NAME.dat.new" and renames it over "NAME.dat": one the walk meets was left by a run that
// ended between the two (nothing of this run's is in flight before its first count), so it is
// removed rather than left outside the bound's count for good; the data file it was to replace
// still holds what was stored.
bool CountDataStore(const std::filesystem::path& folder, uintmax_t* files, uintmax_t* bytes) {
    *files = 0;
    *bytes = 0;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return false;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) return false;
        std::error_code ignored;
        const std::filesystem::path& path = it->path();
        if (path.extension() == kStagingSuffix && path.stem().extension() == kDataSuffix) {
            std::filesystem::remove(path, ignored);
            continue;
        }
        if (path.extension() != kDataSuffix || !it->is_regular_file(ignored)) continue;
        const uintmax_t length = it->file_size(ignored);
        *files += 1;
        *bytes += ignored ? 0 : length;
    }
    return true;
}

// The text of the data file a key names (without the suffix), or nothing when it names none.
std::optional<std::u16string> DataFileText(const char* key, _lqHALFileDataType type) {
    if (key == nullptr) return std::nullopt;
    // A shared object's key is the movie's base name, "_" and the object's name: the text after
    // the first "_" names its file, so content files of one base name share their data (a key
    // without "_", of localPath "/", names itself). A "file://" variable's or a download's key is
    // the name content gave, kept whole: cut, two names that differ only before their first "_"
    // would share one file, and the second download would be refused as already stored. "_" is
    // never a trail byte of a code page 949 character, so the cut never splits one.
    const char* underscore = type == LQ_DATA_SHARED_OBJECT ? std::strchr(key, '_') : nullptr;
    const char* base = underscore != nullptr ? underscore + 1 : key;
    const size_t length = std::strlen(base);
    if (length == 0 || length > static_cast<size_t>(kMaxDataFileName) * 2) return std::nullopt;
    // Each name has a file of its own: the conversion drops bytes that are no character of the code
    // page, and a name that loses any would share the file of the name without them.
    std::u16string text(length, u'\0');
    const int n = MultiByte2WideChar(base, static_cast<int>(length), text.data(), static_cast<int>(length) + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::string back(2 * text.size() + 1, '\0');
    const int m =
        WideChar2MultiByte(text.data(), static_cast<int>(text.size()), back.data(), static_cast<int>(back.size()));
    if (text.empty() ||
        std::string_view(back.data(), m > 0 ? static_cast<size_t>(m) : 0) != std::string_view(base, length)) {
        return std::nullopt;
    }
    return text;
}

// The text plus the suffix into `name`; false when the text names no file of the folder.
bool PutDataFileName(std::u16string_view text, char16_t* name, int32_t capacity) {
    if (text.empty() || text.find_first_of(u"\\/:") != std::u16string_view::npos ||
        text.find(u"..") != std::u16string_view::npos) {
        return false;
    }
    const size_t suffix = sizeof(kDataSuffix) / sizeof(char16_t) - 1;
    if (text.size() > static_cast<size_t>(kMaxDataFileName) ||
        text.size() + suffix + 1 > static_cast<size_t>(capacity)) {
        return false;
    }
    std::u16string full(text);
    full += kDataSuffix;
    std::char_traits<char16_t>::copy(name, full.c_str(), full.size() + 1);
    return true;
}

// The file the same key named before each key had a file of its own, where a stored name is still
// read from while its own file is absent. False when that is the key's own name or names no file.
bool LegacyDataFileName(const char* key, _lqHALFileDataType type, char16_t* name, int32_t capacity) {
    if (name == nullptr || capacity <= 0) return false;
    name[0] = 0;
    const std::optional<std::u16string> text = DataFileText(key, type);
    if (!text) return false;
    // Content of version 6 and later told the store its names in UTF-8, and the files were named by
    // reading those bytes as code page text (dropping what does not read): "한" named no file, and
    // "한_글" and "_글" both "_" and a hanja. Such files are still found under a name that reads so.
    const std::string utf8 = platform::utf16_to_utf8(*text);
    std::u16string misread(utf8.size(), u'\0');
    const int n = MultiByte2WideChar(utf8.data(), static_cast<int>(utf8.size()), misread.data(),
                                     static_cast<int>(utf8.size()) + 1);
    misread.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return misread != *text && PutDataFileName(misread, name, capacity);
}

}  // namespace

bool CLumiqHalWin32::DataFileName(const char* key, char16_t* name, int32_t capacity) {
    return DataFileName(key, LQ_DATA_SHARED_OBJECT, name, capacity);
}

bool CLumiqHalWin32::DataFileName(const char* key, _lqHALFileDataType type, char16_t* name, int32_t capacity) {
    if (key == nullptr || name == nullptr || capacity <= 0) return false;
    name[0] = 0;
    const std::optional<std::u16string> text = DataFileText(key, type);
    if (!text) return false;
    return PutDataFileName(*text, name, capacity);
}

void* CLumiqHalWin32::file_open(_lqString* path, _lqHALFileOpenMode mode) {
    if (path == nullptr || m_platform.files == nullptr) return nullptr;
    const std::optional<std::filesystem::path> resolved = m_platform.files->resolve_content_path(host_text_utf16(path));
    if (!resolved) return nullptr;
    // The name is checked as written above; a symbolic link inside the folder may still lead out
    // of it, which opening inside the folder's real path refuses.
    const std::filesystem::path& folder = m_platform.files->program_folder();
    auto* file = new platform::File;
    if (!file->open_inside(folder, resolved->lexically_relative(folder),
                           mode == LQ_FILE_WRITE ? platform::FileMode::write : platform::FileMode::read)) {
        delete file;
        return nullptr;
    }
    return file;
}

uint32_t CLumiqHalWin32::file_getSize(void* handle) {
    if (handle == nullptr) return 0;
    const int64_t size = file_of(handle)->size();
    file_of(handle)->seek(0, platform::SeekOrigin::end);
    // A size the 32-bit answer cannot carry is no size: the engine sees an empty file rather
    // than a wrapped or all-ones count.
    return size < 0 || size > INT32_MAX ? 0 : static_cast<uint32_t>(size);
}

uint8_t CLumiqHalWin32::file_seek(void* handle, _lqHALFileOrigin origin, int32_t offset) {
    if (handle == nullptr) return 0;
    platform::SeekOrigin from;
    switch (origin) {
        case LQ_FILE_ORIGIN_START:
            from = platform::SeekOrigin::begin;
            break;
        case LQ_FILE_ORIGIN_CURRENT:
            from = platform::SeekOrigin::current;
            break;
        case LQ_FILE_ORIGIN_END:
            from = platform::SeekOrigin::end;
            break;
        default:
            return 0;
    }
    return file_of(handle)->seek(offset, from) >= 0 ? 1 : 0;
}

uint32_t CLumiqHalWin32::file_read(void* handle, uint8_t* buffer, uint32_t count) {
    if (handle == nullptr || buffer == nullptr) return 0;
    const int64_t n = file_of(handle)->read(buffer, count);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// Writes go to the file the host opened for writing inside the content folder. A host that
// opened files for writing but dropped the bytes would leave each such file truncated to nothing.
uint32_t CLumiqHalWin32::file_write(void* handle, const uint8_t* buffer, uint32_t count) {
    if (handle == nullptr || buffer == nullptr) return 0;
    const int64_t n = file_of(handle)->write(buffer, count);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

void CLumiqHalWin32::file_close(void* handle) { delete file_of(handle); }

void CLumiqHalWin32::file_loadData(const char* key, _lqHALFileDataType type, uint8_t** data, int32_t* size) {
    if (size == nullptr || data == nullptr) return;
    char16_t name[kMaxDataFileName + 1];
    if (!DataFileName(key, type, name, kMaxDataFileName + 1)) {
        *size = 0;
        return;
    }
    // A name stored before names had files of their own is read from the file it had then, until
    // it is stored again under its own.
    platform::File file;
    std::error_code absent;
    const std::filesystem::path own(std::u16string{name});
    if (!file.open_inside(m_state->data_folder, own, platform::FileMode::read) &&
        (std::filesystem::exists(std::filesystem::symlink_status(m_state->data_folder / own, absent)) ||
         !LegacyDataFileName(key, type, name, kMaxDataFileName + 1) ||
         !file.open_inside(m_state->data_folder, std::filesystem::path(std::u16string(name)),
                           platform::FileMode::read))) {
        *size = 0;
        return;
    }
    const int64_t length = file.size();
    if (length <= 0 || length > INT32_MAX) {
        *size = 0;
        return;
    }
    auto* buffer = static_cast<uint8_t*>(memory_alloc(static_cast<uint32_t>(length)));
    if (buffer == nullptr) {
        *size = 0;
        return;
    }
    const int64_t read = file.read(buffer, static_cast<size_t>(length));
    if (read <= 0) {
        memory_free(buffer);
        *size = 0;
        return;
    }
    *data = buffer;
    *size = static_cast<int32_t>(read);
}

void CLumiqHalWin32::file_saveData(const char* key, _lqHALFileDataType type, const uint8_t* data, int32_t size) {
    char16_t name[kMaxDataFileName + 1];
    // A blob of no bytes is saved as an empty file (a cleared shared object), whatever its pointer.
    // A key that names no file of the folder is refused, so the script's flush answers false.
    if (size < 0 || (data == nullptr && size != 0) || !DataFileName(key, type, name, kMaxDataFileName + 1)) {
        host_refuse_data_save(GetEngine());
        return;
    }
    const std::filesystem::path target = m_state->data_folder / std::filesystem::path(std::u16string(name));
    // A blob the store has no room for, or that could not be written, is refused: the engine then
    // answers the script's flush false. The file it replaces does not count.
    State::DataStoreTally& tally = m_state->data_tally;
    if (!tally.counted) tally.counted = CountDataStore(m_state->data_folder, &tally.files, &tally.bytes);
    std::error_code replaced_error;
    const bool replaces = std::filesystem::is_regular_file(target, replaced_error);
    // A download never replaces what is stored under its name (nor anything else lying there), nor
    // hides what was stored under the name before names had files of their own.
    std::error_code lies_error;
    char16_t legacy[kMaxDataFileName + 1];
    if (type == LQ_DATA_DOWNLOAD &&
        (replaces || std::filesystem::exists(std::filesystem::symlink_status(target, lies_error)) ||
         (LegacyDataFileName(key, type, legacy, kMaxDataFileName + 1) &&
          std::filesystem::exists(std::filesystem::symlink_status(
              m_state->data_folder / std::filesystem::path(std::u16string(legacy)), lies_error))))) {
        host_refuse_data_save(GetEngine());
        return;
    }
    const uintmax_t replaced = replaces ? std::filesystem::file_size(target, replaced_error) : 0;
    const uintmax_t files = tally.files + (replaces ? 0 : 1);
    const uintmax_t bytes = tally.bytes - std::min(tally.bytes, replaced_error ? 0 : replaced) + uintmax_t(size);
    if (!tally.counted) {
        host_refuse_data_save(GetEngine());
        return;
    }
    if (files > kMaxDataFiles || bytes > kMaxDataBytes) {
        host_refuse_data_save(GetEngine(), HOST_DATA_NO_ROOM);
        return;
    }
    // Written beside the old file and moved over it, so a failed write never loses what was stored.
    // The staging name is made afresh: whatever lies there (a file an interrupted save left, or a
    // link planted to send the bytes elsewhere) is removed, and a name that reappears in between
    // refuses the save rather than being followed.
    std::filesystem::path staging = target;
    staging += kStagingSuffix;
    {
        std::error_code stale;
        std::filesystem::remove(staging, stale);
        platform::File file;
        if (!file.open(staging, platform::FileMode::create_new)) {
            host_refuse_data_save(GetEngine());
            return;
        }
        if (size > 0 && file.write(data, static_cast<size_t>(size)) != size) {
            file.close();
            std::error_code ignored;
            std::filesystem::remove(staging, ignored);
            host_refuse_data_save(GetEngine());
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(staging, target, error);
    if (error) {
        host_refuse_data_save(GetEngine());
        return;
    }
    tally.files = files;
    tally.bytes = bytes;
}

// --- Device text ------------------------------------------------------------------------------------------

void* CLumiqHalWin32::text_createFont(_lqHALTextFontInfo* info) {
    return m_platform.fonts != nullptr ? host_text_create_font(*m_platform.fonts, info) : nullptr;
}

void CLumiqHalWin32::text_deleteFont(void* font) {
    if (m_platform.fonts != nullptr) host_text_delete_font(*m_platform.fonts, font);
}

void CLumiqHalWin32::text_getFontMetrics(void* font, int32_t* ascent, int32_t* descent) {
    if (m_platform.fonts != nullptr) host_text_font_metrics(*m_platform.fonts, font, ascent, descent);
}

int32_t CLumiqHalWin32::text_getTextWidth(void* font, _lqString* text) {
    return m_platform.fonts != nullptr ? host_text_width(*m_platform.fonts, font, text) : 0;
}

void CLumiqHalWin32::text_drawText(_lqHALTextDrawInfo* info) {
    if (m_platform.fonts != nullptr) host_text_draw(*m_platform.fonts, info, m_state->canvas.canvas());
}

void CLumiqHalWin32::text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target) {
    if (m_platform.fonts != nullptr) host_text_draw_canvas(*m_platform.fonts, info, target);
}
