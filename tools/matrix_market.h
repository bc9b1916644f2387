// Reading sparse matrices in Matrix Market coordinate format.
//
// Accepts "matrix coordinate" files with real, integer or pattern values and
// general, symmetric or skew-symmetric storage (symmetric storage is expanded
// to the full matrix); files ending in .gz are decompressed on the fly.
// Errors name the line and what was expected there.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace yb62::mm {

// A sparse matrix as 1-based triplets.
struct Triplets {
    int rows = 0;
    int cols = 0;
    std::vector<std::int32_t> row;
    std::vector<std::int32_t> col;
    std::vector<double> value;
    std::int64_t size() const { return static_cast<std::int64_t>(value.size()); }
};

struct ReadResult {
    bool ok = false;
    std::string error;  // "file:line: what was expected" when !ok
    Triplets matrix;
};

ReadResult read_matrix_market(const std::string& path);
ReadResult parse_matrix_market(std::istream& in, const std::string& name);

// Writes `m` as "matrix coordinate real general" with 17 significant digits.
bool write_matrix_market(const std::string& path, const Triplets& m, std::string* error = nullptr);

}  // namespace yb62::mm
