// Results do not depend on where the caller's arrays lie: every real matrix
// of the collection factorized, refactorized and solved with VALUE, INDEX,
// B, X and W starting one element later than usual gives bitwise the same
// factors (hence the same pivot order), the same statistics and the same
// solutions.  The sanitizer build takes the smaller matrices only; the
// release build leaves out the one matrix whose factorization alone takes
// tens of seconds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sparse_lu/yb62.h"
#include "support/matrices.h"
#include "support/package_runner.h"

namespace {

using yb62::mm::Triplets;
using yb62::test::PackageRun;

// The package's arrays placed `shift` elements into larger allocations.
struct ShiftedRun {
    int shift;
    int n = 0, ne = 0, lvalue = 0, lindex = 0;
    std::vector<double> value_store;
    std::vector<int> index_store;
    int keep[20] = {}, icntl[20] = {}, info[40] = {};
    double cntl[10] = {}, rinfo[20] = {};

    ShiftedRun(int s, const PackageRun& sized) : shift(s) {
        YB62ID(keep, cntl, icntl);
        icntl[2] = 0;
        n = sized.n;
        ne = sized.ne;
        lvalue = sized.lvalue();
        lindex = sized.lindex();
        value_store.assign(std::size_t(lvalue) + 2, 0.0);
        index_store.assign(std::size_t(lindex) + 2, 0);
    }
    double* value() { return value_store.data() + shift; }
    int* index() { return index_store.data() + shift; }
    void load(const Triplets& a, const std::vector<double>& v) {
        for (int k = 0; k < ne; ++k) {
            index()[k] = a.row[std::size_t(k)];
            index()[ne + k] = a.col[std::size_t(k)];
            value()[k] = v[std::size_t(k)];
        }
    }
    int factorize(const Triplets& a) {
        load(a, a.value);
        const int job = 1, transa = 0;
        YB62AD(&n, &ne, &job, &transa, &lvalue, &lindex, value(), index(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    int refactorize(const Triplets& a, const std::vector<double>& v) {
        load(a, v);
        const int job = 1, transa = 0;
        YB62BD(&n, &ne, &job, &transa, &lvalue, &lindex, value(), index(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    // X for B through YB62CD with B, X and W shifted too.
    std::vector<double> solve(const std::vector<double>& b, int job, int transc, int irstep) {
        std::vector<double> bs(b.size() + 1), xs(b.size() + 1, 0.0), ws(4 * b.size() + 1, 0.0);
        std::memcpy(bs.data() + shift, b.data(), b.size() * sizeof(double));
        icntl[7] = irstep;
        YB62CD(&n, &job, &transc, &lvalue, &lindex, value(), index(), keep, bs.data() + shift, xs.data() + shift,
               ws.data() + shift, cntl, icntl, info, rinfo);
        EXPECT_GE(info[0], 0) << "YB62CD job " << job << " transc " << transc;
        return std::vector<double>(xs.begin() + shift, xs.begin() + shift + std::ptrdiff_t(b.size()));
    }
};

bool same_bits(const double* a, const double* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

// The kept factors and what describes them are bitwise equal.
void expect_same_factors(ShiftedRun& a, ShiftedRun& b, const char* after) {
    ASSERT_EQ(std::vector<int>(a.keep, a.keep + 5), std::vector<int>(b.keep, b.keep + 5)) << after;
    ASSERT_EQ(std::vector<int>(a.info, a.info + 40), std::vector<int>(b.info, b.info + 40)) << after;
    ASSERT_TRUE(same_bits(a.rinfo, b.rinfo, 20)) << after;
    if (a.info[0] < 0) return;  // no factors to compare
    const int k1 = a.keep[0], k2 = a.keep[1], k3 = a.keep[2], k5 = a.keep[4];
    ASSERT_TRUE(same_bits(a.value() + (k1 - 1), b.value() + (k1 - 1), std::size_t(k2 - k1 + 1))) << after << ": VALUE";
    ASSERT_EQ(0, std::memcmp(a.index() + (k3 - 1), b.index() + (k3 - 1), std::size_t(k5 - k3 + 1) * sizeof(int)))
        << after << ": INDEX (pattern or pivot order)";
}

void check_matrix(const std::string& file) {
    SCOPED_TRACE(file);
    const Triplets a = yb62::test::load_real_matrix(file);
    if (a.rows != a.cols) return;
    // Workspace lengths that suffice, found the way a caller would.
    PackageRun sizing;
    const int st = yb62::test::analyse_factorize(sizing, a);
    if (st < 0) return;  // outside what this test is about (the factorization tests cover failures)
    ShiftedRun plain(0, sizing), shifted(1, sizing);
    ASSERT_EQ(plain.factorize(a), st);
    ASSERT_EQ(shifted.factorize(a), st);
    expect_same_factors(plain, shifted, "YB62AD");

    std::vector<double> b(std::size_t(a.rows)), v = a.value;
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + double(i % 5) * 0.25;
    for (std::size_t k = 0; k < v.size(); ++k) v[k] *= 1.0 + 0.01 * double(k % 7);
    for (int job : {0, 1, 2})
        for (int transc : {0, 1}) {
            const std::vector<double> x0 = plain.solve(b, job, transc, 0);
            const std::vector<double> x1 = shifted.solve(b, job, transc, 0);
            ASSERT_TRUE(same_bits(x0.data(), x1.data(), x0.size())) << "solution, job " << job << " transc " << transc;
        }
    const int rst = plain.refactorize(a, v);
    ASSERT_EQ(shifted.refactorize(a, v), rst);
    expect_same_factors(plain, shifted, "YB62BD");
    if (rst < 0) return;
    for (int transc : {0, 1}) {
        const std::vector<double> x0 = plain.solve(b, 0, transc, 3);
        const std::vector<double> x1 = shifted.solve(b, 0, transc, 3);
        ASSERT_TRUE(same_bits(x0.data(), x1.data(), x0.size())) << "refined solution, transc " << transc;
        ASSERT_EQ(plain.info[23], shifted.info[23]);
    }
}

TEST(Alignment, ShiftedArraysGiveBitwiseEqualResultsOnRealMatrices) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "real matrices not found";
    int checked = 0;
    for (const std::string& file : yb62::test::real_matrix_files()) {
        const Triplets a = yb62::test::load_real_matrix(file);
        // Too costly twice over: the sanitizer build keeps to the smaller
        // matrices, the release build leaves out cage10 (tens of seconds).
        if (yb62::test::slow_build() ? a.size() > 20000 : file.rfind("cage10", 0) == 0) continue;
        check_matrix(file);
        ++checked;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
