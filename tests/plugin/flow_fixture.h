// A fixture for the factorize and solve flows: one factory, its options,
// one LA system on a matrix kept by the fixture (the LA system references
// its index arrays), a recording handler, and TMPDIR pointing at a fresh
// directory so that capture files can be counted.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "support/matrices.h"

namespace zek::test {

// The counters start at -1, which no real count can be, so one that GetStatistics leaves unset
// stands out.
struct Statistics {
    int32_t analyses = -1, factorizations = -1, package_calls = -1, solves = -1;
};

// A test sets options, calls create with its matrix, then factorize, then solve. system and
// extended are null until create, and the helpers that use them do not check.
class Flow : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) saved_tmpdir_ = old, had_tmpdir_ = true;
        // Process id and test name together give each test its own directory. The path is formed
        // before TMPDIR is redirected.
        dir_ = std::filesystem::temp_directory_path() /
               ("zek_flow_test." + std::to_string(::getpid()) + "." +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);
        factory = new_factory();
        ASSERT_NE(factory, nullptr);
        options = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
        ASSERT_NE(options, nullptr);
    }
    // This also runs when SetUp stopped at a failed assertion, hence the null checks. The system
    // and the options interface go first, so that the factory's Release drops the last reference
    // and returns 0.
    void TearDown() override {
        release_system();
        if (options != nullptr) options->Release();
        if (factory != nullptr) {
            EXPECT_EQ(factory->Release(), 0);
        }
        if (had_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(dir_);
    }

    // The argument's type picks the overload and with it the type code: 5 is sent as an integer
    // (0), 5.0 as a real (1), a string as text (2). A failed assertion leaves only this helper,
    // and the test goes on.
    void set(const char* name, int32_t v) { ASSERT_EQ(options->SetOptionValue(name, 0, int_value(v)), 0) << name; }
    void set(const char* name, double v) { ASSERT_EQ(options->SetOptionValue(name, 1, real_value(v)), 0) << name; }
    void set(const char* name, const char* v) {
        ASSERT_EQ(options->SetOptionValue(name, 2, text_value(v)), 0) << name;
    }

    // Creates the LA system for `m` (kept in `a`).
    void create(const yb62::test::Triplets& m) {
        // The old system refers to the arrays in a, so it has to go before they are overwritten.
        release_system();
        a = m;
        // Only the pattern is passed here; the values follow with each Factorize. The row and col
        // vectors must not be resized or reassigned while the system lives, as that could move
        // their storage.
        ASSERT_EQ(factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(), a.col.data(),
                                          &handler, &system),
                  0);
        extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);
        ASSERT_NE(extended, nullptr);
    }
    void release_system() {
        // extended is a second reference to the same system and is released first; otherwise the
        // Release below would not return 0.
        if (extended != nullptr) extended->Release();
        if (system != nullptr) {
            EXPECT_EQ(system->Release(), 0);
        }
        // Null pointers make a second call harmless: both create and TearDown come through here.
        extended = nullptr;
        system = nullptr;
    }

    Statistics statistics() {
        Statistics s;
        EXPECT_EQ(extended->GetStatistics(&s.analyses, &s.factorizations, &s.package_calls, &s.solves), 0);
        return s;
    }
    int32_t factorize() { return system->Factorize(a.value.data()); }

    // Solves with b set first; x stays empty when the solve fails.
    int32_t solve(const std::vector<double>& b, std::vector<double>& x, bool transposed) {
        EXPECT_EQ(system->SetRightHandSide(b.data()), 0);
        return solve_again(x, transposed);
    }
    // Uses the right-hand side from the last solve, so one must have been set before.
    int32_t solve_again(std::vector<double>& x, bool transposed) {
        // The solver gets a bare pointer, so x needs its full length before the call.
        x.assign(static_cast<std::size_t>(a.rows), 0.0);
        return transposed ? extended->SolveTranspose(x.data()) : system->Solve(x.data());
    }
    // Backward error of x for A x = b (or A' x = b) with b = A.1 (A'.1).
    double solve_backward_error(bool transposed) {
        // With b as the row sums (column sums when transposed) the exact solution is all ones: a
        // row holding 2 and 3 gives b = 5.
        const std::vector<double> b = yb62::test::multiply(a, std::vector<double>(a.rows, 1.0), transposed);
        std::vector<double> x;
        const int32_t result = solve(b, x, transposed);
        EXPECT_EQ(result, 0);
        // A failed solve returns 1.0, far above a rounding-level error, so a caller's tolerance
        // check fails as well.
        return result == 0 ? yb62::test::backward_error(a, x, b, transposed) : 1.0;
    }

    int capture_files() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path().filename().string().rfind("yb62out.", 0) == 0) ++count;
        return count;
    }
    // Number of recorded messages that contain `piece`.
    int messages_with(const std::string& piece) const {
        // Counts messages, not occurrences: a message containing the piece twice adds one.
        int count = 0;
        for (const std::string& w : handler.writes)
            if (w.find(piece) != std::string::npos) ++count;
        return count;
    }

    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericSolverComponent* options = nullptr;
    ZEKNumericLASystem* system = nullptr;
    ZEKNumericLASystemExtended* extended = nullptr;
    // The system is given this handler's address; as a member it outlives the system, which
    // TearDown releases.
    RecordingHandler handler;
    yb62::test::Triplets a;

private:
    std::filesystem::path dir_;
    std::string saved_tmpdir_;
    bool had_tmpdir_ = false;
};

// A matrix from explicit triplets (1-based).
inline yb62::test::Triplets triplets(int n, std::initializer_list<std::tuple<int, int, double>> entries) {
    yb62::test::Triplets t;
    t.rows = t.cols = n;
    for (const auto& [i, j, v] : entries) {
        t.row.push_back(i);
        t.col.push_back(j);
        t.value.push_back(v);
    }
    return t;
}

// The three texts differ only in the routine named: YB62A, YB62B or YB62CD. The line break and the
// indent after it belong to the message.
inline const char* kAnalysisFault =
    "Error: Floating point exception in YB62A\n       Try using a non-zero value for the Drop or Pivot Tolerance.";
inline const char* kRefactorFault =
    "Error: Floating point exception in YB62B\n       Try using a non-zero value for the Drop or Pivot Tolerance.";
inline const char* kSolveFault =
    "Error: Floating point exception in YB62CD\n       Try using a non-zero value for the Drop or Pivot Tolerance.";

}  // namespace zek::test
