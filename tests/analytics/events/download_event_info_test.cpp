// The download event's derived values: task kind names and the URL's host part.
#include "analytics/events/download_event_info.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadEventInfo, DomainIsTheTextAfterTheSchemeUpToThePath) {
    struct Case {
        const char* url;
        const char* domain;
    };
    const Case cases[] = {
        {"https://dl.quillmark.example/setup/writer.bin", "dl.quillmark.example"},
        {"http://127.0.0.1:8470/packages/a.bin", "127.0.0.1:8470"},
        {"https://dl.quillmark.example", "dl.quillmark.example"},
        {"https://dl.quillmark.example/", "dl.quillmark.example"},
        {"https://user@host:1/x?y=1", "user@host:1"},
        {"dl.quillmark.example/setup.bin", "dl.quillmark.example/setup.bin"}, // no scheme: the whole URL
        {"", ""},
        {"https://", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DomainOfUrl(c.url), c.domain) << c.url;
    }
}

// Only 0 and 1 have names of their own here. 2, and every other value tried (7 and -1), gives
// "product".
TEST(DownloadEventInfo, TaskKindsHaveTheServersNames) {
    EXPECT_STREQ(DownloadTypeName(0), "donet");
    EXPECT_STREQ(DownloadTypeName(1), "depend");
    EXPECT_STREQ(DownloadTypeName(2), "product");
    EXPECT_STREQ(DownloadTypeName(7), "product");
    EXPECT_STREQ(DownloadTypeName(-1), "product");
}

} // namespace
