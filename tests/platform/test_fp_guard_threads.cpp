// The floating-point guard on several threads at once: guards that overlap
// in any order, faults on some threads, and each thread's own state put back.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

#include "platform/fp_guard.h"

namespace {

using zek::platform::GuardOutcome;
namespace fp = zek::platform;

volatile double g_zero = 0.0;  // read only: operands the compiler cannot fold
volatile double g_one = 1.0;
volatile double g_huge = std::numeric_limits<double>::max();

// What one guarded body does: wait until it may go on, then fault or not.
struct Step {
    std::latch* entered = nullptr;  // counted down once inside the guard
    std::latch* go = nullptr;       // waited for before the fault (or the return)
    bool fault = false;
    int kind = 0;  // 0 division by zero, 1 invalid, 2 overflow
    volatile int reached = 0;
};

void stepped_body(void* p) {
    auto* step = static_cast<Step*>(p);
    step->reached = 1;
    if (step->entered != nullptr) step->entered->count_down();
    if (step->go != nullptr) step->go->wait();
    volatile double sink = 0.0;
    if (step->fault) {
        if (step->kind == 0) sink = g_one / g_zero;
        if (step->kind == 1) sink = g_zero / g_zero;
        if (step->kind == 2) sink = g_huge * g_huge;
    } else {
        sink = g_one + g_one;
    }
    (void)sink;
    step->reached = 2;
}

// The first guard to start ends first; the second, still running, then
// faults.  Its fault must come back to it as a floating-point outcome.
TEST(GuardThreads, AGuardThatEndsFirstLeavesTheOtherThreadsTrapInPlace) {
    std::latch first_entered(1), second_entered(1), first_go(1), second_go(1);
    Step first{&first_entered, &first_go, false, 0};
    Step second{&second_entered, &second_go, true, 0};
    GuardOutcome first_outcome = GuardOutcome::exception, second_outcome = GuardOutcome::exception;
    uint32_t first_control = 0, second_control = 0;

    std::thread a([&] {
        fedisableexcept(FE_ALL_EXCEPT);
        const uint32_t before = fp::fp_control_word();
        uint32_t saved = 0;
        first_outcome = fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, stepped_body, &first);
        first_control = fp::fp_control_word() ^ before;
    });
    first_entered.wait();
    std::thread b([&] {
        fedisableexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_UNDERFLOW);  // this thread's own trap comes back afterwards
        const uint32_t before = fp::fp_control_word();
        uint32_t saved = 0;
        second_outcome = fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, stepped_body, &second);
        second_control = fp::fp_control_word() ^ before;
        fedisableexcept(FE_ALL_EXCEPT);
    });
    second_entered.wait();
    first_go.count_down();
    a.join();
    second_go.count_down();
    b.join();

    EXPECT_EQ(first_outcome, GuardOutcome::completed);
    EXPECT_EQ(first.reached, 2);
    EXPECT_EQ(second_outcome, GuardOutcome::floating_point);
    EXPECT_EQ(second.reached, 1) << "the call stops at the fault";
    EXPECT_EQ(first_control, 0u) << "first thread's control word restored";
    EXPECT_EQ(second_control, 0u) << "second thread's control word restored";
}

// Many rounds on 2 and 8 threads, every other thread faulting, all started
// together so that the guards overlap in every order.
class GuardRounds : public testing::TestWithParam<int> {};

TEST_P(GuardRounds, EachThreadGetsItsOwnOutcome) {
    const int threads = GetParam();
    const int rounds = 200;
    std::vector<int> wrong(static_cast<std::size_t>(threads), 0);
    std::vector<std::thread> pool;
    std::latch start(threads);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            fedisableexcept(FE_ALL_EXCEPT);
            const uint32_t before = fp::fp_control_word();
            start.arrive_and_wait();
            for (int r = 0; r < rounds; ++r) {
                Step step;
                step.fault = (t + r) % 2 == 0;
                step.kind = (t + r) % 3;
                uint32_t saved = 0;
                const GuardOutcome outcome = fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, stepped_body, &step);
                const GuardOutcome expected = step.fault ? GuardOutcome::floating_point : GuardOutcome::completed;
                if (outcome != expected || fp::fp_control_word() != before || fp::fp_pending() != 0)
                    ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(Threads, GuardRounds, testing::Values(2, 8));

}  // namespace
