// The desktop registry file itself, as damage, another program or an older version may have left
// it: the input is written as the SQLite file, opened as the program opens it and, when the store
// accepts it, every start-up reader runs over it and one value is written back. Opening may
// refuse the file; nothing may crash, hang or over-read.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_sqlite.h"
#include "support/startup_readers.h"

namespace {

void remove_files(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("lumiq-fuzz-registry-" + std::to_string(::getpid()) + ".sqlite");
    remove_files(file);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    if (auto store = platform::SqliteRegistryStore::open(file, &error)) {
        platform::Registry registry(*store, nullptr);
        run_startup_readers(registry);
        platform::RegKey key = 0;
        if (registry.create_key(platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, &key) == platform::ERROR_SUCCESS) {
            registry.set_dword(key, u"fuzz", 3);
            registry.close_key(key);
        }
    }
    remove_files(file);
    return 0;
}
