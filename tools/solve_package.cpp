// Package run of yb62-solve: see solve_package.h.
#include "tools/solve_package.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "ordering/column_preorder.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/yb62.h"

namespace yb62::solve {
namespace {

constexpr std::int64_t kInt32Max = 2147483647;

// Copies the triplets into the front of the workspace as YB62AD expects them.
void load_triplets(PackageRun& run, const mm::Triplets& a, const std::vector<double>& values) {
    for (int k = 0; k < run.ne; ++k) {
        run.index[static_cast<std::size_t>(k)] = a.row[static_cast<std::size_t>(k)];
        run.index[static_cast<std::size_t>(run.ne + k)] = a.col[static_cast<std::size_t>(k)];
        run.value[static_cast<std::size_t>(k)] = values[static_cast<std::size_t>(k)];
    }
}

// Row and column scale factors the way the plug-in computes them: WT83AD's
// logarithms, exponentiated; factors of 1 when it fails.
void scale_factors(const mm::Triplets& a, std::vector<double>& r, std::vector<double>& c) {
    const std::int32_t n = a.rows, ne = static_cast<std::int32_t>(a.size()), lp = 0;
    std::int32_t ifail = 0;
    r.assign(static_cast<std::size_t>(n), 0.0);
    c.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<double> w(5 * static_cast<std::size_t>(n), 0.0);
    WT83AD(&n, &n, &ne, a.value.data(), a.row.data(), a.col.data(), r.data(), c.data(), w.data(), &lp, &ifail);
    for (std::int32_t i = 0; i < n; ++i) {
        r[static_cast<std::size_t>(i)] = ifail == 0 ? std::exp(r[static_cast<std::size_t>(i)]) : 1.0;
        c[static_cast<std::size_t>(i)] = ifail == 0 ? std::exp(c[static_cast<std::size_t>(i)]) : 1.0;
    }
}

// A new length of at least `need` + 1 and half as much again as `current`,
// or -1 when that is beyond the 32-bit range.
std::int64_t grown_length(std::int64_t need, std::int64_t current) {
    const std::int64_t want = std::max(need + 1, current + current / 2);
    if (need >= kInt32Max) return -1;
    return std::min(want, kInt32Max);
}

// Reads the permutations and the block boundaries from the factor layout.
bool read_layout(PackageRun& run) {
    IVec index(run.index.data(), static_cast<std::int64_t>(run.index.size()));
    RVec value(run.value.data(), static_cast<std::int64_t>(run.value.size()));
    IVec keep(run.keep, 20);
    FactorLayout layout;
    if (!read_factor_layout(index, keep, run.n, static_cast<pos_t>(run.value.size()),
                            static_cast<pos_t>(run.index.size()), LayoutScope::Full, layout) ||
        !validate_factor_contents(index, value, layout, LayoutScope::Full))
        return false;
    run.transposed = layout.transa != 0;
    run.row_perm.resize(static_cast<std::size_t>(run.n));
    run.col_perm.resize(static_cast<std::size_t>(run.n));
    for (int k = 1; k <= run.n; ++k) {
        run.row_perm[static_cast<std::size_t>(k - 1)] = index(layout.top.row_perm + k - 1);
        run.col_perm[static_cast<std::size_t>(k - 1)] = index(layout.top.col_perm + k - 1);
    }
    run.block_first.clear();
    if (layout.nblks == 1) {
        run.block_first = {1, run.n + 1};
    } else {
        for (int b = 0; b <= layout.nblks; ++b) run.block_first.push_back(index(layout.top.block_range + b));
    }
    return true;
}

}  // namespace

bool run_package(const mm::Triplets& a, const PackageControls& controls, const std::vector<double>& b,
                 PackageRun& run, std::string& error) {
    run = PackageRun{};
    run.n = a.rows;
    run.ne = static_cast<int>(a.size());
    YB62ID(run.keep, run.cntl, run.icntl);
    // Printing off: the plug-in's relay is what the user sees.
    run.icntl[0] = -1;
    run.icntl[1] = -1;
    run.icntl[2] = 0;
    run.icntl[3] = controls.btf ? 1 : 0;
    run.icntl[4] = controls.pivot_search;
    run.icntl[5] = controls.prefer_diagonal ? 1 : 0;
    run.icntl[6] = controls.full_factor;
    run.icntl[7] = controls.refinements;
    run.cntl[0] = controls.pivot_tolerance;
    run.cntl[1] = controls.amalgamation;

    std::vector<double> values = a.value, r, c;
    if (controls.scale) {
        scale_factors(a, r, c);
        for (int k = 0; k < run.ne; ++k)
            values[static_cast<std::size_t>(k)] *= r[static_cast<std::size_t>(a.row[static_cast<std::size_t>(k)] - 1)] *
                                                   c[static_cast<std::size_t>(a.col[static_cast<std::size_t>(k)] - 1)];
    }

    const std::int64_t n = run.n, ne = run.ne;
    std::int64_t li = std::max<std::int64_t>(5 * ne + 2 * n + 1, ne + 2 * n + 1 + std::max(n + 1, 2 * ne));
    std::int64_t lv = 5 * ne;
    if (li > kInt32Max || lv > kInt32Max) {
        error = "package run: the workspace would exceed 2147483647 entries";
        return false;
    }
    run.index.assign(static_cast<std::size_t>(li), 0);
    run.value.assign(static_cast<std::size_t>(lv), 0.0);
    const std::int32_t job = 1, transa = controls.transpose ? 1 : 0;
    // Column order: the preorder goes into the last n words of INDEX.
    const ordering::Prepared order = ordering::prepare_column_order(
        run.n, ne, a.row.data(), a.col.data(), transa != 0, controls.btf,
        static_cast<ordering::Choice>(controls.column_order));
    run.icntl[8] = static_cast<std::int32_t>(order.choice);
    if (!order.order.empty() && li + n <= kInt32Max) run.index.resize(static_cast<std::size_t>(li + n), 0);
    for (;;) {
        load_triplets(run, a, values);
        if (!order.order.empty()) std::copy(order.order.begin(), order.order.end(), run.index.end() - n);
        const std::int32_t lvalue = static_cast<std::int32_t>(run.value.size());
        const std::int32_t lindex = static_cast<std::int32_t>(run.index.size());
        ++run.calls;
        const auto start = std::chrono::steady_clock::now();
        YB62AD(&run.n, &run.ne, &job, &transa, &lvalue, &lindex, run.value.data(), run.index.data(), run.keep,
               run.cntl, run.icntl, run.info, run.rinfo);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::int32_t status = run.info[0];
        if (status != -3 && status != -4 && status != -5) break;
        if (status != -4) {
            li = grown_length(run.info[18], lindex);
            if (li < 0) break;
            run.index.assign(static_cast<std::size_t>(li), 0);
        }
        if (status != -3) {
            lv = grown_length(run.info[20], lvalue);
            if (lv < 0) break;
            run.value.assign(static_cast<std::size_t>(lv), 0.0);
        }
        if (run.calls >= 60) break;  // each retry grows by half at least: 60 is far beyond any need
    }
    if (run.info[0] < 0) {
        error = "package run: YB62AD returned error " + std::to_string(run.info[0]);
        return false;
    }
    run.factorized = true;
    run.layout_ok = read_layout(run);

    // The solve, with the right-hand side and the solution scaled as the
    // plug-in scales them.  A singular matrix is not solved.
    if (!b.empty() && (run.info[0] & 4) == 0) {
        std::vector<double> bs = b, x(static_cast<std::size_t>(run.n), 0.0),
                            w(4 * static_cast<std::size_t>(run.n), 0.0);
        if (controls.scale)
            for (int i = 0; i < run.n; ++i) bs[static_cast<std::size_t>(i)] *= r[static_cast<std::size_t>(i)];
        const std::int32_t solve_job = 0, transc = transa;
        const std::int32_t lvalue = static_cast<std::int32_t>(run.value.size());
        const std::int32_t lindex = static_cast<std::int32_t>(run.index.size());
        std::int32_t info[40] = {};
        double rinfo[20] = {};
        YB62CD(&run.n, &solve_job, &transc, &lvalue, &lindex, run.value.data(), run.index.data(), run.keep,
               bs.data(), x.data(), w.data(), run.cntl, run.icntl, info, rinfo);
        run.solved = info[0] >= 0;
        run.solve_info = info[0];
        run.refinement_steps = info[23];
        run.omega1 = rinfo[6];
        run.omega2 = rinfo[7];
    }
    return true;
}

// Walks every diagonal block: a singleton is its pivot; a larger block is a
// list of LU elements, each a dense pivot block (U on and above its
// diagonal, L below), L rows under its pivot columns and U columns beside
// its pivot rows; then the off-diagonal part row by row.
bool visit_factor_pattern(const PackageRun& run, const std::function<void(int, int, FactorEntry)>& visit) {
    if (!run.factorized) return false;
    IVec index(const_cast<std::int32_t*>(run.index.data()), static_cast<std::int64_t>(run.index.size()));
    RVec value(const_cast<double*>(run.value.data()), static_cast<std::int64_t>(run.value.size()));
    IVec keep(const_cast<std::int32_t*>(run.keep), 20);
    FactorLayout layout;
    if (!read_factor_layout(index, keep, run.n, static_cast<pos_t>(run.value.size()),
                            static_cast<pos_t>(run.index.size()), LayoutScope::Full, layout) ||
        !validate_factor_contents(index, value, layout, LayoutScope::Full))
        return false;
    const int n = run.n;
    IVec lu = index.from(layout.k4);
    const int nblks = layout.nblks;
    for (int b = 1; b <= nblks; ++b) {
        const int first = nblks == 1 ? 1 : index(layout.top.block_range + b - 1);
        const int order = (nblks == 1 ? n + 1 : index(layout.top.block_range + b)) - first;
        if (nblks > 1 && order == 1) {
            visit(first, first, FactorEntry::U);
            continue;
        }
        const pos_t h = nblks == 1 ? 1 : index(layout.top.block_ptr + b - 1);
        BlockHeader header(lu, h);
        int done = 0;  // pivots of the block in earlier elements
        for (int e = 1; e <= header.num_elements(); ++e) {
            LuElement el(lu, header.element_position(e));
            const int np = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u();
            const int p0 = first + done;  // first pivot of the element
            for (int j = 0; j < np; ++j) {
                for (int i = 0; i < np; ++i) visit(p0 + i, p0 + j, i <= j ? FactorEntry::U : FactorEntry::L);
                for (int q = 1; q <= nl; ++q) visit(first + el.row(q) - 1, p0 + j, FactorEntry::L);
            }
            for (int q = 1; q <= nu; ++q)
                for (int i = 0; i < np; ++i) visit(p0 + i, first + el.col(q) - 1, FactorEntry::U);
            done += np;
        }
    }
    if (nblks > 1) {
        for (int k = 1; k <= n; ++k)
            for (int p = index(layout.top.offdiag_rowptr + k - 1); p < index(layout.top.offdiag_rowptr + k); ++p)
                visit(k, index(layout.offdiag_colind() + p - 1), FactorEntry::OffDiagonal);
    }
    return true;
}

}  // namespace yb62::solve
