// Reading sparse matrices in Matrix Market coordinate format, and dense
// vectors (right-hand sides, solutions).
//
// Accepts "matrix coordinate" files with real, integer or pattern values and
// general, symmetric or skew-symmetric storage (symmetric storage is expanded
// to the full matrix); files ending in .gz are decompressed on the fly.
// Values must be finite.  Errors name the line and what was expected there.
#pragma once

#include <cstdint>
#include <functional>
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

// Called now and then while the entries are read: entries read so far, and
// the number the size line announced.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

ReadResult read_matrix_market(const std::string& path);
ReadResult parse_matrix_market(std::istream& in, const std::string& name);
ReadResult read_matrix_market(const std::string& path, const Progress& progress);
ReadResult parse_matrix_market(std::istream& in, const std::string& name, const Progress& progress);

struct VectorResult {
    bool ok = false;
    std::string error;  // "file:line: what was expected" when !ok
    std::vector<double> values;
};

// Reads a dense vector: a Matrix Market "matrix array" file (real or
// integer, general) of m x 1 or 1 x n, or a plain text file with one value
// per line (blank lines and lines starting with '%' or '#' are skipped).
// Files ending in .gz are decompressed on the fly.
VectorResult read_vector(const std::string& path);
VectorResult parse_vector(std::istream& in, const std::string& name);

// Writes `v` as a Matrix Market "matrix array real general" column with 17
// significant digits.
bool write_vector(const std::string& path, const std::vector<double>& v, std::string* error = nullptr);

// Writes `m` as "matrix coordinate real general" with 17 significant digits.
bool write_matrix_market(const std::string& path, const Triplets& m, std::string* error = nullptr);

}  // namespace yb62::mm
