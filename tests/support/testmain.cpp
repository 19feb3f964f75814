// The one main of every test executable that needs no application object: it fixes the
// environment before anything runs.
#include "tests/support/testenvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::fixTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
