// Matrix Market reader and writer: see matrix_market.h.
#include "tools/matrix_market.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace yb62::mm {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads a whole gzip file into memory.
bool read_gzip(const std::string& path, std::string& out, std::string& error) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = path + ": cannot open file";
        return false;
    }
    char buf[1 << 16];
    int got;
    while ((got = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(got));
    int errnum = 0;
    const char* msg = gzerror(f, &errnum);
    bool ok = got == 0 && (errnum == Z_OK || errnum == Z_STREAM_END);
    if (!ok) error = path + ": corrupt gzip data (" + (msg ? msg : "unknown") + ")";
    gzclose(f);
    return ok;
}

// Parses a 1-based index field; false unless the whole token is an integer.
bool parse_int(const char*& p, long long& v) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(p, &end, 10);
    if (end == p || errno != 0 || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r')) return false;
    p = end;
    return true;
}

bool parse_real(const char*& p, double& v) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return false;
    char* end = nullptr;
    v = std::strtod(p, &end);
    if (end == p || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r')) return false;
    if (!std::isfinite(v)) return false;
    p = end;
    return true;
}

bool only_blanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == '\0';
}

// Opens `path` for reading, decompressing a .gz file into memory first.
// Returns null with `error` set when the file cannot be read.
std::unique_ptr<std::istream> open_text(const std::string& path, std::string& error) {
    if (ends_with(path, ".gz")) {
        std::string data;
        if (!read_gzip(path, data, error)) return nullptr;
        return std::make_unique<std::istringstream>(std::move(data));
    }
    auto in = std::make_unique<std::ifstream>(path);
    if (!*in) {
        error = path + ": cannot open file";
        return nullptr;
    }
    return in;
}

}  // namespace

ReadResult parse_matrix_market(std::istream& in, const std::string& name) {
    return parse_matrix_market(in, name, Progress{});
}

ReadResult read_matrix_market(const std::string& path) { return read_matrix_market(path, Progress{}); }

// Parses one coordinate file; `progress`, when set, hears about every 65536
// entries and once at the end.
ReadResult parse_matrix_market(std::istream& in, const std::string& name, const Progress& progress) {
    ReadResult r;
    auto fail = [&](long long line, const std::string& what) {
        r.ok = false;
        r.error = name + ":" + std::to_string(line) + ": " + what;
        r.matrix = Triplets{};
        return r;
    };
    std::string line;
    long long lineno = 0;
    if (!std::getline(in, line)) return fail(1, "expected a '%%MatrixMarket' header line, found an empty file");
    ++lineno;
    std::istringstream header(line);
    std::string banner, object, format, field, symmetry;
    header >> banner >> object >> format >> field >> symmetry;
    if (banner != "%%MatrixMarket")
        return fail(lineno, "expected a '%%MatrixMarket matrix coordinate <field> <symmetry>' header");
    object = lower(object);
    format = lower(format);
    field = lower(field);
    symmetry = lower(symmetry);
    if (object != "matrix") return fail(lineno, "expected object 'matrix', found '" + object + "'");
    if (format != "coordinate")
        return fail(lineno, "expected format 'coordinate' (sparse), found '" + format + "'");
    if (field != "real" && field != "integer" && field != "pattern" && field != "double")
        return fail(lineno, "expected field 'real', 'integer' or 'pattern', found '" + field + "'");
    if (symmetry != "general" && symmetry != "symmetric" && symmetry != "skew-symmetric")
        return fail(lineno, "expected symmetry 'general', 'symmetric' or 'skew-symmetric', found '" + symmetry + "'");
    const bool pattern = field == "pattern";
    const bool symmetric = symmetry != "general";
    const double mirror_sign = symmetry == "skew-symmetric" ? -1.0 : 1.0;

    long long m = -1, n = -1, nnz = -1;
    while (std::getline(in, line)) {
        ++lineno;
        if (line.empty() || line[0] == '%' || only_blanks(line.c_str())) continue;
        const char* p = line.c_str();
        if (!parse_int(p, m) || !parse_int(p, n) || !parse_int(p, nnz) || !only_blanks(p))
            return fail(lineno, "expected the size line 'rows columns entries' (three integers)");
        break;
    }
    if (m < 0) return fail(lineno + 1, "expected the size line 'rows columns entries', found end of file");
    if (m < 1 || n < 1 || nnz < 0 || m > 2147483647LL || n > 2147483647LL)
        return fail(lineno, "size line out of range: rows and columns must be 1..2147483647, entries >= 0");
    if (nnz > (symmetric ? 1073741823LL : 2147483647LL))
        return fail(lineno, "too many entries for 32-bit indices");

    Triplets& t = r.matrix;
    t.rows = static_cast<int>(m);
    t.cols = static_cast<int>(n);
    // The size line is not trusted with the memory: reserve at most a
    // million entries up front and let a longer file grow the arrays.
    t.row.reserve(static_cast<std::size_t>(std::min(symmetric ? 2 * nnz : nnz, 1LL << 20)));
    t.col.reserve(t.row.capacity());
    t.value.reserve(t.row.capacity());
    long long seen = 0;
    while (seen < nnz && std::getline(in, line)) {
        ++lineno;
        if (line.empty() || line[0] == '%' || only_blanks(line.c_str())) continue;
        const char* p = line.c_str();
        long long i = 0, j = 0;
        double v = 1.0;
        if (!parse_int(p, i) || !parse_int(p, j))
            return fail(lineno, "expected an entry 'row column" + std::string(pattern ? "'" : " value'"));
        if (!pattern && !parse_real(p, v))
            return fail(lineno, "expected a finite numerical value after the indices");
        if (!only_blanks(p)) return fail(lineno, "unexpected text after the entry");
        if (i < 1 || i > m || j < 1 || j > n)
            return fail(lineno, "index (" + std::to_string(i) + ", " + std::to_string(j) +
                                    ") outside the " + std::to_string(m) + " x " + std::to_string(n) + " matrix");
        t.row.push_back(static_cast<std::int32_t>(i));
        t.col.push_back(static_cast<std::int32_t>(j));
        t.value.push_back(v);
        if (symmetric && i != j) {
            t.row.push_back(static_cast<std::int32_t>(j));
            t.col.push_back(static_cast<std::int32_t>(i));
            t.value.push_back(mirror_sign * v);
        }
        ++seen;
        if (progress && (seen & 0xFFFF) == 0) progress(seen, nnz);
    }
    if (progress) progress(seen, nnz);
    if (seen < nnz)
        return fail(lineno + 1, "expected " + std::to_string(nnz) + " entries, found only " + std::to_string(seen));
    r.ok = true;
    return r;
}

ReadResult read_matrix_market(const std::string& path, const Progress& progress) {
    ReadResult r;
    std::unique_ptr<std::istream> in = open_text(path, r.error);
    if (!in) return r;
    return parse_matrix_market(*in, path, progress);
}

VectorResult parse_vector(std::istream& in, const std::string& name) {
    VectorResult r;
    auto fail = [&](long long line, const std::string& what) {
        r.ok = false;
        r.error = name + ":" + std::to_string(line) + ": " + what;
        r.values.clear();
        return r;
    };
    std::string line;
    long long lineno = 0;
    long long expected = -1;  // entries announced by a Matrix Market size line
    bool first = true;
    while (std::getline(in, line)) {
        ++lineno;
        if (first && line.rfind("%%MatrixMarket", 0) == 0) {
            std::istringstream header(line);
            std::string banner, object, format, field, symmetry;
            header >> banner >> object >> format >> field >> symmetry;
            if (lower(object) != "matrix" || lower(format) != "array")
                return fail(lineno, "expected a '%%MatrixMarket matrix array real general' header for a vector");
            field = lower(field);
            if (field != "real" && field != "integer" && field != "double")
                return fail(lineno, "expected field 'real' or 'integer', found '" + field + "'");
            if (lower(symmetry) != "general")
                return fail(lineno, "expected symmetry 'general' for a vector, found '" + symmetry + "'");
            // The size line follows the comments.
            long long m = -1, n = -1;
            while (std::getline(in, line)) {
                ++lineno;
                if (line.empty() || line[0] == '%' || only_blanks(line.c_str())) continue;
                const char* p = line.c_str();
                if (!parse_int(p, m) || !parse_int(p, n) || !only_blanks(p))
                    return fail(lineno, "expected the size line 'rows columns' (two integers)");
                break;
            }
            if (m < 0) return fail(lineno + 1, "expected the size line 'rows columns', found end of file");
            if (m < 1 || n < 1 || (m != 1 && n != 1) || m * n > 2147483647LL)
                return fail(lineno, "expected a vector: rows or columns must be 1, the other 1..2147483647");
            expected = m * n;
            r.values.reserve(static_cast<std::size_t>(std::min(expected, 1LL << 20)));
            first = false;
            continue;
        }
        first = false;
        if (line.empty() || line[0] == '%' || line[0] == '#' || only_blanks(line.c_str())) continue;
        if (expected >= 0 && static_cast<long long>(r.values.size()) == expected)
            return fail(lineno, "expected end of file after " + std::to_string(expected) + " values");
        const char* p = line.c_str();
        double v = 0.0;
        if (!parse_real(p, v) || !only_blanks(p)) return fail(lineno, "expected one finite numerical value");
        r.values.push_back(v);
    }
    if (expected >= 0 && static_cast<long long>(r.values.size()) < expected)
        return fail(lineno + 1, "expected " + std::to_string(expected) + " values, found only " +
                                    std::to_string(r.values.size()));
    if (r.values.empty()) return fail(lineno + 1, "expected at least one value, found end of file");
    r.ok = true;
    return r;
}

VectorResult read_vector(const std::string& path) {
    VectorResult r;
    std::unique_ptr<std::istream> in = open_text(path, r.error);
    if (!in) return r;
    return parse_vector(*in, path);
}

bool write_vector(const std::string& path, const std::vector<double>& v, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        if (error) *error = path + ": cannot create file";
        return false;
    }
    std::fprintf(f, "%%%%MatrixMarket matrix array real general\n%zu 1\n", v.size());
    for (double x : v) std::fprintf(f, "%.17g\n", x);
    bool ok = std::fclose(f) == 0;
    if (!ok && error) *error = path + ": write failed";
    return ok;
}

bool write_matrix_market(const std::string& path, const Triplets& m, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        if (error) *error = path + ": cannot create file";
        return false;
    }
    std::fprintf(f, "%%%%MatrixMarket matrix coordinate real general\n%d %d %lld\n", m.rows, m.cols,
                 static_cast<long long>(m.size()));
    for (std::size_t k = 0; k < m.value.size(); ++k)
        std::fprintf(f, "%d %d %.17g\n", m.row[k], m.col[k], m.value[k]);
    bool ok = std::fclose(f) == 0;
    if (!ok && error) *error = path + ": write failed";
    return ok;
}

}  // namespace yb62::mm
