/*
 * Finds the real test matrices in a directory fixed at compile time, with its manifest serving
 * both as proof of presence and as the list of files.
 */
#include "support/matrices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace yb62::test {

std::string matrix_dir() { return YB62_MATRIX_DIR; }

bool have_real_matrices() {
    std::ifstream f(matrix_dir() + "/MANIFEST.csv");
    return static_cast<bool>(f);
}

Triplets load_real_matrix(const std::string& file) {
    mm::ReadResult r = mm::read_matrix_market(matrix_dir() + "/" + file);
    // A failed read is recorded without stopping, so the caller still receives r.matrix.
    EXPECT_TRUE(r.ok) << r.error;
    return r.matrix;
}

std::vector<std::string> real_matrix_files() {
    std::vector<std::string> files;
    std::ifstream f(matrix_dir() + "/MANIFEST.csv");
    std::string line;
    std::getline(f, line);  // header
    while (std::getline(f, line)) {
        std::stringstream ss(line);
        std::string name, file;
        std::getline(ss, name, ',');
        // Only the first two fields are split off, so commas in later quoted fields do no harm.
        std::getline(ss, file, ',');
        if (!file.empty()) files.push_back(file);
    }
    return files;
}

}  // namespace yb62::test
