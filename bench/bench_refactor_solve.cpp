// Benchmark of the three package phases on the real matrices: the first
// factorization (YB62AD, JOB = 1), the refactorization with new values on
// the same pattern (YB62BD, JOB = 1) and one solve (YB62CD, JOB = 0, no
// refinement), single-threaded, in this process.
//
// Per matrix and phase it prints the median time, the time per stored entry
// (INFO(12): L, U, the diagonal and the off-diagonal part), and the bytes the
// call must at least move:
//   factorization:   triplets read (16 bytes each), factor values written (8
//                    per stored entry) and the kept integer pattern written;
//   refactorization: triplets read, the preserved copy written (12 bytes per
//                    entry), factor values written, kept pattern read;
//   solve:           factor values and kept pattern read, B read, X written.
// Those bytes are turned into a time at the machine's streaming rate, which
// is measured in the same run (a copy between two arrays far larger than the
// caches, read plus written bytes); "x stream" is the phase's time over that
// figure.  With --reference the fastest times measured elsewhere (a CSV with
// matrix, refactor_s, solve_s, factor_s columns) are printed beside.
//
// --phase factor|refactor|solve --repeat N runs only that phase N times
// after one warm-up and prints nothing else, for instruction counts under
// valgrind --tool=callgrind (--toggle-collect=YB62BD and so on).  --icntl9 N
// (1..4) factorizes along the column preorder of ordering/ (ICNTL(9) = N).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ordering/column_preorder.h"
#include "sparse_lu/yb62.h"
#include "tools/matrix_market.h"

namespace {

namespace mm = yb62::mm;

using Clock = std::chrono::steady_clock;

struct Options {
    std::string matrices = YB62_BENCH_MATRIX_DIR;
    std::vector<std::string> filter;
    std::string reference;
    std::string phase;  // only this phase, for profiling
    int repeat = 0;
    int icntl9 = 0;  // ICNTL(9): 1..4 factorize along a column preorder
    double min_seconds = 0.2;
    int min_runs = 5;
};

struct Reference {
    double factor_s = 0, refactor_s = 0, solve_s = 0;
};

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

std::map<std::string, Reference> read_reference(const std::string& path) {
    std::map<std::string, Reference> ref;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return ref;
    const std::vector<std::string> head = split(line, ',');
    auto column = [&](const char* name) {
        return static_cast<int>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    const int cm = column("matrix"), cf = column("factor_s"), cr = column("refactor_s"), cs = column("solve_s");
    while (std::getline(in, line)) {
        const std::vector<std::string> f = split(line, ',');
        const int size = static_cast<int>(f.size());
        if (cm >= size || cf >= size || cr >= size || cs >= size) continue;
        ref[f[cm]] = {std::atof(f[cf].c_str()), std::atof(f[cr].c_str()), std::atof(f[cs].c_str())};
    }
    return ref;
}

// Bytes per second of a copy between two arrays of 64 MiB (read + written).
double streaming_rate() {
    const std::size_t n = std::size_t(8) << 20;
    std::vector<double> a(n, 1.0), b(n, 0.0);
    double best = 1e30;
    for (int r = 0; r < 7; ++r) {
        const auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), n * sizeof(double));
        const auto t1 = Clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        a[r] = b[n - 1 - r];
    }
    return 2.0 * double(n * sizeof(double)) / best;
}

// The arrays of one problem and the three calls on them.
struct Problem {
    std::string name;
    mm::Triplets a;
    int n = 0, ne = 0;
    std::vector<int> index;
    std::vector<double> value;
    std::vector<double> b, x, w;
    int keep[YB62_KEEP_SIZE] = {}, icntl[YB62_ICNTL_SIZE] = {}, info[YB62_INFO_SIZE] = {};
    double cntl[YB62_CNTL_SIZE] = {}, rinfo[YB62_RINFO_SIZE] = {};
    int stored = 0;       // INFO(12)
    double flops = 0;     // RINFO(1)
    long pattern = 0;     // kept integer words, KEEP(5) - KEEP(4) + 1
    std::vector<double> new_values;
    std::vector<int> order;  // column preorder, in the last n words of INDEX for YB62AD

    void load(const std::vector<double>& v) {
        std::copy(a.row.begin(), a.row.end(), index.begin());
        std::copy(a.col.begin(), a.col.end(), index.begin() + ne);
        std::copy(v.begin(), v.end(), value.begin());
    }
    int factorize() {
        const int job = 1, transa = 0, lv = int(value.size()), li = int(index.size());
        load(a.value);
        std::copy(order.begin(), order.end(), index.end() - static_cast<std::ptrdiff_t>(order.size()));
        YB62AD(&n, &ne, &job, &transa, &lv, &li, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    int refactorize() {
        const int job = 1, transa = 0, lv = int(value.size()), li = int(index.size());
        load(new_values);
        YB62BD(&n, &ne, &job, &transa, &lv, &li, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    int solve() {
        const int job = 0, transc = 0, lv = int(value.size()), li = int(index.size());
        YB62CD(&n, &job, &transc, &lv, &li, value.data(), index.data(), keep, b.data(), x.data(), w.data(), cntl,
               icntl, info, rinfo);
        return info[0];
    }
};

bool set_up(Problem& p, int icntl9) {
    p.n = p.a.rows;
    p.ne = static_cast<int>(p.a.size());
    YB62ID(p.keep, p.cntl, p.icntl);
    p.icntl[2] = 0;
    if (icntl9 > 0) {
        const auto method = icntl9 >= 3 ? yb62::ordering::Method::colamd : yb62::ordering::kDefaultMethod;
        p.order =
            yb62::ordering::column_preorder(p.n, p.ne, p.a.row.data(), p.a.col.data(), false, method, p.icntl[3] == 1);
        p.icntl[8] = icntl9;
        p.icntl[10] = 0;
    }
    p.index.assign(std::size_t(2 * p.n + 1 + 6 * std::int64_t(p.ne)) + p.order.size(), 0);
    p.value.assign(std::size_t(5 * std::int64_t(p.ne)), 0.0);
    auto factorize_growing = [&] {
        for (int tries = 0; tries < 20; ++tries) {
            const int s = p.factorize();
            if (s >= 0) return true;
            if (s != -3 && s != -4 && s != -5) return false;
            if (s == -3 || s == -5) p.index.resize(std::max<std::size_t>(p.index.size(), p.info[18]) + p.ne);
            if (s == -4 || s == -5) p.value.resize(std::max<std::size_t>(p.value.size(), p.info[20]) + p.ne);
        }
        return false;
    };
    if (!factorize_growing()) return false;
    p.stored = p.info[11];
    p.flops = p.rinfo[0];
    p.pattern = long(p.keep[4]) - p.keep[3] + 1;
    // New values of the same pattern: every entry scaled by 1 + 0.02u.
    std::uint64_t s = 12345;
    p.new_values = p.a.value;
    for (double& v : p.new_values) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = double(s >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        v *= 1.0 + 0.02 * u;
    }
    p.b.assign(std::size_t(p.n), 1.0);
    for (int i = 0; i < p.n; ++i) p.b[std::size_t(i)] = 1.0 + double(i % 7);
    p.x.assign(std::size_t(p.n), 0.0);
    p.w.assign(4 * std::size_t(p.n), 0.0);
    // A refactorization may need more room than the factorization left:
    // enlarge by what it reports and start again from the factorization.
    for (int tries = 0; tries < 5; ++tries) {
        const int s = p.refactorize();
        if (s >= 0) return true;
        if (s != -3 && s != -4 && s != -5) return false;
        if (s == -3 || s == -5) p.index.resize(std::max<std::size_t>(p.index.size(), p.info[21]) + p.ne);
        if (s == -4 || s == -5) p.value.resize(std::max<std::size_t>(p.value.size(), p.info[22]) + p.ne);
        if (!factorize_growing()) return false;
    }
    return false;
}

template <class Call>
double median_time(Call call, const Options& o) {
    std::vector<double> t;
    const auto start = Clock::now();
    while (int(t.size()) < o.min_runs ||
           (std::chrono::duration<double>(Clock::now() - start).count() < o.min_seconds && t.size() < 1001)) {
        const auto t0 = Clock::now();
        call();
        const auto t1 = Clock::now();
        t.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

bool selected(const Options& o, const std::string& name) {
    if (o.filter.empty()) return true;
    for (const std::string& f : o.filter)
        if (name == f) return true;
    return false;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_refactor_solve [--matrices DIR] [--filter A,B] [--reference CSV]\n"
                 "                            [--min-seconds S] [--phase factor|refactor|solve --repeat N]\n"
                 "                            [--icntl9 N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--icntl9" && more) {
            o.icntl9 = std::atoi(argv[++i]);
            continue;
        }
        if (a == "--matrices" && more) o.matrices = argv[++i];
        else if (a == "--filter" && more) o.filter = split(argv[++i], ',');
        else if (a == "--reference" && more) o.reference = argv[++i];
        else if (a == "--min-seconds" && more) o.min_seconds = std::atof(argv[++i]);
        else if (a == "--phase" && more) o.phase = argv[++i];
        else if (a == "--repeat" && more) o.repeat = std::atoi(argv[++i]);
        else return usage();
    }
    const std::map<std::string, Reference> ref = o.reference.empty() ? std::map<std::string, Reference>{}
                                                                     : read_reference(o.reference);
    std::ifstream manifest(o.matrices + "/MANIFEST.csv");
    std::string line;
    std::getline(manifest, line);
    std::vector<std::pair<std::string, std::string>> files;
    while (std::getline(manifest, line)) {
        const std::vector<std::string> f = split(line, ',');
        if (f.size() >= 2 && selected(o, f[0])) files.emplace_back(f[0], f[1]);
    }
    if (!o.phase.empty()) {
        for (const auto& [name, file] : files) {
            Problem p;
            p.name = name;
            mm::ReadResult r = mm::read_matrix_market(o.matrices + "/" + file);
            if (!r.ok || r.matrix.rows != r.matrix.cols) continue;
            p.a = std::move(r.matrix);
            if (!set_up(p, o.icntl9)) continue;
            for (int k = 0; k < o.repeat; ++k) {
                if (o.phase == "factor") p.factorize();
                else if (o.phase == "refactor") p.refactorize();
                else p.solve();
            }
        }
        return 0;
    }

    const double rate = streaming_rate();
    std::printf("streaming rate %.2f GB/s (copy between two 64 MiB arrays, read + written bytes)\n", rate * 1e-9);
    std::printf("%-15s %6s %7s %7s %6s | %9s %9s %9s | %7s %7s %6s %6s | %6s %6s %6s %6s", "matrix", "n", "nnz",
                "stored", "fl/ent", "factor_s", "refact_s", "solve_s", "ref ns", "sol ns", "ref xs", "sol xs",
                "fac/r", "ref/r", "sol/r", "");
    std::printf("\n");
    for (const auto& [name, file] : files) {
        Problem p;
        p.name = name;
        mm::ReadResult r = mm::read_matrix_market(o.matrices + "/" + file);
        if (!r.ok || r.matrix.rows != r.matrix.cols) continue;
        p.a = std::move(r.matrix);
        if (!set_up(p, o.icntl9)) {
            std::printf("%-15s failed\n", name.c_str());
            continue;
        }
        const double tf = median_time([&] { p.factorize(); }, o);
        const double tr = median_time([&] { p.refactorize(); }, o);
        const double ts = median_time([&] { p.solve(); }, o);
        const double stored = p.stored;
        const double ne = p.ne, n = p.n;
        const double bytes_refactor = 16 * ne + 12 * ne + 8 * stored + 4.0 * double(p.pattern);
        const double bytes_solve = 8 * stored + 4.0 * double(p.pattern) + 16 * n;
        std::printf("%-15s %6d %7d %7d %6.1f | %9.3e %9.3e %9.3e | %7.1f %7.2f %6.1f %6.1f", name.c_str(), p.n,
                    p.ne, p.stored, p.flops / stored, tf, tr, ts, tr / stored * 1e9, ts / stored * 1e9,
                    tr / (bytes_refactor / rate), ts / (bytes_solve / rate));
        const auto it = ref.find(name);
        if (it != ref.end())
            std::printf(" | %6.2f %6.2f %6.2f", tf / it->second.factor_s, tr / it->second.refactor_s,
                        ts / it->second.solve_s);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
