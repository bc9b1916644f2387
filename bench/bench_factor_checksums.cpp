// Checksums of the factors that a build of the package's shared library
// makes with the YB62ID defaults: for every matrix given, the status and
// statistics of YB62AD and YB62BD, and a 64-bit hash of the words the
// factors occupy (INDEX(KEEP(3)..KEEP(5)), VALUE(KEEP(1)..KEEP(2)), bit for
// bit) after each.  scripts/compare_default_order runs it against the
// library of an earlier commit and of the current tree and compares.
//
// With --icntl9 N (1..4) YB62AD factorizes along a column preorder computed
// by ordering/ as the callers compute it (the automatic method for N = 1, 2;
// COLAMD, the column order that N = 3, 4 go with), placed in the last n
// words of INDEX, with ICNTL(9) = N whatever the matrix.
//
// With --icntl10 YB62BD runs with the stability check (ICNTL(10) = 1) and
// its results, INFO(25), INFO(26), RINFO(9), RINFO(10), are printed bit
// for bit and hashed too.
//
// With --solve it also solves with the refactorized factors for JOB = 0, 1
// and 2, TRANSC false and true, ICNTL(8) = 0 and 3, and prints a hash of X,
// INFO and RINFO (bit for bit) per case.
//
//   bench_factor_checksums LIBRARY [--transa] [--icntl9 N] [--icntl10] [--solve] file.mtx... | --collection DIR
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ordering/column_preorder.h"
#include "sparse_lu/yb62.h"
#include "tools/generated_matrices.h"
#include "tools/matrix_market.h"

namespace {

std::uint64_t fnv(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ULL) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s LIBRARY [--transa] [--icntl9 N] [--icntl10] [--solve] file.mtx... | --collection DIR\n",
                     argv[0]);
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto id = reinterpret_cast<decltype(&YB62ID)>(dlsym(lib, "YB62ID"));
    auto ad = reinterpret_cast<decltype(&YB62AD)>(dlsym(lib, "YB62AD"));
    auto bd = reinterpret_cast<decltype(&YB62BD)>(dlsym(lib, "YB62BD"));
    auto cd = reinterpret_cast<decltype(&YB62CD)>(dlsym(lib, "YB62CD"));
    if (!id || !ad || !bd || !cd) return 2;
    std::vector<std::string> files;
    int transa = 0, icntl9 = 0;
    bool solve = false, check = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--transa") {
            transa = 1;
        } else if (a == "--icntl10") {
            check = true;
        } else if (a == "--solve") {
            solve = true;
        } else if (a == "--icntl9" && i + 1 < argc) {
            icntl9 = std::atoi(argv[++i]);
            if (icntl9 < 0 || icntl9 > 4) {
                std::fprintf(stderr, "--icntl9 takes 0..4\n");
                return 2;
            }
        } else if (a == "--collection" && i + 1 < argc) {
            const std::string dir = argv[++i];
            std::ifstream man(dir + "/MANIFEST.csv");
            std::string line;
            std::getline(man, line);
            while (std::getline(man, line)) {
                const auto c1 = line.find(','), c2 = line.find(',', c1 + 1);
                if (c1 != std::string::npos) files.push_back(dir + "/" + line.substr(c1 + 1, c2 - c1 - 1));
            }
        } else {
            files.push_back(a);
        }
    }
    for (const auto& f : files) {
        auto r = yb62::mm::read_matrix_market(f);
        if (!r.ok) {
            std::printf("%s unreadable\n", f.c_str());
            continue;
        }
        const auto& a = r.matrix;
        const int n = a.rows, ne = static_cast<int>(a.size()), job = 1;
        int keep[20] = {}, icntl[20] = {}, info[40] = {};
        double cntl[10] = {}, rinfo[20] = {};
        id(keep, cntl, icntl);
        icntl[2] = 0;
        std::vector<std::int32_t> order;
        if (icntl9 > 0) {
            const auto method = icntl9 >= 3 ? yb62::ordering::Method::colamd : yb62::ordering::kDefaultMethod;
            order =
                yb62::ordering::column_preorder(n, ne, a.row.data(), a.col.data(), transa != 0, method, icntl[3] == 1);
            icntl[8] = icntl9;
            icntl[10] = 0;  // the preorder is in the last n words
        }
        int lvalue = 5 * ne, lindex = 2 * n + 1 + 6 * ne + static_cast<int>(order.size());
        std::vector<double> value;
        std::vector<std::int32_t> index;
        auto load = [&] {
            value.resize(static_cast<std::size_t>(lvalue));
            index.resize(static_cast<std::size_t>(lindex));
            std::fill(value.begin(), value.end(), 0.0);
            std::fill(index.begin(), index.end(), 0);
            std::copy(a.row.begin(), a.row.end(), index.begin());
            std::copy(a.col.begin(), a.col.end(), index.begin() + ne);
            std::copy(a.value.begin(), a.value.end(), value.begin());
            std::copy(order.begin(), order.end(), index.end() - static_cast<std::ptrdiff_t>(order.size()));
        };
        for (int tries = 0; tries < 50; ++tries) {
            load();
            ad(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
            if (info[0] != -3 && info[0] != -4 && info[0] != -5) break;
            if (info[0] != -4) lindex = std::max(lindex, info[18]) + ne;
            if (info[0] != -3) lvalue = std::max(lvalue, info[20]) + ne;
        }
        auto report = [&](const char* who) {
            std::uint64_t h = fnv(info, sizeof(int) * 23);
            h = fnv(rinfo, sizeof(double) * 6, h);
            if (info[0] >= 0) {
                h = fnv(index.data() + keep[2] - 1, sizeof(int) * static_cast<std::size_t>(keep[4] - keep[2] + 1), h);
                h = fnv(value.data() + keep[0] - 1, sizeof(double) * static_cast<std::size_t>(keep[1] - keep[0] + 1), h);
            }
            const std::string name = f.substr(f.find_last_of('/') + 1);
            if (check && std::strcmp(who, "YB62BD") == 0) {
                h = fnv(info + 23, sizeof(int) * 3, h);
                h = fnv(rinfo + 6, sizeof(double) * 4, h);
                std::printf("%-22s YB62BD INFO(25)=%d INFO(26)=%d RINFO(9)=%a RINFO(10)=%a\n", name.c_str(), info[24],
                            info[25], rinfo[8], rinfo[9]);
            }
            std::printf("%-22s %s INFO(1)=%d INFO(12)=%d INFO(17)=%d hash=%016llx\n", name.c_str(), who, info[0],
                        info[11], info[16], static_cast<unsigned long long>(h));
        };
        report("YB62AD");
        if (info[0] < 0) continue;
        // Refactorize with other values of the same pattern.
        std::copy(a.row.begin(), a.row.end(), index.begin());
        std::copy(a.col.begin(), a.col.end(), index.begin() + ne);
        for (int k = 0; k < ne; ++k) value[static_cast<std::size_t>(k)] = a.value[static_cast<std::size_t>(k)] * (1.0 + 0.25 * ((k % 7) - 3) / 3.0);
        if (check) icntl[9] = 1;
        bd(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        report("YB62BD");
        if (!solve || info[0] < 0) continue;
        std::vector<double> b(static_cast<std::size_t>(n)), x(b.size()), w(4 * b.size());
        for (int i = 0; i < n; ++i)
            b[static_cast<std::size_t>(i)] = 1.0 + 0.5 * std::sin(0.7 * i) + (i % 3 == 0 ? 1e3 : 0.0);
        for (int solve_job = 0; solve_job <= 2; ++solve_job) {
            for (int transc = 0; transc <= 1; ++transc) {
                for (int irstep : {0, 3}) {
                    int sinfo[40] = {};
                    double srinfo[20] = {};
                    int sicntl[20];
                    std::copy(icntl, icntl + 20, sicntl);
                    sicntl[7] = irstep;
                    std::fill(x.begin(), x.end(), -7.25);
                    std::fill(w.begin(), w.end(), 0.0);
                    cd(&n, &solve_job, &transc, &lvalue, &lindex, value.data(), index.data(), keep, b.data(), x.data(),
                       w.data(), cntl, sicntl, sinfo, srinfo);
                    std::uint64_t h = fnv(x.data(), sizeof(double) * x.size());
                    h = fnv(sinfo, sizeof sinfo, h);
                    h = fnv(srinfo, sizeof srinfo, h);
                    std::printf("%-22s YB62CD JOB=%d TRANSC=%d ICNTL(8)=%d INFO(1)=%d INFO(24)=%d hash=%016llx\n",
                                f.substr(f.find_last_of('/') + 1).c_str(), solve_job, transc, irstep, sinfo[0],
                                sinfo[23], static_cast<unsigned long long>(h));
                }
            }
        }
    }
    return 0;
}
