// Skin faults are logged once per distinct fault, and name the file being read.
#include "ui/toolkit/skin_faults.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SkinFaults, EachDistinctFaultIsReportedOnce) {
    const int before = CSkinFaults::Count();
    EXPECT_TRUE(CSkinFaults::Report(L"faults-a.xml", L"bad thing"));
    EXPECT_FALSE(CSkinFaults::Report(L"faults-a.xml", L"bad thing"));
    EXPECT_TRUE(CSkinFaults::Report(L"faults-b.xml", L"bad thing"));
    EXPECT_TRUE(CSkinFaults::Report(L"faults-a.xml", L"other thing"));
    EXPECT_EQ(CSkinFaults::Count(), before + 3);
    {
        // The same control fault in another file is another fault.
        const std::wstring source = L"faults-c.xml";
        const CSkinFaults::CScope scope(source);
        EXPECT_TRUE(CSkinFaults::Report(L"faults-a.xml", L"bad thing"));
        EXPECT_FALSE(CSkinFaults::Report(L"faults-a.xml", L"bad thing"));
    }
    EXPECT_FALSE(CSkinFaults::Report(L"faults-a.xml", L"bad thing")); // the scope is gone
    EXPECT_EQ(CSkinFaults::Count(), before + 4);
}

// A hostile skin with endless distinct faults neither floods the log nor
// grows the memory of faults seen (run in a child: it fills the process's record).
TEST(SkinFaultsDeathTest, StopsRememberingAfterItsLimit) {
    EXPECT_EXIT(
        {
            int logged = 0;
            for (int i = 0; i < 2000; ++i) {
                logged += CSkinFaults::Report(L"flood.xml", L"fault " + std::to_wstring(i)) ? 1 : 0;
            }
            const bool more = CSkinFaults::Report(L"flood.xml", L"one more");
            std::exit(logged <= 512 && CSkinFaults::Count() <= 512 && !more ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
