// Stale pivot orders: how well the stability check of YB62BD (ICNTL(10) = 1)
// predicts the backward error of a refactorized solve without refinement,
// and what the check costs.  Not a test.
//
//   bench_stale_pivots [--quick] [--csv FILE]
//       Newton-like sequences: one YB62AD on the first matrix, then YB62BD
//       on every later one with the old pivot order (never re-analysed), and
//       a solve without refinement.  Sequences: every real matrix of the
//       collection with its values multiplied step by step by (1 + p r),
//       r uniform in [-1, 1], p = 1 %, 10 %, 50 %; convection-diffusion with
//       a wind that grows (and one that falls); flowsheets whose coupling
//       between units grows or whose unit equations lose their diagonal
//       dominance.  Per step: smallest pivot ratio RINFO(9), growth
//       RINFO(10), backward error; then a table of misses and false alarms
//       for candidate thresholds.  With --csv the samples (ratio, growth
//       and be to the last digit, INFO(25), INFO(26); be_fresh, the
//       backward error after a new analysis, only where be > 1e-12).
//   bench_stale_pivots --cost MATRIX REPEATS on|off|both [JOB]
//       REPEATS refactorizations of one matrix (a real file name of the
//       collection, or cd2d / cd3d / flowsheet) with the check on or off,
//       for instruction counts under callgrind (--toggle-collect=YB62BD);
//       prints the median time per call.  With `both`, off and on in turn
//       and the median of the ratios of the pairs.  JOB (default 0) is the
//       JOB of YB62AD and YB62BD: 1 keeps the matrix for refinement, as the
//       plug-in and the library interfaces do.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sparse_lu/yb62.h"
#include "tools/generated_matrices.h"
#include "tools/matrix_market.h"

namespace {

using yb62::mm::Triplets;

// The collection: $YB62_MATRIX_DIR, else the shared directory.
std::string matrix_dir() {
    const char* d = std::getenv("YB62_MATRIX_DIR");
    return d ? d : "/work/shared/matrices";
}

// The package's arrays for one matrix pattern.
struct Package {
    int n = 0, ne = 0;
    int job = 0;  // JOB of YB62AD and YB62BD
    std::vector<int> index;
    std::vector<double> value;
    int keep[20] = {}, icntl[20] = {}, info[40] = {};
    double cntl[10] = {}, rinfo[20] = {};

    Package() {
        YB62ID(keep, cntl, icntl);
        icntl[2] = 0;  // no printing
    }
    void load(const Triplets& a) {
        std::copy(a.row.begin(), a.row.end(), index.begin());
        std::copy(a.col.begin(), a.col.end(), index.begin() + ne);
        std::copy(a.value.begin(), a.value.end(), value.begin());
    }
    int analyse(const Triplets& a) {
        n = a.rows;
        ne = static_cast<int>(a.size());
        int lindex = std::max(6 * ne, 2 * n + 1 + 3 * ne) + 64, lvalue = 4 * ne + 64;
        for (;;) {
            index.assign(lindex, 0);
            value.assign(lvalue, 0.0);
            load(a);
            const int transa = 0;
            YB62AD(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info,
                   rinfo);
            if (info[0] == -3 || info[0] == -5) lindex = std::max(lindex + lindex / 2, info[18] + 64);
            if (info[0] == -4 || info[0] == -5) lvalue = std::max(lvalue + lvalue / 2, info[20] + 64);
            if (info[0] >= -2 || info[0] < -5) {
                if (info[0] >= 0) reserve_for_refactor();
                return info[0];
            }
        }
    }
    // Room for the refactorizations, as the analysis reports it.
    void reserve_for_refactor() {
        index.resize(std::max<std::size_t>(index.size(), 2 * std::size_t(info[21]) + 64));
        value.resize(std::max<std::size_t>(value.size(), 2 * std::size_t(info[22]) + 64));
    }
    int refactor(const Triplets& a) {
        int lindex = static_cast<int>(index.size()), lvalue = static_cast<int>(value.size());
        load(a);
        const int transa = 0;
        YB62BD(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        return info[0];
    }
    std::vector<double> solve(const std::vector<double>& b) {
        std::vector<double> x(n), w(2 * std::size_t(n));
        const int job = 0, transc = 0;
        int lindex = static_cast<int>(index.size()), lvalue = static_cast<int>(value.size());
        int icn[20];
        std::copy(icntl, icntl + 20, icn);
        icn[7] = 0;  // no refinement
        int inf[40];
        double rin[20];
        YB62CD(&n, &job, &transc, &lvalue, &lindex, value.data(), index.data(), keep, b.data(), x.data(), w.data(),
               cntl, icn, inf, rin);
        return x;
    }
};

double backward_error(Package& p, const Triplets& a) {
    std::vector<double> xt(a.cols);
    for (int i = 0; i < a.cols; ++i) xt[i] = 1.0 + std::sin(1.0 + i);  // smooth, of size 1
    const std::vector<double> b = yb62::gen::multiply(a, xt);
    const std::vector<double> x = p.solve(b);
    return yb62::gen::backward_error(a, x, b);
}

Triplets load(const std::string& file) {
    yb62::mm::ReadResult r = yb62::mm::read_matrix_market(matrix_dir() + "/" + file);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        std::exit(1);
    }
    return r.matrix;
}

std::vector<std::string> collection() {
    std::vector<std::string> files;
    std::ifstream f(matrix_dir() + "/MANIFEST.csv");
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

// A sequence: the first matrix is analysed, the others refactorized.
struct Sequence {
    std::string name;
    int steps = 0;
    std::function<Triplets(int)> matrix;  // step 0 .. steps
};

struct Sample {
    std::string sequence;
    int step = 0;
    int info1 = 0;
    double ratio = 0, growth = 0, be = 0, be_fresh = 0;
};

std::vector<Sample> run_sequence(const Sequence& s, FILE* csv) {
    std::vector<Sample> out;
    Package p;
    const Triplets a0 = s.matrix(0);
    if (p.analyse(a0) < 0) {
        std::fprintf(stderr, "%s: YB62AD failed (%d)\n", s.name.c_str(), p.info[0]);
        return out;
    }
    p.icntl[9] = 1;  // the check on
    for (int k = 1; k <= s.steps; ++k) {
        const Triplets a = s.matrix(k);
        Sample m;
        m.sequence = s.name;
        m.step = k;
        m.info1 = p.refactor(a);
        if (m.info1 < 0) {
            // A zero pivot: the sequence ends here (the caller re-analyses).
            if (csv) std::fprintf(csv, "%s,%d,%d,,,,,,\n", s.name.c_str(), k, m.info1);
            break;
        }
        m.ratio = p.rinfo[8];
        m.growth = p.rinfo[9];
        m.be = backward_error(p, a);
        // What a new analysis of these values gives, where it matters: a
        // matrix that no pivot order solves to 1e-12 is left out.
        if (m.be > 1e-12) {
            Package fresh;
            if (fresh.analyse(a) >= 0) m.be_fresh = backward_error(fresh, a);
        }
        if (csv)
            std::fprintf(csv, "%s,%d,%d,%.17g,%.17g,%.17g,%.3e,%d,%d\n", s.name.c_str(), k, m.info1, m.ratio, m.growth,
                         m.be, m.be_fresh, p.info[24], p.info[25]);
        out.push_back(m);
    }
    return out;
}

// Values multiplied step by step by (1 + p r).
Sequence perturbed(const std::string& file, const Triplets& a, double p, int steps, std::uint64_t seed) {
    auto values = std::make_shared<std::vector<std::vector<double>>>();
    values->push_back(a.value);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> r(-1.0, 1.0);
    for (int k = 1; k <= steps; ++k) {
        std::vector<double> v = values->back();
        for (double& x : v) x *= 1.0 + p * r(rng);
        values->push_back(std::move(v));
    }
    char name[128];
    std::snprintf(name, sizeof name, "%s %g%%", file.c_str(), p * 100);
    return {name, steps, [a, values](int k) {
                Triplets t = a;
                t.value = (*values)[k];
                return t;
            }};
}

// Off-diagonal entries of a flowsheet scaled: `coupling` multiplies the
// entries between units, `inner` those inside a unit off its diagonal.
Triplets flowsheet_with(const Triplets& base, int unit, double coupling, double inner) {
    Triplets t = base;
    for (std::size_t k = 0; k < t.value.size(); ++k) {
        const int i = t.row[k], j = t.col[k];
        if (i == j) continue;
        t.value[k] *= (i - 1) / unit == (j - 1) / unit ? inner : coupling;
    }
    return t;
}

struct Counts {
    int bad = 0, good = 0, miss = 0, false_alarm = 0, fired = 0;
};

void summary(const std::vector<Sample>& all) {
    std::printf("\nsamples %zu (refactorizations that completed)\n", all.size());
    int hopeless = 0;
    for (const Sample& m : all)
        if (m.be_fresh > 1e-12) ++hopeless;
    std::printf("of which %d have a backward error above 1e-12 even after a new analysis (left out below)\n",
                hopeless);
    auto table = [&](const char* what, const std::function<bool(const Sample&, double)>& fires,
                     const std::vector<double>& ts) {
        std::printf("\n%s\n%10s %8s %8s %10s %12s %8s\n", what, "threshold", "bad", "missed", "good", "false alarm",
                    "fired");
        for (double t : ts) {
            Counts c;
            for (const Sample& m : all) {
                if (m.be_fresh > 1e-12) continue;
                const bool f = fires(m, t);
                c.fired += f;
                if (m.be > 1e-12) {
                    ++c.bad;
                    c.miss += !f;
                }
                if (m.be < 1e-14) {
                    ++c.good;
                    c.false_alarm += f;
                }
            }
            std::printf("%10.0e %8d %8d %10d %12d %8d\n", t, c.bad, c.miss, c.good, c.false_alarm, c.fired);
        }
    };
    const std::vector<double> ts = {1e-1, 3e-2, 1e-2, 3e-3, 1e-3, 3e-4, 1e-4, 3e-5, 1e-5, 1e-6, 1e-8};
    auto check = [](const Sample& m, double t) { return m.ratio < t && m.growth > 0.5 / t; };
    table("the check of YB62BD: smallest pivot ratio RINFO(9) below t and growth RINFO(10) above 1/(2t)", check, ts);
    table(
        "for comparison: the pivot ratio alone below t", [](const Sample& m, double t) { return m.ratio < t; }, ts);
    table(
        "for comparison: the growth alone above 1/(2t)", [](const Sample& m, double t) { return m.growth > 0.5 / t; },
        ts);
    // Worst backward errors with the check silent, per threshold.
    std::printf("\nlargest backward error among refactorizations the check lets pass\n%10s %12s\n", "threshold",
                "max be");
    for (double t : ts) {
        double worst = 0;
        for (const Sample& m : all)
            if (m.be_fresh <= 1e-12 && !check(m, t)) worst = std::max(worst, m.be);
        std::printf("%10.0e %12.2e\n", t, worst);
    }
    // What the package's own verdict (warning 16, built-in threshold) was.
    Counts c;
    for (const Sample& m : all) {
        if (m.be_fresh > 1e-12) continue;
        const bool f = (m.info1 / 16) % 2 == 1;
        c.fired += f;
        if (m.be > 1e-12) ++c.bad, c.miss += !f;
        if (m.be < 1e-14) ++c.good, c.false_alarm += f;
    }
    std::printf("\nwarning 16 with the built-in threshold: fired %d; backward error > 1e-12: %d, missed %d; "
                "< 1e-14: %d, warned %d\n",
                c.fired, c.bad, c.miss, c.good, c.false_alarm);
}

std::vector<Sequence> sequences(bool quick) {
    std::vector<Sequence> seq;
    const int steps = quick ? 4 : 12;
    std::uint64_t seed = 1;
    for (const std::string& file : collection()) {
        if (file.rfind("uk", 0) == 0) continue;  // structurally singular
        if (quick && (file.find(".gz") != std::string::npos || file.rfind("cage", 0) == 0 ||
                      file.rfind("memplus", 0) == 0))
            continue;
        const Triplets a = load(file);
        for (double p : {0.01, 0.10, 0.50}) seq.push_back(perturbed(file, a, p, steps, seed++));
    }
    using namespace yb62::gen;
    const int g = quick ? 40 : 80;
    // Wind growing from 0 by factors of 2 from 0.5, and falling back.
    auto wind_up = [](int k) { return k == 0 ? 0.0 : 0.5 * std::pow(2.0, k - 1); };
    seq.push_back({"cd2d wind up", 14, [g, wind_up](int k) { return convection_diffusion_2d(g, g, wind_up(k)); }});
    seq.push_back({"cd2d wind down", 14,
                   [g, wind_up](int k) { return convection_diffusion_2d(g, g, wind_up(14 - k) - 0.999); }});
    const int g3 = quick ? 10 : 16;
    seq.push_back({"cd3d wind up", 14,
                   [g3, wind_up](int k) { return convection_diffusion_3d(g3, g3, g3, wind_up(k)); }});
    for (std::uint64_t s = 1; s <= 3; ++s) {
        const int unit = 8;
        const Triplets base = flowsheet(quick ? 60 : 200, unit, quick ? 10 : 40, s);
        seq.push_back({"flowsheet coupling " + std::to_string(s), 14,
                       [base](int k) { return flowsheet_with(base, 8, std::pow(1.8, k), 1.0); }});
        seq.push_back({"flowsheet inner " + std::to_string(s), 14,
                       [base](int k) { return flowsheet_with(base, 8, 1.0, std::pow(1.5, k)); }});
        const Triplets c = circuit_network(quick ? 800 : 3000, quick ? 40 : 150, s);
        seq.push_back(perturbed("circuit " + std::to_string(s), c, 0.5, steps, seed++));
    }
    return seq;
}

int cost(const std::string& what, int repeats, const std::string& mode, int job) {
    Triplets a;
    using namespace yb62::gen;
    if (what == "cd2d")
        a = convection_diffusion_2d(200, 200, 1.0);
    else if (what == "cd3d")
        a = convection_diffusion_3d(25, 25, 25, 1.0);
    else if (what == "flowsheet")
        a = flowsheet(1000, 8, 200, 1);
    else
        a = load(what);
    Package p;
    p.job = job;
    if (p.analyse(a) < 0) return 1;
    auto timed = [&](int check) {
        p.icntl[9] = check;
        const auto t0 = std::chrono::steady_clock::now();
        p.refactor(a);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (mode == "both") {
        // Off and on in turn, so that the machine's drift hits both alike;
        // the ratio of each pair, then its median.
        std::vector<double> off, on, ratio;
        for (int r = 0; r < repeats; ++r) {
            off.push_back(timed(0));
            on.push_back(timed(1));
            ratio.push_back(on.back() / off.back());
        }
        std::printf("%s off %.3f ms, on %.3f ms, on/off median of pairs %.4f\n", what.c_str(), median(off) * 1e3,
                    median(on) * 1e3, median(ratio));
        return 0;
    }
    std::vector<double> t;
    for (int r = 0; r < repeats; ++r) t.push_back(timed(mode == "on" ? 1 : 0));
    std::printf("%s check %s: INFO(1) %d, ratio %.3e, growth %.3e, median %.3f ms\n", what.c_str(), mode.c_str(),
                p.info[0], p.rinfo[8], p.rinfo[9], median(t) * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 4 || args.size() == 5) && args[0] == "--cost")
        return cost(args[1], std::atoi(args[2].c_str()), args[3], args.size() == 5 ? std::atoi(args[4].c_str()) : 0);
    bool quick = false;
    FILE* csv = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--quick") quick = true;
        if (args[i] == "--csv" && i + 1 < args.size()) csv = std::fopen(args[++i].c_str(), "w");
    }
    if (csv) std::fprintf(csv, "sequence,step,info1,ratio,growth,be,be_fresh,info25,info26\n");
    std::vector<Sample> all;
    for (const Sequence& s : sequences(quick)) {
        const std::vector<Sample> got = run_sequence(s, csv);
        double worst_ratio = 1, worst_be = 0;
        for (const Sample& m : got) {
            worst_ratio = std::min(worst_ratio, m.ratio);
            worst_be = std::max(worst_be, m.be);
        }
        std::printf("%-28s steps %2zu  smallest ratio %9.2e  largest be %9.2e\n", s.name.c_str(), got.size(),
                    worst_ratio, worst_be);
        std::fflush(stdout);
        all.insert(all.end(), got.begin(), got.end());
    }
    if (csv) std::fclose(csv);
    summary(all);
    return 0;
}
