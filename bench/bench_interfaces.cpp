// yb62::SparseLU against direct routine calls on the same arrays.
//
// For every matrix (the shared collection, or the Matrix Market files
// given): the first factorization of a new SparseLU (workspace sizing,
// allocation and any rerun included) against one YB62AD call on fresh
// arrays of the final lengths; then factorize, refactorize and solve of the
// object against YB62AD, YB62BD and YB62CD on reused arrays of the same
// lengths (batches of about a millisecond for the reused arrays, the side
// that goes first alternating).  The fastest of interleaved runs (at least
// two); single-threaded BLAS is expected
// (OPENBLAS_NUM_THREADS=1).  With --csv FILE the direct times are written
// for bench/bench_python.py.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/matrix_market.h"
#include "yb62/sparse_lu.hpp"
#include "yb62/yb62.h"

#ifndef YB62_MATRIX_DIR
#define YB62_MATRIX_DIR "/work/shared/matrices"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The fastest run: on a shared machine the least disturbed one.
double fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Seconds per call of `calls` calls of f in a row.
template <class F>
double per_call(int calls, F&& f) {
    const auto t0 = Clock::now();
    for (int k = 0; k < calls; ++k) f();
    return seconds_since(t0) / calls;
}

// Times a batch of f and one of g (after an untimed call each), f first or g first.
template <class F, class G>
void timed_pair(bool f_first, int calls, std::vector<double>& tf, F&& f, std::vector<double>& tg, G&& g) {
    auto one = [&](auto&& h, std::vector<double>& t) {
        h();
        t.push_back(per_call(calls, h));
    };
    if (f_first) {
        one(f, tf);
        one(g, tg);
    } else {
        one(g, tg);
        one(f, tf);
    }
}

// Calls that take about a millisecond when one takes `seconds`.
int batch_size(double seconds) { return static_cast<int>(std::clamp(1e-3 / std::max(seconds, 1e-9), 1.0, 1000.0)); }

struct Csc {
    int n = 0;
    std::vector<int32_t> ptr, row, rows1, cols1;
    std::vector<double> val, val2, b;
};

Csc to_csc(const yb62::mm::Triplets& t) {
    Csc c;
    c.n = t.rows;
    c.ptr.assign(static_cast<std::size_t>(c.n) + 1, 0);
    for (int32_t j : t.col) ++c.ptr[static_cast<std::size_t>(j)];
    for (int j = 0; j < c.n; ++j) c.ptr[static_cast<std::size_t>(j) + 1] += c.ptr[static_cast<std::size_t>(j)];
    std::vector<int32_t> next(c.ptr.begin(), c.ptr.end() - 1);
    const std::size_t ne = t.value.size();
    c.row.resize(ne);
    c.val.resize(ne);
    c.rows1.resize(ne);
    c.cols1.resize(ne);
    for (std::size_t k = 0; k < ne; ++k) {
        const auto p = static_cast<std::size_t>(next[static_cast<std::size_t>(t.col[k] - 1)]++);
        c.row[p] = t.row[k] - 1;
        c.val[p] = t.value[k];
    }
    for (int j = 0; j < c.n; ++j)
        for (int32_t p = c.ptr[static_cast<std::size_t>(j)]; p < c.ptr[static_cast<std::size_t>(j) + 1]; ++p) {
            c.rows1[static_cast<std::size_t>(p)] = c.row[static_cast<std::size_t>(p)] + 1;
            c.cols1[static_cast<std::size_t>(p)] = j + 1;
        }
    c.val2 = c.val;
    for (std::size_t k = 0; k < ne; ++k) c.val2[k] *= 1.0 + 0.05 * ((k * 37) % 11) / 10.0;
    c.b.assign(static_cast<std::size_t>(c.n), 1.0);
    return c;
}

// Direct calls on caller-owned arrays of given lengths.
struct Direct {
    const Csc& c;
    int32_t n, ne, lvalue, lindex;
    std::unique_ptr<double[]> value;
    std::unique_ptr<int32_t[]> index;
    int32_t keep[YB62_KEEP_SIZE] = {}, icntl[YB62_ICNTL_SIZE] = {}, info[YB62_INFO_SIZE] = {};
    double cntl[YB62_CNTL_SIZE] = {}, rinfo[YB62_RINFO_SIZE] = {};
    std::vector<double> x, w;

    Direct(const Csc& m, int64_t lv, int64_t li)
        : c(m), n(m.n), ne(static_cast<int32_t>(m.val.size())), lvalue(static_cast<int32_t>(lv)),
          lindex(static_cast<int32_t>(li)) {
        YB62ID(keep, cntl, icntl);
        icntl[0] = icntl[1] = -1;
        icntl[2] = 0;
        icntl[9] = 1;  // the interfaces' stale-pivot check
        x.resize(static_cast<std::size_t>(n));
        w.resize(2 * static_cast<std::size_t>(n));
    }
    void allocate() {
        value.reset(new double[static_cast<std::size_t>(lvalue)]);
        index.reset(new int32_t[static_cast<std::size_t>(lindex)]);
    }
    void load(const std::vector<double>& v) {
        std::memcpy(index.get(), c.rows1.data(), static_cast<std::size_t>(ne) * sizeof(int32_t));
        std::memcpy(index.get() + ne, c.cols1.data(), static_cast<std::size_t>(ne) * sizeof(int32_t));
        std::memcpy(value.get(), v.data(), static_cast<std::size_t>(ne) * sizeof(double));
    }
    int analyse(const std::vector<double>& v) {
        const int32_t job = 1, transa = 0;
        load(v);
        YB62AD(&n, &ne, &job, &transa, &lvalue, &lindex, value.get(), index.get(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    int refactor(const std::vector<double>& v) {
        const int32_t job = 1, transa = 0;
        load(v);
        YB62BD(&n, &ne, &job, &transa, &lvalue, &lindex, value.get(), index.get(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    int solve() {
        const int32_t job = 0, transc = 0;
        YB62CD(&n, &job, &transc, &lvalue, &lindex, value.get(), index.get(), keep, c.b.data(), x.data(), w.data(),
               cntl, icntl, info, rinfo);
        return info[0];
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string csv_path;
    int runs = 7;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--csv" && a + 1 < argc)
            csv_path = argv[++a];
        else if (arg == "--runs" && a + 1 < argc)
            runs = std::max(2, std::atoi(argv[++a]));
        else
            files.push_back(arg);
    }
    if (files.empty()) {
        for (const auto& e : std::filesystem::directory_iterator(YB62_MATRIX_DIR))
            if (e.path().extension() == ".mtx") files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
    }
    std::FILE* csv = csv_path.empty() ? nullptr : std::fopen(csv_path.c_str(), "w");
    if (csv) std::fprintf(csv, "matrix,direct_first,direct_factor,direct_refactor,direct_solve\n");
    std::printf("%-16s %6s %8s | %5s %6s | %7s %7s %7s | %9s %9s %9s\n", "matrix", "calls", "first_s", "first",
                "", "factor", "refac", "solve", "AD_s", "BD_s", "CD_s");
    std::printf("%-16s %6s %8s | %5s %6s | %7s %7s %7s |\n", "", "", "", "/AD", "", "ratio", "ratio", "ratio");
    double worst_first = 0, worst[3] = {0, 0, 0};
    for (const std::string& file : files) {
        const yb62::mm::ReadResult r = yb62::mm::read_matrix_market(file);
        if (!r.ok) {
            std::printf("%s: %s\n", file.c_str(), r.error.c_str());
            continue;
        }
        const Csc c = to_csc(r.matrix);
        const std::string name = std::filesystem::path(file).stem().string();
        yb62::Options opt;
        opt.allow_singular = true;
        opt.column_order = yb62::ColumnOrder::pivot_search;  // as the direct calls (ICNTL(9) = 0)
        const int matrix_runs = c.val.size() > 100000 && name == "cage10" ? 2 : runs;

        std::vector<double> t_first, t_direct_fresh, t_fac, t_ad, t_ref, t_bd, t_sol, t_cd;
        int calls = 0;
        int64_t lv = 0, li = 0;
        {
            yb62::SparseLU probe(c.n, c.ptr.data(), c.row.data(), c.val.data(), opt);
            calls = probe.stats().last_calls;
            // The lengths the object holds once it has refactorized.
            probe.refactorize(c.val2.data());
            lv = probe.stats().value_length;
            li = probe.stats().index_length;
        }
        Direct d(c, lv, li);
        std::vector<double> x(static_cast<std::size_t>(c.n));
        // Calls per batch, from one timed direct call of each kind.
        int batch[3] = {1, 1, 1};
        {
            d.allocate();
            d.analyse(c.val);
            batch[0] = batch_size(per_call(1, [&] { d.analyse(c.val); }));
            d.refactor(c.val2);
            batch[1] = batch_size(per_call(1, [&] { d.refactor(c.val2); }));
            d.solve();
            batch[2] = batch_size(per_call(1, [&] { d.solve(); }));
        }
        for (int k = 0; k < matrix_runs; ++k) {
            // First factorization of a new object, and one direct call on fresh arrays.
            auto t0 = Clock::now();
            yb62::SparseLU lu(c.n, c.ptr.data(), c.row.data(), opt);
            lu.factorize(c.val.data());
            t_first.push_back(seconds_since(t0));
            t0 = Clock::now();
            d.allocate();
            d.analyse(c.val);
            t_direct_fresh.push_back(seconds_since(t0));
            // Reused arrays: batches of calls of one kind, each after an
            // untimed call of the same kind, so that each side finds its own
            // data in cache; a batch lasts about a millisecond, well above
            // the clock's resolution and one call's jitter.  The side that
            // goes first alternates between runs: the first batch after
            // another kind of call runs slower.
            const bool object_first = k % 2 == 0;
            timed_pair(
                object_first, batch[0], t_fac, [&] { lu.factorize(c.val.data()); }, t_ad, [&] { d.analyse(c.val); });
            timed_pair(
                object_first, batch[1], t_ref, [&] { lu.refactorize(c.val2.data()); }, t_bd,
                [&] { d.refactor(c.val2); });
            if (d.info[0] < 0) std::printf("%s: YB62BD %d\n", name.c_str(), d.info[0]);
            timed_pair(
                object_first, batch[2], t_sol, [&] { lu.solve(c.b.data(), x.data()); }, t_cd, [&] { d.solve(); });
        }
        const double first = fastest(t_first) / fastest(t_direct_fresh);
        const double rf = fastest(t_fac) / fastest(t_ad), rr = fastest(t_ref) / fastest(t_bd),
                     rs = fastest(t_sol) / fastest(t_cd);
        worst_first = std::max(worst_first, first);
        worst[0] = std::max(worst[0], rf);
        worst[1] = std::max(worst[1], rr);
        worst[2] = std::max(worst[2], rs);
        std::printf("%-16s %6d %8.4f | %5.2f %6s | %7.3f %7.3f %7.3f | %9.2e %9.2e %9.2e\n", name.c_str(), calls,
                    fastest(t_first), first, "", rf, rr, rs, fastest(t_ad), fastest(t_bd), fastest(t_cd));
        std::fflush(stdout);
        if (csv)
            std::fprintf(csv, "%s,%.6e,%.6e,%.6e,%.6e\n", name.c_str(), fastest(t_direct_fresh), fastest(t_ad),
                         fastest(t_bd), fastest(t_cd));
    }
    std::printf("largest ratios: first/AD %.2f, factorize %.3f, refactorize %.3f, solve %.3f\n", worst_first,
                worst[0], worst[1], worst[2]);
    if (csv) std::fclose(csv);
    return 0;
}
