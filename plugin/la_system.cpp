// The LA-system object: construction, the small operations, Factorize with
// its analysis and refactorization paths, and the solves.
#include "plugin/la_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "callers/grow_and_retry.h"
#include "output/output_units.h"
#include "platform/fp_guard.h"
#include "platform/private_files.h"
#include "platform/zek_services.h"
#include "plugin/workspace_growth.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/workspace_needs.h"
#include "sparse_lu/yb62.h"

namespace {

using namespace yb62::codes;

constexpr int64_t kLargestLength = INT32_MAX;

const char* const kFaultInAnalysis =
    "Error: Floating point exception in YB62A\n       Try using a non-zero value for the Drop or Pivot Tolerance.";
const char* const kFaultInRefactorization =
    "Error: Floating point exception in YB62B\n       Try using a non-zero value for the Drop or Pivot Tolerance.";
const char* const kFaultInSolve =
    "Error: Floating point exception in YB62CD\n       Try using a non-zero value for the Drop or Pivot Tolerance.";

// Thrown when the floating-point guard reports that a call was abandoned.
struct AbandonedCall {};

}  // namespace

ZEKYB62::ZEKYB62(int32_t n, int32_t /*spare: not read*/, int32_t nnz, const int32_t* rows, const int32_t* cols,
                 ZEKMessageHandler* handler, ZEKNumericLASystemFactory* factory)
    : ZEKFormattingMessagesHandler(handler),
      m_fpTrapMask(zek::platform::kFpDefaultTraps),
      m_savedFpControl(0),
      m_n(n),
      m_nnz(nnz) {
    void* source = nullptr;
    if (factory != nullptr && factory->QueryInterface(IID_ZEKNumericSolverComponent, &source) == ZEK_OK)
        m_optionSource.adopt(static_cast<ZEKNumericSolverComponent*>(source));

    m_info.allocate(YB62_INFO_SIZE, "m_info");
    m_icntl.allocate(YB62_ICNTL_SIZE, "m_icntl");
    m_keep.allocate(YB62_KEEP_SIZE, "m_keep");
    m_cntl.allocate(YB62_CNTL_SIZE, "m_cntl");
    m_rinfo.allocate(YB62_RINFO_SIZE, "m_rinfo");
    // KEEP(1..5) = 0: the package then rejects a solve or refactorization
    // before the first factorization.
    for (int k = 1; k <= 5; ++k) m_keep(k) = 0;
    read_options();

    // Workspace from NE and InitialFactor, in double precision, truncated.
    const double factor = m_options.InitialFactor;
    const double lvalue = std::trunc(factor * nnz);
    const double lindex = static_cast<double>(yb62::conversion_work_words(n)) + std::trunc(nnz + factor * nnz);
    if (lvalue > static_cast<double>(kLargestLength) || lindex > static_cast<double>(kLargestLength))
        throw std::length_error("workspace beyond the 32-bit range");
    m_lvalue = lvalue > 0 ? static_cast<int32_t>(lvalue) : 0;
    m_lindex = lindex > 0 ? static_cast<int32_t>(lindex) : 0;
    m_value.allocate_filled(m_lvalue, "m_value", 0.0);
    m_index.allocate(m_lindex, "m_index");

    m_rowIndex = rows;
    m_colIndex = cols;
    // The capture file's name is obtained at the first package call that
    // captures, so that no file stands between calls (a process killed
    // between calls leaves nothing behind).
}

ZEKYB62::~ZEKYB62() {
    if (m_outputNameIsOwn)
        zek::platform::release_private_file(m_outputFileName);
    else if (m_outputFileName != nullptr)
        ZEKServices::DeleteTemporaryFileName(m_outputFileName);
    m_optionSource.reset();
    m_rhs.release();
    cScale.release();
    rScale.release();
    m_value.release();
    m_index.release();
    m_rinfo.release();
    m_cntl.release();
    m_keep.release();
    m_icntl.release();
    m_info.release();
}

int32_t ZEKYB62::QueryInterface(const ZEKIdentifier& id, void** out) {
    if (out == nullptr) return ZEK_E_POINTER;
    void* answer = nullptr;
    if (id == IID_ZEKNumericLASystem)
        answer = static_cast<ZEKNumericLASystem*>(this);
    else if (id == IID_ZEKNumericLASystemExtended)
        answer = static_cast<ZEKNumericLASystemExtended*>(this);
    else if (id == IID_ZEKNumericSolverComponent)
        answer = static_cast<ZEKNumericSolverComponent*>(this);
    else if (id == IID_ZEKUtilityComponent || id == IID_IUnknown)
        answer = static_cast<ZEKUtilityComponent*>(this);
    else
        return ZEK_E_NOINTERFACE;
    *out = answer;
    AddRef();
    return ZEK_OK;
}

int32_t ZEKYB62::AddRef() { return add_reference(); }
int32_t ZEKYB62::Release() { return release_reference(); }

void ZEKYB62::read_options() {
    ::read_options(m_optionSource.get(), m_options, m_keep.data(), m_cntl.data(), m_icntl.data());
}

// ---------------------------------------------------------------------------
// Small operations

int32_t ZEKYB62::SetRightHandSide(const double* b) {
    if (b == nullptr) return ZEK_FAILURE;
    if (m_n < 1) return ZEK_OK;
    if (m_rhs.size() < m_n) {
        try {
            m_rhs.allocate(m_n, m_rhs.allocated() ? "Allocated" : "m_rhs");
        } catch (...) {
            return ZEK_FAILURE;
        }
    }
    std::memcpy(m_rhs.data(), b, static_cast<std::size_t>(m_n) * sizeof(double));
    return ZEK_OK;
}

int32_t ZEKYB62::GetStatistics(int32_t* analyses, int32_t* factorizations, int32_t* package_calls,
                               int32_t* solves) {
    if (analyses != nullptr) *analyses = m_nAnalyses;
    if (factorizations != nullptr) *factorizations = m_nFactorizations;
    if (package_calls != nullptr) *package_calls = m_nPackageCalls;
    if (solves != nullptr) *solves = m_nSolves;
    return ZEK_OK;
}

int32_t ZEKYB62::GetFlopCount(int32_t* flops) {
    if (!m_factorized) {
        if (flops != nullptr) *flops = -1;
        return ZEK_FAILURE;
    }
    // Truncated toward zero; a value outside the 32-bit range (or a NaN)
    // reads as the most negative integer.
    const double count = m_rinfo(1);
    const int32_t value = (count > -2147483649.0 && count < 2147483648.0) ? static_cast<int32_t>(count) : INT32_MIN;
    if (flops != nullptr) *flops = value;
    return ZEK_OK;
}

int32_t ZEKYB62::GetDeterminantSign(int32_t* /*sign: not touched*/) {
    Printf("GetDeterminantSign not supported for YB62\n");
    return ZEK_FAILURE;
}

int32_t ZEKYB62::ForceRePivot() {
    m_factorized = false;
    m_pivotOrderKept = false;
    m_refactorCount = 0;
    return ZEK_OK;
}

int32_t ZEKYB62::GetRank(int32_t* rank) {
    if (!m_factorized) {
        if (rank != nullptr) *rank = -1;
        return ZEK_FAILURE;
    }
    if (rank != nullptr) *rank = m_info(17);
    return ZEK_OK;
}

int32_t ZEKYB62::ReservedOperation(void* /*first*/, void* /*second*/) { return 12; }

// ---------------------------------------------------------------------------
// Output capture around one package call

// Connects the package's unit to the capture file, on this thread only (a
// connection belongs to the thread that made it, so LA systems on different
// threads capture independently).  The name comes from the services at the
// first capture and is kept for the object's life; the file itself is made
// afresh by every capture and removed by its relay.  When the services
// cannot make a name (TMPDIR naming no usable folder, say) the plug-in makes
// a private file of its own elsewhere.  When no file can be had at all, the
// package's messages cannot reach the handler: that is said once per
// object, when PrintLevel asks for messages.
void ZEKYB62::capture_begin() {
    if (m_outputFileName == nullptr) {
        ZEKServices::CreateTemporaryFileName(m_outputFileName, "yb62out.");
        if (m_outputFileName == nullptr) {
            m_outputFileName = zek::platform::create_private_file("yb62out.");
            m_outputNameIsOwn = m_outputFileName != nullptr;
        }
    }
    int status = -1;
    if (m_outputFileName != nullptr)
        yb62::open_output_unit(m_icntl.data(), m_outputFileName, static_cast<int>(std::strlen(m_outputFileName)),
                               &status);
    if (status != 0 && m_options.PrintLevel > 0 && !m_captureReported) {
        m_captureReported = true;
        Printf("WARNING: YB62 cannot create a temporary file for the package's messages (check TMPDIR); "
               "they are not shown\n");
    }
}

void ZEKYB62::capture_end() { relay_output(*this, m_outputFileName, m_icntl.data()); }

// After an abandoned call: the captured text is not relayed, but the unit
// is closed and the file removed, so that nothing is left behind.
void ZEKYB62::capture_abandon() {
    if (m_outputFileName == nullptr) return;
    yb62::close_output_unit(m_icntl.data());
    std::remove(m_outputFileName);
}

// ---------------------------------------------------------------------------
// Package calls under the floating-point guard.  The frames between the
// guard and the package own nothing: what a call needs lives in members.

void ZEKYB62::run_pending_call(void* self) { static_cast<ZEKYB62*>(self)->run_pending(); }

void ZEKYB62::run_pending() {
    const int32_t job = 1;
    const int32_t transa = m_options.UseTranspose ? 1 : 0;
    switch (m_pendingCall) {
        case PackageCall::analyse:
            YB62AD(&m_n, &m_nnz, &job, &transa, &m_lvalue, &m_lindex, m_value.data(), m_index.data(), m_keep.data(),
                   m_cntl.data(), m_icntl.data(), m_info.data(), m_rinfo.data());
            break;
        case PackageCall::refactor:
            YB62BD(&m_n, &m_nnz, &job, &transa, &m_lvalue, &m_lindex, m_value.data(), m_index.data(), m_keep.data(),
                   m_cntl.data(), m_icntl.data(), m_info.data(), m_rinfo.data());
            break;
        case PackageCall::solve: solve_with_factors(); break;
        case PackageCall::scale: scale_values(); break;
    }
}

void ZEKYB62::guarded(PackageCall call) {
    m_pendingCall = call;
    const zek::platform::GuardOutcome outcome =
        zek::platform::run_with_fp_traps(m_fpTrapMask, m_savedFpControl, &ZEKYB62::run_pending_call, this);
    if (outcome != zek::platform::GuardOutcome::completed) throw AbandonedCall{};
}

// ---------------------------------------------------------------------------
// Factorize

// Copies the triplets into INDEX(1..2NE) and VALUE(1..NE), then scales the
// values when ScaleMatrix is set.  The copy is skipped when the arrays
// cannot hold it, which happens only for an order below 1 that the package
// rejects.  Returns whether the triplets were loaded.
bool ZEKYB62::load_triplets() {
    const int64_t ne = m_nnz;
    const bool fits = ne > 0 && yb62::triplet_index_words(ne) <= m_lindex && ne <= m_lvalue;
    if (fits) {
        const std::size_t count = static_cast<std::size_t>(ne);
        yb62::IVec index = m_index.view();
        std::memcpy(index.ptr(1), m_rowIndex, count * sizeof(int32_t));
        std::memcpy(index.ptr(ne + 1), m_colIndex, count * sizeof(int32_t));
        std::memcpy(m_value.view().ptr(1), m_values, count * sizeof(double));
        if (m_options.ScaleMatrix) apply_scaling();
    }
    return fits;
}

// The first of the host's values, 1-based, that is not finite and belongs
// to an entry inside 1..N (entries outside are dropped by the package); 0
// when there is none.
int32_t ZEKYB62::first_non_finite_value() const {
    for (int32_t k = 0; k < m_nnz; ++k) {
        if (std::isfinite(m_values[k])) continue;
        const int32_t i = m_rowIndex[k], j = m_colIndex[k];
        if (i >= 1 && i <= m_n && j >= 1 && j <= m_n) return k + 1;
    }
    return 0;
}

// Replaces INDEX (not cleared) or VALUE (cleared) by a longer array for a
// reported need; see grown_workspace_length.
ZEKYB62::Growth ZEKYB62::enlarge_index(int32_t need) {
    const int64_t length = grown_workspace_length(m_lindex, need, m_nnz, m_options.GrowthFactor);
    if (length == kWorkspaceStuck) return Growth::stuck;
    if (length == kWorkspaceTooLarge) return Growth::too_large;
    m_index.allocate(static_cast<int32_t>(length), "m_index resized");
    m_lindex = static_cast<int32_t>(length);
    return Growth::grown;
}

ZEKYB62::Growth ZEKYB62::enlarge_value(int32_t need) {
    const int64_t length = grown_workspace_length(m_lvalue, need, m_nnz, m_options.GrowthFactor);
    if (length == kWorkspaceStuck) return Growth::stuck;
    if (length == kWorkspaceTooLarge) return Growth::too_large;
    m_value.allocate_filled(static_cast<int32_t>(length), "m_value resized", 0.0);
    m_lvalue = static_cast<int32_t>(length);
    return Growth::grown;
}

// On the analysis path a workspace that cannot grow ends the call (always
// reported); on the refactorization path it sends the path to a new
// analysis (reported, like its other warnings, when PrintLevel > 0).
void ZEKYB62::report_growth_failure(Growth growth, bool refactor, bool integer, int32_t current) {
    const char* routine = refactor ? "YB62BD" : "YB62AD";
    const char* kind = integer ? "integer" : "real";
    if (refactor) {
        if (m_options.PrintLevel <= 0) return;
        if (growth == Growth::stuck)
            Printf("WARNING: %s cannot enlarge the %s workspace beyond %d - forcing rePivot\n", routine, kind,
                   current);
        else
            Printf("WARNING: %s needs a %s workspace beyond 2147483647 entries - forcing rePivot\n", routine, kind);
    } else {
        if (growth == Growth::stuck)
            Printf("ERROR: %s cannot enlarge the %s workspace beyond %d\n", routine, kind, current);
        else
            Printf("ERROR: %s needs a %s workspace beyond 2147483647 entries\n", routine, kind);
    }
}

// Enlarges what `shortage` names, INDEX first, for a retry on the analysis
// path (each enlargement announced) or the refactorization path (announced
// only when the status named that array alone).  False, after the report,
// when an array cannot grow.
bool ZEKYB62::enlarge_for_retry(const yb62::callers::Shortage& shortage, bool refactor) {
    using yb62::callers::Array;
    const yb62::callers::Announce rule =
        refactor ? yb62::callers::Announce::sole_shortage : yb62::callers::Announce::every;
    return yb62::callers::grow_each(shortage, [&](Array array, int32_t need) {
        const bool integer = array == Array::index;
        const Growth growth = integer ? enlarge_index(need) : enlarge_value(need);
        const int32_t length = integer ? m_lindex : m_lvalue;
        if (growth != Growth::grown) {
            report_growth_failure(growth, refactor, integer, length);
            return false;
        }
        if (m_options.PrintLevel > 0 && yb62::callers::announced(rule, shortage, array))
            Printf("%s %s workspace to %d\n", refactor ? "YB62BD: Resized" : "YB62AD: resized",
                   integer ? "integer" : "real", length);
        return true;
    });
}

int32_t ZEKYB62::analysis_path() {
    const yb62::callers::RetryResult run = yb62::callers::grow_and_retry(
        m_info.data(), yb62::callers::kAnalysisNeeds, 0,
        [&] {
            load_triplets();
            ++m_nPackageCalls;
            capture_begin();
            guarded(PackageCall::analyse);
            capture_end();
            return m_info(1);
        },
        [&](const yb62::callers::Shortage& shortage) { return enlarge_for_retry(shortage, false); });
    if (run.stopped) return ZEK_FAILURE;

    const int32_t status = run.status;
    if (status == kSuccess) {
        ++m_nAnalyses;
        ++m_nFactorizations;
        m_factorized = true;
        m_pivotOrderKept = true;
        return ZEK_OK;
    }
    if (status > 0 && m_options.PrintLevel > 0) {
        if (status & kWarnInvalidEntries)
            Printf("WARNING: YB62AD found %d out of range indices (ignored)\n", m_info(3));
        if (status & kWarnDuplicates) Printf("WARNING: YB62AD found %d duplicate entries\n", m_info(2));
        if (status & kWarnSingular) Printf("WARNING: YB62AD found singular matrix.  Estimated rank %d\n", m_info(17));
    }
    if (status > 0 && (status & kWarnSingular)) return 3;
    if (status > 0 && (status & (kWarnInvalidEntries | kWarnDuplicates))) return 15;
    return ZEK_FAILURE;
}

// Returns true when the refactorization succeeded, false when the path
// failed and a new analysis must decide.
bool ZEKYB62::refactor_path() {
    // The pattern is copied before the triplets go in, the triplets after
    // (already scaled).
    m_refactorCopies.keep_pattern(m_keep.view(), m_index.view());
    if (load_triplets()) m_refactorCopies.keep_triplets(m_index.view(), m_value.view(), m_nnz);
    const yb62::callers::RetryResult run = yb62::callers::grow_and_retry(
        m_info.data(), yb62::callers::kRefactorNeeds, 0,
        [&] {
            ++m_nPackageCalls;
            capture_begin();
            guarded(PackageCall::refactor);
            capture_end();
            return m_info(1);
        },
        [&](const yb62::callers::Shortage& shortage) { return enlarge_for_retry(shortage, true); },
        [&] { m_refactorCopies.restore(m_keep.view(), m_index.view(), m_value.view()); });
    if (run.stopped) return false;

    const int32_t status = run.status;
    if (status == kZeroPivot) {
        if (m_options.PrintLevel > 0) Printf("WARNING: YB62BD encountered a zero pivot - forcing rePivot\n");
        return false;
    }
    if (status == kFactorsInvalid) {
        if (m_options.PrintLevel > 0) Printf("WARNING: YB62BD encountered invalid LU factors - forcing rePivot\n");
        return false;
    }
    if (status < 0) return false;
    if (status > 0 && m_options.PrintLevel > 0) {
        // The count covers both kinds of ignored entries: outside 1..N
        // (INFO(3)) and outside the kept pattern (INFO(4)).
        if (status & kWarnInvalidEntries)
            Printf("WARNING: YB62BD found %d out of range indices or different indices to original problem\n",
                   static_cast<int32_t>(std::min<int64_t>(int64_t{m_info(3)} + m_info(4), INT32_MAX)));
        if (status & kWarnDuplicates) Printf("WARNING: YB62BD found %d duplicate entries\n", m_info(2));
        if (status & kWarnSingular) Printf("WARNING: YB62BD found singular matrix.  Estimated rank %d\n", m_info(17));
    }
    // Ignored entries mean the factors are not those of the matrix the
    // host gave (its index arrays changed, or hold entries the analysis
    // dropped): the analysis of this call decides instead.
    if (status & kWarnInvalidEntries) {
        if (m_options.PrintLevel > 0)
            Printf("WARNING: YB62BD found entries outside the prior pattern - forcing rePivot\n");
        return false;
    }
    ++m_nFactorizations;
    ++m_refactorCount;
    m_factorized = true;
    m_pivotOrderKept = true;
    return true;
}

int32_t ZEKYB62::Factorize(const double* values) {
    // From here until this call succeeds the object holds no factors of
    // the host's matrix: a solve or a rank query fails rather than answer
    // for earlier values (even when the call is refused at once).
    m_factorized = false;
    if (m_nnz > 0 && (values == nullptr || m_rowIndex == nullptr || m_colIndex == nullptr)) return ZEK_FAILURE;
    read_options();
    m_values = values;

    // A non-finite value would only spread through the factors (a NaN is
    // not trapped): refused before any package call, so that the pivot
    // order of the last analysis stays usable.
    if (const int32_t k = first_non_finite_value(); k != 0) {
        Printf("ERROR: YB62 found a non-finite value in entry %d of the matrix\n", k);
        return ZEK_FAILURE;
    }

    if (m_pivotOrderKept && !(m_options.RePivot != 0 && m_refactorCount >= m_options.RePivot)) {
        try {
            if (refactor_path()) return ZEK_OK;
        } catch (...) {
            // Besides an abandoned call (AbandonedCall from the guard), this
            // catches a failed enlargement: enlarge_index / enlarge_value
            // allocate with new[], whose std::bad_alloc ends up here and is
            // reported with the guard's message, as the host has no other.
            // The numerical factors are lost, but the pattern and KEEP go
            // back in place so that the next Factorize can still
            // refactorize with the pivot order of the last analysis.
            capture_abandon();
            m_refactorCopies.restore_pattern(m_keep.view(), m_index.view());
            Printf("%s", kFaultInRefactorization);
            return ZEK_FAILURE;
        }
    }
    m_pivotOrderKept = false;
    m_refactorCount = 0;
    try {
        return analysis_path();
    } catch (...) {
        // As above: an abandoned call, or an enlargement whose allocation
        // failed (std::bad_alloc), both reported with the guard's message.
        capture_abandon();
        Printf("%s", kFaultInAnalysis);
        return ZEK_FAILURE;
    }
}

// ---------------------------------------------------------------------------
// Solves

// The guarded part of a solve: scale a copy of the right-hand side, call
// YB62CD, scale the solution.  For A x = b the factorized matrix R A C gives
// b' = R b and x = C x'; for A' x = b, b' = C b and x = R x'.
void ZEKYB62::solve_with_factors() {
    const double* b = m_rhs.data();
    if (m_solveScaled) {
        const yb62::RVec factor = (m_solveTransposed ? cScale : rScale).view();
        const yb62::RVec rhs = m_rhs.view();
        const yb62::RVec scaled = m_scaledRhs.view();
        for (int32_t i = 1; i <= m_n; ++i) scaled(i) = factor(i) * rhs(i);
        b = m_scaledRhs.data();
    }
    const int32_t job = 0;
    const int32_t transc = (m_options.UseTranspose ? 1 : 0) ^ (m_solveTransposed ? 1 : 0);
    YB62CD(&m_n, &job, &transc, &m_lvalue, &m_lindex, m_value.data(), m_index.data(), m_keep.data(), b, m_solveX,
           m_solveWork.data(), m_cntl.data(), m_icntl.data(), m_info.data(), m_rinfo.data());
    if (m_solveScaled && (m_info(1) == kSuccess || m_info(1) == kWarnNoRefinement)) {
        const yb62::RVec factor = (m_solveTransposed ? rScale : cScale).view();
        const yb62::RVec x(m_solveX, m_n);
        for (int32_t i = 1; i <= m_n; ++i) x(i) = factor(i) * x(i);
    }
}

int32_t ZEKYB62::solve(double* x, bool transposed) {
    if (x == nullptr) return ZEK_FAILURE;
    if (!m_rhs.allocated() || m_rhs.size() < m_n) {
        if (m_options.PrintLevel > 0) Printf("ERROR: no right-hand side set before the solve\n");
        return ZEK_FAILURE;
    }
    // Only the factors of the last successful Factorize answer; without
    // them the package would reject the factors (or use stale ones).
    if (!m_factorized) {
        if (m_options.PrintLevel > 0) Printf("ERROR: YB62CD found invalid LU factors\n");
        return ZEK_FAILURE;
    }
    for (int32_t i = 1; i <= m_n; ++i) {
        if (!std::isfinite(m_rhs(i))) {
            Printf("ERROR: YB62CD found a non-finite value in entry %d of the right-hand side\n", i);
            return ZEK_FAILURE;
        }
    }
    // SolveTranspose neither captures nor relays the package's printing.
    const bool capture = !transposed;
    try {
        const int64_t work = (m_options.MaxIterRefinements >= 1 ? 4 : 2) * int64_t{m_n};
        if (work > kLargestLength) throw std::length_error("solve work array beyond the 32-bit range");
        m_solveWork.allocate(static_cast<int32_t>(work), "Work for solve");
        m_solveScaled = m_options.ScaleMatrix && rScale.size() >= m_n && cScale.size() >= m_n;
        if (m_solveScaled) m_scaledRhs.reserve(m_n, "m_scaledRhs");
        m_solveX = x;
        m_solveTransposed = transposed;
        if (capture) capture_begin();
        guarded(PackageCall::solve);
        if (capture) capture_end();
        m_solveWork.release();
    } catch (...) {
        m_solveWork.release();
        if (capture) capture_abandon();
        Printf("%s", kFaultInSolve);
        return ZEK_FAILURE;
    }
    const int32_t status = m_info(1);
    if (status == kSuccess || status == kWarnNoRefinement) {
        for (int32_t i = 0; i < m_n; ++i) {
            if (!std::isfinite(x[i])) {
                Printf("ERROR: YB62CD computed a non-finite value in entry %d of the solution\n", i + 1);
                return ZEK_FAILURE;
            }
        }
        if (status == kWarnNoRefinement && m_options.PrintLevel > 0)
            Printf("WARNING: Could not perform requested iterative refinement\n");
        ++m_nSolves;
        return ZEK_OK;
    }
    if (status == kFactorsInvalid && m_options.PrintLevel > 0) Printf("ERROR: YB62CD found invalid LU factors\n");
    return ZEK_FAILURE;
}

int32_t ZEKYB62::Solve(double* x) { return solve(x, false); }
int32_t ZEKYB62::SolveTranspose(double* x) { return solve(x, true); }
