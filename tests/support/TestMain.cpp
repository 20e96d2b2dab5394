// The main of the plain test programs: GoogleTest's, with a data home and
// site addresses of the program's own.
#include <gtest/gtest.h>

#include "TestHome.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    UseTestHome();
    return RUN_ALL_TESTS();
}
