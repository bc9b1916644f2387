// The copies the refactorization path puts back before a retry: after an
// enlargement the new INDEX holds neither the triplets nor the kept
// pattern, and a failed call may have rewritten part of the pattern.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "plugin/refactor_copies.h"

namespace {

using yb62::IVec;
using yb62::RVec;

// INDEX of 100 words: triplets in 1..2NE (NE = 10), a pattern in 60..90,
// free words elsewhere; VALUE of 30 reals with the 10 values first.
struct Workspace {
    std::vector<int32_t> index = std::vector<int32_t>(100, 0);
    std::vector<double> value = std::vector<double>(30, 0.0);
    std::vector<int32_t> keep = std::vector<int32_t>(20, 0);
    Workspace() {
        std::iota(index.begin(), index.begin() + 20, 1001);
        std::iota(index.begin() + 59, index.begin() + 90, 5001);  // INDEX(60..90)
        std::iota(value.begin(), value.begin() + 10, 0.5);
        for (int k = 0; k < 20; ++k) keep[k] = 100 + k;
        keep[3] = 60;  // KEEP(4)
        keep[4] = 90;  // KEEP(5)
    }
    IVec I() { return IVec(index.data(), static_cast<int64_t>(index.size())); }
    RVec V() { return RVec(value.data(), static_cast<int64_t>(value.size())); }
    IVec K() { return IVec(keep.data(), 20); }
};

TEST(RefactorCopies, AnEnlargedWorkspaceGetsTripletsPatternAndKeepBackInPlace) {
    Workspace before;
    RefactorCopies copies;
    copies.keep_pattern(before.K(), before.I());
    copies.keep_triplets(before.I(), before.V(), 10);
    ASSERT_TRUE(copies.pattern_kept());

    // A longer INDEX and VALUE, not carried over; KEEP scribbled on.
    Workspace after;
    after.index.assign(150, -1);
    after.value.assign(45, 0.0);
    after.keep.assign(20, -9);
    copies.restore(after.K(), after.I(), after.V());
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(after.index[k - 1], before.index[k - 1]) << "INDEX(" << k << ")";
    for (int k = 60; k <= 90; ++k) EXPECT_EQ(after.index[k - 1], before.index[k - 1]) << "INDEX(" << k << ")";
    for (int k = 21; k <= 59; ++k) EXPECT_EQ(after.index[k - 1], -1) << "free word " << k << " untouched";
    for (int k = 91; k <= 150; ++k) EXPECT_EQ(after.index[k - 1], -1) << "free word " << k << " untouched";
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(after.value[k - 1], before.value[k - 1]);
    for (int k = 11; k <= 45; ++k) EXPECT_EQ(after.value[k - 1], 0.0);
    EXPECT_EQ(after.keep, before.keep);
}

TEST(RefactorCopies, APartlyRewrittenPatternIsMendedAfterAFailedCall) {
    Workspace w;
    const std::vector<int32_t> original = w.index;
    RefactorCopies copies;
    copies.keep_pattern(w.K(), w.I());
    for (int k = 70; k <= 75; ++k) w.index[k - 1] = 0;  // what a failed call left
    w.keep[0] = 0;
    copies.restore_pattern(w.K(), w.I());
    EXPECT_EQ(w.index, original);
    EXPECT_EQ(w.keep[0], 100);
}

TEST(RefactorCopies, AnImplausiblePatternRangeIsNotCopied) {
    // KEEP(4..5) outside INDEX, reversed, or zero (no factors): nothing is
    // read or written outside the arrays (the checked build aborts on a
    // stray position), and KEEP alone is kept.
    const int32_t ranges[][2] = {{0, 10}, {60, 101}, {90, 60}, {0, 0}, {-5, 3}};
    for (const auto& range : ranges) {
        Workspace w;
        w.keep[3] = range[0];
        w.keep[4] = range[1];
        RefactorCopies copies;
        copies.keep_pattern(w.K(), w.I());
        EXPECT_FALSE(copies.pattern_kept()) << range[0] << ".." << range[1];
        const std::vector<int32_t> index = w.index;
        w.keep[0] = -1;
        copies.restore_pattern(w.K(), w.I());
        EXPECT_EQ(w.index, index);
        EXPECT_EQ(w.keep[0], 100);
    }
    // A pattern that does not fit a (shorter) array is not put back.
    Workspace w;
    RefactorCopies copies;
    copies.keep_pattern(w.K(), w.I());
    std::vector<int32_t> shorter(80, -1);
    copies.restore_pattern(w.K(), IVec(shorter.data(), 80));
    EXPECT_EQ(shorter, std::vector<int32_t>(80, -1));
}

TEST(RefactorCopies, NewPatternsReplaceOldOnes) {
    Workspace first;
    RefactorCopies copies;
    copies.keep_pattern(first.K(), first.I());
    copies.keep_triplets(first.I(), first.V(), 10);
    // The next refactorization keeps a pattern of its own and has no
    // triplets (they did not fit): an old copy must not come back.
    Workspace second;
    second.keep[3] = 30;
    second.keep[4] = 40;
    for (int k = 30; k <= 40; ++k) second.index[k - 1] = 7000 + k;
    copies.keep_pattern(second.K(), second.I());
    copies.keep_triplets(second.I(), second.V(), 0);
    Workspace target;
    target.index.assign(100, -1);
    copies.restore(target.K(), target.I(), target.V());
    for (int k = 1; k <= 100; ++k) {
        const int32_t expected = (k >= 30 && k <= 40) ? 7000 + k : -1;
        EXPECT_EQ(target.index[k - 1], expected) << k;
    }
}

}  // namespace
