// Which files an error report tries: the own log, and an installer log only when
// it is named as the installer was told to name it, in the private temporary folder.
#include "api/report_log_files.h"

#include <gtest/gtest.h>

#include "platform/platform_paths.h"
#include "platform/text_convert.h"
#include "tests/api/api_test_support.h"
#include "tests/support/log_tail.h"

namespace {

TEST(ReportLogFilesTest, CandidatesInOrderAndOnlyForAnInstallerLogName) {
    const std::string temp = CPlatformPaths::TempFolder();
    const std::string own = temp + "Quillmark/ZEL/qmZEL.log";
    EXPECT_EQ(OwnLogPath(), own);
    EXPECT_EQ(ReportLogCandidates(L""), std::vector<std::string>{own});
    const std::vector<std::string> family = {own, temp + "ZEL-3021.log", temp + "ZEL-3021.SubPack1.log",
                                             temp + "ZEL-3021.SubPack2.log", temp + "ZEL-3021.SubPack3.log"};
    EXPECT_EQ(ReportLogCandidates(Utf8ToWide(temp + "ZEL-3021.log")), family);

    const std::string refused[] = {
        temp + "setup.log",           // not an installer log name
        temp + "ZEL-.log",            //
        temp + "ZEL-12a.log",         //
        temp + "ZEL-12345678901.log", // more digits than an id has
        temp + "ZEL-7.SubPack1.log",  // a companion is not an installer log
        temp + "ZEL-7.log.txt",       //
        temp + "sub/ZEL-7.log",       // not directly in the folder
        temp + "../ZEL-7.log",        //
        temp + "./ZEL-7.log",         //
        "/etc/ZEL-7.log",             // elsewhere
        CPlatformPaths::SystemPath("/home/user/ZEL-7.log"),
        "ZEL-7.log",                                     // relative
        temp.substr(0, temp.size() - 1) + "x/ZEL-7.log", // a sibling folder sharing the prefix
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        CLogTail log;
        EXPECT_EQ(ReportLogCandidates(Utf8ToWide(path)), std::vector<std::string>{own});
        EXPECT_EQ(log.Count("[ERROR] report log, refused installer log=[" + path + "]."), 1);
    }
}

} // namespace
