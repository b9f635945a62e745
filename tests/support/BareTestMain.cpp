// The main of the test programs below the game layer (scene, actions, text): the parts of the
// engine start-up their libraries hold, in its order, then the cases.
#include <gtest/gtest.h>

#include "talp/scene/Director.h"
#if TALP_TEST_MAIN_TEXT
#include "talp/text/TextDirectorHost.h"
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    talp::Director::installHosts();
#if TALP_TEST_MAIN_TEXT
    talp::installTextDirectorHost();
#endif
    return RUN_ALL_TESTS();
}
