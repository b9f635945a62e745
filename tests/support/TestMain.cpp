// The main of the test programs that link the game layer: the engine starts as the program
// starts it, then the cases run.
#include <gtest/gtest.h>

#include "tests/support/TestStartup.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    talp::test::startEngine();
    return RUN_ALL_TESTS();
}
