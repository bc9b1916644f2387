// WT83AD: row and column scaling of a sparse matrix.
//
// Computes the natural logarithms R(i), C(j) of row and column scale
// factors that minimise the sum over the entries of
// (ln|a_ij| + R(i) + C(j))^2, by a conjugate-gradient iteration on the two
// diagonal blocks of the normal equations (at most 100 iterations).  Entries
// that are zero or have an index outside the matrix take no part.
#include <cmath>

#include "output/output_units.h"
#include "sparse_lu/array1.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/yb62.h"

namespace yb62 {
namespace {

constexpr int kMaxIterations = 100;
// The tolerance factor is the single-precision value of 0.1.
constexpr double kToleranceFactor = 0.10000000149011612;

void print_error(int unit, int ifail) {
    write_line(unit, "");
    write_line(unit, " **** Error return from WT83AD ****");
    Line line;
    line.text(" IFAIL =").int_field(ifail, 3);
    write_line(unit, line);
}

}  // namespace
}  // namespace yb62

// Iterates on the column unknowns g, each full pass being a column half-step followed by a row
// half-step over the triplet list; the row results are recovered from g at the end. Duplicate
// positions count as separate entries.
extern "C" YB62_API void WT83AD(const int32_t* M, const int32_t* N, const int32_t* NE, const double* A,
                                const int32_t* IRN, const int32_t* ICN, double* R, double* C, double* W,
                                const int32_t* LP, int32_t* IFAIL) {
    using namespace yb62;
    const int m = *M, n = *N, ne = *NE;
    if (m < 1 || n < 1) {
        *IFAIL = codes::kScalingOrderTooSmall;
    } else if (ne < 1) {
        *IFAIL = codes::kScalingNoEntries;
    } else {
        *IFAIL = codes::kScalingDone;
    }
    // On a refused order or entry count R, C and W stay untouched, and an LP of 0 or less silences
    // the message.
    if (*IFAIL != codes::kScalingDone) {
        if (*LP > 0) print_error(*LP, *IFAIL);
        return;
    }

    const CRVec a(A, ne);
    const CIVec irn(IRN, ne), icn(ICN, ne);
    RVec r(R, m), c(C, n);
    // W is cut into five consecutive pieces, so the caller must supply at least 2M + 3N entries:
    // 15 for a 3 x 3 matrix.
    RVec row_count(W, m);              // m_i
    RVec col_count(W + m, n);          // n_j
    RVec g(W + m + n, n);              // column unknowns
    RVec d(W + m + 2 * n, n);          // column steps
    RVec row_avg(W + m + 3 * n, m);    // saved row averages

    auto takes_part = [&](int k) {
        return a(k) != 0.0 && irn(k) >= 1 && irn(k) <= m && icn(k) >= 1 && icn(k) <= n;
    };

    for (int i = 1; i <= m; ++i) r(i) = row_count(i) = 0.0;
    for (int j = 1; j <= n; ++j) c(j) = col_count(j) = g(j) = d(j) = 0.0;

    for (int k = 1; k <= ne; ++k) {
        if (!takes_part(k)) continue;
        const double u = std::log(std::fabs(a(k)));
        row_count(irn(k)) += 1.0;
        col_count(icn(k)) += 1.0;
        r(irn(k)) += u;
        g(icn(k)) += u;
    }
    for (int i = 1; i <= m; ++i) {
        // A row without entries gets count 1 to avoid dividing by zero; its sums stay 0, so its
        // logarithm ends as 0, a factor of 1.
        if (row_count(i) == 0.0) row_count(i) = 1.0;
        r(i) /= row_count(i);
        row_avg(i) = r(i);
    }
    for (int j = 1; j <= n; ++j) {
        if (col_count(j) == 0.0) col_count(j) = 1.0;
        g(j) /= col_count(j);
    }
    // The stopping limit grows with the entry count: for 50 entries it is about 5.
    const double sm = kToleranceFactor * ne;
    for (int k = 1; k <= ne; ++k)
        if (takes_part(k)) r(irn(k)) -= g(icn(k)) / row_count(irn(k));

    double e = 0.0, q = 1.0, s = 0.0;
    for (int i = 1; i <= m; ++i) s += row_count(i) * r(i) * r(i);

    bool skip_row_rescale = false;
    if (s > sm) {
        for (int iter = 1; iter <= kMaxIterations; ++iter) {
            for (int k = 1; k <= ne; ++k)
                if (takes_part(k)) c(icn(k)) += r(irn(k));
            double s1 = s;
            s = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double v = -c(j) / q;
                c(j) = v / col_count(j);
                s += v * c(j);
            }
            double e1 = e;
            e = q * s / s1;
            q = 1.0 - e;
            if (s <= sm) e = 0.0;
            // Multiplying by row_count turns averages back into sums, which the next pass over the
            // entries adds to. Once s has met the limit e is 0, so this clears r and the final R
            // comes from g alone.
            for (int i = 1; i <= m; ++i) r(i) = r(i) * e * row_count(i);
            if (s <= sm) {
                skip_row_rescale = true;
                break;
            }
            // e1 is 0 in the first iteration, so the first step d carries nothing over.
            const double em = e * e1;
            for (int k = 1; k <= ne; ++k)
                if (takes_part(k)) r(irn(k)) += c(icn(k));
            s1 = s;
            s = 0.0;
            for (int i = 1; i <= m; ++i) {
                const double v = -r(i) / q;
                r(i) = v / row_count(i);
                s += v * r(i);
            }
            e1 = e;
            e = q * s / s1;
            const double q1 = q;
            q = 1.0 - e;
            if (s <= sm) q = 1.0;
            const double qm = q * q1;
            for (int j = 1; j <= n; ++j) {
                d(j) = (em * d(j) + c(j)) / qm;
                g(j) += d(j);
            }
            if (s <= sm) break;
            for (int j = 1; j <= n; ++j) c(j) = c(j) * e * col_count(j);
        }
    }
    // Unless the column half-step ended the loop, r holds averages here and must become sums
    // before g is added.
    if (!skip_row_rescale)
        for (int i = 1; i <= m; ++i) r(i) *= row_count(i);
    for (int k = 1; k <= ne; ++k)
        if (takes_part(k)) r(irn(k)) += g(icn(k));
    // For a 1 x 1 matrix holding 100 the loop is skipped with r at 0; g and row_avg are both ln
    // 100, so R is 0 and C is -ln 100, which scales the entry to 1.
    for (int i = 1; i <= m; ++i) r(i) = r(i) / row_count(i) - row_avg(i);
    for (int j = 1; j <= n; ++j) c(j) = -g(j);
}
