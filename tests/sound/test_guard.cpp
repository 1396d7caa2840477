// The guard that holds an effect's decoding to a budget of memory and of CPU time.
#include "vcl/Audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <time.h>

namespace {

using namespace std::chrono_literals;
using vcl::audio::DecodeGuard;

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Keeps this thread busy for `time` of its own CPU time, however busy the machine is.
void Work(std::chrono::nanoseconds time) {
    const auto start = ThreadCpuTime();
    while (ThreadCpuTime() - start < time) {
    }
}

} // namespace

// Loading a soundfont before the first allocation, however long it takes, is not decoding: the
// first allocation (SDL reads a MIDI file with it, and writes through it unchecked) succeeds,
// and the time counts from there.
TEST(DecodeGuard, TimeCountsFromTheFirstAllocation) {
    DecodeGuard guard(1 << 20, 20ms, 1h);
    Work(60ms);
    EXPECT_TRUE(guard.Spend(1000));
    EXPECT_EQ(guard.Reached(), DecodeGuard::Limit::None);
    Work(30ms);
    EXPECT_FALSE(guard.Spend(1000));
    EXPECT_EQ(guard.Reached(), DecodeGuard::Limit::Time);
    EXPECT_FALSE(guard.Spend(1)) << "every allocation fails once the time is spent";
}

// The budget is the thread's own work: time the thread spends off the processor (the machine
// busy with other things, here a sleep) does not count against the file.
TEST(DecodeGuard, TimeOffTheProcessorDoesNotCount) {
    DecodeGuard guard(1 << 20, 20ms, 1h);
    EXPECT_TRUE(guard.Spend(1000));
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(guard.Spend(1000));
    EXPECT_EQ(guard.Reached(), DecodeGuard::Limit::None);
}

// On a machine too busy to give the decoder its CPU time, the wait still ends.
TEST(DecodeGuard, WaitOnTheClockIsBoundedToo) {
    DecodeGuard guard(1 << 20, 1h, 30ms);
    EXPECT_TRUE(guard.Spend(1000));
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(guard.Spend(1000));
    EXPECT_EQ(guard.Reached(), DecodeGuard::Limit::Time);
}

TEST(DecodeGuard, MemoryBeyondTheBudgetFails) {
    DecodeGuard guard(1000, 1h, 1h);
    EXPECT_TRUE(guard.Spend(600));
    EXPECT_FALSE(guard.Spend(401));
    EXPECT_EQ(guard.Reached(), DecodeGuard::Limit::Memory);
    EXPECT_FALSE(guard.Spend(1)) << "every allocation fails once the memory is spent";
}
