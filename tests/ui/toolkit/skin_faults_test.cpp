// Skin faults are logged once per distinct fault, and name the file being read.
#include "ui/toolkit/skin_faults.h"

#include <gtest/gtest.h>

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

} // namespace
