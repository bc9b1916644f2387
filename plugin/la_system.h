// ZEKYB62: the LA-system object the framework creates through the factory.
//
// It holds one square sparse matrix of order N whose pattern is given once
// as NE (row, column) pairs and whose values arrive with every Factorize,
// the package's control and information arrays, the package workspace in
// which the matrix and its factors live, optional scale factors, the
// right-hand side, call counters and the name of the file that captures the
// package's printing.
#pragma once

#include <cstdint>

#include "plugin/array_holder.h"
#include "plugin/factory.h"
#include "plugin/host_interfaces.h"
#include "plugin/messages.h"
#include "plugin/param_table.h"
#include "plugin/refactor_copies.h"

namespace yb62::callers {
struct Shortage;
}

// A counted reference to the factory's option component; released when
// reset or destroyed.
class CountedOptionSource {
public:
    CountedOptionSource() = default;
    CountedOptionSource(const CountedOptionSource&) = delete;
    CountedOptionSource& operator=(const CountedOptionSource&) = delete;
    ~CountedOptionSource() { reset(); }
    // Takes over a reference that has already been counted.
    void adopt(ZEKNumericSolverComponent* source) {
        reset();
        m_source = source;
    }
    void reset() {
        if (m_source != nullptr) m_source->Release();
        m_source = nullptr;
    }
    ZEKNumericSolverComponent* get() const { return m_source; }

private:
    ZEKNumericSolverComponent* m_source = nullptr;
};

class ZEKYB62 final : public ZEKNumericLASystem,
                      public ZEKNumericLASystemExtended,
                      public YB62_NumericSolverComponent,
                      public ZEKFormattingMessagesHandler {
public:
    // Builds the object for the n x n matrix with nnz entries at
    // (rows[k], cols[k]) (referenced, must outlive the object), sending its
    // messages to `handler` (may be null: messages are then dropped) and
    // reading its options from `factory`'s option component.  Throws
    // std::bad_alloc when memory runs out and std::length_error when the
    // workspace would pass the 32-bit range.
    ZEKYB62(int32_t n, int32_t spare, int32_t nnz, const int32_t* rows, const int32_t* cols,
            ZEKMessageHandler* handler, ZEKNumericLASystemFactory* factory);
    ~ZEKYB62() override;

    // Answers, in this order: the LA-system interface, the extended
    // interface, the numeric-solver component, then the utility component
    // and IUnknown (both with the utility part).  Anything else:
    // E_NOINTERFACE with `out` untouched; a null `out` gives E_POINTER.
    int32_t QueryInterface(const ZEKIdentifier& id, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;

    // Factors the matrix with the NE values `values` (in the order of the
    // index arrays): refactorization with the prior pivot order when the
    // object holds factors and RePivot allows it, else analysis.  0 done;
    // 3 singular; 15 invalid or duplicate entries; -15 error, floating-point
    // fault, a non-finite value (NaN or infinity) of an entry inside 1..N,
    // or a null `values` (with NE > 0).  Any result but 0 leaves the object
    // without factors: solves and GetRank then fail with -15.
    int32_t Factorize(const double* values) override;
    // Keeps a copy of the N values of b for the next solves.  0, or -15 for
    // a null pointer or no memory.
    int32_t SetRightHandSide(const double* b) override;
    // x = A^-1 b with the b last set.  0, or -15 (also for a null `x`,
    // before any SetRightHandSide, without the factors of a successful last
    // Factorize, and for a non-finite value in b or in the computed x).
    int32_t Solve(double* x) override;

    // Counters: analyses, factorizations, package calls, solves (null
    // pointers are skipped).  0.
    int32_t GetStatistics(int32_t* analyses, int32_t* factorizations, int32_t* package_calls,
                          int32_t* solves) override;
    // The flop count of the last factorization; -1 and -15 when not factorized.
    int32_t GetFlopCount(int32_t* flops) override;
    // Not supported: a message and -15.
    int32_t GetDeterminantSign(int32_t* sign) override;
    // Makes the next Factorize choose pivots afresh.  0.
    int32_t ForceRePivot() override;
    // Numerically valid pivots of the last factorization; -1 and -15 when
    // not factorized.
    int32_t GetRank(int32_t* rank) override;
    // Does nothing; 12.
    int32_t ReservedOperation(void* first, void* second) override;
    // x with A' x = b for the b last set.  0, or -15 as for Solve.
    int32_t SolveTranspose(double* x) override;

private:
    enum class PackageCall { analyse, refactor, solve, scale };
    enum class Growth { grown, stuck, too_large };

    static void run_pending_call(void* self);
    void run_pending();
    // Runs `call` under the floating-point guard; throws when a fault (or
    // any exception) abandoned it.
    void guarded(PackageCall call);

    void read_options();
    bool load_triplets();
    int32_t first_non_finite_value() const;
    void apply_scaling();
    void scale_values();
    int32_t analysis_path();
    bool refactor_path();
    Growth enlarge_index(int32_t need);
    Growth enlarge_value(int32_t need);
    void report_growth_failure(Growth growth, bool refactor, bool integer, int32_t current);
    bool enlarge_for_retry(const yb62::callers::Shortage& shortage, bool refactor);
    void solve_with_factors();
    int32_t solve(double* x, bool transposed);

    void capture_begin();
    void capture_end();
    void capture_abandon();

    // Floating-point control.
    uint32_t m_fpTrapMask;
    uint32_t m_savedFpControl;
    // Option values as last read.
    OptionCache m_options;
    bool m_factorized = false;
    // KEEP and the kept pattern of the last analysis are intact, so the
    // next Factorize may refactorize with its pivot order.  Set with
    // m_factorized; stays set when a Factorize fails before or inside the
    // refactorization without losing them (non-finite values, a trapped
    // fault), which clears m_factorized only.
    bool m_pivotOrderKept = false;
    int32_t m_refactorCount = 0;
    const int32_t* m_rowIndex = nullptr;
    const int32_t* m_colIndex = nullptr;
    const double* m_values = nullptr;
    int32_t m_n;
    int32_t m_nnz;
    CountedOptionSource m_optionSource;
    ArrayHolder<int32_t> m_info;
    ArrayHolder<int32_t> m_icntl;
    ArrayHolder<int32_t> m_keep;
    ArrayHolder<double> m_cntl;
    ArrayHolder<double> m_rinfo;
    int32_t m_lvalue = 0;
    int32_t m_lindex = 0;
    ArrayHolder<int32_t> m_index;
    ArrayHolder<double> m_value;
    ArrayHolder<double> rScale;
    ArrayHolder<double> cScale;
    ArrayHolder<double> m_rhs;
    int32_t m_nAnalyses = 0;
    int32_t m_nFactorizations = 0;
    int32_t m_nPackageCalls = 0;
    int32_t m_nSolves = 0;
    char* m_outputFileName = nullptr;
    bool m_outputNameIsOwn = false;  // made by the plug-in itself, not by the services
    bool m_captureReported = false;  // the handler was told that no capture file could be had

    // Working storage kept in the object, so that the frames a trapped
    // fault abandons own nothing.
    PackageCall m_pendingCall = PackageCall::analyse;
    ArrayHolder<double> m_scaleWork;   // WT83AD's work array during a scaling step
    ArrayHolder<double> m_solveWork;   // YB62CD's work array during a solve
    ArrayHolder<double> m_scaledRhs;   // the scaled copy of m_rhs a scaled solve uses
    double* m_solveX = nullptr;        // the solve's answer array
    bool m_solveTransposed = false;
    bool m_solveScaled = false;
    // What the refactorization path puts back before a retry.
    RefactorCopies m_refactorCopies;
};
