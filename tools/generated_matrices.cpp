// Generated test problems: see generated_matrices.h.
#include "tools/generated_matrices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>

namespace yb62::gen {

namespace {
void add(Triplets& t, int i, int j, double v) {
    t.row.push_back(i);
    t.col.push_back(j);
    t.value.push_back(v);
}
}  // namespace

Triplets convection_diffusion_2d(int nx, int ny, double wind) {
    Triplets t;
    t.rows = t.cols = nx * ny;
    auto id = [&](int x, int y) { return 1 + x + nx * y; };
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            int i = id(x, y);
            add(t, i, i, 4.0 + 2.0 * wind);
            if (x > 0) add(t, i, id(x - 1, y), -1.0 - wind);
            if (x + 1 < nx) add(t, i, id(x + 1, y), -1.0);
            if (y > 0) add(t, i, id(x, y - 1), -1.0 - wind);
            if (y + 1 < ny) add(t, i, id(x, y + 1), -1.0);
        }
    return t;
}

Triplets convection_diffusion_3d(int nx, int ny, int nz, double wind) {
    Triplets t;
    t.rows = t.cols = nx * ny * nz;
    auto id = [&](int x, int y, int z) { return 1 + x + nx * (y + ny * z); };
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                int i = id(x, y, z);
                add(t, i, i, 6.0 + 3.0 * wind);
                if (x > 0) add(t, i, id(x - 1, y, z), -1.0 - wind);
                if (x + 1 < nx) add(t, i, id(x + 1, y, z), -1.0);
                if (y > 0) add(t, i, id(x, y - 1, z), -1.0 - wind);
                if (y + 1 < ny) add(t, i, id(x, y + 1, z), -1.0);
                if (z > 0) add(t, i, id(x, y, z - 1), -1.0 - wind);
                if (z + 1 < nz) add(t, i, id(x, y, z + 1), -1.0);
            }
    return t;
}

Triplets random_sparse(int n, int per_col, std::uint64_t seed, bool diagonal) {
    Triplets t;
    t.rows = t.cols = n;
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> pick(1, n);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (int j = 1; j <= n; ++j) {
        std::vector<int> rows;
        for (int k = 0; k < per_col; ++k) {
            int i = pick(rng);
            if (i != j && std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
        }
        for (int i : rows) add(t, i, j, val(rng));
        if (diagonal) add(t, j, j, per_col + 1.0 + val(rng));
    }
    return t;
}

std::vector<double> multiply(const Triplets& a, const std::vector<double>& x, bool transpose) {
    std::vector<double> y(static_cast<std::size_t>(transpose ? a.cols : a.rows), 0.0);
    for (std::size_t k = 0; k < a.value.size(); ++k) {
        int i = a.row[k], j = a.col[k];
        if (i < 1 || i > a.rows || j < 1 || j > a.cols) continue;
        if (transpose)
            y[j - 1] += a.value[k] * x[i - 1];
        else
            y[i - 1] += a.value[k] * x[j - 1];
    }
    return y;
}

double backward_error(const Triplets& a, const std::vector<double>& x, const std::vector<double>& b,
                      bool transpose) {
    std::vector<double> ax = multiply(a, x, transpose);
    std::vector<double> rowsum(ax.size(), 0.0);
    for (std::size_t k = 0; k < a.value.size(); ++k) {
        int i = a.row[k], j = a.col[k];
        if (i < 1 || i > a.rows || j < 1 || j > a.cols) continue;
        rowsum[(transpose ? j : i) - 1] += std::fabs(a.value[k]);
    }
    double r = 0, an = 0, xn = 0, bn = 0;
    for (std::size_t i = 0; i < ax.size(); ++i) {
        r = std::max(r, std::fabs(b[i] - ax[i]));
        an = std::max(an, rowsum[i]);
        bn = std::max(bn, std::fabs(b[i]));
    }
    for (double v : x) xn = std::max(xn, std::fabs(v));
    double d = an * xn + bn;
    return d == 0.0 ? r : r / d;
}

Triplets flowsheet(int units, int unit_size, int recycles, std::uint64_t seed) {
    Triplets t;
    const int n = units * unit_size;
    t.rows = t.cols = n;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::uniform_int_distribution<int> within(0, unit_size - 1);
    auto id = [&](int unit, int k) { return 1 + unit * unit_size + k; };
    for (int u = 0; u < units; ++u) {
        // Unit equations: a dominant diagonal and a few couplings inside the unit.
        for (int k = 0; k < unit_size; ++k) {
            add(t, id(u, k), id(u, k), 4.0 + val(rng));
            for (int c = 0; c < 3; ++c) {
                int l = within(rng);
                if (l != k) add(t, id(u, k), id(u, l), val(rng));
            }
        }
        // Stream to the next unit: its inlet variables depend on our outlet.
        if (u + 1 < units)
            for (int k = 0; k < 2 && k < unit_size; ++k) add(t, id(u + 1, k), id(u, unit_size - 1 - k), -1.0);
    }
    // Recycle streams feed a downstream outlet back to an upstream inlet,
    // tying a run of units into one strongly connected block.
    std::uniform_int_distribution<int> pick_unit(0, units - 1);
    for (int r = 0; r < recycles; ++r) {
        int a = pick_unit(rng), b = pick_unit(rng);
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        add(t, id(a, 0), id(b, unit_size - 1), -0.5);
    }
    return t;
}

Triplets circuit_network(int nodes, int sources, std::uint64_t seed) {
    nodes = std::max(nodes, 3);
    sources = std::clamp(sources, 0, nodes - 2);
    Triplets t;
    t.rows = t.cols = nodes + sources;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto chance = [&](double p) { return unit(rng) < p; };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Device conductances spread over four decades, as in real netlists.
    auto conductance = [&] { return std::pow(10.0, -2.0 + 4.0 * unit(rng)); };

    // Stamps are summed per (column, row); node 0 is ground and has no equation.
    std::map<std::pair<int, int>, double> entries;
    auto stamp = [&](int i, int j, double v) {
        if (i >= 1 && j >= 1) entries[{j, i}] += v;
    };
    auto resistor = [&](int a, int b, double g) {
        if (a == b) return;
        stamp(a, a, g);
        stamp(b, b, g);
        stamp(a, b, -g);
        stamp(b, a, -g);
    };

    // Nodes 1 and 2 are the supply and return rails; nodes 3.. form
    // subcircuits of 4 to 12 nodes, each tied to the one before it.
    constexpr int supply = 1, rail = 2;
    int previous_first = 0, previous_last = 0;
    for (int first = 3; first <= nodes;) {
        const int last = std::min(nodes, first + pick(3, 11));
        for (int k = first; k <= last; ++k) {
            for (int w = 0; w < 2; ++w) resistor(k, pick(first, last), conductance());
            if (chance(0.2)) resistor(k, 0, conductance());  // device to ground
        }
        if (previous_first > 0) {
            resistor(pick(first, last), pick(previous_first, previous_last), conductance());
            resistor(pick(first, last), pick(previous_first, previous_last), conductance());
            // Wires to earlier subcircuits: mostly within the same block of the
            // design (the last few hundred nodes), rarely across the whole chip.
            if (chance(0.1)) resistor(pick(first, last), pick(std::max(3, first - 400), previous_last), conductance());
            if (chance(0.01)) resistor(pick(first, last), pick(3, previous_last), conductance());
        }
        if (chance(0.1)) resistor(pick(first, last), supply, conductance());
        if (chance(0.1)) resistor(pick(first, last), rail, conductance());
        if (chance(0.5)) {
            // A transconductance: the current from a to b is driven by the voltage at c.
            const int c = pick(first, last), a = pick(first, last);
            const int b = chance(0.5) ? 0 : pick(first, last);
            const double gm = 0.5 * conductance();
            if (a != b) {
                stamp(a, c, gm);
                stamp(b, c, -gm);
            }
        }
        previous_first = first;
        previous_last = last;
        first = last + 1;
    }
    // A small conductance to ground at every node keeps the network grounded.
    for (int k = 1; k <= nodes; ++k) stamp(k, k, 1e-6);
    resistor(rail, 0, conductance());

    // Voltage sources to ground on distinct nodes, the first one on the supply
    // rail: branch current m enters row k, and row m states the voltage at k.
    std::vector<int> driven;
    for (int k = 3; k <= nodes; ++k) driven.push_back(k);
    std::shuffle(driven.begin(), driven.end(), rng);
    driven.insert(driven.begin(), supply);
    for (int s = 1; s <= sources; ++s) {
        const int k = driven[static_cast<std::size_t>(s - 1)], m = nodes + s;
        stamp(k, m, 1.0);
        stamp(m, k, 1.0);
    }

    for (const auto& [key, v] : entries) add(t, key.second, key.first, v);
    return t;
}

}  // namespace yb62::gen
