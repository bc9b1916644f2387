// Conversion of coordinate triplets into column form, in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output/output_units.h"
#include "sparse_lu/analysis/convert_to_columns.h"
#include "support/captured_unit.h"

namespace {

// The tests turn coordinate triplets into column pointers, row indices and summed values in place,
// and compare the result with hand-worked cases and with a map built from random input. The path
// runs through convert(), which lays the triplets out in the caller's arrays, makes the call and
// returns a Converted with the arrays, INFO and the captured messages. The accessors of Converted
// take 1-based columns and positions and hide the offset between the pointers and the row indices,
// which share one array. Options supplies the entry state and print controls, so a test sets just
// the fields it varies.
constexpr int kUnit = 38;

struct Triplet {
    int i;
    int j;
    double v;
};

using yb62::test::CapturedUnit;

// After a successful run index holds the N+1 column pointers with the row indices right behind
// them, and value holds the matching numbers from its start. For N = 3 the pointers sit in
// index[0] to index[3] and the first row index is index[4].
struct Converted {
    int n = 0;
    int ne = 0;  // NE' on return
    std::vector<int> index;
    std::vector<double> value;
    // INFO(k) is info[k - 1]: the checks read the status from info[0], the number of repeats
    // summed from info[1], the number of invalid entries from info[2], and the number of entries
    // kept from both info[4] and info[5].
    std::vector<int> info;
    std::string printed;

    int cp(int c) const { return index[c - 1]; }
    int row(int p) const { return index[n + p]; }  // INDEX(N+1+p)
    // Column c as (row, value) pairs in stored order.
    std::vector<std::pair<int, double>> column(int c) const {
        // The stored order is kept, not sorted, because tests compare it with the order of first
        // occurrence. An empty column has cp(c) == cp(c + 1) and gives an empty list.
        std::vector<std::pair<int, double>> out;
        for (int p = cp(c); p < cp(c + 1); ++p) out.emplace_back(row(p), value[p - 1]);
        return out;
    }
};

struct Options {
    bool transa = false;
    int who = 1;
    int info1 = 0;      // INFO(1) on entry
    int level = 3;      // ICNTL(3)
    int entry_unit = kUnit;  // ICNTL(2)
};

// Runs the conversion on arrays of exactly the size the callers guarantee:
// INDEX max(2NE, N+1) + NE words (plus the N + N+1 work words, passed as
// separate views after it), VALUE 2NE words.  Both the error and the
// per-entry unit print to one captured file, so the order of all messages
// is visible.
Converted convert(int n, const std::vector<Triplet>& t, const Options& o = {}) {
    const int ne = static_cast<int>(t.size());
    // The first part holds two layouts in turn: the 2NE input indices, then the N+1 pointers. With
    // N = 10 and NE = 2 the pointers decide, max(4, 11) = 11, and area is 13; with N = 3 and NE =
    // 8 the input decides, giving 16 and 24.
    const std::int64_t b = std::max<std::int64_t>(2LL * ne, n + 1LL);
    const std::int64_t area = b + ne;
    Converted r;
    r.n = n;
    // The filler -777 is neither a valid index nor a value used in these tests, so a word the
    // conversion failed to write stands out in a comparison.
    r.index.assign(static_cast<std::size_t>(area + 2LL * n + 1), -777);
    r.value.assign(static_cast<std::size_t>(2 * ne), -777.0);
    for (int k = 0; k < ne; ++k) {
        r.index[k] = t[k].i;
        r.index[ne + k] = t[k].j;
        r.value[k] = t[k].v;
    }
    r.info.assign(40, 0);
    r.info[0] = o.info1;
    std::vector<int> icntl(20, 0);
    icntl[0] = kUnit;
    icntl[1] = o.entry_unit;
    icntl[2] = o.level;
    // NE goes in as the number of triplets, and the same variable comes back as the number of
    // entries left after dropping and summing.
    r.ne = ne;
    {
        CapturedUnit unit;
        // The two work arrays are the tail of the same vector, N words from offset area and N+1
        // words from area + N, and end exactly at its last element.
        yb62::convert_to_columns(n, o.transa, r.ne, yb62::RVec(r.value.data(), 2LL * ne),
                                 yb62::IVec(r.index.data(), area), yb62::IVec(r.info.data(), 40),
                                 yb62::IVec(icntl.data(), 20), yb62::IVec(r.index.data() + area, n),
                                 yb62::IVec(r.index.data() + area + n, n + 1), o.who);
        r.printed = unit.text();
    }
    return r;
}

// Gives a brace list a type. EXPECT_EQ deduces the types of its arguments, which a bare list does
// not allow, and the call's parentheses keep the list's commas from splitting the macro arguments.
std::vector<std::pair<int, double>> col(std::initializer_list<std::pair<int, double>> e) { return e; }

TEST(ConvertToColumns, DuplicatesAreSummedIntoTheFirstOccurrence) {
    Converted r = convert(1, {{1, 1, 2.0}, {1, 1, 3.0}});
    EXPECT_EQ(r.ne, 1);
    EXPECT_EQ(r.cp(1), 1);
    EXPECT_EQ(r.cp(2), 2);
    EXPECT_EQ(r.row(1), 1);
    // The message below shows 3, the value of the repeat itself, while the stored value is the sum
    // 2 + 3 = 5.
    EXPECT_EQ(r.value[0], 5.0);
    EXPECT_EQ(r.info[0], 2);
    EXPECT_EQ(r.info[1], 1);
    EXPECT_EQ(r.info[2], 0);
    EXPECT_EQ(r.info[4], 1);
    EXPECT_EQ(r.info[5], 1);
    EXPECT_EQ(r.printed,
              " YB62AD: duplicate entry summed:\n"
              "    row:            1 col:            1 value:  0.3000E+01\n"
              " YB62AD:            1 duplicate entries summed.\n");
}

TEST(ConvertToColumns, OutOfRangeEntriesAreDroppedAndReportedLastFirst) {
    // Triplet 1 has row 0 and triplet 3 has column 4 with N = 3. Column 1 loses its one entry, so
    // the four pointers become 1, 1, 2, 3.
    Converted r = convert(3, {{0, 1, 1.0}, {2, 2, 4.0}, {1, 4, 5.0}, {3, 3, 6.0}});
    EXPECT_EQ(r.ne, 2);
    EXPECT_EQ(r.info[0], 1);
    EXPECT_EQ(r.info[1], 0);
    EXPECT_EQ(r.info[2], 2);
    EXPECT_EQ(r.info[4], 2);
    EXPECT_EQ(r.info[5], 2);
    EXPECT_EQ(r.info[6], 0);
    EXPECT_TRUE(r.column(1).empty());
    EXPECT_EQ(r.column(2), col({{2, 4.0}}));
    EXPECT_EQ(r.column(3), col({{3, 6.0}}));
    EXPECT_EQ(r.cp(1), 1);
    EXPECT_EQ(r.cp(4), 3);
    EXPECT_EQ(r.printed,
              " YB62AD: invalid entry (out of range 1..N):\n"
              "    row:            1 col:            4 value:  0.5000E+01\n"
              " YB62AD: invalid entry (out of range 1..N):\n"
              "    row:            0 col:            1 value:  0.1000E+01\n"
              " YB62AD:            2 invalid entries ignored (out of range 1..N).\n");
}

TEST(ConvertToColumns, InvalidAndDuplicateTogetherKeepTheCompactedOrder) {
    // The invalid triplet 2 is replaced by the last triplet, (2,3,-2), so in
    // column 3 that one comes first and the repeat reported for (2,3) is
    // triplet 6.  Column 1 keeps the order of first occurrence: rows 2, 1, 3.
    Converted r = convert(3, {{2, 1, 1.0}, {4, 1, 9.0}, {1, 1, 2.0}, {2, 1, 4.0}, {3, 1, 8.0},
                              {2, 3, -1.0}, {1, 3, 0.5}, {2, 3, -2.0}});
    // Eight triplets less one invalid and two repeats leave five. INFO(1) is 3 because both
    // warning bits are set, 1 for invalid and 2 for duplicate.
    EXPECT_EQ(r.ne, 5);
    EXPECT_EQ(r.info[0], 3);
    EXPECT_EQ(r.info[1], 2);
    EXPECT_EQ(r.info[2], 1);
    EXPECT_EQ(r.column(1), col({{2, 5.0}, {1, 2.0}, {3, 8.0}}));
    EXPECT_TRUE(r.column(2).empty());
    EXPECT_EQ(r.column(3), col({{2, -3.0}, {1, 0.5}}));
    EXPECT_EQ(r.printed,
              " YB62AD: invalid entry (out of range 1..N):\n"
              "    row:            4 col:            1 value:  0.9000E+01\n"
              " YB62AD:            1 invalid entries ignored (out of range 1..N).\n"
              " YB62AD: duplicate entry summed:\n"
              "    row:            2 col:            1 value:  0.4000E+01\n"
              " YB62AD: duplicate entry summed:\n"
              "    row:            2 col:            3 value: -0.1000E+01\n"
              " YB62AD:            2 duplicate entries summed.\n");
}

TEST(ConvertToColumns, TransposeStoresRowsAsColumnsAndReportsOriginalPositions) {
    Options o;
    o.transa = true;
    o.who = 2;
    // Entry (i, j) is stored as row j of column i, so both (2,1) triplets meet in column 2 as 1.5
    // + 0.25 = 1.75. The message still names row 2, column 1, as in the input.
    Converted r = convert(2, {{2, 1, 1.5}, {1, 1, 2.0}, {2, 1, 0.25}}, o);
    EXPECT_EQ(r.ne, 2);
    EXPECT_EQ(r.column(1), col({{1, 2.0}}));
    EXPECT_EQ(r.column(2), col({{1, 1.75}}));
    EXPECT_EQ(r.info[0], 2);
    EXPECT_EQ(r.printed,
              " YB62BD: duplicate entry summed:\n"
              "    row:            2 col:            1 value:  0.2500E+00\n"
              " YB62BD:            1 duplicate entries summed.\n");
}

struct WarningCase {
    int info1;
    bool invalid;
    bool duplicate;
    int info_after;
};

TEST(ConvertToColumns, WarningBitsAreAddedOnceAndNeverOverAnError) {
    // A zero or positive INFO(1) is combined bit by bit: 4 with both warnings gives 4 + 1 + 2 = 7,
    // and 3 stays 3 since both bits are there already. Plain addition would turn 1 into 2 on a
    // second invalid warning. A negative value is an error code and must survive unchanged.
    const WarningCase cases[] = {
        {0, true, false, 1}, {0, false, true, 2}, {0, true, true, 3},  {4, true, true, 7},
        {1, true, true, 3},  {2, true, true, 3},  {3, true, true, 3},  {6, true, false, 7},
        {5, false, true, 7}, {-3, true, true, -3}, {-4, false, true, -4}, {4, false, false, 4},
    };
    for (const WarningCase& c : cases) {
        std::vector<Triplet> t = {{1, 1, 1.0}, {2, 2, 1.0}};
        if (c.invalid) t.push_back({3, 1, 1.0});
        if (c.duplicate) t.push_back({2, 2, 1.0});
        Options o;
        o.info1 = c.info1;
        o.level = 0;
        Converted r = convert(2, t, o);
        EXPECT_EQ(r.info[0], c.info_after) << "INFO(1) on entry " << c.info1;
        EXPECT_EQ(r.ne, 2);
        EXPECT_EQ(r.printed, "");
    }
}

TEST(ConvertToColumns, NoValidEntryIsErrorMinusTwo) {
    for (int who : {1, 2}) {
        Options o;
        o.who = who;
        // The entry value 4 checks that the error replaces earlier warning bits instead of being
        // combined with them.
        o.info1 = 4;
        o.level = 1;  // the summary warning is not printed, the error is
        Converted r = convert(2, {{0, 1, 1.0}, {3, 3, 2.0}, {1, -1, 3.0}}, o);
        EXPECT_EQ(r.info[0], -2);
        EXPECT_EQ(r.ne, 0);
        EXPECT_EQ(r.info[2], 3);
        EXPECT_EQ(r.info[4], 0);
        EXPECT_EQ(r.info[5], 0);
        // The pointers are still written in full, N+1 = 3 of them equal to 1, so both columns read
        // as empty and not as leftover input.
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(r.cp(c), 1);
        EXPECT_EQ(r.printed, who == 1 ? " YB62AD: NE less than one.\n" : " YB62BD: NE less than one.\n");
    }
}

TEST(ConvertToColumns, PrintLevelsAndUnitsSelectWhatIsPrinted) {
    const std::vector<Triplet> t = {{1, 1, 1.0}, {1, 1, 1.0}, {5, 1, 1.0}};
    Options o;
    o.level = 2;  // summaries only
    EXPECT_EQ(convert(2, t, o).printed,
              " YB62AD:            1 invalid entries ignored (out of range 1..N).\n"
              " YB62AD:            1 duplicate entries summed.\n");
    o.level = 3;
    o.entry_unit = -1;  // per-entry unit switched off
    EXPECT_EQ(convert(2, t, o).printed,
              " YB62AD:            1 invalid entries ignored (out of range 1..N).\n"
              " YB62AD:            1 duplicate entries summed.\n");
    o.level = 1;
    o.entry_unit = kUnit;
    Converted r = convert(2, t, o);
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.info[0], 3);
}

TEST(ConvertToColumns, OrderOneAndEmptyColumns) {
    Converted one = convert(1, {{1, 2, 1.0}, {1, 1, -4.0}, {2, 1, 1.0}});
    EXPECT_EQ(one.ne, 1);
    EXPECT_EQ(one.column(1), col({{1, -4.0}}));
    EXPECT_EQ(one.info[0], 1);
    EXPECT_EQ(one.info[2], 2);

    // N much larger than 2NE: the temporary area starts after N+1 words.
    Converted wide = convert(10, {{9, 7, 3.0}, {2, 7, 1.0}});
    EXPECT_EQ(wide.ne, 2);
    for (int c = 1; c <= 7; ++c) EXPECT_EQ(wide.cp(c), 1) << c;
    for (int c = 8; c <= 11; ++c) EXPECT_EQ(wide.cp(c), 3) << c;
    EXPECT_EQ(wide.column(7), col({{9, 3.0}, {2, 1.0}}));
    EXPECT_EQ(wide.info[0], 0);
}

// One index outside 1..N among nine valid triplets, at every place (the
// range check takes the indices four at a time, then the rest one by one),
// as a row and as a column, with the extreme values of the index type: only
// that triplet is dropped.
TEST(ConvertToColumns, AnyOutOfRangeIndexAtAnyPlaceIsDropped) {
    const int n = 5;
    const int bad_values[] = {0, -1, n + 1, INT32_MIN, INT32_MIN + 1, INT32_MAX, -n};
    for (const int bad : bad_values) {
        // Place 9 appends the bad triplet, where nothing stands behind it to fill the gap; at the
        // earlier places a valid triplet has to move into its slot.
        for (int place = 0; place < 10; ++place) {
            for (const bool in_row : {true, false}) {
                std::vector<Triplet> t;
                for (int k = 0; k < 9; ++k) t.push_back({1 + k % 3, 1 + k / 3, 1.0 + k});  // distinct
                t.insert(t.begin() + place, {in_row ? bad : 2, in_row ? 3 : bad, 100.0});
                Options o;
                o.level = 0;
                Converted r = convert(n, t, o);
                SCOPED_TRACE(std::to_string(bad) + " at " + std::to_string(place) + (in_row ? " row" : " col"));
                // Exactly 1, without the duplicate bit: the nine valid positions are distinct, so
                // a repeat would mean that an entry was copied instead of moved.
                EXPECT_EQ(r.info[0], 1);
                EXPECT_EQ(r.info[2], 1);
                ASSERT_EQ(r.ne, 9);
                double sum = 0.0;
                for (int p = 1; p <= r.ne; ++p) sum += r.value[p - 1];
                EXPECT_EQ(sum, 45.0);  // 1 + ... + 9, the dropped 100 nowhere
            }
        }
    }
}

// Random triplets with repeats and indices outside 1..N, checked against a
// plain map of the summed matrix, and the per-entry messages against the
// triplets themselves.
TEST(ConvertToColumns, RandomTripletsMatchTheSummedMatrix) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 40);
        const int ne = 1 + static_cast<int>(rng() % (trial % 3 == 0 ? 8 : 200));
        const bool transa = trial % 2 == 1;
        std::vector<Triplet> t;
        for (int k = 0; k < ne; ++k) {
            auto index = [&] {
                int u = static_cast<int>(rng() % 100);
                if (u < 5) return -static_cast<int>(rng() % 3);     // 0, -1, -2
                if (u < 10) return n + 1 + static_cast<int>(rng() % 3);
                // Valid indices come from at most 6 to 12 numbers however large N is, so repeats
                // are frequent. About one index in ten falls outside 1..N.
                return 1 + static_cast<int>(rng() % std::min(n, 6 + trial % 7));
            };
            // Small whole numbers add up exactly in a double in whatever order they are summed, so
            // EXPECT_EQ can compare the sums although dropping entries changes the order.
            t.push_back({index(), index(), static_cast<double>(static_cast<int>(rng() % 21) - 10)});
        }
        std::map<std::pair<int, int>, std::pair<double, int>> expect;  // (col, row) of stored matrix
        std::vector<std::pair<int, int>> invalid_expected;             // (i, j), last first
        for (int k = ne - 1; k >= 0; --k) {
            const Triplet& e = t[k];
            if (e.i < 1 || e.i > n || e.j < 1 || e.j > n) invalid_expected.push_back({e.i, e.j});
        }
        for (const Triplet& e : t) {
            if (e.i < 1 || e.i > n || e.j < 1 || e.j > n) continue;
            auto key = transa ? std::make_pair(e.i, e.j) : std::make_pair(e.j, e.i);
            expect[key].first += e.v;
            expect[key].second += 1;
        }
        const int valid = ne - static_cast<int>(invalid_expected.size());
        // A position counts even when its values cancel to zero, because such an entry stays
        // stored.
        const int distinct = static_cast<int>(expect.size());

        Options o;
        o.transa = transa;
        Converted r = convert(n, t, o);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_EQ(r.ne, distinct);
        EXPECT_EQ(r.info[1], valid - distinct);
        EXPECT_EQ(r.info[2], ne - valid);
        EXPECT_EQ(r.info[4], distinct);
        EXPECT_EQ(r.info[5], distinct);
        const int bits = (ne - valid > 0 ? 1 : 0) + (valid - distinct > 0 ? 2 : 0);
        EXPECT_EQ(r.info[0], distinct == 0 ? -2 : bits);
        ASSERT_EQ(r.cp(1), 1);
        ASSERT_EQ(r.cp(n + 1), distinct + 1);
        std::map<std::pair<int, int>, double> got;
        for (int c = 1; c <= n; ++c) {
            ASSERT_LE(r.cp(c), r.cp(c + 1));
            for (auto [row, v] : r.column(c)) {
                ASSERT_GE(row, 1);
                ASSERT_LE(row, n);
                EXPECT_TRUE(got.emplace(std::make_pair(c, row), v).second) << "repeated row in column";
            }
        }
        ASSERT_EQ(got.size(), expect.size());
        for (auto& [key, sum_count] : expect) EXPECT_EQ(got[key], sum_count.first);

        // Per-entry messages: invalid ones last first, one duplicate message
        // for every repeat, naming the position in A.
        std::vector<std::pair<int, int>> invalid_reported;
        std::map<std::pair<int, int>, int> repeats_reported;
        std::istringstream lines(r.printed);
        std::string head, body;
        while (std::getline(lines, head)) {
            bool inv = head == " YB62AD: invalid entry (out of range 1..N):";
            bool dup = head == " YB62AD: duplicate entry summed:";
            // Summary lines match neither heading and are skipped; after a match the next line
            // holds the position.
            if (!inv && !dup) continue;
            ASSERT_TRUE(std::getline(lines, body));
            int i = 0, j = 0;
            ASSERT_EQ(std::sscanf(body.c_str(), "    row: %d col: %d value:", &i, &j), 2) << body;
            if (inv) invalid_reported.push_back({i, j});
            if (dup) ++repeats_reported[std::make_pair(i, j)];
        }
        EXPECT_EQ(invalid_reported, invalid_expected);
        // A position met m times produces m - 1 messages, since the first occurrence is the one
        // the others are added to.
        std::map<std::pair<int, int>, int> repeats_expected;
        for (auto& [key, sum_count] : expect) {
            auto ij = transa ? std::make_pair(key.first, key.second) : std::make_pair(key.second, key.first);
            if (sum_count.second > 1) repeats_expected[ij] = sum_count.second - 1;
        }
        EXPECT_EQ(repeats_reported, repeats_expected);
    }
}

}  // namespace
