// The LA system's small operations and its capture file, through the
// framework's interfaces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plugin_host.h"

namespace {

using namespace zek::test;
namespace fs = std::filesystem;

// Each test runs with TMPDIR pointing at a fresh directory, so that the
// capture files of its LA systems can be counted.
class LASystem : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Unset and empty would both leave saved_tmpdir_ empty, so the flag records which it was
        // and TearDown can unset the variable again.
        if (old != nullptr) saved_tmpdir_ = old, had_tmpdir_ = true;
        // temp_directory_path() itself reads TMPDIR, so the path has to be built before the
        // variable is changed. The process id keeps test processes running side by side apart.
        dir_ = fs::temp_directory_path() / ("zek_la_system_test." + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);

        factory = new_factory();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->CreateLASystem(3, 0, 4, rows, cols, &handler, &system), 0);
        extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);
        ASSERT_NE(extended, nullptr);
    }
    // The null checks matter because TearDown also runs after a failed ASSERT in SetUp, and
    // because a test may release its pointers early and clear them.
    void TearDown() override {
        if (extended != nullptr) extended->Release();
        if (system != nullptr) system->Release();
        if (factory != nullptr) factory->Release();
        if (had_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }
    // rfind with position 0 can match only at the beginning, so this counts names that start with
    // the prefix, not names that merely contain it.
    int capture_files() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().rfind("yb62out.", 0) == 0) ++count;
        return count;
    }

    // Row and column numbers count from 1 and pair up by position: (1,1), (2,2), (3,3) and (1,3),
    // an upper triangular matrix of order 3.
    const int32_t rows[4] = {1, 2, 3, 1};
    const int32_t cols[4] = {1, 2, 3, 3};
    RecordingHandler handler;
    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericLASystem* system = nullptr;
    ZEKNumericLASystemExtended* extended = nullptr;
    fs::path dir_;
    std::string saved_tmpdir_;
    bool had_tmpdir_ = false;
};

TEST_F(LASystem, AFreshObjectAnswersAsNotFactorized) {
    // Both start at 5 so that -1 afterwards shows that the failing calls wrote their outputs.
    int32_t rank = 5, flops = 5;
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
    EXPECT_EQ(rank, -1);
    EXPECT_EQ(extended->GetFlopCount(&flops), ZEK_FAILURE);
    EXPECT_EQ(flops, -1);
    int32_t a = 9, f = 9, c = 9, s = 9;
    EXPECT_EQ(extended->GetStatistics(&a, &f, &c, &s), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(extended->GetStatistics(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(extended->ForceRePivot(), 0);
    EXPECT_EQ(extended->GetRank(&rank), ZEK_FAILURE);
    EXPECT_EQ(extended->GetRank(nullptr), ZEK_FAILURE);
    EXPECT_TRUE(handler.events.empty());
}

TEST_F(LASystem, DeterminantSignIsNotSupported) {
    int32_t sign = 42;
    EXPECT_EQ(extended->GetDeterminantSign(&sign), ZEK_FAILURE);
    // Unlike GetRank, which writes -1 when it fails, this call leaves its output alone.
    EXPECT_EQ(sign, 42);
    const std::vector<std::string> expected = {"W:GetDeterminantSign not supported for YB62\n", "E"};
    EXPECT_EQ(handler.events, expected);
}

TEST_F(LASystem, TheSixthOperationAnswers12WhateverItsArguments) {
    int dummy = 0;
    EXPECT_EQ(extended->ReservedOperation(nullptr, nullptr), 12);
    // Address 0x1 would crash if it were dereferenced, so this shows that the second argument is
    // not followed.
    EXPECT_EQ(extended->ReservedOperation(&dummy, reinterpret_cast<void*>(0x1)), 12);
    EXPECT_EQ(dummy, 0);
}

TEST_F(LASystem, SolvingWithoutARightHandSideFailsInAnOrderlyWay) {
    double x[3] = {7, 7, 7};
    EXPECT_EQ(system->Solve(x), ZEK_FAILURE);
    EXPECT_EQ(extended->SolveTranspose(x), ZEK_FAILURE);
    EXPECT_EQ(x[0], 7.0);
    EXPECT_EQ(x[2], 7.0);
    EXPECT_EQ(system->Solve(nullptr), ZEK_FAILURE);
    EXPECT_EQ(system->SetRightHandSide(nullptr), ZEK_FAILURE);
    int32_t a, f, c, s;
    extended->GetStatistics(&a, &f, &c, &s);
    EXPECT_EQ(c, 0) << "no package call was made";
    EXPECT_EQ(s, 0);
}

TEST_F(LASystem, NoCaptureFileStandsBetweenCalls) {
    // The capture file is made by the call that captures and removed by its
    // relay: a process killed between calls leaves nothing behind.
    EXPECT_EQ(capture_files(), 0) << "CreateLASystem made a file";
    ZEKNumericLASystem* second = nullptr;
    ASSERT_EQ(factory->CreateLASystem(3, 0, 4, rows, cols, &handler, &second), 0);
    EXPECT_EQ(capture_files(), 0);
    // The values follow the order of rows and cols: 4, 5, 6 on the diagonal and 1 at (1,3). The
    // matrix is nonsingular, so Factorize can succeed.
    const double values[4] = {4.0, 5.0, 6.0, 1.0};
    EXPECT_EQ(second->Factorize(values), 0);
    EXPECT_EQ(capture_files(), 0) << "Factorize left its capture file";
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(capture_files(), 0);
    // extended holds its own reference to the same object, so it has to go first for
    // system->Release() to return 0. Both pointers are cleared so that TearDown does not release
    // them twice.
    extended->Release();
    extended = nullptr;
    EXPECT_EQ(system->Release(), 0);
    system = nullptr;
    EXPECT_EQ(capture_files(), 0) << "nothing left in the temporary directory";
}

}  // namespace
