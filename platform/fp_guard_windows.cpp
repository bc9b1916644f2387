// Floating-point control on 32-bit Windows: see fp_guard.h.
//
// The x86 has two floating-point units with a control word each: the x87
// (used by the C runtime's mathematical functions and for returning
// doubles) and SSE (the package's arithmetic, built with -mfpmath=sse).
// Both are read and written directly, so that the guard saves and restores
// the caller's words bit for bit (rounding, precision, flush-to-zero
// included) whatever the C runtime's own view of them.
//
// A trapped fault raises a structured exception.  A vectored exception
// handler, installed for the guarded call only (so that none is left behind
// when the DLL is unloaded), recognises floating-point (and integer
// division) faults on a thread that runs a guard, points the faulting
// thread's context at a resume routine below the faulting frames and lets
// the system continue there; the resume routine jumps back into the guard.  The exception
// dispatch thus completes normally, and the frames between the guard and the
// fault are left without unwinding, as on Linux.
#include "platform/fp_guard.h"

#include <windows.h>

#include <cstring>
#include <mutex>

namespace zek::platform {
namespace {

// x87 control word: exception masks in bits 0..5 (invalid, denormal, zero
// divide, overflow, underflow, precision); status word: the same bits as
// flags.  MXCSR: flags in bits 0..5 and masks in bits 7..12, same order.
constexpr uint16_t kX87Invalid = 0x01, kX87Denormal = 0x02, kX87ZeroDivide = 0x04, kX87Overflow = 0x08,
                   kX87Underflow = 0x10, kX87Inexact = 0x20;
constexpr uint16_t kX87AllExceptions = 0x3F;
constexpr uint32_t kMxcsrMaskShift = 7;

struct BitPair {
    uint32_t ours;
    uint16_t x86;  // bit position shared by x87 and MXCSR
};
constexpr BitPair kBits[] = {
    {kFpInvalid, kX87Invalid},     {kFpDenormal, kX87Denormal}, {kFpZeroDivide, kX87ZeroDivide},
    {kFpOverflow, kX87Overflow},   {kFpUnderflow, kX87Underflow}, {kFpInexact, kX87Inexact},
};

uint16_t to_x86(uint32_t bits) {
    uint16_t result = 0;
    for (const BitPair& b : kBits)
        if (bits & b.ours) result |= b.x86;
    return result;
}

uint32_t from_x86(uint32_t bits) {
    uint32_t result = 0;
    for (const BitPair& b : kBits)
        if (bits & b.x86) result |= b.ours;
    return result;
}

uint16_t x87_control() {
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}
void set_x87_control(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
// Clears the x87 flags without waiting: a pending unmasked exception is
// dropped instead of raised.
void clear_x87_flags() { __asm__ __volatile__("fnclex"); }
uint16_t x87_status() {
    uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    return sw;
}
uint32_t mxcsr() {
    uint32_t value;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}
void set_mxcsr(uint32_t value) { __asm__ __volatile__("ldmxcsr %0" : : "m"(value)); }

// Where a trapped fault returns to: the jump buffer of __builtin_setjmp
// (frame, resume address, stack) and the thread's exception registration
// list head at the time of the guard.
struct ActiveGuard {
    void* jump[5];
    void* registration;
};

// The innermost active guard of each thread, in a native thread-local slot:
// the exception handler reads it without any allocation (a handler sees
// every thread's exceptions, possibly while the heap is locked).
DWORD g_guard_slot = TLS_OUT_OF_INDEXES;

ActiveGuard* active_guard() { return static_cast<ActiveGuard*>(TlsGetValue(g_guard_slot)); }
void set_active_guard(ActiveGuard* guard) { TlsSetValue(g_guard_slot, guard); }

void* registration_head() {
    void* head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
    return head;
}
void set_registration_head(void* head) { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head)); }

// Entered in place of the faulting instruction, on the faulting thread, once
// the system has finished dispatching the exception.
__attribute__((noreturn, noinline)) void resume_at_guard() {
    ActiveGuard* guard = active_guard();
    // The abandoned frames may have left values on the x87 register stack
    // (a fault between a load and its store): empty it.  fninit also clears
    // the flags without waiting; the guard then loads the caller's words.
    __asm__ __volatile__("fninit");
    set_registration_head(guard->registration);
    __builtin_longjmp(guard->jump, 1);
}

bool is_trapped_fault(DWORD code) {
    switch (code) {
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
        case STATUS_FLOAT_MULTIPLE_FAULTS:  // SSE faults
        case STATUS_FLOAT_MULTIPLE_TRAPS:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:  // also SIGFPE on Linux
        case EXCEPTION_INT_OVERFLOW: return true;
        default: return false;
    }
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers) {
    if (!is_trapped_fault(pointers->ExceptionRecord->ExceptionCode) || active_guard() == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* context = pointers->ContextRecord;
    // Clear the flags in the saved state too (the x87 save area and the
    // FXSAVE image: status word at byte 2, MXCSR at byte 24), so that
    // restoring it does not raise the same fault again.
    context->FloatSave.StatusWord &= ~static_cast<DWORD>(0xFF);
    uint16_t status;
    std::memcpy(&status, context->ExtendedRegisters + 2, sizeof status);
    status &= static_cast<uint16_t>(~0xFFu);
    std::memcpy(context->ExtendedRegisters + 2, &status, sizeof status);
    uint32_t saved_mxcsr;
    std::memcpy(&saved_mxcsr, context->ExtendedRegisters + 24, sizeof saved_mxcsr);
    saved_mxcsr &= ~0x3Fu;
    std::memcpy(context->ExtendedRegisters + 24, &saved_mxcsr, sizeof saved_mxcsr);
    // Continue in resume_at_guard with the faulting thread's stack as it is:
    // the jump discards those frames.  A fake return address keeps the
    // stack aligned as after a call.
    context->Esp = (context->Esp - 64) & ~static_cast<DWORD>(15);
    context->Esp -= 4;
    *reinterpret_cast<DWORD*>(context->Esp) = 0;
    context->Eip = reinterpret_cast<DWORD>(&resume_at_guard);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The thread-local slot, allocated at the first guard and given back when
// the DLL (or program) that holds this code is unloaded.
struct GuardSlot {
    std::once_flag once;
    ~GuardSlot() {
        if (g_guard_slot != TLS_OUT_OF_INDEXES) TlsFree(g_guard_slot);
    }
} g_slot_owner;

void allocate_slot_once() {
    std::call_once(g_slot_owner.once, [] { g_guard_slot = TlsAlloc(); });
}

// Runs the body with traps enabled; returns true when it completed, false
// when a trapped fault came back.  Kept apart from the saved state of
// run_with_fp_traps so that nothing there lives in registers across the jump.
__attribute__((noinline)) bool run_guarded(ActiveGuard& guard, uint16_t x87_guarded, uint32_t mxcsr_guarded,
                                           void (*body)(void*), void* context, volatile GuardOutcome& outcome) {
    if (__builtin_setjmp(guard.jump) != 0) return false;
    guard.registration = registration_head();
    set_active_guard(&guard);
    set_x87_control(x87_guarded);
    set_mxcsr(mxcsr_guarded);
    try {
        body(context);
    } catch (...) {
        outcome = GuardOutcome::exception;
    }
    return true;
}

}  // namespace

uint32_t fp_control_word() {
    // A mask counts as set only when both units mask the exception.
    const uint16_t masked = x87_control() & (mxcsr() >> kMxcsrMaskShift) & kX87AllExceptions;
    return from_x86(masked);
}

void fp_set_control_word(uint32_t control) {
    const uint16_t masks = to_x86(control & kFpExceptionMask);
    set_x87_control(static_cast<uint16_t>((x87_control() & ~kX87AllExceptions) | masks));
    set_mxcsr((mxcsr() & ~(0x3Fu | (0x3Fu << kMxcsrMaskShift))) | (static_cast<uint32_t>(masks) << kMxcsrMaskShift));
}

void fp_clear_pending() {
    clear_x87_flags();
    set_mxcsr(mxcsr() & ~0x3Fu);
}

uint32_t fp_pending() { return from_x86((x87_status() | mxcsr()) & kX87AllExceptions); }

GuardOutcome run_with_fp_traps(uint32_t traps, uint32_t& saved_control, void (*body)(void*), void* context) {
    allocate_slot_once();
    void* const handler = AddVectoredExceptionHandler(1, on_exception);
    const uint16_t x87_saved = x87_control();
    const uint32_t mxcsr_saved = mxcsr();
    saved_control = fp_control_word();

    // Exactly the requested traps (none when no handler could be installed:
    // a trap would then end the process); the rest of both words (rounding,
    // precision, flush-to-zero) stays as the caller had it.
    const uint32_t trapped = handler != nullptr ? traps & kFpExceptionMask : 0;
    const uint16_t masks = static_cast<uint16_t>(kX87AllExceptions & ~to_x86(trapped));
    const uint16_t x87_guarded = static_cast<uint16_t>((x87_saved & ~kX87AllExceptions) | masks);
    const uint32_t mxcsr_guarded =
        (mxcsr_saved & ~(0x3Fu | (0x3Fu << kMxcsrMaskShift))) | (static_cast<uint32_t>(masks) << kMxcsrMaskShift);

    ActiveGuard guard{};
    ActiveGuard* const outer = active_guard();
    volatile GuardOutcome outcome = GuardOutcome::completed;
    fp_clear_pending();
    if (!run_guarded(guard, x87_guarded, mxcsr_guarded, body, context, outcome))
        outcome = GuardOutcome::floating_point;
    set_active_guard(outer);
    // Clear the flags, then the caller's words exactly.
    clear_x87_flags();
    set_x87_control(x87_saved);
    set_mxcsr(mxcsr_saved & ~0x3Fu);
    if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
    return outcome;
}

}  // namespace zek::platform
