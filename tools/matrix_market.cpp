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
#include <streambuf>
#include <utility>

#include <sys/stat.h>

namespace yb62::mm {
namespace {

// The text is taken by value, so the caller's string keeps its case. The unsigned char parameter
// matters because std::tolower is undefined for negative char values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The length test comes first because the unsigned subtraction would wrap round for a text shorter
// than the suffix.
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A gzip file read as a stream, decompressed a buffer at a time while the
// parser reads it (a small file can hold a huge text).  A decompression
// error ends the stream; error() then says what went wrong.
class GzipStreamBuf : public std::streambuf {
public:
    // Takes ownership of `file`, which the destructor closes; copying is deleted because two
    // buffers would close the same handle.
    explicit GzipStreamBuf(gzFile file) : file_(file) {}
    GzipStreamBuf(const GzipStreamBuf&) = delete;
    GzipStreamBuf& operator=(const GzipStreamBuf&) = delete;
    ~GzipStreamBuf() override { gzclose(file_); }
    const std::string& error() const { return error_; }

protected:
    // The stream calls this when it needs a character and the current block may be used up. It
    // refills the whole buffer and returns the first character without consuming it.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // An error is final: once recorded, later reads report the end of the stream instead of
        // calling gzread again.
        if (!error_.empty()) return traits_type::eof();
        const int got = gzread(file_, buffer_, sizeof buffer_);
        if (got <= 0) {
            int errnum = 0;
            const char* msg = gzerror(file_, &errnum);
            // A result of zero alone does not prove a proper end, since a file cut off in
            // mid-stream can also give no more bytes. The zlib error state is therefore tested as
            // well, and only a clean end leaves error_ empty.
            if (got < 0 || (errnum != Z_OK && errnum != Z_STREAM_END))
                error_ = std::string("corrupt gzip data (") + (msg != nullptr ? msg : "unknown") + ")";
            return traits_type::eof();
        }
        // The get area starts at the first new byte, so characters of the previous block cannot be
        // put back after a refill.
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    gzFile file_;
    char buffer_[1 << 16];
    std::string error_;
};

// An input stream over a GzipStreamBuf that it owns.
class GzipStream : public std::istream {
public:
    // The base class is constructed before buf_ exists, so it starts with a null buffer, which
    // sets badbit. The rdbuf call then attaches the finished buffer and clears that state.
    explicit GzipStream(gzFile file) : std::istream(nullptr), buf_(file) { rdbuf(&buf_); }
    const std::string& error() const { return buf_.error(); }

private:
    GzipStreamBuf buf_;
};

// Parses a 1-based index field; false unless the whole token is an integer.
bool parse_int(const char*& p, long long& v) {
    while (*p == ' ' || *p == '\t') ++p;
    // Stops an absent field here, before strtoll gets to see it.
    if (*p == '\0') return false;
    char* end = nullptr;
    // strtoll reports overflow through errno and does not reset it on success, so an old value
    // would make a good number look bad.
    errno = 0;
    v = std::strtoll(p, &end, 10);
    // The number must end at a blank, a carriage return or the end of the text: "12" passes, while
    // "12.5" stops at the point and is refused. The carriage return lets files with CRLF line ends
    // through.
    if (end == p || errno != 0 || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r')) return false;
    // p moves past the number only on success, so chained calls read successive fields. Range
    // checks are left to the caller.
    p = end;
    return true;
}

// Works like parse_int but for floating-point text, with the same rule for what may follow the
// number.
bool parse_real(const char*& p, double& v) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return false;
    char* end = nullptr;
    v = std::strtod(p, &end);
    if (end == p || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r')) return false;
    // strtod accepts "inf" and "nan" and turns an overflowing number such as 1e999 into infinity;
    // all of these are refused here. A number too small for a double is not an error.
    if (!std::isfinite(v)) return false;
    p = end;
    return true;
}

// Callers use this after the last field to refuse surplus text, and on whole lines to recognise
// blank ones.
bool only_blanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == '\0';
}

// Parses an integer value field of an "integer" file into v.
bool parse_integer_value(const char*& p, double& v) {
    // Going through parse_int refuses "1.0" in an integer file. Integers beyond 2^53 in magnitude
    // may be rounded by the conversion to double.
    long long i = 0;
    if (!parse_int(p, i)) return false;
    v = static_cast<double>(i);
    return true;
}

// Opens `path` for reading; a .gz file is decompressed while it is read.
// Returns null with `error` set when the file cannot be read (a folder
// included: it would read as an empty file).
std::unique_ptr<std::istream> open_text(const std::string& path, std::string& error) {
    struct stat st {};
    // A failing stat is not reported here; the open below fails in its turn and sets the error.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a folder, not a file";
        return nullptr;
    }
    // The choice rests on the name alone and is case-sensitive, so "a.GZ" is read as plain text.
    if (ends_with(path, ".gz")) {
        gzFile f = gzopen(path.c_str(), "rb");
        if (f == nullptr) {
            error = path + ": cannot open file";
            return nullptr;
        }
        // zlib accepts a new buffer size only before the first read.
        gzbuffer(f, 1 << 16);
        return std::make_unique<GzipStream>(f);
    }
    auto in = std::make_unique<std::ifstream>(path);
    if (!*in) {
        error = path + ": cannot open file";
        return nullptr;
    }
    return in;
}

// The decompression error of a .gz stream from open_text, if any.
std::string stream_error(const std::istream& in) {
    // The cast gives null for plain files and for other streams handed to the parse functions, and
    // these report no decompression error. Callers need this test because a corrupt .gz file
    // otherwise looks like one that merely ends early.
    const auto* gz = dynamic_cast<const GzipStream*>(&in);
    return gz != nullptr ? gz->error() : std::string();
}

// Where an embedded NUL character stands in `line`, or npos: text after it
// would be invisible to the field parsers.
std::size_t nul_in(const std::string& line) { return line.find('\0'); }

}  // namespace

ReadResult parse_matrix_market(std::istream& in, const std::string& name) {
    // An empty Progress tests false, which turns the reports off.
    return parse_matrix_market(in, name, Progress{});
}

ReadResult read_matrix_market(const std::string& path) { return read_matrix_market(path, Progress{}); }

// Parses one coordinate file; `progress`, when set, hears about every 65536
// entries and once at the end.
ReadResult parse_matrix_market(std::istream& in, const std::string& name, const Progress& progress) {
    ReadResult r;
    // Every failure after this point goes through here, so a failed result never carries a partly
    // filled matrix.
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
    if (nul_in(line) != std::string::npos) return fail(lineno, "unexpected NUL character in the header line");
    std::istringstream header(line);
    std::string banner, object, format, field, symmetry;
    // Missing words leave their strings empty, and an empty string fails the tests below. The
    // banner must match exactly, while the other four words are compared in lower case.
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
    // "double" gets no flag of its own below, so it is read just like "real".
    if (field != "real" && field != "integer" && field != "pattern" && field != "double")
        return fail(lineno, "expected field 'real', 'integer' or 'pattern', found '" + field + "'");
    if (symmetry != "general" && symmetry != "symmetric" && symmetry != "skew-symmetric")
        return fail(lineno, "expected symmetry 'general', 'symmetric' or 'skew-symmetric', found '" + symmetry + "'");
    const bool pattern = field == "pattern";
    const bool integer = field == "integer";
    const bool symmetric = symmetry != "general";
    const bool skew = symmetry == "skew-symmetric";
    // A skew-symmetric matrix has A(j,i) = -A(i,j), so the mirrored copy changes sign.
    const double mirror_sign = skew ? -1.0 : 1.0;

    long long m = -1, n = -1, nnz = -1;
    bool have_size = false;
    while (std::getline(in, line)) {
        ++lineno;
        // A comment needs its '%' in the first column; after leading blanks it would be parsed as
        // data and refused.
        if (line.empty() || line[0] == '%' || only_blanks(line.c_str())) continue;
        if (nul_in(line) != std::string::npos) return fail(lineno, "unexpected NUL character in the size line");
        const char* p = line.c_str();
        // The || chain stops at the first bad field and reads the three numbers in order; a fourth
        // one fails only_blanks.
        if (!parse_int(p, m) || !parse_int(p, n) || !parse_int(p, nnz) || !only_blanks(p))
            return fail(lineno, "expected the size line 'rows columns entries' (three integers)");
        have_size = true;
        break;
    }
    if (!have_size) {
        // The decompression error is asked for first, since it is the real cause when a damaged
        // file ends early. The line number is one past the last line read, where the missing text
        // was expected.
        const std::string gz = stream_error(in);
        if (!gz.empty()) return fail(lineno + 1, gz);
        return fail(lineno + 1, "expected the size line 'rows columns entries', found end of file");
    }
    // These bounds let the sizes, and later the indices checked against them, fit in 32-bit
    // integers.
    if (m < 1 || n < 1 || nnz < 0 || m > 2147483647LL || n > 2147483647LL)
        return fail(lineno, "size line out of range: rows and columns must be 1..2147483647, entries >= 0");
    // An off-diagonal entry of a symmetric file is stored twice, so the limit is halved: 2 *
    // 1073741823 = 2147483646 still fits in a signed 32-bit integer.
    if (nnz > (symmetric ? 1073741823LL : 2147483647LL))
        return fail(lineno, "too many entries for 32-bit indices");

    // t refers to the matrix inside the result, so entries go straight there and fail() also
    // discards them.
    Triplets& t = r.matrix;
    t.rows = static_cast<int>(m);
    t.cols = static_cast<int>(n);
    // The size line is not trusted with the memory: reserve at most a
    // million entries up front and let a longer file grow the arrays.
    t.row.reserve(static_cast<std::size_t>(std::min(symmetric ? 2 * nnz : nnz, 1LL << 20)));
    t.col.reserve(t.row.capacity());
    t.value.reserve(t.row.capacity());
    // Counts entries as the file lists them, not as stored: one off-diagonal entry of a symmetric
    // file adds 1 here but two triplets to t.
    long long seen = 0;
    int triangle = 0;  // symmetric storage: +1 lower, -1 upper, 0 not known yet
    bool may_overflow = false;  // a sum of duplicates could pass the largest double
    double magnitude = 0.0;     // sum of |value| so far
    // The count is tested before the next line is read. In the other order the loop would swallow
    // one line after the last entry, and the check for trailing text would miss it.
    while (seen < nnz && std::getline(in, line)) {
        ++lineno;
        if (line.empty() || line[0] == '%' || only_blanks(line.c_str())) continue;
        if (nul_in(line) != std::string::npos) return fail(lineno, "unexpected NUL character in an entry");
        const char* p = line.c_str();
        long long i = 0, j = 0;
        // Pattern files carry no values, so each of their entries keeps this 1.0.
        double v = 1.0;
        if (!parse_int(p, i) || !parse_int(p, j))
            return fail(lineno, "expected an entry 'row column" + std::string(pattern ? "'" : " value'"));
        if (integer && !parse_integer_value(p, v))
            return fail(lineno, "expected an integer value after the indices (the field is 'integer')");
        if (!pattern && !integer && !parse_real(p, v))
            return fail(lineno, "expected a finite numerical value after the indices");
        // This also refuses a value written after the indices in a pattern file.
        if (!only_blanks(p)) return fail(lineno, "unexpected text after the entry");
        // The indices are still 64-bit here; the check must come before they are narrowed to 32
        // bits below.
        if (i < 1 || i > m || j < 1 || j > n)
            return fail(lineno, "index (" + std::to_string(i) + ", " + std::to_string(j) +
                                    ") outside the " + std::to_string(m) + " x " + std::to_string(n) + " matrix");
        if (skew && i == j)
            return fail(lineno, "diagonal entry (" + std::to_string(i) + ", " + std::to_string(j) +
                                    ") in a skew-symmetric file (its diagonal is zero and not stored)");
        if (symmetric && i != j) {
            const int side = i > j ? 1 : -1;
            // The first off-diagonal entry fixes the triangle. After (3, 1) the file counts as
            // lower, and a later (1, 3) is refused: its position was already filled by mirroring,
            // so the two values would be summed. Diagonal entries decide nothing.
            if (triangle == 0) triangle = side;
            if (side != triangle)
                return fail(lineno, "entry (" + std::to_string(i) + ", " + std::to_string(j) + ") in the " +
                                        (side > 0 ? "lower" : "upper") + " triangle of a " + symmetry +
                                        " file whose earlier entries are in the " +
                                        (side > 0 ? "upper" : "lower") + " one (store one triangle only)");
        }
        magnitude += std::fabs(v);
        // Two values of 1e308 already make the sum infinite, even at different positions, so this
        // flag only calls for the exact check at the end. Once infinite, the sum stays so.
        // Mirrored copies need no extra share, since a position receives either originals or
        // copies, not both.
        if (!std::isfinite(magnitude)) may_overflow = true;
        t.row.push_back(static_cast<std::int32_t>(i));
        t.col.push_back(static_cast<std::int32_t>(j));
        t.value.push_back(v);
        // In a skew-symmetric file the entry "3 1 5" becomes (3, 1, 5) and (1, 3, -5). A diagonal
        // entry is its own mirror image and is stored once.
        if (symmetric && i != j) {
            t.row.push_back(static_cast<std::int32_t>(j));
            t.col.push_back(static_cast<std::int32_t>(i));
            t.value.push_back(mirror_sign * v);
        }
        ++seen;
        // The low 16 bits are zero at 65536, 131072 and so on.
        if (progress && (seen & 0xFFFF) == 0) progress(seen, nnz);
    }
    // Runs before the count is checked, so a file that ends early also gets a last report, with
    // done below total.
    if (progress) progress(seen, nnz);
    if (seen < nnz) {
        const std::string gz = stream_error(in);
        if (!gz.empty()) return fail(lineno + 1, gz);
        return fail(lineno + 1, "expected " + std::to_string(nnz) + " entries, found only " + std::to_string(seen));
    }
    // Nothing but blanks and comments may follow the announced entries.
    while (std::getline(in, line)) {
        ++lineno;
        // The NUL test precedes the blank test here because a line that starts with NUL looks
        // blank to only_blanks.
        if (nul_in(line) != std::string::npos) return fail(lineno, "unexpected NUL character after the entries");
        if (line.empty() || line[0] == '%' || only_blanks(line.c_str())) continue;
        return fail(lineno, "expected end of file after the " + std::to_string(nnz) +
                                " entries announced by the size line, found more text");
    }
    // Damage can come to light after the last entry, when reading on to the end of the stream, so
    // a complete count is not enough.
    if (const std::string gz = stream_error(in); !gz.empty()) return fail(lineno + 1, gz);
    // Repeated entries are summed by whoever uses the matrix: the sums must
    // be finite too.  Only when the magnitudes together pass the largest
    // double can a sum do so; then the entries are grouped by position.
    if (may_overflow) {
        std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, double>> sorted;
        sorted.reserve(t.value.size());
        // The key is column first, then row; the message below swaps them back.
        for (std::size_t k = 0; k < t.value.size(); ++k) sorted.push_back({{t.col[k], t.row[k]}, t.value[k]});
        // The stable sort keeps repeated entries in file order, so they are added in that order.
        // The order can matter: 1e308, 1e308, -1e308 overflows on the way, though the exact total
        // is finite.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Each pass handles one run of equal positions, from k up to e, and then jumps to the next
        // run.
        for (std::size_t k = 0; k < sorted.size();) {
            std::size_t e = k;
            double sum = 0.0;
            while (e < sorted.size() && sorted[e].first == sorted[k].first) sum += sorted[e++].second;
            if (!std::isfinite(sum))
                return fail(lineno, "the repeated entries at (" + std::to_string(sorted[k].first.second) + ", " +
                                        std::to_string(sorted[k].first.first) +
                                        ") sum to a value beyond the largest finite number");
            k = e;
        }
    }
    r.ok = true;
    return r;
}

ReadResult read_matrix_market(const std::string& path, const Progress& progress) {
    ReadResult r;
    std::unique_ptr<std::istream> in = open_text(path, r.error);
    // open_text has already set the error, which names the path but no line; ok is still false.
    if (!in) return r;
    return parse_matrix_market(*in, path, progress);
}

// One loop serves both formats. A Matrix Market header on the first line sets `expected`; a plain
// file leaves it at -1, and its length is then whatever the file holds.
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
        // rfind with position 0 is a prefix test. Only the first line can be a header; further
        // down such a line starts with '%' and is skipped as a comment.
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
            // Reads from the same stream as the outer loop, which then resumes at the first line
            // after the size line.
            while (std::getline(in, line)) {
                ++lineno;
                if (line.empty() || line[0] == '%' || only_blanks(line.c_str())) continue;
                const char* p = line.c_str();
                if (!parse_int(p, m) || !parse_int(p, n) || !only_blanks(p))
                    return fail(lineno, "expected the size line 'rows columns' (two integers)");
                break;
            }
            if (m < 0) return fail(lineno + 1, "expected the size line 'rows columns', found end of file");
            // The product is formed last, when one factor is known to be 1, so it cannot overflow
            // 64 bits.
            if (m < 1 || n < 1 || (m != 1 && n != 1) || m * n > 2147483647LL)
                return fail(lineno, "expected a vector: rows or columns must be 1, the other 1..2147483647");
            // Both shapes give the same vector: 5 x 1 and 1 x 5 each announce 5 values.
            expected = m * n;
            r.values.reserve(static_cast<std::size_t>(std::min(expected, 1LL << 20)));
            first = false;
            continue;
        }
        first = false;
        if (line.empty() || line[0] == '%' || line[0] == '#' || only_blanks(line.c_str())) continue;
        if (nul_in(line) != std::string::npos) return fail(lineno, "unexpected NUL character in a value line");
        // Tested before the line is parsed, so with 5 announced values the sixth is reported at
        // its own line, whatever it contains.
        if (expected >= 0 && static_cast<long long>(r.values.size()) == expected)
            return fail(lineno, "expected end of file after " + std::to_string(expected) + " values");
        const char* p = line.c_str();
        double v = 0.0;
        if (!parse_real(p, v) || !only_blanks(p)) return fail(lineno, "expected one finite numerical value");
        r.values.push_back(v);
    }
    // This goes before the count checks: a plain vector has no announced length, so a damaged .gz
    // file would otherwise pass as a shorter vector.
    if (const std::string gz = stream_error(in); !gz.empty()) return fail(lineno + 1, gz);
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
    // Each "%%" prints one '%', so the four here give the two of the banner.
    std::fprintf(f, "%%%%MatrixMarket matrix array real general\n%zu 1\n", v.size());
    // 17 significant digits are enough for a finite double to read back as the same value.
    for (double x : v) std::fprintf(f, "%.17g\n", x);
    bool ok = std::fclose(f) == 0;
    if (!ok && error) *error = path + ": write failed";
    return ok;
}

// The triplets go out as stored: indices are already 1-based, repeated entries stay separate, and
// a matrix read from symmetric storage is written in full as "general".
bool write_matrix_market(const std::string& path, const Triplets& m, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        if (error) *error = path + ": cannot create file";
        return false;
    }
    // The cast matches %lld, since std::int64_t is a different type on some platforms.
    std::fprintf(f, "%%%%MatrixMarket matrix coordinate real general\n%d %d %lld\n", m.rows, m.cols,
                 static_cast<long long>(m.size()));
    for (std::size_t k = 0; k < m.value.size(); ++k)
        std::fprintf(f, "%d %d %.17g\n", m.row[k], m.col[k], m.value[k]);
    bool ok = std::fclose(f) == 0;
    if (!ok && error) *error = path + ": write failed";
    return ok;
}

}  // namespace yb62::mm
