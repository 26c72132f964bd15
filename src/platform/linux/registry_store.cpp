// Registry database files: a pool of SQLite connections per file, WAL journal,
// busy timeout, and a user's file opened with that user's file access.
#include "platform/linux/registry_store.h"

#include <chrono>
#include <sys/fsuid.h>
#include <thread>
#include <unistd.h>

#include "platform/platform_log.h"
#include "platform/platform_paths.h"
#include "platform/user_home.h"

namespace {

constexpr int kSchemaRetryMs = 50;

} // namespace

// While alive, the calling thread's file accesses are checked as the given user
// (fsuid and fsgid; only this thread is affected) and what it creates belongs to
// that user, so that links or permissions in the user's folders can lead it
// nowhere the user could not go.
class CFileAccessAs {
public:
    CFileAccessAs(unsigned uid, unsigned gid) {
        previousGid_ = ::setfsgid(gid);
        previousUid_ = ::setfsuid(uid);
        // Both calls answer the previous value; asking with -1 answers the current one.
        ok_ = static_cast<unsigned>(::setfsuid(static_cast<uid_t>(-1))) == uid &&
              static_cast<unsigned>(::setfsgid(static_cast<gid_t>(-1))) == gid;
        if (!ok_) {
            PlatformLog(1, "[ERROR] registry, cannot act as uid=[%u] gid=[%u]", uid, gid);
        }
    }
    ~CFileAccessAs() {
        ::setfsuid(static_cast<uid_t>(previousUid_));
        ::setfsgid(static_cast<gid_t>(previousGid_));
    }
    CFileAccessAs(const CFileAccessAs&) = delete;
    CFileAccessAs& operator=(const CFileAccessAs&) = delete;
    bool Ok() const { return ok_; }

private:
    int previousUid_ = 0;
    int previousGid_ = 0;
    bool ok_ = false;
};

CRegistryStore::CLease::CLease(CRegistryStore* store, sqlite3* db, std::unique_ptr<CFileAccessAs> as)
    : store_(store), db_(db), as_(std::move(as)) {}

CRegistryStore::CLease::CLease(CLease&& other) noexcept
    : store_(other.store_), db_(other.db_), as_(std::move(other.as_)) {
    other.db_ = nullptr;
}

CRegistryStore::CLease::~CLease() {
    if (db_ != nullptr) {
        store_->Return(db_);
    }
}

CRegistryStore::CRegistryStore(std::string path, std::string home, unsigned uid, unsigned gid, bool userStore)
    : path_(std::move(path)), home_(std::move(home)), uid_(uid), gid_(gid), userStore_(userStore) {}

// Closing the last connection checkpoints and removes the -wal and -shm files by
// name, so a user's store is closed with the user's file access too. Connections
// that cannot be closed as the user are left open: the process is ending anyway.
CRegistryStore::~CRegistryStore() {
    const std::unique_ptr<CFileAccessAs> as = ActAsUser();
    if (as && !as->Ok()) {
        return;
    }
    for (sqlite3* db : idle_) {
        sqlite3_close(db);
    }
}

std::unique_ptr<CFileAccessAs> CRegistryStore::ActAsUser() const {
    if (userStore_ && ::geteuid() == 0 && uid_ != 0) {
        return std::make_unique<CFileAccessAs>(uid_, gid_);
    }
    return nullptr;
}

CRegistryStore::CLease CRegistryStore::Acquire() {
    std::unique_ptr<CFileAccessAs> as = ActAsUser();
    if (as && !as->Ok()) {
        return CLease(this, nullptr, std::move(as));
    }
    sqlite3* db = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!idle_.empty()) {
            db = idle_.back();
            idle_.pop_back();
        }
    }
    if (db == nullptr) {
        db = OpenConnection();
    }
    return CLease(this, db, std::move(as));
}

void CRegistryStore::Return(sqlite3* db) {
    std::lock_guard<std::mutex> guard(mutex_);
    idle_.push_back(db);
}

bool CRegistryStore::MakeFolder() const {
    const std::string folder = path_.substr(0, path_.rfind('/') + 1);
    if (!userStore_) {
        return CPlatformPaths::EnsurePrivateFolder(folder);
    }
    // Levels made in the home go to the user; links and foreign folders are refused.
    const int fd = CUserHome(home_, uid_, gid_).OpenFolder(folder, true, 0700);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

sqlite3* CRegistryStore::OpenConnection() {
    if (!MakeFolder()) {
        PlatformLog(1, "[ERROR] registry, no folder for=[%s]", path_.c_str());
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        PlatformLog(1, "[ERROR] registry, cannot open=[%s]: %s", path_.c_str(), db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The user's file may hold any schema: no writes to the schema tables, no
    // functions with side effects from the schema, and no views or triggers at all
    // (the registry uses neither).
    const bool guarded = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
                         sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
                         sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) == SQLITE_OK &&
                         sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr) == SQLITE_OK &&
                         sqlite3_exec(db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!guarded) {
        PlatformLog(1, "[ERROR] registry, cannot guard=[%s]: %s", path_.c_str(), sqlite3_errmsg(db));
        sqlite3_close(db);
        return nullptr;
    }
    if (!SetUpSchema(db)) {
        sqlite3_close(db);
        return nullptr; // tried again on the next call
    }
    return db;
}

// True when the database already has the WAL journal and every table and index,
// each of its own kind, and no view or trigger; answered by reading, so a new
// connection needs no write lock for it.
bool CRegistryStore::SchemaReady(sqlite3* db) const {
    sqlite3_stmt* stmt = nullptr;
    bool wal = false;
    int objects = 0;
    int strangers = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* mode = sqlite3_column_text(stmt, 0);
        wal = mode != nullptr && sqlite3_stricmp(reinterpret_cast<const char*>(mode), "wal") == 0;
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
    if (wal &&
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FILTER (WHERE (type = 'table' AND name IN ('reg_key', 'reg_value'))"
                           " OR (type = 'index' AND name = 'reg_key_parent' AND tbl_name = 'reg_key')),"
                           " count(*) FILTER (WHERE type NOT IN ('table', 'index')) FROM sqlite_master",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        objects = sqlite3_column_int(stmt, 0);
        strangers = sqlite3_column_int(stmt, 1);
    }
    sqlite3_finalize(stmt);
    return wal && objects == 3 && strangers == 0;
}

// WAL journal and the tables. Several processes may open a fresh database at
// once; the journal switch and the table creation can then answer "busy"
// without waiting for the busy handler, so they are retried until the busy
// timeout has passed.
bool CRegistryStore::SetUpSchema(sqlite3* db) const {
    if (SchemaReady(db)) {
        return true;
    }
    const char* tables =
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS reg_key(path TEXT NOT NULL COLLATE NOCASE, view INTEGER NOT NULL,"
        " parent TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL, PRIMARY KEY(path, view));"
        "CREATE INDEX IF NOT EXISTS reg_key_parent ON reg_key(parent, view);"
        "CREATE TABLE IF NOT EXISTS reg_value(path TEXT NOT NULL COLLATE NOCASE, view INTEGER NOT NULL,"
        " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, text TEXT, number INTEGER,"
        " PRIMARY KEY(path, view, name));"
        "COMMIT;";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (true) {
        char* error = nullptr;
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &error);
        if (rc == SQLITE_OK) {
            sqlite3_free(error);
            error = nullptr;
            rc = sqlite3_exec(db, tables, nullptr, nullptr, &error);
        }
        if (rc == SQLITE_OK && SchemaReady(db)) {
            return true;
        }
        if (rc == SQLITE_OK) {
            // The tables exist, so "IF NOT EXISTS" kept whatever stands in their names.
            PlatformLog(1, "[ERROR] registry, foreign schema in=[%s]", path_.c_str());
            return false;
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
        if (!busy || std::chrono::steady_clock::now() >= deadline) {
            PlatformLog(1, "[ERROR] registry, unusable database=[%s]: %s", path_.c_str(), error ? error : "");
            sqlite3_free(error);
            return false;
        }
        sqlite3_free(error);
        std::this_thread::sleep_for(std::chrono::milliseconds(kSchemaRetryMs));
    }
}
