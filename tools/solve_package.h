// The package path of yb62-solve: YB62ID, WT83AD, YB62AD, YB62BD and YB62CD
// called by the tool itself, with the controls, workspace sizes, growth and
// path choice the plug-in derives from its options.  Because the tool holds
// the workspace, the same factorization that solves the user's system also
// gives the block structure, the fill, the workspace lengths and the
// picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/matrix_market.h"

namespace yb62::solve {

// The controls the plug-in derives from its options.
struct PackageControls {
    bool btf = true;               // Triangularization
    int pivot_search = 4;          // PivotSearch
    bool prefer_diagonal = false;  // PreferDiagonalPivots
    int full_factor = 32;          // FullFactor
    int refinements = 0;           // MaxIterRefinements
    double pivot_tolerance = 0.1;  // PivotTolerance
    double amalgamation = 2.0;     // FrontalAmalgamation
    bool transpose = false;        // UseTranspose: the transpose is factorized
    bool scale = false;            // ScaleMatrix: WT83AD factors applied first
    double initial_factor = 3.0;   // InitialFactor: workspace from NE
    double growth_factor = 2.0;    // GrowthFactor: extra room on every enlargement
    int repivot = 0;               // RePivot: refactorizations between analyses (0 = no limit)
    int column_order = 2;          // ICNTL(9): 0 pivot search, 1 preorder, 2 per block
    bool stale_check = true;       // ICNTL(10)=1: YB62BD reports a stale pivot order (warning bit 16)
    bool verbose = false;          // the package prints its messages on standard error
};

// One YB62AD or YB62BD call.
struct PackageCall {
    char routine = 'A';  // 'A' YB62AD, 'B' YB62BD
    std::int32_t info1 = 0;
    double seconds = 0.0;
    std::int64_t lindex = 0, lvalue = 0;  // lengths the call was given
};

// What one Factorize-like step did.
struct FactorizeOutcome {
    std::int32_t result = 0;  // as the plug-in's Factorize: 0, 3 singular, 15 entries, -15 failure
    bool refactorized = false;     // ended on the refactorization path
    bool stale_reanalysis = false; // YB62BD reported a stale pivot order; analysed again
    bool fallback = false;         // the refactorization failed (zero pivot, invalid factors) and an analysis decided
    std::vector<PackageCall> calls;
    double final_seconds = 0.0;    // the call that ended the step
    double rerun_seconds = 0.0;    // every earlier call of the step
    std::string failure;           // for result -15
};

struct SolveOutcome {
    std::int32_t info1 = 0;
    std::int32_t refinement_steps = 0;
    double omega1 = 0.0, omega2 = 0.0;
};

// The LA system of the package path: one matrix pattern, its workspace and
// factors.  The pattern (a.row, a.col) must outlive it.
class PackageSystem {
public:
    // Sizes the workspace as the plug-in does.  False with `error` set when
    // the lengths pass the 32-bit range.
    bool create(const mm::Triplets& a, const PackageControls& controls, std::string& error);

    // A Factorize with new values of the pattern: the refactorization path
    // when valid factors exist and RePivot allows it, the analysis path
    // otherwise or when the refactorization fails.
    FactorizeOutcome factorize(const std::vector<double>& values);

    // A x = b (or A' x = b) with the factors of the last successful factorize.
    SolveOutcome solve(const std::vector<double>& b, std::vector<double>& x, bool transposed);

    bool factorized() const { return factorized_; }
    // True when the workspace holds factors whose layout checks, also after
    // a singular analysis (the picture and the structure come from them).
    bool layout_ok() const { return layout_ok_; }

    // INFO and RINFO of the last YB62AD or YB62BD call, 0-based.
    const std::int32_t* info() const { return info_; }
    const double* rinfo() const { return rinfo_; }
    // INFO of the last analysis (the structure figures).
    const std::int32_t* analysis_info() const { return analysis_info_; }

    std::int64_t lindex() const { return static_cast<std::int64_t>(index_.size()); }
    std::int64_t lvalue() const { return static_cast<std::int64_t>(value_.size()); }
    std::int64_t initial_lindex() const { return initial_lindex_; }
    std::int64_t initial_lvalue() const { return initial_lvalue_; }
    // The largest INDEX and VALUE needs the package reported on success.
    std::int64_t lindex_needed() const { return lindex_needed_; }
    std::int64_t lvalue_needed() const { return lvalue_needed_; }

    int analyses = 0, factorizations = 0, package_calls = 0, solves = 0, stale_reanalyses = 0;

    // Factor layout read back from the workspace after each factorization.
    bool transposed = false;              // the factors are those of A'
    std::vector<int> row_perm, col_perm;  // pivot k is row row_perm[k-1], column col_perm[k-1]
    std::vector<int> block_first;         // first pivot of every diagonal block, then n+1
    int n = 0, ne = 0;

    // Calls `visit(k, l, kind)` for every entry stored in the factors.
    enum class Entry { L, U, OffDiagonal };
    bool visit_factor_pattern(const std::function<void(int, int, Entry)>& visit) const;

private:
    void set_controls();
    void load_triplets();
    bool enlarge(bool integer, std::int32_t need);
    FactorizeOutcome analyse();
    bool refactorize(FactorizeOutcome& out);
    std::int32_t call(char routine, FactorizeOutcome& out);
    bool read_layout();

    const mm::Triplets* a_ = nullptr;
    PackageControls c_;
    std::vector<double> values_;  // scaled values of the current factorization
    std::vector<double> rscale_, cscale_;
    std::vector<std::int32_t> index_;
    // Column preorder handed to YB62AD in the last n words of INDEX (empty
    // when the pivot search orders the columns).
    std::vector<std::int32_t> column_order_;
    std::int32_t column_choice_ = 0;  // ICNTL(9)
    std::vector<double> value_;
    std::int32_t keep_[20] = {}, icntl_[20] = {}, info_[40] = {}, analysis_info_[40] = {};
    double cntl_[10] = {}, rinfo_[20] = {};
    std::int64_t initial_lindex_ = 0, initial_lvalue_ = 0, lindex_needed_ = 0, lvalue_needed_ = 0;
    bool factorized_ = false, layout_ok_ = false;
    int refactor_count_ = 0;
};

}  // namespace yb62::solve
