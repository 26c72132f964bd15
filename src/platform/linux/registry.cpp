// Registry on SQLite: one database per root (CRegistryStore), WAL journal and a
// busy timeout so that several processes write at once; every write is one
// transaction on a connection of the calling thread's own.
#include "platform/registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>

#include "platform/linux/registry_store.h"
#include "platform/platform_log.h"
#include "platform/platform_paths.h"
#include "platform/text_convert.h"
#include "platform/user_home.h"

namespace {

// Keys outside "Software" are stored in view 0 whichever view the caller asks for. Keys under
// Software are stored in view 32 or 64.
constexpr int kSharedView = 0;

// A key path split into its normalised text and the view column it lives in.
struct KeyRef {
    std::string path; // components joined by "\", no leading or trailing separator
    int view = kSharedView;
};

// sqlite3_stricmp ignores ASCII case only.
bool EqualsNoCase(const std::string& a, const char* b) { return sqlite3_stricmp(a.c_str(), b) == 0; }

// Both "\" and "/" separate components. Empty components from doubled, leading or trailing
// separators are dropped, so "\Software\\Acme/" gives {"Software", "Acme"}.
std::vector<std::string> SplitPath(const std::wstring& path) {
    std::vector<std::string> parts;
    std::wstring current;
    for (wchar_t c : path) {
        if (c == L'\\' || c == L'/') {
            if (!current.empty()) {
                parts.push_back(WideToUtf8(current));
            }
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        parts.push_back(WideToUtf8(current));
    }
    return parts;
}

// Joins only the first count parts. A count of 0 gives "", which is the root key and the parent of
// every top-level key.
std::string JoinPath(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out.push_back('\\');
        }
        out += parts[i];
    }
    return out;
}

// Keys under "Software" are per view; "Software\WOW6432Node\X" is X of the 32-bit view.
KeyRef MakeKey(const std::wstring& path, RegistryView view, std::vector<std::string>* partsOut = nullptr) {
    // "Software\WOW6432Node\Acme" in any view gives parts {"Software", "Acme"}, path
    // "Software\Acme" and view 32. "System\X" gives view 0 in every view.
    std::vector<std::string> parts = SplitPath(path);
    KeyRef key;
    if (!parts.empty() && EqualsNoCase(parts[0], "Software")) {
        key.view = view == RegistryView::Wow32 ? 32 : 64;
        if (parts.size() > 1 && EqualsNoCase(parts[1], "WOW6432Node")) {
            parts.erase(parts.begin() + 1);
            key.view = 32;
        }
    }
    key.path = JoinPath(parts, parts.size());
    // partsOut gets the parts after WOW6432Node is removed, so CreateKeyLocked inserts ancestors
    // that match key.path.
    if (partsOut) {
        *partsOut = parts;
    }
    return key;
}

// Entries are never erased from g_stores in this file. A raw store pointer taken under the lock
// therefore stays valid after the lock is released.
std::mutex g_storesLock; // guards g_stores only
std::map<std::string, std::unique_ptr<CRegistryStore>> g_stores;

// A connection to the root's database for this call; its Db() is null when the
// database cannot serve. The desktop user's store is keyed by user as well, since
// the same home path may stand for another user in a sandbox.
CRegistryStore::CLease Acquire(RegistryRoot root) {
    const std::string path = CRegistry::DatabasePath(root);
    CRegistryStore* store = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_storesLock);
        // The machine store is keyed by its path alone and constructed without a home folder or
        // user.
        if (root == RegistryRoot::LocalMachine) {
            auto& slot = g_stores[path];
            if (!slot) {
                slot = std::make_unique<CRegistryStore>(path, std::string(), 0, 0, false);
            }
            store = slot.get();
        } else {
            const CUserHome home = CUserHome::ForDesktopUser();
            // Key example: "<home>/.local/state/zel/hkcu.db\n1000". The same path under another
            // uid gets its own store.
            auto& slot = g_stores[path + "\n" + std::to_string(home.Uid())];
            if (!slot) {
                slot = std::make_unique<CRegistryStore>(path, home.Path(), home.Uid(), home.Gid(), true);
            }
            store = slot.get();
        }
    }
    // Acquired outside g_storesLock, so a call that waits on its store's database does not block
    // lookups for other stores.
    return store->Acquire();
}

// A prepared statement that finalises itself.
class CStatement {
public:
    CStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            PlatformLog(1, "[ERROR] registry, statement failed: %s", sqlite3_errmsg(db));
            stmt_ = nullptr;
        }
    }
    ~CStatement() { sqlite3_finalize(stmt_); }
    bool Ok() const { return stmt_ != nullptr; }
    CStatement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text. WriteValue binds temporaries such as
        // WideToUtf8(name) in one statement and steps in a later one, after they are destroyed.
        sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    CStatement& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error (logged).
    int Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            PlatformLog(1, "[ERROR] registry, step failed: %s", sqlite3_errmsg(db_));
        }
        return rc;
    }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        // A NULL column gives an empty string. Text with an embedded NUL would be cut at that
        // byte.
        return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class CTransaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so contention with another writer is met here
    // rather than halfway through the inserts.
    explicit CTransaction(sqlite3* db) : db_(db) {
        ok_ = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok_) {
            PlatformLog(1, "[ERROR] registry, cannot begin a write: %s", sqlite3_errmsg(db));
        }
    }
    // Rolls back when BEGIN succeeded but Commit was never called. Every early return in the write
    // functions therefore undoes partial inserts.
    ~CTransaction() {
        if (ok_ && !done_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    bool Ok() const { return ok_; }
    bool Commit() {
        // done_ is set before COMMIT, so after a failed COMMIT the rollback below is the only one
        // and the destructor does not repeat it.
        done_ = true;
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            PlatformLog(1, "[ERROR] registry, commit failed: %s", sqlite3_errmsg(db_));
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return true;
    }

private:
    sqlite3* db_;
    bool ok_ = false;
    bool done_ = false;
};

bool KeyExistsLocked(sqlite3* db, const KeyRef& key) {
    // The root (empty path) and "Software" in any case are reported as existing without a query.
    // DeleteKey therefore accepts "Software" and clears that whole view.
    if (key.path.empty() || EqualsNoCase(key.path, "Software")) {
        return true; // the root and its Software key exist in both views
    }
    CStatement stmt(db, "SELECT 1 FROM reg_key WHERE path = ?1 AND view = ?2");
    return stmt.Ok() && stmt.Bind(1, key.path).Bind(2, key.view).Step() == SQLITE_ROW;
}

// Inserts the key and every missing ancestor (inside the caller's transaction).
bool CreateKeyLocked(sqlite3* db, const std::vector<std::string>& parts, int view) {
    // For {"Software", "Acme", "App"} this inserts "Software" (parent ""), "Software\Acme" (parent
    // "Software") and "Software\Acme\App". OR IGNORE leaves rows that already exist untouched.
    // Empty parts insert nothing and give true.
    for (std::size_t n = 1; n <= parts.size(); ++n) {
        CStatement stmt(db, "INSERT OR IGNORE INTO reg_key(path, view, parent, name) VALUES(?1, ?2, ?3, ?4)");
        if (!stmt.Ok() ||
            stmt.Bind(1, JoinPath(parts, n)).Bind(2, view).Bind(3, JoinPath(parts, n - 1)).Bind(4, parts[n - 1])
                    .Step() != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

bool WriteValue(RegistryRoot root, const std::wstring& path, const std::wstring& name, const RegistryValue& value,
                RegistryView view) {
    // The key, its missing ancestors and the value are written in one transaction. Any failure
    // returns before Commit, and the transaction's destructor rolls everything back.
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    if (db == nullptr) {
        return false;
    }
    std::vector<std::string> parts;
    const KeyRef key = MakeKey(path, view, &parts);
    CTransaction transaction(db);
    if (!transaction.Ok() || !CreateKeyLocked(db, parts, key.view)) {
        return false;
    }
    // An existing value keeps the spelling of its name, as the key names do.
    CStatement stmt(db, "INSERT INTO reg_value(path, view, name, type, text, number) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
                        " ON CONFLICT(path, view, name) DO UPDATE SET type = excluded.type, text = excluded.text,"
                        " number = excluded.number");
    if (!stmt.Ok()) {
        return false;
    }
    // Both the text and number columns are written whatever the type. ReadValue picks which one to
    // use from type.
    stmt.Bind(1, key.path).Bind(2, key.view).Bind(3, WideToUtf8(name)).Bind(4, static_cast<std::int64_t>(value.type));
    stmt.Bind(5, WideToUtf8(value.text)).Bind(6, static_cast<std::int64_t>(value.dword));
    // Commit is attempted only when the insert step succeeded.
    return stmt.Step() == SQLITE_DONE && transaction.Commit();
}

} // namespace

std::string CRegistry::DatabasePath(RegistryRoot root) {
    if (root == RegistryRoot::LocalMachine) {
        // The machine database sits under the sandbox root when there is one. The user database
        // sits in the desktop user's home.
        return CPlatformPaths::SystemPath("/var/lib/zel/hklm.db");
    }
    return CUserHome::ForDesktopUser().Path() + "/.local/state/zel/hkcu.db";
}

bool CRegistry::KeyExists(RegistryRoot root, const std::wstring& path, RegistryView view) {
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    // An unavailable database reads as a missing key.
    return db != nullptr && KeyExistsLocked(db, MakeKey(path, view));
}

bool CRegistry::CreateKey(RegistryRoot root, const std::wstring& path, RegistryView view) {
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    if (db == nullptr) {
        return false;
    }
    std::vector<std::string> parts;
    const KeyRef key = MakeKey(path, view, &parts);
    CTransaction transaction(db);
    return transaction.Ok() && CreateKeyLocked(db, parts, key.view) && transaction.Commit();
}

bool CRegistry::DeleteKey(RegistryRoot root, const std::wstring& path, RegistryView view) {
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    const KeyRef key = MakeKey(path, view);
    // The root (empty path) cannot be deleted, and neither can anything when the database is
    // unavailable.
    if (db == nullptr || key.path.empty()) {
        return false;
    }
    CTransaction transaction(db);
    // Deleting a missing key gives false and changes nothing.
    if (!transaction.Ok() || !KeyExistsLocked(db, key)) {
        return false;
    }
    // The key itself and everything below it ("path\..." compared without case).
    const std::string below = key.path + "\\";
    // Values are deleted first, then keys, both inside the same transaction.
    for (const char* sql : {"DELETE FROM reg_value WHERE view = ?2 AND (path = ?1 OR substr(path, 1, length(?3)) = ?3"
                            " COLLATE NOCASE)",
                            "DELETE FROM reg_key WHERE view = ?2 AND (path = ?1 OR substr(path, 1, length(?3)) = ?3"
                            " COLLATE NOCASE)"}) {
        CStatement stmt(db, sql);
        if (!stmt.Ok() || stmt.Bind(1, key.path).Bind(2, key.view).Bind(3, below).Step() != SQLITE_DONE) {
            return false;
        }
    }
    return transaction.Commit();
}

std::optional<RegistryValue> CRegistry::ReadValue(RegistryRoot root, const std::wstring& path,
                                                  const std::wstring& name, RegistryView view) {
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    if (db == nullptr) {
        return std::nullopt;
    }
    const KeyRef key = MakeKey(path, view);
    CStatement stmt(db, "SELECT type, text, number FROM reg_value WHERE path = ?1 AND view = ?2 AND name = ?3");
    if (!stmt.Ok() || stmt.Bind(1, key.path).Bind(2, key.view).Bind(3, WideToUtf8(name)).Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    RegistryValue value;
    // Any stored type other than Dword is read back as String.
    value.type = stmt.Int(0) == static_cast<int>(RegistryValueType::Dword) ? RegistryValueType::Dword
                                                                            : RegistryValueType::String;
    value.text = Utf8ToWide(stmt.Text(1));
    // The stored 64-bit number is cut to its low 32 bits.
    value.dword = static_cast<std::uint32_t>(stmt.Int(2));
    return value;
}

bool CRegistry::ReadString(RegistryRoot root, const std::wstring& path, const std::wstring& name, RegistryView view,
                           std::wstring& out) {
    const auto value = ReadValue(root, path, name, view);
    if (!value || value->type != RegistryValueType::String) {
        return false;
    }
    out = value->text;
    return true;
}

bool CRegistry::ReadDword(RegistryRoot root, const std::wstring& path, const std::wstring& name, RegistryView view,
                          std::uint32_t& out) {
    const auto value = ReadValue(root, path, name, view);
    if (!value || value->type != RegistryValueType::Dword) {
        return false;
    }
    out = value->dword;
    return true;
}

bool CRegistry::WriteString(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                            const std::wstring& value, RegistryView view) {
    RegistryValue v;
    v.type = RegistryValueType::String;
    v.text = value;
    return WriteValue(root, path, name, v, view);
}

bool CRegistry::WriteDword(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                           std::uint32_t value, RegistryView view) {
    RegistryValue v;
    v.type = RegistryValueType::Dword;
    v.dword = value;
    return WriteValue(root, path, name, v, view);
}

bool CRegistry::DeleteValue(RegistryRoot root, const std::wstring& path, const std::wstring& name,
                            RegistryView view) {
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    if (db == nullptr) {
        return false;
    }
    const KeyRef key = MakeKey(path, view);
    CStatement stmt(db, "DELETE FROM reg_value WHERE path = ?1 AND view = ?2 AND name = ?3");
    // sqlite3_changes counts the rows removed by this DELETE on this connection. Deleting a name
    // that does not exist gives false.
    return stmt.Ok() && stmt.Bind(1, key.path).Bind(2, key.view).Bind(3, WideToUtf8(name)).Step() == SQLITE_DONE &&
           sqlite3_changes(db) > 0;
}

std::vector<std::wstring> CRegistry::EnumSubKeys(RegistryRoot root, const std::wstring& path, RegistryView view) {
    std::vector<std::wstring> names;
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    if (db == nullptr) {
        return names;
    }
    // At the root key.view is 0, so ?2 alone would miss "Software". The ?1 = '' branch also takes
    // rows of the requested view (?3). For the root in the 32-bit view, this gives children with
    // parent '' and view 0 or 32.
    const KeyRef key = MakeKey(path, view);
    // At the root, "Software" lives in the view columns while other top keys are shared.
    CStatement stmt(db, "SELECT name FROM reg_key WHERE parent = ?1 AND (view = ?2 OR (?1 = '' AND view IN (0, ?3)))"
                        " GROUP BY name COLLATE NOCASE ORDER BY name COLLATE NOCASE");
    if (!stmt.Ok()) {
        return names;
    }
    stmt.Bind(1, key.path).Bind(2, key.view).Bind(3, static_cast<std::int64_t>(view == RegistryView::Wow32 ? 32 : 64));
    while (stmt.Step() == SQLITE_ROW) {
        names.push_back(Utf8ToWide(stmt.Text(0)));
    }
    return names;
}

std::vector<std::wstring> CRegistry::EnumValueNames(RegistryRoot root, const std::wstring& path,
                                                    RegistryView view) {
    std::vector<std::wstring> names;
    const CRegistryStore::CLease lease = Acquire(root);
    sqlite3* db = lease.Db();
    if (db == nullptr) {
        return names;
    }
    const KeyRef key = MakeKey(path, view);
    // Lists only this key's own values, not those of its subkeys, ordered without regard to case.
    CStatement stmt(db, "SELECT name FROM reg_value WHERE path = ?1 AND view = ?2 ORDER BY name COLLATE NOCASE");
    if (!stmt.Ok()) {
        return names;
    }
    stmt.Bind(1, key.path).Bind(2, key.view);
    while (stmt.Step() == SQLITE_ROW) {
        names.push_back(Utf8ToWide(stmt.Text(0)));
    }
    return names;
}
