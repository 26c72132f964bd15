// The registry store: views, names, types, enumeration, deletion, damaged and
// locked databases, and two processes writing at once.
#include "platform/registry.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

#include "platform/child_process.h"
#include "tests/support/sandbox.h"

namespace {

constexpr auto LM = RegistryRoot::LocalMachine;
constexpr auto CU = RegistryRoot::CurrentUser;
constexpr auto V32 = RegistryView::Wow32;
constexpr auto V64 = RegistryView::Native64;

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
        {L"\\Software\\\\Quillmark\\A\\", V32, L"32-bit"},       // stray separators
        {L"System\\Shared", V64, L"both"},
        {L"Software\\Quillmark\\B", V64, nullptr},
    };
    for (const Case& c : cases) {
        std::wstring value;
        const bool found = CRegistry::ReadString(LM, c.path, c.path[0] == L'S' && c.path[1] == L'y' ? L"x" : L"Version",
                                                 c.view, value);
        EXPECT_EQ(found, c.expected != nullptr) << std::wstring(c.path).size();
        if (c.expected) {
            EXPECT_EQ(value, c.expected);
        }
    }
    EXPECT_TRUE(CRegistry::KeyExists(LM, L"Software\\Quillmark", V32));
    EXPECT_FALSE(CRegistry::KeyExists(LM, L"Software\\Other", V32));
}

TEST(Registry, TypesDefaultValuesAndReplacement) {
    CSandbox sandbox;
    const std::wstring key = L"Software\\Quillmark\\Quillmark Vireo";
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"", L"default text", V32));
    ASSERT_TRUE(CRegistry::WriteDword(LM, key, L"PID", 4711, V32));
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"ClientSign", L"{old}", V32));
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"clientsign", L"{new \u00e9}", V32));
    std::wstring text;
    std::uint32_t number = 0;
    EXPECT_TRUE(CRegistry::ReadString(LM, key, L"", V32, text));
    EXPECT_EQ(text, L"default text");
    EXPECT_TRUE(CRegistry::ReadString(LM, key, L"CLIENTSIGN", V32, text));
    EXPECT_EQ(text, L"{new \u00e9}");
    EXPECT_TRUE(CRegistry::ReadDword(LM, key, L"PID", V32, number));
    EXPECT_EQ(number, 4711u);
    EXPECT_FALSE(CRegistry::ReadString(LM, key, L"PID", V32, text)); // a DWORD is not a string
    EXPECT_FALSE(CRegistry::ReadDword(LM, key, L"ClientSign", V32, number));
    EXPECT_EQ(CRegistry::EnumValueNames(LM, key, V32), (std::vector<std::wstring>{L"", L"ClientSign", L"PID"}));
    EXPECT_TRUE(CRegistry::DeleteValue(LM, key, L"pid", V32));
    EXPECT_FALSE(CRegistry::DeleteValue(LM, key, L"pid", V32));
    EXPECT_FALSE(CRegistry::ReadDword(LM, key, L"PID", V32, number));
}

TEST(Registry, EnumeratesAndDeletesWholeSubtrees) {
    CSandbox sandbox;
    const std::wstring base = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    for (const wchar_t* sub : {L"zeta", L"Alpha", L"beta", L"Alpha\\Nested"}) {
        ASSERT_TRUE(CRegistry::WriteString(LM, base + L"\\" + sub, L"PID", L"1", V64));
    }
    ASSERT_TRUE(CRegistry::WriteString(LM, base + L"2", L"PID", L"2", V64)); // a sibling sharing the prefix
    EXPECT_EQ(CRegistry::EnumSubKeys(LM, base, V64), (std::vector<std::wstring>{L"Alpha", L"beta", L"zeta"}));
    EXPECT_TRUE(CRegistry::EnumSubKeys(LM, base, V32).empty());
    EXPECT_TRUE(CRegistry::DeleteKey(LM, base + L"\\alpha", V64));
    EXPECT_FALSE(CRegistry::KeyExists(LM, base + L"\\Alpha\\Nested", V64));
    EXPECT_EQ(CRegistry::EnumSubKeys(LM, base, V64), (std::vector<std::wstring>{L"beta", L"zeta"}));
    EXPECT_TRUE(CRegistry::KeyExists(LM, base + L"2", V64));
    EXPECT_FALSE(CRegistry::DeleteKey(LM, base + L"\\Alpha", V64));
}

TEST(Registry, CurrentUserLivesInTheDesktopUsersHome) {
    CSandbox sandbox;
    EXPECT_EQ(CRegistry::DatabasePath(CU), sandbox.Root() + "/home/.local/state/zel/hkcu.db");
    EXPECT_EQ(CRegistry::DatabasePath(LM), sandbox.Root() + "/var/lib/zel/hklm.db");
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    ASSERT_TRUE(CRegistry::WriteDword(CU, key, L"SecureProtocols", 0xA80, V32));
    std::uint32_t value = 0;
    EXPECT_TRUE(CRegistry::ReadDword(CU, key, L"SecureProtocols", V32, value));
    EXPECT_EQ(value, 0xA80u);
    EXPECT_FALSE(CRegistry::ReadDword(LM, key, L"SecureProtocols", V32, value));
    EXPECT_TRUE(std::filesystem::exists(CRegistry::DatabasePath(CU)));
}

TEST(Registry, DamagedDatabaseReadsEmptyAndRefusesWrites) {
    CSandbox sandbox;
    WriteFileText(CRegistry::DatabasePath(LM), std::string(4096, 'G'));
    std::wstring text;
    EXPECT_FALSE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"x", V32, text));
    EXPECT_FALSE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"x", L"y", V32));
    EXPECT_TRUE(CRegistry::EnumSubKeys(LM, L"Software", V32).empty());
    EXPECT_EQ(ReadFileText(CRegistry::DatabasePath(LM)), std::string(4096, 'G')); // left as it was
}

TEST(Registry, WritesWaitForAnotherWriterAndFailWhenItHoldsOn) {
    CSandbox sandbox;
    ASSERT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"before", L"1", V32));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(CRegistry::DatabasePath(LM).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"during", L"2", V32)); // after the busy wait
    std::wstring text;
    EXPECT_TRUE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"before", V32, text)); // readers go on
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(CRegistry::WriteString(LM, L"Software\\Quillmark", L"after", L"3", V32));
    EXPECT_FALSE(CRegistry::ReadString(LM, L"Software\\Quillmark", L"during", V32, text));
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    CSandbox sandbox;
    constexpr int kPerWriter = 120;
    auto writer = [](const std::string& prefix) {
        for (int i = 0; i < kPerWriter; ++i) {
            CChildProcess child;
            ASSERT_TRUE(child.Start({ZEL_REG_PATH, "add", "HKLM\\Software\\Quillmark\\Shared", "/v",
                                     prefix + std::to_string(i), "/t", "REG_DWORD", "/d", std::to_string(i)}));
            ASSERT_EQ(child.Wait(30000), 0);
        }
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    const auto names = CRegistry::EnumValueNames(LM, L"Software\\Quillmark\\Shared", V64);
    EXPECT_EQ(names.size(), 2u * kPerWriter);
    std::uint32_t value = 0;
    EXPECT_TRUE(CRegistry::ReadDword(LM, L"Software\\Quillmark\\Shared", L"b119", V64, value));
    EXPECT_EQ(value, 119u);
}

} // namespace
