// The row-wise off-diagonal part of a block triangular matrix.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "output/output_units.h"
#include "sparse_lu/analysis/btf.h"
#include "sparse_lu/analysis/store_off_diagonal.h"
#include "support/captured_unit.h"

namespace {

using yb62::IVec;
using yb62::RVec;

// The tests check that the entries above the diagonal blocks of a permuted block triangular matrix
// come out as rows in pivot order, each sorted by column position. A BlockMatrix describes the
// matrix; columns_of() turns a choice of its entries into column form, store() runs the call on
// that, and expect_part() compares the result with expected_rows(), which works from the
// definition alone. The part is built from two sources, the whole matrix and the off-diagonal
// entries picked out beforehand, and both must agree. Positions, rows, columns and block numbers
// are 1-based.
constexpr int kUnit = 38;

using yb62::test::CapturedUnit;

// A block triangular matrix given by its permutations and blocks, and its
// entries (original row, original column, value).
struct BlockMatrix {
    int n = 0;
    // row_order[p - 1] is the original row at pivot position p, and col_order works likewise. bs
    // lists the first position of each block and ends with n + 1, so it has one element more than
    // there are blocks: {1, 2, 4, 5, 6} means blocks 1, 2-3, 4 and 5.
    std::vector<int> row_order, col_order, bs;
    std::vector<std::tuple<int, int, double>> entries;

    // Slot 0 is unused. For bs = {1, 2, 4, 5, 6} positions 1 to 5 get block numbers 1, 2, 2, 3, 4.
    std::vector<int> block_of_position() const {
        std::vector<int> b(n + 1);
        for (std::size_t k = 0; k + 1 < bs.size(); ++k)
            for (int p = bs[k]; p < bs[k + 1]; ++p) b[p] = static_cast<int>(k) + 1;
        return b;
    }
    // Turns position-to-original into original-to-position. For {3, 5, 1, 2, 4} original 3 is at
    // position 1 and original 4 at position 5, so elements 1 to 5 of the result are 3, 4, 1, 5, 2.
    std::vector<int> inverse(const std::vector<int>& order) const {
        std::vector<int> inv(n + 1);
        for (int k = 1; k <= n; ++k) inv[order[k - 1]] = k;
        return inv;
    }
};

// Column form of the chosen entries, by original column, in the order given.
struct Columns {
    std::vector<int> ptr, rows;
    std::vector<double> values;
};

// keep receives original row and column numbers, not positions, so a caller that selects by block
// must map them first. Rows within a column are not sorted.
template <class Keep>
Columns columns_of(const BlockMatrix& m, Keep keep) {
    Columns c;
    c.ptr.assign(m.n + 1, 0);
    std::vector<std::vector<std::pair<int, double>>> by_col(m.n + 1);
    for (auto [i, j, v] : m.entries)
        if (keep(i, j)) by_col[j].push_back({i, v});
    for (int j = 1; j <= m.n; ++j) {
        // The start is taken before the column's entries are appended, so an empty column gets the
        // same start as the next one. Columns with 1, 2, 0, 2 and 0 entries give starts 1, 2, 4,
        // 4, 6 and the end pointer 6.
        c.ptr[j - 1] = static_cast<int>(c.rows.size()) + 1;
        for (auto [i, v] : by_col[j]) {
            c.rows.push_back(i);
            c.values.push_back(v);
        }
    }
    c.ptr[m.n] = static_cast<int>(c.rows.size()) + 1;
    return c;
}

struct OffDiagonal {
    // Both start at -1, which no count can equal, so an output left unset fails the comparison.
    int nzoff = -1, invalid = -1;
    std::vector<int> rp, ci, rpos;
    std::vector<double> cv;
    std::string printed;
};

// Calls store_off_diagonal with arrays of exactly the sizes it is promised
// (ci and cv exactly `room` words).  For pre-selected entries the row
// pointers are written over the column pointers, as the driver does.
OffDiagonal store(const BlockMatrix& m, const Columns& src, bool full, int who, int room, int level = 3) {
    const int n = m.n;
    OffDiagonal r;
    std::vector<int> cnt(n + 1, -3), row_order = m.row_order, col_order = m.col_order, bs = m.bs;
    std::vector<int> colptr = src.ptr, rowind = src.rows;
    std::vector<double> values = src.values;
    // With nothing selected the vectors are empty and data() may be null; one dummy element gives
    // a real address. The column pointers are then all 1, so it belongs to no column.
    if (rowind.empty()) {
        rowind.push_back(0);
        values.push_back(0.0);
    }
    std::vector<int> rp_separate(n + 1, -4);
    // For pre-selected entries rp is the very array the column pointers are read from, so that
    // case passes just if the column starts are used before row starts replace them. colptr is a
    // copy, which leaves src fit for another call.
    std::vector<int>& rp = full ? rp_separate : colptr;
    // One element is allocated even for room = 0 to have an address to pass; the view still gets
    // length room, and the padding is cut off after the call.
    r.ci.assign(std::max(room, 1), -6);
    r.cv.assign(std::max(room, 1), -6.0);
    r.rpos.assign(n, 0);
    std::vector<int> icntl(20, 0);
    icntl[0] = kUnit;
    icntl[1] = kUnit;
    icntl[2] = level;
    const int nblks = static_cast<int>(bs.size()) - 1;
    {
        CapturedUnit unit;
        yb62::store_off_diagonal(IVec(cnt.data(), n + 1), IVec(row_order.data(), n), n,
                                 IVec(col_order.data(), n), r.nzoff, IVec(rp.data(), n + 1),
                                 IVec(r.ci.data(), room), RVec(r.cv.data(), room), IVec(r.rpos.data(), n),
                                 IVec(icntl.data(), 20), IVec(colptr.data(), n + 1),
                                 IVec(rowind.data(), static_cast<int>(rowind.size())),
                                 RVec(values.data(), static_cast<int>(values.size())), full, nblks,
                                 IVec(bs.data(), nblks + 1), who, r.invalid);
        r.printed = unit.text();
    }
    r.rp = rp;
    r.ci.resize(room);
    r.cv.resize(room);
    return r;
}

// The expected part, from the definition: pivot row p holds every entry
// whose column position lies in a later block, by increasing column
// position.
std::vector<std::vector<std::pair<int, double>>> expected_rows(const BlockMatrix& m) {
    std::vector<int> rpos = m.inverse(m.row_order), cpos = m.inverse(m.col_order), blk = m.block_of_position();
    std::vector<std::vector<std::pair<int, double>>> rows(m.n + 1);
    for (auto [i, j, v] : m.entries)
        if (blk[rpos[i]] < blk[cpos[j]]) rows[rpos[i]].push_back({cpos[j], v});
    for (auto& r : rows) std::sort(r.begin(), r.end());
    return rows;
}

// A failing ASSERT leaves this function and not the calling test, which goes on to its next check.
void expect_part(const BlockMatrix& m, const OffDiagonal& r) {
    auto want = expected_rows(m);
    int total = 0;
    for (int p = 1; p <= m.n; ++p) total += static_cast<int>(want[p].size());
    ASSERT_EQ(r.nzoff, total);
    ASSERT_EQ(r.rp[0], 1);
    ASSERT_EQ(r.rp[m.n], total + 1);
    for (int p = 1; p <= m.n; ++p) {
        ASSERT_LE(r.rp[p - 1], r.rp[p]);
        std::vector<std::pair<int, double>> got;
        for (int s = r.rp[p - 1]; s < r.rp[p]; ++s) got.push_back({r.ci[s - 1], r.cv[s - 1]});
        EXPECT_EQ(got, want[p]) << "pivot row " << p;
    }
    std::vector<int> rpos = m.inverse(m.row_order);
    for (int i = 1; i <= m.n; ++i) EXPECT_EQ(r.rpos[i - 1], rpos[i]);
}

// Random block upper triangular matrix: random blocks, diagonal-block and
// above-block entries, random permutations, and (optionally) some entries
// below the blocks.
BlockMatrix random_block_matrix(std::mt19937& rng, int n, int below) {
    BlockMatrix m;
    m.n = n;
    m.bs.push_back(1);
    // Half of the draws give a block of one position, the others 1 to 5, and min() cuts the last
    // block at n. With n = 4, a first step of 5 moves k to 6 and stores the end as 5, which makes
    // one block of four.
    for (int k = 1; k <= n;) {
        k += rng() % 2 == 0 ? 1 : 1 + static_cast<int>(rng() % 5);
        m.bs.push_back(std::min(k, n + 1));
    }
    m.row_order.resize(n);
    m.col_order.resize(n);
    std::iota(m.row_order.begin(), m.row_order.end(), 1);
    std::iota(m.col_order.begin(), m.col_order.end(), 1);
    std::shuffle(m.row_order.begin(), m.row_order.end(), rng);
    std::shuffle(m.col_order.begin(), m.col_order.end(), rng);
    std::vector<int> blk = m.block_of_position();
    std::set<std::pair<int, int>> at;  // positions taken
    double v = 1.0;
    auto put = [&](int p, int q) {
        // Taken positions are skipped, so none repeats, and v grows just when an entry is added.
        // The values are thus all different, and one attached to the wrong column shows up.
        if (at.insert({p, q}).second) m.entries.push_back({m.row_order[p - 1], m.col_order[q - 1], v++});
    };
    for (int p = 1; p <= n; ++p) put(p, p);
    for (int x = 0; x < 3 * n; ++x) {
        int p = 1 + static_cast<int>(rng() % n), q = 1 + static_cast<int>(rng() % n);
        if (blk[p] <= blk[q]) put(p, q);
    }
    // x counts draws that land below the blocks, including those on a position already taken, so
    // fewer than below entries may be added, though at least one if there are two or more blocks.
    for (int x = 0; x < below;) {
        int p = 1 + static_cast<int>(rng() % n), q = 1 + static_cast<int>(rng() % n);
        if (blk[p] > blk[q]) {
            put(p, q);
            ++x;
        }
        // Without this the loop would not end for a single block, where blk[p] > blk[q] cannot
        // hold and x stays 0.
        if (m.bs.size() <= 2) break;  // one block: nothing lies below
    }
    std::shuffle(m.entries.begin(), m.entries.end(), rng);
    return m;
}

TEST(StoreOffDiagonal, RowsInIncreasingColumnPositionFromBothSources) {
    // Pivot row 1 has entries in three later blocks, met in the columns in
    // an order unlike their positions.
    BlockMatrix m;
    m.n = 5;
    m.row_order = {4, 2, 5, 1, 3};
    m.col_order = {3, 5, 1, 2, 4};
    m.bs = {1, 2, 4, 5, 6};
    // Positions (p,q) -> original (row_order(p), col_order(q)).
    m.entries = {{4, 3, 1.0},   // (1,1) diagonal
                 {4, 4, 2.0},   // (1,5)
                 {4, 1, 3.0},   // (1,3)
                 {2, 5, 4.0},   // (2,2) block 2
                 {5, 5, 5.0},   // (3,2) block 2
                 {2, 1, 6.0},   // (2,3) block 2
                 {5, 1, 7.0},   // (3,3) block 2
                 {4, 2, 8.0},   // (1,4)
                 {5, 4, 9.0},   // (3,5)
                 {1, 2, 10.0},  // (4,4)
                 {3, 4, 11.0},  // (5,5)
                 {2, 2, 12.0}}; // (2,4)
    // Pivot row 1 takes slots 1 to 3 and rows 2 and 3 one slot each. Rows 4 and 5 are empty, so
    // the last three pointers are all 6.
    const std::vector<int> rp_expected = {1, 4, 5, 6, 6, 6};
    const std::vector<int> ci_expected = {3, 4, 5, 4, 5};
    const std::vector<double> cv_expected = {3.0, 8.0, 2.0, 12.0, 9.0};

    Columns full = columns_of(m, [](int, int) { return true; });
    OffDiagonal a = store(m, full, true, 1, 5);
    EXPECT_EQ(a.invalid, 0);
    EXPECT_EQ(a.nzoff, 5);
    EXPECT_EQ(a.rp, rp_expected);
    EXPECT_EQ(a.ci, ci_expected);
    EXPECT_EQ(a.cv, cv_expected);
    // The expected rpos is the inverse of row_order; the two look the same here because the
    // permutation swaps 1 with 4 and 3 with 5 and is its own inverse.
    EXPECT_EQ(a.rpos, (std::vector<int>{4, 2, 5, 1, 3}));
    EXPECT_EQ(a.printed, "");

    std::vector<int> rpos = m.inverse(m.row_order), cpos = m.inverse(m.col_order), blk = m.block_of_position();
    // Different blocks can only mean a later column block here, since the matrix has nothing below
    // its blocks.
    Columns pre = columns_of(m, [&](int i, int j) { return blk[rpos[i]] != blk[cpos[j]]; });
    OffDiagonal b = store(m, pre, false, 1, 5);
    EXPECT_EQ(b.nzoff, 5);
    EXPECT_EQ(b.rp, rp_expected);
    EXPECT_EQ(b.ci, ci_expected);
    EXPECT_EQ(b.cv, cv_expected);
}

TEST(StoreOffDiagonal, NoEntryAboveTheBlocksGivesRowPointersAllOne) {
    BlockMatrix m;
    m.n = 3;
    m.row_order = {2, 3, 1};
    m.col_order = {1, 3, 2};
    m.bs = {1, 2, 3, 4};
    m.entries = {{2, 1, 1.0}, {3, 3, 2.0}, {1, 2, 3.0}};
    for (bool full : {true, false}) {
        // keep returns full itself: the whole matrix goes in as the first source and nothing at
        // all as the second. room is 0, so even one stored entry would be too many.
        OffDiagonal r = store(m, columns_of(m, [&](int, int) { return full; }), full, 1, 0);
        EXPECT_EQ(r.nzoff, 0);
        EXPECT_EQ(r.rp, (std::vector<int>{1, 1, 1, 1}));
    }
}

TEST(StoreOffDiagonal, RandomBlockMatricesFromBothSourcesAgreeWithTheDefinition) {
    std::mt19937 rng(4711);
    for (int t = 0; t < 100; ++t) {
        const int n = 1 + static_cast<int>(rng() % 50);
        BlockMatrix m = random_block_matrix(rng, n, 0);
        SCOPED_TRACE("matrix " + std::to_string(t) + ", n = " + std::to_string(n));
        auto want = expected_rows(m);
        int nzoff = 0;
        for (auto& r : want) nzoff += static_cast<int>(r.size());
        std::vector<int> rpos = m.inverse(m.row_order), cpos = m.inverse(m.col_order),
                         blk = m.block_of_position();
        for (int who : {1, 2}) {
            OffDiagonal a = store(m, columns_of(m, [](int, int) { return true; }), true, who, nzoff);
            expect_part(m, a);
            EXPECT_EQ(a.invalid, 0);
            OffDiagonal b = store(m, columns_of(m, [&](int i, int j) { return blk[rpos[i]] != blk[cpos[j]]; }),
                                  false, who, nzoff);
            expect_part(m, b);
            EXPECT_EQ(b.invalid, 0);
        }
    }
}

TEST(StoreOffDiagonal, EntriesBelowTheBlocksAreCountedReportedAndLeftOut) {
    std::mt19937 rng(99);
    int total_invalid = 0;
    for (int t = 0; t < 60; ++t) {
        const int n = 2 + static_cast<int>(rng() % 40);
        BlockMatrix m = random_block_matrix(rng, n, 1 + static_cast<int>(rng() % 6));
        SCOPED_TRACE("matrix " + std::to_string(t));
        std::vector<int> rpos = m.inverse(m.row_order), cpos = m.inverse(m.col_order), blk = m.block_of_position();
        std::multiset<std::pair<int, int>> below;  // (row as given, column position)
        int nzoff = 0;
        for (auto [i, j, v] : m.entries) {
            (void)v;
            if (blk[rpos[i]] > blk[cpos[j]]) below.insert({i, cpos[j]});
            if (blk[rpos[i]] < blk[cpos[j]]) ++nzoff;
        }
        Columns full = columns_of(m, [](int, int) { return true; });

        // room counts just the entries above the blocks, so there is no slot for the ones below.
        OffDiagonal r = store(m, full, true, 2, nzoff, 3);
        EXPECT_EQ(r.invalid, static_cast<int>(below.size()));
        expect_part(m, r);
        // One two-line message per invalid entry, naming its row as given
        // and its column's pivot position.
        std::multiset<std::pair<int, int>> reported;
        std::istringstream lines(r.printed);
        std::string head, body;
        while (std::getline(lines, head)) {
            ASSERT_EQ(head, " YB62BD: invalid entry (below diagonal blocks):");
            ASSERT_TRUE(std::getline(lines, body));
            int i = 0, k = 0;
            ASSERT_EQ(std::sscanf(body.c_str(), "    row: %d col: %d value:", &i, &k), 2) << body;
            reported.insert({i, k});
        }
        EXPECT_EQ(reported, below);
        total_invalid += r.invalid;

        // Below print level 3 they are still counted, but not reported.
        OffDiagonal quiet = store(m, full, true, 2, nzoff, 2);
        EXPECT_EQ(quiet.invalid, static_cast<int>(below.size()));
        EXPECT_EQ(quiet.printed, "");
        expect_part(m, quiet);
    }
    // Guards against a run that tests too little: a matrix with a single block adds no entry
    // below, so the total shows that the others supplied enough.
    EXPECT_GT(total_invalid, 60);
}

TEST(StoreOffDiagonal, BelowBlockMessageShowsRowColumnAndValue) {
    BlockMatrix m;
    m.n = 2;
    m.row_order = {2, 1};
    m.col_order = {1, 2};
    m.bs = {1, 2, 3};
    // Original row 1 is at position 2 and column 1 at position 1, so the row's block, 2, is later
    // than the column's block, 1.
    m.entries = {{2, 1, 1.0}, {1, 1, -0.125}, {1, 2, 2.0}};  // (1,1)=position (2,1): below
    OffDiagonal r = store(m, columns_of(m, [](int, int) { return true; }), true, 2, 0, 3);
    EXPECT_EQ(r.invalid, 1);
    EXPECT_EQ(r.nzoff, 0);
    EXPECT_EQ(r.printed,
              " YB62BD: invalid entry (below diagonal blocks):\n"
              "    row:            1 col:            1 value: -0.1250E+00\n");
}

// The way the factorization uses it: the preordering rewrites the matrix
// in place and leaves only the off-diagonal entries with their column
// pointers; the part built from those equals the part built from the
// whole matrix.
TEST(StoreOffDiagonal, AfterThePreorderingBothSourcesGiveTheSamePart) {
    std::mt19937 rng(31337);
    int multi = 0;
    for (int t = 0; t < 80; ++t) {
        const int n = 2 + static_cast<int>(rng() % 60);
        BlockMatrix hidden = random_block_matrix(rng, n, 0);
        Columns a = columns_of(hidden, [](int, int) { return true; });
        const int ne = static_cast<int>(a.rows.size());
        std::vector<int> cp = a.ptr, rows = a.rows, col_order(n), row_order(n), w1(n), w2(n), w3(n), w4(n),
                         w5(n + 1), off_ptr(n + 1);
        std::vector<double> values = a.values;
        rows.resize(2 * ne);
        values.resize(2 * ne);
        const yb62::BtfCounts counts = yb62::btf_preorder(
            {n, ne, IVec(cp.data(), n + 1), IVec(rows.data(), 2 * ne), RVec(values.data(), 2 * ne), false},
            {IVec(col_order.data(), n), IVec(row_order.data(), n), IVec(w1.data(), n), IVec(w2.data(), n),
             IVec(w3.data(), n), IVec(w4.data(), n), IVec(w5.data(), n + 1), IVec(off_ptr.data(), n + 1)});
        const int nzoff = counts.nzoff, nblks = counts.nblks;
        // A single block has no off-diagonal part, so such matrices are passed over; the check on
        // multi at the end requires more than 60 of the 80 to remain.
        if (nblks < 2) continue;
        ++multi;
        // The permutations and blocks found may differ from the hidden ones, so the expected part
        // is built from the found ones, with the entries as they were before the rewriting.
        BlockMatrix found;
        found.n = n;
        found.row_order = row_order;
        found.col_order = col_order;
        // The block starts lie at the end of the n + 1 words: with n = 6 and 3 blocks they are the
        // last four, w5[3] to w5[6].
        found.bs.assign(w5.end() - (nblks + 1), w5.end());
        found.entries = hidden.entries;
        SCOPED_TRACE("matrix " + std::to_string(t));

        Columns pre;
        pre.ptr = off_ptr;
        pre.rows.assign(rows.begin(), rows.begin() + nzoff);
        pre.values.assign(values.begin(), values.begin() + nzoff);
        OffDiagonal from_pre = store(found, pre, false, 1, nzoff);
        OffDiagonal from_full = store(found, a, true, 1, nzoff);
        EXPECT_EQ(from_pre.nzoff, nzoff);
        expect_part(found, from_pre);
        EXPECT_EQ(from_pre.rp, from_full.rp);
        EXPECT_EQ(from_pre.ci, from_full.ci);
        EXPECT_EQ(from_pre.cv, from_full.cv);
    }
    EXPECT_GT(multi, 60);
}

}  // namespace
