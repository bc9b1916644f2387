// YB62BD's conversion of the new triplets on a matrix of one block: with
// room to spare the arrowhead list sizes are counted while duplicates are
// summed and (JOB = 1) the column form is distributed straight into the
// place of the preserved matrix; in the smallest INDEX that works the plain
// conversion may run instead.  Either way the factors must reconstruct the
// matrix, the preserved copy must hold it exactly, duplicates split into
// halves must give the factors of the whole values bit for bit, and
// out-of-range entries must only be counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sparse_lu/codes.h"
#include "tests/sparse_lu/test_refactor_fixture.h"

namespace codes = yb62::codes;

namespace yb62::test::refactor {
namespace {

struct ConversionCase {
    int transa;
    int job;
    bool smallest;  // the smallest INDEX with which the call succeeds
    bool split;     // every third entry given as two halves (the second at the end)
    int invalid;    // out-of-range triplets mixed in
};

// The triplets of the case: the halves of a split entry are exact (v/2 and
// v - v/2 add up to v), the second one goes to the end so that the first
// keeps the entry's place in its column.
mm::Triplets case_triplets(const Problem& p, const ConversionCase& cc, int& dups) {
    const mm::Triplets t = triplets(p, cc.transa != 0);
    mm::Triplets out = t;
    dups = 0;
    if (cc.split) {
        for (std::size_t k = 0; k < t.value.size(); k += 3) {
            const double half = t.value[k] / 2;
            out.value[k] = half;
            out.row.push_back(t.row[k]);
            out.col.push_back(t.col[k]);
            out.value.push_back(t.value[k] - half);
            ++dups;
        }
    }
    for (int k = 0; k < cc.invalid; ++k) {
        const std::size_t at = (k + 1) * out.value.size() / (cc.invalid + 1);
        out.row.insert(out.row.begin() + static_cast<std::ptrdiff_t>(at), k % 2 ? p.n + 1 : 2);
        out.col.insert(out.col.begin() + static_cast<std::ptrdiff_t>(at), k % 2 ? 1 : 0);
        out.value.insert(out.value.begin() + static_cast<std::ptrdiff_t>(at), 100.0 + k);
    }
    return out;
}

Call call(const Problem& p, const mm::Triplets& t, const ConversionCase& cc, std::int32_t lindex) {
    Call c = prepare(p, t, lindex, 0, cc.transa);
    run(c, p.n, static_cast<int>(t.size()), cc.job, cc.transa);
    return c;
}

// The smallest INDEX length with which the call succeeds.
std::int32_t smallest_lindex(const Problem& p, const mm::Triplets& t, const ConversionCase& cc) {
    std::int32_t hi = prepare(p, t, 0, 0, cc.transa).lindex, lo = 1;
    while (hi - lo > 1) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const Call c = call(p, t, cc, mid);
        (c.info[0] >= 0 ? hi : lo) = mid;
    }
    return hi;
}

class RefactorConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(RefactorConversion, FactorsAndPreservedMatrixMatchTheSummedEntries) {
    const ConversionCase cc = GetParam();
    SimOptions opt;
    opt.group = 2;
    opt.amalgamate = true;
    Problem p = random_problem({24}, 0.2, 0.0, opt, 31);
    new_values(p, 5);

    // The reference: whole values, room to spare, the preserved matrix.
    const ConversionCase plain{cc.transa, 1, false, false, 0};
    int no_dups = 0;
    Call ref = call(p, case_triplets(p, plain, no_dups), plain, 0);
    ASSERT_EQ(ref.info[0], codes::kSuccess);
    const ReadFactors fr = read_factors(ref.value(), ref.index(), ref.keep, ref.lvalue, ref.lindex, p.n);
    ASSERT_TRUE(fr.ok) << fr.error;
    EXPECT_LT(block_residual(fr, p.B), 1e-13 * p.n);

    int dups = 0;
    const mm::Triplets t = case_triplets(p, cc, dups);
    Call c = call(p, t, cc, cc.smallest ? smallest_lindex(p, t, cc) : 0);
    const int warnings = (cc.invalid > 0 ? 1 : 0) + (dups > 0 ? 2 : 0);
    ASSERT_EQ(c.info[0], warnings);
    ASSERT_TRUE(c.guards_intact());
    EXPECT_EQ(c.info[1], dups);
    EXPECT_EQ(c.info[2], cc.invalid);
    EXPECT_EQ(c.info[3], 0);
    const ReadFactors f = read_factors(c.value(), c.index(), c.keep, c.lvalue, c.lindex, p.n);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.nz, fr.nz);
    EXPECT_EQ(f.preserved, cc.job == 1 ? 1 : 0);
    // The halves add up to the whole values exactly: the same factors.
    EXPECT_EQ(f.L.a, fr.L.a);
    EXPECT_EQ(f.U.a, fr.U.a);
    if (cc.job != 1) return;

    // The preserved matrix is the factorized matrix M (M(row_order(k),
    // col_order(l)) = B(k, l)) in column form, without repeats, each column
    // in the order of the first occurrences in the triplet list compacted
    // as documented: scanning from the last triplet, an out-of-range one is
    // replaced by the last live one.
    ASSERT_EQ(static_cast<int>(f.pcolptr.size()), p.n + 1);
    Dense m(p.n);
    for (int l = 1; l <= p.n; ++l)
        for (int k = 1; k <= p.n; ++k) m(p.row_order[k - 1], p.col_order[l - 1]) = p.B(k, l);
    std::vector<std::vector<int>> first(p.n + 1);
    std::vector<std::vector<char>> seen(p.n + 1, std::vector<char>(p.n + 1, 0));
    auto valid = [&](std::int64_t k) { return t.row[k] >= 1 && t.row[k] <= p.n && t.col[k] >= 1 && t.col[k] <= p.n; };
    std::vector<std::int64_t> order(static_cast<std::size_t>(t.size()));
    for (std::int64_t k = 0; k < t.size(); ++k) order[k] = k;
    std::int64_t live = t.size();
    for (std::int64_t k = t.size() - 1; k >= 0; --k)
        if (!valid(order[k])) order[k] = order[--live];
    for (std::int64_t q = 0; q < live; ++q) {
        const std::int64_t k = order[q];
        int r = t.row[k], col = t.col[k];
        if (cc.transa) std::swap(r, col);
        if (!seen[col][r]) first[col].push_back(r);
        seen[col][r] = 1;
    }
    Dense stored(p.n);
    for (int col = 1; col <= p.n; ++col) {
        std::vector<int> rows;
        for (int q = f.pcolptr[col - 1]; q < f.pcolptr[col]; ++q) {
            rows.push_back(f.prow[q - 1]);
            stored(f.prow[q - 1], col) = f.pval[q - 1];
        }
        EXPECT_EQ(rows, first[col]) << "column " << col;
    }
    EXPECT_EQ(stored.a, m.a);
}

// Both orientations, the preserved and the consumed matrix, room to spare
// and the smallest INDEX, with and without repeated and out-of-range
// entries.
INSTANTIATE_TEST_SUITE_P(Cases, RefactorConversion,
                         ::testing::Values(ConversionCase{0, 1, false, false, 0}, ConversionCase{0, 1, false, true, 0},
                                           ConversionCase{1, 1, false, true, 3}, ConversionCase{0, 1, true, true, 2},
                                           ConversionCase{1, 1, true, false, 0}, ConversionCase{0, 0, false, true, 2},
                                           ConversionCase{1, 2, false, true, 0}, ConversionCase{1, 0, true, true, 1},
                                           ConversionCase{1, 1, false, false, 2},
                                           ConversionCase{0, 2, false, false, 3}));

// Nothing valid left: error -2 whatever the room, the kept words untouched.
TEST(RefactorConversionErrors, NoValidEntryLeft) {
    SimOptions opt;
    Problem p = random_problem({10}, 0.3, 0.0, opt, 8);
    mm::Triplets t;
    t.row = {0, 11, 3};
    t.col = {1, 2, 12};
    t.value = {1.0, 2.0, 3.0};
    for (int job : {0, 1}) {
        Call c = prepare(p, t, 0, 0, 0);
        const std::vector<std::int32_t> kept(c.index() + c.keep[3] - 1, c.index() + c.keep[4]);
        run(c, p.n, 3, job, 0);
        EXPECT_EQ(c.info[0], codes::kEntriesInvalid);
        EXPECT_EQ(c.info[2], 3);
        EXPECT_EQ(c.keep[3], 0);
        EXPECT_EQ(std::vector<std::int32_t>(c.index() + c.lindex - kept.size(), c.index() + c.lindex), kept);
        EXPECT_TRUE(c.guards_intact());
    }
}

}  // namespace
}  // namespace yb62::test::refactor
