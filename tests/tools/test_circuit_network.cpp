// The circuit-like generator: the triplets' contract (valid, unique, sorted),
// the nodal stamps (Kirchhoff's current law shows in the column sums), the
// voltage-source rows with their structurally zero diagonal, and a matrix
// that dense Gaussian elimination solves to rounding level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "tools/generated_matrices.h"

namespace {

using yb62::gen::circuit_network;
using yb62::mm::Triplets;

struct Case {
    int nodes, sources;
    unsigned seed;
};
const Case kCases[] = {{3, 0, 1}, {40, 3, 2}, {250, 6, 3}, {1200, 20, 4}};

TEST(CircuitNetwork, EntriesAreValidUniqueAndSortedByColumn) {
    for (const Case& c : kCases) {
        const Triplets t = circuit_network(c.nodes, c.sources, c.seed);
        ASSERT_EQ(t.rows, c.nodes + c.sources);
        ASSERT_EQ(t.cols, t.rows);
        ASSERT_EQ(t.row.size(), t.value.size());
        ASSERT_EQ(t.col.size(), t.value.size());
        for (std::size_t k = 0; k < t.value.size(); ++k) {
            ASSERT_GE(t.row[k], 1);
            ASSERT_LE(t.row[k], t.rows);
            ASSERT_GE(t.col[k], 1);
            ASSERT_LE(t.col[k], t.cols);
            ASSERT_TRUE(std::isfinite(t.value[k]));
            if (k > 0) {
                const auto prev = std::make_pair(t.col[k - 1], t.row[k - 1]);
                ASSERT_LT(prev, std::make_pair(t.col[k], t.row[k])) << "entry " << k << " of case " << c.nodes;
            }
        }
        // Same seed, same matrix; another seed, another one.
        const Triplets again = circuit_network(c.nodes, c.sources, c.seed);
        EXPECT_EQ(again.row, t.row);
        EXPECT_EQ(again.value, t.value);
        if (c.nodes > 3) {
            EXPECT_NE(circuit_network(c.nodes, c.sources, c.seed + 100).value, t.value);
        }
    }
}

TEST(CircuitNetwork, NodalColumnsSumToTheCurrentIntoGroundAndSourcesPinDistinctNodes) {
    const int nodes = 3000, sources = 20;
    const Triplets t = circuit_network(nodes, sources, 9);
    // Every resistor between two nodes adds g - g = 0 to the column sum over
    // the node rows, so a node column sums to what flows to ground: the
    // grounding conductances (at least the 1e-6 every node has) and the
    // transconductances whose other end is ground, never less than 1e-6.
    // A diagonal stamp dropped or of the wrong sign makes sums negative.
    std::vector<double> colsum(nodes + 1, 0.0), abssum(nodes + 1, 0.0);
    std::vector<int> rail_entries(3, 0);
    for (std::size_t k = 0; k < t.value.size(); ++k)
        if (t.row[k] <= nodes && t.col[k] <= nodes) {
            colsum[t.col[k]] += t.value[k];
            abssum[t.col[k]] += std::fabs(t.value[k]);
            if (t.row[k] <= 2) ++rail_entries[t.row[k]];
        }
    int grounded_above_minimum = 0;
    for (int j = 1; j <= nodes; ++j) {
        EXPECT_GE(colsum[j], 1e-6 - 1e-12 * abssum[j]) << "column " << j;
        if (colsum[j] > 1e-3) ++grounded_above_minimum;
    }
    EXPECT_GT(grounded_above_minimum, nodes / 10);  // about one node in five has a device to ground
    // The two rails (one subcircuit in ten, about 37 here) are rows far
    // denser than a typical node row.
    const double per_row = static_cast<double>(t.value.size()) / t.rows;
    EXPECT_GT(rail_entries[1], 4 * per_row);
    EXPECT_GT(rail_entries[2], 4 * per_row);

    // Source rows: one entry 1.0 in a node column, no diagonal entry; the
    // matching column holds 1.0 in that node's row; the first source drives
    // the supply rail and no node is driven twice.
    std::set<int> driven;
    for (int s = 1; s <= sources; ++s) {
        const int m = nodes + s;
        std::vector<std::pair<int, double>> row_m, col_m;
        for (std::size_t k = 0; k < t.value.size(); ++k) {
            if (t.row[k] == m) row_m.push_back({t.col[k], t.value[k]});
            if (t.col[k] == m) col_m.push_back({t.row[k], t.value[k]});
        }
        ASSERT_EQ(row_m.size(), 1u) << "source " << s;
        ASSERT_EQ(col_m.size(), 1u) << "source " << s;
        EXPECT_EQ(row_m[0].first, col_m[0].first);
        EXPECT_LE(row_m[0].first, nodes);
        EXPECT_EQ(row_m[0].second, 1.0);
        EXPECT_EQ(col_m[0].second, 1.0);
        EXPECT_TRUE(driven.insert(row_m[0].first).second) << "node " << row_m[0].first << " driven twice";
        if (s == 1) {
            EXPECT_EQ(row_m[0].first, 1);
        }
    }
}

TEST(CircuitNetwork, DenseEliminationSolvesItToRoundingLevel) {
    const Triplets t = circuit_network(250, 6, 5);
    const int n = t.rows;
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);  // column-major
    for (std::size_t k = 0; k < t.value.size(); ++k)
        a[static_cast<std::size_t>(t.col[k] - 1) * n + (t.row[k] - 1)] += t.value[k];
    const std::vector<double> ones(static_cast<std::size_t>(n), 1.0);
    const std::vector<double> b = yb62::gen::multiply(t, ones);
    double amax = 0;
    for (double v : a) amax = std::max(amax, std::fabs(v));

    // Gaussian elimination with partial pivoting on a copy, then the solve.
    std::vector<double> lu = a, x = b;
    double smallest_pivot = INFINITY;
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(lu[static_cast<std::size_t>(k) * n + i]) > std::fabs(lu[static_cast<std::size_t>(k) * n + p])) p = i;
        for (int j = 0; j < n; ++j) std::swap(lu[static_cast<std::size_t>(j) * n + k], lu[static_cast<std::size_t>(j) * n + p]);
        std::swap(x[k], x[p]);
        const double piv = lu[static_cast<std::size_t>(k) * n + k];
        smallest_pivot = std::min(smallest_pivot, std::fabs(piv));
        ASSERT_NE(piv, 0.0) << "singular at step " << k;
        for (int i = k + 1; i < n; ++i) {
            const double l = lu[static_cast<std::size_t>(k) * n + i] / piv;
            if (l == 0.0) continue;
            for (int j = k + 1; j < n; ++j) lu[static_cast<std::size_t>(j) * n + i] -= l * lu[static_cast<std::size_t>(j) * n + k];
            x[i] -= l * x[k];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        for (int j = k + 1; j < n; ++j) x[k] -= lu[static_cast<std::size_t>(j) * n + k] * x[j];
        x[k] /= lu[static_cast<std::size_t>(k) * n + k];
    }
    EXPECT_GT(smallest_pivot, 1e-12 * amax);
    EXPECT_LT(yb62::gen::backward_error(t, x, b), 1e-14);
}

}  // namespace
