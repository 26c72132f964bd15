// The framework checker: its embedded bytes, its runs under the installed Mono
// runtime, and the environments in which it must answer "not ready".
#include "common/framework_checker.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/resource_table.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string AsText(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void ExpectNoCheckerFiles(const std::string& folder, const std::string& name) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/NFWCHK.exe"))) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/NFWCHK.exe.config"))) << name;
}

TEST(FrameworkChecker, ResourcesAreTheBuiltFiles) {
    const std::string program = ReadFileText(ZEL_NFWCHK_EXE_PATH);
    const std::string config = ReadFileText(ZEL_NFWCHK_CONFIG_PATH);
    ASSERT_GT(program.size(), 512u);
    EXPECT_EQ(program.substr(0, 2), "MZ");
    EXPECT_EQ(AsText(FindResource("EXE", kNetCheckerExeId)), program);
    EXPECT_EQ(AsText(FindResource("XML", kNetCheckerConfigId)), config);
    EXPECT_NE(config.find("supportedRuntime version=\"v4.0\""), std::string::npos);
}

TEST(FrameworkChecker, AnswersZeroUnderTheInstalledRuntimeAndCleansUp) {
    CSandbox sandbox;
    const std::string folder = sandbox.Path("down");
    fs::create_directories(folder);
    EXPECT_EQ(RunEmbeddedFrameworkChecker(folder), std::optional<bool>(true));
    ExpectNoCheckerFiles(folder, "embedded run");
    // A folder given with its trailing separator works the same.
    EXPECT_EQ(RunEmbeddedFrameworkChecker(folder + "/"), std::optional<bool>(true));
    ExpectNoCheckerFiles(folder, "trailing separator");
}

// Whatever stands under the checker's names beforehand is replaced, never written
// through: a link to another file leaves that file as it was.
TEST(FrameworkChecker, PlantedNamesAreReplacedNotFollowed) {
    CSandbox sandbox;
    const std::string folder = sandbox.Path("down");
    fs::create_directories(folder);
    const std::string victim = sandbox.Path("victim.txt");
    WriteFileText(victim, "keep me");
    fs::create_symlink(victim, folder + "/NFWCHK.exe");
    fs::create_hard_link(victim, folder + "/NFWCHK.exe.config");
    EXPECT_EQ(RunEmbeddedFrameworkChecker(folder), std::optional<bool>(true));
    EXPECT_EQ(ReadFileText(victim), "keep me");
    ExpectNoCheckerFiles(folder, "planted names");
}

// Every way the libraries or the runtime can be unusable answers "not ready".
// A broken native mapping is chosen for the library failure: MONO_CONFIG replaces
// the runtime's own configuration by one that maps the drawing library's native
// part to a library that does not exist, so System.Drawing fails to initialise
// as it does on a machine without that part.
TEST(FrameworkChecker, UnusableLibrariesOrRuntimeAnswerNotReady) {
    CSandbox sandbox;
    const std::string folder = sandbox.Path("down");
    fs::create_directories(folder);
    const std::string brokenConfig = sandbox.Path("broken-runtime.config");
    WriteFileText(brokenConfig, "<configuration>\n"
                                "  <dllmap dll=\"gdiplus\" target=\"libzel-missing-gdiplus.so.0\"/>\n"
                                "  <dllmap dll=\"gdiplus.dll\" target=\"libzel-missing-gdiplus.so.0\"/>\n"
                                "</configuration>\n");
    const std::string noMono = sandbox.Path("empty-bin");
    fs::create_directories(noMono);

    const std::string program = ReadFileText(ZEL_NFWCHK_EXE_PATH);
    const std::string config = ReadFileText(ZEL_NFWCHK_CONFIG_PATH);
    ASSERT_FALSE(program.empty());
    struct Case {
        const char* name;
        std::string program;
        std::string config;
        ChildEnv env;
        std::string folder;
    };
    const Case cases[] = {
        {"drawing library cannot load", program, config, {{"MONO_CONFIG", brokenConfig}}, folder},
        {"mono not in PATH", program, config, {{"PATH", noMono}}, folder},
        {"not an assembly", "MZ this is no program", config, {}, folder},
        {"empty program", "", config, {}, folder},
        {"empty configuration", program, "", {}, folder},
        {"folder missing", program, config, {}, sandbox.Path("no-such-folder")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(RunFrameworkChecker(c.folder, AsBytes(c.program), AsBytes(c.config), c.env)) << c.name;
        ExpectNoCheckerFiles(folder, c.name);
    }
    // The same files in the same folder answer 0 without the breakage, so each
    // case above failed for its own reason.
    EXPECT_TRUE(RunFrameworkChecker(folder, AsBytes(program), AsBytes(config)));
}

} // namespace
