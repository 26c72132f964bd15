// The texts of the download result codes and of libcurl's error codes.
#include "download/download_types.h"

#include <gtest/gtest.h>

namespace ns_ZOR {
namespace {

// Each result code must map to its fixed English text through GetDownloadErrorText; success maps
// to an empty string, while kResultOtherCurlError and plain numbers with no named code all get the
// "Unknown error" fallback.
TEST(DownloadTypes, EveryResultCodeHasItsText) {
    struct Case {
        int code;
        const char* text;
    };
    // The last rows are bare numbers on both sides of the named range (negative, small and large),
    // so the fallback branch is reached from below as well as from above.
    const Case cases[] = {
        {kResultOk, ""},
        {kResultAlreadyDownloaded, "Already downloaded"},
        {kResultConnectFailed, "Connection failed"},
        {kResultReceiveFailed, "Receive failed"},
        {kResultSendFailed, "Send failed"},
        {kResultSiteInfoFailed, "Get site information failed"},
        {kResultTaskAllocFailed, "Download task allocation failed"},
        {kResultBufferError, "Buffer error"},
        {kResultParameterError, "Parameter error"},
        {kResultFileOperationFailed, "File operation failed"},
        {kResultDiskFull, "Insufficient disk space"},
        {kResultMd5Failed, "MD5 verification failed"},
        {kResultFileSizeError, "File size error"},
        {kResultUserCanceled, "User canceled"},
        {kResultDownloadFailed, "Download failed"},
        {kResultUnknown, "Unknown error"},
        {kResultEndEventError, "End event error"},
        {kResultSavePathError, "Save path error"},
        {kResultPidError, "PID error"},
        {kResultUrlError, "URL error"},
        {kResultUrlParseError, "URL parsing error"},
        {kResultThreadError, "Thread creation error"},
        {kResultTimeout, "Timeout"},
        {kResultSslFailed, "SSL verification failed"},
        {kResultDnsFailed, "DNS resolve failed"},
        {kResultTooManyRedirects, "Too many redirects"},
        {kResultServerClosed, "Server closed connection"},
        {kResultOtherCurlError, "Unknown error"}, // no text of its own
        {28, "Unknown error"},
        {-1, "Unknown error"},
        {-255, "Unknown error"},
        {1000, "Unknown error"},
    };
    for (const Case& c : cases) {
        // Streaming the code into the failure message names the failing row, since the comparison
        // alone shows only the two strings.
        EXPECT_EQ(GetDownloadErrorText(c.code), c.text) << c.code;
    }
}

// GetCurlErrorText must return libcurl's own message for the codes it knows, an empty string for
// 0, and "Unknown error" for 93, negatives and very large values.
TEST(DownloadTypes, CurlCodesHaveLibcurlsTextsUpTo92) {
    struct Case {
        int code;
        const char* text;
    };
    // Only a few codes are pinned to exact texts here; the loop below covers the rest of the
    // range.
    const Case cases[] = {
        {0, ""},
        {6, "Couldn't resolve host name"},
        {7, "Couldn't connect to server"},
        {28, "Timeout was reached"},
        {93, "Unknown error"},
        {-1, "Unknown error"},
        {100000, "Unknown error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCurlErrorText(c.code), c.text) << c.code;
    }
    // Every code from 1 to 92 needs some text, because an empty result would look the same as the
    // success case 0.
    for (int code = 1; code <= 92; ++code) {
        EXPECT_FALSE(GetCurlErrorText(code).empty()) << code;
    }
}

} // namespace
} // namespace ns_ZOR
