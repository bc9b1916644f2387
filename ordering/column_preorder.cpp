// Column preorders from METIS and Eigen's ordering methods.
#include "ordering/column_preorder.h"

#include <metis.h>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "sparse_lu/analysis/analyse_factorize.h"
#include "sparse_lu/analysis/btf.h"

namespace yb62::ordering {
namespace {

using Pattern = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Column form of M (1-based rows, each column's rows in the order of the
// triplets, repeats dropped), as the package builds it.
struct ColumnForm {
    // Column j holds rows[colptr[j] - 1] up to rows[colptr[j + 1] - 2]: positions are 1-based and
    // slot 0 of colptr is unused, hence n + 2 words.
    std::vector<std::int32_t> colptr, rows;
};

// Two passes over the triplets: the first counts the entries of a column, the second places them;
// a final sweep then closes the gaps left by repeats.
ColumnForm column_form(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols, bool transa) {
    ColumnForm f;
    f.colptr.assign(static_cast<std::size_t>(n) + 2, 0);
    // Both passes use this same test, so the counts match what is placed; a difference would spill
    // entries into the next column.
    auto valid = [&](std::int64_t k) { return rows[k] >= 1 && rows[k] <= n && cols[k] >= 1 && cols[k] <= n; };
    auto row_of = [&](std::int64_t k) { return transa ? cols[k] : rows[k]; };
    auto col_of = [&](std::int64_t k) { return transa ? rows[k] : cols[k]; };
    // The count of column c goes one slot up, into c + 1, so that the running sum below turns
    // counts into start positions in place.
    for (std::int64_t k = 0; k < ne; ++k)
        if (valid(k)) ++f.colptr[static_cast<std::size_t>(col_of(k)) + 1];
    // The base 1 makes the positions 1-based. With counts 2, 0, 3 the sum gives starts 1, 3, 3 and
    // the end mark 6.
    f.colptr[1] = 1;
    for (int j = 1; j <= n; ++j) f.colptr[static_cast<std::size_t>(j) + 1] += f.colptr[static_cast<std::size_t>(j)];
    // next[c] is the position for the next entry of column c and advances while colptr stays
    // fixed. seen[i] is the last column in which row i was met; columns start at 1, so 0 means not
    // met yet.
    std::vector<std::int32_t> next(f.colptr.begin(), f.colptr.end() - 1), seen(static_cast<std::size_t>(n) + 1, 0);
    std::vector<std::int32_t> all(static_cast<std::size_t>(f.colptr[static_cast<std::size_t>(n) + 1] - 1));
    for (std::int64_t k = 0; k < ne; ++k)
        if (valid(k)) all[static_cast<std::size_t>(next[static_cast<std::size_t>(col_of(k))]++ - 1)] = row_of(k);
    // Drop repeated rows within a column.
    std::vector<std::int32_t> ptr(static_cast<std::size_t>(n) + 2);
    ptr[1] = 1;
    for (int j = 1; j <= n; ++j) {
        for (int p = f.colptr[static_cast<std::size_t>(j)]; p < f.colptr[static_cast<std::size_t>(j) + 1]; ++p) {
            const int i = all[static_cast<std::size_t>(p - 1)];
            // The stamp is the column number itself, so seen needs no clearing between columns.
            if (seen[static_cast<std::size_t>(i)] == j) continue;
            seen[static_cast<std::size_t>(i)] = j;
            f.rows.push_back(i);
        }
        ptr[static_cast<std::size_t>(j) + 1] = static_cast<std::int32_t>(f.rows.size()) + 1;
    }
    // The old pointers still counted the repeats and were needed to walk the uncompacted rows, so
    // they are replaced only now.
    f.colptr = ptr;
    return f;
}

// The pattern (values 1, 0-based) of the entries (row_of(i, j), j) for the
// entries (i, j) of the column form f, those with row_of 0 left out, and no
// two giving the same entry: bucketed by row with j increasing, then back
// by column, so that every column's rows come out increasing.
template <class RowOf>
Pattern sorted_pattern(int n, const ColumnForm& f, RowOf row_of) {
    const std::size_t nn = static_cast<std::size_t>(n);
    std::vector<int> row_start(nn + 2, 0), col_count(nn + 1, 0);
    for (int j = 1; j <= n; ++j)
        for (int p = f.colptr[static_cast<std::size_t>(j)]; p < f.colptr[static_cast<std::size_t>(j) + 1]; ++p) {
            const int c = row_of(f.rows[static_cast<std::size_t>(p - 1)], j);
            if (c == 0) continue;
            ++row_start[static_cast<std::size_t>(c) + 1];
            ++col_count[static_cast<std::size_t>(j)];
        }
    for (std::size_t c = 1; c <= nn; ++c) row_start[c + 1] += row_start[c];
    const std::size_t kept = static_cast<std::size_t>(row_start[nn + 1]);
    std::vector<int> row_cols(kept), next_in_row(row_start.begin(), row_start.end() - 1);
    for (int j = 1; j <= n; ++j)
        for (int p = f.colptr[static_cast<std::size_t>(j)]; p < f.colptr[static_cast<std::size_t>(j) + 1]; ++p) {
            const int c = row_of(f.rows[static_cast<std::size_t>(p - 1)], j);
            if (c != 0) row_cols[static_cast<std::size_t>(next_in_row[static_cast<std::size_t>(c)]++)] = j;
        }
    Pattern m(n, n);
    m.resizeNonZeros(static_cast<Eigen::Index>(kept));
    int* const outer = m.outerIndexPtr();
    outer[0] = 0;
    for (int j = 1; j <= n; ++j) outer[j] = outer[j - 1] + col_count[static_cast<std::size_t>(j)];
    std::vector<int> next_in_col(outer, outer + n);
    for (std::size_t c = 1; c <= nn; ++c)
        for (int q = row_start[c]; q < row_start[c + 1]; ++q) {
            const int at = next_in_col[static_cast<std::size_t>(row_cols[static_cast<std::size_t>(q)] - 1)]++;
            m.innerIndexPtr()[at] = static_cast<int>(c) - 1;
            m.valuePtr()[at] = 1.0;
        }
    return m;
}

// The pattern whose symmetric orderings the kernel can follow: entry (c, j)
// for every entry (i, j) of M inside a diagonal block, c being the column
// paired with row i on the diagonal.  With the block triangular form on,
// the pairs and blocks are the ones the package finds (its own preordering
// on the same column form); otherwise, or when the matrix is one block, the
// diagonal of M.  Values 1, 0-based.  With `any_block_automatic` only the
// answer of the package's automatic rule for the blocks is computed, and the
// pattern too (else empty) when `pattern_too` and some block passes.
// `paired_diagonal`, when given, is set when every column has its paired
// row among its entries: the pairs are then a transversal and the matrix
// is structurally nonsingular (when not, it may still be: one block keeps
// the diagonal of M, which may have zeros).
Pattern paired_pattern(int n, const ColumnForm& f, bool btf, bool* any_block_automatic = nullptr,
                       bool pattern_too = false, std::int64_t* automatic_columns = nullptr,
                       bool* paired_diagonal = nullptr) {
    const int ne = static_cast<int>(f.rows.size());
    std::vector<std::int32_t> partner(static_cast<std::size_t>(n) + 1), block(static_cast<std::size_t>(n) + 1, 1);
    std::iota(partner.begin(), partner.end(), 0);
    if (btf && ne > 0) {
        std::vector<std::int32_t> cp(f.colptr.begin() + 1, f.colptr.end()), rows(f.rows);
        std::vector<double> values(static_cast<std::size_t>(ne), 1.0);
        const std::size_t nn = static_cast<std::size_t>(n);
        std::vector<std::int32_t> col_order(nn), row_order(nn), w(4 * nn), w5(nn + 1), off(nn + 1);
        auto v = [](std::vector<std::int32_t>& a, std::size_t at, std::size_t len) {
            return yb62::IVec(a.data() + at, static_cast<std::int64_t>(len));
        };
        const int nblks = yb62::btf_preorder({n, ne, v(cp, 0, cp.size()), v(rows, 0, rows.size()),
                                              yb62::RVec(values.data(), ne), true},
                                             {v(col_order, 0, nn), v(row_order, 0, nn), v(w, 0, nn), v(w, nn, nn),
                                              v(w, 2 * nn, nn), v(w, 3 * nn, nn), v(w5, 0, nn + 1), v(off, 0, nn + 1)})
                              .nblks;
        if (nblks >= 2) {
            const std::int32_t* bs = w5.data() + (nn + 1) - (static_cast<std::size_t>(nblks) + 1);
            for (int b = 0; b < nblks; ++b)
                for (int k = bs[b]; k < bs[b + 1]; ++k) {
                    const int c = col_order[static_cast<std::size_t>(k - 1)];
                    partner[static_cast<std::size_t>(row_order[static_cast<std::size_t>(k - 1)])] = c;
                    block[static_cast<std::size_t>(c)] = b + 1;
                }
        }
    }
    // Per block: order, longest column and entries, as the package's
    // automatic choice counts them (default dense threshold).
    const int nb = *std::max_element(block.begin() + 1, block.end());
    std::vector<std::int64_t> order(static_cast<std::size_t>(nb) + 1, 0), longest(order), total(order);
    std::vector<std::int64_t> len(static_cast<std::size_t>(n) + 1, 0);
    int with_diagonal = 0;
    for (int j = 1; j <= n; ++j) {
        ++order[static_cast<std::size_t>(block[static_cast<std::size_t>(j)])];
        bool diagonal = false;
        for (int p = f.colptr[static_cast<std::size_t>(j)]; p < f.colptr[static_cast<std::size_t>(j) + 1]; ++p) {
            const int c = partner[static_cast<std::size_t>(f.rows[static_cast<std::size_t>(p - 1)])];
            diagonal = diagonal || c == j;
            if (block[static_cast<std::size_t>(c)] != block[static_cast<std::size_t>(j)]) continue;
            ++len[static_cast<std::size_t>(j)];
        }
        with_diagonal += diagonal ? 1 : 0;
    }
    if (paired_diagonal != nullptr) *paired_diagonal = with_diagonal == n;
    for (int j = 1; j <= n; ++j) {
        const std::size_t b = static_cast<std::size_t>(block[static_cast<std::size_t>(j)]);
        const std::int64_t d = std::max<std::int64_t>(64, static_cast<std::int64_t>(std::sqrt(static_cast<double>(order[b]))));
        const std::int64_t l = std::min(len[static_cast<std::size_t>(j)], d + 1);
        longest[b] = std::max(longest[b], l);
        total[b] += l;
    }
    if (any_block_automatic) {
        *any_block_automatic = false;
        for (int b = 1; b <= nb; ++b)
            if (order[static_cast<std::size_t>(b)] >= 2 &&
                yb62::auto_column_order(static_cast<int>(order[static_cast<std::size_t>(b)]),
                                        longest[static_cast<std::size_t>(b)], total[static_cast<std::size_t>(b)])) {
                *any_block_automatic = true;
                if (automatic_columns != nullptr) *automatic_columns += order[static_cast<std::size_t>(b)];
            }
        if (!*any_block_automatic || !pattern_too) return Pattern(n, n);
    }
    // partner is a permutation and a column's rows are distinct, so no
    // entry repeats.
    return sorted_pattern(n, f, [&](int i, int j) {
        const int c = partner[static_cast<std::size_t>(i)];
        return block[static_cast<std::size_t>(c)] == block[static_cast<std::size_t>(j)] ? c : 0;
    });
}

// METIS_NodeND of m + m'; `nseps` separators are computed at every level of
// the dissection and the smallest kept (METIS's default is 1).
std::vector<std::int32_t> metis_order(const Pattern& m, int nseps = 1) {
    const int n = static_cast<int>(m.cols());
    // Adjacency of M + M' without the diagonal.
    Pattern t = m.transpose();
    Pattern s = m + t;
    std::vector<idx_t> xadj(static_cast<std::size_t>(n) + 1, 0), adj;
    adj.reserve(static_cast<std::size_t>(s.nonZeros()));
    for (int j = 0; j < n; ++j) {
        for (Pattern::InnerIterator it(s, j); it; ++it)
            if (it.row() != j) adj.push_back(static_cast<idx_t>(it.row()));
        xadj[static_cast<std::size_t>(j) + 1] = static_cast<idx_t>(adj.size());
    }
    std::vector<idx_t> perm(static_cast<std::size_t>(n)), iperm(static_cast<std::size_t>(n));
    idx_t nv = n;
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_NUMBERING] = 0;
    if (nseps > 1) options[METIS_OPTION_NSEPS] = nseps;
    if (adj.empty()) {
        std::iota(perm.begin(), perm.end(), 0);
    } else if (METIS_NodeND(&nv, xadj.data(), adj.data(), nullptr, options, perm.data(), iperm.data()) !=
               METIS_OK) {
        return {};
    }
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(perm[static_cast<std::size_t>(k)]) + 1;
    return order;
}

// Fraction of the off-diagonal entries of m whose mirror is an entry too.
// The rows of m are bucketed by row (the pattern of m'); then, with the
// entries of column j of m marked, row j's entries (i, j)' = (j, i) are
// tested against the marks.
double symmetry_of(const Pattern& m) {
    const int n = static_cast<int>(m.cols());
    const auto nn = static_cast<std::size_t>(n);
    std::vector<int> row_start(nn + 1, 0);
    std::int64_t off = 0;
    for (int j = 0; j < n; ++j)
        for (Pattern::InnerIterator it(m, j); it; ++it)
            if (it.row() != j) {
                ++off;
                ++row_start[static_cast<std::size_t>(it.row()) + 1];
            }
    if (off == 0) return 1.0;
    for (std::size_t i = 0; i < nn; ++i) row_start[i + 1] += row_start[i];
    std::vector<int> row_cols(static_cast<std::size_t>(off)), fill(row_start.begin(), row_start.end() - 1);
    for (int j = 0; j < n; ++j)
        for (Pattern::InnerIterator it(m, j); it; ++it)
            if (it.row() != j) row_cols[static_cast<std::size_t>(fill[static_cast<std::size_t>(it.row())]++)] = j;
    std::vector<int> mark(nn, -1);
    std::int64_t mirrored = 0;  // off-diagonal (i, j) with (j, i) an entry too
    for (int j = 0; j < n; ++j) {
        for (Pattern::InnerIterator it(m, j); it; ++it) mark[static_cast<std::size_t>(it.row())] = j;
        for (int q = row_start[static_cast<std::size_t>(j)]; q < row_start[static_cast<std::size_t>(j) + 1]; ++q)
            mirrored += mark[static_cast<std::size_t>(row_cols[static_cast<std::size_t>(q)])] == j;
    }
    return static_cast<double>(mirrored) / static_cast<double>(off);
}

// Symbolic factorization of the pattern of s + s' (s square, any diagonal)
// with diagonal pivots in `order` (1-based, order[k] = column at place k+1):
// the elimination tree, and the column counts of L from the row subtrees
// (row k of L holds the nodes met walking up the tree from each entry of row
// k of the permuted s, below the diagonal, until the walk reaches a node
// already seen for k).  O(|L|) time, O(n) words and one per off-diagonal entry of s.
// With a finite `stop` the count ends with the first row of L that takes
// the multiply-adds to `stop` or beyond: enough to compare them with it
// (the entries are then those of the rows counted so far).
template <bool Bounded>
SymbolicCount symbolic_count_upto(const Pattern& s, const std::vector<std::int32_t>& order, double stop) {
    const int n = static_cast<int>(s.cols());
    SymbolicCount c;
    if (n < 1 || static_cast<int>(order.size()) != n) return c;
    std::vector<int> place(static_cast<std::size_t>(n)), parent(static_cast<std::size_t>(n), -1),
        seen(static_cast<std::size_t>(n), -1);
    for (int k = 0; k < n; ++k) place[static_cast<std::size_t>(order[static_cast<std::size_t>(k)] - 1)] = k;
    // Entry (i, j) or (j, i) of s, i placed before j, belongs to row
    // place(j) of L: bucket the entries by that row (counting sort).
    std::vector<int> start(static_cast<std::size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j)
        for (Pattern::InnerIterator it(s, j); it; ++it)
            if (it.row() != j)
                ++start[static_cast<std::size_t>(
                            std::max(place[static_cast<std::size_t>(it.row())], place[static_cast<std::size_t>(j)])) +
                        1];
    for (int k = 0; k < n; ++k) start[static_cast<std::size_t>(k) + 1] += start[static_cast<std::size_t>(k)];
    std::vector<int> below(static_cast<std::size_t>(start[static_cast<std::size_t>(n)])),
        next(start.begin(), start.end() - 1);
    for (int j = 0; j < n; ++j)
        for (Pattern::InnerIterator it(s, j); it; ++it)
            if (it.row() != j) {
                const int a = place[static_cast<std::size_t>(it.row())], b = place[static_cast<std::size_t>(j)];
                below[static_cast<std::size_t>(next[static_cast<std::size_t>(std::max(a, b))]++)] = std::min(a, b);
            }
    std::vector<std::int64_t> count(static_cast<std::size_t>(n), 1);
    [[maybe_unused]] std::int64_t so_far = 0;  // multiply-adds so far: (c - 1)^2 grows by 2c - 1 with c
    for (int k = 0; k < n; ++k) {
        if constexpr (Bounded)
            if (static_cast<double>(so_far) >= stop) break;
        seen[static_cast<std::size_t>(k)] = k;
        for (int q = start[static_cast<std::size_t>(k)]; q < start[static_cast<std::size_t>(k) + 1]; ++q)
            for (int i = below[static_cast<std::size_t>(q)]; seen[static_cast<std::size_t>(i)] != k;
                 i = parent[static_cast<std::size_t>(i)]) {
                if (parent[static_cast<std::size_t>(i)] < 0) parent[static_cast<std::size_t>(i)] = k;
                if constexpr (Bounded) so_far += 2 * count[static_cast<std::size_t>(i)] - 1;
                ++count[static_cast<std::size_t>(i)];
                seen[static_cast<std::size_t>(i)] = k;
            }
    }
    for (int k = 0; k < n; ++k) {
        const double off = static_cast<double>(count[static_cast<std::size_t>(k)] - 1);
        c.entries += 2 * count[static_cast<std::size_t>(k)] - 1;
        c.multiply_adds += off * off;
    }
    return c;
}

SymbolicCount symbolic_count(const Pattern& s, const std::vector<std::int32_t>& order,
                             double stop = std::numeric_limits<double>::infinity()) {
    return std::isinf(stop) ? symbolic_count_upto<false>(s, order, stop) : symbolic_count_upto<true>(s, order, stop);
}

// The preorder of the paired pattern m by `method` (see column_preorder).
// `least_fill` makes the automatic method's nested dissection trial look for
// the sparsest factor rather than the fastest preparation and factorization
// (see kNestedDissectionTrialPerEntry).  With `count`, the symbolic count
// along the order returned when it was computed on the way (the automatic
// method's AMD trial), else left alone.
std::vector<std::int32_t> order_of_pattern(const Pattern& m, Method method, bool least_fill, bool* rows_by_degree,
                                           SymbolicCount* count = nullptr, bool* counted = nullptr);

}  // namespace

double paired_symmetry(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols, bool transa,
                       bool btf) {
    return symmetry_of(paired_pattern(n, column_form(n, ne, rows, cols, transa), btf));
}

SymbolicCount symmetric_factor_count(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols,
                                     const std::vector<std::int32_t>& order) {
    // The pattern of the entries in range, repeats counted once.
    return symbolic_count(sorted_pattern(n, column_form(n, ne, rows, cols, false), [](int i, int) { return i; }),
                          order);
}

bool structurally_singular(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols) {
    if (n < 1) return false;
    // Transposition does not change the structural rank, so the triplets are taken as they stand
    // whatever the caller's transa is.
    ColumnForm f = column_form(n, ne, rows, cols, false);
    const std::size_t nn = static_cast<std::size_t>(n);
    std::vector<std::int32_t> start(f.colptr.begin() + 1, f.colptr.end() - 1), len(nn), match(nn), w(4 * nn);
    // The shift by one and two comes from the 1-based colptr: column j + 1 runs from colptr[j + 1]
    // to colptr[j + 2].
    for (std::size_t j = 0; j < nn; ++j) len[j] = f.colptr[j + 2] - f.colptr[j + 1];
    // With n at least 1 and no valid entry the rank is 0, so the answer is known without a
    // matching.
    if (f.rows.empty()) return true;
    int rank = 0;
    auto v = [](std::vector<std::int32_t>& a, std::size_t at, std::size_t l) {
        return yb62::IVec(a.data() + at, static_cast<std::int64_t>(l));
    };
    yb62::max_transversal(n, v(f.rows, 0, f.rows.size()), static_cast<int>(f.rows.size()), v(start, 0, nn),
                          v(len, 0, nn), v(match, 0, nn), rank, v(w, 0, nn), v(w, nn, nn), v(w, 2 * nn, nn),
                          v(w, 3 * nn, nn));
    // rank is the size of the largest matching of rows to columns; below n, some column has no row
    // of its own to pivot on.
    return rank < n;
}

Prepared prepare_column_order(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols,
                              bool transa, bool btf, Choice choice, Method method) {
    Prepared p;
    if (choice == Choice::search || n < 1) return p;
    Pattern paired;                      // made once for the rule, the singularity check and the order
    std::int64_t automatic_columns = 0;  // columns of the blocks the rule passes
    bool paired_diagonal = false;        // the pairs are a transversal
    if (choice == Choice::automatic) {
        // No preorder when no block would take it: the search as it is,
        // without the cost of an ordering (nor of finding the blocks when
        // the matrix is too small for any block to pass).  The search is
        // also the answer for a structurally singular matrix, so that check
        // comes after this one.
        if (!yb62::auto_column_order_possible(n, ne)) return p;
        bool any = false;
        paired = paired_pattern(n, column_form(n, ne, rows, cols, transa), btf, &any, true, &automatic_columns,
                                &paired_diagonal);
        if (!any) return p;
    } else {
        paired =
            paired_pattern(n, column_form(n, ne, rows, cols, transa), btf, nullptr, false, nullptr, &paired_diagonal);
    }
    if (!paired_diagonal && structurally_singular(n, ne, rows, cols)) return p;
    SymbolicCount count;
    bool counted = false;
    p.order = order_of_pattern(paired, method, choice == Choice::fill, &p.rows_by_degree, &count, &counted);
    // A factor that cheap along the preorder is cheap along the search as
    // well, and the ordering would cost more than the fill it saves.
    if (static_cast<int>(p.order.size()) == n && choice == Choice::automatic) {
        const double least = kAutoMinWork * static_cast<double>(automatic_columns);
        if (!counted) count = symbolic_count(paired, p.order, least);
        if (count.multiply_adds < least) return Prepared{};
    }
    if (static_cast<int>(p.order.size()) == n) {
        p.choice = choice;
    } else {
        p.rows_by_degree = false;
        p.order.clear();
    }
    return p;
}

int column_order_control(Choice choice, bool rows_by_degree) {
    if (choice == Choice::search) return 0;
    // Fill gives 1 or 3 and automatic 2 or 4, the larger value when rows go by degree. The search
    // returned 0 before, so the flag cannot turn it into 2.
    return static_cast<int>(choice) + (rows_by_degree ? 2 : 0);
}

int column_order_control(const Prepared& p) { return column_order_control(p.choice, p.rows_by_degree); }

// On an unknown name method keeps its previous value, so a caller can preset a default.
bool parse_method(const std::string& text, Method& method) {
    if (text == "auto") method = Method::automatic;
    else if (text == "metis") method = Method::metis;
    else if (text == "amd") method = Method::amd;
    else if (text == "colamd") method = Method::colamd;
    else return false;
    return true;
}

// The names are those parse_method reads, so the two round-trip; "?" is reached only for a value
// outside the enumeration.
const char* method_name(Method method) {
    switch (method) {
        case Method::metis: return "metis";
        case Method::amd: return "amd";
        case Method::colamd: return "colamd";
        case Method::automatic: return "auto";
    }
    return "?";
}

// As in parse_method, an unknown word leaves choice as it was.
bool parse_choice(const std::string& text, Choice& choice) {
    if (text == "spec") choice = Choice::search;
    else if (text == "fill") choice = Choice::fill;
    else if (text == "auto") choice = Choice::automatic;
    else return false;
    return true;
}

std::vector<std::int32_t> column_preorder(int n, std::int64_t ne, const std::int32_t* rows, const std::int32_t* cols,
                                          bool transa, Method method, bool btf, bool* rows_by_degree) {
    if (rows_by_degree != nullptr) *rows_by_degree = false;
    if (n < 1) return {};
    return order_of_pattern(paired_pattern(n, column_form(n, ne, rows, cols, transa), btf), method, true,
                            rows_by_degree);
}

namespace {

std::vector<std::int32_t> order_of_pattern(const Pattern& m, Method method, bool least_fill, bool* rows_by_degree,
                                           SymbolicCount* count, bool* counted) {
    const int n = static_cast<int>(m.cols());
    if (rows_by_degree != nullptr) *rows_by_degree = false;
    double symmetry = -1.0;
    if (method == Method::automatic || (method == Method::colamd && rows_by_degree != nullptr))
        symmetry = symmetry_of(m);
    bool trial = false;  // AMD, and nested dissection too when the factor is costly
    if (method == Method::automatic) {
        method = symmetry < kSymmetricEnough  ? Method::colamd
                 : n >= kNestedDissectionFrom ? Method::metis
                                              : Method::amd;
        trial = method == Method::amd;
    }
    if (rows_by_degree != nullptr) *rows_by_degree = method == Method::colamd && symmetry < kSymmetricEnough;
    if (method == Method::metis) return metis_order(m);
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm;
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    if (method == Method::amd) {
        // AMD gives the column that comes at every place ...
        Eigen::AMDOrdering<int> amd;
        amd(m, perm);
        for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = perm.indices()(k) + 1;
        if (trial) {
            const SymbolicCount by_amd = symbolic_count(m, order);
            if (by_amd.multiply_adds >= kNestedDissectionTrial * n &&
                (least_fill ||
                 by_amd.multiply_adds >= kNestedDissectionTrialPerEntry * static_cast<double>(m.nonZeros()))) {
                std::vector<std::int32_t> nd = metis_order(m, least_fill ? kNestedDissectionSeparators : 1);
                if (static_cast<int>(nd.size()) == n) {
                    const SymbolicCount by_nd = symbolic_count(m, nd);
                    if (by_nd.entries < by_amd.entries) {
                        if (count != nullptr) {
                            *count = by_nd;
                            *counted = true;
                        }
                        return nd;
                    }
                }
            }
            if (count != nullptr) {
                *count = by_amd;
                *counted = true;
            }
        }
    } else {
        // ... COLAMD the place of every column.
        Eigen::COLAMDOrdering<int> colamd;
        colamd(m, perm);
        for (int c = 0; c < n; ++c) order[static_cast<std::size_t>(perm.indices()(c))] = c + 1;
    }
    return order;
}

}  // namespace

}  // namespace yb62::ordering

extern "C" int32_t yb62_prepare_column_order(const int32_t* N, const int32_t* NE, const int32_t* TRANSA,
                                             const int32_t* LINDEX, int32_t* INDEX, int32_t* ICNTL, int32_t CHOICE,
                                             int32_t METHOD) {
    using namespace yb62::ordering;
    // Widened to 64 bits so that 2 * ne + n cannot overflow: ne = 1500000000 already gives
    // 3000000000.
    const std::int64_t n = *N, ne = *NE, lindex = *LINDEX;
    // ICNTL(9) is cleared before anything can fail, so every later exit without an order leaves
    // the pivot search selected.
    ICNTL[8] = 0;
    if (CHOICE == 0) return 0;
    // The room for 2 * ne + n words keeps the order, written at the end of INDEX, clear of the
    // triplets. The range check on CHOICE also makes the cast to Choice below valid.
    if (n < 1 || ne < 1 || lindex < 2 * ne + n || CHOICE < 0 || CHOICE > 2 || METHOD < 0 || METHOD > 3) return -1;
    // The C numbers are mapped by hand, so they do not depend on the order of the enumerators in
    // Method.
    const Method method = METHOD == 0   ? Method::metis
                          : METHOD == 1 ? Method::amd
                          : METHOD == 2 ? Method::colamd
                                        : Method::automatic;
    Prepared p;
    try {
        // INDEX holds the ne row indices first and the ne column indices after them.
        p = prepare_column_order(static_cast<int>(n), ne, INDEX, INDEX + ne, (*TRANSA & 1) != 0, ICNTL[3] == 1,
                                 static_cast<Choice>(CHOICE), method);
    } catch (...) {
        // An exception, such as a failed allocation, must not cross into a C caller, so it becomes
        // a status.
        return -1;
    }
    // Keeping the search is a success: INDEX and ICNTL(11) stay untouched.
    if (p.choice == Choice::search) return 0;
    // With lindex = 100 and n = 10 the order fills INDEX[90] to INDEX[99].
    std::copy(p.order.begin(), p.order.end(), INDEX + (lindex - n));
    ICNTL[8] = static_cast<int32_t>(column_order_control(p));
    // A value of 0 makes YB62AD look in the last N words, where the order was just copied; a
    // position left from an earlier call would point elsewhere.
    ICNTL[10] = 0;
    return 0;
}
