// A log that is being written while it is uploaded arrives as one consistent
// copy: the multipart body has the length it announced and ends with its closing
// boundary, and the file part is one stretch of the log.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "api/log_reporter.h"
#include "api/report_log_files.h"
#include "tests/api/api_test_support.h"
#include "tests/support/log_tail.h"
#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

namespace {

std::string Line(int number) {
    std::string line = "line " + std::to_string(number);
    line.resize(63, '.');
    return line + "\n";
}

// The file part of a one-part multipart body; false when the body is not a whole form.
bool FilePart(const RawRequest& request, std::string& bytes) {
    std::string boundary;
    for (const std::string& line : request.headerLines) {
        const std::size_t at = line.find("boundary=");
        if (line.rfind("Content-Type:", 0) == 0 && at != std::string::npos) {
            boundary = line.substr(at + 9);
        }
    }
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    if (boundary.empty() || request.body.rfind("--" + boundary + "\r\n", 0) != 0 ||
        request.body.size() < closing.size() ||
        request.body.compare(request.body.size() - closing.size(), closing.size(), closing) != 0) {
        return false;
    }
    const std::size_t start = request.body.find("\r\n\r\n");
    if (start == std::string::npos) {
        return false;
    }
    bytes = request.body.substr(start + 4, request.body.size() - closing.size() - start - 4);
    return request.body.find("\r\n--" + boundary, start) == request.body.size() - closing.size();
}

TEST(LogSnapshotTest, AGrowingLogIsUploadedAsOneConsistentCopy) {
    CLogTail log; // the process's log is the own log: it exists before the test writes it
    RemoveReportLogs();
    CRawCaptureListener raw(R"({"code":0,"data":{"file_id":1}})");
    raw.SetAnswer("/v3/user/client/token", R"({"code":0,"data":{"access_token":"t"}})");
    CScopedEnv bases("ZEL_API_BASES", (raw.Base() + " " + raw.Base()).c_str());
    std::string initial;
    int written = 0;
    while (initial.size() < (std::size_t(1) << 20)) {
        initial += Line(written++);
    }
    raw.SetReadDelay(1);

    // The moment libcurl would look at the file varies, so a few rounds, each
    // on a fresh log that another thread keeps appending to.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        WriteOwnLog(initial);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            const int fd = ::open(OwnLogPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            int next = written;
            while (!stop) {
                std::string batch;
                for (int i = 0; i < 16; ++i) {
                    batch += Line(next++);
                }
                ASSERT_EQ(::write(fd, batch.data(), batch.size()), static_cast<ssize_t>(batch.size()));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ::close(fd);
        });
        const std::size_t before = raw.Requests().size();
        CLogReporter reporter;
        const bool sent = reporter.SendLogs(L"");
        stop = true;
        writer.join();
        EXPECT_TRUE(sent) << log.Text();

        const std::string final = ReadFileText(OwnLogPath());
        const auto requests = raw.Requests();
        ASSERT_EQ(requests.size(), before + 4);
        const RawRequest& upload = requests[before + 1];
        ASSERT_EQ(upload.requestLine, "POST /v1/product/downloader/upload-log-file HTTP/1.0");
        std::string bytes;
        ASSERT_TRUE(FilePart(upload, bytes)) << "the form is cut or overlong";
        EXPECT_GE(bytes.size(), initial.size());
        EXPECT_LE(bytes.size(), kMaxReportLogBytes);
        EXPECT_EQ(bytes.compare(0, initial.size(), initial), 0);
        EXPECT_NE(final.find(bytes), std::string::npos);
    }
}

} // namespace
