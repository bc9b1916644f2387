// Floating-point control: see fp_guard.h.
#include "platform/fp_guard.h"

#if defined(_WIN32)
#error "fp_guard: a port needs _controlfp_s for the mask and a structured-exception or SIGFPE handler that longjmps back"
#else

#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <mutex>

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

// The SIGFPE action that stood before ours, for faults on threads that run
// no guard.  Written under g_install_lock, read by the handler.
struct sigaction g_previous_action {};
std::mutex g_install_lock;

void on_floating_point_fault(int signal, siginfo_t* info, void* context) {
    if (t_active_guard != nullptr) siglongjmp(*t_active_guard, 1);
    // A fault on a thread that runs no guard belongs to whoever handled
    // SIGFPE before us.  Without such a handler fall back to the default
    // action: the faulting instruction runs again and ends the process as it
    // would have without us.
    const struct sigaction& previous = g_previous_action;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGFPE, &fallback, nullptr);
}

bool handler_is_ours() {
    struct sigaction current {};
    sigaction(SIGFPE, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_floating_point_fault;
}

// Installs the process's SIGFPE handler, once: every guard on every thread
// shares it and finds its own return point in t_active_guard.  Should the
// host have replaced it since, it goes back in front, the host's handler
// becoming the one that faults outside a guard reach.
void install_handler() {
    if (handler_is_ours()) return;
    std::lock_guard<std::mutex> lock(g_install_lock);
    if (handler_is_ours()) return;
    struct sigaction action {};
    action.sa_sigaction = on_floating_point_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGFPE, &action, &g_previous_action);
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

    install_handler();
    // A trap while SIGFPE is blocked would end the process: unblock it for
    // the call on this thread (its mask comes back at the end).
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
    // Only this thread's state goes back: its guard, its floating-point
    // flags and mask, its signal mask.  The handler stays for the process.
    t_active_guard = outer;
    fp_clear_pending();
    fp_set_control_word(saved);
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    return outcome;
}

}  // namespace zek::platform

#endif
