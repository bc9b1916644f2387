// The floating-point guard: traps only inside the guarded call, a trapped
// fault abandons the call, and the thread's state is put back.
#include <gtest/gtest.h>

#include <cfenv>
#include <csignal>
#include <pthread.h>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "platform/fp_guard.h"

namespace {

using zek::platform::GuardOutcome;
namespace fp = zek::platform;

// Operands the compiler cannot fold.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_huge = std::numeric_limits<double>::max();
volatile double g_tiny = std::numeric_limits<double>::min();
volatile double g_sink = 0.0;

struct Probe {
    volatile int reached = 0;  // how far the body got (volatile: stores stay in order around the fault)
};

void divide_by_zero(void* p) {
    auto* probe = static_cast<Probe*>(p);
    probe->reached = 1;
    g_sink = g_one / g_zero;
    probe->reached = 2;
}
void invalid_operation(void* p) {
    auto* probe = static_cast<Probe*>(p);
    probe->reached = 1;
    g_sink = g_zero / g_zero;
    probe->reached = 2;
}
void overflow(void* p) {
    auto* probe = static_cast<Probe*>(p);
    probe->reached = 1;
    g_sink = g_huge * g_huge;
    probe->reached = 2;
}
void underflow_and_inexact(void* p) {
    auto* probe = static_cast<Probe*>(p);
    probe->reached = 1;
    g_sink = g_tiny * g_tiny;  // underflow and inexact: masked, no trap
    g_sink = g_one / 3.0;
    probe->reached = 2;
}
void record_state(void* p) {
    auto* state = static_cast<uint32_t*>(p);
    state[0] = fp::fp_control_word();
    state[1] = fp::fp_pending();
}
void throws(void*) { throw std::runtime_error("out of memory while enlarging"); }

bool g_outer_handler_ran = false;
void outer_handler(int) { g_outer_handler_ran = true; }

struct Fault {
    const char* name;
    void (*body)(void*);
};

class TrappedFault : public testing::TestWithParam<Fault> {};

TEST_P(TrappedFault, AbandonsTheCallAndRestoresTheThreadState) {
    // Start from a state with pending flags and one trap of the caller's
    // own (underflow), and a SIGFPE handler of the caller's.
    struct sigaction mine {}, before {};
    mine.sa_handler = outer_handler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGFPE, &mine, &before), 0);
    feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_UNDERFLOW);
    const uint32_t control = fp::fp_control_word();
    ASSERT_EQ(control & fp::kFpUnderflow, 0u);
    g_sink = g_one / 3.0;  // inexact pending
    ASSERT_NE(fp::fp_pending() & fp::kFpInexact, 0u);

    Probe probe;
    uint32_t saved = 0xdeadbeef;
    const GuardOutcome outcome = fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, GetParam().body, &probe);
    const uint32_t after = fp::fp_control_word();
    const uint32_t pending = fp::fp_pending();
    fedisableexcept(FE_ALL_EXCEPT);

    EXPECT_EQ(outcome, GuardOutcome::floating_point);
    EXPECT_EQ(probe.reached, 1) << "the call must stop at the fault";
    EXPECT_EQ(saved, control);
    EXPECT_EQ(after, control) << "control word restored";
    EXPECT_EQ(pending, 0u) << "pending flags cleared";
    EXPECT_FALSE(g_outer_handler_ran);

    // The guard's handler stays for the process; a SIGFPE outside any guard
    // still reaches the handler the caller had installed.
    raise(SIGFPE);
    EXPECT_TRUE(g_outer_handler_ran) << "a fault outside the guard reaches the caller's handler";
    g_outer_handler_ran = false;
    ASSERT_EQ(sigaction(SIGFPE, &before, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Guard, TrappedFault,
                         testing::Values(Fault{"DivisionByZero", divide_by_zero},
                                         Fault{"InvalidOperation", invalid_operation},
                                         Fault{"Overflow", overflow}),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(Guard, TrapsAreOnlyEnabledDuringTheCall) {
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    const uint32_t before = fp::fp_control_word();
    EXPECT_EQ(before, fp::kFpExceptionMask);

    uint32_t inside[2] = {0, 0};
    uint32_t saved = 0;
    EXPECT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, record_state, inside), GuardOutcome::completed);
    EXPECT_EQ(saved, before);
    EXPECT_EQ(inside[0], fp::kFpExceptionMask & ~fp::kFpDefaultTraps) << "28 unmasked, the rest masked";
    EXPECT_EQ(inside[1], 0u) << "flags cleared on entry";
    EXPECT_EQ(fp::fp_control_word(), before);

    // Outside the guard a division by zero is silent again.
    g_sink = g_one / g_zero;
    EXPECT_NE(fp::fp_pending() & fp::kFpZeroDivide, 0u);
    feclearexcept(FE_ALL_EXCEPT);
}

TEST(Guard, OnlyTheRequestedExceptionsTrap) {
    // The caller traps underflow; inside the guard underflow and inexact
    // are masked, and the caller's trap comes back afterwards.
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_UNDERFLOW);
    const uint32_t control = fp::fp_control_word();
    Probe probe;
    uint32_t saved = 0;
    const GuardOutcome outcome = fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, underflow_and_inexact, &probe);
    const uint32_t after = fp::fp_control_word();
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(outcome, GuardOutcome::completed);
    EXPECT_EQ(probe.reached, 2);
    EXPECT_EQ(after, control);
    EXPECT_EQ(fp::fp_pending(), 0u) << "flags cleared on exit";
}

TEST(Guard, AFaultIsCaughtEvenWhenTheCallerBlocksSigfpe) {
    fedisableexcept(FE_ALL_EXCEPT);
    sigset_t fpe, before, after;
    sigemptyset(&fpe);
    sigaddset(&fpe, SIGFPE);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &fpe, &before), 0);
    Probe probe;
    uint32_t saved = 0;
    EXPECT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, divide_by_zero, &probe),
              GuardOutcome::floating_point);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGFPE), 1) << "the caller's signal mask is restored";
}

TEST(Guard, AnExceptionFromTheBodyIsReportedAndStateRestored) {
    fedisableexcept(FE_ALL_EXCEPT);
    const uint32_t before = fp::fp_control_word();
    uint32_t saved = 0;
    EXPECT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, throws, nullptr), GuardOutcome::exception);
    EXPECT_EQ(fp::fp_control_word(), before);
}

TEST(Guard, RepeatedFaultsAndNestedGuards) {
    fedisableexcept(FE_ALL_EXCEPT);
    const uint32_t before = fp::fp_control_word();
    for (int k = 0; k < 20; ++k) {
        Probe probe;
        uint32_t saved = 0;
        ASSERT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, divide_by_zero, &probe),
                  GuardOutcome::floating_point);
    }
    // A fault in an inner guard returns to the inner one; the outer call
    // goes on and completes.
    struct Nested {
        GuardOutcome inner = GuardOutcome::completed;
        int after_inner = 0;
    } nested;
    auto outer_body = [](void* p) {
        auto* n = static_cast<Nested*>(p);
        Probe probe;
        uint32_t saved = 0;
        n->inner = fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, divide_by_zero, &probe);
        n->after_inner = 1;
    };
    uint32_t saved = 0;
    EXPECT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, outer_body, &nested), GuardOutcome::completed);
    EXPECT_EQ(nested.inner, GuardOutcome::floating_point);
    EXPECT_EQ(nested.after_inner, 1);
    EXPECT_EQ(fp::fp_control_word(), before);
}

}  // namespace
