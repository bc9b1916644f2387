// yb62-solve run as a user runs it: a subprocess on small inputs, its exit
// status, its summary and JSON figures checked against mathematics (the
// backward error recomputed from the solution it writes, block counts from
// the collection's own notes, the picture's geometry), and its one-line
// errors for bad files and bad arguments.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/matrices.h"
#include "tools/matrix_market.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using yb62::mm::Triplets;

// ---------------------------------------------------------------------------
// Running the tool.

struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A scratch directory per test, removed afterwards.
class Scratch {
public:
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("yb62_solve_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

private:
    fs::path dir_;
};

// Runs the built tool with `args`, standard output and error to files.
ToolRun run_tool(const Scratch& scratch, const std::vector<std::string>& args) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    std::vector<std::string> all = {YB62_SOLVE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = scratch.path("stdout.txt"), err = scratch.path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ToolRun r;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// ---------------------------------------------------------------------------
// A small JSON reader, enough for the tool's output.

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool has(const std::string& k) const { return kind == Object && fields.count(k) > 0; }
    const Json& operator[](const std::string& k) const {
        static const Json missing;
        auto it = fields.find(k);
        return it == fields.end() ? missing : it->second;
    }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    bool parse(Json& out) {
        if (!value(out)) return false;
        blanks();
        return p_ == s_.size();
    }

private:
    void blanks() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    bool literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (s_.compare(p_, n, word) != 0) return false;
        p_ += n;
        return true;
    }
    bool string(std::string& out) {
        if (s_[p_] != '"') return false;
        ++p_;
        while (p_ < s_.size() && s_[p_] != '"') {
            char c = s_[p_++];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (p_ >= s_.size()) return false;
                const char e = s_[p_++];
                switch (e) {
                    case 'n': c = '\n'; break;
                    case 't': c = '\t'; break;
                    case 'r': c = '\r'; break;
                    case '"': case '\\': case '/': c = e; break;
                    case 'u':
                        if (p_ + 4 > s_.size()) return false;
                        c = static_cast<char>(std::stoi(s_.substr(p_, 4), nullptr, 16));
                        p_ += 4;
                        break;
                    default: return false;
                }
            }
            out += c;
        }
        if (p_ >= s_.size()) return false;
        ++p_;
        return true;
    }
    bool value(Json& v) {
        blanks();
        if (p_ >= s_.size()) return false;
        const char c = s_[p_];
        if (c == '{') {
            v.kind = Json::Object;
            ++p_;
            blanks();
            if (s_[p_] == '}') return ++p_, true;
            for (;;) {
                blanks();
                std::string key;
                if (!string(key)) return false;
                blanks();
                if (s_[p_++] != ':') return false;
                if (v.fields.count(key) || !value(v.fields[key])) return false;
                blanks();
                if (s_[p_] == ',') { ++p_; continue; }
                if (s_[p_] == '}') return ++p_, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++p_;
            blanks();
            if (s_[p_] == ']') return ++p_, true;
            for (;;) {
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
                blanks();
                if (s_[p_] == ',') { ++p_; continue; }
                if (s_[p_] == ']') return ++p_, true;
                return false;
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            return string(v.text);
        }
        if (literal("null")) return v.kind = Json::Null, true;
        if (literal("true")) return v.kind = Json::Bool, v.b = true, true;
        if (literal("false")) return v.kind = Json::Bool, v.b = false, true;
        char* end = nullptr;
        v.number = std::strtod(s_.c_str() + p_, &end);
        if (end == s_.c_str() + p_) return false;
        v.kind = Json::Number;
        p_ = static_cast<std::size_t>(end - s_.c_str());
        return true;
    }
    const std::string& s_;
    std::size_t p_ = 0;
};

Json parse_json(const std::string& text) {
    Json j;
    EXPECT_TRUE(JsonParser(text).parse(j)) << "not one JSON object:\n" << text;
    EXPECT_EQ(j.kind, Json::Object);
    return j;
}

// ---------------------------------------------------------------------------
// Independent checks.

// ||b - A x||inf / (||A||inf ||x||inf + ||b||inf), straight from the triplets.
double normwise_backward_error(const Triplets& a, const std::vector<double>& x, const std::vector<double>& b,
                               bool transposed = false) {
    std::vector<double> r = b, rowsum(b.size(), 0.0);
    for (std::size_t k = 0; k < a.value.size(); ++k) {
        const int i = (transposed ? a.col[k] : a.row[k]) - 1, j = (transposed ? a.row[k] : a.col[k]) - 1;
        r[i] -= a.value[k] * x[j];
        rowsum[i] += std::fabs(a.value[k]);
    }
    double rn = 0, an = 0, xn = 0, bn = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        rn = std::max(rn, std::fabs(r[i]));
        an = std::max(an, rowsum[i]);
        xn = std::max(xn, std::fabs(x[i]));
        bn = std::max(bn, std::fabs(b[i]));
    }
    return rn / (an * xn + bn);
}

std::vector<double> times_ones(const Triplets& a) {
    std::vector<double> b(static_cast<std::size_t>(a.rows), 0.0);
    for (std::size_t k = 0; k < a.value.size(); ++k) b[a.row[k] - 1] += a.value[k];
    return b;
}

// The number that follows `label` in `text`, or NaN.
double number_after(const std::string& text, const std::string& label) {
    const std::size_t p = text.find(label);
    if (p == std::string::npos) return NAN;
    const char* start = text.c_str() + p + label.size();
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    return end == start ? NAN : v;
}

// The block triangular form the collection's notes record for a matrix:
// "BTF: <blocks> diagonal blocks (<singletons> of size 1; largest <order>)".
struct Btf {
    int order = 0, blocks = 0, singletons = 0, largest = 0;
};
Btf manifest_btf(const std::string& file) {
    std::ifstream in(yb62::test::matrix_dir() + "/MANIFEST.csv");
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string name, f, family, n;
        std::getline(ss, name, ',');
        std::getline(ss, f, ',');
        if (f != file) continue;
        // The family may be quoted with commas inside; the order follows it.
        if (ss.peek() == '"') {
            ss.get();
            std::getline(ss, family, '"');
            ss.get();
        } else {
            std::getline(ss, family, ',');
        }
        std::getline(ss, n, ',');
        Btf b;
        b.order = std::stoi(n);
        const std::size_t at = line.find("BTF: ");
        if (at != std::string::npos) {
            const std::string notes = line.substr(at);
            b.blocks = static_cast<int>(number_after(notes, "BTF: "));
            b.singletons = static_cast<int>(number_after(notes, "diagonal blocks ("));
            b.largest = static_cast<int>(number_after(notes, "of size 1; largest "));
        }
        EXPECT_GT(b.blocks, 0) << "no block notes for " << file;
        return b;
    }
    ADD_FAILURE() << file << " is not in the manifest";
    return {};
}

// Checks that `svg` is well-formed markup: every tag closed in order,
// attribute values quoted.  Returns the attributes of every element named
// "rect" with class="block".
bool well_formed(const std::string& svg, std::vector<std::map<std::string, std::string>>& blocks, std::string& why) {
    std::vector<std::string> open;
    std::size_t p = 0;
    bool seen_root = false;
    while ((p = svg.find('<', p)) != std::string::npos) {
        const std::size_t end = svg.find('>', p);
        if (end == std::string::npos) return why = "unterminated tag", false;
        std::string tag = svg.substr(p + 1, end - p - 1);
        p = end + 1;
        if (tag.empty()) return why = "empty tag", false;
        if (tag[0] == '?' || tag[0] == '!') continue;
        if (tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1)) return why = "misnested </" + tag.substr(1) + ">", false;
            open.pop_back();
            continue;
        }
        const bool self_closing = tag.back() == '/';
        if (self_closing) tag.pop_back();
        std::stringstream ss(tag);
        std::string name;
        ss >> name;
        if (open.empty() && seen_root) return why = "content after the root element", false;
        if (open.empty()) {
            if (name != "svg") return why = "root element is <" + name + ">", false;
            seen_root = true;
        }
        // Attributes: name="value" pairs.
        std::map<std::string, std::string> attrs;
        std::size_t q = name.size();
        while (q < tag.size()) {
            while (q < tag.size() && std::isspace(static_cast<unsigned char>(tag[q]))) ++q;
            if (q >= tag.size()) break;
            const std::size_t eq = tag.find('=', q);
            if (eq == std::string::npos || eq + 1 >= tag.size() || tag[eq + 1] != '"')
                return why = "unquoted attribute in <" + name + ">", false;
            const std::size_t close = tag.find('"', eq + 2);
            if (close == std::string::npos) return why = "unterminated attribute in <" + name + ">", false;
            attrs[tag.substr(q, eq - q)] = tag.substr(eq + 2, close - eq - 2);
            q = close + 1;
        }
        if (name == "rect" && attrs["class"] == "block") blocks.push_back(attrs);
        if (!self_closing) open.push_back(name);
    }
    if (!open.empty()) return why = "<" + open.back() + "> never closed", false;
    if (!seen_root) return why = "no <svg> element", false;
    return true;
}

// The one line the tool wrote on standard error.
void expect_one_line(const ToolRun& r, const std::string& piece) {
    EXPECT_NE(r.err.find(piece), std::string::npos) << "stderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "stderr: " << r.err;
    EXPECT_EQ(r.err.rfind("yb62-solve: ", 0), 0u) << "stderr: " << r.err;
}

double summary_backward_error(const std::string& out) { return number_after(out, "Backward error  A x = b: "); }

// ---------------------------------------------------------------------------

TEST(Yb62Solve, GeneratedDefaultSolvesToRoundingLevel) {
    Scratch scratch;
    const ToolRun text = run_tool(scratch, {});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_TRUE(text.err.empty()) << text.err;
    const double be = summary_backward_error(text.out);
    EXPECT_LT(be, 1e-13) << text.out;
    EXPECT_NE(text.out.find("Result          success"), std::string::npos) << text.out;

    // The default is the flowsheet of 80 units of 12 variables: order 960,
    // b = A*1, so the solution is all ones.
    const ToolRun json = run_tool(scratch, {"--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const Json j = parse_json(json.out);
    EXPECT_TRUE(j["input"]["generated"].b);
    EXPECT_EQ(j["input"]["order"].number, 960);
    EXPECT_LT(j["backward_error"].number, 1e-13);
    EXPECT_LT(j["forward_error"].number, 1e-8);
    EXPECT_EQ(j["path"]["statistics"]["analyses"].number, 1);
    EXPECT_EQ(j["path"]["statistics"]["factorizations"].number, 1);
    EXPECT_EQ(j["path"]["statistics"]["solves"].number, 1);
    EXPECT_EQ(j["rank"].number, 960);
    EXPECT_EQ(j["exit_code"].number, 0);
}

// Real matrices: the solution written by --solution satisfies A x = b to
// rounding level, the structure agrees with the collection's notes, and the
// picture outlines exactly the blocks of order 2 or more, on the diagonal,
// covering the non-singleton pivots.
TEST(Yb62Solve, RealMatricesAgreeWithMathematicsAndTheCollectionsNotes) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices";
    Scratch scratch;
    for (const char* file : {"west0479.mtx", "shl_400.mtx", "fs_183_1.mtx"}) {
        SCOPED_TRACE(file);
        const std::string path = yb62::test::matrix_dir() + "/" + file;
        const std::string x_file = scratch.path("x.mtx"), svg = scratch.path("spy.svg");
        const ToolRun r = run_tool(scratch, {path, "--json", "--solution", x_file, "--spy", svg});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Json j = parse_json(r.out);
        const Triplets a = yb62::test::load_real_matrix(file);
        const Btf btf = manifest_btf(file);

        // The solution, recomputed here from the file.
        const yb62::mm::VectorResult x = yb62::mm::read_vector(x_file);
        ASSERT_TRUE(x.ok) << x.error;
        ASSERT_EQ(static_cast<int>(x.values.size()), a.rows);
        const double be = normwise_backward_error(a, x.values, times_ones(a));
        // At rounding level the two differ by the order of summation only.
        EXPECT_LT(be, 1e-14);
        EXPECT_LT(j["backward_error"].number, 1e-14);
        double fe = 0.0;
        for (double v : x.values) fe = std::max(fe, std::fabs(v - 1.0));
        EXPECT_DOUBLE_EQ(j["forward_error"].number, fe);

        // Structure, from the package run, against the notes.
        const Json& p = j["structure"];
        EXPECT_EQ(j["input"]["order"].number, btf.order);
        EXPECT_EQ(j["input"]["entries"].number, static_cast<double>(a.size()));
        EXPECT_EQ(p["blocks"].number, btf.blocks);
        EXPECT_EQ(p["singletons"].number, btf.singletons);
        EXPECT_EQ(p["largest_block"].number, btf.largest);
        EXPECT_EQ(j["rank"].number, btf.order);
        // nnz(L+U) counts the strict L and U, the diagonal and the off-diagonal part.
        EXPECT_EQ(p["lu_entries"].number, p["l_entries"].number + p["u_entries"].number + btf.order +
                                              p["entries_off_diagonal"].number);
        EXPECT_EQ(p["entries_diagonal_blocks"].number + p["entries_off_diagonal"].number, a.size());
        EXPECT_GE(j["flops"].number, 0.0);

        // The picture.
        std::vector<std::map<std::string, std::string>> blocks;
        std::string why;
        ASSERT_TRUE(well_formed(slurp(svg), blocks, why)) << why;
        const int outlined = btf.blocks - btf.singletons;
        EXPECT_EQ(static_cast<int>(blocks.size()), outlined);
        EXPECT_EQ(j["files"]["spy_outlined_blocks"].number, outlined);
        const double px = 512.0 / btf.order;  // pixels per pivot
        double covered = 0.0, largest = 0.0, last_end = 0.0;
        for (const auto& b : blocks) {
            const double x0 = std::stod(b.at("x")), y0 = std::stod(b.at("y"));
            const double w = std::stod(b.at("width")), h = std::stod(b.at("height"));
            EXPECT_NEAR(w, h, 0.02);
            EXPECT_NEAR(x0 - y0, 0.0, 0.02);  // on the diagonal of the panel
            EXPECT_GE(x0 + 0.02, last_end);   // in order, not overlapping
            last_end = x0 + w;
            covered += w / px;
            largest = std::max(largest, w / px);
        }
        EXPECT_NEAR(covered, btf.order - btf.singletons, 0.05 * outlined + 0.01);
        if (outlined > 0) {
            EXPECT_NEAR(largest, btf.largest, 0.05);
        }
    }
}

// The Newton loop: K refactorizations through the plug-in's refactorization
// path, each solved to rounding level.
TEST(Yb62Solve, RefactorizationsGoThroughThePriorPivotOrder) {
    Scratch scratch;
    // Room enough that no call needs a larger workspace.
    const ToolRun r = run_tool(scratch, {"--refactor", "3", "--json", "--option", "InitialFactor=20", "--compare"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json j = parse_json(r.out);
    for (const char* path : {"path", "comparison"}) {
        SCOPED_TRACE(path);
        const Json& p = j[path];
        EXPECT_EQ(p["statistics"]["analyses"].number, 1);
        EXPECT_EQ(p["statistics"]["factorizations"].number, 4);
        EXPECT_EQ(p["statistics"]["package_calls"].number, 4);
        EXPECT_EQ(p["statistics"]["solves"].number, 4);
        EXPECT_EQ(p["refactorizations"]["requested"].number, 3);
        EXPECT_EQ(p["refactorizations"]["done"].number, 3);
        const double total = p["times"]["refactorization_total"].number;
        EXPECT_GT(total, 0.0);
        EXPECT_DOUBLE_EQ(p["times"]["refactorization_per_call"].number, total / 3);
        EXPECT_LT(p["refactorizations"]["backward_error_max"].number, 1e-13);
    }

    const ToolRun text = run_tool(scratch, {"--refactor", "2", "--option", "RePivot=1"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // RePivot=1: analysis, refactorization, analysis.
    EXPECT_NE(text.out.find("analyses 2, factorizations 3"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("refactorization "), std::string::npos) << text.out;
}

// A' x = b through SolveTranspose, with and without UseTranspose, checked
// against the transpose of an unsymmetric matrix.
TEST(Yb62Solve, TransposedSolvesAnswerTheTranspose) {
    Scratch scratch;
    for (const char* use_transpose : {"No", "Yes"}) {
        SCOPED_TRACE(use_transpose);
        const ToolRun r = run_tool(scratch, {"--generate", "circuit", "--size", "300", "--transpose", "--json",
                                         "--compare", "--option", std::string("UseTranspose=") + use_transpose});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Json j = parse_json(r.out);
        EXPECT_TRUE(j["transpose"].b);
        for (const char* path : {"path", "comparison"}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(j[path]["statistics"]["solves"].number, 2);
            EXPECT_LT(j[path]["backward_error"].number, 1e-13);
            EXPECT_LT(j[path]["backward_error_transpose"].number, 1e-13);
        }
        EXPECT_EQ(j["structure"]["transposed"].b, std::string(use_transpose) == "Yes");
        // The package path factorizes what the plug-in factorizes.
        EXPECT_EQ(j["comparison"]["flops"].number, std::trunc(j["flops"].number));
    }
}

// A right-hand side from a file, in both forms; the solution written
// satisfies A x = b for that b.  A vector of the wrong length is an input error.
TEST(Yb62Solve, RightHandSideFromAFile) {
    Scratch scratch;
    const Triplets a = yb62::gen::convection_diffusion_2d(9, 9);
    const std::string matrix = scratch.path("cd.mtx");
    ASSERT_TRUE(yb62::mm::write_matrix_market(matrix, a));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(static_cast<std::size_t>(a.rows));
    for (double& v : b) v = u(rng);
    std::string plain = "# one value per line\n";
    for (double v : b) plain += std::to_string(v) + "\n";
    for (double& v : b) v = std::stod(std::to_string(v));  // what the file holds
    ASSERT_TRUE(yb62::mm::write_vector(scratch.path("b.mtx"), b));
    for (const std::string& rhs : {scratch.write("b.txt", plain), scratch.path("b.mtx")}) {
        SCOPED_TRACE(rhs);
        const ToolRun r = run_tool(scratch, {matrix, "--rhs", rhs, "--solution", scratch.path("x.mtx"), "--refine", "2"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const yb62::mm::VectorResult x = yb62::mm::read_vector(scratch.path("x.mtx"));
        ASSERT_TRUE(x.ok) << x.error;
        EXPECT_LT(normwise_backward_error(a, x.values, b), 1e-14);
        EXPECT_NE(r.out.find("Refinement      "), std::string::npos);
    }
    const ToolRun shorter = run_tool(scratch, {matrix, "--rhs", scratch.write("short.txt", "1\n2\n3\n")});
    EXPECT_EQ(shorter.exit_code, 2);
    expect_one_line(shorter, "expected 81 values");
    EXPECT_NE(shorter.out.find("Result          failed: "), std::string::npos) << shorter.out;
}

// Symmetric and pattern storage, gzipped: expanded before the plug-in sees it.
TEST(Yb62Solve, GzippedSymmetricPatternIsExpanded) {
    Scratch scratch;
    // 3 x 3 with a diagonal and entry (3,1): symmetric storage gives 5 entries.
    const std::string text =
        "%%MatrixMarket matrix coordinate real symmetric\n% comment\n3 3 4\n1 1 4\n2 2 5\n3 3 6\n3 1 1\n";
    const std::string path = scratch.path("s.mtx.gz");
    gzFile g = gzopen(path.c_str(), "wb");
    ASSERT_NE(g, nullptr);
    gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
    gzclose(g);
    const ToolRun r = run_tool(scratch, {path, "--json", "--solution", scratch.path("x.mtx")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json j = parse_json(r.out);
    EXPECT_EQ(j["input"]["order"].number, 3);
    EXPECT_EQ(j["input"]["entries"].number, 5);
    // b = A*1 = (5, 5, 7); the solution is all ones.
    const yb62::mm::VectorResult x = yb62::mm::read_vector(scratch.path("x.mtx"));
    ASSERT_TRUE(x.ok);
    for (double v : x.values) EXPECT_NEAR(v, 1.0, 1e-15);

    // Pattern storage: every value is 1 and duplicates are summed by the tool.
    const ToolRun p = run_tool(scratch, {scratch.write("p.mtx",
                                                   "%%MatrixMarket matrix coordinate pattern general\n"
                                                   "2 2 4\n1 1\n2 2\n1 2\n1 2\n"),
                                     "--json"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    const Json jp = parse_json(p.out);
    EXPECT_EQ(jp["input"]["entries"].number, 3);
    EXPECT_EQ(jp["input"]["duplicates_summed"].number, 1);
    EXPECT_EQ(jp["factorize_result"].number, 0);
}

// Malformed files: exit 2 and one line on standard error naming the line.
TEST(Yb62Solve, MalformedFilesNameTheLine) {
    Scratch scratch;
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"wrong header", "%%MatrixMarket matrix array real general\n3 1\n1\n2\n3\n",
         ":1: expected format 'coordinate'"},
        {"no header", "3 3 1\n1 1 1\n", ":1: expected a '%%MatrixMarket"},
        {"too few entries", "%%MatrixMarket matrix coordinate real general\n3 3 3\n1 1 1\n2 2 1\n",
         ":5: expected 3 entries, found only 2"},
        {"index out of range", "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 1 1\n% x\n2 4 1\n",
         ":5: index (2, 4) outside the 3 x 3 matrix"},
        {"bad number", "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 1 1\n2 2 1.0x\n",
         ":4: expected a finite numerical value"},
        {"not finite", "%%MatrixMarket matrix coordinate real general\n2 2 2\n1 1 nan\n2 2 1\n",
         ":3: expected a finite numerical value"},
        {"bad size line", "%%MatrixMarket matrix coordinate real general\n3 3\n", ":2: expected the size line"},
        {"not square", "%%MatrixMarket matrix coordinate real general\n2 3 1\n1 1 1\n", "is 2 x 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.write("bad.mtx", c.text);
        const ToolRun r = run_tool(scratch, {path});
        EXPECT_EQ(r.exit_code, 2);
        expect_one_line(r, c.expected);
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        // The summary is still printed, ending with the same reason.
        EXPECT_NE(r.out.find("Result          failed: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
    const ToolRun missing = run_tool(scratch, {scratch.path("none.mtx")});
    EXPECT_EQ(missing.exit_code, 2);
    expect_one_line(missing, "none.mtx: cannot open file");
}

// Bad arguments and refused option values: exit 2, one line, nothing else.
TEST(Yb62Solve, BadArgumentsAndRefusedOptions) {
    Scratch scratch;
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"--option", "Pivottolerance=0.5"}, "unknown option 'Pivottolerance'"},
        {{"--option", "PrintLevel=6"}, "PrintLevel: 6 is outside 0 to 5"},
        {{"--option", "PivotTolerance=1.5"}, "PivotTolerance: 1.5 is outside 0 to 1"},
        {{"--option", "FullFactor=12x"}, "FullFactor needs an integer"},
        {{"--option", "FullFactor=99999999999"}, "FullFactor: 99999999999 is outside 1 to 1000"},
        {{"--option", "ScaleMatrix=Perhaps"}, "'Perhaps' is not one of Yes;No;"},
        {{"--refine", "21"}, "MaxIterRefinements: 21 is outside 0 to 20"},
        {{"--refactor", "three"}, "--refactor needs a count"},
        {{"--refactor"}, "--refactor needs a value"},
        {{"--plugin", "/nonexistent/libzek.so"}, "cannot load the plug-in /nonexistent/libzek.so"},
        {{"--via-plugin", "--spy", "x.svg"}, "--spy needs the factors in the tool's workspace"},
        {{"--spy", "x.pdf"}, "--spy writes .svg or .png files"},
        {{"--threads", "0"}, "--threads needs a count from 1 to 1024"},
        {{"--accuracy", "-1"}, "--accuracy needs a backward error above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const ToolRun r = run_tool(scratch, c.args);
        EXPECT_EQ(r.exit_code, 2);
        expect_one_line(r, c.expected);
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// A singular matrix is a numerical failure: exit 1, with the estimated rank.
TEST(Yb62Solve, SingularMatrixIsANumericalFailure) {
    Scratch scratch;
    // Rows 1 and 3 are equal: rank 2.
    const std::string path = scratch.write(
        "s.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 5\n1 1 1\n1 2 2\n2 2 1\n3 1 1\n3 2 2\n");
    const ToolRun r = run_tool(scratch, {path, "--json"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const Json j = parse_json(r.out);
    EXPECT_EQ(j["factorize_result"].number, 3);
    EXPECT_FALSE(j["factorized"].b);
    EXPECT_EQ(j["result"].text, "failed");
    EXPECT_EQ(j["error"]["kind"].text, "numerical");
    EXPECT_NE(j["error"]["message"].text.find("singular"), std::string::npos) << j["error"]["message"].text;
    EXPECT_EQ(j["rank"].number, 2);
    // Column 3 is empty, and rows 1 and 3 compete for columns 1 and 2.
    EXPECT_TRUE(j["singularity"]["structurally_singular"].b);
    EXPECT_EQ(j["singularity"]["structural_rank"].number, 2);
    ASSERT_EQ(j["singularity"]["unmatched_columns"].items.size(), 1u);
    EXPECT_EQ(j["singularity"]["unmatched_columns"].items[0].number, 3);
    ASSERT_EQ(j["singularity"]["unmatched_rows"].items.size(), 1u);
    const double row = j["singularity"]["unmatched_rows"].items[0].number;
    EXPECT_TRUE(row == 1 || row == 3) << row;
    // The plug-in warns with the estimated rank.
    const ToolRun plugin = run_tool(scratch, {path, "--json", "--via-plugin"});
    EXPECT_EQ(plugin.exit_code, 1) << plugin.err;
    const Json jp = parse_json(plugin.out);
    EXPECT_EQ(jp["rank"].kind, Json::Null);  // GetRank answers only for factors it keeps
    bool warned = false;
    for (const Json& m : jp["messages"].items)
        warned = warned || m["text"].text.find("singular matrix.  Estimated rank 2") != std::string::npos;
    EXPECT_TRUE(warned);

    // The summary says so, and the picture is still drawn: a singular
    // matrix is when one wants to look at it.
    const std::string svg = scratch.path("s.svg");
    const ToolRun text = run_tool(scratch, {path, "--spy", svg});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_NE(text.out.find("Result          failed: singular matrix (estimated rank 2 of 3)"), std::string::npos)
        << text.out;
    std::vector<std::map<std::string, std::string>> blocks;
    std::string why;
    EXPECT_TRUE(well_formed(slurp(svg), blocks, why)) << why;

    // Fewer entries than the order: an empty column, said at once, whatever
    // order the size line announces.
    const ToolRun empty = run_tool(scratch, {scratch.write("e.mtx",
                                                           "%%MatrixMarket matrix coordinate real general\n"
                                                           "2000000000 2000000000 1\n1 1 1\n")});
    EXPECT_EQ(empty.exit_code, 1);
    expect_one_line(empty, "structurally singular: order 2000000000 but only 1 entries");
}

// Options reach the plug-in: the JSON reports what the factory holds.
TEST(Yb62Solve, OptionsAreSetOnTheFactory) {
    Scratch scratch;
    const ToolRun r = run_tool(scratch, {"--json", "--option", "PivotTolerance=0.5", "--option", "ScaleMatrix=Yes",
                                     "--option", "PrintLevel=0", "--refine", "3", "--compare"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json j = parse_json(r.out);
    EXPECT_EQ(j["options"]["PivotTolerance"].number, 0.5);
    EXPECT_EQ(j["options"]["ScaleMatrix"].text, "Yes");
    EXPECT_EQ(j["options"]["PrintLevel"].number, 0);
    EXPECT_EQ(j["options"]["MaxIterRefinements"].number, 3);
    EXPECT_TRUE(j["messages"].items.empty());  // PrintLevel 0: the plug-in says nothing
    EXPECT_LT(j["backward_error"].number, 1e-13);
    EXPECT_LT(j["comparison"]["backward_error"].number, 1e-13);
    // The package path scales the values as the plug-in does: the same work.
    EXPECT_EQ(j["comparison"]["flops"].number, std::trunc(j["flops"].number));

    const ToolRun list = run_tool(scratch, {"--list-options"});
    ASSERT_EQ(list.exit_code, 0);
    EXPECT_NE(list.out.find("Options of _ZEK_YB62 (13):"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("RePivot"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------------------
// What a run reports and writes.

namespace more {

// The labels every summary carries, in order, whatever happened.
const char* const kSummaryLines[] = {"yb62-solve      ", "Matrix          ", "Path            ", "Options        ",
                                     "Threads         ", "Structure       ", "Fill            ", "Flops           ",
                                     "Rank            ", "Singularity     ", "Workspace       ", "Times           ",
                                     "Backward error  ", "Counters        ", "Refinement      ", "Accuracy        ",
                                     "Memory          ", "Files           ", "Messages        ", "Result          "};

void expect_all_summary_lines(const std::string& out) {
    std::size_t at = 0;
    for (const char* label : kSummaryLines) {
        const std::size_t p = out.find(std::string("\n") + label, at == 0 ? 0 : at - 1);
        const bool first = at == 0 && out.rfind(label, 0) == 0;
        EXPECT_TRUE(first || p != std::string::npos) << "no line '" << label << "' after offset " << at << ":\n" << out;
        if (!first && p != std::string::npos) at = p + 1;
    }
}

// Validates `json` against the schema the repository ships, with the
// validator of python3-jsonschema.
void expect_valid_json(const Scratch& scratch, const std::string& json) {
    const std::string file = scratch.write("out.json", json);
    // The schema lies in tools/ of the source tree this file is in.
    const fs::path schema = fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools" /
                            "yb62-solve.schema.json";
    ASSERT_TRUE(fs::exists(schema)) << schema;
    const std::string command = "/usr/bin/python3 -m jsonschema -i '" + file + "' '" + schema.string() + "' 2>&1";
    // The validator is a separate program; the paths are the test's own.
    // NOLINTNEXTLINE(cert-env33-c): the test runs the validator through the shell on purpose
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) said += buf;
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << said << "\n" << json;
}

// Maximum bipartite matching by augmenting paths from every column in turn
// (Kuhn's algorithm), written independently of the tool's.
int kuhn_rank(int n, const std::vector<std::vector<int>>& rows_of_col, const std::vector<bool>& row_removed,
              const std::vector<bool>& col_removed) {
    std::vector<int> match(static_cast<std::size_t>(n) + 1, 0);  // row -> column
    int rank = 0;
    for (int j = 1; j <= n; ++j) {
        if (col_removed[j]) continue;
        std::vector<bool> seen(static_cast<std::size_t>(n) + 1, false);
        std::function<bool(int)> augment = [&](int c) {
            for (int r : rows_of_col[c]) {
                if (row_removed[r] || seen[r]) continue;
                seen[r] = true;
                if (match[r] == 0 || augment(match[r])) {
                    match[r] = c;
                    return true;
                }
            }
            return false;
        };
        rank += augment(j);
    }
    return rank;
}

// The unmatched rows and columns the tool reports are those of a maximum
// matching: as many as the rank deficiency, and without them the rest of
// the matrix has a perfect matching.
void expect_unmatched_sets_valid(const Triplets& a, const Json& s) {
    const int n = a.rows;
    std::vector<std::vector<int>> rows_of_col(static_cast<std::size_t>(n) + 1);
    for (std::size_t k = 0; k < a.value.size(); ++k) rows_of_col[a.col[k]].push_back(a.row[k]);
    std::vector<bool> none(static_cast<std::size_t>(n) + 1, false);
    const int rank = kuhn_rank(n, rows_of_col, none, none);
    EXPECT_EQ(s["structural_rank"].number, rank);
    EXPECT_EQ(s["structurally_singular"].b, rank < n);
    std::vector<bool> rr = none, cr = none;
    ASSERT_EQ(static_cast<int>(s["unmatched_rows"].items.size()), n - rank);
    ASSERT_EQ(static_cast<int>(s["unmatched_columns"].items.size()), n - rank);
    for (const Json& r : s["unmatched_rows"].items) rr[static_cast<std::size_t>(r.number)] = true;
    for (const Json& c : s["unmatched_columns"].items) cr[static_cast<std::size_t>(c.number)] = true;
    EXPECT_EQ(kuhn_rank(n, rows_of_col, rr, cr), rank);
}

}  // namespace more

// One factorization per run: the default path's package calls are exactly
// those of its first factorization, and the InitialFactor it proposes makes
// that one call; the picture and the structure need no second factorization.
TEST(Yb62Solve, OneFactorizationPerRun) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices";
    Scratch scratch;
    const std::string matrix = yb62::test::matrix_dir() + "/west0479.mtx";
    const ToolRun r = run_tool(scratch, {matrix, "--json", "--spy", scratch.path("w.svg")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json j = parse_json(r.out);
    EXPECT_EQ(j["mode"].text, "package");
    EXPECT_EQ(j["comparison"].kind, Json::Null);
    const Json& p = j["path"];
    EXPECT_EQ(p["statistics"]["analyses"].number, 1);
    EXPECT_EQ(p["statistics"]["factorizations"].number, 1);
    const double calls = p["statistics"]["package_calls"].number;
    EXPECT_EQ(calls, p["workspace"]["first_factorization_calls"].number);
    EXPECT_TRUE(j["messages"].items.empty());  // the plug-in made no LA system
    EXPECT_GT(j["structure"]["blocks"].number, 0);
    ASSERT_GT(calls, 1) << "the default InitialFactor is expected to be short for west0479";
    EXPECT_GE(p["workspace"]["lindex"].number, p["workspace"]["initial_lindex"].number);
    const double factor = p["workspace"]["one_call_initial_factor"].number;
    ASSERT_GT(factor, 0.0);

    char setting[64];
    std::snprintf(setting, sizeof setting, "InitialFactor=%g", factor);
    for (const char* path : {"--compare", "--via-plugin"}) {
        SCOPED_TRACE(path);
        const ToolRun one = run_tool(scratch, {matrix, "--json", "--refactor", "2", "--option", setting, path});
        ASSERT_EQ(one.exit_code, 0) << one.err;
        const Json k = parse_json(one.out);
        const Json& q = k["path"];
        EXPECT_EQ(q["statistics"]["package_calls"].number, 3);  // one per factorization
        EXPECT_EQ(q["statistics"]["analyses"].number, 1);
        if (k["comparison"].kind == Json::Object) {
            EXPECT_EQ(k["comparison"]["statistics"]["package_calls"].number, 3);
            // The two paths do the same arithmetic: the same solutions.
            EXPECT_EQ(k["comparison"]["backward_error"].number, q["backward_error"].number);
            EXPECT_EQ(k["comparison"]["refactorizations"]["backward_error_max"].number,
                      q["refactorizations"]["backward_error_max"].number);
        }
        EXPECT_EQ(q["times"]["analysis_reruns"].number, 0.0);
    }
    // The package's own messages of those calls only with -v, on standard error.
    const ToolRun quiet_calls = run_tool(scratch, {matrix});
    EXPECT_EQ(quiet_calls.err.find("LINDEX too small"), std::string::npos) << quiet_calls.err;
    const ToolRun raw = run_tool(scratch, {matrix, "-v"});
    EXPECT_NE(raw.err.find("YB62AD: LINDEX too small.  Must be greater than"), std::string::npos) << raw.err;
    EXPECT_EQ(raw.out.find("LINDEX too small"), std::string::npos);
    // The summary puts the growth in one line, the raw messages only with -v.
    const ToolRun text = run_tool(scratch, {matrix, "--via-plugin"});
    ASSERT_EQ(text.exit_code, 0);
    EXPECT_NE(text.out.find("makes it one call"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("esized"), std::string::npos) << text.out;
    const ToolRun verbose = run_tool(scratch, {matrix, "--via-plugin", "-v"});
    EXPECT_NE(verbose.out.find("resized integer workspace to"), std::string::npos) << verbose.out;
}

// After a singular matrix, a bad file and an output path that cannot be
// written, the summary has all its lines and the JSON its error object.
TEST(Yb62Solve, SummaryAndJsonAfterFailures) {
    Scratch scratch;
    const std::string singular = scratch.write(
        "s.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 5\n1 1 1\n1 2 2\n2 2 1\n3 1 1\n3 2 2\n");
    const std::string bad = scratch.write("bad.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 1 x\n");
    fs::create_directories(scratch.path("folder.svg"));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* kind;
        const char* reason;
    };
    const Case cases[] = {
        {{singular}, 1, "numerical", "singular matrix"},
        {{bad}, 2, "input", "expected a finite numerical value"},
        {{"--spy", scratch.path("missing/x.svg")}, 2, "output", "does not exist"},
        {{"--solution", scratch.path("folder.svg")}, 2, "output", "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun text = run_tool(scratch, c.args);
        EXPECT_EQ(text.exit_code, c.exit_code) << text.err;
        more::expect_all_summary_lines(text.out);
        EXPECT_NE(text.out.find(std::string("Result          failed: ")), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(c.reason), std::string::npos) << text.out;

        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const ToolRun json = run_tool(scratch, args);
        EXPECT_EQ(json.exit_code, c.exit_code);
        const Json j = parse_json(json.out);
        EXPECT_EQ(j["result"].text, "failed");
        EXPECT_EQ(j["error"]["kind"].text, c.kind);
        EXPECT_NE(j["error"]["message"].text.find(c.reason), std::string::npos) << j["error"]["message"].text;
        EXPECT_EQ(j["exit_code"].number, c.exit_code);
        more::expect_valid_json(scratch, json.out);
    }
    // The output paths are checked before the work: nothing was factorized.
    const ToolRun early = run_tool(scratch, {"--json", "--unmatched", scratch.path("missing/u.txt")});
    const Json j = parse_json(early.out);
    EXPECT_EQ(j["path"]["statistics"]["package_calls"].number, 0);
    // A command line that cannot be parsed still answers in JSON.
    const ToolRun usage = run_tool(scratch, {"--json", "--frobnicate"});
    EXPECT_EQ(usage.exit_code, 2);
    const Json u = parse_json(usage.out);
    EXPECT_EQ(u["error"]["kind"].text, "usage");
    more::expect_valid_json(scratch, usage.out);
}

// Unmatched rows and columns of structurally singular matrices agree with an
// independent maximum matching, in the summary, the JSON, the --unmatched
// file and the picture.
TEST(Yb62Solve, UnmatchedRowsAndColumnsOfStructurallySingularMatrices) {
    Scratch scratch;
    // Rows 1 and 2 have only column 1; columns 4 and 5 only row 5: rank 4,
    // one of rows 1, 2 and one of columns 4, 5 unmatched.
    const std::string small = scratch.write("floating.mtx",
                                            "%%MatrixMarket matrix coordinate real general\n5 5 8\n"
                                            "1 1 1\n2 1 1\n3 2 1\n3 3 1\n4 3 1\n5 4 1\n5 5 1\n3 5 0\n");
    std::vector<std::string> files = {small};
    if (yb62::test::have_real_matrices()) files.push_back(yb62::test::matrix_dir() + "/uk.mtx");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string list = scratch.path("unmatched.txt"), svg = scratch.path("u.svg");
        const ToolRun r = run_tool(scratch, {file, "--json", "--unmatched", list, "--spy", svg});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const Json j = parse_json(r.out);
        const yb62::mm::ReadResult a = yb62::mm::read_matrix_market(file);
        ASSERT_TRUE(a.ok);
        const Json& s = j["singularity"];
        ASSERT_EQ(s.kind, Json::Object);
        EXPECT_TRUE(s["structurally_singular"].b);
        more::expect_unmatched_sets_valid(a.matrix, s);
        if (file == small) {
            EXPECT_EQ(s["structural_rank"].number, 4);
            const double row = s["unmatched_rows"].items.at(0).number, col = s["unmatched_columns"].items.at(0).number;
            EXPECT_TRUE(row == 1 || row == 2) << row;
            EXPECT_TRUE(col == 4 || col == 5) << col;
        }
        // The file lists them all, 1-based, as the JSON does.
        std::vector<double> rows, cols;
        std::istringstream in(slurp(list));
        std::string word;
        int value = 0;
        while (in >> word) {
            if (word == "row" && in >> value) rows.push_back(value);
            else if (word == "column" && in >> value) cols.push_back(value);
        }
        std::vector<double> jrows, jcols;
        for (const Json& v : s["unmatched_rows"].items) jrows.push_back(v.number);
        for (const Json& v : s["unmatched_columns"].items) jcols.push_back(v.number);
        EXPECT_EQ(rows, jrows);
        EXPECT_EQ(cols, jcols);
        // One mark per unmatched row and column in the picture.
        const std::string picture = slurp(svg);
        std::vector<std::map<std::string, std::string>> blocks;
        std::string why;
        EXPECT_TRUE(well_formed(picture, blocks, why)) << why;
        auto count = [&](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t p = picture.find(what); p != std::string::npos; p = picture.find(what, p + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("class=\"unmatched-row\""), jrows.size());
        EXPECT_EQ(count("class=\"unmatched-col\""), jcols.size());

        // The summary lists the first twenty of each.
        const ToolRun text = run_tool(scratch, {file});
        EXPECT_NE(text.out.find("structurally singular: structural rank"), std::string::npos) << text.out;
        std::string first = "unmatched rows (equations): ";
        for (std::size_t k = 0; k < jrows.size() && k < 20; ++k)
            first += (k ? " " : "") + std::to_string(static_cast<int>(jrows[k]));
        EXPECT_NE(text.out.find(first), std::string::npos) << text.out;
    }
}

// The accuracy guard: a Newton loop whose refactorized backward error drifts
// above the threshold is warned about, with the remedies in order; a clean
// loop is not; refinement, the first remedy, clears it; --strict makes it an
// exit status.
TEST(Yb62Solve, AccuracyGuardWarnsOnADriftedNewtonLoop) {
    if (!yb62::test::have_real_matrices()) GTEST_SKIP() << "no real matrices";
    Scratch scratch;
    const std::string gre = yb62::test::matrix_dir() + "/gre_1107.mtx";
    const std::string west = yb62::test::matrix_dir() + "/west0479.mtx";
    const std::vector<std::string> loop = {"--refactor", "5", "--perturb", "0.1", "--json"};
    auto with = [&](std::vector<std::string> args, std::initializer_list<std::string> more_args) {
        args.insert(args.begin(), more_args.begin(), more_args.end());
        return args;
    };
    for (const char* path : {"--via-plugin", "--compare"}) {
        SCOPED_TRACE(path);
        const ToolRun drifted = run_tool(scratch, with(loop, {gre, path}));
        ASSERT_EQ(drifted.exit_code, 0) << drifted.err;
        const Json j = parse_json(drifted.out);
        // The first solve is clean; the drift comes with the refactorizations.
        EXPECT_LT(j["path"]["backward_error"].number, 1e-12);
        const double drift = j["path"]["refactorizations"]["backward_error_max"].number;
        if (j["path"]["statistics"]["stale_pivot_reanalyses"].number > 0 && drift <= 1e-12) continue;
        EXPECT_GT(drift, 1e-12);
        EXPECT_TRUE(j["accuracy"]["warning"].b);
        EXPECT_EQ(j["accuracy"]["worst_backward_error"].number, drift);
        ASSERT_GE(j["accuracy"]["remedies"].items.size(), 3u);
        EXPECT_NE(j["accuracy"]["remedies"].items[0].text.find("--refine"), std::string::npos);
        EXPECT_NE(j["accuracy"]["remedies"].items[1].text.find("PivotTolerance"), std::string::npos);
        EXPECT_NE(j["accuracy"]["remedies"].items[2].text.find("ScaleMatrix"), std::string::npos);
        EXPECT_EQ(j["result"].text, "success");  // a warning, not a failure
        more::expect_valid_json(scratch, drifted.out);
    }
    const ToolRun summary = run_tool(scratch, {gre, "--refactor", "5", "--perturb", "0.1", "--via-plugin"});
    EXPECT_NE(summary.out.find("Accuracy        WARNING: "), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("1. iterative refinement: --refine 2"), std::string::npos) << summary.out;
    const ToolRun strict = run_tool(scratch, {gre, "--refactor", "5", "--perturb", "0.1", "--via-plugin", "--strict"});
    EXPECT_EQ(strict.exit_code, 1);
    EXPECT_NE(strict.out.find("Result          failed: backward error above"), std::string::npos) << strict.out;

    // Refinement brings the same loop to rounding level: no warning.
    const ToolRun refined = run_tool(scratch, with(loop, {gre, "--via-plugin", "--refine", "2"}));
    ASSERT_EQ(refined.exit_code, 0);
    const Json jr = parse_json(refined.out);
    EXPECT_LT(jr["path"]["refactorizations"]["backward_error_max"].number, 1e-12);
    EXPECT_FALSE(jr["accuracy"]["warning"].b);
    // A clean loop: no warning, nothing to suggest; the threshold is settable.
    const ToolRun clean = run_tool(scratch, with(loop, {west}));
    const Json jc = parse_json(clean.out);
    EXPECT_FALSE(jc["accuracy"]["warning"].b);
    EXPECT_TRUE(jc["accuracy"]["remedies"].items.empty());
    const double worst = jc["accuracy"]["worst_backward_error"].number;
    ASSERT_GT(worst, 0.0);
    char tighter[32];
    std::snprintf(tighter, sizeof tighter, "%.3e", worst / 2);
    const Json jt = parse_json(run_tool(scratch, with(loop, {west, "--accuracy", tighter})).out);
    EXPECT_TRUE(jt["accuracy"]["warning"].b);
}

// --threads, --version and --quiet.
TEST(Yb62Solve, ThreadsVersionAndQuiet) {
    Scratch scratch;
    for (const char* n : {"1", "3"}) {
        const ToolRun r = run_tool(scratch, {"--json", "--threads", n});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Json j = parse_json(r.out);
        EXPECT_EQ(j["threads"]["source"].text, "--threads");
        // A BLAS without a thread count runs on one thread whatever is asked.
        EXPECT_EQ(j["threads"]["blas"].number, j["threads"]["settable"].b ? std::stod(n) : 1.0);
        EXPECT_LT(j["backward_error"].number, 1e-13);
    }
    // Without --threads the test environment's OPENBLAS_NUM_THREADS=1 is honoured.
    const Json env = parse_json(run_tool(scratch, {"--json"}).out);
    EXPECT_EQ(env["threads"]["source"].text, "environment");
    EXPECT_EQ(env["threads"]["blas"].number, 1);
    EXPECT_NE(run_tool(scratch, {"--threads", "2"}).out.find("Threads         BLAS "), std::string::npos);

    const ToolRun v = run_tool(scratch, {"--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out.rfind("yb62-solve ", 0), 0u) << v.out;
    EXPECT_EQ(std::count(v.out.begin(), v.out.end(), '\n'), 1);
    const Json j = parse_json(run_tool(scratch, {"--json"}).out);
    EXPECT_NE(v.out.find(j["tool"]["version"].text), std::string::npos);

    const ToolRun q = run_tool(scratch, {"--quiet"});
    EXPECT_EQ(q.exit_code, 0);
    EXPECT_EQ(q.out, "Result          success\n");
    EXPECT_TRUE(q.err.empty()) << q.err;
    const ToolRun qs = run_tool(scratch, {"-q", scratch.write("s.mtx",
                                                             "%%MatrixMarket matrix coordinate real general\n"
                                                             "2 2 2\n1 1 1\n2 1 1\n")});
    EXPECT_EQ(qs.exit_code, 1);
    EXPECT_NE(qs.out.find("Singularity     structurally singular"), std::string::npos) << qs.out;
    EXPECT_NE(qs.out.find("Result          failed: singular"), std::string::npos) << qs.out;
}

// The JSON of the main kinds of run validates against the shipped schema.
TEST(Yb62Solve, JsonValidatesAgainstTheShippedSchema) {
    Scratch scratch;
    const std::vector<std::vector<std::string>> runs = {
        {}, {"--via-plugin", "--transpose"}, {"--compare", "--refactor", "2", "--refine", "1"},
        {"--generate", "circuit", "--size", "200", "--option", "UseTranspose=Yes"},
        {"--option", "PivotTolerance=7"},
    };
    for (std::vector<std::string> args : runs) {
        args.push_back("--json");
        SCOPED_TRACE(args.front());
        const ToolRun r = run_tool(scratch, args);
        more::expect_valid_json(scratch, r.out);
    }
}

// Output files are written under a temporary name and renamed: a symbolic
// link at the name is replaced, not followed; a write that fails leaves the
// old file as it was and is an error exit; so is standard output that cannot
// be written.
TEST(Yb62Solve, OutputFilesAreWrittenWholeOrNotAtAll) {
    Scratch scratch;
    const std::string target = scratch.write("target.txt", "keep me\n");
    const std::string link = scratch.path("x.mtx");
    fs::create_symlink(target, link);
    const ToolRun r = run_tool(scratch, {"--solution", link});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(slurp(target), "keep me\n");
    const yb62::mm::VectorResult x = yb62::mm::read_vector(link);
    ASSERT_TRUE(x.ok) << x.error;
    EXPECT_EQ(x.values.size(), 960u);

    // A file size limit makes the write of a long solution fail midway.
    const std::string old = scratch.write("old.mtx", "old contents\n");
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = saved;
    limit.rlim_cur = 8192;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    const ToolRun failed = run_tool(scratch, {"--grid", "40", "--solution", old});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(failed.exit_code, 2) << failed.out;
    EXPECT_EQ(slurp(old), "old contents\n");
    EXPECT_NE(failed.out.find("write failed"), std::string::npos) << failed.out;
    for (const auto& entry : fs::directory_iterator(scratch.path("")))
        EXPECT_EQ(entry.path().filename().string().rfind(".old.mtx.", 0), std::string::npos) << entry.path();

    // Standard output on a full device.
    const std::string command = std::string(YB62_SOLVE_PATH) + " --json >/dev/full 2>/dev/null";
    // The shell redirects standard output to /dev/full.
    // NOLINTNEXTLINE(cert-env33-c): the test runs the tool through the shell on purpose
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2);
}

namespace more {

// Decodes an 8-bit RGB PNG (any filter per row) into width, height and pixels.
bool decode_png(const std::string& data, int& width, int& height, std::vector<unsigned char>& rgb) {
    if (data.size() < 8 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    std::string idat;
    std::size_t p = 8;
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(data[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(data[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(data[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(data[at + 3]));
    };
    while (p + 8 <= data.size()) {
        const unsigned length = be32(p);
        const std::string type = data.substr(p + 4, 4);
        if (p + 12 + length > data.size()) return false;
        if (type == "IHDR") {
            width = static_cast<int>(be32(p + 8));
            height = static_cast<int>(be32(p + 12));
            if (data[p + 16] != 8 || data[p + 17] != 2) return false;  // 8-bit RGB
        } else if (type == "IDAT") {
            idat += data.substr(p + 8, length);
        }
        p += 12 + length;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::vector<unsigned char> raw((stride + 1) * static_cast<std::size_t>(height));
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())) !=
            Z_OK ||
        size != raw.size())
        return false;
    rgb.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        unsigned char* out = &rgb[y * stride];
        const unsigned char* up = y > 0 ? &rgb[(y - 1) * stride] : nullptr;
        for (std::size_t x = 0; x < stride; ++x) {
            const int a = x >= 3 ? out[x - 3] : 0, b = up ? up[x] : 0, c = (up && x >= 3) ? up[x - 3] : 0;
            int pred = 0;
            switch (filter) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                    pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: return false;
            }
            out[x] = static_cast<unsigned char>(in[x] + pred);
        }
    }
    return true;
}

// Pixels of `colour` in the rows above `rows` (the panels, above the legend).
std::size_t count_colour(const std::vector<unsigned char>& rgb, int width, int rows, unsigned colour) {
    std::size_t n = 0;
    for (std::size_t k = 0; k + 2 < rgb.size() && k < static_cast<std::size_t>(rows) * width * 3; k += 3)
        n += rgb[k] == (colour >> 16 & 0xFF) && rgb[k + 1] == (colour >> 8 & 0xFF) && rgb[k + 2] == (colour & 0xFF);
    return n;
}

}  // namespace more

// --spy FILE.png: the same picture as a PNG; the unmatched rows and columns
// are marked only on a structurally singular matrix.
TEST(Yb62Solve, PngPictureMarksUnmatchedRowsAndColumns) {
    Scratch scratch;
    const std::string singular = scratch.write("floating.mtx",
                                               "%%MatrixMarket matrix coordinate real general\n5 5 8\n"
                                               "1 1 1\n2 1 1\n3 2 1\n3 3 1\n4 3 1\n5 4 1\n5 5 1\n3 5 0\n");
    for (const bool is_singular : {false, true}) {
        SCOPED_TRACE(is_singular);
        const std::string png = scratch.path("p.png");
        std::vector<std::string> args = {"--spy", png};
        if (is_singular) args.insert(args.begin(), singular);
        const ToolRun r = run_tool(scratch, args);
        EXPECT_EQ(r.exit_code, is_singular ? 1 : 0) << r.err;
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        ASSERT_TRUE(more::decode_png(slurp(png), w, h, rgb)) << "not an 8-bit RGB PNG";
        EXPECT_GT(w, 1024);
        EXPECT_GT(h, 512);
        // In the panels (84 + 512 pixels from the top, and the marks below
        // them, above the legend): block outlines on the flowsheet (the small
        // matrix has singletons only), marks only when singular.
        if (!is_singular) {
            EXPECT_GT(more::count_colour(rgb, w, 610, 0xE08000), 0u);
        }
        EXPECT_EQ(more::count_colour(rgb, w, 610, 0xD000D0) > 0, is_singular);
        EXPECT_NE(r.out.find("Files           picture " + png), std::string::npos) << r.out;
    }
}

// Progress goes to standard error and only to a terminal: with standard
// error on a pseudo-terminal it names the phase, the elapsed time and the
// finished steps (none while the first is under way), and standard output
// stays clean.
TEST(Yb62Solve, ProgressOnATerminalOnly) {
    Scratch scratch;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    std::vector<std::string> all = {YB62_SOLVE_PATH, "--refactor", "3"};
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = scratch.path("stdout.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string err;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t got; (got = read(master, buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(got));
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(err.find("factorization (package)..., "), std::string::npos) << err;
    EXPECT_NE(err.find("refactorization (package): 0 of 3 finished, "), std::string::npos) << err;
    EXPECT_NE(err.find("refactorization (package): 3 of 3 finished, "), std::string::npos) << err;
    EXPECT_EQ(err.find("4 of 3"), std::string::npos) << err;
    const std::string summary = slurp(out);
    EXPECT_EQ(summary.find('\r'), std::string::npos);
    EXPECT_EQ(summary.find("finished"), std::string::npos);
    EXPECT_EQ(summary.rfind("yb62-solve      ", 0), 0u) << summary;
}
