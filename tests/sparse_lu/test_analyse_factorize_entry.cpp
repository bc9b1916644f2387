// YB62AD as a user routine: argument checks and their messages, workspace
// lengths at the boundary, preservation of the matrix, the transpose, the
// layout words it leaves, singular and odd inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>

#include "output/output_units.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/yb62.h"
#include "support/captured_unit.h"
#include "support/factor_reader.h"
#include "support/matrices.h"
#include "support/package_runner.h"

namespace codes = yb62::codes;

namespace yb62::test {
namespace {

using Capture = CapturedUnit;

// Owns a YB62AD argument list whose declared lengths may be shorter than the matrix needs. The
// tests build it from a sound matrix and then alter single members, so that just the altered
// argument is at fault when run() is called.
struct Call {
    int n, ne, job = 1, transa = 0, lvalue, lindex;
    std::vector<int> index;
    std::vector<double> value;
    int keep[20] = {}, icntl[20] = {}, info[40] = {};
    double cntl[10] = {}, rinfo[20] = {};

    // The copies stop at the declared lengths, because a deliberately short LVALUE or LINDEX also
    // sizes the vectors. Both vectors get at least one element, so data() points at real storage
    // even for length 0.
    Call(const mm::Triplets& a, int lv, int li) : n(a.rows), ne(static_cast<int>(a.size())), lvalue(lv), lindex(li) {
        YB62ID(keep, cntl, icntl);
        icntl[0] = icntl[1] = 38;
        index.assign(std::max(li, 1), 0);
        value.assign(std::max(lv, 1), 0.0);
        for (int k = 0; k < ne && k < li; ++k) index[k] = a.row[k];
        // Column indices follow the NE row indices, so the bound is tested on ne + k and not on k
        // alone.
        for (int k = 0; k < ne && ne + k < li; ++k) index[ne + k] = a.col[k];
        for (int k = 0; k < ne && k < lv; ++k) value[k] = a.value[k];
        // The element's address gives its index: the first five words become 77, and the rest keep
        // what YB62ID set. As 77 is nonzero, keep_cleared() can hold only if the call itself wrote
        // zeros.
        for (int& k : keep) k = (&k - keep) < 5 ? 77 : k;  // stale KEEP(1..5) must be overwritten
    }
    int run() {
        YB62AD(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    bool keep_cleared() const { return keep[0] == 0 && keep[1] == 0 && keep[2] == 0 && keep[3] == 0 && keep[4] == 0; }
};

mm::Triplets small() { return convection_diffusion_2d(4, 3); }

// The smallest LINDEX the argument check accepts. Either term of the maximum can win: n = 3, ne =
// 3 gives 3 + 7 + max(4, 6) = 16, while n = 10, ne = 4 gives 4 + 21 + max(11, 8) = 36.
int conversion_lindex(int n, int ne) { return ne + 2 * n + 1 + std::max(n + 1, 2 * ne); }

TEST(AnalyseEntry, ArgumentErrorsAndTheirMessages) {
    // The shifts are added to N and to the exactly sufficient lengths; a negative ne_override
    // keeps the matrix's own NE. The texts must be printed in the order listed.
    struct Case {
        const char* name;
        int n_shift, ne_override, lv_shift, li_shift;
        int code;
        std::vector<std::string> texts;
    };
    const mm::Triplets a = small();
    const int n = a.rows, ne = static_cast<int>(a.size());
    // The LINDEX text is matched together with its number, right-aligned in 12 columns: a need of
    // 163 is preceded by nine extra blanks. Both lengths short has its own code, -5, and prints
    // both messages.
    const Case cases[] = {
        {"N = 0", -n, -1, 0, 0, -1, {" YB62AD: N less than one."}},
        {"NE = 0", 0, 0, 0, 0, -2, {" YB62AD: NE less than one."}},
        {"LINDEX one short", 0, -1, 0, -1, -3,
         {" YB62AD: LINDEX too small.  Must be greater than " + std::string(12 - std::to_string(conversion_lindex(n, ne)).size(), ' ') +
          std::to_string(conversion_lindex(n, ne))}},
        {"LVALUE one short", 0, -1, -1, 0, -4, {" YB62AD: LVALUE too small.  Must be greater than "}},
        {"both short", 0, -1, -1, -1, -5,
         {" YB62AD: LINDEX too small.  Must be greater than ", " YB62AD: LVALUE too small.  Must be greater than "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrays are filled for the true N and NE before either is overridden, so the N = 0
        // and NE = 0 cases still have ample workspace and fail for that one reason.
        Call call(a, 2 * ne + c.lv_shift, conversion_lindex(n, ne) + c.li_shift);
        call.n += c.n_shift;
        if (c.ne_override >= 0) call.ne = c.ne_override;
        Capture out;
        EXPECT_EQ(call.run(), c.code);
        EXPECT_TRUE(call.keep_cleared());
        EXPECT_EQ(call.info[4], call.ne);  // INFO(5) and INFO(6) are set before any check
        EXPECT_EQ(call.info[5], call.ne);
        const std::string text = out.text();
        std::size_t at = 0;
        for (const std::string& t : c.texts) {
            // Each search starts where the previous text was found, which enforces the order. Once
            // a text is missing, at is npos and the later searches fail too.
            at = text.find(t, at);
            EXPECT_NE(at, std::string::npos) << "missing, in order: " << t << "\nprinted:\n" << text;
        }
    }
    // Errors print only from print level 1 on.
    Call quiet(a, 2 * ne, conversion_lindex(n, ne));
    quiet.ne = 0;
    // Level 0 silences the message but not the status: -2 must still come back.
    quiet.icntl[2] = 0;
    Capture out;
    EXPECT_EQ(quiet.run(), -2);
    EXPECT_EQ(out.text(), "");
}

TEST(AnalyseEntry, ConversionSizesExactlyPassTheArgumentCheck) {
    // The sizes the conversion needs pass the first check; a later shortage
    // is reported with a larger need.
    const mm::Triplets a = random_sparse(40, 3, 71);
    const int n = a.rows, ne = static_cast<int>(a.size());
    Call call(a, 2 * ne, conversion_lindex(n, ne));
    const int st = call.run();
    // The status itself is left open. The combined code stands for both lengths being short, so it
    // is checked here against INFO(19) and again below against INFO(21).
    if (st == codes::kIndexShort || st == codes::kWorkspaceShort) {
        EXPECT_GT(call.info[18], call.lindex);
    }
    if (st == codes::kValueShort || st == codes::kWorkspaceShort) {
        EXPECT_GT(call.info[20], call.lvalue);
    }
}

TEST(AnalyseEntry, AllTripletsOutOfRange) {
    mm::Triplets a;
    a.rows = a.cols = 3;
    // The triplets are (0,1), (4,1) and (1,5): a row below the range, a row above it and a column
    // above it, for order 3.
    a.row = {0, 4, 1}, a.col = {1, 1, 5}, a.value = {1, 2, 3};
    Call call(a, 100, 100);
    // With nothing valid left the result is the same code as for NE = 0, though it is found later:
    // the lengths of 100 are well above the 16 and 6 needed, and INFO(5) now counts the surviving
    // entries.
    EXPECT_EQ(call.run(), -2);
    EXPECT_EQ(call.info[2], 3);  // INFO(3)
    EXPECT_EQ(call.info[4], 0);  // INFO(5)
    EXPECT_TRUE(call.keep_cleared());
}

TEST(AnalyseEntry, OneByOne) {
    mm::Triplets a;
    a.rows = a.cols = 1;
    a.row = {1}, a.col = {1}, a.value = {-3.0};
    PackageRun run;
    ASSERT_EQ(analyse_factorize(run, a), 0);
    EXPECT_EQ(run.info[8], 1);  // one block
    IVec index(run.index.data(), run.lindex());
    // With a single block, KEEP(4) is the position of that block's header. An order-1 matrix is
    // therefore stored as an ordinary block with one element, not as a singleton.
    BlockHeader h(index, run.keep[3]);
    EXPECT_EQ(h.num_elements(), 1);
    EXPECT_EQ(run.value[run.keep[1] - 1], -3.0);  // the pivot is the last real
}

TEST(AnalyseEntry, PreservationGivesTheSameFactorsAndPlacesTheMatrix) {
    std::vector<mm::Triplets> matrices = {convection_diffusion_2d(9, 8), flowsheet(15, 5, 3, 4)};
    for (const mm::Triplets& a : matrices) {
        PackageRun with, without;
        // Clearing bit 2 forgives the duplicate warning alone. A singular warning (4) survives the
        // mask, and a negative error code stays negative, so both still fail.
        ASSERT_EQ(analyse_factorize(with, a, 1) & ~2, 0);  // the generator may repeat an entry
        ASSERT_EQ(analyse_factorize(without, a, 0) & ~2, 0);
        DenseFactors f1, f0;
        std::string why;
        ASSERT_TRUE(read_dense_factors(with.n, with.keep, with.index.data(), with.lindex(), with.value.data(),
                                       with.lvalue(), f1, why));
        ASSERT_TRUE(read_dense_factors(without.n, without.keep, without.index.data(), without.lindex(),
                                       without.value.data(), without.lvalue(), f0, why));
        EXPECT_EQ(f1.row_order, f0.row_order);
        EXPECT_EQ(f1.col_order, f0.col_order);
        double diff = 0.0;
        for (int j = 1; j <= a.rows; ++j)
            for (int i = 1; i <= a.rows; ++i)
                diff = std::max({diff, std::fabs(f1.L(i, j) - f0.L(i, j)), std::fabs(f1.U(i, j) - f0.U(i, j))});
        // Exactly zero, with no tolerance: keeping a copy of the matrix must not change the
        // arithmetic or the pivot choice.
        EXPECT_EQ(diff, 0.0);

        const int n = a.rows, nep = with.info[4], nblks = with.info[8], nzoff = with.info[6];
        const int k1 = with.keep[0], k3 = with.keep[2], k4 = with.keep[3], k5 = with.keep[4];
        // The words between KEEP(3) and KEEP(4) are n + 1 column pointers, nep row indices and,
        // with several blocks, nzoff off-diagonal column indices. For n = 3, nep = 5, nzoff = 2
        // that is 4 + 5 + 2 = 11.
        EXPECT_EQ(k4 - k3, n + nep + 1 + (nblks > 1 ? nzoff : 0));
        EXPECT_EQ(without.keep[3] - without.keep[2], nblks > 1 ? nzoff : 0);
        EXPECT_EQ(with.index[k3 - 1], 1);
        EXPECT_EQ(with.index[k3 + n - 1], nep + 1);
        EXPECT_EQ(with.index[other_data_position(k5, other_data::kPreserved) - 1], 1);
        EXPECT_EQ(without.index[other_data_position(without.keep[4], other_data::kPreserved) - 1], 0);
        // The preserved matrix is the matrix: rebuild it and compare.
        DenseMatrix m(n);
        // Column pointers count from 1 within the preserved copy. Entry p has its row at
        // INDEX(K3+n+p) and its value at VALUE(K1+p-1); the further -1 in the subscripts turns
        // these into C++ offsets. The copy is in the original numbering, so no permutation is
        // applied.
        for (int j = 1; j <= n; ++j)
            for (int p = with.index[k3 + j - 2]; p < with.index[k3 + j - 1]; ++p)
                m(with.index[k3 + n + p - 1], j) += with.value[k1 + p - 2];
        const DenseMatrix want = to_dense(a);
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) EXPECT_EQ(m(i, j), want(i, j));
    }
}

TEST(AnalyseEntry, OtherDataWords) {
    mm::Triplets a = random_sparse(30, 3, 72);
    a.row.push_back(31), a.col.push_back(1), a.value.push_back(1.0);  // one invalid entry
    a.row.push_back(a.row[0]), a.col.push_back(a.col[0]), a.value.push_back(1.0);  // one duplicate
    for (int transa : {0, 1}) {
        PackageRun run;
        const int st = analyse_factorize(run, a, 1, transa);
        EXPECT_EQ(st, codes::kWarnInvalidEntries + codes::kWarnDuplicates);
        // The words are located backwards from KEEP(5), the last INDEX word of the factors.
        const OtherData d = read_other_data(IVec(run.index.data(), pos_t(run.index.size())), run.keep[4]);
        EXPECT_EQ(d.transa, transa);
        EXPECT_EQ(d.ne_prime, run.info[4]);
        EXPECT_EQ(d.n, 30);
        EXPECT_EQ(d.ne_given, static_cast<int>(a.size()));
        // One entry is dropped as invalid and one is merged into its twin, hence the 2. This
        // relies on random_sparse giving no duplicates of its own, whereas ne_given counts the
        // entries as passed.
        EXPECT_EQ(run.info[4], static_cast<int>(a.size()) - 2);
    }
}

TEST(AnalyseEntry, SingularInputsAreWarningsWithAnEstimatedRank) {
    // Upper triangular with one zero on the diagonal: N singletons, the zero
    // pivot stored as 1.0 and not counted.
    mm::Triplets upper;
    upper.rows = upper.cols = 5;
    for (int i = 1; i <= 5; ++i)
        for (int j = i; j <= 5; ++j) upper.row.push_back(i), upper.col.push_back(j), upper.value.push_back(i == j && i == 3 ? 0.0 : 1.0 + i + j);
    // A matrix with an empty column.
    mm::Triplets empty_col = random_sparse(20, 3, 73);
    // Column 7 is emptied by moving its entries to column 8 with value zero, so column 8 keeps its
    // values. The move may create duplicates, which is why the status is tested below for the
    // singular bit and not for one exact number.
    for (std::size_t k = 0; k < empty_col.col.size(); ++k)
        if (empty_col.col[k] == 7) empty_col.value[k] = 0.0, empty_col.col[k] = 8;
    struct Case {
        const char* name;
        mm::Triplets a;
        int btf;
        int rank;
    };
    const Case cases[] = {{"zero singleton", upper, 1, 4}, {"empty column, BTF", empty_col, 1, 19},
                          {"empty column, no BTF", empty_col, 0, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageRun run;
        run.icntl[3] = c.btf;
        Capture out;
        // Level 2 is high enough for the warning to print and still below level 3, where the full
        // listings begin.
        run.icntl[0] = 38, run.icntl[2] = 2;
        const int st = analyse_factorize(run, c.a);
        EXPECT_TRUE(st >= 4 && (st & codes::kWarnSingular)) << st;
        EXPECT_EQ(run.info[16], c.rank);
        EXPECT_NE(out.text().find(" YB62AD: matrix is singular.  Only "), std::string::npos);
        DenseFactors f;
        std::string why;
        ASSERT_TRUE(read_dense_factors(run.n, run.keep, run.index.data(), run.lindex(), run.value.data(),
                                       run.lvalue(), f, why));
        EXPECT_LT(reconstruction_error(f, to_dense(c.a), true), 1e-13);
    }
    PackageRun run;
    analyse_factorize(run, upper);
    EXPECT_EQ(run.info[7], 5);   // INFO(8): singletons
    EXPECT_EQ(run.info[12], 0);  // INFO(13): the kernel never ran
}

TEST(AnalyseEntry, NonFiniteValuesNeverCrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        for (int btf : {0, 1}) {
            mm::Triplets a = convection_diffusion_2d(6, 5);
            a.value[3] = bad;
            a.value[17] = bad;
            PackageRun run;
            run.icntl[3] = btf;
            const int st = analyse_factorize(run, a);
            // Warnings are acceptable here, errors are not. The numbers in the factors are not
            // compared, since NaN or infinity may spread through them; what must stay sound is the
            // structure.
            EXPECT_GE(st, codes::kSuccess);
            FactorLayout layout;
            IVec index(run.index.data(), run.lindex());
            // The layout has to be read successfully first, because the contents check below
            // follows the positions in it; ASSERT stops the test before an unfilled layout could
            // be used.
            ASSERT_TRUE(read_factor_layout(index, IVec(run.keep, 20), run.n, run.lvalue(), run.lindex(),
                                           LayoutScope::Full, layout));
            EXPECT_TRUE(validate_factor_contents(index, RVec(run.value.data(), run.lvalue()), layout, LayoutScope::Full));
        }
    }
}

}  // namespace
}  // namespace yb62::test
