// Front-end timings: triplet conversion, block triangular preordering and
// the off-diagonal part, on generated matrices of about 10^6 entries and on
// the real matrices.  Prints one table; the best of a few runs is shown.
//
//   bench_preorder [--matrices DIR] [--runs K] [--no-real]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sparse_lu/analysis/btf.h"
#include "sparse_lu/analysis/convert_to_columns.h"
#include "sparse_lu/analysis/store_off_diagonal.h"
#include "tools/generated_matrices.h"
#include "tools/matrix_market.h"

#ifndef YB62_MATRIX_DIR
// A definition given on the compiler command line wins over this path, and --matrices overrides
// both at run time.
#define YB62_MATRIX_DIR "/work/shared/matrices"
#endif

namespace {

using yb62::IVec;
using yb62::RVec;
using yb62::mm::Triplets;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The times start at 1e300 so that the first run always replaces them through std::min. The counts
// are simply overwritten by each run.
struct Row {
    std::string name;
    int n = 0;
    long long ne = 0;
    int ne_prime = 0, nblks = 0, singletons = 0, largest = 0, nzoff = 0;
    double convert_ms = 1e300, btf_ms = 1e300, offdiag_ms = 1e300;
};

// One pass through the front end, laid out in two arrays the way the
// factorization lays it out when the matrix is not preserved.
void run_once(const Triplets& t, Row& row) {
    // Only the row count is taken as the order n, and it also sizes the column pointers, so the
    // matrix must be square.
    const int n = t.rows;
    const int ne = static_cast<int>(t.size());
    const long long b = std::max<long long>(2LL * ne, n + 1LL);
    // The three slices passed to the conversion fill this length exactly. With n = 4 and ne = 10,
    // b is 20 and lindex is 39: words 1..30 hold the triplets and free room, 31..34 and 35..39 the
    // two work arrays of n and n + 1 words. The 2LL factors keep the products out of int
    // arithmetic.
    const long long lindex = ne + 2LL * n + 1 + b;
    std::vector<int> index(static_cast<std::size_t>(lindex));
    std::vector<double> value(static_cast<std::size_t>(2LL * ne));
    std::copy(t.row.begin(), t.row.end(), index.begin());
    std::copy(t.col.begin(), t.col.end(), index.begin() + ne);
    std::copy(t.value.begin(), t.value.end(), value.begin());
    std::vector<int> info(40, 0), icntl(20, 0);
    icntl[0] = icntl[1] = -1;

    IVec ix(index.data(), lindex);
    // Allocation and copying are finished before the clock starts. The conversion overwrites its
    // input, which is why each run fills new arrays from t.
    auto t0 = Clock::now();
    // Goes in as the number of triplets and comes back as the number of entries left, which sizes
    // everything below.
    int nep = ne;
    yb62::convert_to_columns(n, false, nep, RVec(value.data(), 2LL * ne), ix.slice(1, b + ne),
                             IVec(info.data(), 40), IVec(icntl.data(), 20), ix.slice(lindex - 2LL * n, n),
                             ix.slice(lindex - n, n + 1), 1);
    row.convert_ms = std::min(row.convert_ms, ms_since(t0));
    row.ne_prime = nep;

    // Column pointers at the front, rows after them with NE' free words.
    std::vector<int> cp(index.begin(), index.begin() + n + 1);
    std::vector<int> rows(2 * static_cast<std::size_t>(nep));
    std::copy(index.begin() + n + 1, index.begin() + n + 1 + nep, rows.begin());
    std::vector<int> col_order(n), row_order(n), w1(n), w2(n), w3(n), w4(n), w5(n + 1), off_ptr(n + 1);
    // The clock is restarted here so that building the column pointers, rows and work arrays
    // counts towards neither phase.
    t0 = Clock::now();
    const yb62::BtfCounts counts = yb62::btf_preorder(
        {n, nep, IVec(cp.data(), n + 1), IVec(rows.data(), 2LL * nep), RVec(value.data(), 2LL * nep), false},
        {IVec(col_order.data(), n), IVec(row_order.data(), n), IVec(w1.data(), n), IVec(w2.data(), n),
         IVec(w3.data(), n), IVec(w4.data(), n), IVec(w5.data(), n + 1), IVec(off_ptr.data(), n + 1)});
    const int nzoff = counts.nzoff, nblks = counts.nblks;
    row.btf_ms = std::min(row.btf_ms, ms_since(t0));
    row.nblks = nblks;
    row.nzoff = nzoff;
    row.singletons = 0;
    row.largest = nblks == 1 ? n : 0;
    // A single block has no off-diagonal part, so the phase counts as 0 ms instead of keeping the
    // 1e300 start value, which would spoil the total.
    if (nblks < 2) {
        row.offdiag_ms = 0.0;
        return;
    }
    // The block starts sit at the end of w5, closed by one extra entry, so that block k has bs(k +
    // 1) - bs(k) columns. With n = 10 and nblks = 3 the view begins at offset 7 and covers the
    // last 4 of the 11 words.
    IVec bs(w5.data() + (n - nblks), nblks + 1);
    for (int k = 1; k <= nblks; ++k) {
        int size = bs(k + 1) - bs(k);
        row.singletons += size == 1 ? 1 : 0;
        row.largest = std::max(row.largest, size);
    }
    // At least one element is allocated so that data() points to real storage when nzoff is 0; the
    // lengths passed on remain nzoff.
    std::vector<int> ci(std::max(nzoff, 1)), rpos(n);
    std::vector<double> cv(std::max(nzoff, 1));
    int nz = 0, invalid = 0;
    t0 = Clock::now();
    // off_ptr fills two arguments of this call, so both views share the storage that btf_preorder
    // was given.
    yb62::store_off_diagonal(IVec(cp.data(), n + 1), IVec(row_order.data(), n), n, IVec(col_order.data(), n), nz,
                             IVec(off_ptr.data(), n + 1), IVec(ci.data(), nzoff), RVec(cv.data(), nzoff),
                             IVec(rpos.data(), n), IVec(icntl.data(), 20), IVec(off_ptr.data(), n + 1),
                             IVec(rows.data(), 2LL * nep), RVec(value.data(), 2LL * nep), false, nblks, bs, 1,
                             invalid);
    row.offdiag_ms = std::min(row.offdiag_ms, ms_since(t0));
}

// runs must be at least 1, or the 1e300 start values would be printed. ne is the triplet count
// before duplicates are summed, so it can exceed ne_prime.
Row measure(const std::string& name, const Triplets& t, int runs) {
    Row row;
    row.name = name;
    row.n = t.rows;
    row.ne = t.size();
    for (int r = 0; r < runs; ++r) run_once(t, row);
    return row;
}

void print_header() {
    std::printf("%-28s %8s %9s %9s %7s %7s %7s %8s %9s %9s %9s %9s\n", "matrix", "n", "NE", "NE'", "blocks",
                "1x1", "largest", "nzoff", "conv ms", "btf ms", "offd ms", "total ms");
}

// The total adds the best time of each phase, and these may come from different runs: 5 and 9 ms,
// then 6 and 7 ms, give 5 + 7 = 12 ms, though neither run was that fast. The flush shows each row
// before the next long measurement.
void print_row(const Row& r) {
    std::printf("%-28s %8d %9lld %9d %7d %7d %7d %8d %9.2f %9.2f %9.2f %9.2f\n", r.name.c_str(), r.n, r.ne,
                r.ne_prime, r.nblks, r.singletons, r.largest, r.nzoff, r.convert_ms, r.btf_ms, r.offdiag_ms,
                r.convert_ms + r.btf_ms + r.offdiag_ms);
    std::fflush(stdout);
}

// Takes the second comma-separated field of each line after the header, and skips lines where it
// is missing or empty. A manifest that cannot be opened gives an empty list, which main reports.
std::vector<std::string> manifest_files(const std::string& dir) {
    std::vector<std::string> files;
    std::ifstream f(dir + "/MANIFEST.csv");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
        std::stringstream ss(line);
        std::string name, file;
        std::getline(ss, name, ',');
        std::getline(ss, file, ',');
        if (!file.empty()) files.push_back(file);
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = YB62_MATRIX_DIR;
    int runs = 3;
    bool real = true;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--matrices" && k + 1 < argc)
            dir = argv[++k];
        else if (a == "--runs" && k + 1 < argc)
            runs = std::max(1, std::atoi(argv[++k]));
        else if (a == "--no-real")
            real = false;
        else {
            // An option that needs a value but stands last also ends up here, because its k + 1 <
            // argc test fails.
            std::fprintf(stderr, "usage: %s [--matrices DIR] [--runs K] [--no-real]\n", argv[0]);
            return 2;
        }
    }

    std::printf("Front end: conversion, block triangular preordering, off-diagonal part (best of %d)\n\n", runs);
    print_header();
    namespace gen = yb62::gen;
    print_row(measure("flowsheet 25000x10", gen::flowsheet(25000, 10, 2000, 3), runs));
    print_row(measure("conv-diff 3d 63^3", gen::convection_diffusion_3d(63, 63, 63), runs));
    {
        // Every entry given twice (in reverse order the second time), so that
        // the conversion sums 10^6 duplicates.
        Triplets t = gen::flowsheet(12500, 10, 1000, 4);
        // The count is fixed before the vectors grow, so the loop reads only original entries: for
        // m = 3 it appends entries 2, 1, 0. Testing k before the decrement ends the loop at 0
        // although k is unsigned.
        const std::size_t m = t.value.size();
        for (std::size_t k = m; k-- > 0;) {
            t.row.push_back(t.row[k]);
            t.col.push_back(t.col[k]);
            t.value.push_back(t.value[k]);
        }
        print_row(measure("flowsheet, all duplicated", t, runs));
    }
    // Random patterns without structure are the slow case of the matching's
    // depth-first search (many long searches); measured once.
    print_row(measure("random n=200000 (1 run)", gen::random_sparse(200000, 4, 1, true), 1));
    print_row(measure("random sing. n=250000 (1 run)", gen::random_sparse(250000, 4, 2, false), 1));
    print_row(measure("random n=50000", gen::random_sparse(50000, 4, 5, true), runs));
    if (!real) return 0;
    std::vector<std::string> files = manifest_files(dir);
    if (files.empty()) {
        std::printf("\n(no real matrices at %s)\n", dir.c_str());
        return 0;
    }
    std::printf("\n");
    for (const std::string& f : files) {
        yb62::mm::ReadResult r = yb62::mm::read_matrix_market(dir + "/" + f);
        // An unreadable or rectangular matrix costs only its own row; the remaining files are
        // still measured.
        if (!r.ok || r.matrix.rows != r.matrix.cols) {
            std::printf("%-28s (not read: %s)\n", f.c_str(), r.error.c_str());
            continue;
        }
        print_row(measure(f, r.matrix, runs));
    }
    return 0;
}
