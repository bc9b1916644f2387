// YB62BD on kept patterns built without the factorizer: the replay of the
// recorded eliminations against dense mathematics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "output/output_units.h"
#include "sparse_lu/codes.h"
#include "support/captured_unit.h"
#include "tests/sparse_lu/test_refactor_fixture.h"

namespace codes = yb62::codes;

namespace yb62::test::refactor {
namespace {

constexpr double kTol = 1e-13;

// Calls YB62BD on problem p with its current values; returns the call.
Call refactorize(const Problem& p, int job = 0, int transa = 0, int block = 16) {
    const mm::Triplets t = triplets(p, transa != 0);
    Call c = prepare(p, t, 0, 0, transa);
    c.icntl[6] = block;
    run(c, p.n, static_cast<int>(t.size()), job, transa);
    return c;
}

ReadFactors read(Call& c, int n) { return read_factors(c.value(), c.index(), c.keep, c.lvalue, c.lindex, n); }

// The off-diagonal part holds exactly the entries of B above the blocks.
void expect_offdiag_matches(const ReadFactors& f, const Problem& p) {
    for (std::size_t b = 0; b + 1 < f.bs.size(); ++b)
        for (int i = f.bs[b]; i < f.bs[b + 1]; ++i)
            for (int j = 1; j <= p.n; ++j) {
                const bool above = j >= f.bs[b + 1];
                EXPECT_EQ(f.off(i, j), above ? p.B(i, j) : 0.0) << "off-diagonal (" << i << "," << j << ")";
            }
}

// The factors of call c read back: they reconstruct every diagonal block of
// p and hold its off-diagonal part.  f.ok is false when they cannot be read.
ReadFactors expect_factors_of(Call& c, const Problem& p) {
    ReadFactors f = read(c, p.n);
    EXPECT_TRUE(f.ok) << f.error;
    if (!f.ok) return f;
    EXPECT_LT(block_residual(f, p.B), kTol * p.n);
    expect_offdiag_matches(f, p);
    return f;
}

// ---------------------------------------------------------------------------
// One LU element holding the whole block: a dense LU without pivoting in the
// recorded order.  Block sizes cover the DTRSV/DGEMV path (nb > 2), rank-1
// updates only (nb = 1) and one level-3 update per element (nb > n).

struct DenseCase {
    int n, block;
};
class DenseElement : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseElement, LuReconstructsPermutedMatrix) {
    const DenseCase dc = GetParam();
    const SimOptions opt{.group = dc.n, .amalgamate = true};
    Problem p = random_problem({dc.n}, 1.0, 0.0, opt, 11 + dc.n);
    ASSERT_EQ(p.blocks[0].elements.size(), 1u);
    new_values(p, 5);
    Call c = refactorize(p, 0, 0, dc.block);
    ASSERT_EQ(c.info[0], codes::kSuccess);
    ASSERT_TRUE(c.guards_intact());
    const ReadFactors f = read(c, p.n);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.row_order, p.row_order);
    EXPECT_EQ(f.col_order, p.col_order);
    EXPECT_LT(block_residual(f, p.B), kTol * dc.n);
    EXPECT_EQ(c.info[16], dc.n);  // INFO(17)
    EXPECT_EQ(c.info[9], dc.n * (dc.n - 1) / 2);
    EXPECT_EQ(c.info[10], dc.n * (dc.n - 1) / 2);
    EXPECT_EQ(c.info[12], 1);  // one frontal matrix
}

INSTANTIATE_TEST_SUITE_P(Blocks, DenseElement,
                         ::testing::Values(DenseCase{1, 16}, DenseCase{2, 16}, DenseCase{7, 1}, DenseCase{7, 2},
                                           DenseCase{7, 3}, DenseCase{12, 16}, DenseCase{33, 5}));

// ---------------------------------------------------------------------------
// A dense block in elements of one or two pivots, each a front of its own or
// continued: the replay takes short paths for such elements while their
// updates stay within the small kernels' sizes (a front of 20 or 30 is above
// them at first, below them at the end), the blocked loop otherwise (nb = 1).
// Whatever the path, the factors reconstruct the block and the operation
// counts are those of a dense LU of order n: n(n-1)/2 multipliers and
// (n-1)n(2n-1)/3 flops in the updates.

struct DenseCountCase {
    int n, group;
    bool amalgamate;
    int block;
};
class DenseCounts : public ::testing::TestWithParam<DenseCountCase> {};

TEST_P(DenseCounts, FactorsAndOperationCountsOfDenseLu) {
    const DenseCountCase dc = GetParam();
    const SimOptions opt{.group = dc.group, .amalgamate = dc.amalgamate};
    Problem p = random_problem({dc.n}, 1.0, 0.0, opt, 7 + dc.n + dc.group);
    new_values(p, 17);
    Call c = refactorize(p, 0, 0, dc.block);
    ASSERT_EQ(c.info[0], codes::kSuccess);
    ASSERT_TRUE(c.guards_intact());
    expect_factors_of(c, p);
    const double n = dc.n;
    EXPECT_EQ(c.info[16], dc.n);                                        // INFO(17)
    EXPECT_EQ(c.rinfo[3], n * (n - 1) / 2);                             // RINFO(4)
    EXPECT_EQ(c.rinfo[4] + c.rinfo[5], (n - 1) * n * (2 * n - 1) / 3);  // RINFO(5) + RINFO(6)
}

INSTANTIATE_TEST_SUITE_P(Elements, DenseCounts,
                         ::testing::Values(DenseCountCase{30, 1, false, 16}, DenseCountCase{20, 2, false, 16},
                                           DenseCountCase{20, 2, true, 16}, DenseCountCase{21, 2, false, 2},
                                           DenseCountCase{20, 2, false, 1}, DenseCountCase{9, 3, false, 16}));

// ---------------------------------------------------------------------------
// Multi-element blocks with fronts, continued fronts and all three kinds of
// children, generated from sparse patterns.

struct ReplayCase {
    int n;
    double density;
    int group;
    bool amalgamate;
    int block;
};
class Replay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(Replay, ReconstructsBlockWithNewValues) {
    const ReplayCase rc = GetParam();
    const SimOptions opt{.group = rc.group, .amalgamate = rc.amalgamate};
    Problem p = random_problem({rc.n}, rc.density, 0.0, opt, 100 + rc.n + rc.group);
    new_values(p, 99);
    Call c = refactorize(p, 0, 0, rc.block);
    ASSERT_EQ(c.info[0], codes::kSuccess);
    ASSERT_TRUE(c.guards_intact());
    const ReadFactors f = read(c, p.n);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_LT(block_residual(f, p.B), kTol * rc.n);
    EXPECT_EQ(c.info[3], 0);  // nothing dropped
    EXPECT_EQ(c.info[16], rc.n);
}

INSTANTIATE_TEST_SUITE_P(Patterns, Replay,
                         ::testing::Values(ReplayCase{30, 0.08, 1, false, 16}, ReplayCase{40, 0.05, 1, true, 16},
                                           ReplayCase{40, 0.10, 2, true, 1}, ReplayCase{60, 0.04, 3, true, 2},
                                           ReplayCase{60, 0.06, 4, true, 16}, ReplayCase{80, 0.03, 1, false, 3},
                                           ReplayCase{25, 0.30, 2, false, 16}));

// The generated patterns really use what the replay must handle.
TEST(ReplayPatterns, CoverAllChildKindsAndContinuedFronts) {
    int luson = 0, uson = 0, lson = 0, continued = 0;
    for (const ReplayCase rc :
         {ReplayCase{40, 0.05, 1, true, 16}, ReplayCase{60, 0.04, 3, true, 2}, ReplayCase{80, 0.03, 1, false, 3}}) {
        const SimOptions opt{.group = rc.group, .amalgamate = rc.amalgamate};
        const Problem p = random_problem({rc.n}, rc.density, 0.0, opt, 100 + rc.n + rc.group);
        luson += p.blocks[0].luson;
        uson += p.blocks[0].uson;
        lson += p.blocks[0].lson;
        continued += p.blocks[0].continued;
    }
    EXPECT_GT(luson, 0);
    EXPECT_GT(uson, 0);
    EXPECT_GT(lson, 0);
    EXPECT_GT(continued, 0);
}

// The pattern left by one call is a valid input for the next: lists
// reordered, marks removed, bases relocated.
TEST(RepeatedReplay, PatternLeftByOneCallServesTheNext) {
    const SimOptions opt{.group = 2, .amalgamate = true};
    Problem p = random_problem({8, 1, 30, 1, 1, 12}, 0.12, 0.05, opt, 7);
    const mm::Triplets t0 = triplets(p);
    Call c = prepare(p, t0);
    const int ne = static_cast<int>(t0.size());
    for (int round = 0; round < 4; ++round) {
        new_values(p, 1000 + round);
        const mm::Triplets t = triplets(p);
        for (int k = 0; k < ne; ++k) {
            c.index()[k] = t.row[k];
            c.index()[ne + k] = t.col[k];
            c.value()[k] = t.value[k];
        }
        run(c, p.n, ne, round % 2, 0);
        ASSERT_EQ(c.info[0], codes::kSuccess) << "round " << round;
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(expect_factors_of(c, p).ok);
    }
    EXPECT_TRUE(c.guards_intact());
}

// ---------------------------------------------------------------------------
// Block triangular forms, preserved or not, with the transpose.

struct BtfCase {
    std::vector<int> orders;
    int job;
    int transa;
};
class BlockForm : public ::testing::TestWithParam<BtfCase> {};

TEST_P(BlockForm, BlocksSingletonsAndOffDiagonalPart) {
    const BtfCase bc = GetParam();
    const SimOptions opt{.group = 2, .amalgamate = true};
    Problem p = random_problem(bc.orders, 0.15, 0.1, opt, 3 + bc.orders.size() + bc.job);
    new_values(p, 44);
    Call c = refactorize(p, bc.job, bc.transa);
    ASSERT_EQ(c.info[0], codes::kSuccess);
    ASSERT_TRUE(c.guards_intact());
    const ReadFactors f = expect_factors_of(c, p);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.transa, bc.transa);
    EXPECT_EQ(f.preserved, bc.job == 1 ? 1 : 0);
    int singletons = 0, nzoff = 0, nnz = 0;
    for (int o : bc.orders) singletons += o == 1;
    for (std::size_t b = 0; b + 1 < p.bs.size(); ++b)
        for (int i = p.bs[b]; i < p.bs[b + 1]; ++i)
            for (int j = 1; j <= p.n; ++j) {
                nnz += p.S[i][j];
                nzoff += p.S[i][j] && j >= p.bs[b + 1];
            }
    const int nblks = static_cast<int>(bc.orders.size());
    EXPECT_EQ(c.info[6], nblks > 1 ? nzoff : 0);  // INFO(7)
    EXPECT_EQ(c.info[7], nblks > 1 ? singletons : 0);
    EXPECT_EQ(c.info[8], nblks);
    EXPECT_EQ(c.info[4], nnz);  // INFO(5)
    EXPECT_EQ(f.nz, nnz);
    if (bc.job == 1) {
        // The preserved matrix is the factorized matrix (M, or M' under
        // TRANSA) in column form.
        ASSERT_EQ(static_cast<int>(f.pcolptr.size()), p.n + 1);
        Dense m(p.n);
        for (int col = 1; col <= p.n; ++col)
            for (int q = f.pcolptr[col - 1]; q < f.pcolptr[col]; ++q) m(f.prow[q - 1], col) += f.pval[q - 1];
        for (int k = 1; k <= p.n; ++k)
            for (int l = 1; l <= p.n; ++l) {
                const int r = p.row_order[k - 1], cc = p.col_order[l - 1];
                EXPECT_EQ(m(r, cc), p.B(k, l));
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BlockForm,
                         ::testing::Values(BtfCase{{5, 1, 9, 1, 1, 14}, 0, 0}, BtfCase{{5, 1, 9, 1, 1, 14}, 1, 0},
                                           BtfCase{{1, 1, 1, 1, 1, 1, 1}, 0, 0}, BtfCase{{1, 1, 1, 1, 1, 1, 1}, 1, 1},
                                           BtfCase{{20, 3}, 1, 1}, BtfCase{{1, 25}, 0, 1}, BtfCase{{18}, 1, 0},
                                           BtfCase{{1}, 0, 0}));

// A zero diagonal singleton: pivot 1.0 stored, warning 4, INFO(17) counts
// the nonzero ones.
TEST(SingletonForm, ZeroSingletonGivesSingularWarning) {
    SimOptions opt;
    Problem p = random_problem({1, 1, 1, 1}, 0.0, 0.5, opt, 2);
    new_values(p, 3);
    p.B(3, 3) = 0.0;
    Call c = refactorize(p);
    ASSERT_EQ(c.info[0], codes::kWarnSingular);
    EXPECT_EQ(c.info[16], 3);
    const ReadFactors f = read(c, p.n);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.U(3, 3), 1.0);
    EXPECT_EQ(f.U(2, 2), p.B(2, 2));
}

// ---------------------------------------------------------------------------
// Entries outside the prior structure are dropped and counted; the rest is
// factorized as if they were absent.
struct Captured {
    Call call;
    std::string text;
};

Captured refactorize_printing(const Problem& p, const mm::Triplets& t, int level) {
    Captured r;
    r.call = prepare(p, t);
    Call& c = r.call;
    c.icntl[0] = c.icntl[1] = 47;
    c.icntl[2] = level;
    {
        // A file of its own: the tests of this program run in parallel.
        yb62::test::CapturedUnit unit(47);
        run(c, p.n, static_cast<int>(t.size()), 0, 0);
        r.text = unit.text();
    }
    return r;
}

// Positions (pivot order) outside the pattern of the records: one below the
// diagonal blocks, one inside a block but outside its element's front.
struct Outside {
    int bi, bj;  // below the blocks
    int fi, fj;  // outside a front
};
Outside find_outside(const Problem& p) {
    Outside o{0, 0, 0, 0};
    o.bi = p.bs[1];  // a row of the second block, a column of the first
    o.bj = 1;
    // Block 0 (order > 1): an (i, j), i > j, whose row is not in the front
    // of pivot j's element.
    const BlockRecords& br = p.blocks[0];
    int r = 0;
    for (const Record& e : br.elements) {
        for (int i = r + e.npiv + 1; i < p.bs[1] && o.fi == 0; ++i)
            if (std::find(e.rows.begin(), e.rows.end(), i) == e.rows.end()) {
                o.fi = i;
                o.fj = r + 1;
            }
        r += e.npiv;
    }
    return o;
}

TEST(InvalidEntries, BelowBlocksAndOutsideFrontAreDroppedAndCounted) {
    SimOptions opt;
    Problem p = random_problem({20, 6}, 0.1, 0.3, opt, 21, false);
    new_values(p, 8);
    const Outside o = find_outside(p);
    ASSERT_GT(o.fi, 0);
    mm::Triplets t = triplets(p);
    t.row.push_back(p.row_order[o.bi - 1]);
    t.col.push_back(p.col_order[o.bj - 1]);
    t.value.push_back(3.5);
    t.row.push_back(p.row_order[o.fi - 1]);
    t.col.push_back(p.col_order[o.fj - 1]);
    t.value.push_back(-1.25);

    const Captured quiet = refactorize_printing(p, t, 2);
    EXPECT_EQ(quiet.call.info[0], codes::kWarnInvalidEntries);
    EXPECT_EQ(quiet.call.info[3], 2);  // INFO(4)
    EXPECT_NE(quiet.text.find(" YB62BD:            2 invalid entries ignored (not in prior pattern)."),
              std::string::npos)
        << quiet.text;
    EXPECT_EQ(quiet.text.find("invalid entry"), std::string::npos);
    Call c = quiet.call;
    ASSERT_TRUE(expect_factors_of(c, p).ok);

    const Captured loud = refactorize_printing(p, t, 3);
    EXPECT_NE(loud.text.find(" YB62BD: invalid entry (below diagonal blocks):"), std::string::npos) << loud.text;
    EXPECT_NE(loud.text.find(" YB62BD: invalid entry (not in pattern of prior factors)\n    row: "), std::string::npos)
        << loud.text;
    EXPECT_NE(loud.text.find(" value: -0.1250E+01"), std::string::npos) << loud.text;
}

// Entries outside the fronts in the column part (row below the pivot) and
// in the row part (column after it) of the pivots' arrowheads, first or last
// in the input: each is dropped and counted, and every entry around it is
// still assembled (the factors reconstruct the block without them).
struct OutsideCase {
    int col_part, row_part;  // entries outside the front of each kind
    bool first;              // placed before the other triplets
};
void PrintTo(const OutsideCase& k, std::ostream* os) {
    *os << k.col_part << " in column parts, " << k.row_part << " in row parts" << (k.first ? ", first" : ", last");
}
class OutsideFront : public ::testing::TestWithParam<OutsideCase> {};
TEST_P(OutsideFront, DroppedCountedAndTheRestAssembled) {
    const OutsideCase k = GetParam();
    SimOptions opt;
    Problem p = random_problem({20, 6}, 0.1, 0.3, opt, 21, false);
    new_values(p, 8);
    // (i, j) pairs in pivot order, one per element of block 0 and kind.
    std::vector<std::pair<int, int>> col_part, row_part;
    int r = 0;
    for (const Record& e : p.blocks[0].elements) {
        const int j = r + 1, last = r + e.npiv;
        for (int i = last + 1; i < p.bs[1]; ++i)
            if (std::find(e.rows.begin(), e.rows.end(), i) == e.rows.end()) {
                col_part.push_back({i, j});
                break;
            }
        for (int i = last + 1; i < p.bs[1]; ++i)
            if (std::find(e.cols.begin(), e.cols.end(), i) == e.cols.end()) {
                row_part.push_back({j, i});
                break;
            }
        r = last;
    }
    ASSERT_GE(int(col_part.size()), k.col_part);
    ASSERT_GE(int(row_part.size()), k.row_part);
    mm::Triplets extra;
    auto add = [&](const std::vector<std::pair<int, int>>& at, int count) {
        // Spread over the block: every (size/count)-th element.
        for (int c = 0; c < count; ++c) {
            const auto [i, j] = at[std::size_t(c) * at.size() / std::size_t(count)];
            extra.row.push_back(p.row_order[i - 1]);
            extra.col.push_back(p.col_order[j - 1]);
            extra.value.push_back(0.5 + c);
        }
    };
    add(col_part, k.col_part);
    add(row_part, k.row_part);
    const mm::Triplets given = triplets(p);
    mm::Triplets t = k.first ? extra : given;
    const mm::Triplets& tail = k.first ? given : extra;
    t.row.insert(t.row.end(), tail.row.begin(), tail.row.end());
    t.col.insert(t.col.end(), tail.col.begin(), tail.col.end());
    t.value.insert(t.value.end(), tail.value.begin(), tail.value.end());

    const Captured quiet = refactorize_printing(p, t, 2);
    EXPECT_EQ(quiet.call.info[0], codes::kWarnInvalidEntries);
    EXPECT_EQ(quiet.call.info[3], k.col_part + k.row_part);  // INFO(4)
    Call c = quiet.call;
    ASSERT_TRUE(expect_factors_of(c, p).ok);
    // With per-entry messages, one message per dropped entry.
    const Captured loud = refactorize_printing(p, t, 3);
    int messages = 0;
    for (std::size_t at = loud.text.find("not in pattern of prior factors"); at != std::string::npos;
         at = loud.text.find("not in pattern of prior factors", at + 1))
        ++messages;
    EXPECT_EQ(messages, k.col_part + k.row_part) << loud.text;
}
INSTANTIATE_TEST_SUITE_P(Parts, OutsideFront,
                         ::testing::Values(OutsideCase{0, 1, false}, OutsideCase{0, 1, true}, OutsideCase{1, 1, false},
                                           OutsideCase{3, 0, true}, OutsideCase{3, 3, false}, OutsideCase{3, 3, true}));

// A block whose prior factorization found fewer pivots than its order: the
// entries of the missing pivots are dropped (code 95), the rest factorized.
TEST(InvalidEntries, EntriesOfMissingPivotsInSingularBlock) {
    // Block of order 3 with one element of two pivots; pivot 3 was never
    // found, so its row and column remain outside every element.
    Problem p;
    p.n = 3;
    p.bs = {1, 4};
    p.row_order = {2, 3, 1};
    p.col_order = {3, 1, 2};
    p.S.assign(4, std::vector<char>(4, 1));
    p.B = Dense(3);
    const double b[3][3] = {{4, 1, 2}, {1, 3, 1}, {2, 1, 5}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) p.B(i, j) = b[i - 1][j - 1];
    BlockRecords br;
    Record e;
    e.npiv = 2;
    e.rows = {3};
    e.cols = {3};
    e.f1 = e.f2 = 3;
    br.elements.push_back(e);
    br.npiv = 2;
    p.blocks.push_back(br);

    const Captured r = refactorize_printing(p, triplets(p), 3);
    ASSERT_EQ(r.call.info[0], 1 + 4);  // dropped entry, and singular: 2 pivots
    EXPECT_EQ(r.call.info[3], 1);
    EXPECT_EQ(r.call.info[16], 2);
    EXPECT_NE(r.text.find(" YB62BD: invalid entry (prior matrix singular):\n    row:            1 col:            2"
                          " value:  0.5000E+01"),
              std::string::npos)
        << r.text;
    EXPECT_NE(r.text.find(" YB62BD: matrix is singular.  Only            2 pivots found."), std::string::npos);
    Call c = r.call;
    const ReadFactors f = read(c, p.n);
    ASSERT_TRUE(f.ok) << f.error;
    // The two pivots: LU of the leading 2x2 block; the L row and U column
    // of position 3 carry the multipliers of the entries (3,1..2), (1..2,3).
    EXPECT_DOUBLE_EQ(f.U(1, 1), 4.0);
    EXPECT_DOUBLE_EQ(f.L(2, 1), 0.25);
    EXPECT_DOUBLE_EQ(f.U(2, 2), 3.0 - 0.25);
    EXPECT_DOUBLE_EQ(f.L(3, 1), 0.5);
    EXPECT_DOUBLE_EQ(f.U(1, 3), 2.0);
    EXPECT_DOUBLE_EQ(f.U(2, 3), 1.0 - 0.25 * 2.0);
    EXPECT_DOUBLE_EQ(f.L(3, 2), (1.0 - 0.5 * 1.0) / 2.75);
}

// ---------------------------------------------------------------------------
// A prior pivot that cancels exactly: error -6, KEEP zeroed; a merely tiny
// one is accepted.

TEST(ZeroPivot, ExactCancellationFailsTinyPivotPasses) {
    for (const bool one_element : {true, false}) {
        const SimOptions opt{.group = one_element ? 2 : 1, .amalgamate = one_element};
        Problem p = random_problem({2}, 1.0, 0.0, opt, 5, false);
        p.B(1, 1) = 2.0;
        p.B(1, 2) = 2.0;
        p.B(2, 1) = 1.0;
        p.B(2, 2) = 1.0;
        Call c = refactorize(p);
        EXPECT_EQ(c.info[0], codes::kZeroPivot) << one_element;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(c.keep[k], 0);
        EXPECT_TRUE(c.guards_intact());

        p.B(2, 2) = 1.0 + 0x1p-52;
        Call ok = refactorize(p);
        ASSERT_EQ(ok.info[0], codes::kSuccess) << one_element;
        const ReadFactors f = read(ok, p.n);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.U(2, 2), 0x1p-52);
    }
}

}  // namespace
}  // namespace yb62::test::refactor
