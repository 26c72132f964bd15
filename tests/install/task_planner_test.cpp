// The task rules: package family and address per machine, digest lists, the
// dependents of a normal and a fork run, the companion product, the framework
// task, InstallTime and id parsing.
#include "install/task_planner.h"

#include <gtest/gtest.h>

#include "platform/text_convert.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"

namespace {

// Builds a dependent whose digests differ per architecture, so an expected md5List shows which
// pair was picked. The name is built from the id.
DependentItem Dependent(const wchar_t* id, const wchar_t* url32, const wchar_t* url64) {
    DependentItem item;
    item.ProductID = id;
    item.ProductName = std::wstring(L"Dep ") + id;
    item.Url_Down = url32;
    item.Url_Downx64 = url64;
    item.md5 = L"d32";
    item.history_md5_32 = L"dh32";
    item.md5_64 = L"d64";
    item.history_md5_64 = L"dh64";
    return item;
}

// Server config with a distinct current and history digest for x86, x64 and ARM64. Its version is
// expected to reappear as the product task's serverVersion.
ServerRuntimeConfig ServerWithDigests() {
    ServerRuntimeConfig server;
    server.md5 = L"m32";
    server.history_md5_32 = L"h32";
    server.md5_64 = L"m64";
    server.history_md5_64 = L"h64";
    server.md5_arm64 = L"ma";
    server.history_md5_arm64 = L"ha";
    server.version = L"7.1.2";
    return server;
}

TEST(TaskPlanner, PackageFamilyAndProductAddress) {
    struct Case {
        const char* name;
        // In the rows, the first flag is set on x64 and ARM64 machines and the second only on
        // ARM64 ones.
        MachineFlags machine;
        const wchar_t* localX86;
        const wchar_t* localX64;
        const wchar_t* localX64Only; // Downurl_x64/OnlyUseLocalUrl
        const wchar_t* localArm;
        const wchar_t* serverX86;
        const wchar_t* serverX64;
        const wchar_t* serverArm;
        bool dependentWithout64;
        bool use64;
        PackageBits bits;
        const wchar_t* url;
        const wchar_t* md5List;
        const char* logLine; // empty: none expected
    };
    // The product falls back to x86 when its single dependent lacks an x64 address or the server
    // offers none. On ARM64 an ARM64 address wins, a local one ahead of the server's, with the
    // ARM64 digests; without one, the x64 package is used. When OnlyUseLocalUrl is set and the
    // local x64 address is empty, the server's x86 address is used. If that is empty too, the
    // local x86 address is used.
    const Case cases[] = {
        {"32-bit system",
         {false, false},
         L"l86",
         L"l64",
         L"",
         L"",
         L"s86",
         L"s64",
         L"",
         false,
         false,
         PackageBits::X86,
         L"s86",
         L"m32,h32",
         "bit=[32] package."},
        {"x64 system with an x64 address",
         {true, false},
         L"l86",
         L"",
         L"",
         L"",
         L"s86",
         L"s64",
         L"",
         false,
         true,
         PackageBits::X64,
         L"s64",
         L"m64,h64",
         "bit=[64] package."},
        {"a dependent without an x64 address",
         {true, false},
         L"l86",
         L"l64",
         L"",
         L"",
         L"s86",
         L"s64",
         L"",
         true,
         false,
         PackageBits::X86,
         L"s86",
         L"m32,h32",
         "bit=[32] package."},
        {"x64 system without any x64 address",
         {true, false},
         L"l86",
         L"",
         L"",
         L"",
         L"s86",
         L"",
         L"",
         false,
         false,
         PackageBits::X86,
         L"s86",
         L"m32,h32",
         ""},
        {"ARM64 with only an x64 address",
         {true, true},
         L"l86",
         L"",
         L"",
         L"",
         L"s86",
         L"s64",
         L"",
         false,
         true,
         PackageBits::X64,
         L"s64",
         L"m64,h64",
         ""},
        {"ARM64 with only an ARM64 address",
         {true, true},
         L"l86",
         L"",
         L"",
         L"",
         L"s86",
         L"",
         L"sarm",
         false,
         true,
         PackageBits::Arm64,
         L"sarm",
         L"ma,ha",
         ""},
        {"ARM64 with a local ARM64 address",
         {true, true},
         L"l86",
         L"",
         L"",
         L"larm",
         L"s86",
         L"s64",
         L"",
         false,
         true,
         PackageBits::Arm64,
         L"larm",
         L"ma,ha",
         "use local arm64 down url."},
        // x64 because the server offers it, but the local group insists on its
        // own empty x64 address: back to the server's x86 package with the x86
        // digests, the x64 history digest still appended.
        {"local-only x64 address empty",
         {true, false},
         L"l86",
         L"",
         L"1",
         L"",
         L"s86",
         L"s64",
         L"",
         false,
         true,
         PackageBits::X64,
         L"s86",
         L"m32,h32,h64",
         "x64 url empty, back to x86."},
        {"local-only x64 address, server x86 empty too",
         {true, false},
         L"l86",
         L"",
         L"1",
         L"",
         L"",
         L"s64",
         L"",
         false,
         true,
         PackageBits::X64,
         L"l86",
         L"m32,h32,h64",
         "use local x86 down url."},
    };
    CSandbox sandbox;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductConfig product;
        product.ProductID = L"4711";
        product.Downurl.Url_Down = c.localX86;
        product.Downurl_x64.Url_Down = c.localX64;
        product.Downurl_x64.OnlyUseLocalUrl = c.localX64Only;
        product.Downurl_arm64.Url_Down = c.localArm;
        // Dependent 501 has an x64 address unless the row clears it; that alone drives the
        // dependent-without-x64 row.
        product.Dependents.push_back(Dependent(L"501", L"d86", c.dependentWithout64 ? L"" : L"d64url"));
        ServerRuntimeConfig server = ServerWithDigests();
        server.download_url = c.serverX86;
        server.download_url_x64 = c.serverX64;
        server.download_url_arm64 = c.serverArm;

        // A fresh planner per row reads the product, the server config and the machine flags;
        // every call below is made on it as const.
        const CTaskPlanner planner(product, server, c.machine);
        CLogTail log;
        EXPECT_EQ(planner.Use64BitPackages(), c.use64);
        EXPECT_EQ(planner.ProductBits(), c.bits);
        const DownloadTask task = planner.BuildProductTask(4711);
        EXPECT_EQ(task.url, c.url);
        EXPECT_EQ(task.md5List, c.md5List);
        // expectedMd5 starts as a copy of md5List. The reset test below shows it is the one that
        // survives a retry.
        EXPECT_EQ(task.expectedMd5, c.md5List);
        EXPECT_EQ(task.id, 4711);
        // The id passed to BuildProductTask becomes task.id, and every product task in these rows
        // is forced, marked startup and of product kind.
        EXPECT_EQ(task.kind, PT_PRODUCT);
        EXPECT_TRUE(task.force);
        EXPECT_TRUE(task.isStartup);
        EXPECT_EQ(task.serverVersion, L"7.1.2");
        // Only lines without "bit=" are searched, so the 32- and 64-bit rows' log lines serve as
        // labels and are never checked.
        if (*c.logLine != '\0' && std::string(c.logLine).find("bit=") == std::string::npos) {
            EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();
        }
        // No callback is passed and no companion id is among the dependents, so the one dependent
        // task is built in every row.
        const DependentPlan dependents = planner.BuildDependentTasks(4711, false, L"/dl/", nullptr);
        ASSERT_EQ(dependents.tasks.size(), 1u);
        // The dependent follows the product's 64-bit choice, taking its own x64 address and its
        // d64,dh64 digests instead of the x86 pair.
        EXPECT_EQ(dependents.tasks[0].url, c.use64 ? L"d64url" : L"d86");
        EXPECT_EQ(dependents.tasks[0].md5List, c.use64 ? L"d64,dh64" : L"d32,dh32");
        EXPECT_EQ(dependents.tasks[0].expectedMd5, dependents.tasks[0].md5List);
    }
}

// With no server digests, the product list is two empty digests joined by a comma. The local x86
// address is used because the server gives none.
TEST(TaskPlanner, ProductDigestListAlwaysCarriesTheComma) {
    ProductConfig product;
    product.ProductID = L"4711";
    product.Downurl.Url_Down = L"http://l/x86";
    const ServerRuntimeConfig server; // no digests at all
    const DownloadTask task = CTaskPlanner(product, server, {false, false}).BuildProductTask(9);
    EXPECT_EQ(task.url, L"http://l/x86");
    EXPECT_EQ(task.md5List, L",");
    EXPECT_FALSE(task.isStartup);
}

// Four dependents cover the cases: a plain one, a forced one with no digests, a fork item, and
// companion id 10819, which is checked through the callback.
TEST(TaskPlanner, DependentsOfNormalAndForkRuns) {
    ProductConfig product;
    product.ProductID = L"4711";
    DependentItem plain = Dependent(L"501", L"u501", L"");
    plain.ForceInstall = L"false";
    plain.history_md5_32.clear(); // one digest alone: no comma
    DependentItem forced = Dependent(L"502", L"u502", L"");
    forced.ForceInstall = L"true";
    forced.md5.clear();
    forced.history_md5_32.clear();
    DependentItem forkItem = Dependent(L"503", L"u503", L"");
    forkItem.ForkInstall = L"1";
    DependentItem companion = Dependent(L"10819", L"u10819", L"");
    product.Dependents = {plain, forced, forkItem, companion};
    const ServerRuntimeConfig server;
    const CTaskPlanner planner(product, server, {false, false});

    // The first argument is 502, and the dependent with that id is the one marked isStartup. A
    // normal run skips fork item 503 but still sets forkPending. The callback returning false
    // keeps companion 10819 in the list.
    const DependentPlan normal = planner.BuildDependentTasks(502, false, L"/dl/", [] { return false; });
    ASSERT_EQ(normal.tasks.size(), 3u);
    EXPECT_TRUE(normal.forkPending);
    EXPECT_EQ(normal.tasks[0].id, 501);
    EXPECT_FALSE(normal.tasks[0].force);
    EXPECT_EQ(normal.tasks[0].md5List, L"d32");
    EXPECT_EQ(normal.tasks[1].id, 502);
    EXPECT_TRUE(normal.tasks[1].force);
    EXPECT_TRUE(normal.tasks[1].isStartup);
    // Both digests empty gives an empty list with no comma, unlike the product list.
    EXPECT_EQ(normal.tasks[1].md5List, L"");
    EXPECT_EQ(normal.tasks[2].id, 10819);
    for (const DownloadTask& task : normal.tasks) {
        EXPECT_EQ(task.kind, PT_DEPENDENT);
        EXPECT_EQ(task.saveFolder, L"/dl/");
    }

    // A fork run builds only the fork item and keeps forkPending set.
    const DependentPlan fork = planner.BuildDependentTasks(502, true, L"/dl/", [] { return false; });
    ASSERT_EQ(fork.tasks.size(), 1u);
    EXPECT_EQ(fork.tasks[0].id, 503);
    EXPECT_TRUE(fork.forkPending);

    CSandbox sandbox;
    CLogTail log;
    int asked = 0;
    // The callback returning true drops the companion from the list and logs one info line.
    const DependentPlan installedCompanion = planner.BuildDependentTasks(502, false, L"/dl/", [&asked] {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, 1); // asked for the companion only
    ASSERT_EQ(installedCompanion.tasks.size(), 2u);
    EXPECT_EQ(installedCompanion.tasks[1].id, 502);
    EXPECT_EQ(log.Count("[INFO] already install atl."), 1);

    // With no fork dependent, forkPending stays false. A null callback is accepted when no
    // companion is listed.
    product.Dependents = {plain};
    const DependentPlan noFork =
        CTaskPlanner(product, server, {false, false}).BuildDependentTasks(0, false, L"", nullptr);
    EXPECT_FALSE(noFork.forkPending);
}

TEST(TaskPlanner, FrameworkTaskAndRetryReset) {
    // The framework task has a fixed id and kind and is forced but not the startup task. It
    // carries the given address and folder and no digests.
    const DownloadTask framework = CTaskPlanner::BuildFrameworkTask(L"http://s/nf", L"/dl/");
    EXPECT_EQ(framework.id, kFrameworkTaskId);
    EXPECT_EQ(framework.kind, PT_FRAMEWORK);
    EXPECT_TRUE(framework.force);
    EXPECT_FALSE(framework.isStartup);
    EXPECT_EQ(framework.url, L"http://s/nf");
    EXPECT_EQ(framework.saveFolder, L"/dl/");
    EXPECT_EQ(framework.name, L".NET Framework");
    EXPECT_TRUE(framework.md5List.empty());
    EXPECT_TRUE(framework.expectedMd5.empty());

    DownloadTask task;
    task.kind = PT_DEPENDENT;
    task.force = false;
    task.md5List = L"a,b";
    task.historyMd5 = L"b";
    task.expectedMd5 = L"a,b";
    task.totalBytes = task.downloadedBytes = 10;
    task.downStart = task.downEnd = task.installStart = task.installEnd = 5;
    task.downState = kStateFailed;
    task.installState = kStateFailed;
    task.downCode = task.installCode = 7;
    task.threads = task.buffer = 3;
    task.downAttempts = 2;
    task.installAttempts = 1;
    task.packagePath = L"/dl/p";
    // Everything set from the last attempt is zeroed or emptied and force comes back on. Only
    // expectedMd5, the attempt counters and packagePath carry over.
    CTaskPlanner::ResetForDownload(task);
    EXPECT_EQ(task.totalBytes + task.downloadedBytes + task.downStart + task.downEnd + task.installStart +
                  task.installEnd,
              0);
    EXPECT_EQ(task.downState + task.installState + task.downCode + task.installCode + task.threads + task.buffer, 0);
    EXPECT_TRUE(task.force);
    EXPECT_TRUE(task.md5List.empty());
    EXPECT_TRUE(task.historyMd5.empty());
    // The digests the package must match before it runs survive the retry.
    EXPECT_EQ(task.expectedMd5, L"a,b");
    EXPECT_EQ(task.downAttempts, 2);
    EXPECT_EQ(task.installAttempts, 1);
    EXPECT_EQ(task.packagePath, L"/dl/p");
}

// Install times outside 120..600 seconds fall back to 240, as does text without leading digits, a
// negative value or an overflowing one. Text after the digits is ignored, so 300s reads as 300.
TEST(TaskPlanner, InstallTimeAndIds) {
    const std::pair<const wchar_t*, std::uint32_t> times[] = {
        {L"60", 240},  {L"abc", 240}, {L"", 240},     {L"119", 240},  {L"120", 120},
        {L"600", 600}, {L"601", 240}, {L"300s", 300}, {L"-300", 240}, {L"99999999999999999999", 240},
    };
    for (const auto& [text, seconds] : times) {
        EXPECT_EQ(CTaskPlanner::ParseInstallTime(text), seconds) << WideToUtf8(text);
    }
    // Ids allow leading whitespace and a sign and stop at the first non-digit. They give 0 for
    // text with no digits or for values past the 32-bit signed range, so 2147483647 is kept and
    // 2147483648 becomes 0.
    const std::pair<const wchar_t*, std::int32_t> ids[] = {
        {L"4711", 4711},    {L"0", 0},
        {L"", 0},           {L"abc", 0},
        {L"12ab", 12},      {L" 7", 7},
        {L"-3", -3},        {L"2147483647", 2147483647},
        {L"2147483648", 0}, {L"99999999999999999999", 0},
    };
    for (const auto& [text, id] : ids) {
        EXPECT_EQ(CTaskPlanner::ParseId(text), id) << WideToUtf8(text);
    }
}

} // namespace
