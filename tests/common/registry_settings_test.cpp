// User DWORD settings, compatibility layers in both views, and the browser engine version.
#include "common/registry_settings.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/sandbox.h"

namespace {

// Short alias for the local-machine root used by the direct registry calls below.
constexpr auto LM = RegistryRoot::LocalMachine;

// A missing value reads as 0, and ReadUserDword gives back what WriteUserDword stored under the
// current-user root.
TEST(RegistrySettings, UserDwords) {
    CSandbox sandbox;
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    EXPECT_EQ(ReadUserDword(key, L"SecureProtocols"), 0u);
    EXPECT_TRUE(WriteUserDword(key, L"SecureProtocols", 0xA80));
    EXPECT_EQ(ReadUserDword(key, L"SecureProtocols"), 0xA80u);
    // The write did not create the key under the machine root in the 32-bit view.
    EXPECT_FALSE(CRegistry::KeyExists(LM, key, RegistryView::Wow32)); // the user's, not the machine's
    ASSERT_TRUE(CRegistry::WriteString(RegistryRoot::CurrentUser, key, L"Text", L"12", RegistryView::Wow32));
    EXPECT_EQ(ReadUserDword(key, L"Text"), 0u); // a string is not a DWORD
}

// The text is stored under the machine root in both the 64-bit and 32-bit views, with the exe path
// as the value name. The 73-character text (13 plus 60) comes back cut to its first 50 characters.
TEST(RegistrySettings, CompatibilityLayerInBothViews) {
    CSandbox sandbox;
    const std::wstring key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers\\";
    const std::wstring exe = L"/var/cache/Quillmark/Download/setup.exe";
    SetCompatibilityLayer(L"~ RUNASADMIN " + std::wstring(60, L'x'), exe);
    const std::wstring expected = (L"~ RUNASADMIN " + std::wstring(60, L'x')).substr(0, 50);
    for (RegistryView view : {RegistryView::Native64, RegistryView::Wow32}) {
        std::wstring value;
        EXPECT_TRUE(CRegistry::ReadString(LM, key, exe, view, value));
        EXPECT_EQ(value, expected);
    }
}

// GetIeVersion returns "-" when the Version value is missing or empty, and the stored text
// otherwise; here it is read from the 32-bit view.
TEST(RegistrySettings, BrowserEngineVersion) {
    CSandbox sandbox;
    const std::wstring key = L"Software\\Microsoft\\Internet Explorer";
    EXPECT_EQ(GetIeVersion(), L"-");
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"Version", L"", RegistryView::Wow32));
    EXPECT_EQ(GetIeVersion(), L"-");
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"Version", L"9.11.19041.0", RegistryView::Wow32));
    EXPECT_EQ(GetIeVersion(), L"9.11.19041.0");
}

} // namespace
