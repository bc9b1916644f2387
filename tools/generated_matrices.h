// Generated test problems shaped like the target use, and the small dense
// helpers that check answers against them.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/matrix_market.h"

namespace yb62::gen {

using mm::Triplets;

// 5-point convection-diffusion on an nx x ny grid (upwind convection of
// strength `wind`): unsymmetric, nonsingular, with fill.
Triplets convection_diffusion_2d(int nx, int ny, double wind = 1.0);
// 7-point version on an nx x ny x nz grid.
Triplets convection_diffusion_3d(int nx, int ny, int nz, double wind = 1.0);
// Random unsymmetric matrix of order n with about `per_col` off-diagonal
// entries per column and, when `diagonal` is set, a dominant diagonal.
Triplets random_sparse(int n, int per_col, std::uint64_t seed, bool diagonal = true);
// A process-flowsheet-like matrix: `units` dense-ish unit blocks of order
// `unit_size` coupled by stream connections mostly downstream, a few recycle
// streams upstream; many singletons and a few larger diagonal blocks in block
// triangular form.
Triplets flowsheet(int units, int unit_size, int recycles, std::uint64_t seed);

// A circuit-like matrix from the modified nodal analysis of a random
// network: `nodes` node voltages of a resistive network built from small
// subcircuits joined in a chain, with wires to earlier subcircuits (mostly
// nearby, a few across the whole network), two power rails that touch
// one subcircuit in ten (rows and columns far denser than the rest), controlled
// current sources (unsymmetric entries); then `sources` voltage sources to
// ground, each adding a branch-current unknown whose diagonal entry is
// structurally zero.  Order nodes + sources; entries are unique and sorted
// by column, then row.  Nonsingular for every seed in practice (each node
// has a small conductance to ground, the sources sit on distinct nodes).
Triplets circuit_network(int nodes, int sources, std::uint64_t seed);

// y = A x (or A' x); duplicates are summed, out-of-range entries skipped.
std::vector<double> multiply(const Triplets& a, const std::vector<double>& x, bool transpose = false);
// Normwise backward error ||b - A x||_inf / (||A||_inf ||x||_inf + ||b||_inf).
double backward_error(const Triplets& a, const std::vector<double>& x, const std::vector<double>& b,
                      bool transpose = false);

}  // namespace yb62::gen
