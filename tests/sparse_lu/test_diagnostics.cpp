// Diagnostic listings of YB62AD, YB62BD and YB62CD.
//
// The expected texts, the files in diagnostics_golden/, are written from the
// listing rules: every line as the user reads it, tagged with the print levels
// at which it appears ("  " every level from 3, "5 " level 5 and above, "4 "
// levels 4 and 5 only, where level 3 cuts the list, "3 " level 3 only, for
// its ellipsis lines).
// "@title t", "@sep" and "@dots" stand for the title line with text t, the
// line of 79 '-' and the line of 79 '.'; a '$' marks the end of a line that
// ends in a blank.
//
// The factors are laid out by hand, word by word, for three small matrices
// (all blocks singletons; one block of two LU elements; a 2-by-2 block and a
// singleton with an off-diagonal part); a separate test rebuilds P*M*Q from
// each of them to show that they are true factorizations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_units.h"
#include "sparse_lu/diagnostics.h"
#include "sparse_lu/layout.h"
#include "sparse_lu/yb62.h"
#include "support/factor_builder.h"

namespace {

using yb62::IVec;
using yb62::pos_t;
using yb62::RVec;
using yb62::test::TrailingWords;
using yb62::test::write_block;
using yb62::test::write_trailing;

constexpr int kUnit = 41;              // the unit the listings are captured on
constexpr int32_t kFreeWord = -55555;  // INDEX words outside the factors
const double kFreeValue = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Expected texts
//
// The expected listings are the files diagnostics_golden/<name>.txt beside
// this test, in the tagged form above.  With YB62_UPDATE_GOLDEN=1 in the
// environment, a listing that differs from its file is written back to the
// file instead (tagged from its runs at levels 3, 4 and 5), and the test
// says so; review the change before committing it.

const std::string kSeparator = " " + std::string(79, '-') + "\n";
const std::string kDots = " " + std::string(79, '.') + "\n";
const std::string kTitle = " " + std::string(59, '=');

// The expected listing at print level `level` from a tagged text.
std::string expand(std::string_view golden, int level) {
    std::string out;
    std::istringstream lines{std::string(golden)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const std::string tag = line.substr(0, 2);
        const bool shown = tag == "  " || (tag == "5 " && level >= 5) || (tag == "4 " && level >= 4) ||
                           (tag == "3 " && level == 3);
        if (!shown) continue;
        std::string body = line.substr(3);
        if (!body.empty() && body.back() == '$') body.pop_back();
        if (body == "@sep")
            body = " " + std::string(79, '-');
        else if (body == "@dots")
            body = " " + std::string(79, '.');
        else if (body.rfind("@title ", 0) == 0)
            body = " " + std::string(59, '=') + body.substr(7);
        if (const auto p = body.find("{L}"); p != std::string::npos) body.replace(p, 3, std::to_string(level));
        out += body + "\n";
    }
    return out;
}

// The inverse of expand() for one line printed at `level`: the separator,
// dot and title lines abbreviated, the level in the ICNTL(3) line as {L}, a
// '$' after a trailing blank (or a '$' of the text).
std::string tag_body(std::string line, int level) {
    if (line + "\n" == kSeparator)
        line = "@sep";
    else if (line + "\n" == kDots)
        line = "@dots";
    else if (line.rfind(kTitle, 0) == 0)
        line = "@title " + line.substr(kTitle.size());
    if (line.rfind("    ICNTL (3):", 0) == 0) {
        const std::string shown = std::to_string(level) + " : printing control";
        if (const auto p = line.rfind(shown); p != std::string::npos) line.replace(p, 1, "{L}");
    }
    if (!line.empty() && (line.back() == ' ' || line.back() == '$')) line += '$';
    return line;
}

// An alignment of two line lists by a longest common subsequence: '=' a line
// of both, '-' a line of `a` only, '+' a line of `b` only (in a run of
// changes the lines of `a` come first).
struct Step {
    char kind;
    std::size_t a, b;  // positions in a and b
};
std::vector<Step> align(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::size_t> lcs((n + 1) * (m + 1), 0);  // of the suffixes a[i..], b[j..]
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return lcs[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    std::vector<Step> steps;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j])
            steps.push_back({'=', i++, j++});
        else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1)))
            steps.push_back({'-', i++, j});
        else
            steps.push_back({'+', i, j++});
    }
    return steps;
}

// The tagged text of the listings of one call at levels 3, 4 and 5; empty
// when level 4 shows a line that level 5 does not (the tags cannot say so).
std::string tagged(const std::string& at3, const std::string& at4, const std::string& at5) {
    auto bodies = [](const std::string& text, int level) {
        std::vector<std::string> out;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) out.push_back(tag_body(line, level));
        return out;
    };
    const std::vector<std::string> l3 = bodies(at3, 3), l4 = bodies(at4, 4), l5 = bodies(at5, 5);
    struct Line {
        std::string body;
        bool at3, at4;  // every line is shown at level 5 or only at level 3
    };
    std::vector<Line> merged;
    std::vector<std::size_t> merged_of_l4(l4.size());
    for (const Step& s : align(l4, l5)) {
        if (s.kind == '-') return "";
        if (s.kind == '=') merged_of_l4[s.a] = merged.size();
        merged.push_back({s.kind == '=' ? l4[s.a] : l5[s.b], false, s.kind == '='});
    }
    // The level-3 lines: those of level 4 it shows, and its own (the
    // ellipses), placed after the level-4 line they follow.
    std::vector<std::vector<std::string>> own3(l4.size() + 1);
    std::size_t after = 0;
    for (const Step& s : align(l4, l3)) {
        if (s.kind == '=') merged[merged_of_l4[s.a]].at3 = true;
        if (s.kind != '+')
            after = s.a + 1;
        else
            own3[after].push_back(l3[s.b]);
    }
    std::string out;
    auto put_own3 = [&](std::size_t k) {
        for (const std::string& body : own3[k]) out += "3 |" + body + "\n";
    };
    put_own3(0);
    std::size_t k4 = 0;
    for (const Line& line : merged) {
        out += (line.at3 ? "  |" : line.at4 ? "4 |" : "5 |") + line.body + "\n";
        if (line.at4) put_own3(++k4);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Calls of the printer, captured on a file

struct Call {
    int who = 1, where = 1;
    int n = 3, ne = 0, job = 0;
    bool trans = false;
    std::vector<double> value;
    std::vector<int32_t> index;
    std::array<int32_t, 20> keep{};
    std::array<int32_t, 20> icntl{6, kUnit, 3, 1, 4, 0, 16};
    std::array<double, 10> cntl{0.1, 2.0, 0x1p-52};
    std::array<int32_t, 40> info{};
    std::array<double, 20> rinfo{};
    std::vector<double> b, x, w;
    pos_t lw = 0;
    // Declared lengths; negative: the sizes of the vectors.
    pos_t lvalue = -1, lindex = -1;

    Call() {
        keep[6] = 64;
        keep[7] = 1;
    }
};

// The printer's arguments for `c` with the given declared lengths.
yb62::DiagnosticArgs diagnostic_args(Call& c, pos_t lvalue, pos_t lindex) {
    return {.who = c.who,
            .where = c.where,
            .n = c.n,
            .ne = c.ne,
            .job = c.job,
            .trans = c.trans,
            .lvalue = lvalue,
            .lindex = lindex,
            .value = RVec(c.value.data(), pos_t(c.value.size())),
            .index = IVec(c.index.data(), pos_t(c.index.size())),
            .keep = IVec(c.keep.data(), 20),
            .cntl = RVec(c.cntl.data(), 10),
            .icntl = IVec(c.icntl.data(), 20),
            .info = IVec(c.info.data(), 40),
            .rinfo = RVec(c.rinfo.data(), 20),
            .b = RVec(c.b.data(), pos_t(c.b.size())),
            .x = RVec(c.x.data(), pos_t(c.x.size())),
            .w = RVec(c.w.data(), pos_t(c.w.size())),
            .lw = c.lw};
}

// Runs the printer for `c` at print level `level` and returns what it wrote
// on unit ICNTL(2) (and on ICNTL(1), should it wrongly write there).
std::string run(Call c, int level) {
    c.icntl[2] = level;
    const std::string path = testing::TempDir() + "yb62_diagnostics_" + std::to_string(::getpid()) + ".txt";
    int status = 0;
    const int unit = kUnit;
    yb62::open_output_unit(&unit, path.data(), static_cast<int>(path.size()), &status);
    EXPECT_EQ(status, 0);
    yb62::print_diagnostics(diagnostic_args(c, c.lvalue < 0 ? pos_t(c.value.size()) : c.lvalue,
                                            c.lindex < 0 ? pos_t(c.index.size()) : c.lindex));
    yb62::close_output_unit(&unit);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Golden files

std::string golden_path(const std::string& name) {
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/') + 1) + "diagnostics_golden/" + name + ".txt";
}

bool updating_golden_files() {
    const char* v = std::getenv("YB62_UPDATE_GOLDEN");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

// The part of a listing a golden file holds: all of it by default.
using Part = std::string (*)(const std::string&);
std::string whole(const std::string& text) { return text; }

// Compares the listings of `c` at `levels` with the golden file `name`, or,
// when updating, rewrites the file if any of them differs.
void expect_golden(const std::string& name, const Call& c, std::initializer_list<int> levels, Part part = whole) {
    SCOPED_TRACE("golden file " + golden_path(name));
    std::ifstream in(golden_path(name));
    std::stringstream file;
    file << in.rdbuf();
    const std::string golden = file.str();
    const bool update = updating_golden_files();
    if (!update) {
        EXPECT_FALSE(golden.empty()) << "missing or empty";
    }
    bool same = !golden.empty();
    for (int level : levels) {
        const std::string text = part(run(c, level));
        if (update) {
            same = same && text == expand(golden, level);
        } else {
            EXPECT_EQ(text, expand(golden, level)) << "level " << level;
        }
    }
    if (!update || same) return;
    const std::string at3 = part(run(c, 3)), at4 = part(run(c, 4)), at5 = part(run(c, 5));
    const std::string text = tagged(at3, at4, at5);
    ASSERT_FALSE(text.empty()) << "a line shown at level 4 is missing at level 5";
    ASSERT_EQ(expand(text, 3), at3);
    ASSERT_EQ(expand(text, 4), at4);
    ASSERT_EQ(expand(text, 5), at5);
    std::ofstream(golden_path(name)) << text;
    std::printf("rewrote %s\n", golden_path(name).c_str());
}

// ---------------------------------------------------------------------------
// Factors laid out by hand: the records described here and placed by the
// record writer of support/factor_builder, the other words put directly

struct Triplet {
    int row, col;
    double value;
};

struct Fixture {
    int n = 0;
    bool transa = false;         // the factors are those of A'
    std::vector<Triplet> a;      // the matrix A as a caller gives it
    std::vector<int32_t> index;  // factors in the layout, INDEX(1..LINDEX)
    std::vector<double> value;   // VALUE(1..LVALUE)
    std::array<int32_t, 5> keep{};
};

void put(std::vector<int32_t>& v, pos_t first, std::initializer_list<int32_t> words) {
    for (int32_t w : words) v.at(static_cast<std::size_t>(first++ - 1)) = w;
}
void put(std::vector<double>& v, pos_t first, std::initializer_list<double> reals) {
    for (double x : reals) v.at(static_cast<std::size_t>(first++ - 1)) = x;
}

// The fixture's INDEX as a view, for the record writer.
IVec words(Fixture& f) { return IVec(f.index.data(), pos_t(f.index.size())); }

// A with rows r = (2,3,1) and columns c = (3,1,2) is upper triangular:
//   P*A*Q = [2 6 0; 0 3 7; 0 0 5],
// three singleton blocks with two entries above them; preserved; given
// with one duplicate (NE = 6, NE' = 5).
Fixture singleton_fixture() {
    Fixture f;
    f.n = 3;
    f.a = {{1, 2, 5}, {2, 1, 6}, {2, 3, 2}, {3, 1, 3}, {3, 2, 7}};
    f.index.assign(40, kFreeWord);
    put(f.index, 5, {1, 3, 5, 6});             // preserved column pointers
    put(f.index, 9, {2, 3, 1, 3, 2});          // preserved row indices
    put(f.index, 14, {2, 3});                  // off-diagonal columns of pivot rows 1 and 2
    put(f.index, 16, {0});                     // LU pattern: only singletons
    // Block pointers: the values are stored last block first.
    write_trailing(
        words(f), 40,
        {.block_ptr = {3, 2, 1},
         .block_range = {1, 2, 3, 4},
         .offdiag_rowptr = {1, 2, 3, 3},
         .col_perm = {3, 1, 2},
         .row_perm = {2, 3, 1},
         .other = {.transa = 0, .nzoff = 2, .nblks = 3, .preserved = 1, .ne_prime = 5, .n = 3, .ne_given = 6}});
    f.value.assign(12, kFreeValue);
    put(f.value, 3, {6, 3, 5, 7, 2});          // preserved values
    put(f.value, 8, {6, 7});                   // off-diagonal values
    put(f.value, 10, {5, 3, 2});               // singleton pivots of blocks 3, 2, 1
    f.keep = {3, 12, 5, 16, 40};
    return f;
}

// M = A' with rows r = (3,1,2), columns c = (2,3,1): P*M*Q = L*U,
//   L = [1 0 0; .5 1 0; .25 .5 1],  U = [4 2 0; 0 3 1.5; 0 0 2],
// one block (no preordering), not preserved.  Element 1 holds pivot 1 with
// L rows (3,2) and U column 2; element 2 holds pivots 2 and 3 and has
// element 1 as an Lson (child code 2n+1 = 7).
Fixture two_element_fixture() {
    Fixture f;
    f.n = 3;
    f.transa = true;
    f.a = {{1, 1, 1.5}, {2, 1, 2}, {3, 1, 4}, {1, 2, 2.75}, {2, 2, 1}, {3, 2, 2}, {2, 3, 4}, {3, 3, 2}};
    f.index.assign(57, kFreeWord);
    write_block(
        words(f), 20,
        {.value_base = 1,
         .npiv = 3,
         .max_lrows = 2,
         .max_ucols = 1,
         .elements = {{.value_pos = 1, .npiv = 1, .rows = {3, 2}, .cols = {2}, .front_cols = 2, .front_rows = 3},
                      {.value_pos = 5, .npiv = 2, .children = {7}, .front_cols = 2, .front_rows = 2}}});
    write_trailing(
        words(f), 57,
        {.col_perm = {2, 3, 1},
         .row_perm = {3, 1, 2},
         .other = {.transa = 1, .nzoff = 0, .nblks = 1, .preserved = 0, .ne_prime = 8, .n = 3, .ne_given = 8}});
    f.value.assign(11, kFreeValue);
    put(f.value, 4, {4, 0.25, 0.5, 2});                // element 1: pivot, L column, U row
    put(f.value, 8, {3, 0.5, 1.5, 2});                 // element 2: 2-by-2 pivot block by columns
    f.keep = {4, 11, 20, 20, 57};
    return f;
}

// A with rows r = (2,3,1), columns c = (3,1,2):
//   P*A*Q = [2 1 6; 1 3.5 7; 0 0 -8],
// a 2-by-2 block (L = [1 0; .5 1], U = [2 1; 0 3], two elements, element 1
// a Uson of element 2: code n+1 = 3) and a singleton, with two entries above
// the blocks; preserved.
Fixture block_form_fixture() {
    Fixture f;
    f.n = 3;
    f.a = {{1, 2, -8}, {2, 1, 1}, {2, 2, 6}, {2, 3, 2}, {3, 1, 3.5}, {3, 2, 7}, {3, 3, 1}};
    f.index.assign(63, kFreeWord);
    put(f.index, 5, {1, 3, 6, 8});                 // preserved column pointers
    put(f.index, 9, {2, 3, 1, 2, 3, 2, 3});        // preserved row indices
    put(f.index, 16, {3, 3});                      // off-diagonal columns of pivot rows 1 and 2
    write_block(words(f), 18,
                {.value_base = 2,
                 .npiv = 2,
                 .max_lrows = 1,
                 .max_ucols = 1,
                 .elements = {{.value_pos = 1, .npiv = 1, .rows = {2}, .cols = {2}, .front_cols = 2, .front_rows = 2},
                              {.value_pos = 4, .npiv = 1, .children = {3}, .front_cols = 1, .front_rows = 1}}});
    write_trailing(
        words(f), 63,
        {.block_ptr = {1, 1},
         .block_range = {1, 3, 4},
         .offdiag_rowptr = {1, 2, 3, 3},
         .col_perm = {3, 1, 2},
         .row_perm = {2, 3, 1},
         .other = {.transa = 0, .nzoff = 2, .nblks = 2, .preserved = 1, .ne_prime = 7, .n = 3, .ne_given = 7}});
    f.value.assign(14, kFreeValue);
    put(f.value, 1, {1, 3.5, -8, 6, 7, 2, 1});     // preserved values
    put(f.value, 8, {6, 7});                       // off-diagonal values
    put(f.value, 10, {-8, 2, 0.5, 1, 3});          // singleton, then block 1's elements
    f.keep = {1, 14, 5, 18, 63};
    return f;
}

// M = L*U with identity permutations, one block of order 4:
//   L = [1 0 0 0; .5 1 0 0; .25 2 1 0; .125 3 .75 1],
//   U = [8 4 2 1; 0 5 6 7; 0 0 9 -1; 0 0 0 10].
// Element 1 holds pivots 1 and 2 with L rows (4,3) and U columns (4,3), so
// both its pivot block and its U block have two columns; element 2 holds
// pivots 3 and 4 and has element 1 as an LUson.
Fixture wide_pivot_fixture() {
    Fixture f;
    f.n = 4;
    const double m[4][4] = {{8, 4, 2, 1}, {4, 7, 7, 7.5}, {2, 11, 21.5, 13.25}, {1, 15.5, 25, 30.375}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) f.a.push_back({i, j, m[i - 1][j - 1]});
    f.index.assign(41, kFreeWord);
    write_block(
        words(f), 1,
        {.value_base = 1,
         .npiv = 4,
         .max_lrows = 2,
         .max_ucols = 2,
         .elements = {{.value_pos = 1, .npiv = 2, .rows = {4, 3}, .cols = {4, 3}, .front_cols = 4, .front_rows = 4},
                      {.value_pos = 13, .npiv = 2, .children = {1}, .front_cols = 2, .front_rows = 2}}});
    write_trailing(
        words(f), 41,
        {.col_perm = {1, 2, 3, 4},
         .row_perm = {1, 2, 3, 4},
         .other = {.transa = 0, .nzoff = 0, .nblks = 1, .preserved = 0, .ne_prime = 16, .n = 4, .ne_given = 16}});
    f.value.assign(16, kFreeValue);
    // element 1: pivot and L block by columns (leading dimension 4), then
    // the U block by columns (leading dimension 2); element 2: pivot block.
    put(f.value, 1, {8, 0.5, 0.125, 0.25, 4, 5, 3, 2, 1, 7, 2, 6});
    put(f.value, 13, {9, 0.75, -1, 10});
    f.keep = {1, 16, 1, 1, 41};
    return f;
}

std::array<int32_t, 20> keep_of(const Fixture& f) {
    std::array<int32_t, 20> keep{};
    for (int k = 0; k < 5; ++k) keep[k] = f.keep[k];
    keep[6] = 64;
    keep[7] = 1;
    return keep;
}

// YB62AD's output call after the factorization `f`.
Call analyse_output(const Fixture& f) {
    Call c;
    c.who = 1;
    c.where = 2;
    c.n = f.n;
    c.ne = static_cast<int>(f.a.size());
    c.index = f.index;
    c.value = f.value;
    c.keep = keep_of(f);
    for (int k = 2; k <= 23; ++k) c.info[k - 1] = 100 + k;
    c.rinfo = {60, 5, 7, 10, 20, 30};
    return c;
}

// YB62BD's input call: the new entries at the front of the arrays, the kept
// pattern INDEX(KEEP(4)..KEEP(5)), KEEP(1..3) cleared.
Call refactor_input(const Fixture& f, int job) {
    Call c;
    c.who = 2;
    c.where = 1;
    c.n = f.n;
    c.ne = static_cast<int>(f.a.size());
    c.job = job;
    c.trans = f.transa;
    c.index = f.index;
    c.value.assign(f.value.size(), kFreeValue);
    for (pos_t p = 1; p < std::min<pos_t>(f.keep[3], pos_t(c.index.size()) + 1); ++p) c.index[p - 1] = kFreeWord;
    for (int k = 1; k <= c.ne; ++k) {
        c.index[k - 1] = f.a[k - 1].row;
        c.index[c.ne + k - 1] = f.a[k - 1].col;
        c.value[k - 1] = f.a[k - 1].value;
    }
    c.keep = keep_of(f);
    c.keep[0] = c.keep[1] = c.keep[2] = 0;
    return c;
}

// YB62CD's input call with B = (1, -2, 0.5) and the short work vector.
Call solve_input(const Fixture& f, int job, bool transc) {
    Call c;
    c.who = 3;
    c.where = 1;
    c.n = f.n;
    c.job = job;
    c.trans = transc;
    c.index = f.index;
    c.value = f.value;
    c.keep = keep_of(f);
    c.b = {1, -2, 0.5};
    c.x.assign(3, kFreeValue);
    c.w.assign(6, kFreeValue);
    c.lw = 6;
    return c;
}

// ---------------------------------------------------------------------------
// The fixtures are factorizations

// Dense P*M*Q (row-major, n x n) rebuilt from the stored factors: L*U on the
// diagonal blocks plus the off-diagonal part.
std::vector<double> rebuild(const Fixture& f) {
    using namespace yb62;
    std::vector<int32_t> index = f.index;
    std::vector<double> value = f.value;
    const IVec iv(index.data(), pos_t(index.size()));
    const RVec rv(value.data(), pos_t(value.size()));
    std::array<int32_t, 20> keep = keep_of(f);
    FactorLayout L;
    const bool ok = read_factor_layout(iv, IVec(keep.data(), 20), f.n, rv.size(), iv.size(), LayoutScope::Full, L) &&
                    validate_factor_contents(iv, rv, L, LayoutScope::Full);
    EXPECT_TRUE(ok);
    const int n = f.n;
    std::vector<double> pmq(static_cast<std::size_t>(n * n), 0.0);
    if (!ok) return pmq;
    auto at = [&](std::vector<double>& m, int nn, pos_t i, pos_t j) -> double& {
        return m[static_cast<std::size_t>((i - 1) * nn + (j - 1))];
    };
    const int nblks = L.nblks;
    for (int b = 1; b <= nblks; ++b) {
        const int first = nblks == 1 ? 1 : iv(L.top.block_range + b - 1);
        const int order = nblks == 1 ? n : iv(L.top.block_range + b) - first;
        const pos_t bp = nblks == 1 ? 1 : iv(L.top.block_ptr + b - 1);
        if (order == 1 && nblks > 1) {
            at(pmq, n, first, first) = rv(L.singleton_value(bp));
            continue;
        }
        std::vector<double> lo(static_cast<std::size_t>(order * order), 0.0), up = lo;
        for (int i = 1; i <= order; ++i) at(lo, order, i, i) = 1.0;
        const BlockHeader hdr(iv, L.block_header(bp));
        const pos_t base = L.block_values(hdr.value_base());
        pos_t p0 = 0;
        for (pos_t e = 1; e <= hdr.num_elements(); ++e) {
            const LuElement el(iv, hdr.element_position(e));
            const pos_t np = el.npiv(), nl = el.nrows_l(), nu = el.ncols_u(), ld = np + nl;
            const pos_t w = el.values_first(base);
            for (pos_t i = 1; i <= np; ++i) {
                for (pos_t q = 1; q <= np; ++q) {
                    const double v = rv(w + (q - 1) * ld + i - 1);  // pivot block (i, q)
                    if (q >= i)
                        at(up, order, p0 + i, p0 + q) = v;
                    else
                        at(lo, order, p0 + i, p0 + q) = v;
                }
                for (pos_t k = 1; k <= nl; ++k) at(lo, order, el.row(k), p0 + i) = rv(w + (i - 1) * ld + np + k - 1);
                for (pos_t k = 1; k <= nu; ++k) at(up, order, p0 + i, el.col(k)) = rv(w + np * ld + (k - 1) * np + i - 1);
            }
            p0 += np;
        }
        for (int i = 1; i <= order; ++i)
            for (int j = 1; j <= order; ++j) {
                double s = 0;
                for (int k = 1; k <= order; ++k) s += at(lo, order, i, k) * at(up, order, k, j);
                at(pmq, n, first + i - 1, first + j - 1) = s;
            }
    }
    if (nblks > 1)
        for (int k = 1; k <= n; ++k)
            for (pos_t p = iv(L.top.offdiag_rowptr + k - 1); p < iv(L.top.offdiag_rowptr + k); ++p)
                at(pmq, n, k, iv(L.offdiag_colind() + p - 1)) = rv(L.offdiag_values() + p - 1);
    return pmq;
}

TEST(DiagnosticsFixtures, AreFactorizationsOfTheirMatrices) {
    for (const Fixture& f :
         {singleton_fixture(), two_element_fixture(), block_form_fixture(), wide_pivot_fixture()}) {
        const int n = f.n;
        std::vector<double> m(static_cast<std::size_t>(n * n), 0.0);  // M = A or A'
        for (const Triplet& t : f.a) {
            const int i = f.transa ? t.col : t.row, j = f.transa ? t.row : t.col;
            m[static_cast<std::size_t>((i - 1) * n + j - 1)] += t.value;
        }
        const yb62::TrailingRegions top = yb62::trailing_regions(f.keep[4], n, 1);
        const std::vector<double> pmq = rebuild(f);
        for (int k = 1; k <= n; ++k)
            for (int l = 1; l <= n; ++l) {
                const int r = f.index[static_cast<std::size_t>(top.row_perm + k - 2)];
                const int c = f.index[static_cast<std::size_t>(top.col_perm + l - 2)];
                EXPECT_NEAR(pmq[static_cast<std::size_t>((k - 1) * n + l - 1)],
                            m[static_cast<std::size_t>((r - 1) * n + c - 1)], 1e-15)
                    << "(P*M*Q)(" << k << "," << l << ")";
            }
    }
}

// ---------------------------------------------------------------------------
// Listings of the three factorizations

// The listings of each factorization: the YB62AD output, the YB62BD input
// and the YB62CD input, each in the golden file <name>_<listing>.
struct FactorCase {
    const char* name;
    Fixture (*make)();
    int refactor_job, solve_job;
    bool solve_transc;
};

const FactorCase kFactorCases[] = {
    {"singletons", singleton_fixture, 1, 0, false},
    {"two_elements", two_element_fixture, 0, 0, false},  // one block of two LU elements
    {"block_form", block_form_fixture, 1, 2, true},      // with an off-diagonal part
};

TEST(Diagnostics, ListingsOfFactorsAtLevelsThreeToFive) {
    for (const FactorCase& g : kFactorCases) {
        const Fixture f = g.make();
        const std::string name = g.name;
        expect_golden(name + "_analyse_output", analyse_output(f), {3, 4, 5});
        expect_golden(name + "_refactor_input", refactor_input(f, g.refactor_job), {3, 4, 5});
        expect_golden(name + "_solve_input", solve_input(f, g.solve_job, g.solve_transc), {3, 4, 5});
    }
}

TEST(Diagnostics, RefactorizationOutputListsTheNewFactors) {
    Call c = analyse_output(block_form_fixture());
    c.who = 2;
    expect_golden("block_form_refactor_output", c, {5});
}

TEST(Diagnostics, ErrorOutputShowsTheInformationAndNoFactors) {
    Call c = analyse_output(block_form_fixture());
    c.keep[0] = c.keep[1] = c.keep[2] = c.keep[3] = c.keep[4] = 0;
    c.info[0] = -3;
    expect_golden("error_analyse_output", c, {3, 5});
}

TEST(Diagnostics, CorruptedKeepFourStopsTheFactorsSection) {
    Call off_by_one = analyse_output(block_form_fixture());
    off_by_one.keep[3] = 17;  // the trailing words are read, the layout fails
    Call zero = analyse_output(block_form_fixture());
    zero.keep[3] = 0;  // KEEP itself fails: nothing is read, the other data count as 0
    expect_golden("keep4_off_by_one_analyse_output", off_by_one, {3, 5});
    expect_golden("keep4_zero_analyse_output", zero, {3, 5});
}

// YB62AD input with NE = 11 triplets of a 4-by-4 matrix (one out of range,
// one duplicate).
Call eleven_entries() {
    Call c;
    c.who = 1;
    c.n = 4;
    c.ne = 11;
    const Triplet t[11] = {{1, 1, 1},      {2, 2, 2},    {3, 3, 3}, {4, 4, 4}, {1, 2, 0.5}, {2, 3, -1.25},
                           {3, 4, 100},    {4, 1, 1e-3}, {5, 1, 7}, {2, 1, 0}, {1, 1, 2}};
    c.index.assign(42, kFreeWord);
    c.value.assign(22, kFreeValue);
    for (int k = 1; k <= 11; ++k) {
        c.index[k - 1] = t[k - 1].row;
        c.index[11 + k - 1] = t[k - 1].col;
        c.value[k - 1] = t[k - 1].value;
    }
    return c;
}

TEST(Diagnostics, InputMatrixOfElevenEntries) {
    expect_golden("eleven_entries_analyse_input", eleven_entries(), {3, 4, 5});
}

TEST(Diagnostics, InputMatrixStopsAtTheEndOfTheArrays) {
    // Only three triplets lie wholly inside VALUE(1..3) and INDEX(1..14).
    Call c = eleven_entries();
    c.value.resize(3);
    c.index.resize(14);
    const std::string text = run(c, 4);
    const std::string expected =
        " Input matrix A (entry: row, column, value):\n"
        "            1:            1            1  0.1000E+01\n"
        "            2:            2            2  0.2000E+01\n"
        "            3:            3            3  0.3000E+01\n"
        "     ...\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The declared lengths bound the reads as well as the arrays do.
    Call d = eleven_entries();
    d.lvalue = 3;
    d.lindex = 14;
    EXPECT_NE(run(d, 4).find(expected), std::string::npos);
}

TEST(Diagnostics, AnalyseInputTextsFollowTheArguments) {
    struct Case {
        void (*change)(Call&);
        const char* line;
    };
    const Case cases[] = {
        {[](Call& c) { c.job = 1; }, "    JOB:                  1 : matrix A preserved"},
        {[](Call& c) { c.job = 2; }, "    JOB:                  2 : matrix A not preserved"},
        {[](Call& c) { c.trans = true; }, "    TRANSA:          .true. : factorize A transpose"},
        {[](Call& c) { c.icntl[3] = 0; }, "    ICNTL (4):            0 : do not permute to block triangular form (BTF)"},
        {[](Call& c) { c.icntl[3] = 2; }, "    ICNTL (4):            2 : do not permute to block triangular form (BTF)"},
        {[](Call& c) { c.icntl[5] = -1; }, "    ICNTL (6):           -1 : preserve symmetry"},
        {[](Call& c) { c.trans = true; }, " Input matrix A transpose (entry: row, column, value):"},
        // With TRANSA the indices are shown as those of the transpose.
        {[](Call& c) { c.trans = true; }, "            5:            2            1  0.5000E+00"},
    };
    for (const Case& k : cases) {
        Call c = eleven_entries();
        k.change(c);
        EXPECT_TRUE(has_line(run(c, 3), k.line)) << k.line;
    }
}

TEST(Diagnostics, SolveJobLineExplainsTheSystemSolved) {
    struct Case {
        int job;
        bool transc, transposed_factors;
        const char* meaning;
    };
    const Case cases[] = {
        {1, false, false, " : solve P'Lx=b"},
        {1, false, true, " : solve P'Lx=b"},
        {2, false, true, " : solve UQ'x=b"},
        {0, false, false, " : solve Ax=b (PAQ=LU was factorized)"},
        {3, false, true, " : solve A'x=b (PA'Q=LU was factorized)"},
        {1, true, true, " : solve L'Px=b"},
        {2, true, false, " : solve QU'x=b"},
        {-1, true, false, " : solve A'x=b (PAQ=LU was factorized)"},
        {0, true, true, " : solve Ax=b (PA'Q=LU was factorized)"},
    };
    for (const Case& k : cases) {
        const Fixture f = k.transposed_factors ? two_element_fixture() : singleton_fixture();
        char line[100];
        std::snprintf(line, sizeof line, "    JOB:       %12d%s", k.job, k.meaning);
        EXPECT_TRUE(has_line(run(solve_input(f, k.job, k.transc), 3), line)) << line;
    }
    // The flag word is not looked for outside INDEX: KEEP(5) < 7, or beyond
    // LINDEX = 57 (where the array goes on with a word 1).
    for (int32_t k5 : {6, 64}) {
        Call c = solve_input(two_element_fixture(), 0, false);
        c.index.resize(60, kFreeWord);
        c.index[57] = 1;
        c.lindex = 57;
        c.keep[4] = k5;
        EXPECT_TRUE(has_line(run(c, 3), "    JOB:                  0 : solve Ax=b (PAQ=LU was factorized)")) << k5;
    }
}

TEST(Diagnostics, SolveOutputWithTheShortWorkVector) {
    Call c;
    c.who = 3;
    c.where = 2;
    c.info[0] = 8;
    c.x = {0.25, -1, 12340};
    c.w.assign(6, kFreeValue);
    c.lw = 6;
    c.rinfo[6] = c.rinfo[7] = 1;  // not shown without refinement
    expect_golden("short_work_vector_solve_output", c, {3, 5});
    c.info[0] = -7;
    expect_golden("error_solve_output", c, {3});
}

// Right-aligned integer in 12 columns, and the two line kinds with it.
std::string i12(long long v) {
    char s[32];
    std::snprintf(s, sizeof s, "%12lld", v);
    return s;
}
std::string pair_line(long long i, const std::string& real11) { return " " + i12(i) + ": " + real11 + "\n"; }
std::string int_line(long long v) { return " " + i12(v) + "\n"; }
const std::string kEllipsis = "     ...\n";

// k in the 0.ddddE+ee form, for 1 <= k <= 12.
std::string real_of(int k) {
    return k < 10 ? " 0." + std::to_string(k) + "000E+01" : " 0.1" + std::to_string(k - 10) + "00E+02";
}

TEST(Diagnostics, SolveOutputWithResidualAndLongVectors) {
    Call c;
    c.who = 3;
    c.where = 2;
    c.n = 12;
    c.info[23] = 2;
    c.rinfo[6] = 1.5e-17;
    c.lw = 48;
    c.w.assign(48, kFreeValue);
    c.x.resize(12);
    for (int i = 1; i <= 12; ++i) {
        c.w[i - 1] = -i;
        c.x[i - 1] = i;
    }
    for (int level : {3, 4}) {
        const int shown = level == 3 ? 10 : 12;
        std::string expected = kTitle + "YB62CD output:\n" + " Output information:\n" +
                               "    INFO (1):             0 : no error or warning occurred\n" +
                               "    INFO (24):            2 : steps of iterative refinement taken\n" +
                               "    RINFO (7):   0.1500E-16 : sparse error estimate omega1\n" +
                               "    RINFO (8):   0.0000E+00 : sparse error estimate omega2\n" + kSeparator +
                               " W (1 ...           12 ), residual: \n";
        for (int i = 1; i <= shown; ++i) expected += pair_line(i, "-" + real_of(i).substr(1));
        if (level == 3) expected += kEllipsis;
        expected += " W (          13 ...           48 ), work vector: not printed\n";
        expected += " X (1 ...           12 ), solution: \n";
        for (int i = 1; i <= shown; ++i) expected += pair_line(i, real_of(i));
        if (level == 3) expected += kEllipsis;
        expected += kTitle + "end of YB62CD output\n";
        EXPECT_EQ(run(c, level), expected) << "level " << level;
    }
}

// An upper bidiagonal matrix of order 12 with BTF: twelve singletons, the
// eleven superdiagonal entries as the off-diagonal part, preserved, identity
// permutations.  Diagonal entries k, superdiagonal entries 0.5.
Fixture bidiagonal_fixture() {
    Fixture f;
    f.n = 12;
    f.index.assign(117, kFreeWord);
    f.value.assign(46, kFreeValue);
    // preserved column pointers 1, 2, 4, ..., 22, 24 at INDEX(1..13)
    f.index[0] = 1;
    for (int j = 2; j <= 13; ++j) f.index[j - 1] = 2 * j - 2;
    int p = 14, q = 1;  // next row index word, next preserved value
    for (int j = 1; j <= 12; ++j) {
        if (j > 1) {
            f.index[p++ - 1] = j - 1;
            f.value[q++ - 1] = 0.5;
        }
        f.index[p++ - 1] = j;
        f.value[q++ - 1] = j;
    }
    for (int k = 1; k <= 11; ++k) {
        f.index[37 + k - 2] = k + 1;  // off-diagonal columns at INDEX(37..47)
        f.value[24 + k - 2] = 0.5;    // values at VALUE(24..34)
    }
    f.index[48 - 1] = 0;  // the LU pattern
    TrailingWords t{
        .other = {.transa = 0, .nzoff = 11, .nblks = 12, .preserved = 1, .ne_prime = 23, .n = 12, .ne_given = 23}};
    for (int b = 1; b <= 12; ++b) {
        t.block_ptr.push_back(b);
        f.value[35 + b - 2] = b;  // singleton values at VALUE(35..46)
    }
    for (int b = 1; b <= 13; ++b) t.block_range.push_back(b);
    for (int k = 1; k <= 13; ++k) t.offdiag_rowptr.push_back(std::min(k, 12));
    for (int k = 1; k <= 12; ++k) t.col_perm.push_back(k), t.row_perm.push_back(k);
    write_trailing(words(f), 117, t);
    f.keep = {1, 46, 1, 48, 117};
    return f;
}

TEST(Diagnostics, LevelThreeCutsEveryListOfTheFactors) {
    Call c = analyse_output(bidiagonal_fixture());
    const std::string text = run(c, 3);
    std::string expected = kSeparator + " Preserved copy of original matrix (stored by column),\n" +
                           " one entry per line (row index, value):\n";
    // Columns 1..6 hold entries 1..11: the sixth reaches the tenth entry and
    // is the last one shown.
    for (int j = 1; j <= 6; ++j) {
        expected += "    col: " + i12(j) + "\n";
        if (j > 1) expected += pair_line(j - 1, " 0.5000E+00");
        expected += pair_line(j, real_of(j));
    }
    expected += kEllipsis + kSeparator + " Entries not in diagonal blocks (stored by row):\n" +
                " one entry per line (column index, value):\n";
    for (int k = 1; k <= 10; ++k) expected += "    row: " + i12(k) + "\n" + pair_line(k + 1, " 0.5000E+00");
    expected += kEllipsis + kSeparator + " LU factors:\n";
    for (int b = 1; b <= 10; ++b) {
        if (b > 1) expected += kDots;
        expected += " Block: " + i12(b) + " (singleton) at index : " + i12(b) + " value: " + real_of(b) + "\n";
    }
    expected += kDots + kEllipsis;
    for (const char* name : {" Column permutations\n", " Row permutations\n"}) {
        expected += kSeparator + name;
        for (int k = 1; k <= 10; ++k) expected += int_line(k);
        expected += kEllipsis;
    }
    expected += kTitle + "end of YB62AD output\n";
    const auto from = text.find(expected.substr(0, kSeparator.size() + 10));
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_EQ(text.substr(from), expected);

    // Level 4 shows everything: 12 columns with 23 entries, 11 rows, 12
    // singletons and both permutations complete, and no ellipsis.
    const std::string all = run(c, 4);
    EXPECT_EQ(all.find("     ...\n"), std::string::npos);
    EXPECT_TRUE(has_line(all, "    col:           12"));
    EXPECT_TRUE(has_line(all, "    row:           11"));
    EXPECT_TRUE(has_line(all, " Block:           12 (singleton) at index :           12 value:  0.1200E+02"));
}

// A listing from the separator above its "LU factors:" line on.
std::string from_lu_factors(const std::string& text) {
    const auto from = text.find("\n LU factors:\n");
    if (from == std::string::npos || from + 1 < kSeparator.size()) return "no LU factors section in:\n" + text;
    return text.substr(from + 1 - kSeparator.size());
}

TEST(Diagnostics, ElementsWithSeveralPivotsAndUColumns) {
    expect_golden("wide_pivot_factors", analyse_output(wide_pivot_fixture()), {3, 4, 5}, from_lu_factors);
}

TEST(Diagnostics, BlockLayoutLinesNeedATrustedBlockCount) {
    // A block count that does not fit the stored order, or an order that
    // differs from N, leaves the single-block layout lines.
    const std::string block_form = "    matrix permuted to upper block triangular form.";
    const std::string single = "    collection of elements in LU factors:";
    struct Case {
        pos_t position;
        int32_t word;
        bool block_lines;
    };
    const Case cases[] = {{62, 3, true}, {62, 4, false}, {59, 4, false}, {61, 0, false}};
    for (const Case& k : cases) {
        Fixture f = block_form_fixture();
        f.index[static_cast<std::size_t>(k.position - 1)] = k.word;
        const std::string text = run(analyse_output(f), 5);
        EXPECT_EQ(has_line(text, block_form), k.block_lines) << k.position << " " << k.word;
        EXPECT_EQ(has_line(text, single), !k.block_lines) << k.position << " " << k.word;
    }
}

// ---------------------------------------------------------------------------
// With the factorizing routines

// Runs `body` with unit kUnit connected to a file and returns the file's text.
template <class Body>
std::string captured(Body body) {
    const std::string path = testing::TempDir() + "yb62_diagnostics_run_" + std::to_string(::getpid()) + ".txt";
    int status = 0;
    const int unit = kUnit;
    yb62::open_output_unit(&unit, path.data(), static_cast<int>(path.size()), &status);
    EXPECT_EQ(status, 0);
    body();
    yb62::close_output_unit(&unit);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Checks the factors section of one complete listing (`lines` from its
// title to its end title) of the factors of an order-n matrix without
// singular blocks: no verdict of corruption; every pivot 1..n appears once
// as a singleton or as an L column and a U row of its block, each L column
// starting with its unit diagonal; both permutations list 1..n once each.
void expect_sound_factors(const std::vector<std::string>& lines, int n, bool pattern) {
    int singletons = 0, lcols = 0, urows = 0;
    std::vector<int> columns, rows;
    std::vector<int>* perm = nullptr;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        EXPECT_NE(l, " LU factors uncomputed or corrupted.");
        if (l.rfind(" Block: ", 0) == 0 && l.find("(singleton)") != std::string::npos) ++singletons;
        if (l.rfind("       L, col: ", 0) == 0) {
            ++lcols;
            ASSERT_LT(k + 1, lines.size());
            // The unit diagonal: the column's own pivot, with 1.0 unless in pattern mode.
            const std::string p = l.substr(15);
            EXPECT_EQ(lines[k + 1], " " + p + (pattern ? "" : ":  0.1000E+01")) << l;
        }
        if (l.rfind("       U, row: ", 0) == 0) ++urows;
        if (l == " Column permutations") perm = &columns;
        else if (l == " Row permutations") perm = &rows;
        else if (perm && l.size() == 13 && l.find_first_not_of(' ') != std::string::npos &&
                 l.find_first_not_of(" 0123456789") == std::string::npos)
            perm->push_back(std::stoi(l));
        else if (l.size() > 1 && (l[1] == '-' || l[1] == '=')) perm = nullptr;
    }
    EXPECT_EQ(singletons + lcols, n);
    EXPECT_EQ(singletons + urows, n);
    for (const std::vector<int>* v : {&columns, &rows}) {
        std::vector<int> sorted = *v;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expected(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(sorted, expected);
    }
}

// The lines from the title `title` to the end title `end`.
std::vector<std::string> listing(const std::vector<std::string>& all, const std::string& title,
                                 const std::string& end) {
    const std::string t = " " + std::string(59, '=') + title, e = " " + std::string(59, '=') + end;
    const auto first = std::find(all.begin(), all.end(), t);
    const auto last = std::find(first, all.end(), e);
    EXPECT_NE(first, all.end()) << title;
    EXPECT_NE(last, all.end()) << end;
    return last == all.end() ? std::vector<std::string>{} : std::vector<std::string>(first, last + 1);
}

TEST(Diagnostics, ListingsOfARealFactorizeRefactorizeSolveSequence) {
    // Order 6: a 3-by-3 strongly connected block {1,2,3}, a 2-by-2 block
    // {4,5} and a singleton 6, with entries above the blocks.
    struct T {
        int i, j;
        double v;
    };
    const std::vector<T> a = {{1, 1, 4},  {1, 2, 1},  {2, 2, 5},  {2, 3, 1}, {3, 3, 6}, {3, 1, 2}, {1, 4, 1},
                              {4, 4, 3},  {4, 5, 1},  {5, 4, -1}, {5, 5, 2}, {2, 6, 3}, {6, 6, 7}, {5, 6, 1}};
    const int32_t n = 6, ne = static_cast<int32_t>(a.size()), lvalue = 400, lindex = 600;
    int32_t keep[20], icntl[20], info[40];
    double cntl[10], rinfo[20];
    YB62ID(keep, cntl, icntl);
    icntl[0] = icntl[1] = kUnit;
    icntl[2] = 5;
    icntl[7] = 2;  // refinement, so YB62CD uses 4N words of W
    std::vector<double> value(lvalue);
    std::vector<int32_t> index(lindex);
    auto load = [&](double scale) {
        for (int k = 0; k < ne; ++k) {
            index[k] = a[k].i;
            index[ne + k] = a[k].j;
            value[k] = scale * a[k].v;
        }
    };
    const int32_t job = 1, no = 0, full = 0;
    std::vector<double> b = {1, 2, 3, 4, 5, 6}, x(6), w(24);
    const std::string text = captured([&] {
        load(1.0);
        YB62AD(&n, &ne, &job, &no, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        ASSERT_EQ(info[0], 0);
        load(2.0);
        YB62BD(&n, &ne, &job, &no, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        ASSERT_EQ(info[0], 0);
        YB62CD(&n, &full, &no, &lvalue, &lindex, value.data(), index.data(), keep, b.data(), x.data(), w.data(),
               cntl, icntl, info, rinfo);
        ASSERT_EQ(info[0], 0);
    });
    const std::vector<std::string> all = lines_of(text);
    // The factorizing routines' output and the inputs that carry factors.
    expect_sound_factors(listing(all, "YB62AD output:", "end of YB62AD output"), n, false);
    expect_sound_factors(listing(all, "YB62BD input:", "end of YB62BD input "), n, true);
    expect_sound_factors(listing(all, "YB62BD output:", "end of YB62BD output"), n, false);
    expect_sound_factors(listing(all, "YB62CD input:", "end of YB62CD input "), n, false);
    // The trailing words shown are those of the call.
    for (const char* routine : {"YB62AD", "YB62BD"}) {
        const std::string title = std::string(routine) + " output:";
        const std::vector<std::string> out = listing(all, title, std::string("end of ") + routine + " output");
        auto shows = [&](const std::string& end) {
            return std::any_of(out.begin(), out.end(), [&](const std::string& l) {
                return l.size() > end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0 &&
                       l.rfind("       INDEX ( ", 0) == 0;
            });
        };
        EXPECT_TRUE(shows(i12(n) + " : N YB62AD/YB62BD argument")) << title;
        EXPECT_TRUE(shows(i12(ne) + " : NE YB62AD/YB62BD argument")) << title;
        EXPECT_TRUE(shows(i12(1) + " : JOB YB62AD/YB62BD argument")) << title;
    }
    // The solve with refinement lists the residual and the solution; the
    // solution shown is the one returned.
    const std::vector<std::string> solve = listing(all, "YB62CD output:", "end of YB62CD output");
    EXPECT_TRUE(has_line(text, " W (1 ... " + i12(n) + " ), residual: "));
    EXPECT_TRUE(has_line(text, " W (" + i12(n + 1) + " ... " + i12(4 * n) + " ), work vector: not printed"));
    const auto sol = std::find(solve.begin(), solve.end(), " X (1 ... " + i12(n) + " ), solution: ");
    ASSERT_LT(sol + n, solve.end());
    for (int i = 1; i <= n; ++i) {
        const std::string& l = *(sol + i);
        ASSERT_EQ(l.substr(0, 15), " " + i12(i) + ": ") << l;
        EXPECT_NEAR(std::stod(l.substr(15)), x[i - 1], 5e-4 * std::fabs(x[i - 1]))  // four digits
            << l;
    }
}

TEST(Diagnostics, EntryMessagesComeBetweenTheListingsAtLevelThree) {
    // A duplicate and an entry out of range: their messages go to the
    // diagnostics unit after the input listing and before the output one.
    const int32_t n = 2, ne = 4, lvalue = 100, lindex = 100, job = 0, no = 0;
    int32_t keep[20], icntl[20], info[40];
    double cntl[10], rinfo[20];
    YB62ID(keep, cntl, icntl);
    icntl[0] = 6;
    icntl[1] = kUnit;
    icntl[2] = 3;
    std::vector<double> value(lvalue);
    std::vector<int32_t> index(lindex);
    const int32_t rows[4] = {1, 2, 2, 3}, cols[4] = {1, 2, 2, 1};
    for (int k = 0; k < 4; ++k) {
        index[k] = rows[k];
        index[4 + k] = cols[k];
        value[k] = k + 1.0;
    }
    testing::internal::CaptureStdout();  // warnings go to unit 6
    const std::string text = captured([&] {
        YB62AD(&n, &ne, &job, &no, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(info[0], 3);
    const auto end_input = text.find(" " + std::string(59, '=') + "end of YB62AD input \n");
    const auto output = text.find(" " + std::string(59, '=') + "YB62AD output:\n");
    const auto duplicate = text.find(" YB62AD: duplicate entry summed:\n");
    const auto invalid = text.find(" YB62AD: invalid entry (out of range 1..N):\n");
    ASSERT_NE(end_input, std::string::npos);
    ASSERT_NE(output, std::string::npos);
    ASSERT_NE(duplicate, std::string::npos) << text;
    ASSERT_NE(invalid, std::string::npos) << text;
    EXPECT_LT(end_input, duplicate);
    EXPECT_LT(end_input, invalid);
    EXPECT_LT(duplicate, output);
    EXPECT_LT(invalid, output);
}

// ---------------------------------------------------------------------------
// When nothing is printed, and what the printer must never do

// The six calls of the user routines on the block-form factorization.
std::vector<Call> all_calls() {
    const Fixture f = block_form_fixture();
    Call refactor_output = analyse_output(f);
    refactor_output.who = 2;
    Call solve_output = solve_input(f, 0, false);
    solve_output.where = 2;
    solve_output.x = {1, 2, 3};
    Call analyse_input = eleven_entries();
    return {analyse_input, analyse_output(f), refactor_input(f, 1), refactor_output, solve_input(f, 0, false),
            solve_output};
}

TEST(Diagnostics, NothingBelowLevelThreeOrOnANegativeUnit) {
    for (Call c : all_calls()) {
        SCOPED_TRACE("who " + std::to_string(c.who) + ", where " + std::to_string(c.where));
        EXPECT_NE(run(c, 3), "");
        EXPECT_EQ(run(c, 2), "");
        EXPECT_EQ(run(c, 0), "");
        c.info[0] = -3;  // not even after an error
        EXPECT_EQ(run(c, 2), "");
        // A negative diagnostics unit silences the listing; nothing goes to
        // the error unit instead.
        c.info[0] = 0;
        c.icntl[0] = kUnit;
        c.icntl[1] = -1;
        EXPECT_EQ(run(c, 5), "");
    }
}

TEST(Diagnostics, PrinterChangesNothing) {
    for (const Call& c : all_calls()) {
        Call printed = c;
        printed.icntl[2] = 5;
        // Run on `printed` in place and compare every array with `c`.
        const std::string path = testing::TempDir() + "yb62_diagnostics_same_" + std::to_string(::getpid());
        int status = 0;
        const int unit = kUnit;
        yb62::open_output_unit(&unit, path.data(), static_cast<int>(path.size()), &status);
        yb62::print_diagnostics(diagnostic_args(printed, pos_t(printed.value.size()), pos_t(printed.index.size())));
        yb62::close_output_unit(&unit);
        std::remove(path.c_str());
        auto same_reals = [](const std::vector<double>& a, const std::vector<double>& b) {
            return a.size() == b.size() &&
                   (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
        };
        EXPECT_EQ(printed.index, c.index);
        EXPECT_TRUE(same_reals(printed.value, c.value));
        EXPECT_TRUE(same_reals(printed.b, c.b));
        EXPECT_TRUE(same_reals(printed.x, c.x));
        EXPECT_TRUE(same_reals(printed.w, c.w));
        EXPECT_EQ(printed.keep, c.keep);
        EXPECT_EQ(printed.info, c.info);
        EXPECT_EQ(printed.rinfo, c.rinfo);
        EXPECT_EQ(printed.cntl, c.cntl);
        std::array<int32_t, 20> icntl = c.icntl;
        icntl[2] = 5;
        EXPECT_EQ(printed.icntl, icntl);
    }
}

// The listing of corrupted factors ends with the verdict: every level shows
// it, and the factors themselves are not listed.
void expect_rejected(const std::string& text) {
    EXPECT_NE(text.find(" LU factors uncomputed or corrupted.\n" + kSeparator), std::string::npos) << text;
    EXPECT_FALSE(has_line(text, " LU factors:")) << text;
    EXPECT_FALSE(has_line(text, " Nonzero pattern of prior LU factors:")) << text;
    EXPECT_FALSE(has_line(text, " Column permutations")) << text;
}

TEST(Diagnostics, CorruptedContentsAreNotListed) {
    // Words inside the factors whose KEEP and trailing words are sound: a
    // listing that followed them would read outside VALUE and INDEX or show
    // rows that do not exist.
    struct Case {
        const char* what;
        pos_t position;
        int32_t word;
    };
    const Case cases[] = {
        {"L row index beyond the block", 32, 3},
        {"pivot count of an element", 26, 5},
        {"element value position beyond VALUE", 25, 40},
        {"block pointer beyond the LU pattern", 42, 30},
        {"column permutation entry", 52, 0},
        {"preserved column pointers decreasing", 6, 7},
        {"off-diagonal column index", 16, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Fixture f = block_form_fixture();
        f.index[static_cast<std::size_t>(k.position - 1)] = k.word;
        for (int level : {3, 5}) expect_rejected(run(analyse_output(f), level));
        expect_rejected(run(solve_input(f, 0, false), 3));
    }
}

// Every single word of the kept factors and of KEEP(1..5) replaced by values
// that break the layout in different ways: the printer reads only inside
// the arrays (the checked build aborts otherwise) and either lists the
// factors completely or rejects them.
TEST(Diagnostics, ArbitraryWordsNeverLeadOutsideTheArrays) {
    const int32_t replacements[] = {0, -1, 1, 2, 7, 64, 1000, std::numeric_limits<int32_t>::max(),
                                    std::numeric_limits<int32_t>::min()};
    const Fixture base = block_form_fixture();
    int listed = 0, rejected = 0;
    auto check = [&](const Call& c) {
        const std::string text = run(c, 5);
        const bool ok = text.find("\n Row permutations\n") != std::string::npos;
        const bool bad = text.find("\n LU factors uncomputed or corrupted.\n") != std::string::npos;
        EXPECT_NE(ok, bad) << text;
        ok ? ++listed : ++rejected;
    };
    for (pos_t p = 0; p <= pos_t(base.index.size()); ++p) {
        for (int32_t r : replacements) {
            Fixture f = base;
            if (p == 0) {
                for (int k = 0; k < 5; ++k) {
                    Fixture g = base;
                    g.keep[static_cast<std::size_t>(k)] = r;
                    check(analyse_output(g));
                    check(refactor_input(g, 1));
                }
                continue;
            }
            f.index[static_cast<std::size_t>(p - 1)] = r;
            check(analyse_output(f));
            check(solve_input(f, 0, false));
            if (p >= base.keep[3]) check(refactor_input(f, 1));
        }
    }
    EXPECT_GT(listed, 0);
    EXPECT_GT(rejected, 0);
}

TEST(Diagnostics, HugeCountsArePrintedWithoutWrapping) {
    // NE = 2^30: 2*NE does not fit in 32 bits; no triplet fits the arrays.
    Call c = eleven_entries();
    c.ne = 1 << 30;
    const std::string text = run(c, 5);
    EXPECT_TRUE(has_line(text, "    INDEX (  1073741825 ...   2147483648 ): column indices")) << text;
    EXPECT_NE(text.find(" Input matrix A (entry: row, column, value):\n     ...\n"), std::string::npos);
    // KEEP(5) at the top of the 32-bit range: the positions below it are
    // computed in 64 bits.
    Call d = analyse_output(block_form_fixture());
    d.keep[4] = std::numeric_limits<int32_t>::max();
    d.n = std::numeric_limits<int32_t>::max() / 2;
    const std::string t = run(d, 5);
    // K5-6, and the column permutation at K5-2N-6 .. K5-N-7.
    EXPECT_TRUE(has_line(t, "       INDEX ( " + i12(2147483641) + " ): " + i12(0) + " : TRANSA YB62AD/YB62BD argument"));
    EXPECT_TRUE(has_line(t, "       INDEX ( " + i12(-5) + " ... " + i12(1073741817) + " ): column permutations"));
    expect_rejected(t);
}

}  // namespace
