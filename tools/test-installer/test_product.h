// The product the test installer installs: when started it appends a record of
// how it was started (user id, arguments, the desktop environment variables) to
// the file named by ZEL_TEST_PRODUCT_RECORD, else to "<its own path>.started".
#pragma once

#include <string>
#include <vector>

class CTestProduct {
public:
    // The environment variables a record lists (those that are set).
    static const std::vector<std::string>& RecordedVariables();

    // The record block of one start:
    // "start\nuid=U\npid=P\narg=A\n...env NAME=VALUE\n...end\n".
    static std::string BuildRecord(const std::vector<std::string>& arguments);

    // Appends the block to the record file; false when it cannot be written.
    static bool Record(const std::vector<std::string>& arguments);
};
