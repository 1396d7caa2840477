// The main of the test programs without windows: the process prepared as the game prepares it
// before anything else runs.
#include "platform/Process.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    platform::PrepareProcess();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
