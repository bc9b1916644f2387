// Problems of the side-by-side benchmark: see peer_problem.h.
#include "bench/peer_problem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>

#include "tools/generated_matrices.h"

namespace bench {

// Supplies the benchmark's problems and judges their solutions. The list holds names, paths and
// generator sizes, so no matrix is read or generated until an entry is loaded; loading obtains
// 1-based triplets and converts them here to sorted, merged, 0-based columns with perturbed values
// and right-hand sides. The backward error later walks the same column arrays with whichever value
// set was solved, which works because the value sets share one pattern and one order.
Problem make_problem(const std::string& name, const std::string& family, bool real,
                     const yb62::mm::Triplets& t, double delta) {
    Problem p;
    p.name = name;
    p.family = family;
    p.real = real;
    p.n = t.rows;
    const int n = p.n;
    // Sort the valid triplets by (column, row) and merge duplicates.
    std::vector<std::size_t> order;
    order.reserve(t.value.size());
    for (std::size_t k = 0; k < t.value.size(); ++k)
        if (t.row[k] >= 1 && t.row[k] <= n && t.col[k] >= 1 && t.col[k] <= n) order.push_back(k);
    // Sorts indices and leaves the triplets in place. Column first, then row, makes duplicates
    // neighbours, which the merge below relies on.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return t.col[a] != t.col[b] ? t.col[a] < t.col[b] : t.row[a] < t.row[b];
    });
    p.colptr.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::size_t q = 0; q < order.size(); ++q) {
        const std::size_t k = order[q];
        // Comparing with the previous index in sorted order is enough: (1,1) with 2 and (1,1) with
        // 3 become one entry of 5.
        if (q > 0 && t.col[k] == t.col[order[q - 1]] && t.row[k] == t.row[order[q - 1]]) {
            p.values.back() += t.value[k];
            continue;
        }
        p.rowind.push_back(t.row[k] - 1);
        p.values.push_back(t.value[k]);
        // The 1-based column number is the 0-based one plus 1, so each count lands one slot late
        // and the running sum yields column starts: counts 2, 0, 1 are stored as 0, 2, 0, 1 and
        // become 0, 2, 2, 3.
        ++p.colptr[static_cast<std::size_t>(t.col[k])];
    }
    std::partial_sum(p.colptr.begin(), p.colptr.end(), p.colptr.begin());

    // A times a vector of ones is the vector of row sums, so the expected solution is ones, up to
    // rounding.
    auto times_ones = [&](const std::vector<double>& v) {
        std::vector<double> y(static_cast<std::size_t>(n), 0.0);
        for (std::size_t k = 0; k < v.size(); ++k) y[static_cast<std::size_t>(p.rowind[k])] += v[k];
        return y;
    };
    p.b = times_ones(p.values);
    // Seeding from the name repeats the same perturbations on a rerun with the same standard
    // library, independent of the other problems in the list.
    std::mt19937_64 rng(std::hash<std::string>{}(name));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int s = 0; s < 2; ++s) {
        p.new_values[s] = p.values;
        // With delta 0.02 and a draw of -0.5, a value of 2 becomes 1.98. A stored zero stays zero.
        for (double& v : p.new_values[s]) v *= 1.0 + delta * u(rng);
        p.new_b[s] = times_ones(p.new_values[s]);
    }
    return p;
}

// One pass over the columns builds both the residual and the absolute row sums, whose maximum is
// the infinity norm of the matrix. Vectors of the wrong length give NaN.
double backward_error(const Problem& p, const std::vector<double>& values, const std::vector<double>& x,
                      const std::vector<double>& b) {
    const std::size_t n = static_cast<std::size_t>(p.n);
    if (x.size() != n || b.size() != n) return std::nan("");
    std::vector<double> r(b), rowsum(n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (int k = p.colptr[j]; k < p.colptr[j + 1]; ++k) {
            const std::size_t i = static_cast<std::size_t>(p.rowind[static_cast<std::size_t>(k)]);
            r[i] -= values[static_cast<std::size_t>(k)] * x[j];
            rowsum[i] += std::fabs(values[static_cast<std::size_t>(k)]);
        }
    double rn = 0, an = 0, xn = 0, bn = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A NaN anywhere must show, not vanish in a max().
        if (std::isnan(r[i]) || std::isnan(x[i])) return std::nan("");
        rn = std::max(rn, std::fabs(r[i]));
        an = std::max(an, rowsum[i]);
        xn = std::max(xn, std::fabs(x[i]));
        bn = std::max(bn, std::fabs(b[i]));
    }
    // An infinite component in an empty column leaves the residual finite while the divisor
    // becomes infinite, and the quotient of 0 would look like a perfect solution.
    if (std::isinf(xn)) return INFINITY;
    const double d = an * xn + bn;
    // For example a residual of 1e-15 with norms 4, 1 and 4 gives 1e-15 / 8 = 1.25e-16. The zero
    // case avoids 0 / 0.
    return d == 0.0 ? rn : rn / d;
}

namespace {

std::vector<ProblemEntry> real_matrices(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<ProblemEntry> out;
    std::ifstream manifest(fs::path(dir) / "MANIFEST.csv");
    std::string line;
    // A missing or wholly empty manifest falls through to the directory scan; one with a header
    // alone yields an empty list.
    if (manifest && std::getline(manifest, line)) {  // header
        while (std::getline(manifest, line)) {
            const std::size_t c1 = line.find(',');
            const std::size_t c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
            if (c2 == std::string::npos) continue;
            ProblemEntry s;
            s.name = line.substr(0, c1);
            s.family = "real";
            s.real = true;
            // The second field is a path relative to the directory: in "a,real/a.mtx,10" the
            // commas are at 1 and 12, so 10 characters are taken from position 2.
            s.path = (fs::path(dir) / line.substr(c1 + 1, c2 - c1 - 1)).string();
            out.push_back(s);
        }
    } else if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string f = e.path().filename().string();
            std::string stem;
            // The length tests refuse a file named just ".mtx" or ".mtx.gz", whose stem would be
            // empty.
            if (f.size() > 4 && f.ends_with(".mtx"))
                stem = f.substr(0, f.size() - 4);
            else if (f.size() > 7 && f.ends_with(".mtx.gz"))
                stem = f.substr(0, f.size() - 7);
            else
                continue;
            ProblemEntry s;
            s.name = stem;
            s.family = "real";
            s.real = true;
            s.path = e.path().string();
            out.push_back(s);
        }
    }
    auto lower = [](std::string s) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Directory iteration has no specified order, so sorting keeps the list stable between runs.
    std::sort(out.begin(), out.end(),
              [&](const ProblemEntry& a, const ProblemEntry& b) { return lower(a.name) < lower(b.name); });
    return out;
}

// The name leaves out the third flowsheet size and the second circuit size. Entries differing in
// these alone would share a name, and with it the seed of their perturbations.
ProblemEntry generated(const std::string& family, int a, int b, int c) {
    ProblemEntry s;
    s.family = family;
    s.size[0] = a;
    s.size[1] = b;
    s.size[2] = c;
    if (family == "cd2d")
        s.name = "cd2d_" + std::to_string(a) + "x" + std::to_string(b);
    else if (family == "cd3d")
        s.name = "cd3d_" + std::to_string(a) + "x" + std::to_string(b) + "x" + std::to_string(c);
    else if (family == "flowsheet")
        s.name = "flowsheet_" + std::to_string(a) + "x" + std::to_string(b);
    else
        s.name = "circuit_" + std::to_string(a);
    return s;
}

}  // namespace

std::vector<ProblemEntry> problem_list(const std::string& dir, bool quick) {
    std::vector<ProblemEntry> out = real_matrices(dir);
    if (quick) {
        out.push_back(generated("cd2d", 20, 20, 0));
        out.push_back(generated("cd3d", 6, 6, 6));
        out.push_back(generated("flowsheet", 20, 8, 3));
        out.push_back(generated("circuit", 400, 8, 0));
    } else {
        out.push_back(generated("cd2d", 60, 60, 0));
        out.push_back(generated("cd2d", 150, 150, 0));
        out.push_back(generated("cd3d", 12, 12, 12));
        out.push_back(generated("cd3d", 22, 22, 22));
        out.push_back(generated("flowsheet", 100, 10, 5));
        out.push_back(generated("flowsheet", 400, 25, 20));
        out.push_back(generated("circuit", 3000, 30, 0));
        out.push_back(generated("circuit", 30000, 200, 0));
    }
    return out;
}

bool load_problem(const ProblemEntry& entry, Problem& out, std::string& error) {
    namespace gen = yb62::gen;
    yb62::mm::Triplets t;
    if (entry.real) {
        yb62::mm::ReadResult r = yb62::mm::read_matrix_market(entry.path);
        if (!r.ok) {
            error = r.error;
            return false;
        }
        t = std::move(r.matrix);
        if (t.rows != t.cols || t.rows < 1) {
            error = entry.path + ": not a square matrix";
            return false;
        }
    } else if (entry.family == "cd2d") {
        t = gen::convection_diffusion_2d(entry.size[0], entry.size[1]);
    } else if (entry.family == "cd3d") {
        t = gen::convection_diffusion_3d(entry.size[0], entry.size[1], entry.size[2]);
    } else if (entry.family == "flowsheet") {
        t = gen::flowsheet(entry.size[0], entry.size[1], entry.size[2], 1);
    } else if (entry.family == "circuit") {
        t = gen::circuit_network(entry.size[0], entry.size[1], 7);
    } else {
        error = "unknown family " + entry.family;
        return false;
    }
    out = make_problem(entry.name, entry.family, entry.real, t);
    // Checked after the conversion, because triplets outside the matrix are dropped there. On this
    // failure out has already been overwritten.
    if (out.nnz() == 0) {
        error = entry.name + ": no entries";
        return false;
    }
    return true;
}

}  // namespace bench
