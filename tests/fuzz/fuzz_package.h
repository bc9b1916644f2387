// Helpers of the package fuzz targets: a small matrix decoded from the
// input, a real YB62AD factorization of it with ample workspace, and the
// mathematical checks the targets apply to a successful solve.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "callers/grow_and_retry.h"
#include "fuzz_support.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/yb62.h"

namespace yb62::fuzz {

struct Matrix {
    int n = 0;
    std::vector<std::int32_t> row, col;
    std::vector<double> value;
    int ne() const { return static_cast<int>(value.size()); }
};

// A matrix of order 1..max_n: usually a full diagonal (so that it is
// mostly nonsingular) and up to max_extra further entries, values nonzero
// and moderate, duplicates possible.
inline Matrix read_matrix(Bytes& in, int max_n, int max_extra) {
    Matrix a;
    a.n = in.int_in(1, max_n);
    const bool diagonal = in.byte() < 208;
    if (diagonal) {
        for (int i = 1; i <= a.n; ++i) {
            a.row.push_back(i);
            a.col.push_back(i);
            a.value.push_back(in.moderate() + (in.flag() ? 64.0 : 0.0));
        }
    }
    const int extra = in.int_in(0, max_extra);
    for (int e = 0; e < extra; ++e) {
        a.row.push_back(in.int_in(1, a.n));
        a.col.push_back(in.int_in(1, a.n));
        a.value.push_back(in.moderate());
    }
    if (a.value.empty()) {
        a.row.push_back(1);
        a.col.push_back(1);
        a.value.push_back(1.0);
    }
    return a;
}

// A package state after a successful YB62AD: the arrays as the call left
// them and its controls.
struct Factors {
    int n = 0, ne = 0, job = 1, transa = 0;
    std::vector<std::int32_t> index;
    std::vector<double> value;
    std::int32_t keep[20] = {}, icntl[20] = {}, info[40] = {};
    double cntl[10] = {}, rinfo[20] = {};
    int lindex() const { return static_cast<int>(index.size()); }
    int lvalue() const { return static_cast<int>(value.size()); }
};

// Default controls with printing off.
inline void quiet_controls(std::int32_t* keep, double* cntl, std::int32_t* icntl) {
    YB62ID(keep, cntl, icntl);
    icntl[0] = icntl[1] = -1;
    icntl[2] = 0;
}

// Factorizes `a` with YB62AD, enlarging the arrays as the package asks.
// Returns false when the package did not succeed (warnings count as
// success).
inline bool factorize(Factors& f, const Matrix& a, int job, int transa, int btf) {
    f.n = a.n;
    f.ne = a.ne();
    f.job = job;
    f.transa = transa;
    quiet_controls(f.keep, f.cntl, f.icntl);
    f.icntl[3] = btf;
    std::int64_t lindex = 8 * (std::int64_t(f.ne) + f.n) + 64, lvalue = 6 * std::int64_t(f.ne) + 32;
    const callers::RetryResult run = callers::grow_and_retry(
        f.info, callers::kAnalysisNeeds, 8,
        [&] {
            f.index.assign(static_cast<std::size_t>(lindex), 0);
            f.value.assign(static_cast<std::size_t>(lvalue), 0.0);
            std::copy(a.row.begin(), a.row.end(), f.index.begin());
            std::copy(a.col.begin(), a.col.end(), f.index.begin() + f.ne);
            std::copy(a.value.begin(), a.value.end(), f.value.begin());
            const std::int32_t li = f.lindex(), lv = f.lvalue();
            YB62AD(&f.n, &f.ne, &f.job, &f.transa, &lv, &li, f.value.data(), f.index.data(), f.keep, f.cntl, f.icntl,
                   f.info, f.rinfo);
            return f.info[0];
        },
        [&](const callers::Shortage& shortage) {
            // Twice the length or the need, whichever is more, up to kMaxArray.
            return callers::grow_each(shortage, [&](callers::Array array, std::int32_t need) {
                std::int64_t& length = array == callers::Array::index ? lindex : lvalue;
                length = std::max<std::int64_t>(2 * length, 2 * std::int64_t(need));
                return length <= kMaxArray;
            });
        });
    return run.status >= 0;
}

// True when every value is finite, nonzero and of moderate size, so that a
// solve with threshold pivoting must reach a small backward error.
inline bool well_scaled(const std::vector<double>& values) {
    for (double v : values)
        if (!finite_moderate(v) || std::fabs(v) < 1e-8 || std::fabs(v) > 1e8) return false;
    return true;
}

// Normwise backward error |b - op(A) x|inf / (|A|inf |x|inf + |b|inf) for
// the triplets of `a` (duplicates summed by the product), op(A) = A or A'.
inline double backward_error(const Matrix& a, const double* x, const double* b, bool transposed) {
    std::vector<double> r(static_cast<std::size_t>(a.n), 0.0), rowsum(static_cast<std::size_t>(a.n), 0.0);
    for (int k = 0; k < a.ne(); ++k) {
        int i = a.row[k], j = a.col[k];
        if (i < 1 || i > a.n || j < 1 || j > a.n) continue;
        if (transposed) std::swap(i, j);
        r[i - 1] += a.value[k] * x[j - 1];
    }
    // |A|inf of the summed matrix, bounded above by the sum of |entries|.
    for (int k = 0; k < a.ne(); ++k) {
        int i = a.row[k], j = a.col[k];
        if (i < 1 || i > a.n || j < 1 || j > a.n) continue;
        if (transposed) std::swap(i, j);
        rowsum[i - 1] += std::fabs(a.value[k]);
    }
    double res = 0, anorm = 0, xnorm = 0, bnorm = 0;
    for (int i = 0; i < a.n; ++i) {
        res = std::max(res, std::fabs(b[i] - r[i]));
        anorm = std::max(anorm, rowsum[i]);
        xnorm = std::max(xnorm, std::fabs(x[i]));
        bnorm = std::max(bnorm, std::fabs(b[i]));
    }
    const double denominator = anorm * xnorm + bnorm;
    return denominator > 0 ? res / denominator : res;
}

// True when p(1..n) holds every value of 1..n once.
inline bool is_permutation(const std::int32_t* p, int n) {
    std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 0; k < n; ++k) {
        if (p[k] < 1 || p[k] > n || seen[p[k]]) return false;
        seen[p[k]] = 1;
    }
    return true;
}

// Damages one integer word of the stored factors the way the targets
// mutate them: a small shift, a value near the index range, a negation, or
// a value in a wide range around the element codes.
inline void mutate_word(std::int32_t& word, Bytes& in, int n) {
    const std::int32_t old = word;
    switch (in.byte() % 4) {
        case 0: word = wrapped(std::int64_t(old) + in.int_in(-2, 2)); break;
        case 1: word = in.int_or_special(-1, n + 1); break;
        case 2: word = wrapped(-std::int64_t(old)); break;
        default: word = in.int_or_special(-100, 3 * n + 10);
    }
}

// INFO(1) values the factorizing routines may return: a sum of the warning
// bits 1, 2 and 4, or an error code down to `lowest`.
inline bool documented_status(int status, int lowest) {
    constexpr int kAllWarnings = codes::kWarnInvalidEntries | codes::kWarnDuplicates | codes::kWarnSingular;
    return (status >= 0 && status <= kAllWarnings) || (status < 0 && status >= lowest);
}

}  // namespace yb62::fuzz
