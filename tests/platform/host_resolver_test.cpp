// Host name resolution: dotted texts, the test hosts file before the system
// resolver, and the DNS cache flush through a resolvectl in the sandbox.
#include "platform/host_resolver.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/platform_paths.h"
#include "tests/support/sandbox.h"

namespace {

std::vector<std::string> Texts(const std::vector<std::uint32_t>& addresses) {
    std::vector<std::string> texts;
    for (std::uint32_t address : addresses) {
        texts.push_back(Ipv4ToText(address));
    }
    return texts;
}

TEST(HostResolverTest, DottedTextsParseToNetworkByteOrderAndBack) {
    std::uint32_t address = 0;
    ASSERT_TRUE(ParseIpv4("192.0.2.250", address));
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof(octets));
    EXPECT_EQ(octets[0], 192);
    EXPECT_EQ(octets[1], 0);
    EXPECT_EQ(octets[2], 2);
    EXPECT_EQ(octets[3], 250);
    EXPECT_EQ(Ipv4ToText(address), "192.0.2.250");

    for (const char* bad : {"", "1.2.3", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "a.b.c.d", "::1", "1.2.3.4.5"}) {
        std::uint32_t untouched = 7;
        EXPECT_FALSE(ParseIpv4(bad, untouched)) << bad;
        EXPECT_EQ(untouched, 7u) << bad;
    }
    EXPECT_FALSE(ParseIpv4(std::string("1.2.3.4\0", 8), address));
}

class HostsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileText(sandbox_.Path("hosts"), "# test names\n"
                                              "127.0.0.2   cdn.test  Mirror.Test # second name\n"
                                              "127.0.0.3\tCDN.TEST\n"
                                              "::1 cdn.test ipv6.invalid\n"
                                              "not-an-address cdn.test bad.invalid\n"
                                              "127.0.0.2 cdn.test\n"
                                              "# 127.0.0.9 cdn.test commented.invalid\n"
                                              "127.0.0.7 localhost\n"
                                              "127.0.0.8");
        ::setenv("ZEL_HOSTS_FILE", sandbox_.Path("hosts").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("ZEL_HOSTS_FILE"); }

    CSandbox sandbox_{false};
};

TEST_F(HostsFileTest, TheHostsFileAnswersBeforeTheSystemResolver) {
    struct Case {
        const char* host;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Names match without case; a repeated line adds nothing; IPv6 and bad lines are skipped.
        {"cdn.test", {"127.0.0.2", "127.0.0.3"}},
        {"mirror.test", {"127.0.0.2"}},
        // The file shadows the system's own answer.
        {"localhost", {"127.0.0.7"}},
        // Not in the file: the system resolver answers numeric hosts and fails on the rest.
        {"127.0.0.9", {"127.0.0.9"}},
        {"ipv6.invalid", {}},
        {"commented.invalid", {}},
        {"bad.invalid", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts(ResolveHostIpv4(c.host)), c.expected) << c.host;
    }
}

TEST_F(HostsFileTest, AMissingHostsFileLeavesTheSystemResolver) {
    ::setenv("ZEL_HOSTS_FILE", sandbox_.Path("missing").c_str(), 1);
    EXPECT_EQ(Texts(ResolveHostIpv4("127.0.0.5")), std::vector<std::string>{"127.0.0.5"});
    EXPECT_TRUE(ResolveHostIpv4("cdn.test.invalid").empty());
}

TEST(HostResolverTest, TheDnsCacheFlushRunsResolvectlWhenItExists) {
    // Under ZEL_ROOT the program is looked for inside the sandbox, so a script stands in for it.
    const std::string root = CPlatformPaths::SandboxRoot();
    ASSERT_FALSE(root.empty());
    const std::string record = root + "/resolvectl-args";
    struct Case {
        const char* name;
        const char* program; // where the stand-in lives; null: none installed
        int exitCode;
        bool expected;
    };
    const Case cases[] = {
        {"not installed", nullptr, 0, false},
        {"/usr/bin", "/usr/bin/resolvectl", 0, true},
        {"/bin", "/bin/resolvectl", 0, true},
        {"failing", "/usr/bin/resolvectl", 3, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(record);
        std::string path;
        if (c.program != nullptr) {
            path = root + c.program;
            WriteFileText(path, "#!/bin/sh\necho \"$@\" > '" + record + "'\nexit " + std::to_string(c.exitCode) + "\n");
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        EXPECT_EQ(FlushSystemDnsCache(), c.expected) << c.name;
        if (c.program != nullptr) {
            EXPECT_EQ(ReadFileText(record), "flush-caches\n") << c.name;
            std::filesystem::remove(path);
        } else {
            EXPECT_FALSE(std::filesystem::exists(record)) << c.name;
        }
    }
}

} // namespace
