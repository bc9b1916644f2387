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
#include "sparse_lu/layout.h"
#include "sparse_lu/refactor.h"
#include "support/captured_unit.h"
#include "tests/sparse_lu/test_refactor_fixture.h"

namespace codes = yb62::codes;

namespace yb62::test::refactor {
namespace {

Problem small_problem(std::uint64_t seed = 4) {
    const SimOptions opt{.group = 2, .amalgamate = true};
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
    const SimOptions opt{.group = 3, .amalgamate = true};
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

// Each bound of an element record, just past its edge: rejected with -7
// before the replay reads the record (the sanitizer build checks every
// access), while the record as kept refactorizes.
enum class Word { Npiv, NcolsU, NrowsL, Nchildren, Offset, ListEntry, Child };
struct RecordDamage {
    const char* what;
    Word word;
    int element;  // 0: the first element with what the case needs, -1: the last
    int delta;    // added to the edge value
};
void PrintTo(const RecordDamage& d, std::ostream* os) { *os << d.what; }
class DamagedRecord : public ::testing::TestWithParam<RecordDamage> {};
TEST_P(DamagedRecord, IsRejected) {
    const RecordDamage d = GetParam();
    const Problem p = small_problem(12);
    const mm::Triplets t = triplets(p);
    const int ne = static_cast<int>(t.size());
    Call c = prepare(p, t);
    IVec index(c.index(), c.lindex);
    FactorLayout L;
    ASSERT_TRUE(read_factor_layout(index, IVec(c.keep, 20), p.n, c.lvalue, c.lindex, LayoutScope::Pattern, L));
    // The block of order 14 (the second one).
    const pos_t nb = L.block_order(index, 2);
    ASSERT_EQ(nb, 14);
    const CBlockHeader hdr(index, L.block_header(L.block_pointer(index, 2)));
    const pos_t nlu = hdr.num_elements();
    auto record = [&](pos_t e) { return LuElement(index, hdr.element_position(e)); };
    // The element to damage: the last, or the first whose record has what
    // the case changes (children, or an index list of the length asked).
    pos_t e = d.element < 0 ? nlu : 1;
    if (d.element >= 0) {
        auto fits = [&](pos_t k) {
            const LuElement el = record(k);
            if (d.word == Word::Child) return el.nchildren() > 0;
            if (d.word == Word::ListEntry)
                return d.element == 0 ? el.nrows_l() + el.ncols_u() >= 4 : el.nrows_l() + el.ncols_u() == d.element;
            return true;
        };
        while (e <= nlu && !fits(e)) ++e;
        ASSERT_LE(e, nlu) << "no element for the case";
    }
    const LuElement el = record(e);
    pos_t pivots_before = 0;
    for (pos_t k = 1; k < e; ++k) pivots_before += record(k).npiv();
    switch (d.word) {
        case Word::Npiv:  // 0 below, the pivots still to come above
            el.npiv() = d.delta < 0 ? 0 : static_cast<std::int32_t>(hdr.num_pivots() - pivots_before + d.delta);
            break;
        case Word::NcolsU: el.ncols_u() = static_cast<std::int32_t>(d.delta < 0 ? d.delta : nb + d.delta); break;
        case Word::NrowsL: el.nrows_l() = static_cast<std::int32_t>(d.delta < 0 ? d.delta : nb + d.delta); break;
        case Word::Nchildren:
            el.nchildren() = static_cast<std::int32_t>(d.delta < 0 ? d.delta : 3 * nb + d.delta);
            break;
        case Word::Offset: {  // record start one word before the first place, or past the last
            const pos_t start = d.delta < 0 ? hdr.record_base() - 1 : L.top.lu_last - (kLuElementHeaderWords - 1) + 1;
            BlockHeader(index, hdr.position()).set_element_position(e, start);
            break;
        }
        case Word::ListEntry:  // the last list entry 0 or nb+1
            index(el.rows_first() + el.nrows_l() + el.ncols_u() - 1) =
                static_cast<std::int32_t>(d.delta < 0 ? 0 : nb + 1);
            break;
        case Word::Child:  // code 0, 3nb+1, or naming the element itself
            el.child(1) = static_cast<std::int32_t>(d.delta < 0 ? 0 : (d.delta == 0 ? e : 3 * nb + 1));
            break;
    }
    const std::vector<double> value_before = c.vbuf;
    run(c, p.n, ne, 0, 0);
    EXPECT_EQ(c.info[0], codes::kFactorsInvalid);
    EXPECT_TRUE(c.guards_intact());
    // Rejected by the entry's check of the kept words: VALUE not touched.
    EXPECT_TRUE(c.vbuf == value_before);
}
INSTANTIATE_TEST_SUITE_P(Bounds, DamagedRecord,
                         ::testing::Values(RecordDamage{"no pivot", Word::Npiv, -1, -1},
                                           RecordDamage{"one pivot more than remain", Word::Npiv, -1, 1},
                                           RecordDamage{"U columns -1", Word::NcolsU, 0, -1},
                                           RecordDamage{"U columns nb+1", Word::NcolsU, 0, 1},
                                           RecordDamage{"L rows -1", Word::NrowsL, -1, -1},
                                           RecordDamage{"L rows nb+1", Word::NrowsL, -1, 1},
                                           RecordDamage{"children -1", Word::Nchildren, -1, -1},
                                           RecordDamage{"children 3nb+1", Word::Nchildren, -1, 1},
                                           RecordDamage{"record before the first place", Word::Offset, -1, -1},
                                           RecordDamage{"record past the last place", Word::Offset, -1, 1},
                                           RecordDamage{"list entry 0, long list", Word::ListEntry, 0, -1},
                                           RecordDamage{"list entry nb+1, long list", Word::ListEntry, 0, 1},
                                           RecordDamage{"list entry 0, list of 2", Word::ListEntry, 2, -1},
                                           RecordDamage{"list entry nb+1, list of 1", Word::ListEntry, 1, 1},
                                           RecordDamage{"child code 0", Word::Child, 0, -1},
                                           RecordDamage{"child code 3nb+1", Word::Child, 0, 1},
                                           RecordDamage{"child naming its parent", Word::Child, 0, 0}));

// The record check itself at each edge, one word changed from a valid
// record: element 2 of a block of order 10 whose header counts 4 pivots,
// element 1 holding one of them.  Every other word is 1 (a valid list entry
// and a child code naming element 1).
struct RecordEdge {
    const char* what;
    int word;     // offset from the record (lu_word), -1: the first list entry, -2: the first child,
                  // -3: the record placed `value` words from the first place
    int value;    // written there
    int lu_last;  // 0: the end of the area, else the last word records may use, from the record
    int nl, nu, nch;
    bool valid;
};
void PrintTo(const RecordEdge& r, std::ostream* os) { *os << r.what; }
class RecordEdges : public ::testing::TestWithParam<RecordEdge> {};
TEST_P(RecordEdges, AcceptedUpToTheEdgeOnly) {
    const RecordEdge r = GetParam();
    constexpr int kOrder = 10, kWords = 200;
    std::vector<std::int32_t> w(kWords, 1);
    IVec index(w.data(), kWords);
    const pos_t h = 1;
    BlockHeader hdr(index, h);
    hdr.num_elements() = 2;
    hdr.num_pivots() = 4;
    hdr.set_element_position(1, hdr.record_base());
    const pos_t p = hdr.record_base() + 29;  // element 2's record
    hdr.set_element_position(2, p);
    LuElement(index, hdr.record_base()).write_header(1, 1, 0, 0, 0, 1, 1);
    LuElement(index, p).write_header(1, 3, r.nu, r.nl, r.nch);
    if (r.word >= 0) index(p + r.word) = r.value;
    if (r.word == -1) index(p + kLuElementHeaderWords) = r.value;
    if (r.word == -2) index(p + kLuElementHeaderWords + r.nl + r.nu) = r.value;
    if (r.word == -3) hdr.set_element_position(2, hdr.record_base() + r.value);
    BlockBounds b;
    b.lu_first = 1;
    b.lu_last = r.lu_last > 0 ? p + r.lu_last : kWords;
    const CBlockHeader ch(index, h);
    pos_t value_base = 0;
    ASSERT_TRUE(check_block_header(index, b, h, kOrder, value_base));
    const ElementBounds eb(ch, b, kOrder);
    pos_t pivots = 0;
    ASSERT_TRUE(check_lu_element(index, b, ch, eb, 1, value_base, pivots));
    EXPECT_EQ(check_lu_element(index, b, ch, eb, 2, value_base, pivots), r.valid);
}
using lu_word::kNchildren, lu_word::kNcolsU, lu_word::kNpiv, lu_word::kNrowsL;
INSTANTIATE_TEST_SUITE_P(Edges, RecordEdges,
                         ::testing::Values(RecordEdge{"npiv 0", kNpiv, 0, 0, 1, 1, 1, false},
                                           RecordEdge{"npiv the 3 to come", kNpiv, 3, 0, 1, 1, 1, true},
                                           RecordEdge{"npiv 4", kNpiv, 4, 0, 1, 1, 1, false},
                                           RecordEdge{"U columns 10", kNcolsU, 10, 0, 1, 1, 1, true},
                                           RecordEdge{"U columns 11", kNcolsU, 11, 0, 1, 1, 1, false},
                                           RecordEdge{"U columns -1", kNcolsU, -1, 0, 1, 1, 1, false},
                                           RecordEdge{"L rows 10", kNrowsL, 10, 0, 1, 1, 1, true},
                                           RecordEdge{"L rows 11", kNrowsL, 11, 0, 1, 1, 1, false},
                                           RecordEdge{"L rows -1", kNrowsL, -1, 0, 1, 1, 1, false},
                                           RecordEdge{"children 30", kNchildren, 30, 0, 1, 1, 1, true},
                                           RecordEdge{"children 31", kNchildren, 31, 0, 1, 1, 1, false},
                                           RecordEdge{"children -1", kNchildren, -1, 0, 1, 1, 1, false},
                                           RecordEdge{"record at the first place", -3, 0, 0, 1, 1, 1, true},
                                           RecordEdge{"record one before the first place", -3, -1, 0, 1, 1, 1, false},
                                           RecordEdge{"header ends at the last word", kNpiv, 3, 6, 0, 0, 0, true},
                                           RecordEdge{"header one past the last word", kNpiv, 3, 5, 0, 0, 0, false},
                                           RecordEdge{"lists end at the last word", kNpiv, 3, 8, 1, 1, 0, true},
                                           RecordEdge{"lists one past the last word", kNpiv, 3, 7, 1, 1, 0, false},
                                           RecordEdge{"list entry 10, short list", -1, 10, 0, 1, 1, 0, true},
                                           RecordEdge{"list entry 11, short list", -1, 11, 0, 1, 1, 0, false},
                                           RecordEdge{"list entry 0, short list", -1, 0, 0, 1, 1, 0, false},
                                           RecordEdge{"list entry 11, long list", -1, 11, 0, 3, 3, 0, false},
                                           RecordEdge{"list entry 0, long list", -1, 0, 0, 3, 3, 0, false},
                                           RecordEdge{"child code 21 (element 1)", -2, 21, 0, 1, 1, 1, true},
                                           RecordEdge{"child code 2 (itself)", -2, 2, 0, 1, 1, 1, false},
                                           RecordEdge{"child code 12 (itself)", -2, 12, 0, 1, 1, 1, false},
                                           RecordEdge{"child code 0", -2, 0, 0, 1, 1, 1, false},
                                           RecordEdge{"child code 31", -2, 31, 0, 1, 1, 1, false}));

// The record as kept is accepted: the cases above are damage, not strictness.
TEST(DamagedRecord, UndamagedRecordRefactorizes) {
    const Problem p = small_problem(12);
    const mm::Triplets t = triplets(p);
    Call c = prepare(p, t);
    run(c, p.n, static_cast<int>(t.size()), 0, 0);
    EXPECT_GE(c.info[0], 0);
    EXPECT_TRUE(c.guards_intact());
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
