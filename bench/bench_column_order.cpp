// Column order choice of YB62AD (ICNTL(9)) side by side on real and
// generated matrices: stored factor entries, time of the first factorization
// (ordering included and apart), of a refactorization, and the backward
// error of a solve without refinement, for the degree-based pivot search and
// for the caller's preorders (METIS, AMD, COLAMD), fixed or chosen per block.
//
//   bench_column_order [--runs R] [--methods auto,metis,amd,colamd] [--generated] file.mtx... | --collection DIR
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ordering/column_preorder.h"
#include "sparse_lu/yb62.h"
#include "tools/generated_matrices.h"
#include "tools/matrix_market.h"

namespace {

using yb62::mm::Triplets;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The defaults describe a run that got nowhere: berr stays -1 unless the solve is reached, and the
// times and counts stay 0 when YB62AD fails.
struct Outcome {
    int status = 0, nnz_lu = 0, rank = 0, blocks_ordered = 0, preorder_status = 0;
    double t_order = 0, t_factor = 0, t_refactor = 0, berr = -1, flops = 0;
};

// Factorizes `a` with ICNTL(9) = choice (order given when choice != 0).
Outcome run(const Triplets& a, int choice, yb62::ordering::Method method, int runs, int prefer_diag, double growth) {
    // One configuration goes through ordering, a sizing loop, timed factorizations, timed
    // refactorizations and one solve, all on the same arrays. Each stage relies on what the
    // previous one left in value, index and keep.
    Outcome o;
    const int n = a.rows;
    const int ne = static_cast<int>(a.size());
    int keep[20] = {}, icntl[20] = {}, info[40] = {};
    double cntl[10] = {}, rinfo[20] = {};
    YB62ID(keep, cntl, icntl);
    icntl[2] = 0;
    icntl[5] = prefer_diag;
    // CNTL(2) is changed only for runs with a preorder; the plain pivot search keeps the YB62ID
    // default.
    if (choice != 0) cntl[1] = growth;
    std::vector<std::int32_t> order;
    int control = 0;  // ICNTL(9)
    if (choice == 2) {
        // As the callers prepare it: no preorder when no block takes it.
        const auto t0 = Clock::now();
        const auto p = yb62::ordering::prepare_column_order(n, ne, a.row.data(), a.col.data(), false, true,
                                                            yb62::ordering::Choice::automatic, method);
        o.t_order = seconds_since(t0);
        order = p.order;
        control = yb62::ordering::column_order_control(p);
    } else if (choice != 0) {
        const auto t0 = Clock::now();
        bool by_degree = false;
        order = yb62::ordering::column_preorder(n, ne, a.row.data(), a.col.data(), false, method, true, &by_degree);
        o.t_order = seconds_since(t0);
        control = yb62::ordering::column_order_control(static_cast<yb62::ordering::Choice>(choice), by_degree);
    }
    // Starting lengths; the last n integers are room for the preorder. For n = 100 and ne = 500
    // this is 2500 reals and 201 + 3000 + 100 = 3301 integers. They are kept in 64 bits while they
    // grow and narrowed only at the call.
    std::int64_t lvalue = 5LL * ne, lindex = 2LL * n + 1 + 6LL * ne + n;
    std::vector<double> value;
    std::vector<std::int32_t> index;
    const int job = 1, transa = 0;
    // YB62AD overwrites its input with the factors, so the matrix must be loaded again before
    // every call. Assigning also applies the current lengths, which is how a grown lvalue or
    // lindex takes effect.
    auto load = [&] {
        value.assign(static_cast<std::size_t>(lvalue), 0.0);
        index.assign(static_cast<std::size_t>(lindex), 0);
        std::copy(a.row.begin(), a.row.end(), index.begin());
        std::copy(a.col.begin(), a.col.end(), index.begin() + ne);
        std::copy(a.value.begin(), a.value.end(), value.begin());
        if (control != 0) {
            // The preorder sits at the tail, so its position moves with lindex and it has to be
            // copied after the resize. ICNTL(11) = 0 tells YB62AD to look there.
            std::copy(order.begin(), order.end(), index.end() - n);
            icntl[8] = control;
            icntl[10] = 0;
        }
    };
    // YB62AD and YB62BD take the same arguments, so one generic lambda serves both. Each call
    // overwrites info and rinfo.
    auto call = [&](auto routine) {
        const int lv = static_cast<int>(lvalue), li = static_cast<int>(lindex);
        routine(&n, &ne, &job, &transa, &lv, &li, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
    };
    // Status -3 grows the integers, -4 the reals and -5 both, to the larger of the present length
    // and the reported need, plus ne. With lindex 3301, a report of 5000 and ne = 500, the next
    // try has 5500. Any other status ends the loop, and a shortage that outlasts 50 tries is
    // returned as a failure.
    for (int tries = 0; tries < 50; ++tries) {
        load();
        call(YB62AD);
        if (info[0] == -3 || info[0] == -5) lindex = std::max<std::int64_t>(lindex, info[18]) + ne;
        if (info[0] == -4 || info[0] == -5) lvalue = std::max<std::int64_t>(lvalue, info[20]) + ne;
        if (info[0] >= 0 || (info[0] != -3 && info[0] != -4 && info[0] != -5)) break;
    }
    o.status = info[0];
    if (info[0] < 0) return o;
    // These statistics are copied now because the later calls reuse info and rinfo.
    o.nnz_lu = info[11];
    o.rank = info[16];
    o.flops = rinfo[0];
    o.preorder_status = info[26];
    o.blocks_ordered = info[27];
    // Room for YB62BD as the analysis reports it.
    if (info[21] > lindex || info[22] > lvalue) {
        // Growing the arrays clears them, factors included, so the analysis must run again before
        // YB62BD can use its result.
        lindex = std::max<std::int64_t>(lindex, info[21]);
        lvalue = std::max<std::int64_t>(lvalue, info[22]);
        load();
        call(YB62AD);
    }
    // A large start value lets the first run set the minimum. Loading stays outside the timed
    // span, and the last pass leaves the factors that the refactorizations below build on.
    o.t_factor = 1e30;
    for (int r = 0; r < runs; ++r) {
        load();
        const auto t0 = Clock::now();
        call(YB62AD);
        o.t_factor = std::min(o.t_factor, seconds_since(t0));
    }
    o.t_refactor = 1e30;
    for (int r = 0; r < runs; ++r) {
        // Only the leading entries are rewritten here. Calling load() would zero the rest of the
        // arrays, where YB62BD needs what YB62AD left behind.
        std::copy(a.row.begin(), a.row.end(), index.begin());
        std::copy(a.col.begin(), a.col.end(), index.begin() + ne);
        std::copy(a.value.begin(), a.value.end(), value.begin());
        const auto t0 = Clock::now();
        call(YB62BD);
        o.t_refactor = std::min(o.t_refactor, seconds_since(t0));
        // A failed refactorization replaces the earlier status and skips the solve, so berr
        // remains -1 while the factorization figures are kept.
        if (info[0] < 0) {
            o.status = info[0];
            return o;
        }
    }
    std::vector<double> xtrue(static_cast<std::size_t>(n));
    // The components lie between 0.5 and 1.5, so none is zero or dominates the right-hand side.
    for (int i = 0; i < n; ++i) xtrue[static_cast<std::size_t>(i)] = 1.0 + 0.5 * std::sin(i + 1.0);
    const std::vector<double> b = yb62::gen::multiply(a, xtrue);
    std::vector<double> x(static_cast<std::size_t>(n)), w(4 * static_cast<std::size_t>(n));
    const int sjob = 0, transc = 0;
    // Refinement is switched off through ICNTL(8) = 0 in a copy, so that berr shows the quality of
    // the factors themselves.
    int icntl2[20];
    std::copy(icntl, icntl + 20, icntl2);
    icntl2[7] = 0;
    const int lv = static_cast<int>(lvalue), li = static_cast<int>(lindex);
    YB62CD(&n, &sjob, &transc, &lv, &li, value.data(), index.data(), keep, b.data(), x.data(), w.data(), cntl,
           icntl2, info, rinfo);
    o.berr = yb62::gen::backward_error(a, x, b);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, prefer_diag = 0;
    double growth = 2.0;
    std::vector<std::string> files;
    std::vector<std::string> methods = {"auto", "metis", "amd", "colamd"};
    bool generated = false;
    // An option that needs a value but comes last on the command line fails its test and falls
    // through to the final branch, where it is taken as a file name.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--diag") prefer_diag = 1;
        else if (a == "--growth" && i + 1 < argc) growth = std::atof(argv[++i]);
        else if (a == "--generated") generated = true;
        else if (a == "--methods" && i + 1 < argc) {
            // The given list replaces the default methods instead of adding to them.
            methods.clear();
            std::stringstream ss(argv[++i]);
            std::string m;
            while (std::getline(ss, m, ',')) methods.push_back(m);
        } else if (a == "--collection" && i + 1 < argc) {
            const std::string dir = argv[++i];
            std::ifstream man(dir + "/MANIFEST.csv");
            std::string line;
            // The first line of the manifest is a header and is dropped.
            std::getline(man, line);
            while (std::getline(man, line)) {
                // The file name is the second field: in "a,b.mtx,7" the commas are at 1 and 7,
                // giving the five characters "b.mtx". Without a second comma the rest of the line
                // is taken, and a line with no comma is skipped.
                const auto c1 = line.find(','), c2 = line.find(',', c1 + 1);
                if (c1 != std::string::npos) files.push_back(dir + "/" + line.substr(c1 + 1, c2 - c1 - 1));
            }
        } else files.push_back(a);
    }
    std::vector<std::pair<std::string, Triplets>> problems;
    for (const auto& f : files) {
        auto r = yb62::mm::read_matrix_market(f);
        // An unreadable file is reported on stderr, apart from the table, and the remaining
        // matrices still run.
        if (!r.ok) {
            std::fprintf(stderr, "%s\n", r.error.c_str());
            continue;
        }
        // Without a slash, npos + 1 wraps to 0 and the whole string is kept. The name is then cut
        // at its first dot, so "dir/a.b.mtx" is shown as "a".
        std::string name = f.substr(f.find_last_of('/') + 1);
        name = name.substr(0, name.find('.'));
        problems.emplace_back(name, std::move(r.matrix));
    }
    if (generated) {
        problems.emplace_back("cd2d_60", yb62::gen::convection_diffusion_2d(60, 60));
        problems.emplace_back("cd2d_150", yb62::gen::convection_diffusion_2d(150, 150));
        problems.emplace_back("cd3d_15", yb62::gen::convection_diffusion_3d(15, 15, 15));
        problems.emplace_back("cd3d_25", yb62::gen::convection_diffusion_3d(25, 25, 25));
        problems.emplace_back("flowsheet", yb62::gen::flowsheet(200, 12, 10, 7));
        problems.emplace_back("circuit", yb62::gen::circuit_network(8000, 200, 3));
    }
    // total_s: preorder, first factorization and ten refactorizations.
    std::printf("%-16s %-12s %6s %10s %6s %9s %9s %9s %9s %9s %9s %5s\n", "matrix", "choice", "n", "nnzLU", "rank",
                "order_s", "factor_s", "refact_s", "total_s", "berr", "flops", "blk");
    for (const auto& [name, a] : problems) {
        struct Config {
            std::string label;
            int choice;
            yb62::ordering::Method method;
        };
        // The baseline has choice 0, for which run() computes no preorder and ignores the method.
        std::vector<Config> configs = {{"search", 0, yb62::ordering::Method::metis}};
        for (const auto& m : methods) {
            yb62::ordering::Method method;
            if (!yb62::ordering::parse_method(m, method)) continue;
            // Each method is tried twice: choice 1 always computes its preorder, while choice 2
            // goes through prepare_column_order with the automatic choice.
            configs.push_back({"fill:" + m, 1, method});
            configs.push_back({"auto:" + m, 2, method});
        }
        for (const auto& c : configs) {
            const Outcome o = run(a, c.choice, c.method, runs, prefer_diag, growth);
            // The total weights refactorization tenfold: 0.1 s ordering, 0.5 s factorization and
            // 0.05 s refactorization give 1.1 s. The last column holds two numbers, the blocks
            // ordered and the preorder status. The temporary string with the failure text lives
            // until printf returns, so its c_str() stays valid.
            std::printf("%-16s %-12s %6d %10d %6d %9.4f %9.4f %9.4f %9.4f %9.1e %9.2e %3d%2d%s\n", name.c_str(),
                        c.label.c_str(), a.rows, o.nnz_lu, o.rank, o.t_order, o.t_factor, o.t_refactor,
                        o.t_order + o.t_factor + 10 * o.t_refactor, o.berr, o.flops, o.blocks_ordered,
                        o.preorder_status, o.status < 0 ? (" FAILED " + std::to_string(o.status)).c_str() : "");
            // Flushing after each row shows progress during long runs even when the output is
            // redirected.
            std::fflush(stdout);
        }
    }
    return 0;
}
