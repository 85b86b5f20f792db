// Registry store in an SQLite file: the desktop's registry. Every write (or batch of writes) is one
// transaction, so a program killed at any point keeps everything it wrote before. Names and values reach SQLite
// only as bound parameters; names are kept as their UTF-16 bytes so any name round-trips.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// How the registry file is reached: as the file system lets it be, or as on a file system
// mounted read-only (for trying the program, and testing it, on such a mount where none can be
// made), or as on a disk without a free block (the same, for a disk that is full).
enum class RegistryFileAccess { as_is, read_only_mount, full_disk };

class SqliteRegistryStore : public RegistryStore {
public:
    // Opens or creates the file (its folder must exist). Null with `*error` set when it cannot
    // be opened as an SQLite file, or when it holds no registry and none can be written into it. A
    // file that opens but can only be read (a read-only file or file system), refuses the start's
    // first write (a full disk), is damaged, holds other tables than a registry's or a newer
    // layout is only read: problem() says why, and every write is refused (ERROR_CANTWRITE), so
    // the file keeps what it holds. The file is checked whole (its pages, and every index against
    // its table) before anything is read or written: a registry whose indexes alone disagree with
    // their tables has them rebuilt and is written as before, which repair() says.
    static std::unique_ptr<SqliteRegistryStore> open(const std::filesystem::path& file, std::string* error,
                                                     RegistryFileAccess access = RegistryFileAccess::as_is);
    ~SqliteRegistryStore() override;
    SqliteRegistryStore(const SqliteRegistryStore&) = delete;
    SqliteRegistryStore& operator=(const SqliteRegistryStore&) = delete;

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
    // One statement over the key and its direct subkeys.
    RegResult key_values(RegKey root, const std::u16string& path, std::vector<RegistryKeyValues>* out) override;
    // One count over the index of parents.
    RegResult subkey_count(RegKey root, const std::u16string& path, uint32_t* count) override;
    // One count over the key's values.
    RegResult value_count(RegKey root, const std::u16string& path, uint32_t* count) override;
    RegResult begin_batch() override;
    RegResult end_batch(bool keep) override;
    std::string write_failure() const override { return write_failure_; }

    // Why the file is only read; empty when it is written.
    const std::string& problem() const { return problem_; }
    // What damage the start found and mended, in one line; empty when it mended none.
    const std::string& repair() const { return repair_; }

private:
    explicit SqliteRegistryStore(sqlite3* db) : db_(db) {}
    bool exec(const char* sql);
    // Keeps SQLite's reason for a refused write; false.
    bool failed_write();
    // Row id of a key, 0 when missing, -1 on a storage failure.
    int64_t key_id(RegKey root, const std::u16string& folded_path);
    bool insert_key(RegKey root, const std::u16string& path, const std::u16string& folded, int64_t* id);
    bool begin();
    bool commit();
    void rollback();

    sqlite3* db_ = nullptr;
    // Inside a batch each write is a savepoint of the batch's transaction.
    bool in_batch_ = false;
    std::string problem_;
    std::string repair_;
    std::string write_failure_;
};

// The desktop registry file: $XDG_DATA_HOME/tramwise/registry.sqlite, or
// ~/.local/share/tramwise/registry.sqlite when XDG_DATA_HOME is unset or not absolute. Creates
// the folder. Empty with `*error` set when neither location can be found or made.
std::filesystem::path default_registry_file(std::string* error);

}  // namespace platform
