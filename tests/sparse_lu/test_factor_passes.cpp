// The passes of the factor check over the permutations, the off-diagonal
// part and the block ranges, against their definitions, with AVX2 where
// the processor has it and on the baseline instruction set: every length
// up to past two rounds of thirty-two words, one bad word at every
// position.  Each list lies in an array of its own size, so that the
// sanitizer build sees any read past its end.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "sparse_lu/factor_passes.h"

namespace {

namespace passes = yb62::factor_passes;
using Words = std::vector<std::int32_t>;

constexpr int kLongest = 80;
constexpr bool kWidths[] = {true, false};

std::string where(bool wide, int length, int position) {
    return std::string(wide ? "wide" : "baseline") + " length " + std::to_string(length) + " word " +
           std::to_string(position);
}

// lo <= v <= hi for every word; a word just outside either end or at the
// extremes of 32 bits found at any position.
TEST(FactorPasses, WordsInRangeFindOneBadWordAnywhere) {
    struct Range {
        std::int32_t lo, hi;
    };
    const Range ranges[] = {{1, 1}, {1, 70}, {-3, 4}, {1, INT_MAX - 1}};
    for (const bool wide : kWidths) {
        for (const Range& r : ranges) {
            const std::int32_t bad[] = {r.lo - 1, r.hi + 1, INT_MIN, INT_MAX};
            for (int n = 1; n <= kLongest; ++n) {
                Words v(static_cast<std::size_t>(n));
                for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = k % 2 == 0 ? r.lo : r.hi;
                EXPECT_TRUE(passes::words_in_range(v.data(), n, r.lo, r.hi, wide)) << where(wide, n, -1);
                for (int j = 0; j < n; ++j) {
                    for (const std::int32_t x : bad) {
                        if (x >= r.lo && x <= r.hi) continue;  // wrapped into the range
                        Words d = v;
                        d[static_cast<std::size_t>(j)] = x;
                        EXPECT_FALSE(passes::words_in_range(d.data(), n, r.lo, r.hi, wide)) << where(wide, n, j);
                    }
                }
                if (HasFailure()) return;
            }
        }
    }
}

// p[k+1] >= p[k]: equal neighbours pass, a drop by one or to INT_MIN at any
// position fails.
TEST(FactorPasses, NonDecreasingFindsOneDropAnywhere) {
    for (const bool wide : kWidths) {
        for (int m = 1; m <= kLongest; ++m) {
            Words p(static_cast<std::size_t>(m) + 1);
            for (int k = 0; k <= m; ++k) p[static_cast<std::size_t>(k)] = 1 + k / 3;  // runs of equal words
            EXPECT_TRUE(passes::non_decreasing(p.data(), m, wide)) << where(wide, m, -1);
            for (int j = 0; j < m; ++j) {
                for (const bool by_one : {true, false}) {
                    Words d = p;  // word j+1 below its left neighbour
                    d[static_cast<std::size_t>(j) + 1] = by_one ? d[static_cast<std::size_t>(j)] - 1 : INT_MIN;
                    EXPECT_FALSE(passes::non_decreasing(d.data(), m, wide)) << where(wide, m, j + 1);
                }
            }
            if (HasFailure()) return;
        }
    }
}

// Block ranges strictly increasing, a singleton's pointer in 1..room+1:
// a range equal to its left neighbour, or a singleton's pointer at 0,
// room+2 or the extremes of 32 bits, fails at any block; the pointer of a
// larger block is not looked at.
TEST(FactorPasses, BlockRangesFindOneBadBlockAnywhere) {
    const std::int64_t room = 40;
    for (const bool wide : kWidths) {
        for (int nblks = 1; nblks <= kLongest; ++nblks) {
            Words br(static_cast<std::size_t>(nblks) + 1), bptr(static_cast<std::size_t>(nblks));
            br[0] = 1;
            for (int b = 0; b < nblks; ++b) {
                const bool single = b % 3 != 1;
                br[static_cast<std::size_t>(b) + 1] = br[static_cast<std::size_t>(b)] + (single ? 1 : 2 + b % 4);
                bptr[static_cast<std::size_t>(b)] = single ? 1 + b % int(room + 1) : INT_MIN;
            }
            EXPECT_TRUE(passes::block_ranges_and_singletons(br.data(), bptr.data(), nblks, room, wide))
                << where(wide, nblks, -1);
            for (int b = 0; b < nblks; ++b) {
                Words d = br;
                d[static_cast<std::size_t>(b) + 1] = d[static_cast<std::size_t>(b)];
                EXPECT_FALSE(passes::block_ranges_and_singletons(d.data(), bptr.data(), nblks, room, wide))
                    << where(wide, nblks, b) << " range";
                const bool single = br[static_cast<std::size_t>(b) + 1] - br[static_cast<std::size_t>(b)] == 1;
                for (const std::int32_t x : {0, std::int32_t(room + 2), INT_MIN, INT_MAX, 1, std::int32_t(room + 1)}) {
                    Words q = bptr;
                    q[static_cast<std::size_t>(b)] = x;
                    const bool valid = !single || (x >= 1 && x <= room + 1);
                    EXPECT_EQ(passes::block_ranges_and_singletons(br.data(), q.data(), nblks, room, wide), valid)
                        << where(wide, nblks, b) << " pointer " << x;
                }
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
