// Test matrices: the real ones from the shared collection and generated families.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/generated_matrices.h"
#include "tools/matrix_market.h"

namespace yb62::test {

using mm::Triplets;

// True in the sanitizer / bounds-checked build, where every access costs
// many times more: tests over large inputs then use a subset.
constexpr bool slow_build() {
#ifdef YB62_SLOW_BUILD
    return true;
#else
    return false;
#endif
}

// Directory of the real matrices, and whether it is there.
std::string matrix_dir();
bool have_real_matrices();
// Reads a real matrix by file name (for example "west0479.mtx"); aborts the
// test with a failure when it cannot be read.
Triplets load_real_matrix(const std::string& file);
// File names of the real matrices listed in the manifest.
std::vector<std::string> real_matrix_files();

// The generators and checks of tools/generated_matrices.h, under this namespace too.
using gen::backward_error;
using gen::convection_diffusion_2d;
using gen::convection_diffusion_3d;
using gen::flowsheet;
using gen::multiply;
using gen::random_sparse;

}  // namespace yb62::test
