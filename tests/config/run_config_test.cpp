// The run configuration file: defaults, the resumed flag, damaged files,
// round trips of awkward values, and fork runs that never touch the file.
#include "config/run_config.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(RunConfig, ReadsWhatItCanAndKeepsDefaultsOtherwise) {
    CSandbox sandbox;
    const std::string path = sandbox.Path("ZEL_DOWNTASK_4711.xml");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        const char* name;
        std::string content; // empty: no file at all
        bool write;
        const wchar_t* status;
        const wchar_t* installPath;
        const wchar_t* agree;
        bool resumed;
    };
    const Case cases[] = {
        {"first run", "", false, L"0", L"", L"1", false},
        {"resumed", head + "<config><Status>1</Status><InstallPath>/opt/x</InstallPath></config>", true, L"1",
         L"/opt/x", L"1", true},
        {"leading zero", head + "<config><Status>01</Status></config>", true, L"01", L"", L"1", true},
        {"digits then junk", head + "<config><Status>1x</Status></config>", true, L"1x", L"", L"1", true},
        {"other status", head + "<config><Status>2</Status><AgreeExtInstall/></config>", true, L"2", L"", L"",
         false},
        {"truncated", head + "<config><Status>1</Status><InstallPath>/opt/x</Inst", true, L"0", L"", L"1", false},
        {"empty file", "", true, L"0", L"", L"1", false},
        {"binary", std::string("\x00\xff\xfe<\x01\x02", 6), true, L"0", L"", L"1", false},
        {"foreign root", head + "<other><Status>1</Status></other>", true, L"0", L"", L"1", false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        if (c.write) {
            WriteFileText(path, c.content);
        }
        RunConfig config;
        ReadRunConfig(config, Wide(path));
        EXPECT_EQ(config.Status, c.status) << c.name;
        EXPECT_EQ(config.InstallPath, c.installPath) << c.name;
        EXPECT_EQ(config.AgreeExtInstall, c.agree) << c.name;
        EXPECT_EQ(config.resumed, c.resumed) << c.name;
    }
}

TEST(RunConfig, WritesTheFixedLayoutAndReadsItBack) {
    CSandbox sandbox;
    const std::wstring path = Wide(sandbox.Path("ZEL_DOWNTASK_1.xml"));
    RunConfig written;
    written.Status = L"1";
    written.JoinExp = L"1";
    written.SelectLang = L"Espa\u00f1ol";
    written.InstallPath = L"/opt/a & b <c>";
    written.AgreeExtInstall = L"";
    written.TmpPackagePath = L"/var/cache/Quillmark/setup.bin.~P2S";
    WriteRunConfig(written, path, false);
    const std::string text = ReadFileText(sandbox.Path("ZEL_DOWNTASK_1.xml"));
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><Status>1</Status><JoinExp>1</JoinExp>",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("<AgreeExtInstall/>"), std::string::npos);
    EXPECT_NE(text.find("&amp; b &lt;c&gt;"), std::string::npos);

    RunConfig read;
    ReadRunConfig(read, path);
    EXPECT_EQ(read.SelectLang, written.SelectLang);
    EXPECT_EQ(read.InstallPath, written.InstallPath);
    EXPECT_EQ(read.AgreeExtInstall, L"");
    EXPECT_EQ(read.TmpPackagePath, written.TmpPackagePath);
    EXPECT_TRUE(read.resumed);
    // Only the file itself is left behind: the write went through a temporary name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.Root()), {}), 1);

    DeleteRunConfig(read, path, false);
    EXPECT_FALSE(read.resumed);
    EXPECT_FALSE(std::filesystem::exists(sandbox.Path("ZEL_DOWNTASK_1.xml")));
    DeleteRunConfig(read, path, false); // a missing file is no error
}

TEST(RunConfig, AForkRunNeverCreatesChangesOrDeletesTheFile) {
    CSandbox sandbox;
    const std::wstring path = Wide(sandbox.Path("ZEL_DOWNTASK_2.xml"));
    RunConfig config;
    config.Status = L"1";
    WriteRunConfig(config, path, true);
    EXPECT_FALSE(std::filesystem::exists(sandbox.Path("ZEL_DOWNTASK_2.xml")));
    WriteRunConfig(config, path, false);
    const std::string before = ReadFileText(sandbox.Path("ZEL_DOWNTASK_2.xml"));
    config.Status = L"0";
    WriteRunConfig(config, path, true);
    DeleteRunConfig(config, path, true);
    EXPECT_EQ(ReadFileText(sandbox.Path("ZEL_DOWNTASK_2.xml")), before);
    EXPECT_FALSE(config.resumed);
    WriteRunConfig(config, L"", false); // no path: nothing happens
}

} // namespace
