// Client identity lookup order, creation on a fresh machine, and the channel registration.
#include "common/client_identity.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/sandbox.h"

namespace {

constexpr auto LM = RegistryRoot::LocalMachine;
constexpr auto CU = RegistryRoot::CurrentUser;
// Every registry write and read in these tests goes through the 32-bit view.
constexpr auto V32 = RegistryView::Wow32;
const wchar_t kVireo[] = L"Software\\Quillmark\\Quillmark Vireo\\";
const wchar_t kZum[] = L"Software\\Quillmark\\ZUM\\";

// Accepts exactly 39 characters: '{', then 36 characters of lowercase hex with dashes at places 9,
// 14, 19 and 24, then "G}". For example, "{11111111-2222-4333-8444-555555555555G}" passes, while
// uppercase hex or a missing G fails.
bool IsIdentity(const std::wstring& sign) {
    if (sign.size() != 39 || sign.front() != L'{' || sign.substr(37) != L"G}") {
        return false;
    }
    for (std::size_t i = 1; i < 37; ++i) {
        const wchar_t c = sign[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) {
            return false;
        }
    }
    return true;
}

// Returns the stored text, or the marker "(absent)" when the read fails, so a missing value is
// told apart from a stored empty one; an empty name reads the key's default value.
std::wstring Read(RegistryRoot root, const std::wstring& key, const std::wstring& name = L"ClientSign") {
    std::wstring value;
    return CRegistry::ReadString(root, key, name, V32, value) ? value : L"(absent)";
}

TEST(ClientIdentity, LookupOrder) {
    struct Case {
        const char* name;
        const wchar_t* user;
        const wchar_t* machineVireo;
        const wchar_t* machineZum;
        std::wstring expected;
    };
    const std::wstring longSign(60, L'x');
    // The cases pin the order current-user Vireo key, then machine Vireo key, then machine ZUM
    // key. An empty user value falls through, a 60-character value comes back cut to 50, and
    // nothing stored gives an empty string.
    const Case cases[] = {
        {"user first", L"{user}", L"{vireo}", L"{zum}", L"{user}"},
        {"machine Vireo key", nullptr, L"{vireo}", L"{zum}", L"{vireo}"},
        {"machine ZUM key", nullptr, nullptr, L"{zum}", L"{zum}"},
        {"empty user value counts as none", L"", L"{vireo}", nullptr, L"{vireo}"},
        {"cut to 50 characters", longSign.c_str(), nullptr, nullptr, std::wstring(50, L'x')},
        {"nothing stored", nullptr, nullptr, nullptr, L""},
    };
    for (const Case& c : cases) {
        // A fresh sandbox per case keeps values from earlier cases out of the lookup.
        CSandbox sandbox;
        if (c.user) {
            ASSERT_TRUE(CRegistry::WriteString(CU, kVireo, L"ClientSign", c.user, V32));
        }
        if (c.machineVireo) {
            ASSERT_TRUE(CRegistry::WriteString(LM, kVireo, L"ClientSign", c.machineVireo, V32));
        }
        if (c.machineZum) {
            ASSERT_TRUE(CRegistry::WriteString(LM, kZum, L"ClientSign", c.machineZum, V32));
        }
        EXPECT_EQ(GetClientSign(L"Quillmark"), c.expected) << c.name;
    }
}

TEST(ClientIdentity, ExistingUserIdentityLeavesTheMachineUntouched) {
    CSandbox sandbox;
    ASSERT_TRUE(CRegistry::WriteString(CU, kVireo, L"ClientSign", L"{11111111-2222-4333-8444-555555555555G}", V32));
    EXPECT_EQ(GetOrCreateClientSign(L"Quillmark"), L"{11111111-2222-4333-8444-555555555555G}");
    // The stored user value is returned as it is, and neither machine key is created.
    EXPECT_FALSE(CRegistry::KeyExists(LM, kVireo, V32));
    EXPECT_FALSE(CRegistry::KeyExists(LM, kZum, V32));
}

TEST(ClientIdentity, FreshMachineGetsOneIdentityInBothMachineKeys) {
    CSandbox sandbox;
    const std::wstring sign = GetOrCreateClientSign(L"Quillmark");
    EXPECT_TRUE(IsIdentity(sign)) << sign.size();
    // A made identity goes into both machine keys and not into the user key. A second call returns
    // it unchanged, and another maker name yields a different one.
    EXPECT_EQ(Read(LM, kVireo), sign);
    EXPECT_EQ(Read(LM, kZum), sign);
    EXPECT_EQ(Read(CU, kVireo), L"(absent)");
    EXPECT_EQ(GetOrCreateClientSign(L"Quillmark"), sign); // kept, not made again
    EXPECT_NE(GetOrCreateClientSign(L"OtherMaker"), sign);
}

TEST(ClientIdentity, ChannelRegistrationKeepsTheFirstChannel) {
    CSandbox sandbox;
    const wchar_t key[] = L"Software\\ZumCX\\";
    EXPECT_EQ(ReadDefaultChannel(), L"");
    // The first registration writes the key's default value and a value named after the product;
    // with an empty second argument, that name is the first argument.
    WriteChannelRegistration(L"Vireo", L"", L"store-a");
    EXPECT_EQ(Read(LM, key, L""), L"store-a");
    EXPECT_EQ(Read(LM, key, L"Vireo"), L"store-a");
    // Later registrations leave the default value alone, while the name given as second argument
    // gets its own channel.
    WriteChannelRegistration(L"Vireo", L"VireoPro", L"store-b");
    EXPECT_EQ(Read(LM, key, L""), L"store-a");
    EXPECT_EQ(Read(LM, key, L"VireoPro"), L"store-b");
    EXPECT_EQ(Read(LM, key, L"Vireo"), L"store-a");
    // Registering the same name again overwrites that name's value but still not the default.
    WriteChannelRegistration(L"Vireo", L"", L"store-c");
    EXPECT_EQ(Read(LM, key, L"Vireo"), L"store-c");
    EXPECT_EQ(ReadDefaultChannel(), L"store-a");

    CSandbox another;
    // A 70-character default value is read back cut to 50 characters.
    ASSERT_TRUE(CRegistry::WriteString(LM, key, L"", std::wstring(70, L'c'), V32));
    EXPECT_EQ(ReadDefaultChannel(), std::wstring(50, L'c'));
}

} // namespace
