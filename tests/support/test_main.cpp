// GoogleTest main for every test program: runs the whole binary in a fresh sandbox.
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/private_child_mode.h"
#include "tests/support/sandbox.h"

int main(int argc, char** argv) {
    // The program re-executed as its own child (the folder chooser's dialog).
    if (const int code = RunPrivateChildMode(argc, argv); code != kNotAChildMode) {
        return code;
    }
    ::testing::InitGoogleTest(&argc, argv);
    CSandbox sandbox;
    // The maker API is never the real one: a test that talks to it names its own
    // servers, and everything else (the program's start-up in process tests
    // included) meets a closed loopback port.
    ::setenv("ZEL_API_BASES", "http://127.0.0.1:9 http://127.0.0.1:9", 1);
    return RUN_ALL_TESTS();
}
