// Floating-point control for the plug-in's package calls.
//
// The plug-in runs every package call with traps enabled for invalid
// operations, division by zero and overflow, so that a numerical breakdown
// stops the call instead of spreading infinities and NaNs through the
// factors.  The exception bits use the framework's control-word convention:
// a set bit in a control word means the exception is masked (not trapped).
#pragma once

#include <cstdint>

namespace zek::platform {

inline constexpr uint32_t kFpInexact = 0x01;
inline constexpr uint32_t kFpUnderflow = 0x02;
inline constexpr uint32_t kFpOverflow = 0x04;
inline constexpr uint32_t kFpZeroDivide = 0x08;
inline constexpr uint32_t kFpInvalid = 0x10;
inline constexpr uint32_t kFpDenormal = 0x80000;
// All exception-mask bits of a control word.
inline constexpr uint32_t kFpExceptionMask =
    kFpInexact | kFpUnderflow | kFpOverflow | kFpZeroDivide | kFpInvalid | kFpDenormal;
// What the plug-in traps: invalid operation, division by zero, overflow (28).
inline constexpr uint32_t kFpDefaultTraps = kFpInvalid | kFpZeroDivide | kFpOverflow;

// The calling thread's exception-mask bits (set = masked).  The denormal
// exception cannot be trapped through the portable interface and always
// reads as masked.
uint32_t fp_control_word();
// Sets the calling thread's exception-mask bits from `control` (only the
// bits of kFpExceptionMask are read).
void fp_set_control_word(uint32_t control);
// Clears every pending exception flag of the calling thread.
void fp_clear_pending();
// The pending exception flags of the calling thread, as exception bits.
uint32_t fp_pending();

enum class GuardOutcome {
    completed,       // the body returned normally
    floating_point,  // a trapped floating-point fault abandoned the body
    exception,       // the body threw a C++ exception
};

// Runs body(context) with traps enabled for exactly the exceptions in
// `traps` (restricted to the mask bits; all others masked, whatever the
// caller had) and returns how it ended.  SIGFPE is unblocked on the calling
// thread for the call.  On entry the thread's control word is saved in
// `saved_control` and pending flags are cleared; on every exit flags are
// cleared again and the saved mask bits restored.  A trapped fault abandons
// the body at once: the process's SIGFPE handler, installed by the first
// guard and left in place (put back in front if someone replaced it), jumps
// to the innermost guard of the faulting thread.  Only the calling thread's
// state changes, so guards on several threads may overlap in any order; a
// fault on a thread without a guard goes to the handler that stood before.
// The frames between this call and the fault are left without unwinding, so
// they must own nothing that needs destroying.  Guards may nest.
GuardOutcome run_with_fp_traps(uint32_t traps, uint32_t& saved_control, void (*body)(void*), void* context);

}  // namespace zek::platform
