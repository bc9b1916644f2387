// Block triangular preordering: maximum transversal, strongly connected
// components and the in-place rewrite of the matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sparse_lu/analysis/btf.h"
#include "support/matrices.h"

namespace {

using yb62::IVec;
using yb62::RVec;

// A square pattern by columns: cols[j-1] lists (row, value) in list order.
struct Pattern {
    int n = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;

    explicit Pattern(int order = 0) : n(order), cols(order) {}
    void add(int i, int j, double v) { cols[j - 1].push_back({i, v}); }
    int entries() const {
        int ne = 0;
        for (auto& c : cols) ne += static_cast<int>(c.size());
        return ne;
    }
    bool has(int i, int j) const {
        for (auto& e : cols[j - 1])
            if (e.first == i) return true;
        return false;
    }
};

// Pattern from entries (i, j) with distinct values 1, 2, 3, ... in the
// order given.
Pattern pattern(int n, std::initializer_list<std::pair<int, int>> entries) {
    Pattern p(n);
    double v = 1.0;
    for (auto [i, j] : entries) p.add(i, j, v++);
    return p;
}

struct BtfResult {
    int nblks = 0, nzdia = -1, nzoff = -1;
    std::vector<int> cp, rows, col_order, row_order, w5, off_ptr;
    std::vector<double> values;
    std::vector<int> bs;  // copied from the end of w5 when nblks >= 2
};

// Runs btf_preorder on arrays of exactly the sizes it is promised.
BtfResult run_btf(const Pattern& a, bool preserve) {
    const int n = a.n;
    const int ne = a.entries();
    const int room = preserve ? ne : 2 * ne;
    BtfResult r;
    r.cp.assign(n + 1, 0);
    r.rows.assign(room, -99);
    r.values.assign(room, -99.0);
    int p = 0;
    for (int j = 1; j <= n; ++j) {
        r.cp[j - 1] = p + 1;
        for (auto [i, v] : a.cols[j - 1]) {
            r.rows[p] = i;
            r.values[p] = v;
            ++p;
        }
    }
    r.cp[n] = ne + 1;
    r.col_order.assign(n, 0);
    r.row_order.assign(n, 0);
    std::vector<int> w1(n), w2(n), w3(n), w4(n);
    r.w5.assign(n + 1, 0);
    r.off_ptr.assign(n + 1, -5);
    const yb62::BtfCounts counts = yb62::btf_preorder(
        {n, ne, IVec(r.cp.data(), n + 1), IVec(r.rows.data(), room), RVec(r.values.data(), room), preserve},
        {IVec(r.col_order.data(), n), IVec(r.row_order.data(), n), IVec(w1.data(), n), IVec(w2.data(), n),
         IVec(w3.data(), n), IVec(w4.data(), n), IVec(r.w5.data(), n + 1), IVec(r.off_ptr.data(), n + 1)});
    r.nblks = counts.nblks;
    r.nzdia = counts.nzdia;
    r.nzoff = counts.nzoff;
    if (r.nblks >= 2 && r.nblks <= n) r.bs.assign(r.w5.end() - (r.nblks + 1), r.w5.end());
    return r;
}

struct Matching {
    std::vector<int> match;  // match[i-1] = column of row i
    int rank = 0;
};

Matching run_transversal(const Pattern& a) {
    const int n = a.n;
    std::vector<int> rows, start(n), len(n);
    for (int j = 1; j <= n; ++j) {
        start[j - 1] = static_cast<int>(rows.size()) + 1;
        len[j - 1] = static_cast<int>(a.cols[j - 1].size());
        for (auto [i, v] : a.cols[j - 1]) rows.push_back(i);
    }
    if (rows.empty()) rows.push_back(0);
    Matching m;
    m.match.assign(n, -1);
    std::vector<int> w1(n), w2(n), w3(n), w4(n);
    yb62::max_transversal(n, IVec(rows.data(), static_cast<int>(rows.size())),
                          static_cast<int>(rows.size()), IVec(start.data(), n), IVec(len.data(), n),
                          IVec(m.match.data(), n), m.rank, IVec(w1.data(), n), IVec(w2.data(), n),
                          IVec(w3.data(), n), IVec(w4.data(), n));
    return m;
}

// Independent maximum matching size: plain augmenting paths (Kuhn).
int augmenting_path_rank(const Pattern& a) {
    std::vector<int> row_to_col(a.n + 1, 0);
    std::function<bool(int, std::vector<char>&)> augment = [&](int j, std::vector<char>& seen) {
        for (auto [i, v] : a.cols[j - 1]) {
            if (seen[i]) continue;
            seen[i] = 1;
            if (row_to_col[i] == 0 || augment(row_to_col[i], seen)) {
                row_to_col[i] = j;
                return true;
            }
        }
        return false;
    };
    int rank = 0;
    for (int j = 1; j <= a.n; ++j) {
        std::vector<char> seen(a.n + 1, 0);
        if (augment(j, seen)) ++rank;
    }
    return rank;
}

// Nodes reachable from `from` (breadth first) in a graph given by
// successor lists over nodes 1..n.
std::vector<char> reachable(const std::vector<std::vector<int>>& succ, int from) {
    std::vector<char> seen(succ.size(), 0);
    std::vector<int> queue = {from};
    seen[from] = 1;
    for (std::size_t q = 0; q < queue.size(); ++q)
        for (int t : succ[queue[q]])
            if (!seen[t]) {
                seen[t] = 1;
                queue.push_back(t);
            }
    return seen;
}

// Number of classes of mutual reachability, by reachability from every node.
int component_count(const std::vector<std::vector<int>>& succ) {
    const int n = static_cast<int>(succ.size()) - 1;
    std::vector<std::vector<char>> reach(n + 1);
    for (int v = 1; v <= n; ++v) reach[v] = reachable(succ, v);
    std::vector<char> assigned(n + 1, 0);
    int count = 0;
    for (int v = 1; v <= n; ++v) {
        if (assigned[v]) continue;
        ++count;
        for (int u = v; u <= n; ++u)
            if (reach[v][u] && reach[u][v]) assigned[u] = 1;
    }
    return count;
}

bool is_permutation_of_1_to_n(const std::vector<int>& p) {
    std::vector<int> s = p;
    std::sort(s.begin(), s.end());
    for (std::size_t k = 0; k < s.size(); ++k)
        if (s[k] != static_cast<int>(k) + 1) return false;
    return true;
}

// Every property the preordering promises, checked from first principles.
// known_rank < 0: the structural rank is computed here by augmenting paths.
// The component count by all-pairs reachability is made for orders up to
// 2000 only (it is quadratic).
void check_btf(const Pattern& a, const BtfResult& r, bool preserve, int known_rank = -1) {
    const int n = a.n;
    const int ne = a.entries();
    const int rank = known_rank >= 0 ? known_rank : augmenting_path_rank(a);

    // The matching that the preordering is built on is a maximum one and a
    // permutation; the number of blocks is the number of strongly connected
    // components of the column-permuted pattern.
    Matching m = run_transversal(a);
    ASSERT_TRUE(is_permutation_of_1_to_n(m.match));
    EXPECT_EQ(m.rank, rank);
    int on_pattern = 0;
    for (int i = 1; i <= n; ++i) on_pattern += a.has(i, m.match[i - 1]) ? 1 : 0;
    EXPECT_EQ(on_pattern, rank);
    if (n <= 2000) {
        std::vector<std::vector<int>> succ(n + 1);
        for (int i = 1; i <= n; ++i)
            for (auto [row, v] : a.cols[m.match[i - 1] - 1]) succ[i].push_back(row);
        ASSERT_EQ(r.nblks, component_count(succ));
    }

    if (r.nblks == 1) {
        // Nothing is produced, and the matrix is left as it was.
        EXPECT_EQ(r.nzoff, 0);
        EXPECT_EQ(r.nzdia, ne);
        int p = 0;
        for (int j = 1; j <= n; ++j) {
            EXPECT_EQ(r.cp[j - 1], p + 1);
            for (auto [i, v] : a.cols[j - 1]) {
                EXPECT_EQ(r.rows[p], i);
                EXPECT_EQ(r.values[p], v);
                ++p;
            }
        }
        return;
    }

    ASSERT_TRUE(is_permutation_of_1_to_n(r.row_order));
    ASSERT_TRUE(is_permutation_of_1_to_n(r.col_order));
    ASSERT_EQ(static_cast<int>(r.bs.size()), r.nblks + 1);
    EXPECT_EQ(r.bs.front(), 1);
    EXPECT_EQ(r.bs.back(), n + 1);
    for (int b = 0; b < r.nblks; ++b) ASSERT_LT(r.bs[b], r.bs[b + 1]);
    std::vector<int> rpos(n + 1), cpos(n + 1), block(n + 1);
    for (int k = 1; k <= n; ++k) {
        rpos[r.row_order[k - 1]] = k;
        cpos[r.col_order[k - 1]] = k;
    }
    for (int b = 0; b < r.nblks; ++b)
        for (int k = r.bs[b]; k < r.bs[b + 1]; ++k) block[k] = b + 1;

    // Zero-free diagonal wherever the pattern allows one.
    int diagonal = 0;
    for (int k = 1; k <= n; ++k) diagonal += a.has(r.row_order[k - 1], r.col_order[k - 1]) ? 1 : 0;
    EXPECT_EQ(diagonal, rank);

    // No entry below the diagonal blocks.
    int off = 0;
    for (int j = 1; j <= n; ++j)
        for (auto [i, v] : a.cols[j - 1]) {
            EXPECT_LE(block[rpos[i]], block[cpos[j]]) << "entry (" << i << "," << j << ") below the blocks";
            if (block[rpos[i]] != block[cpos[j]]) ++off;
        }

    // Every diagonal block is strongly connected: in the permuted matrix,
    // entry (p, q) is the edge q -> p, and within a block every position
    // reaches the first and is reached from it.
    std::vector<std::vector<int>> fwd(n + 1), bwd(n + 1);
    for (int j = 1; j <= n; ++j)
        for (auto [i, v] : a.cols[j - 1]) {
            int p = rpos[i], q = cpos[j];
            if (block[p] == block[q]) {
                fwd[q].push_back(p);
                bwd[p].push_back(q);
            }
        }
    for (int b = 0; b < r.nblks; ++b) {
        const int first = r.bs[b];
        std::vector<char> f = reachable(fwd, first), g = reachable(bwd, first);
        for (int k = first; k < r.bs[b + 1]; ++k)
            EXPECT_TRUE(f[k] && g[k]) << "block " << b + 1 << " not strongly connected at position " << k;
    }

    if (preserve) {
        EXPECT_EQ(r.nzoff, 0);
        EXPECT_EQ(r.nzdia, ne);
        return;
    }

    // The rewrite: off-diagonal entries by original column, original row
    // indices, in list order; then the diagonal-block entries by new column
    // with block-local row indices, in list order.
    EXPECT_EQ(r.nzoff, off);
    EXPECT_EQ(r.nzdia, ne - off);
    ASSERT_EQ(r.off_ptr[0], 1);
    ASSERT_EQ(r.off_ptr[n], off + 1);
    for (int j = 1; j <= n; ++j) {
        std::vector<std::pair<int, double>> expect, got;
        for (auto [i, v] : a.cols[j - 1])
            if (block[rpos[i]] != block[cpos[j]]) expect.push_back({i, v});
        ASSERT_LE(r.off_ptr[j - 1], r.off_ptr[j]);
        for (int p = r.off_ptr[j - 1]; p < r.off_ptr[j]; ++p) got.push_back({r.rows[p - 1], r.values[p - 1]});
        EXPECT_EQ(got, expect) << "off-diagonal entries of column " << j;
    }
    ASSERT_EQ(r.cp[0], off + 1);
    for (int k = 1; k <= n; ++k) {
        const int j = r.col_order[k - 1];
        const int b0 = r.bs[block[k] - 1];
        std::vector<std::pair<int, double>> expect, got;
        for (auto [i, v] : a.cols[j - 1])
            if (block[rpos[i]] == block[k]) expect.push_back({rpos[i] - b0 + 1, v});
        const int end = k < n ? r.cp[k] : ne + 1;
        ASSERT_LE(r.cp[k - 1], end);
        for (int p = r.cp[k - 1]; p < end; ++p) got.push_back({r.rows[p - 1], r.values[p - 1]});
        EXPECT_EQ(got, expect) << "diagonal-block entries of new column " << k;
    }
}

void check_both(const Pattern& a) {
    {
        SCOPED_TRACE("matrix preserved");
        check_btf(a, run_btf(a, true), true);
    }
    {
        SCOPED_TRACE("matrix rewritten in place");
        check_btf(a, run_btf(a, false), false);
    }
}

TEST(BtfPreorder, DiagonalMatrixGivesOneBlockPerEntry) {
    Pattern a = pattern(4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    BtfResult r = run_btf(a, false);
    EXPECT_EQ(r.nblks, 4);
    EXPECT_EQ(r.row_order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r.col_order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r.bs, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(r.nzoff, 0);
    EXPECT_EQ(r.off_ptr, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(std::vector<int>(r.cp.begin(), r.cp.end() - 1), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int>(r.rows.begin(), r.rows.begin() + 4), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(std::vector<double>(r.values.begin(), r.values.begin() + 4), (std::vector<double>{1, 2, 3, 4}));
    check_both(a);
}

TEST(BtfPreorder, UpperTriangularMatrixKeepsItsOrderAndMovesEverythingAboveTheDiagonalApart) {
    Pattern a = pattern(3, {{1, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}});
    BtfResult r = run_btf(a, false);
    EXPECT_EQ(r.nblks, 3);
    EXPECT_EQ(r.row_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.col_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.nzoff, 3);
    EXPECT_EQ(r.nzdia, 3);
    EXPECT_EQ(r.off_ptr, (std::vector<int>{1, 1, 2, 4}));
    // Off-diagonal (1,2)=2, (1,3)=4, (2,3)=5, then the diagonal 1, 3, 6.
    EXPECT_EQ(std::vector<int>(r.rows.begin(), r.rows.begin() + 6), (std::vector<int>{1, 1, 2, 1, 1, 1}));
    EXPECT_EQ(std::vector<double>(r.values.begin(), r.values.begin() + 6),
              (std::vector<double>{2, 4, 5, 1, 3, 6}));
    EXPECT_EQ(std::vector<int>(r.cp.begin(), r.cp.end() - 1), (std::vector<int>{4, 5, 6}));
    check_both(a);
}

TEST(BtfPreorder, PermutationMatrixIsMatchedOntoTheDiagonal) {
    Pattern a = pattern(3, {{3, 1}, {1, 2}, {2, 3}});
    BtfResult r = run_btf(a, true);
    EXPECT_EQ(r.nblks, 3);
    EXPECT_EQ(r.row_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.col_order, (std::vector<int>{2, 3, 1}));
    check_both(a);
}

TEST(BtfPreorder, CycleThroughTheDiagonalIsOneBlockAndLeavesTheMatrixAlone) {
    Pattern a = pattern(3, {{1, 1}, {3, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}});
    BtfResult r = run_btf(a, false);
    EXPECT_EQ(r.nblks, 1);
    check_both(a);
}

TEST(BtfPreorder, EmptyColumnFormsASingletonWithTheLeftoverRow) {
    // Column 2 is empty: row 3 is left over and paired with it; that pair
    // has no entry and is placed first.
    Pattern a = pattern(3, {{1, 1}, {2, 1}, {2, 3}, {3, 3}});
    Matching m = run_transversal(a);
    EXPECT_EQ(m.rank, 2);
    EXPECT_EQ(m.match, (std::vector<int>{1, 3, 2}));
    BtfResult r = run_btf(a, false);
    EXPECT_EQ(r.nblks, 3);
    EXPECT_EQ(r.row_order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(r.col_order, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(r.bs, (std::vector<int>{1, 2, 3, 4}));
    check_both(a);
}

TEST(BtfPreorder, OrderOneAndAnEmptyRow) {
    Pattern one = pattern(1, {{1, 1}});
    EXPECT_EQ(run_btf(one, false).nblks, 1);
    check_both(one);

    // Row 2 is empty: column 2 (which only has row 1) is left unmatched and
    // gets row 2; that pair has no entry, and (1,2) lies above the blocks.
    Pattern a = pattern(3, {{1, 1}, {1, 2}, {3, 3}});
    BtfResult r = run_btf(a, false);
    EXPECT_EQ(r.nblks, 3);
    EXPECT_EQ(r.row_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.col_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.nzoff, 1);
    EXPECT_EQ(r.off_ptr, (std::vector<int>{1, 1, 2, 2}));
    check_both(a);
}

TEST(BtfPreorder, ComponentsComeInCompletionOrderWithBlockLocalRows) {
    // Rows 1 and 2 form a cycle; 3 and 4 hang off it.  The search from node
    // 1 completes {2, 1} first (node 2 popped first), then 3, then 4.
    Pattern a = pattern(4, {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {3, 3}, {1, 3}, {4, 4}, {3, 4}});
    BtfResult r = run_btf(a, false);
    EXPECT_EQ(r.nblks, 3);
    EXPECT_EQ(r.row_order, (std::vector<int>{2, 1, 3, 4}));
    EXPECT_EQ(r.col_order, (std::vector<int>{2, 1, 3, 4}));
    EXPECT_EQ(r.bs, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(r.nzoff, 2);
    EXPECT_EQ(r.off_ptr, (std::vector<int>{1, 1, 1, 2, 3}));
    EXPECT_EQ(std::vector<int>(r.rows.begin(), r.rows.end() - 8), (std::vector<int>{1, 3, 1, 2, 2, 1, 1, 1}));
    EXPECT_EQ(std::vector<double>(r.values.begin(), r.values.end() - 8),
              (std::vector<double>{6, 8, 3, 4, 1, 2, 5, 7}));
    EXPECT_EQ(std::vector<int>(r.cp.begin(), r.cp.end() - 1), (std::vector<int>{3, 5, 7, 8}));
    check_both(a);
}

TEST(MaxTransversal, RowsInListOrderAndAugmentingPathsFlipped) {
    // Rows are tried in list order: column 1 lists row 2 first.
    EXPECT_EQ(run_transversal(pattern(2, {{2, 1}, {1, 1}, {2, 2}, {1, 2}})).match, (std::vector<int>{2, 1}));
    // Column 2 can only have row 1, which column 1 took: the path
    // column 2 -> row 1 -> column 1 -> row 2 is flipped.
    Matching m = run_transversal(pattern(3, {{1, 1}, {2, 1}, {1, 2}, {2, 3}, {3, 3}}));
    EXPECT_EQ(m.rank, 3);
    EXPECT_EQ(m.match, (std::vector<int>{2, 1, 3}));
    // Two columns that can only use row 1, and two empty rows: the
    // unmatched rows 2, 3 take the unmatched columns 2, 3 in increasing order.
    m = run_transversal(pattern(3, {{1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(m.rank, 1);
    EXPECT_EQ(m.match, (std::vector<int>{1, 2, 3}));
    // Column 3 cannot get row 4 from column 2: rows 2, 3 are left for the
    // unmatched columns 1, 3.
    m = run_transversal(pattern(4, {{4, 2}, {4, 3}, {1, 4}}));
    EXPECT_EQ(m.rank, 2);
    EXPECT_EQ(m.match, (std::vector<int>{4, 1, 3, 2}));
    // Column 2 finds no path (row 1 is column 1's); column 4's search then
    // passes row 1 by and reaches the free row 3 through column 3.
    m = run_transversal(pattern(4, {{1, 1}, {1, 2}, {2, 3}, {3, 3}, {1, 4}, {2, 4}}));
    EXPECT_EQ(m.rank, 3);
    EXPECT_EQ(m.match, (std::vector<int>{1, 4, 3, 2}));
}

TEST(MaxTransversal, LongAugmentingPathsOnAStaircase) {
    // Column j < n holds rows j+1 and j (in that order) and takes row j+1;
    // column n holds only row n, so its one augmenting path runs back
    // through every column to the free row 1.
    const int n = 300;
    Pattern a(n);
    for (int j = 1; j < n; ++j) {
        a.add(j + 1, j, 1.0);
        a.add(j, j, 1.0);
    }
    a.add(n, n, 1.0);
    Matching m = run_transversal(a);
    EXPECT_EQ(m.rank, n);
    for (int i = 1; i <= n; ++i) EXPECT_TRUE(a.has(i, m.match[i - 1]));
    check_both(a);
}

// Random patterns: sparse unsymmetric ones (often structurally singular),
// and block triangular ones with known blocks hidden by random
// permutations.
Pattern random_pattern(std::mt19937& rng, int n, int per_col, bool diagonal) {
    Pattern a(n);
    for (int j = 1; j <= n; ++j) {
        std::set<int> rows;
        if (diagonal) rows.insert(j);
        int count = static_cast<int>(rng() % (per_col + 1));
        while (static_cast<int>(rows.size()) < std::min(n, count + (diagonal ? 1 : 0)))
            rows.insert(1 + static_cast<int>(rng() % n));
        std::vector<int> list(rows.begin(), rows.end());
        std::shuffle(list.begin(), list.end(), rng);
        for (int i : list) a.add(i, j, static_cast<double>(rng() % 1000));
    }
    if (a.entries() == 0) a.add(1, 1, 1.0);
    return a;
}

// Blocks of random sizes, each irreducible (diagonal plus a cycle plus
// extras), random entries above them, rows and columns then shuffled.
// Returns the pattern and the number of blocks built in.
std::pair<Pattern, int> hidden_blocks(std::mt19937& rng, int n) {
    std::vector<int> starts;
    for (int k = 1; k <= n;) {
        starts.push_back(k);
        int size = rng() % 3 == 0 ? 1 : 1 + static_cast<int>(rng() % 6);
        k += size;
    }
    starts.push_back(n + 1);
    const int nb = static_cast<int>(starts.size()) - 1;
    std::vector<int> blk(n + 1);
    for (int b = 0; b < nb; ++b)
        for (int k = starts[b]; k < starts[b + 1]; ++k) blk[k] = b;
    std::set<std::pair<int, int>> e;  // (row, col) in block form
    for (int b = 0; b < nb; ++b) {
        int s = starts[b], t = starts[b + 1];
        for (int k = s; k < t; ++k) {
            e.insert({k, k});
            if (t - s > 1) e.insert({k + 1 < t ? k + 1 : s, k});
        }
        for (int x = 0; x < t - s; ++x)
            e.insert({s + static_cast<int>(rng() % (t - s)), s + static_cast<int>(rng() % (t - s))});
    }
    for (int x = 0; x < 2 * n; ++x) {
        int i = 1 + static_cast<int>(rng() % n), j = 1 + static_cast<int>(rng() % n);
        if (blk[i] < blk[j]) e.insert({i, j});
    }
    std::vector<int> rp(n), cq(n);
    std::iota(rp.begin(), rp.end(), 1);
    std::iota(cq.begin(), cq.end(), 1);
    std::shuffle(rp.begin(), rp.end(), rng);
    std::shuffle(cq.begin(), cq.end(), rng);
    std::vector<std::pair<int, int>> list(e.begin(), e.end());
    std::shuffle(list.begin(), list.end(), rng);
    Pattern a(n);
    double v = 1.0;
    for (auto [i, j] : list) a.add(rp[i - 1], cq[j - 1], v++);
    return {a, nb};
}

TEST(BtfPreorder, RandomPatternsHaveEveryProperty) {
    std::mt19937 rng(20240611);
    const int trials = yb62::test::slow_build() ? 60 : 200;
    int singular = 0, several = 0;
    for (int t = 0; t < trials; ++t) {
        const int n = 1 + static_cast<int>(rng() % 60);
        const int per_col = 1 + static_cast<int>(rng() % 4);
        Pattern a = random_pattern(rng, n, per_col, t % 3 == 0);
        SCOPED_TRACE("random pattern " + std::to_string(t) + ", n = " + std::to_string(n));
        check_both(a);
        singular += augmenting_path_rank(a) < n ? 1 : 0;
        BtfResult r = run_btf(a, true);
        several += r.nblks >= 2 && r.nblks < n ? 1 : 0;
    }
    // The sample must hold both kinds that matter.
    EXPECT_GT(singular, trials / 4);
    EXPECT_GT(several, trials / 4);
}

// The matching the transversal is documented to make, written as plainly as
// possible: columns in increasing order; on entering a column, its first
// unmatched row from where its previous cheap assignment stopped; else a
// depth-first search over its rows in list order, each row entered once per
// pass; finally unmatched rows paired with unmatched columns in increasing
// order.  No pruning of rows left by failed passes (it must change nothing).
std::vector<int> plain_transversal(const Pattern& a) {
    const int n = a.n;
    std::vector<int> match(n + 1, 0), cheap(n + 1, 0), seen(n + 1, 0);
    std::function<bool(int, int)> augment = [&](int j, int pass) {
        const auto& col = a.cols[j - 1];
        for (; cheap[j] < static_cast<int>(col.size()); ++cheap[j]) {
            const int i = col[cheap[j]].first;
            if (match[i] == 0) {
                match[i] = j;
                ++cheap[j];
                return true;
            }
        }
        for (auto [i, v] : col) {
            if (seen[i] == pass) continue;
            seen[i] = pass;
            if (augment(match[i], pass)) {
                match[i] = j;
                return true;
            }
        }
        return false;
    };
    std::vector<char> matched_col(n + 1, 0);
    for (int c = 1; c <= n; ++c) matched_col[c] = augment(c, c) ? 1 : 0;
    for (int i = 1, col = 1; i <= n; ++i) {
        if (match[i] != 0) continue;
        while (matched_col[col]) ++col;
        match[i] = col++;
    }
    return std::vector<int>(match.begin() + 1, match.end());
}

TEST(MaxTransversal, MatchingIsThatOfThePlainSearch) {
    std::mt19937 rng(9107);
    int singular = 0;
    for (int t = 0; t < 300; ++t) {
        const int n = 1 + static_cast<int>(rng() % 70);
        Pattern a = random_pattern(rng, n, 1 + static_cast<int>(rng() % 5), t % 4 == 0);
        SCOPED_TRACE("random pattern " + std::to_string(t) + ", n = " + std::to_string(n));
        const Matching m = run_transversal(a);
        EXPECT_EQ(m.match, plain_transversal(a));
        singular += m.rank < n ? 1 : 0;
    }
    EXPECT_GT(singular, 50);  // failed passes, whose rows later searches skip, must occur
}

TEST(BtfPreorder, HiddenBlockStructureIsRecovered) {
    std::mt19937 rng(77);
    const int trials = yb62::test::slow_build() ? 40 : 150;
    for (int t = 0; t < trials; ++t) {
        const int n = 1 + static_cast<int>(rng() % 80);
        auto [a, nb] = hidden_blocks(rng, n);
        SCOPED_TRACE("hidden blocks " + std::to_string(t) + ", n = " + std::to_string(n));
        EXPECT_EQ(augmenting_path_rank(a), n);
        EXPECT_EQ(run_btf(a, true).nblks, nb);
        check_both(a);
    }
}

// The block structure of the real matrices against the counts that the
// collection's notes give ("BTF: k diagonal blocks (s of size 1; largest
// m)"), computed independently of this code.
struct BtfNote {
    std::string file;
    bool singular = false;
    int blocks = -1, singletons = -1, largest = -1;
    int structural_rank = -1;
};

// Fields of one CSV line (double quotes protect commas).
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::vector<BtfNote> manifest_notes() {
    std::vector<BtfNote> notes;
    std::ifstream f(yb62::test::matrix_dir() + "/MANIFEST.csv");
    std::string line;
    std::getline(f, line);
    const std::vector<std::string> header = csv_fields(line);
    while (std::getline(f, line)) {
        std::vector<std::string> fields = csv_fields(line);
        if (fields.size() != header.size()) continue;
        BtfNote note;
        for (std::size_t k = 0; k < header.size(); ++k) {
            if (header[k] == "file") note.file = fields[k];
            if (header[k].rfind("structurally_singular", 0) == 0) note.singular = fields[k] != "no";
        }
        const std::size_t at = line.find("BTF: ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "BTF: %d diagonal blocks (%d of size 1; largest %d)", &note.blocks,
                        &note.singletons, &note.largest) != 3)
            note.blocks = -1;
        const std::size_t rk = line.find("structural rank ");
        if (rk != std::string::npos) std::sscanf(line.c_str() + rk, "structural rank %d", &note.structural_rank);
        notes.push_back(note);
    }
    return notes;
}

TEST(BtfPreorder, RealMatricesHaveTheirKnownBlockStructure) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices at " << yb62::test::matrix_dir();
    std::vector<BtfNote> notes = manifest_notes();
    ASSERT_EQ(notes.size(), yb62::test::real_matrix_files().size());
    int checked = 0;
    for (const BtfNote& note : notes) {
        SCOPED_TRACE(note.file);
        if (note.blocks < 0 && note.structural_rank < 0) continue;
        yb62::test::Triplets t = yb62::test::load_real_matrix(note.file);
        if (yb62::test::slow_build() && t.size() > 100000) continue;
        ASSERT_EQ(t.rows, t.cols);
        Pattern a(t.rows);
        for (std::int64_t k = 0; k < t.size(); ++k) a.add(t.row[k], t.col[k], t.value[k]);
        if (note.structural_rank >= 0) {
            EXPECT_EQ(run_transversal(a).rank, note.structural_rank);
        }
        if (note.blocks < 0) continue;
        ASSERT_FALSE(note.singular);  // block counts of a singular matrix depend on the matching
        BtfResult r = run_btf(a, false);
        int singletons = 0, largest = 0;
        if (r.nblks == 1) {
            largest = a.n;
            singletons = a.n == 1 ? 1 : 0;
        } else {
            for (int b = 0; b < r.nblks; ++b) {
                int size = r.bs[b + 1] - r.bs[b];
                singletons += size == 1 ? 1 : 0;
                largest = std::max(largest, size);
            }
        }
        EXPECT_EQ(r.nblks, note.blocks);
        EXPECT_EQ(singletons, note.singletons);
        EXPECT_EQ(largest, note.largest);
        check_btf(a, r, false, a.n);
        ++checked;
    }
    EXPECT_GE(checked, yb62::test::slow_build() ? 15 : 20);
}

}  // namespace
