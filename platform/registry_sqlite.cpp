#include "platform/registry_sqlite.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

namespace {

// Names travel as UTF-16LE bytes: exact for every name, unpaired surrogates included.
std::string to_bytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::u16string from_bytes(const void* data, int size) {
    std::u16string text;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text;
}

std::u16string parent_of(const std::u16string& path) {
    const size_t cut = path.rfind(u'\\');
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

std::u16string last_component(const std::u16string& path) {
    const size_t cut = path.rfind(u'\\');
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// One prepared statement, finalised on every path out.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t value) {
        if (ok_) ok_ = sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
        return *this;
    }
    // An empty blob is bound as a zero-length blob, never as NULL.
    Statement& bind(int index, const std::string& bytes) {
        if (!ok_) return *this;
        if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
            ok_ = false;
            return *this;
        }
        ok_ = (bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                             : sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                                                 SQLITE_TRANSIENT)) == SQLITE_OK;
        return *this;
    }
    Statement& bind(int index, const std::vector<uint8_t>& bytes) {
        return bind(index, std::string(bytes.begin(), bytes.end()));
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    bool run() { return step() == SQLITE_DONE; }

    int64_t column_int(int column) { return sqlite3_column_int64(stmt_, column); }
    sqlite3_stmt* get() { return stmt_; }
    std::u16string column_name(int column) {
        return from_bytes(sqlite3_column_blob(stmt_, column), sqlite3_column_bytes(stmt_, column));
    }
    std::vector<uint8_t> column_bytes(int column) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        const int size = sqlite3_column_bytes(stmt_, column);
        return data == nullptr || size <= 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_key("
    " id INTEGER PRIMARY KEY,"
    " root INTEGER NOT NULL,"
    " parent BLOB,"  // folded path of the parent; NULL for a root's own record
    " folded BLOB NOT NULL,"
    " name BLOB NOT NULL,"
    " UNIQUE(root, folded));"
    "CREATE INDEX IF NOT EXISTS reg_key_parent ON reg_key(root, parent);"
    "CREATE TABLE IF NOT EXISTS reg_value("
    " key_id INTEGER NOT NULL,"
    " folded BLOB NOT NULL,"
    " name BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key_id, folded));";

// Files written by this layout carry user_version 1; a newer layout is not touched.
constexpr int kSchemaVersion = 1;

// A file system mounted read-only, over SQLite's own file layer. The kernel refuses there every
// open for writing (EROFS), whereupon SQLite's file layer opens the database for reading only, so
// the connection is read-only; a file that does not exist cannot be made, nor one deleted. Files
// SQLite keeps elsewhere (its temporary files) are reached as they are.
constexpr char kReadOnlyMountVfs[] = "tramwise-read-only-mount";
sqlite3_vfs* g_file_layer = nullptr;

constexpr int kFilesOnTheMount =
    SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;

int read_only_mount_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    if ((flags & kFilesOnTheMount) != 0 && (flags & SQLITE_OPEN_READWRITE) != 0) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    return g_file_layer->xOpen(g_file_layer, name, file, flags, out_flags);
}

int read_only_mount_delete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

int read_only_mount_access(sqlite3_vfs*, const char* name, int flags, int* result) {
    if (flags == SQLITE_ACCESS_READWRITE) {
        *result = 0;
        return SQLITE_OK;
    }
    return g_file_layer->xAccess(g_file_layer, name, flags, result);
}

// The name of the read-only mount's file layer, registered on first use; null when it cannot be.
const char* read_only_mount_vfs() {
    static const bool registered = [] {
        g_file_layer = sqlite3_vfs_find(nullptr);
        if (g_file_layer == nullptr) return false;
        static sqlite3_vfs mount = *g_file_layer;
        mount.pNext = nullptr;
        mount.zName = kReadOnlyMountVfs;
        mount.xOpen = read_only_mount_open;
        mount.xDelete = read_only_mount_delete;
        mount.xAccess = read_only_mount_access;
        return sqlite3_vfs_register(&mount, 0) == SQLITE_OK;
    }();
    return registered ? kReadOnlyMountVfs : nullptr;
}

// A disk without a free block, over SQLite's own file layer: a write inside what a file holds
// goes through (the blocks are the file's), one that would make a file longer fails as the kernel
// fails it (ENOSPC, which SQLite reports as SQLITE_FULL). So a transaction fails at its journal,
// which starts empty, and the registry file keeps what it holds. Files SQLite keeps elsewhere (its
// temporary files) are written as they are.
constexpr char kFullDiskVfs[] = "tramwise-full-disk";
sqlite3_vfs* g_full_disk_base = nullptr;

struct FullDiskFile {
    sqlite3_file base;
    sqlite3_file* real;  // SQLite's own file, in the same block just after this record
    bool on_disk;        // one of the files beside the registry's
};

sqlite3_file* real_file(sqlite3_file* file) { return reinterpret_cast<FullDiskFile*>(file)->real; }

int full_disk_close(sqlite3_file* f) { return real_file(f)->pMethods->xClose(real_file(f)); }
int full_disk_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return real_file(f)->pMethods->xRead(real_file(f), out, amount, offset);
}
int full_disk_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    sqlite3_int64 size = 0;
    if (reinterpret_cast<FullDiskFile*>(f)->on_disk) {
        const int rc = real_file(f)->pMethods->xFileSize(real_file(f), &size);
        if (rc != SQLITE_OK) return rc;
        if (offset + amount > size) return SQLITE_FULL;
    }
    return real_file(f)->pMethods->xWrite(real_file(f), data, amount, offset);
}
int full_disk_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real_file(f)->pMethods->xTruncate(real_file(f), size);
}
int full_disk_sync(sqlite3_file* f, int flags) { return real_file(f)->pMethods->xSync(real_file(f), flags); }
int full_disk_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_file(f)->pMethods->xFileSize(real_file(f), size);
}
int full_disk_lock(sqlite3_file* f, int level) { return real_file(f)->pMethods->xLock(real_file(f), level); }
int full_disk_unlock(sqlite3_file* f, int level) { return real_file(f)->pMethods->xUnlock(real_file(f), level); }
int full_disk_check_lock(sqlite3_file* f, int* out) {
    return real_file(f)->pMethods->xCheckReservedLock(real_file(f), out);
}
int full_disk_control(sqlite3_file* f, int op, void* arg) {
    return real_file(f)->pMethods->xFileControl(real_file(f), op, arg);
}
int full_disk_sector(sqlite3_file* f) { return real_file(f)->pMethods->xSectorSize(real_file(f)); }
int full_disk_characteristics(sqlite3_file* f) { return real_file(f)->pMethods->xDeviceCharacteristics(real_file(f)); }

// Version 1: no shared memory (the registry keeps its journal beside the file, never a WAL) and no
// memory mapping, whose writes would pass the check.
const sqlite3_io_methods kFullDiskMethods = {
    1,
    full_disk_close,
    full_disk_read,
    full_disk_write,
    full_disk_truncate,
    full_disk_sync,
    full_disk_size,
    full_disk_lock,
    full_disk_unlock,
    full_disk_check_lock,
    full_disk_control,
    full_disk_sector,
    full_disk_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int full_disk_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapper = reinterpret_cast<FullDiskFile*>(file);
    wrapper->base.pMethods = nullptr;
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->on_disk = (flags & kFilesOnTheMount) != 0;
    const int rc = g_full_disk_base->xOpen(g_full_disk_base, name, wrapper->real, flags, out_flags);
    if (rc == SQLITE_OK && wrapper->real->pMethods != nullptr) wrapper->base.pMethods = &kFullDiskMethods;
    return rc;
}

// The name of the full disk's file layer, registered on first use; null when it cannot be.
const char* full_disk_vfs() {
    static const bool registered = [] {
        g_full_disk_base = sqlite3_vfs_find(nullptr);
        if (g_full_disk_base == nullptr) return false;
        static sqlite3_vfs disk = *g_full_disk_base;
        disk.pNext = nullptr;
        disk.zName = kFullDiskVfs;
        disk.szOsFile = static_cast<int>(sizeof(FullDiskFile)) + g_full_disk_base->szOsFile;
        disk.xOpen = full_disk_open;
        return sqlite3_vfs_register(&disk, 0) == SQLITE_OK;
    }();
    return registered ? kFullDiskVfs : nullptr;
}

// The first finding of an integrity report, on one line. SQLite heads the findings of each
// database with a line of its own ("*** in database main ***"), which says nothing of the damage.
std::string first_finding(std::string_view report) {
    while (!report.empty()) {
        const std::size_t end = report.find_first_of("\r\n");
        const std::string_view line = report.substr(0, end);
        const bool heading = line.size() >= 6 && line.substr(0, 3) == "***" && line.substr(line.size() - 3) == "***";
        if (!heading && !line.empty()) return std::string(line);
        if (end == std::string_view::npos) break;
        report.remove_prefix(end + 1);
    }
    return "unreadable";
}

// What a check pragma of the file finds: empty when it answers "ok", else its first finding (or
// why it could not run).
std::string integrity_finding(sqlite3* db, const char* pragma) {
    Statement query(db, pragma);
    if (query.step() != SQLITE_ROW) return sqlite3_errmsg(db);
    const unsigned char* text = sqlite3_column_text(query.get(), 0);
    if (text != nullptr && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0) return {};
    return text != nullptr ? first_finding(reinterpret_cast<const char*>(text)) : "unreadable";
}

}  // namespace

std::unique_ptr<SqliteRegistryStore> SqliteRegistryStore::open(const std::filesystem::path& file, std::string* error,
                                                               RegistryFileAccess access) {
    const char* layer = nullptr;
    if (access == RegistryFileAccess::read_only_mount && (layer = read_only_mount_vfs()) == nullptr) {
        if (error != nullptr) *error = "no read-only file layer";
        return nullptr;
    }
    if (access == RegistryFileAccess::full_disk && (layer = full_disk_vfs()) == nullptr) {
        if (error != nullptr) *error = "no full-disk file layer";
        return nullptr;
    }
    sqlite3* db = nullptr;
    // A file that can only be read (a read-only file or file system) opens all the same, for
    // reading only: SQLite's file layer falls back to that when the file refuses writing.
    const int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, layer);
    if (rc != SQLITE_OK) {
        if (error != nullptr) *error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteRegistryStore> store(new SqliteRegistryStore(db));
    sqlite3_busy_timeout(db, 5000);
    int version = -1;
    {
        Statement query(db, "PRAGMA user_version;");
        if (query.step() == SQLITE_ROW) version = static_cast<int>(query.column_int(0));
    }
    if (version < 0) {
        if (error != nullptr) *error = std::string("not a registry file: ") + sqlite3_errmsg(db);
        return nullptr;
    }
    // Tables of another program: a file that merely has our name is not ours to change.
    int64_t foreign = 0;
    {
        Statement query(db,
                        "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                        " AND name NOT IN ('reg_key', 'reg_value');");
        if (query.step() == SQLITE_ROW) foreign = query.column_int(0);
    }
    // The full check: besides the pages and their records, every index against its table. The
    // quick check alone passes an index that has lost a row, and a registry read through such an
    // index takes writes it cannot give back (a set alarm that is then nowhere to be found).
    std::string damage = integrity_finding(db, "PRAGMA integrity_check(1);");
    // Damage the quick check does not see lies in the indexes alone, which are made from their
    // tables: rebuilt and checked again in one transaction, kept only when the file then checks
    // out whole, so a file that stays damaged is left as it was.
    if (!damage.empty() && version <= kSchemaVersion && foreign == 0 && sqlite3_db_readonly(db, "main") == 0 &&
        integrity_finding(db, "PRAGMA quick_check(1);").empty() && store->exec("BEGIN IMMEDIATE;")) {
        if (store->exec("REINDEX;") && integrity_finding(db, "PRAGMA integrity_check(1);").empty() &&
            store->exec("COMMIT;")) {
            store->repair_ = "the registry file was damaged (" + damage +
                             ") and is repaired: its indexes were "
                             "rebuilt from its tables";
            damage.clear();
        } else {
            store->exec("ROLLBACK;");
        }
    }
    if (version > kSchemaVersion) {
        store->problem_ = "the registry file has a newer layout";
    } else if (foreign > 0) {
        store->problem_ = "the registry file holds tables of another program";
    } else if (!damage.empty()) {
        store->problem_ = "the registry file is damaged (" + damage + ")";
    } else if (sqlite3_db_readonly(db, "main") == 1) {
        // Read as it is: the layout cannot be brought up to date, and nothing is written.
        store->problem_ = "the registry file can only be read (a read-only file or file system)";
    } else if (!store->exec("PRAGMA synchronous=FULL;") || !store->exec(kSchema) ||
               !store->exec("PRAGMA user_version=1;")) {
        // The layout's writes are the start's first: a file that refuses them (a full disk) is
        // still read when it holds a registry, so its settings, recent searches and alarms are
        // there for the run; only a file with nothing to read is given up.
        const std::string why = sqlite3_errmsg(db);
        int64_t tables = 0;
        {
            Statement query(db,
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                            " AND name IN ('reg_key', 'reg_value');");
            if (query.step() == SQLITE_ROW) tables = query.column_int(0);
        }
        if (tables != 2) {
            if (error != nullptr) *error = why;
            return nullptr;
        }
        store->problem_ = "the registry file cannot be written (" + why + ")";
    }
    if (!store->problem_.empty()) {
        store->write_failure_ = store->problem_;
        if (error != nullptr) *error = store->problem_;
    }
    return store;
}

SqliteRegistryStore::~SqliteRegistryStore() { sqlite3_close(db_); }

bool SqliteRegistryStore::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteRegistryStore::failed_write() {
    if (problem_.empty()) write_failure_ = sqlite3_errmsg(db_);
    return false;
}

bool SqliteRegistryStore::begin() {
    if (!problem_.empty()) return false;
    // SQLite may take back the whole transaction on its own (a full disk): a write of the batch
    // then would begin a transaction of its own and be kept alone, outside the unit. (The write
    // that failed gave the reason.)
    if (in_batch_ && sqlite3_get_autocommit(db_) != 0) return false;
    return exec(in_batch_ ? "SAVEPOINT reg_write;" : "BEGIN IMMEDIATE;") || failed_write();
}

bool SqliteRegistryStore::commit() {
    if (exec(in_batch_ ? "RELEASE reg_write;" : "COMMIT;")) return true;
    failed_write();
    rollback();
    return false;
}

void SqliteRegistryStore::rollback() {
    // A failed write inside a batch takes back only itself; the batch decides about the rest.
    if (in_batch_) {
        exec("ROLLBACK TO reg_write;");
        exec("RELEASE reg_write;");
    } else {
        exec("ROLLBACK;");
    }
}

RegResult SqliteRegistryStore::begin_batch() {
    if (in_batch_) return ERROR_INVALID_PARAMETER;
    if (!problem_.empty() || !exec("BEGIN IMMEDIATE;")) {
        failed_write();
        return ERROR_CANTWRITE;
    }
    in_batch_ = true;
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::end_batch(bool keep) {
    if (!in_batch_) return ERROR_INVALID_PARAMETER;
    in_batch_ = false;
    if (keep && exec("COMMIT;")) return ERROR_SUCCESS;
    if (keep) failed_write();
    exec("ROLLBACK;");
    return keep ? ERROR_CANTWRITE : ERROR_SUCCESS;
}

int64_t SqliteRegistryStore::key_id(RegKey root, const std::u16string& folded_path) {
    Statement query(db_, "SELECT id FROM reg_key WHERE root = ?1 AND folded = ?2;");
    query.bind(1, static_cast<int64_t>(root)).bind(2, to_bytes(folded_path));
    const int rc = query.step();
    if (rc == SQLITE_ROW) return query.column_int(0);
    return rc == SQLITE_DONE ? 0 : -1;
}

bool SqliteRegistryStore::insert_key(RegKey root, const std::u16string& path, const std::u16string& folded,
                                     int64_t* id) {
    Statement insert(db_, "INSERT INTO reg_key(root, parent, folded, name) VALUES(?1, ?2, ?3, ?4);");
    insert.bind(1, static_cast<int64_t>(root)).bind(3, to_bytes(folded)).bind(4, to_bytes(last_component(path)));
    // The root's own record (holding values set directly on a root) has no parent.
    if (!folded.empty()) insert.bind(2, to_bytes(parent_of(folded)));
    if (!insert.run()) return false;
    *id = sqlite3_last_insert_rowid(db_);
    return true;
}

RegResult SqliteRegistryStore::key_exists(RegKey root, const std::u16string& path, bool* exists) {
    if (path.empty()) {
        *exists = true;
        return ERROR_SUCCESS;
    }
    const int64_t id = key_id(root, registry_fold(path));
    if (id < 0) return ERROR_CANTREAD;
    *exists = id > 0;
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::create_key(RegKey root, const std::u16string& path, bool* created) {
    *created = false;
    if (!begin()) return ERROR_CANTWRITE;
    size_t pos = 0;
    for (;;) {
        const size_t end = path.find(u'\\', pos);
        const std::u16string prefix = path.substr(0, end);
        const std::u16string folded = registry_fold(prefix);
        const int64_t id = key_id(root, folded);
        int64_t new_id = 0;
        if (id < 0 || (id == 0 && !insert_key(root, prefix, folded, &new_id))) {
            failed_write();
            rollback();
            return ERROR_CANTWRITE;
        }
        if (end == std::u16string::npos) {
            *created = id == 0;
            break;
        }
        pos = end + 1;
    }
    if (!commit()) {
        *created = false;
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::delete_key(RegKey root, const std::u16string& path) {
    const std::u16string folded = registry_fold(path);
    const std::string exact = to_bytes(folded);
    const std::string prefix = to_bytes(folded + u'\\');
    const int64_t id = key_id(root, folded);
    if (id < 0) return ERROR_CANTREAD;
    if (id == 0) return ERROR_FILE_NOT_FOUND;
    if (!begin()) return ERROR_CANTWRITE;
    // The subtree: the key itself and every key whose folded path starts with "key\".
    Statement values(db_,
                     "DELETE FROM reg_value WHERE key_id IN (SELECT id FROM reg_key WHERE root = ?1 AND"
                     " (folded = ?2 OR substr(folded, 1, ?3) = ?4));");
    values.bind(1, static_cast<int64_t>(root))
        .bind(2, exact)
        .bind(3, static_cast<int64_t>(prefix.size()))
        .bind(4, prefix);
    Statement keys(db_, "DELETE FROM reg_key WHERE root = ?1 AND (folded = ?2 OR substr(folded, 1, ?3) = ?4);");
    keys.bind(1, static_cast<int64_t>(root))
        .bind(2, exact)
        .bind(3, static_cast<int64_t>(prefix.size()))
        .bind(4, prefix);
    if (!values.run() || !keys.run()) {
        failed_write();
        rollback();
        return ERROR_CANTWRITE;
    }
    return commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

RegResult SqliteRegistryStore::get_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                         RegistryValue* value) {
    Statement query(db_,
                    "SELECT v.type, v.data FROM reg_value v JOIN reg_key k ON v.key_id = k.id"
                    " WHERE k.root = ?1 AND k.folded = ?2 AND v.folded = ?3;");
    query.bind(1, static_cast<int64_t>(root))
        .bind(2, to_bytes(registry_fold(path)))
        .bind(3, to_bytes(registry_fold(name)));
    const int rc = query.step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ERROR_CANTREAD;
    value->type = static_cast<uint32_t>(query.column_int(0));
    value->data = query.column_bytes(1);
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::set_value(RegKey root, const std::u16string& path, const std::u16string& name,
                                         const RegistryValue& value) {
    const std::u16string folded_path = registry_fold(path);
    if (!begin()) return ERROR_CANTWRITE;
    int64_t id = key_id(root, folded_path);
    if (id == 0 && path.empty() && !insert_key(root, path, folded_path, &id)) id = -1;
    if (id <= 0) {
        if (id < 0) failed_write();
        rollback();
        return id == 0 ? ERROR_KEY_DELETED : ERROR_CANTWRITE;
    }
    Statement upsert(db_,
                     "INSERT INTO reg_value(key_id, folded, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                     " ON CONFLICT(key_id, folded) DO UPDATE SET type = excluded.type, data = excluded.data;");
    upsert.bind(1, id)
        .bind(2, to_bytes(registry_fold(name)))
        .bind(3, to_bytes(name))
        .bind(4, static_cast<int64_t>(value.type))
        .bind(5, value.data);
    if (!upsert.run()) {
        failed_write();
        rollback();
        return ERROR_CANTWRITE;
    }
    return commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

RegResult SqliteRegistryStore::delete_value(RegKey root, const std::u16string& path, const std::u16string& name) {
    const int64_t id = key_id(root, registry_fold(path));
    if (id < 0) return ERROR_CANTREAD;
    if (id == 0) return ERROR_FILE_NOT_FOUND;
    if (!begin()) return ERROR_CANTWRITE;
    Statement remove(db_, "DELETE FROM reg_value WHERE key_id = ?1 AND folded = ?2;");
    remove.bind(1, id).bind(2, to_bytes(registry_fold(name)));
    if (!remove.run()) {
        failed_write();
        rollback();
        return ERROR_CANTWRITE;
    }
    const bool removed = sqlite3_changes(db_) > 0;
    if (!commit()) return ERROR_CANTWRITE;
    return removed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

RegResult SqliteRegistryStore::subkey_at(RegKey root, const std::u16string& path, uint32_t index,
                                         std::u16string* name) {
    Statement query(db_, "SELECT name FROM reg_key WHERE root = ?1 AND parent = ?2 ORDER BY id LIMIT 1 OFFSET ?3;");
    query.bind(1, static_cast<int64_t>(root))
        .bind(2, to_bytes(registry_fold(path)))
        .bind(3, static_cast<int64_t>(index));
    const int rc = query.step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ERROR_CANTREAD;
    *name = query.column_name(0);
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::value_at(RegKey root, const std::u16string& path, uint32_t index, std::u16string* name,
                                        RegistryValue* value) {
    Statement query(db_,
                    "SELECT v.name, v.type, v.data FROM reg_value v JOIN reg_key k ON v.key_id = k.id"
                    " WHERE k.root = ?1 AND k.folded = ?2 ORDER BY v.rowid LIMIT 1 OFFSET ?3;");
    query.bind(1, static_cast<int64_t>(root))
        .bind(2, to_bytes(registry_fold(path)))
        .bind(3, static_cast<int64_t>(index));
    const int rc = query.step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ERROR_CANTREAD;
    *name = query.column_name(0);
    value->type = static_cast<uint32_t>(query.column_int(1));
    value->data = query.column_bytes(2);
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::key_values(RegKey root, const std::u16string& path,
                                          std::vector<RegistryKeyValues>* out) {
    out->clear();
    const std::string folded = to_bytes(registry_fold(path));
    // The key's own row first, then its subkeys in creation order, each with its values in the
    // order they were first written; a key without values comes as one row of NULLs.
    Statement query(db_,
                    "SELECT k.id, k.folded = ?2, k.name, v.name, v.type, v.data FROM reg_key k"
                    " LEFT JOIN reg_value v ON v.key_id = k.id"
                    " WHERE k.root = ?1 AND (k.folded = ?2 OR k.parent = ?2)"
                    " ORDER BY k.folded <> ?2, k.id, v.rowid;");
    query.bind(1, static_cast<int64_t>(root)).bind(2, folded);
    int64_t current = 0;
    bool found = path.empty();
    int rc = SQLITE_ROW;
    while ((rc = query.step()) == SQLITE_ROW) {
        const int64_t id = query.column_int(0);
        const bool self = query.column_int(1) != 0;
        if (self) found = true;
        if (id != current) {
            current = id;
            // A root has no record of its own until a value is set on it.
            if (!self && out->empty()) out->emplace_back();
            out->emplace_back();
            if (!self) out->back().name = query.column_name(2);
        }
        if (sqlite3_column_type(query.get(), 3) == SQLITE_NULL) continue;
        RegistryValue value;
        value.type = static_cast<uint32_t>(query.column_int(4));
        value.data = query.column_bytes(5);
        out->back().values.emplace_back(query.column_name(3), std::move(value));
    }
    if (rc != SQLITE_DONE) {
        out->clear();
        return ERROR_CANTREAD;
    }
    if (!found) {
        out->clear();
        return ERROR_FILE_NOT_FOUND;
    }
    if (out->empty()) out->emplace_back();
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::subkey_count(RegKey root, const std::u16string& path, uint32_t* count) {
    const std::u16string folded = registry_fold(path);
    if (!path.empty()) {
        const int64_t id = key_id(root, folded);
        if (id < 0) return ERROR_CANTREAD;
        if (id == 0) return ERROR_FILE_NOT_FOUND;
    }
    Statement query(db_, "SELECT count(*) FROM reg_key WHERE root = ?1 AND parent = ?2;");
    query.bind(1, static_cast<int64_t>(root)).bind(2, to_bytes(folded));
    if (query.step() != SQLITE_ROW) return ERROR_CANTREAD;
    const int64_t found = query.column_int(0);
    *count = found > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(found);
    return ERROR_SUCCESS;
}

RegResult SqliteRegistryStore::value_count(RegKey root, const std::u16string& path, uint32_t* count) {
    const int64_t id = key_id(root, registry_fold(path));
    if (id < 0) return ERROR_CANTREAD;
    if (id == 0) {
        // A root without a record of its own holds no values yet.
        if (!path.empty()) return ERROR_FILE_NOT_FOUND;
        *count = 0;
        return ERROR_SUCCESS;
    }
    Statement query(db_, "SELECT count(*) FROM reg_value WHERE key_id = ?1;");
    query.bind(1, id);
    if (query.step() != SQLITE_ROW) return ERROR_CANTREAD;
    const int64_t found = query.column_int(0);
    *count = found > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(found);
    return ERROR_SUCCESS;
}

std::filesystem::path default_registry_file(std::string* error) {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The base-directory rules ignore a relative XDG_DATA_HOME.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            if (error != nullptr) *error = "neither XDG_DATA_HOME nor HOME names an absolute folder";
            return {};
        }
        base = std::filesystem::path(home) / ".local" / "share";
    }
    const std::filesystem::path folder = base / "tramwise";
    if (!make_folder(folder, error)) return {};
    return folder / "registry.sqlite";
}

}  // namespace platform
