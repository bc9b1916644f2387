// Test matrices: the real ones from the shared collection and generated families.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/matrix_market.h"

namespace yb62::test {

using mm::Triplets;

// Directory of the real matrices, and whether it is there.
std::string matrix_dir();
bool have_real_matrices();
// Reads a real matrix by file name (for example "west0479.mtx"); aborts the
// test with a failure when it cannot be read.
Triplets load_real_matrix(const std::string& file);
// File names of the real matrices listed in the manifest.
std::vector<std::string> real_matrix_files();

// 5-point convection-diffusion on an nx x ny grid (upwind convection of
// strength `wind`): unsymmetric, nonsingular, with fill.
Triplets convection_diffusion_2d(int nx, int ny, double wind = 1.0);
// 7-point version on an nx x ny x nz grid.
Triplets convection_diffusion_3d(int nx, int ny, int nz, double wind = 1.0);
// Random unsymmetric matrix of order n with about `per_col` off-diagonal
// entries per column and, when `diagonal` is set, a dominant diagonal.
Triplets random_sparse(int n, int per_col, std::uint64_t seed, bool diagonal = true);

// y = A x (or A' x), A as triplets (duplicates summed, out-of-range skipped).
std::vector<double> multiply(const Triplets& a, const std::vector<double>& x, bool transpose = false);
// Normwise backward error ||b - A x||_inf / (||A||_inf ||x||_inf + ||b||_inf).
double backward_error(const Triplets& a, const std::vector<double>& x, const std::vector<double>& b,
                      bool transpose = false);

}  // namespace yb62::test
