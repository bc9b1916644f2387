// The floating-point guard on 32-bit Windows, directly and through the
// plug-in: a trapped fault of either unit (SSE or x87), or an integer
// division by zero, abandons the guarded call at the fault; the caller's x87
// control word and MXCSR come back bit for bit (rounding, precision,
// flush-to-zero included) with no pending flags; masked exceptions do not
// trap; guards nest; the process carries on through many faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/fp_guard.h"
#include "plugin_host.h"
#include "support/matrices.h"

namespace zek::test {
namespace {

namespace fp = zek::platform;
using fp::GuardOutcome;

// The form without a wait reads the word and does not deliver a pending x87 fault.
uint16_t x87_control() {
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}
// Pending flags are cleared first: a flag left set would fault at a later x87 instruction once the
// new word unmasks it.
void set_x87_control(uint16_t cw) { __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw)); }
// The low six bits are the exception flags that the tests look at.
uint16_t x87_status() {
    uint16_t sw;
    __asm__ __volatile__("fnstsw %0" : "=m"(sw));
    return sw;
}
// One register holds both the sticky flags (bits 0 to 5) and their masks (bits 7 to 12), so
// comparing it whole also compares the flags.
uint32_t mxcsr() {
    uint32_t v;
    __asm__ __volatile__("stmxcsr %0" : "=m"(v));
    return v;
}
void set_mxcsr(uint32_t v) { __asm__ __volatile__("ldmxcsr %0" : : "m"(v)); }

// A caller with unusual but legal settings: x87 rounding toward zero, 53-bit
// precision, all masked; SSE rounding upward, flush-to-zero and
// denormals-are-zero, all masked.
constexpr uint16_t kCallerX87 = 0x0C00 | 0x0200 | 0x0040 | 0x003F;  // bit 6 is reserved and reads 1
// The sum is 0xDFC0, whose six flag bits are zero. A test that finds exactly this value afterwards
// has also shown that no SSE flag was left set.
constexpr uint32_t kCallerMxcsr = 0x4000 | 0x8000 | 0x0040 | 0x1F80;

// Saves the words in the initializers, before the body changes them, and puts them back on every
// way out of the test, the early return of a failed ASSERT included.
struct CallerState {
    uint16_t x87;
    uint32_t sse;
    CallerState() : x87(x87_control()), sse(mxcsr()) {
        set_x87_control(kCallerX87);
        set_mxcsr(kCallerMxcsr);
    }
    ~CallerState() {
        set_x87_control(x87);
        set_mxcsr(sse);
    }
};

// Volatile, so that the compiler can neither work out the results beforehand nor drop the
// operations: each one has to run inside the guard.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_huge = std::numeric_limits<double>::max();
volatile double g_tiny = std::numeric_limits<double>::min();
volatile double g_sink = 0.0;
volatile int g_int_zero = 0;
volatile int g_int_sink = 0;

// A body writes 1 before its operation and 2 after it, so 1 at the end means it was abandoned in
// between. Volatile keeps both writes in place around the fault.
struct Probe {
    volatile int reached = 0;
};

void sse_divide_by_zero(void* p) {
    static_cast<Probe*>(p)->reached = 1;
    g_sink = g_one / g_zero;
    static_cast<Probe*>(p)->reached = 2;
}
void sse_invalid(void* p) {
    static_cast<Probe*>(p)->reached = 1;
    // Zero over zero raises invalid, not zero divide, so it exercises a different trap from the
    // body above.
    g_sink = g_zero / g_zero;
    static_cast<Probe*>(p)->reached = 2;
}
void sse_overflow(void* p) {
    static_cast<Probe*>(p)->reached = 1;
    g_sink = g_huge * g_huge;
    static_cast<Probe*>(p)->reached = 2;
}
// The x87 unit, as the C runtime's mathematical functions use it.
void x87_overflow(void* p) {
    static_cast<Probe*>(p)->reached = 1;
    double huge = g_huge, result;
    // The square of the largest double, about 3.2e616, still fits the exponent range of an x87
    // register, so the overflow arises only when fstpl narrows it to a double. The x87 reports a
    // fault at the next waiting instruction; fwait makes that happen here, before reached becomes
    // 2.
    __asm__ __volatile__("fldl %1\n\tfmul %%st(0), %%st(0)\n\tfstpl %0\n\tfwait" : "=m"(result) : "m"(huge));
    g_sink = result;
    static_cast<Probe*>(p)->reached = 2;
}
void x87_divide_by_zero(void* p) {
    static_cast<Probe*>(p)->reached = 1;
    double one = g_one, zero = g_zero, result;
    // fdivl raises the flag, and the fault is delivered at the next waiting instruction, the
    // fstpl, so it still falls inside the body.
    __asm__ __volatile__("fldl %1\n\tfdivl %2\n\tfstpl %0\n\tfwait" : "=m"(result) : "m"(one), "m"(zero));
    g_sink = result;
    static_cast<Probe*>(p)->reached = 2;
}
void integer_divide_by_zero(void* p) {
    static_cast<Probe*>(p)->reached = 1;
    // No floating-point mask governs this fault: the processor raises it whatever the control
    // words say. The tests expect the guard to report it with the same outcome as the others.
    g_int_sink = 7 / g_int_zero;
    static_cast<Probe*>(p)->reached = 2;
}
// The counterpart to the faulting bodies: under the default traps it has to run to its end and
// leave 2.
void masked_only(void* p) {
    static_cast<Probe*>(p)->reached = 1;
    g_sink = g_tiny * g_tiny;  // underflow and inexact stay masked
    g_sink = g_one / 3.0;
    static_cast<Probe*>(p)->reached = 2;
}
// Leaves by a C++ exception and does not touch its argument, which is why the test can pass null.
void throws(void*) { throw std::runtime_error("no memory while enlarging"); }

// The name becomes part of the test's name, so the names in the parameter list must differ. The
// loop over thousands of faults leaves it empty, as it uses only the body.
struct Fault {
    const char* name;
    void (*body)(void*);
};

class FpGuardFault : public testing::TestWithParam<Fault> {};

TEST_P(FpGuardFault, AbandonsTheCallAndRestoresBothControlWordsExactly) {
    CallerState caller;
    Probe probe;
    uint32_t saved = 0;
    const GuardOutcome outcome = fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, GetParam().body, &probe);
    // All three words are read before the first EXPECT, because floating-point work in between
    // could set new flags and blur what the guard left.
    const uint16_t x87_after = x87_control();
    const uint32_t mxcsr_after = mxcsr();
    const uint16_t status_after = x87_status();
    EXPECT_EQ(outcome, GuardOutcome::floating_point);
    EXPECT_EQ(probe.reached, 1) << "stopped at the fault";
    EXPECT_EQ(x87_after, kCallerX87);
    EXPECT_EQ(mxcsr_after, kCallerMxcsr);
    EXPECT_EQ(status_after & 0x3F, 0) << "no pending x87 flags";
    // A set bit means masked, and both caller words mask all six exceptions, so the saved value is
    // the full mask.
    EXPECT_EQ(saved, fp::kFpExceptionMask) << "the caller masked everything";
}

INSTANTIATE_TEST_SUITE_P(FpGuard, FpGuardFault,
                         testing::Values(Fault{"SseDivideByZero", sse_divide_by_zero}, Fault{"SseInvalid", sse_invalid},
                                         Fault{"SseOverflow", sse_overflow}, Fault{"X87Overflow", x87_overflow},
                                         Fault{"X87DivideByZero", x87_divide_by_zero},
                                         Fault{"IntegerDivideByZero", integer_divide_by_zero}),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(FpGuard, MaskedExceptionsDoNotTrapAndTheTrapsAreExactlyTheRequestedOnes) {
    CallerState caller;
    Probe probe;
    uint32_t saved = 0;
    EXPECT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, masked_only, &probe), GuardOutcome::completed);
    EXPECT_EQ(probe.reached, 2);
    EXPECT_EQ(x87_control(), kCallerX87);
    EXPECT_EQ(mxcsr(), kCallerMxcsr);
    // Inside, the words show the requested traps and nothing else.
    struct Inside {
        uint16_t x87;
        uint32_t sse;
        uint32_t control;
    } inside{};
    // The body only records the words; they are checked after the guard has returned, so that the
    // assertions do not run with the traps on.
    EXPECT_EQ(fp::run_with_fp_traps(
                  fp::kFpDefaultTraps, saved,
                  [](void* p) {
                      auto* s = static_cast<Inside*>(p);
                      s->x87 = x87_control();
                      s->sse = mxcsr();
                      s->control = fp::fp_control_word();
                  },
                  &inside),
              GuardOutcome::completed);
    EXPECT_EQ(inside.control, fp::kFpExceptionMask & ~fp::kFpDefaultTraps);
    // 0x01 | 0x04 | 0x08 is 0x0D, which leaves 0x32: denormal, underflow and inexact stay masked.
    EXPECT_EQ(inside.x87 & 0x3F, 0x3F & ~(0x01 | 0x04 | 0x08)) << "x87: invalid, zero divide, overflow unmasked";
    // MXCSR keeps the same six masks in the same order from bit 7 up, hence the shift.
    EXPECT_EQ((inside.sse >> 7) & 0x3F, 0x3F & ~(0x01 | 0x04 | 0x08)) << "SSE: the same";
    EXPECT_EQ(inside.x87 & ~0x3F, kCallerX87 & ~0x3F) << "rounding and precision kept";
    // 0x1FBF covers the masks and the flags, which may change inside the guard. What remains of
    // the caller's 0xDFC0 is 0xC040: rounding, flush-to-zero and denormals-are-zero.
    EXPECT_EQ(inside.sse & ~0x1FBF, kCallerMxcsr & ~0x1FBF) << "rounding, flush-to-zero, denormals-are-zero kept";
}

TEST(FpGuard, AnExceptionOfTheBodyIsReportedAndTheWordsRestored) {
    CallerState caller;
    uint32_t saved = 0;
    // The runtime_error does not pass through the guard to the caller; it comes back as an outcome
    // of its own, distinct from a fault.
    EXPECT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, throws, nullptr), GuardOutcome::exception);
    EXPECT_EQ(x87_control(), kCallerX87);
    EXPECT_EQ(mxcsr(), kCallerMxcsr);
}

TEST(FpGuard, GuardsNestAndAnInnerFaultReturnsToTheInnerGuard) {
    CallerState caller;
    struct Outer {
        GuardOutcome inner = GuardOutcome::completed;
        int after = 0;
        uint32_t control_after_inner = 0;
    } outer;
    uint32_t saved = 0;
    const GuardOutcome result = fp::run_with_fp_traps(
        fp::kFpDefaultTraps, saved,
        [](void* p) {
            auto* o = static_cast<Outer*>(p);
            Probe probe;
            uint32_t inner_saved = 0;
            o->inner = fp::run_with_fp_traps(fp::kFpDefaultTraps, inner_saved, sse_overflow, &probe);
            // Read while the outer guard is still active: the inner guard has to put back the
            // outer guard's traps, not the fully masked words of the test.
            o->control_after_inner = fp::fp_control_word();
            o->after = 1;
        },
        &outer);
    EXPECT_EQ(result, GuardOutcome::completed);
    EXPECT_EQ(outer.inner, GuardOutcome::floating_point);
    // Shows that the outer body went on after the inner fault instead of being abandoned with it.
    EXPECT_EQ(outer.after, 1);
    EXPECT_EQ(outer.control_after_inner, fp::kFpExceptionMask & ~fp::kFpDefaultTraps) << "the outer guard's traps";
    EXPECT_EQ(x87_control(), kCallerX87);
    EXPECT_EQ(mxcsr(), kCallerMxcsr);
}

TEST(FpGuard, ThousandsOfFaultsInARow) {
    CallerState caller;
    // Three kinds of fault take turns, 1000 times each, so that both units are covered and
    // anything lost per fault can add up. The words are checked after each round, and the first
    // failure ends the test with its k.
    for (int k = 0; k < 3000; ++k) {
        Probe probe;
        uint32_t saved = 0;
        const Fault f = k % 3 == 0 ? Fault{"", sse_overflow} : k % 3 == 1 ? Fault{"", x87_overflow}
                                                                          : Fault{"", sse_invalid};
        ASSERT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, f.body, &probe), GuardOutcome::floating_point)
            << k;
        ASSERT_EQ(mxcsr(), kCallerMxcsr) << k;
        ASSERT_EQ(x87_control(), kCallerX87) << k;
    }
    Probe probe;
    uint32_t saved = 0;
    // After 3000 abandoned calls an ordinary guarded call still completes.
    EXPECT_EQ(fp::run_with_fp_traps(fp::kFpDefaultTraps, saved, masked_only, &probe), GuardOutcome::completed);
}

// ---------------------------------------------------------------------------
// Through the plug-in.

const char* kAnalysisFault =
    "Error: Floating point exception in YB62A\n       Try using a non-zero value for the Drop or Pivot Tolerance.";

// Keeps a copy of the latest text only, so a match with the expected message means that it was the
// last thing written.
class Recording : public ZEKMessageHandler {
public:
    void WriteMessage(const char* text) override { last = text; }
    void EndMessage() override {}
    std::string last;
};

// A dense n x n matrix with entries near 1e307: the elimination overflows
// in the dense updates.
yb62::test::Triplets overflowing_dense(int n) {
    // A full matrix as triplets, column by column with indices from 1: n = 200 gives 40000
    // entries.
    yb62::test::Triplets t;
    t.rows = t.cols = n;
    std::mt19937 g(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            t.row.push_back(i);
            t.col.push_back(j);
            // Each value lies between 0 and 2e307, below the largest double, so the input itself
            // is finite and an overflow has to come from the arithmetic.
            t.value.push_back(1e307 * (1.0 + u(g)));
        }
    return t;
}

TEST(PluginFault, AFaultGivesTheGuardsMessageAndTheControlWordsBackThenFactorizeWorks) {
    ZEKNumericLASystemFactory* factory = new_factory();
    ASSERT_NE(factory, nullptr);
    auto* options = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
    ASSERT_EQ(options->SetOptionValue("PrintLevel", ZEK_OPTION_INTEGER, int_value(1)), 0);
    yb62::test::Triplets a = overflowing_dense(200);
    Recording handler;
    ZEKNumericLASystem* system = nullptr;
    ASSERT_EQ(factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(), a.col.data(),
                                      &handler, &system),
              0);
    auto* extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);
    {
        // A caller that traps underflow itself and runs the x87 at 53 bits
        // rounding toward zero; the package computes with SSE rounding to
        // nearest, as on Linux.
        const uint16_t caller_x87 = 0x0E7F & ~0x10;
        // Bit 0x0800 is the underflow mask; clearing it gives 0x1780, a caller that traps
        // underflow. The x87 word has its own underflow mask, 0x10, cleared in the same way.
        const uint32_t caller_mxcsr = 0x1F80 & ~0x0800u;
        const uint16_t x87_before = x87_control();
        const uint32_t mxcsr_before = mxcsr();
        set_x87_control(caller_x87);
        set_mxcsr(caller_mxcsr);
        // The same system fails 100 times in a row, and each call must give the same code, the
        // same message and the caller's words back.
        for (int k = 0; k < 100; ++k) {
            handler.last.clear();
            ASSERT_EQ(system->Factorize(a.value.data()), ZEK_FAILURE) << k;
            ASSERT_EQ(handler.last, kAnalysisFault) << k;
            const uint16_t x87_after = x87_control();
            const uint32_t mxcsr_after = mxcsr();
            const uint16_t status_after = x87_status();
            // Tested with a plain if, because FAIL returns at once: the test's own words have to
            // be back before the message is formatted and the function left.
            if (x87_after != caller_x87 || mxcsr_after != caller_mxcsr || (status_after & 0x3F) != 0) {
                set_x87_control(x87_before);
                set_mxcsr(mxcsr_before);
                FAIL() << "call " << k << ": x87 " << x87_after << " MXCSR " << mxcsr_after << " status " << status_after;
            }
        }
        set_x87_control(x87_before);
        set_mxcsr(mxcsr_before);
    }
    // The same pattern with moderate values: factors and a solve at rounding level.
    for (double& v : a.value) v *= 1e-307;
    // The system that has just failed 100 times is used again with the same pattern. Its values
    // now lie between 0 and about 2, so nothing overflows.
    EXPECT_EQ(system->Factorize(a.value.data()), 0);
    // The right-hand side is the matrix times a vector of ones, so a vector of ones solves the
    // system up to rounding.
    const std::vector<double> b = yb62::gen::multiply(a, std::vector<double>(a.rows, 1.0));
    std::vector<double> x(a.rows, 0.0);
    ASSERT_EQ(system->SetRightHandSide(b.data()), 0);
    ASSERT_EQ(system->Solve(x.data()), 0);
    EXPECT_LE(yb62::gen::backward_error(a, x, b), 1e-13);
    int32_t s[4];
    ASSERT_EQ(extended->GetStatistics(&s[0], &s[1], &s[2], &s[3]), 0);
    // The 100 failed calls are not in this count.
    EXPECT_EQ(s[0], 1) << "one analysis succeeded";
    // 100 failed calls and the one that succeeded make 101.
    EXPECT_GE(s[2], 101) << "every attempt was a package call";
    // The extended interface holds a reference to the system, so it goes first; otherwise the
    // Release below would not return 0. The same holds for options and the factory.
    extended->Release();
    EXPECT_EQ(system->Release(), 0);
    options->Release();
    EXPECT_EQ(factory->Release(), 0);
}

// A software exception that only the test's own last handler answers: every
// handler installed before it is asked first.
constexpr DWORD kProbeException = 0xE0626236;
// Continuing execution makes RaiseException return to the test. Other codes are passed on, so a
// real fault is not swallowed here.
LONG CALLBACK answer_probe(EXCEPTION_POINTERS* pointers) {
    return pointers->ExceptionRecord->ExceptionCode == kProbeException ? EXCEPTION_CONTINUE_EXECUTION
                                                                       : EXCEPTION_CONTINUE_SEARCH;
}

TEST(PluginFault, NoHandlerIsLeftBehindWhenThePluginIsUnloaded) {
    // A copy under another name is a module of its own, unloaded for good
    // by FreeLibrary.
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string dir(exe);
    // Cuts after the last backslash and keeps it, so that file names can be appended directly; the
    // plug-in is expected beside the test program.
    dir.erase(dir.find_last_of('\\') + 1);
    const std::string copy = dir + "zek_YB62_unload_copy.dll";
    // FALSE allows overwriting, so a copy left by an earlier run does not stop the test.
    ASSERT_TRUE(CopyFileA((dir + "zek_YB62.dll").c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<GetFactoryLASystemFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFactoryLASystem")));
    ASSERT_NE(entry, nullptr);
    ZEKNumericLASystemFactory* factory = entry();
    yb62::test::Triplets a = overflowing_dense(200);
    Recording handler;
    ZEKNumericLASystem* system = nullptr;
    ASSERT_EQ(factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(), a.col.data(),
                                      &handler, &system),
              0);
    // The overflow sends the guard through its fault path once, so that any handler this path
    // needs has been in use before the DLL goes.
    EXPECT_EQ(system->Factorize(a.value.data()), ZEK_FAILURE);
    EXPECT_EQ(system->Release(), 0);
    EXPECT_EQ(factory->Release(), 0);
    // The system and the factory are released first, because their code lives in this module and
    // cannot be called once it is unloaded.
    ASSERT_TRUE(FreeLibrary(module));
    // A null handle shows that the module is really gone: FreeLibrary also succeeds when it only
    // lowers the reference count.
    EXPECT_EQ(GetModuleHandleA("zek_YB62_unload_copy.dll"), nullptr);
    // Deleted only after the unload, since Windows does not delete the file of a loaded DLL.
    DeleteFileA(copy.c_str());

    // The argument 0 puts this handler at the end of the vectored list, so a handler left by the
    // plug-in would be called before it. The exception is raised with flags 0, which makes it
    // continuable, as the handler's answer requires.
    void* last = AddVectoredExceptionHandler(0, answer_probe);
    RaiseException(kProbeException, 0, 0, nullptr);  // would call into the unloaded DLL
    RemoveVectoredExceptionHandler(last);
}

}  // namespace
}  // namespace zek::test
