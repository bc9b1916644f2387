// Floating-point control: see fp_guard.h.
#include "platform/fp_guard.h"

#if defined(_WIN32)
#error "fp_guard: a port needs _controlfp_s for the mask and a structured-exception or SIGFPE handler that longjmps back"
#else

#include <cfenv>
#include <csetjmp>
#include <csignal>

#include <pthread.h>

namespace zek::platform {
namespace {

struct BitPair {
    uint32_t ours;
    int fenv;
};
constexpr BitPair kBits[] = {
    {kFpInexact, FE_INEXACT},     {kFpUnderflow, FE_UNDERFLOW}, {kFpOverflow, FE_OVERFLOW},
    {kFpZeroDivide, FE_DIVBYZERO}, {kFpInvalid, FE_INVALID},
};

int to_fenv(uint32_t bits) {
    int result = 0;
    for (const BitPair& b : kBits)
        if (bits & b.ours) result |= b.fenv;
    return result;
}

uint32_t from_fenv(int flags) {
    uint32_t result = 0;
    for (const BitPair& b : kBits)
        if (flags & b.fenv) result |= b.ours;
    return result;
}

// The innermost active guard of this thread, where a trapped fault returns to.
thread_local sigjmp_buf* t_active_guard = nullptr;

void on_floating_point_fault(int) {
    if (t_active_guard != nullptr) siglongjmp(*t_active_guard, 1);
    // A fault on a thread that runs no guard: fall back to the default
    // action; the faulting instruction runs again and ends the process as
    // it would have without us.
    std::signal(SIGFPE, SIG_DFL);
}

}  // namespace

uint32_t fp_control_word() { return kFpExceptionMask & ~from_fenv(fegetexcept()); }

void fp_set_control_word(uint32_t control) {
    const int trapped = to_fenv(kFpExceptionMask & ~control);
    fedisableexcept(FE_ALL_EXCEPT & ~trapped);
    if (trapped != 0) feenableexcept(trapped);
}

void fp_clear_pending() { feclearexcept(FE_ALL_EXCEPT); }

uint32_t fp_pending() { return from_fenv(fetestexcept(FE_ALL_EXCEPT)); }

GuardOutcome run_with_fp_traps(uint32_t traps, uint32_t& saved_control, void (*body)(void*), void* context) {
    const uint32_t saved = fp_control_word();
    const uint32_t trapped = traps & kFpExceptionMask;
    saved_control = saved;

    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = on_floating_point_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGFPE, &action, &previous);
    // A trap while SIGFPE is blocked would end the process: unblock it for
    // the call (the caller's mask comes back at the end).
    sigset_t fpe, caller_mask;
    sigemptyset(&fpe);
    sigaddset(&fpe, SIGFPE);
    pthread_sigmask(SIG_UNBLOCK, &fpe, &caller_mask);

    sigjmp_buf here;
    sigjmp_buf* const outer = t_active_guard;
    volatile GuardOutcome outcome = GuardOutcome::completed;
    // sigsetjmp saves the signal mask, so the jump back also unblocks SIGFPE.
    if (sigsetjmp(here, 1) == 0) {
        t_active_guard = &here;
        fp_clear_pending();
        // Exactly the requested traps: whatever else the caller had
        // unmasked stays masked during the call.
        fp_set_control_word(kFpExceptionMask & ~trapped);
        try {
            body(context);
        } catch (...) {
            outcome = GuardOutcome::exception;
        }
    } else {
        outcome = GuardOutcome::floating_point;
    }
    t_active_guard = outer;
    fp_clear_pending();
    fp_set_control_word(saved);
    sigaction(SIGFPE, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    return outcome;
}

}  // namespace zek::platform

#endif
