// The guard that holds an effect's decoding to a budget of memory.
#include "audio/Guard.h"

#include <gtest/gtest.h>

using audio::DecodeGuard;

TEST(DecodeGuard, MemoryBeyondTheBudgetFails) {
    DecodeGuard guard(1000);
    EXPECT_TRUE(guard.Spend(600));
    EXPECT_FALSE(guard.Reached());
    EXPECT_FALSE(guard.Spend(401));
    EXPECT_TRUE(guard.Reached());
    EXPECT_FALSE(guard.Spend(1)) << "every allocation fails once the memory is spent";
}
