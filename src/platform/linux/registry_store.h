// One registry database file and its connections. Each call borrows a connection
// of its own, so a call that waits for another process's write lock (up to the
// busy timeout) never holds up the other threads of this process. A user's
// database is opened and used with the thread's file access switched to that user.
#pragma once

#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <vector>

class CFileAccessAs;

class CRegistryStore {
public:
    // path: the database file. A user store (uid != 0 while running as root) has its
    // folders made through the user's home and its files opened as the user.
    CRegistryStore(std::string path, std::string home, unsigned uid, unsigned gid, bool userStore);
    ~CRegistryStore();
    CRegistryStore(const CRegistryStore&) = delete;
    CRegistryStore& operator=(const CRegistryStore&) = delete;

    // A connection for the calling thread until the lease ends.
    class CLease {
    public:
        CLease(CRegistryStore* store, sqlite3* db, std::unique_ptr<CFileAccessAs> as);
        ~CLease();
        CLease(CLease&& other) noexcept;
        CLease(const CLease&) = delete;
        CLease& operator=(const CLease&) = delete;
        CLease& operator=(CLease&&) = delete;
        // Null (after a log line) when the database cannot serve.
        sqlite3* Db() const { return db_; }

    private:
        CRegistryStore* store_;
        sqlite3* db_;
        std::unique_ptr<CFileAccessAs> as_;
    };

    CLease Acquire();

    // Milliseconds a statement waits for another connection's write lock.
    static constexpr int kBusyTimeoutMs = 5000;

private:
    // The user's file access for the calling thread while it lives; null when the
    // store is not a user's or this process is not root.
    std::unique_ptr<CFileAccessAs> ActAsUser() const;
    sqlite3* OpenConnection();
    bool MakeFolder() const;
    bool SchemaReady(sqlite3* db) const;
    bool SetUpSchema(sqlite3* db) const;
    void Return(sqlite3* db);

    std::string path_;
    std::string home_;
    unsigned uid_;
    unsigned gid_;
    bool userStore_;
    std::mutex mutex_; // guards idle_ only; never held while SQLite works
    std::vector<sqlite3*> idle_;
};
