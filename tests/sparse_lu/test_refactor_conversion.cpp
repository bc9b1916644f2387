// YB62BD's conversion of the new triplets on a matrix of one block: with
// room to spare the arrowhead list sizes are counted while duplicates are
// summed and (JOB = 1) the column form is distributed straight into the
// place of the preserved matrix; in the smallest INDEX that works the plain
// conversion may run instead.  Either way the factors must reconstruct the
// matrix, the preserved copy must hold it exactly, duplicates split into
// halves must give the factors of the whole values bit for bit, and
// out-of-range entries must only be counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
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
    const SimOptions opt{.group = 2, .amalgamate = true};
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

// Matrices in several diagonal blocks, singletons among them: the
// off-diagonal row counts are taken while the arrowheads are counted (the
// blocks' columns walked), and the off-diagonal part is stored by its
// filling pass alone, unless an entry lies below the blocks, the messages
// per entry are asked for or the block work reaches the counts.
struct MultiBlockCase {
    std::vector<int> orders;  // block orders
    int transa;
    int job;
    int space;       // 0: room to spare, 1: the smallest INDEX, 2: every INDEX from the smallest up
    bool split;      // every third entry as two halves
    int invalid;     // out-of-range triplets
    int below;       // entries below the blocks, one per block boundary at most
    bool per_entry;  // ICNTL(3) = 3 with a message unit
};

// The off-diagonal part as stored: rows by pivot position, column
// positions strictly increasing within each row and lying in later blocks.
::testing::AssertionResult off_diagonal_rows_ordered(Call& c, const Problem& p) {
    const std::int32_t* idx = c.index();
    const std::int64_t k5 = c.keep[4], k3 = c.keep[2];
    const int n = p.n, nblks = static_cast<int>(p.bs.size()) - 1;
    const TrailingRegions top = trailing_regions(k5, n, nblks);
    const int nz = idx[other_data_position(k5, other_data::kNePrime) - 1];
    const bool preserved = idx[other_data_position(k5, other_data::kPreserved) - 1] != 0;
    const std::int64_t ci = k3 + (preserved ? n + 1 + nz : 0);
    std::vector<int> block_of(n + 1);
    for (int b = 0; b < nblks; ++b)
        for (int k = p.bs[b]; k < p.bs[b + 1]; ++k) block_of[k] = b;
    for (int k = 1; k <= n; ++k) {
        int last = 0;
        for (std::int64_t q = idx[top.offdiag_rowptr + k - 2]; q < idx[top.offdiag_rowptr + k - 1]; ++q) {
            const int col = idx[ci + q - 2];
            if (col <= last || col > n || block_of[col] <= block_of[k])
                return ::testing::AssertionFailure() << "row " << k << " column " << col << " after " << last;
            last = col;
        }
    }
    return ::testing::AssertionSuccess();
}

class RefactorMultiBlock : public ::testing::TestWithParam<MultiBlockCase> {};

TEST_P(RefactorMultiBlock, FactorsAndOffDiagonalPartMatchTheSummedEntries) {
    const MultiBlockCase mc = GetParam();
    const SimOptions opt{.group = 2, .amalgamate = true};
    Problem p = random_problem(mc.orders, 0.3, 0.25, opt, 47);
    new_values(p, 9);
    const int n = p.n, nblks = static_cast<int>(mc.orders.size());
    const ConversionCase as_case{mc.transa, mc.job, false, mc.split, mc.invalid};

    // The reference: whole values, room to spare, the preserved matrix.
    const ConversionCase plain{mc.transa, 1, false, false, 0};
    int no_dups = 0;
    Call ref = call(p, case_triplets(p, plain, no_dups), plain, 0);
    ASSERT_EQ(ref.info[0], codes::kSuccess);
    const ReadFactors fr = read_factors(ref.value(), ref.index(), ref.keep, ref.lvalue, ref.lindex, n);
    ASSERT_TRUE(fr.ok) << fr.error;
    EXPECT_LT(block_residual(fr, p.B), 1e-13 * n);
    // The part above the blocks is B's, value for value.
    Dense above(n);
    int nzoff = 0;
    for (int b = 0; b < nblks; ++b)
        for (int k = p.bs[b]; k < p.bs[b + 1]; ++k)
            for (int l = p.bs[b + 1]; l <= n; ++l)
                if (p.S[k][l]) {
                    above(k, l) = p.B(k, l);
                    ++nzoff;
                }
    ASSERT_GT(nzoff, 0);
    EXPECT_EQ(fr.off.a, above.a);
    EXPECT_EQ(ref.info[6], nzoff);

    int dups = 0;
    mm::Triplets t = case_triplets(p, as_case, dups);
    // Entries below the blocks: row in the next block, column in this one,
    // from the last block boundary back.
    int below = 0;
    for (int b = nblks - 2; b >= 0 && below < mc.below; --b) {
        int r = p.row_order[p.bs[b + 1] - 1], col = p.col_order[p.bs[b] - 1];
        if (mc.transa) std::swap(r, col);
        const std::size_t at = (b + 1) * t.value.size() / (nblks + 1);
        t.row.insert(t.row.begin() + static_cast<std::ptrdiff_t>(at), r);
        t.col.insert(t.col.begin() + static_cast<std::ptrdiff_t>(at), col);
        t.value.insert(t.value.begin() + static_cast<std::ptrdiff_t>(at), 50.0 + b);
        ++below;
    }
    ASSERT_EQ(below, mc.below);
    const int ne = static_cast<int>(t.size());
    std::string printed;  // the messages of the last call, with per_entry
    auto one = [&](std::int32_t lindex) {
        Call c = prepare(p, t, lindex, 0, mc.transa);
        if (!mc.per_entry) {
            run(c, n, ne, mc.job, mc.transa);
            return c;
        }
        c.icntl[0] = c.icntl[1] = 6;
        c.icntl[2] = 3;
        ::testing::internal::CaptureStdout();
        run(c, n, ne, mc.job, mc.transa);
        printed = ::testing::internal::GetCapturedStdout();
        return c;
    };
    auto occurrences = [](const std::string& text, const std::string& what) {
        int count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    };
    std::int32_t smallest = 0;
    if (mc.space > 0) {
        std::int32_t hi = prepare(p, t, 0, 0, mc.transa).lindex, lo = 1;
        while (hi - lo > 1) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            (one(mid).info[0] >= 0 ? hi : lo) = mid;
        }
        smallest = hi;
    }
    std::vector<std::int32_t> lengths{smallest};
    if (mc.space == 2)
        for (std::int32_t li = smallest + 1; li <= smallest + 4 * n + 8; ++li) lengths.push_back(li);
    const int warnings = (mc.invalid + below > 0 ? 1 : 0) + (dups > 0 ? 2 : 0);
    for (const std::int32_t lindex : lengths) {
        SCOPED_TRACE(::testing::Message() << "LINDEX " << lindex);
        Call c = one(lindex);
        ASSERT_EQ(c.info[0], warnings);
        ASSERT_TRUE(c.guards_intact());
        EXPECT_EQ(c.info[1], dups);
        EXPECT_EQ(c.info[2], mc.invalid);
        EXPECT_EQ(c.info[3], below);
        EXPECT_EQ(c.info[6], nzoff);
        if (mc.per_entry) {
            EXPECT_EQ(occurrences(printed, " YB62BD: invalid entry (below diagonal blocks):\n"), below) << printed;
            EXPECT_EQ(occurrences(printed, " YB62BD: duplicate entry summed:\n"), dups);
        }
        const ReadFactors f = read_factors(c.value(), c.index(), c.keep, c.lvalue, c.lindex, n);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.preserved, mc.job == 1 ? 1 : 0);
        EXPECT_EQ(f.L.a, fr.L.a);
        EXPECT_EQ(f.U.a, fr.U.a);
        EXPECT_EQ(f.off.a, above.a);
        EXPECT_TRUE(off_diagonal_rows_ordered(c, p));
        if (mc.job != 1) continue;
        // The preserved matrix holds every entry in range, summed, those
        // below the blocks included.
        Dense m(n), stored(n);
        for (std::size_t k = 0; k < t.value.size(); ++k) {
            int r = t.row[k], col = t.col[k];
            if (r < 1 || r > n || col < 1 || col > n) continue;
            if (mc.transa) std::swap(r, col);
            m(r, col) += t.value[k];
        }
        for (int col = 1; col <= n; ++col)
            for (int q = f.pcolptr[col - 1]; q < f.pcolptr[col]; ++q) stored(f.prow[q - 1], col) += f.pval[q - 1];
        EXPECT_EQ(stored.a, m.a);
        EXPECT_EQ(f.nz, static_cast<int>(f.prow.size()));
    }
}

// Singletons only, singletons around larger blocks, both orientations,
// both jobs, room to spare, the smallest INDEX and every INDEX up from it,
// with repeats, out-of-range entries, entries below the blocks and the
// messages per entry.
const std::vector<int> kMixed{1, 5, 1, 1, 7, 1, 6, 1};
const std::vector<int> kSingletons(12, 1);
INSTANTIATE_TEST_SUITE_P(
    Cases, RefactorMultiBlock,
    ::testing::Values(
        MultiBlockCase{kMixed, 0, 1, 0, false, 0, 0, false}, MultiBlockCase{kMixed, 1, 1, 0, true, 2, 0, false},
        MultiBlockCase{kMixed, 0, 0, 0, true, 0, 0, false}, MultiBlockCase{kMixed, 1, 0, 0, false, 1, 0, false},
        MultiBlockCase{kSingletons, 0, 1, 0, true, 0, 0, false},
        MultiBlockCase{kSingletons, 1, 0, 0, false, 0, 0, false}, MultiBlockCase{kMixed, 0, 1, 0, false, 0, 3, false},
        MultiBlockCase{kMixed, 1, 0, 0, true, 0, 2, false}, MultiBlockCase{kSingletons, 0, 1, 0, false, 0, 2, false},
        MultiBlockCase{kMixed, 0, 1, 0, true, 1, 2, true}, MultiBlockCase{kMixed, 1, 0, 0, true, 0, 0, true},
        MultiBlockCase{kMixed, 0, 1, 2, true, 0, 0, false}, MultiBlockCase{kMixed, 1, 0, 2, false, 2, 0, false},
        MultiBlockCase{kSingletons, 0, 1, 2, false, 0, 0, false},
        MultiBlockCase{kSingletons, 1, 0, 1, true, 0, 1, false}, MultiBlockCase{kMixed, 1, 1, 1, false, 0, 1, false},
        MultiBlockCase{kMixed, 0, 0, 1, true, 0, 0, true}, MultiBlockCase{kMixed, 1, 0, 0, false, 1, 2, true}));

// The counted passes against the usual ones, which the messages per entry
// select (printed on a unit nothing is connected to): for every INDEX
// length from the triplets alone up to room to spare, and every VALUE
// length likewise, the same status, statistics and workspace figures, and
// when the call succeeds the same factors word for word.
struct PathCase {
    std::vector<int> orders;
    double density;     // inside the blocks
    double offdensity;  // above them
    int transa;
    int job;
    bool split;
    int below;
    int drop = 0;  // 1: the first pivot's diagonal entry left out, 2: the second pivot's whole row
    int invalid = 0;
    // The kept words those of a successful call on the whole triplets (so
    // with the off-diagonal row pointers of the pattern, which a preserved
    // matrix of singletons is placed by), the first two pivots' diagonal
    // entries given as 0 and -0 with `zeros`.
    bool again = false;
    bool zeros = false;
    // The row pointers among those kept words damaged: 1, one far beyond
    // the last slot; 2, two neighbours swapped; 3, the first not 1.
    int damage = 0;
    // The successful call without the first pivot row's entries outside its
    // diagonal entry, so that the off-diagonal part now has more entries.
    bool fewer_first = false;
};

class RefactorMultiBlockPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RefactorMultiBlockPaths, CountedPassesMatchTheUsualOnesAtEveryLength) {
    const PathCase pc = GetParam();
    const SimOptions opt{.group = 2, .amalgamate = true};
    Problem p = random_problem(pc.orders, pc.density, pc.offdensity, opt, 53);
    new_values(p, 4);
    const int n = p.n, nblks = static_cast<int>(pc.orders.size());
    int dups = 0;
    mm::Triplets t = case_triplets(p, ConversionCase{pc.transa, pc.job, false, pc.split, pc.invalid}, dups);
    std::vector<std::int32_t> kept_words;  // with `again`
    if (pc.again) {
        mm::Triplets whole = triplets(p, pc.transa != 0);
        if (pc.fewer_first) {
            mm::Triplets kept_entries;
            for (std::size_t q = 0; q < whole.value.size(); ++q) {
                const int tr = pc.transa ? whole.col[q] : whole.row[q], tc = pc.transa ? whole.row[q] : whole.col[q];
                if (tr == p.row_order[0] && tc != p.col_order[0]) continue;
                kept_entries.row.push_back(whole.row[q]);
                kept_entries.col.push_back(whole.col[q]);
                kept_entries.value.push_back(whole.value[q]);
            }
            kept_entries.rows = kept_entries.cols = n;
            ASSERT_LT(kept_entries.size(), whole.size());
            whole = kept_entries;
        }
        Call first = prepare(p, whole, 0, 0, pc.transa);
        run(first, n, static_cast<int>(whole.size()), 1, pc.transa);
        ASSERT_GE(first.info[0], 0);
        kept_words.assign(first.index() + first.keep[3] - 1, first.index() + first.keep[4]);
        const TrailingRegions top =
            trailing_regions(static_cast<std::int64_t>(kept_words.size()), n, nblks);  // positions from 1
        std::int32_t* const orp = kept_words.data() + (top.offdiag_rowptr - 1);
        ASSERT_EQ(orp[0], 1);
        if (pc.damage == 1) orp[n / 2] = 1 << 30;
        if (pc.damage == 2) std::swap(orp[3], orp[5]);
        if (pc.damage == 3) orp[0] = 2;
    }
    if (pc.zeros)
        for (std::size_t q = 0; q < t.value.size(); ++q)
            for (int k = 1; k <= 2; ++k) {
                const int tr = pc.transa ? t.col[q] : t.row[q], tc = pc.transa ? t.row[q] : t.col[q];
                if (tr == p.row_order[k - 1] && tc == p.col_order[k - 1]) t.value[q] = k == 1 ? 0.0 : -0.0;
            }
    for (int b = nblks - 2, added = 0; b >= 0 && added < pc.below; --b, ++added) {
        int r = p.row_order[p.bs[b + 1] - 1], col = p.col_order[p.bs[b] - 1];
        if (pc.transa) std::swap(r, col);
        t.row.push_back(r);
        t.col.push_back(col);
        t.value.push_back(9.0 + b);
    }
    if (pc.drop > 0) {
        const int k = pc.drop == 1 ? 1 : 2, r = p.row_order[k - 1], col = p.col_order[k - 1];
        mm::Triplets kept_entries;
        for (std::size_t q = 0; q < t.value.size(); ++q) {
            const int tr = pc.transa ? t.col[q] : t.row[q], tc = pc.transa ? t.row[q] : t.col[q];
            if (tr == r && (pc.drop == 2 || tc == col)) continue;
            kept_entries.row.push_back(t.row[q]);
            kept_entries.col.push_back(t.col[q]);
            kept_entries.value.push_back(t.value[q]);
        }
        kept_entries.rows = kept_entries.cols = n;
        ASSERT_LT(kept_entries.size(), t.size());
        t = kept_entries;
    }
    const int ne = static_cast<int>(t.size());
    auto fresh = [&](std::int32_t lindex, std::int32_t lvalue) {
        return pc.again ? prepare_kept(p, t, kept_words, lindex, lvalue) : prepare(p, t, lindex, lvalue, pc.transa);
    };
    const Call roomy = fresh(0, 0);
    const std::int32_t kept = roomy.lindex - roomy.keep[3] + 1;
    auto one = [&](std::int32_t lindex, std::int32_t lvalue, bool usual) {
        Call c = fresh(lindex, lvalue);
        if (usual) {
            c.icntl[0] = c.icntl[1] = 1;
            c.icntl[2] = 3;
        }
        run(c, n, ne, pc.job, pc.transa);
        return c;
    };
    auto same = [&](std::int32_t lindex, std::int32_t lvalue) {
        SCOPED_TRACE(::testing::Message() << "LINDEX " << lindex << " LVALUE " << lvalue);
        Call a = one(lindex, lvalue, false), u = one(lindex, lvalue, true);
        ASSERT_TRUE(a.guards_intact());
        for (int k = 0; k < 23; ++k) ASSERT_EQ(a.info[k], u.info[k]) << "INFO(" << k + 1 << ")";
        for (int k = 0; k < 6; ++k) ASSERT_EQ(a.rinfo[k], u.rinfo[k]) << "RINFO(" << k + 1 << ")";
        for (int k = 0; k < 5; ++k) ASSERT_EQ(a.keep[k], u.keep[k]) << "KEEP(" << k + 1 << ")";
        if (a.info[0] < 0) return;
        ASSERT_TRUE(std::equal(a.index() + a.keep[2] - 1, a.index() + a.keep[4], u.index() + u.keep[2] - 1));
        ASSERT_TRUE(std::equal(a.value() + a.keep[0] - 1, a.value() + a.keep[1], u.value() + u.keep[0] - 1));
    };
    int successes = 0;
    for (std::int32_t li = kept + 2 * ne; li <= roomy.lindex; ++li) {
        same(li, roomy.lvalue);
        successes += one(li, roomy.lvalue, false).info[0] >= 0;
    }
    EXPECT_GT(successes, 0);
    for (std::int32_t lv = ne; lv <= 4 * ne + 8 * n; ++lv) same(roomy.lindex, lv);
}

// A block much larger than the rest, whose work reaches the top of INDEX
// when it is short (sparse, so that the work outgrows the triplets),
// singletons around small blocks, singletons with so few entries above
// them that the row counts of a consumed matrix find no room, and
// singletons alone (a diagonal matrix included) with a diagonal entry or a
// whole row left out, so that the sizes counted for the preserved matrix's
// rows are one short or nothing.
const std::vector<int> kOneLarge{1, 30, 1, 2, 1};
const std::vector<int> kSparseLarge{1, 1, 60, 1, 2};
INSTANTIATE_TEST_SUITE_P(
    Cases, RefactorMultiBlockPaths,
    ::testing::Values(
        PathCase{kOneLarge, 0.35, 0.2, 0, 1, false, 0}, PathCase{kOneLarge, 0.35, 0.2, 1, 0, true, 0},
        PathCase{kSparseLarge, 0.03, 0.2, 0, 1, false, 0}, PathCase{kSparseLarge, 0.03, 0.2, 1, 1, true, 0},
        PathCase{kSparseLarge, 0.03, 0.2, 0, 0, true, 0}, PathCase{kSparseLarge, 0.03, 0.2, 1, 0, false, 2},
        PathCase{kMixed, 0.35, 0.2, 0, 1, true, 1}, PathCase{kMixed, 0.35, 0.2, 1, 0, false, 1},
        PathCase{kSingletons, 0.35, 0.2, 1, 1, false, 0}, PathCase{kSingletons, 0.35, 0.2, 0, 0, true, 1},
        PathCase{kSingletons, 0.35, 0.04, 0, 0, false, 0}, PathCase{kSingletons, 0.35, 0.04, 1, 1, false, 0},
        PathCase{kSingletons, 0.35, 0.3, 0, 1, true, 0, 1}, PathCase{kSingletons, 0.35, 0.3, 1, 1, false, 0, 2},
        PathCase{kSingletons, 0.35, 0.3, 0, 1, false, 1, 1}, PathCase{kSingletons, 0.35, 0.0, 1, 1, false, 0}));

// Singletons only after a successful call, the preserved matrix placed as
// the repeats are looked for: both orientations, a diagonal matrix, zero
// pivots, and what the placement must give up on (repeats, out-of-range
// entries, entries below the blocks, a diagonal entry or a whole row left
// out, damaged row pointers), every INDEX and VALUE length; and larger
// blocks after a successful call, whose off-diagonal part is placed as the
// blocks' columns are walked and whose preserved matrix is distributed into
// its final place, with the same things to give up on, a block whose work
// reaches the top of INDEX and an off-diagonal part larger than the last.
INSTANTIATE_TEST_SUITE_P(Again, RefactorMultiBlockPaths,
                         ::testing::Values(PathCase{kSingletons, 0.35, 0.3, 0, 1, false, 0, 0, 0, true},
                                           PathCase{kSingletons, 0.35, 0.3, 1, 1, false, 0, 0, 0, true},
                                           PathCase{kSingletons, 0.35, 0.0, 0, 1, false, 0, 0, 0, true},
                                           PathCase{kSingletons, 0.35, 0.3, 1, 1, false, 0, 0, 0, true, true},
                                           PathCase{kSingletons, 0.35, 0.3, 0, 1, true, 0, 0, 0, true},
                                           PathCase{kSingletons, 0.35, 0.3, 1, 1, false, 0, 0, 2, true},
                                           PathCase{kSingletons, 0.35, 0.3, 0, 1, false, 1, 0, 0, true},
                                           PathCase{kSingletons, 0.35, 0.3, 1, 1, false, 0, 1, 0, true},
                                           PathCase{kSingletons, 0.35, 0.3, 0, 1, false, 0, 2, 0, true},
                                           PathCase{kSingletons, 0.35, 0.3, 0, 0, false, 0, 0, 0, true},
                                           PathCase{kSingletons, 0.35, 0.3, 0, 1, false, 0, 0, 0, true, false, 1},
                                           PathCase{kSingletons, 0.35, 0.3, 1, 1, false, 0, 0, 0, true, false, 2},
                                           PathCase{kSingletons, 0.35, 0.3, 0, 1, false, 0, 0, 0, true, true, 3},
                                           PathCase{kMixed, 0.35, 0.2, 0, 1, false, 0, 0, 0, true},
                                           PathCase{kMixed, 0.35, 0.2, 1, 1, true, 0, 0, 1, true},
                                           PathCase{kMixed, 0.35, 0.2, 0, 1, false, 1, 0, 0, true},
                                           PathCase{kMixed, 0.35, 0.2, 1, 1, false, 0, 1, 0, true},
                                           PathCase{kMixed, 0.35, 0.2, 0, 1, false, 0, 0, 0, true, false, 1},
                                           PathCase{kMixed, 0.35, 0.2, 1, 1, false, 0, 0, 0, true, false, 2},
                                           PathCase{kSparseLarge, 0.03, 0.2, 0, 1, false, 0, 0, 0, true},
                                           PathCase{kMixed, 0.35, 0.2, 0, 1, false, 0, 0, 0, true, false, 0, true},
                                           PathCase{kMixed, 0.35, 0.2, 1, 1, true, 0, 0, 0, true, false, 0, true},
                                           PathCase{kSparseLarge, 0.03, 0.2, 1, 1, true, 1, 0, 0, true},
                                           PathCase{kOneLarge, 0.35, 0.2, 1, 1, true, 0, 0, 0, true}));

// Nothing valid left: error -2 whatever the room, the kept words untouched,
// for one block and for singletons only (whose preserved matrix would be
// placed as it is distributed), with fewer and with more triplets than N.
TEST(RefactorConversionErrors, NoValidEntryLeft) {
    struct Case {
        std::vector<int> orders;
        mm::Triplets t;
    };
    mm::Triplets three, eleven;
    three.row = {0, 11, 3};
    three.col = {1, 2, 12};
    three.value = {1.0, 2.0, 3.0};
    eleven.row = {0, 11, 3, 4, 5, 6, 7, 8, 9, 10, 2};
    eleven.col = {1, 2, 12, 0, 0, 0, 0, 0, 0, 0, -1};
    eleven.value = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0};
    const std::vector<Case> cases{{{10}, three}, {{10}, eleven}, {std::vector<int>(10, 1), eleven}};
    SimOptions opt;
    for (const Case& k : cases)
        for (int job : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << k.orders.size() << " blocks, NE " << k.t.size() << ", JOB " << job);
            Problem p = random_problem(k.orders, 0.3, 0.3, opt, 8);
            Call c = prepare(p, k.t, 0, 0, 0);
            const std::vector<std::int32_t> kept(c.index() + c.keep[3] - 1, c.index() + c.keep[4]);
            run(c, p.n, static_cast<int>(k.t.size()), job, 0);
            EXPECT_EQ(c.info[0], codes::kEntriesInvalid);
            EXPECT_EQ(c.info[2], static_cast<int>(k.t.size()));
            EXPECT_EQ(c.keep[3], 0);
            EXPECT_EQ(std::vector<std::int32_t>(c.index() + c.lindex - kept.size(), c.index() + c.lindex), kept);
            EXPECT_TRUE(c.guards_intact());
        }
}

}  // namespace
}  // namespace yb62::test::refactor
