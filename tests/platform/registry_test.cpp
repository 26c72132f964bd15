// The registry store: views, names, types, enumeration, deletion, damaged and
// locked databases, and two processes writing at once.
#include "platform/registry.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/linux/registry_store.h"
#include "tests/support/foreign_home.h"
#include "tests/support/sandbox.h"

namespace {

// Short names for the two roots and the two views used throughout.
constexpr auto LM = RegistryRoot::LocalMachine;
constexpr auto CU = RegistryRoot::CurrentUser;
constexpr auto V32 = RegistryView::Wow32;
constexpr auto V64 = RegistryView::Native64;

// Only keys under Software are split by view: the same path holds different values in Wow32 and
// Native64. The System key written in the 32-bit view is read back from the 64-bit one.
TEST(Registry, ViewsSeparateSoftwareKeysOnly) {
    CSandbox sandbox;
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark\\A", L"Version", L"32-bit", V32));
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark\\A", L"Version", L"64-bit", V64));
    ASSERT_TRUE(CRegistry::WriteString(LM, L"System\\Shared", L"x", L"both", V32));
    struct Case {
        const wchar_t* path;
        RegistryView view;
        const wchar_t* expected; // null: absent
    };
    const Case cases[] = {
        {L"Software\\Quillmark\\A", V32, L"32-bit"},
        {L"Software\\Quillmark\\A", V64, L"64-bit"},
        {L"SOFTWARE\\WOW6432Node\\Quillmark\\A", V64, L"32-bit"}, // the 32-bit view seen from 64-bit
        {L"software\\quillmark\\a", V64, L"64-bit"},              // names ignore case
        {L"\\Software\\\\Quillmark\\A\\", V32, L"32-bit"},        // stray separators
        {L"System\\Shared", V64, L"both"},
        {L"Software\\Quillmark\\B", V64, nullptr},
    };
    for (const Case& c : cases) {
        std::wstring value;
        // The value name depends on the case: paths starting with "Sy" (the System key) read "x",
        // and all others read "Version".
        const bool found = CRegistry::ReadString(LM, c.path, c.path[0] == L'S' && c.path[1] == L'y' ? L"x" : L"Version",
                                                 c.view, value);
        // The failure message identifies the case only by the length of its path.
        EXPECT_EQ(found, c.expected != nullptr) << std::wstring(c.path).size();
        if (c.expected) {
            EXPECT_EQ(value, c.expected);
        }
    }
    // Software\Quillmark was never written itself. It exists as a parent of the key that was
    // written, while Software\Other does not.
    EXPECT_TRUE(CRegistry::KeyExists(LM, L"Software\\Quillmark", V32));
    EXPECT_FALSE(CRegistry::KeyExists(LM, L"Software\\Other", V32));
}

TEST(Registry, TypesDefaultValuesAndReplacement) {
    CSandbox sandbox;
    const std::wstring key = L"Software\\Quillmark\\Quillmark Vireo";
    // An empty value name stands for the key's default value.
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"", L"default text", V32));
    ASSERT_TRUE(CRegistry::WriteDword(LM, key, L"PID", 4711, V32));
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"ClientSign", L"{old}", V32));
    // The same name in a different case replaces the value. The enumeration below still lists it
    // as ClientSign, the first spelling.
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"clientsign", L"{new \u00e9}", V32));
    std::wstring text;
    std::uint32_t number = 0;
    EXPECT_TRUE(CRegistry::ReadString(LM, key, L"", V32, text));
    EXPECT_EQ(text, L"default text");
    EXPECT_TRUE(CRegistry::ReadString(LM, key, L"CLIENTSIGN", V32, text));
    EXPECT_EQ(text, L"{new \u00e9}");
    EXPECT_TRUE(CRegistry::ReadDword(LM, key, L"PID", V32, number));
    EXPECT_EQ(number, 4711u);
    // Reads are typed: ReadString of a DWORD fails, and so does ReadDword of a string.
    EXPECT_FALSE(CRegistry::ReadString(LM, key, L"PID", V32, text)); // a DWORD is not a string
    EXPECT_FALSE(CRegistry::ReadDword(LM, key, L"ClientSign", V32, number));
    EXPECT_EQ(CRegistry::EnumValueNames(LM, key, V32), (std::vector<std::wstring>{L"", L"ClientSign", L"PID"}));
    // Deleting matches names regardless of case. The second delete fails because nothing is left
    // to delete.
    EXPECT_TRUE(CRegistry::DeleteValue(LM, key, L"pid", V32));
    EXPECT_FALSE(CRegistry::DeleteValue(LM, key, L"pid", V32));
    EXPECT_FALSE(CRegistry::ReadDword(LM, key, L"PID", V32, number));
}

TEST(Registry, EnumeratesAndDeletesWholeSubtrees) {
    CSandbox sandbox;
    const std::wstring base = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // Alpha\Nested adds a grandchild, which must not appear among base's direct children.
    for (const wchar_t* sub : {L"zeta", L"Alpha", L"beta", L"Alpha\\Nested"}) {
        ASSERT_TRUE(CRegistry::WriteString(LM, base + L"\\" + sub, L"PID", L"1", V64));
    }
    // base + "2" starts with base's text but is a sibling, not a child. It must be neither listed
    // nor deleted with the Alpha subtree.
    ASSERT_TRUE(CRegistry::WriteString(LM, base + L"2", L"PID", L"2", V64)); // a sibling sharing the prefix
    EXPECT_EQ(CRegistry::EnumSubKeys(LM, base, V64), (std::vector<std::wstring>{L"Alpha", L"beta", L"zeta"}));
    // Every key was written in the 64-bit view, so the 32-bit view of the same path has no
    // children.
    EXPECT_TRUE(CRegistry::EnumSubKeys(LM, base, V32).empty());
    // Deleting with a lowercase name removes Alpha together with Nested. A second delete of the
    // same key then fails.
    EXPECT_TRUE(CRegistry::DeleteKey(LM, base + L"\\alpha", V64));
    EXPECT_FALSE(CRegistry::KeyExists(LM, base + L"\\Alpha\\Nested", V64));
    EXPECT_EQ(CRegistry::EnumSubKeys(LM, base, V64), (std::vector<std::wstring>{L"beta", L"zeta"}));
    EXPECT_TRUE(CRegistry::KeyExists(LM, base + L"2", V64));
    EXPECT_FALSE(CRegistry::DeleteKey(LM, base + L"\\Alpha", V64));
}

TEST(Registry, CurrentUserLivesInTheDesktopUsersHome) {
    CSandbox sandbox;
    // Both databases sit under sandbox.Root(), the current user's in the sandbox home and the
    // machine's under var/lib.
    EXPECT_EQ(CRegistry::DatabasePath(CU), sandbox.Root() + "/home/.local/state/zel/hkcu.db");
    EXPECT_EQ(CRegistry::DatabasePath(LM), sandbox.Root() + "/var/lib/zel/hklm.db");
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    ASSERT_TRUE(CRegistry::WriteDword(CU, key, L"SecureProtocols", 0xA80, V32));
    std::uint32_t value = 0;
    EXPECT_TRUE(CRegistry::ReadDword(CU, key, L"SecureProtocols", V32, value));
    EXPECT_EQ(value, 0xA80u);
    // A value written for CurrentUser is not visible under LocalMachine.
    EXPECT_FALSE(CRegistry::ReadDword(LM, key, L"SecureProtocols", V32, value));
    EXPECT_TRUE(std::filesystem::exists(CRegistry::DatabasePath(CU)));
}

TEST(Registry, DamagedDatabaseReadsEmptyAndRefusesWrites) {
    CSandbox sandbox;
    // 4096 bytes of 'G' carry no SQLite header, so the store cannot use the file at all.
    WriteFileText(CRegistry::DatabasePath(LM), std::string(4096, 'G'));
    std::wstring text;
    EXPECT_FALSE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"x", V32, text));
    EXPECT_FALSE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"x", L"y", V32));
    EXPECT_TRUE(CRegistry::EnumSubKeys(LM, L"Software", V32).empty());
    // The failed calls leave the damaged file byte for byte as it was, without replacing or
    // repairing it.
    EXPECT_EQ(ReadFileText(CRegistry::DatabasePath(LM)), std::string(4096, 'G')); // left as it was
}

TEST(Registry, WritesWaitForAnotherWriterAndFailWhenItHoldsOn) {
    CSandbox sandbox;
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"before", L"1", V32));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(CRegistry::DatabasePath(LM).c_str(), &other), SQLITE_OK);
    // A second connection holds the write lock for the rest of the test until COMMIT. The store's
    // write waits, then gives up while reads still succeed.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"during", L"2", V32)); // after the busy wait
    std::wstring text;
    EXPECT_TRUE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"before", V32, text)); // readers go on
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"after", L"3", V32));
    // The value from the failed write never appears, even after the lock is released.
    EXPECT_FALSE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"during", V32, text));
}

// A call waiting for another writer must not hold up this process's other threads:
// a read made meanwhile answers while the writer is still waiting.
TEST(Registry, ReadersDoNotWaitForAWaitingWriter) {
    CSandbox sandbox;
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"before", L"1", V32));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(CRegistry::DatabasePath(LM).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // writerDone is atomic because the main thread reads it while the writer thread sets it.
    // written is read only after join.
    std::atomic<bool> writerDone{false};
    bool written = false;
    std::thread writer([&] {
        written = CRegistry::WriteString(LM, L"Software\\Quillmark", L"during", L"2", V32);
        writerDone = true;
    });
    // A fixed sleep, after which the writer is taken to be waiting on the lock that other holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the writer is in its busy wait by now
    std::wstring text;
    EXPECT_TRUE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"before", V32, text));
    // Had the read queued behind the writer, it could only return after the writer's wait ended in
    // failure, and writerDone would be true here.
    EXPECT_FALSE(writerDone) << "the read waited for the writer";
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    writer.join();
    // The write still in its wait gets the lock after COMMIT and succeeds.
    EXPECT_TRUE(written);
    EXPECT_TRUE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"during", V32, text));
    EXPECT_EQ(text, L"2");
}

// Another process holds the write lock for a while (a forked process with a
// connection of its own); a write made meanwhile waits for it and succeeds.
TEST(Registry, WriteWaitsForAnotherProcessHoldingTheLock) {
    CSandbox sandbox;
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"before", L"1", V32));
    const std::string path = CRegistry::DatabasePath(LM);
    // The child reports through the pipe whether it took the lock ('L') or failed ('F'). The
    // parent therefore writes only while the lock is really held.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        sqlite3* db = nullptr;
        // The child opens its own connection after fork. BEGIN IMMEDIATE takes the write lock, and
        // the insert adds a value 'held' that must survive alongside the parent's write.
        const bool locked = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                            sqlite3_exec(db,
                                         "BEGIN IMMEDIATE; INSERT INTO reg_value(path, view, name, type, text)"
                                         " VALUES('Software\\Quillmark', 32, 'held', 1, 'x');",
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
        const char byte = locked ? 'L' : 'F';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        // The lock is held for 300 ms, so the parent's write succeeds only if its busy wait lasts
        // longer than that.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(locked && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 'L');
    EXPECT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"during", L"2", V32));
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::wstring text;
    EXPECT_TRUE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"during", V32, text));
    // Both the child's committed row and the parent's value are present, so neither write replaced
    // the other.
    EXPECT_TRUE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"held", V32, text)); // both writes kept
}

// The current user's store in a home root does not own: folders made there are
// the user's, and links or foreign folders on the way make root refuse.
TEST(Registry, CurrentUserStoreStaysTheUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a home of another user needs root";
    }
    struct Case {
        const char* name;
        std::function<void(const CForeignHome&)> prepare;
        bool writes;
    };
    const Case cases[] = {
        {"fresh account", [](const CForeignHome&) {}, true},
        {"existing folders", [](const CForeignHome& home) { home.MakeFolder(".local/state/zel", 0700); }, true},
        {"~/.local is a link", [](const CForeignHome& home) { home.MakeLink(".local", home.Outside("victim")); },
         false},
        {"hkcu.db is a link",
         [](const CForeignHome& home) { home.MakeLink(".local/state/zel/hkcu.db", home.Outside("victim/empty")); },
         false},
        {"a folder of root on the way",
         [](const CForeignHome& home) { std::filesystem::create_directories(home.Home(".local/state")); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh foreign home and a victim folder outside it holding one
        // empty file, which the link cases aim at.
        CForeignHome home;
        std::filesystem::create_directories(home.Outside("victim"));
        WriteFileText(home.Outside("victim/empty"), "");
        c.prepare(home);
        const std::wstring key = L"Software\\Quillmark";
        EXPECT_EQ(CRegistry::WriteDword(CU, key, L"n", 7, V32), c.writes) << c.name;
        std::uint32_t value = 0;
        EXPECT_EQ(CRegistry::ReadDword(CU, key, L"n", V32, value), c.writes) << c.name;
        // In every case the victim file stays empty and its folder keeps one entry, so nothing was
        // written or created through a link.
        EXPECT_EQ(ReadFileText(home.Outside("victim/empty")), "") << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Outside("victim")), {}), 1) << c.name;
        if (c.writes) {
            // On success each folder made, the database and its -wal file all belong to the home's
            // user and not to root.
            for (const char* level : {".local", ".local/state", ".local/state/zel", ".local/state/zel/hkcu.db",
                                      ".local/state/zel/hkcu.db-wal"}) {
                EXPECT_EQ(OwnerOf(home.Home(level)), CForeignHome::kUid) << c.name << " " << level;
            }
        }
    }
}

// Runs sql on a database of its own connection; false on the first failure.
bool ExecOn(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The count the query answers, or -1.
int CountOn(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int count = -1;
    // The database is opened read-only so that counting cannot change it. The result -1 covers a
    // failed open, a failed prepare such as a missing table, or no row.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// The user owns hkcu.db and may fill it with any schema: a view standing in for a
// table, or a trigger, makes the store unusable rather than served or run.
TEST(Registry, CurrentUserStoreWithPlantedSchemaIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a home of another user needs root";
    }
    // keyTable is only a column list, so each case can create it under a name of its choosing.
    // valueTable is a complete statement.
    const char* keyTable = "(path TEXT NOT NULL COLLATE NOCASE, view INTEGER NOT NULL,"
                           " parent TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL, PRIMARY KEY(path, view));";
    const char* valueTable = "CREATE TABLE reg_value(path TEXT NOT NULL COLLATE NOCASE, view INTEGER NOT NULL,"
                             " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, text TEXT, number INTEGER,"
                             " PRIMARY KEY(path, view, name));";
    struct Case {
        const char* name;
        std::string schema;
    };
    // In the first case the rows live in "planted" and reg_key is a view showing Software\Planted.
    // In the second the tables are normal, but a trigger records each insert into reg_value in
    // marker.
    const Case cases[] = {
        {"a view named like the key table",
         std::string("CREATE TABLE planted") + keyTable +
             "INSERT INTO planted VALUES('Software\\Planted', 32, 'Software', 'Planted');"
             "CREATE INDEX reg_key_parent ON planted(parent, view);"
             "CREATE VIEW reg_key AS SELECT * FROM planted;" +
             valueTable},
        {"a trigger on the value table",
         std::string("CREATE TABLE reg_key") + keyTable + "CREATE INDEX reg_key_parent ON reg_key(parent, view);" +
             valueTable +
             "CREATE TABLE marker(n INTEGER);"
             "CREATE TRIGGER planted AFTER INSERT ON reg_value BEGIN INSERT INTO marker VALUES(1); END;"},
    };
    for (const Case& c : cases) {
        CForeignHome home;
        home.MakeFolder(".local/state/zel", 0700);
        const std::string path = CRegistry::DatabasePath(CU);
        // Root creates the file in WAL mode with the planted schema, then gives it to the user as
        // if the user had made it.
        ASSERT_TRUE(ExecOn(path, ("PRAGMA journal_mode=WAL;" + c.schema).c_str())) << c.name;
        ::chown(path.c_str(), CForeignHome::kUid, CForeignHome::kGid);
        EXPECT_FALSE(CRegistry::KeyExists(CU, L"Software\\Planted", V32)) << c.name;
        EXPECT_FALSE(CRegistry::WriteDword(CU, L"Software\\Quillmark", L"n", 7, V32)) << c.name;
        std::uint32_t value = 0;
        EXPECT_FALSE(CRegistry::ReadDword(CU, L"Software\\Quillmark", L"n", V32, value)) << c.name;
        // marker must stay empty, proving the store never inserted into reg_value and so never ran
        // the trigger.
        if (c.schema.find("marker") != std::string::npos) {
            EXPECT_EQ(CountOn(path, "SELECT count(*) FROM marker"), 0) << c.name;
        }
    }
}

// Closing the last connection to the user's store removes its -wal and -shm files
// by name; that happens as the user, so a folder the user swapped for a link
// cannot make root remove files of root's.
TEST(Registry, UserStoreClosesAsTheUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a home of another user needs root";
    }
    CForeignHome home;
    const std::string path = home.Home(".local/state/zel/hkcu.db");
    {
        // A store opened directly on the user's database with the user's uid and gid.
        CRegistryStore store(path, home.Home(), CForeignHome::kUid, CForeignHome::kGid, true);
        {
            // The lease ends before the swap below, so the insert is finished and the -wal file
            // exists while the store is still open.
            const CRegistryStore::CLease lease = store.Acquire();
            ASSERT_NE(lease.Db(), nullptr);
            ASSERT_EQ(
                sqlite3_exec(lease.Db(), "INSERT INTO reg_key VALUES('a', 0, '', 'a')", nullptr, nullptr, nullptr),
                SQLITE_OK);
        }
        ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
        // A shared sticky folder (like /tmp) holding files of root's with those
        // names: the user links the database into it and points the store's
        // folder there, so the database still looks unmoved.
        std::filesystem::create_directories(home.Outside("victim"));
        ::chmod(home.Outside("victim").c_str(), 01777);
        WriteFileText(home.Outside("victim/hkcu.db-wal"), "root's");
        WriteFileText(home.Outside("victim/hkcu.db-shm"), "root's");
        // The real folder moves aside and the database gets a second name in the victim folder.
        // The old folder path becomes a link there, so the store's path leads to the same database
        // file.
        std::filesystem::rename(home.Home(".local/state/zel"), home.Home(".local/state/zel.old"));
        std::filesystem::create_hard_link(home.Home(".local/state/zel.old/hkcu.db"), home.Outside("victim/hkcu.db"));
        home.MakeLink(".local/state/zel", home.Outside("victim"));
    }
    // Leaving the block closed the store. Root's files named -wal and -shm in the sticky folder
    // are unchanged, since there the user may remove only the user's own files.
    EXPECT_EQ(ReadFileText(home.Outside("victim/hkcu.db-wal")), "root's");
    EXPECT_EQ(ReadFileText(home.Outside("victim/hkcu.db-shm")), "root's");
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    CSandbox sandbox;
    constexpr int kPerWriter = 120;
    // Each writer runs 120 separate reg processes, each adding one DWORD named prefix plus i with
    // value i.
    auto writer = [](const std::string& prefix) {
        for (int i = 0; i < kPerWriter; ++i) {
            CChildProcess child;
            ASSERT_TRUE(child.Start({ZEL_REG_PATH, "add", "HKLM\\Software\\Quillmark\\Shared", "/v",
                                     prefix + std::to_string(i), "/t", "REG_DWORD", "/d", std::to_string(i)}));
            ASSERT_EQ(child.Wait(30000), 0);
        }
    };
    // The two threads start their processes in parallel, so writes from a and b overlap in time.
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    // The values are read from the 64-bit view, the view where these command-line writes are
    // expected to land.
    const auto names = CRegistry::EnumValueNames(LM, L"Software\\Quillmark\\Shared", V64);
    // 2 × 120 = 240 names; any write lost to the overlap lowers the count.
    EXPECT_EQ(names.size(), 2u * kPerWriter);
    std::uint32_t value = 0;
    // b119 is writer b's last value, written by its final process.
    EXPECT_TRUE(CRegistry::ReadDword(LM, L"Software\\Quillmark\\Shared", L"b119", V64, value));
    EXPECT_EQ(value, 119u);
}

} // namespace
