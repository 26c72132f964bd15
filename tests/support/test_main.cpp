// GoogleTest main for every test program: runs the whole binary in a fresh sandbox.
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    CSandbox sandbox;
    return RUN_ALL_TESTS();
}
