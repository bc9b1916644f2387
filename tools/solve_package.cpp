// Package path of yb62-solve: see solve_package.h.
#include "tools/solve_package.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "callers/grow_and_retry.h"
#include "ordering/column_preorder.h"
#include "plugin/workspace_growth.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/workspace_needs.h"
#include "sparse_lu/yb62.h"

namespace yb62::solve {
namespace {

constexpr std::int64_t kInt32Max = 2147483647;
constexpr std::int32_t kFailure = -15;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool PackageSystem::create(const mm::Triplets& a, const PackageControls& controls, std::string& error) {
    a_ = &a;
    c_ = controls;
    n = a.rows;
    ne = static_cast<int>(a.size());
    YB62ID(keep_, cntl_, icntl_);
    for (int k = 0; k < 5; ++k) keep_[k] = 0;
    // The plug-in's sizes: VALUE from NE and InitialFactor, INDEX with room
    // for the triplets and 2N+1 more, in double precision, truncated.
    const double lvalue = std::trunc(c_.initial_factor * ne);
    const double lindex = static_cast<double>(conversion_work_words(n)) + std::trunc(ne + c_.initial_factor * ne);
    if (lvalue > static_cast<double>(kInt32Max) || lindex > static_cast<double>(kInt32Max)) {
        error = "the workspace would exceed 2147483647 entries";
        return false;
    }
    // Column order: a preorder takes n more words at the end of INDEX.
    const ordering::Prepared order = ordering::prepare_column_order(
        n, ne, a.row.data(), a.col.data(), c_.transpose, c_.btf, static_cast<ordering::Choice>(c_.column_order));
    column_order_ = order.order;
    column_choice_ = static_cast<std::int32_t>(ordering::column_order_control(order));
    const double region = column_order_.empty() ? 0.0 : static_cast<double>(n);
    if (lindex + region > static_cast<double>(kInt32Max)) {
        error = "the workspace would exceed 2147483647 entries";
        return false;
    }
    initial_lvalue_ = std::max<std::int64_t>(static_cast<std::int64_t>(lvalue), ne);
    initial_lindex_ = static_cast<std::int64_t>(lindex + region);
    value_.assign(static_cast<std::size_t>(initial_lvalue_), 0.0);
    index_.assign(static_cast<std::size_t>(initial_lindex_), 0);
    return true;
}

void PackageSystem::set_controls() {
    YB62ID(keep_, cntl_, icntl_);
    // Messages on standard error with -v; otherwise none (their content is
    // in INFO and becomes the summary's lines).
    icntl_[0] = c_.verbose ? 0 : -1;
    icntl_[1] = c_.verbose ? 0 : -1;
    icntl_[2] = c_.verbose ? 2 : 0;
    icntl_[3] = c_.btf ? 1 : 0;
    icntl_[4] = c_.pivot_search;
    icntl_[5] = c_.prefer_diagonal ? 1 : 0;
    icntl_[6] = c_.full_factor;
    icntl_[7] = c_.refinements;
    icntl_[8] = column_choice_;          // ICNTL(9)
    icntl_[9] = c_.stale_check ? 1 : 0;  // ICNTL(10)
    cntl_[0] = c_.pivot_tolerance;
    cntl_[1] = c_.amalgamation;
}

// The triplets of the current values at the front of the workspace.
void PackageSystem::load_triplets() {
    std::memcpy(index_.data(), a_->row.data(), static_cast<std::size_t>(ne) * sizeof(std::int32_t));
    std::memcpy(index_.data() + ne, a_->col.data(), static_cast<std::size_t>(ne) * sizeof(std::int32_t));
    std::memcpy(value_.data(), values_.data(), static_cast<std::size_t>(ne) * sizeof(double));
}

// The plug-in's enlargement: max(current, need) + NE x GrowthFactor.  The
// new INDEX keeps the old contents at the same positions (a refactorization
// retry reads its kept pattern there); the new VALUE is cleared.
bool PackageSystem::enlarge(bool integer, std::int32_t need) {
    const std::int64_t current = integer ? lindex() : lvalue();
    std::int64_t length = grown_workspace_length(static_cast<std::int32_t>(current), need, ne, c_.growth_factor);
    // GrowthFactor 0 with a need not above the present length would repeat
    // the same call: grow by a tenth instead.
    if (length == kWorkspaceStuck) length = std::min(kInt32Max, current + std::max<std::int64_t>(1, current / 10));
    if (length == kWorkspaceTooLarge || length <= current) return false;
    if (integer)
        index_.resize(static_cast<std::size_t>(length), 0);
    else
        value_.assign(static_cast<std::size_t>(length), 0.0);
    return true;
}

std::int32_t PackageSystem::call(char routine, FactorizeOutcome& out) {
    const std::int32_t job = 1, transa = c_.transpose ? 1 : 0;
    const std::int32_t lv = static_cast<std::int32_t>(value_.size()), li = static_cast<std::int32_t>(index_.size());
    ++package_calls;
    const auto start = std::chrono::steady_clock::now();
    if (routine == 'A')
        YB62AD(&n, &ne, &job, &transa, &lv, &li, value_.data(), index_.data(), keep_, cntl_, icntl_, info_, rinfo_);
    else
        YB62BD(&n, &ne, &job, &transa, &lv, &li, value_.data(), index_.data(), keep_, cntl_, icntl_, info_, rinfo_);
    PackageCall record;
    record.routine = routine;
    record.info1 = info_[0];
    record.seconds = seconds_since(start);
    record.lindex = li;
    record.lvalue = lv;
    out.calls.push_back(record);
    return info_[0];
}

// The analysis path: YB62AD, enlarging and calling again while the
// workspace is short.
FactorizeOutcome PackageSystem::analyse() {
    FactorizeOutcome out;
    factorized_ = false;
    layout_ok_ = false;
    refactor_count_ = 0;
    const callers::RetryResult run = callers::grow_and_retry(
        info_, callers::kAnalysisNeeds, 0,
        [&] {
            load_triplets();
            // The preorder only before an analysis: a refactorization keeps
            // its pattern at the end of INDEX.
            if (!column_order_.empty()) std::copy(column_order_.begin(), column_order_.end(), index_.end() - n);
            return call('A', out);
        },
        [&](const callers::Shortage& shortage) {
            return callers::grow_each(shortage, [&](callers::Array array, std::int32_t need) {
                const bool integer = array == callers::Array::index;
                if (enlarge(integer, need)) return true;
                out.failure = integer ? "YB62AD needs an INDEX longer than 2147483647 entries"
                                      : "YB62AD needs a VALUE longer than 2147483647 entries";
                return false;
            });
        });
    const std::int32_t status = run.status;
    std::memcpy(analysis_info_, info_, sizeof info_);
    if (status >= 0) {
        lindex_needed_ = std::max<std::int64_t>(lindex_needed_, info_[18]);
        lvalue_needed_ = std::max<std::int64_t>(lvalue_needed_, info_[20]);
        layout_ok_ = read_layout();
    }
    if (status == codes::kSuccess) {
        ++analyses;
        ++factorizations;
        factorized_ = true;
        out.result = 0;
    } else if (codes::has_warning(status, codes::kWarnSingular)) {
        out.result = 3;
    } else if (codes::has_warning(status, codes::kWarnInvalidEntries | codes::kWarnDuplicates)) {
        out.result = 15;
    } else {
        out.result = kFailure;
        if (out.failure.empty()) out.failure = "YB62AD returned error " + std::to_string(status);
    }
    return out;
}

// The refactorization path: YB62BD with the pivot order of the last
// analysis.  A retry after an enlargement gets back the triplets, KEEP and
// the kept pattern, which YB62BD may have partly rewritten.  Returns false
// when the path failed and an analysis must decide.
bool PackageSystem::refactorize(FactorizeOutcome& out) {
    std::int32_t keep[20];
    std::memcpy(keep, keep_, sizeof keep);
    const std::int64_t first = keep_[3], last = keep_[4];
    if (first < 1 || last < first || last > lindex()) return false;
    const std::vector<std::int32_t> pattern(index_.begin() + (first - 1), index_.begin() + last);
    const callers::RetryResult run = callers::grow_and_retry(
        info_, callers::kRefactorNeeds, 0,
        [&] {
            load_triplets();
            return call('B', out);
        },
        [&](const callers::Shortage& shortage) {
            return callers::grow_each(shortage, [&](callers::Array array, std::int32_t need) {
                return enlarge(array == callers::Array::index, need);
            });
        },
        [&] {
            std::memcpy(keep_, keep, sizeof keep);
            std::copy(pattern.begin(), pattern.end(), index_.begin() + (first - 1));
        });
    if (run.stopped) return false;
    const std::int32_t status = run.status;
    if (status < 0) {
        out.fallback = true;
        return false;
    }
    if (status & codes::kWarnStalePivots) {
        // The factors are usable but the pivot order has worn out: a new
        // analysis chooses one for these values.
        out.stale_reanalysis = true;
        ++stale_reanalyses;
        return false;
    }
    lindex_needed_ = std::max<std::int64_t>(lindex_needed_, info_[18]);
    lvalue_needed_ = std::max<std::int64_t>(lvalue_needed_, info_[20]);
    ++factorizations;
    ++refactor_count_;
    factorized_ = true;
    out.refactorized = true;
    out.result = 0;
    return true;
}

FactorizeOutcome PackageSystem::factorize(const std::vector<double>& values) {
    set_controls();
    values_ = values;
    if (c_.scale) {
        // WT83AD's logarithms, exponentiated; factors of 1 when it fails.
        const std::int32_t lp = 0;
        std::int32_t ifail = 0;
        rscale_.assign(static_cast<std::size_t>(n), 0.0);
        cscale_.assign(static_cast<std::size_t>(n), 0.0);
        std::vector<double> w(5 * static_cast<std::size_t>(n), 0.0);
        WT83AD(&n, &n, &ne, values.data(), a_->row.data(), a_->col.data(), rscale_.data(), cscale_.data(), w.data(),
               &lp, &ifail);
        for (std::size_t i = 0; i < rscale_.size(); ++i) {
            rscale_[i] = ifail == 0 ? std::exp(rscale_[i]) : 1.0;
            cscale_[i] = ifail == 0 ? std::exp(cscale_[i]) : 1.0;
        }
        for (int k = 0; k < ne; ++k)
            values_[static_cast<std::size_t>(k)] = rscale_[static_cast<std::size_t>(a_->row[k] - 1)] *
                                                   cscale_[static_cast<std::size_t>(a_->col[k] - 1)] *
                                                   values_[static_cast<std::size_t>(k)];
    }
    FactorizeOutcome out;
    if (factorized_ && !(c_.repivot != 0 && refactor_count_ >= c_.repivot)) {
        if (refactorize(out)) {
            layout_ok_ = true;  // the refactorization keeps the layout of the analysis
        } else {
            FactorizeOutcome again = analyse();
            again.calls.insert(again.calls.begin(), out.calls.begin(), out.calls.end());
            again.fallback = out.fallback;
            again.stale_reanalysis = out.stale_reanalysis;
            out = std::move(again);
        }
    } else {
        out = analyse();
    }
    for (std::size_t k = 0; k < out.calls.size(); ++k)
        (k + 1 == out.calls.size() ? out.final_seconds : out.rerun_seconds) += out.calls[k].seconds;
    return out;
}

SolveOutcome PackageSystem::solve(const std::vector<double>& b, std::vector<double>& x, bool transpose_solve) {
    SolveOutcome out;
    const std::size_t nn = static_cast<std::size_t>(n);
    x.assign(nn, 0.0);
    std::vector<double> bs = b, w((c_.refinements > 0 ? 4 : 2) * nn, 0.0);
    // The factorized matrix is R A C: for A x = b, b' = R b and x = C x';
    // for A' x = b, b' = C b and x = R x'.
    if (c_.scale)
        for (std::size_t i = 0; i < nn; ++i) bs[i] *= transpose_solve ? cscale_[i] : rscale_[i];
    const std::int32_t job = 0, transc = (c_.transpose ? 1 : 0) ^ (transpose_solve ? 1 : 0);
    const std::int32_t lv = static_cast<std::int32_t>(value_.size()), li = static_cast<std::int32_t>(index_.size());
    std::int32_t info[40] = {};
    double rinfo[20] = {};
    YB62CD(&n, &job, &transc, &lv, &li, value_.data(), index_.data(), keep_, bs.data(), x.data(), w.data(), cntl_,
           icntl_, info, rinfo);
    out.info1 = info[0];
    out.refinement_steps = info[23];
    out.omega1 = rinfo[6];
    out.omega2 = rinfo[7];
    if (info[0] >= 0) {
        if (c_.scale)
            for (std::size_t i = 0; i < nn; ++i) x[i] *= transpose_solve ? rscale_[i] : cscale_[i];
        ++solves;
    }
    return out;
}

// Reads the permutations and the block boundaries from the factor layout.
bool PackageSystem::read_layout() {
    IVec index(index_.data(), lindex());
    RVec value(value_.data(), lvalue());
    IVec keep(keep_, 20);
    FactorLayout layout;
    if (!read_factor_layout(index, keep, n, static_cast<pos_t>(lvalue()), static_cast<pos_t>(lindex()),
                            LayoutScope::Full, layout) ||
        !validate_factor_contents(index, value, layout, LayoutScope::Full))
        return false;
    transposed = layout.transa != 0;
    row_perm.resize(static_cast<std::size_t>(n));
    col_perm.resize(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        row_perm[static_cast<std::size_t>(k - 1)] = index(layout.top.row_perm + k - 1);
        col_perm[static_cast<std::size_t>(k - 1)] = index(layout.top.col_perm + k - 1);
    }
    block_first.clear();
    if (layout.nblks == 1) {
        block_first = {1, n + 1};
    } else {
        for (int b = 0; b <= layout.nblks; ++b) block_first.push_back(index(layout.top.block_range + b));
    }
    return true;
}

// Walks every diagonal block: a singleton is its pivot; a larger block is a
// list of LU elements, each a dense pivot block (U on and above its
// diagonal, L below), L rows under its pivot columns and U columns beside
// its pivot rows; then the off-diagonal part row by row.
bool PackageSystem::visit_factor_pattern(const std::function<void(int, int, Entry)>& visit) const {
    if (!layout_ok_) return false;
    const CIVec index(index_.data(), lindex());
    const CRVec value(value_.data(), lvalue());
    const CIVec keep(keep_, 20);
    FactorLayout layout;
    if (!read_factor_layout(index, keep, n, static_cast<pos_t>(lvalue()), static_cast<pos_t>(lindex()),
                            LayoutScope::Full, layout) ||
        !validate_factor_contents(index, value, layout, LayoutScope::Full))
        return false;
    CIVec lu = index.from(layout.k4);
    const int nblks = layout.nblks;
    for (int b = 1; b <= nblks; ++b) {
        const int first = nblks == 1 ? 1 : index(layout.top.block_range + b - 1);
        const int order = (nblks == 1 ? n + 1 : index(layout.top.block_range + b)) - first;
        if (nblks > 1 && order == 1) {
            visit(first, first, Entry::U);
            continue;
        }
        const pos_t h = nblks == 1 ? 1 : index(layout.top.block_ptr + b - 1);
        CBlockHeader header(lu, h);
        int done = 0;  // pivots of the block in earlier elements
        for (int e = 1; e <= header.num_elements(); ++e) {
            CLuElement el(lu, header.element_position(e));
            const int np = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
            const int p0 = first + done;  // first pivot of the element
            for (int j = 0; j < np; ++j) {
                for (int i = 0; i < np; ++i) visit(p0 + i, p0 + j, i <= j ? Entry::U : Entry::L);
                for (int q = 1; q <= nl; ++q) visit(first + el.row(q) - 1, p0 + j, Entry::L);
            }
            for (int q = 1; q <= nu; ++q)
                for (int i = 0; i < np; ++i) visit(p0 + i, first + el.col(q) - 1, Entry::U);
            done += np;
        }
    }
    if (nblks > 1) {
        for (int k = 1; k <= n; ++k)
            for (int p = index(layout.top.offdiag_rowptr + k - 1); p < index(layout.top.offdiag_rowptr + k); ++p)
                visit(k, index(layout.offdiag_colind() + p - 1), Entry::OffDiagonal);
    }
    return true;
}

}  // namespace yb62::solve
