// YB62BD's entry: argument and kept-data checks, the moved pattern, space
// requirements that lead to a successful retry, and damaged kept data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "output/output_units.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/refactor.h"
#include "support/captured_unit.h"
#include "tests/sparse_lu/test_refactor_fixture.h"

namespace codes = yb62::codes;

namespace yb62::test::refactor {
namespace {

Problem small_problem(std::uint64_t seed = 4) {
    SimOptions opt;
    opt.group = 2;
    opt.amalgamate = true;
    Problem p = random_problem({1, 14, 1, 9}, 0.2, 0.2, opt, seed);
    new_values(p, seed + 1);
    return p;
}

// Runs YB62BD on c with the messages of level `level` captured.
std::string run_printing(Call& c, int n, int ne, int job, int level = 2) {
    c.icntl[0] = c.icntl[1] = 48;
    c.icntl[2] = level;
    // A file of its own: the tests of this program run in parallel.
    yb62::test::CapturedUnit unit(48);
    run(c, n, ne, job, 0);
    return unit.text();
}

std::vector<std::int32_t> kept_of(Call& c) {
    return std::vector<std::int32_t>(c.index() + c.keep[3] - 1, c.index() + c.keep[4]);
}

bool keep_zero(const Call& c) {
    for (int k = 0; k < 5; ++k)
        if (c.keep[k] != 0) return false;
    return true;
}

TEST(RefactorEntry, ArgumentErrorsInOrder) {
    const Problem p = small_problem();
    const mm::Triplets t = triplets(p);
    const int ne = static_cast<int>(t.size());
    {
        Call c = prepare(p, t);
        EXPECT_EQ(run_printing(c, 0, ne, 0), " YB62BD: N less than one.\n");
        EXPECT_EQ(c.info[0], codes::kOrderTooSmall);
        EXPECT_TRUE(keep_zero(c));
    }
    {
        Call c = prepare(p, t);
        EXPECT_EQ(run_printing(c, p.n, 0, 0), " YB62BD: NE less than one.\n");
        EXPECT_EQ(c.info[0], codes::kEntriesInvalid);
        EXPECT_EQ(c.info[4], 0);  // INFO(5) = NE
    }
    {
        Call c = prepare(p, t);
        for (int k = 0; k < 5; ++k) c.keep[k] = 0;
        EXPECT_EQ(run_printing(c, p.n, ne, 0), " YB62BD: LU factors uncomputed or corrupted.\n");
        EXPECT_EQ(c.info[0], codes::kFactorsInvalid);
    }
    {
        // The order stored with the pattern differs from N.
        Call c = prepare(p, t);
        run(c, p.n - 1, ne, 0, 0);
        EXPECT_EQ(c.info[0], codes::kFactorsInvalid);
        EXPECT_TRUE(keep_zero(c));
        EXPECT_TRUE(c.guards_intact());
    }
    {
        // KEEP(5) beyond LINDEX.
        Call c = prepare(p, t);
        c.keep[4] = c.lindex + 1;
        run(c, p.n, ne, 0, 0);
        EXPECT_EQ(c.info[0], codes::kFactorsInvalid);
    }
}

TEST(RefactorEntry, NeLimitIsHalfOfKeep4) {
    const Problem p = small_problem();
    const mm::Triplets t = triplets(p);
    for (const int odd : {0, 1}) {
        // A KEEP(4) of the chosen parity: INDEX just long enough for the
        // entries to reach it.
        Call probe = prepare(p, t);
        const int words = probe.keep[4] - probe.keep[3] + 1;
        const int k4 = 2 * static_cast<int>(t.size()) + 40 + odd;
        Call c = prepare(p, t, k4 + words - 1);
        ASSERT_EQ(c.keep[3], k4);
        const std::vector<std::int32_t> before = kept_of(c);
        // 2 NE = KEEP(4) (or one less) passes this check; the call then
        // stops for lack of integer space with the kept words untouched.
        const int ne_ok = k4 / 2;
        run(c, p.n, ne_ok, 0, 0);
        EXPECT_EQ(c.info[0], codes::kIndexShort) << "KEEP(4) " << k4;
        c.keep[3] = k4;
        c.keep[4] = c.lindex;
        EXPECT_EQ(kept_of(c), before);
        const std::string text = run_printing(c, p.n, ne_ok + 1, 0, 1);
        EXPECT_EQ(c.info[0], codes::kEntriesInvalid);
        char expect[96];
        std::snprintf(expect, sizeof expect, " YB62BD: NE too large.  Must be less than %12d\n", k4 / 2);
        EXPECT_EQ(text, expect);
    }
}

TEST(RefactorEntry, LongerIndexMovesThePattern) {
    const Problem p = small_problem();
    const mm::Triplets t = triplets(p);
    const int ne = static_cast<int>(t.size());
    Call a = prepare(p, t);
    run(a, p.n, ne, 1, 0);
    ASSERT_EQ(a.info[0], codes::kSuccess);
    const ReadFactors fa = read_factors(a.value(), a.index(), a.keep, a.lvalue, a.lindex, p.n);
    ASSERT_TRUE(fa.ok) << fa.error;

    // The same kept words at the same place of an INDEX 5000 words longer.
    Call b = prepare(p, t);
    const std::vector<std::int32_t> kept = kept_of(b);
    const int k4 = b.keep[3];
    b.lindex += 5000;
    b.ibuf.resize(b.ibuf.size() + 5000, Call::kIntGuard);
    std::fill(b.index() + b.lindex - 5000, b.index() + b.lindex, -77);
    std::copy(kept.begin(), kept.end(), b.index() + k4 - 1);
    run(b, p.n, ne, 1, 0);
    ASSERT_EQ(b.info[0], codes::kSuccess);
    EXPECT_TRUE(b.guards_intact());
    EXPECT_EQ(b.keep[4], b.lindex);
    EXPECT_EQ(b.keep[3], k4 + 5000);
    const ReadFactors fb = read_factors(b.value(), b.index(), b.keep, b.lvalue, b.lindex, p.n);
    ASSERT_TRUE(fb.ok) << fb.error;
    EXPECT_EQ(fb.L.a, fa.L.a);
    EXPECT_EQ(fb.U.a, fa.U.a);
    EXPECT_EQ(fb.off.a, fa.off.a);
}

// A shortage reports a need above the length given; the retry with that
// need and the kept words put back gets further, and the arrays grown this
// way finally suffice.
TEST(RefactorEntry, ShortageReportsWhatTheRetryNeeds) {
    SimOptions opt;
    opt.group = 3;
    opt.amalgamate = true;
    Problem p = random_problem({1, 40, 1, 12}, 0.25, 0.2, opt, 9);
    new_values(p, 10);
    const mm::Triplets t = triplets(p);
    const int ne = static_cast<int>(t.size());
    for (const int job : {0, 1}) {
        Call big = prepare(p, t);
        const std::vector<std::int32_t> kept = kept_of(big);
        std::int32_t lindex = static_cast<std::int32_t>(kept.size()) + 2 * ne;
        std::int32_t lvalue = 2 * ne;
        int calls = 0, last = 0;
        bool saw_int = false, saw_real = false;
        for (; calls < 40; ++calls) {
            Call c = prepare(p, t, lindex, lvalue);
            run(c, p.n, ne, job, 0);
            EXPECT_TRUE(c.guards_intact());
            last = c.info[0];
            if (last >= 0) break;
            ASSERT_TRUE(last == codes::kIndexShort || last == codes::kValueShort || last == codes::kWorkspaceShort)
                << last;
            EXPECT_TRUE(keep_zero(c));
            if (last != codes::kValueShort) {
                saw_int = true;
                EXPECT_GT(c.info[21], lindex);
                EXPECT_LE(c.info[18], lindex);
                lindex = c.info[21];
            }
            if (last != codes::kIndexShort) {
                saw_real = true;
                EXPECT_GT(c.info[22], lvalue);
                EXPECT_LE(c.info[19], lvalue);
                lvalue = c.info[22];
            }
        }
        EXPECT_EQ(last, codes::kSuccess) << "job " << job;
        EXPECT_TRUE(saw_int);
        EXPECT_TRUE(saw_real);
        Call c = prepare(p, t, lindex, lvalue);
        run(c, p.n, ne, job, 0);
        ASSERT_EQ(c.info[0], codes::kSuccess);
        const ReadFactors f = read_factors(c.value(), c.index(), c.keep, c.lvalue, c.lindex, p.n);
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_LT(block_residual(f, p.B), 1e-13 * p.n);
    }
}

TEST(RefactorEntry, BothShortPrintsBothTexts) {
    const Problem p = small_problem();
    const mm::Triplets t = triplets(p);
    const int ne = static_cast<int>(t.size());
    Call probe = prepare(p, t);
    const int words = probe.keep[4] - probe.keep[3] + 1;
    Call c = prepare(p, t, words + 3 * ne, ne);
    const std::string text = run_printing(c, p.n, ne, 0, 1);
    EXPECT_EQ(c.info[0], codes::kWorkspaceShort);
    EXPECT_NE(text.find(" YB62BD: LINDEX too small.  Must be greater than "), std::string::npos) << text;
    EXPECT_NE(text.find(" YB62BD: LVALUE too small.  Must be greater than "), std::string::npos) << text;
    EXPECT_EQ(c.info[22], 2 * ne);
}

// Damaged kept words: -7 or a result, never an access outside the arrays
// (the sanitizer build checks every access) and never a write beyond them.
TEST(RefactorEntry, DamagedPatternNeverEscapesTheArrays) {
    const Problem p = small_problem(12);
    const mm::Triplets t = triplets(p);
    const int ne = static_cast<int>(t.size());
    std::mt19937_64 rng(77);
    int rejected = 0, finished = 0;
    const int trials = 400;
    for (int trial = 0; trial < trials; ++trial) {
        Call c = prepare(p, t);
        const int k4 = c.keep[3], k5 = c.keep[4];
        const int hits = 1 + static_cast<int>(rng() % 4);
        for (int h = 0; h < hits; ++h) {
            const int pos = k4 + static_cast<int>(rng() % (k5 - k4 + 1));
            std::int32_t v;
            switch (rng() % 4) {
                case 0: v = static_cast<std::int32_t>(rng() % 40) - 5; break;
                case 1: v = c.index()[pos - 1] + (rng() % 2 ? 1 : -1); break;
                case 2: v = static_cast<std::int32_t>(rng()); break;
                default: v = -c.index()[pos - 1]; break;
            }
            c.index()[pos - 1] = v;
        }
        run(c, p.n, ne, static_cast<int>(trial % 2), 0);
        ASSERT_TRUE(c.guards_intact()) << "trial " << trial;
        if (c.info[0] == codes::kFactorsInvalid) ++rejected;
        if (c.info[0] >= 0) ++finished;
        EXPECT_TRUE(c.info[0] >= 0 || c.info[0] == codes::kFactorsInvalid || c.info[0] == codes::kZeroPivot ||
                    c.info[0] == codes::kIndexShort || c.info[0] == codes::kValueShort ||
                    c.info[0] == codes::kWorkspaceShort)
            << c.info[0];
    }
    EXPECT_GT(rejected, trials / 4);
    EXPECT_GT(finished, 0);
}

// The kept words of one matrix with the entries of another of the same
// order: -7, or a clean result with the foreign entries dropped.
TEST(RefactorEntry, PatternOfAnotherMatrix) {
    for (std::uint64_t seed = 30; seed < 40; ++seed) {
        const Problem a = small_problem(seed);
        SimOptions opt;
        Problem b = random_problem({a.n}, 0.15, 0.0, opt, seed * 3);
        new_values(b, seed);
        const mm::Triplets tb = triplets(b);
        Call c = prepare(a, tb);
        run(c, a.n, static_cast<int>(tb.size()), static_cast<int>(seed % 2), 0);
        EXPECT_TRUE(c.guards_intact());
        EXPECT_TRUE(c.info[0] == codes::kFactorsInvalid || c.info[0] == codes::kZeroPivot || c.info[0] >= 0)
            << c.info[0];
        if (c.info[0] >= 0) {
            EXPECT_GT(c.info[3], 0);  // entries outside the kept pattern dropped
            const ReadFactors f = read_factors(c.value(), c.index(), c.keep, c.lvalue, c.lindex, a.n);
            EXPECT_TRUE(f.ok) << f.error;
        }
    }
}

// The marks are cleared four at a time with an overlapping last group: every
// length around the group size, from any start, gives |x| exactly there and
// touches nothing beside it.
TEST(ClearSigns, EveryLengthAndStartGivesTheMagnitudesOnly) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<std::int32_t> pick(-1000000, 1000000);
    for (int start = 0; start < 4; ++start) {
        for (int len = 0; len <= 13; ++len) {
            std::vector<std::int32_t> w(len + 8);
            for (auto& x : w) x = pick(gen);
            const std::vector<std::int32_t> before = w;
            yb62::clear_signs(w.data() + start, len);
            for (int k = 0; k < static_cast<int>(w.size()); ++k) {
                const bool inside = k >= start && k < start + len;
                EXPECT_EQ(w[k], inside ? std::abs(before[k]) : before[k]) << "start " << start << " len " << len;
            }
        }
    }
}

}  // namespace
}  // namespace yb62::test::refactor
