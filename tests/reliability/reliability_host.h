// What the reliability tests share: a private temporary directory for the
// capture files, a message handler that records into a fixed buffer (it
// allocates nothing, so that allocation counts see only the plug-in), and
// an LA system on a generated matrix driven through the interfaces.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/plugin_host.h"
#include "support/matrices.h"

namespace zek::test {

// Records messages into a fixed buffer; never allocates.
class FixedBufferHandler : public ZEKMessageHandler {
public:
    void WriteMessage(const char* text) override {
        const std::size_t length = std::strlen(text);
        const std::size_t room = sizeof buffer_ - 1 - used_;
        const std::size_t take = length < room ? length : room;
        std::memcpy(buffer_ + used_, text, take);
        used_ += take;
        buffer_[used_] = '\0';
        ++writes;
    }
    void EndMessage() override { ++ends; }
    bool contains(const char* piece) const { return std::strstr(buffer_, piece) != nullptr; }
    const char* text() const { return buffer_; }
    void clear() {
        used_ = 0;
        buffer_[0] = '\0';
        writes = ends = 0;
    }
    int writes = 0, ends = 0;

private:
    char buffer_[1 << 16] = {};
    std::size_t used_ = 0;
};

// Points TMPDIR at a fresh directory for the life of the object.
class PrivateTmpdir {
public:
    explicit PrivateTmpdir(const std::string& tag) {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) saved_ = old, had_ = true;
        dir_ = std::filesystem::temp_directory_path() / ("yb62_reliability." + std::to_string(::getpid()) + "." + tag);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);
    }
    ~PrivateTmpdir() {
        if (had_)
            ::setenv("TMPDIR", saved_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::filesystem::path& path() const { return dir_; }
    // Entries in the directory (capture files or anything else).
    int entries() const {
        int count = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            (void)e;
            ++count;
        }
        return count;
    }
    std::vector<std::filesystem::path> list() const {
        std::vector<std::filesystem::path> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path());
        return names;
    }

private:
    std::filesystem::path dir_;
    std::string saved_;
    bool had_ = false;
};

// One factory and at most one LA system on a matrix the caller keeps.
struct Host {
    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericSolverComponent* options = nullptr;
    ZEKNumericLASystem* system = nullptr;
    ZEKNumericLASystemExtended* extended = nullptr;

    bool open() {
        factory = new_factory();
        if (factory == nullptr) return false;
        options = query<ZEKNumericSolverComponent>(factory, IID_ZEKNumericSolverComponent);
        return options != nullptr;
    }
    int32_t create(const yb62::test::Triplets& a, ZEKMessageHandler* handler) {
        const int32_t r = factory->CreateLASystem(a.rows, 0, static_cast<int32_t>(a.size()), a.row.data(),
                                                  a.col.data(), handler, &system);
        if (r == 0) extended = query<ZEKNumericLASystemExtended>(system, IID_ZEKNumericLASystemExtended);
        return r;
    }
    void set(const char* name, int32_t v) { EXPECT_EQ(options->SetOptionValue(name, 0, int_value(v)), 0) << name; }
    void set(const char* name, double v) { EXPECT_EQ(options->SetOptionValue(name, 1, real_value(v)), 0) << name; }
    void set(const char* name, const char* v) {
        EXPECT_EQ(options->SetOptionValue(name, 2, text_value(v)), 0) << name;
    }
    void release_system() {
        if (extended != nullptr) extended->Release();
        if (system != nullptr) {
            EXPECT_EQ(system->Release(), 0);
        }
        extended = nullptr;
        system = nullptr;
    }
    void close() {
        release_system();
        if (options != nullptr) options->Release();
        if (factory != nullptr) {
            EXPECT_EQ(factory->Release(), 0);
        }
        options = nullptr;
        factory = nullptr;
    }
    // Backward error of Solve (or SolveTranspose) for b = A.1 (A'.1); 1.0
    // when the solve fails.
    double solve_error(const yb62::test::Triplets& a, bool transposed) {
        const std::vector<double> b = yb62::test::multiply(a, std::vector<double>(a.rows, 1.0), transposed);
        std::vector<double> x(static_cast<std::size_t>(a.rows), 0.0);
        if (system->SetRightHandSide(b.data()) != 0) return 1.0;
        const int32_t r = transposed ? extended->SolveTranspose(x.data()) : system->Solve(x.data());
        return r == 0 ? yb62::test::backward_error(a, x, b, transposed) : 1.0;
    }
};

inline const char* kAnalysisFault =
    "Error: Floating point exception in YB62A\n       Try using a non-zero value for the Drop or Pivot Tolerance.";
inline const char* kRefactorFault =
    "Error: Floating point exception in YB62B\n       Try using a non-zero value for the Drop or Pivot Tolerance.";
inline const char* kSolveFault =
    "Error: Floating point exception in YB62CD\n       Try using a non-zero value for the Drop or Pivot Tolerance.";
inline const char* kCreateOutOfMemory = "ZEK_YB62:ERROR, out of memory in CreateLASystem\n";

}  // namespace zek::test
