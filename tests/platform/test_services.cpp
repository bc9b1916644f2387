// The services stand-in: string copies, option-text checks, temporary
// file names and version texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/zek_services.h"

namespace {

namespace fs = std::filesystem;

TEST(Services, DuplicateStringMakesAnIndependentCopy) {
    // A writable array, so that the source can be changed after the copy is taken.
    char original[] = "PivotTolerance";
    char* copy = ZEKServices::DuplicateString(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_STREQ(copy, "PivotTolerance");
    original[0] = 'X';
    EXPECT_STREQ(copy, "PivotTolerance");
    ZEKServices::FreeString(copy);

    // An empty string still yields an allocated string to be freed; only a null source yields
    // null.
    char* empty = ZEKServices::DuplicateString("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    ZEKServices::FreeString(empty);

    EXPECT_EQ(ZEKServices::DuplicateString(nullptr), nullptr);
    ZEKServices::FreeString(nullptr);  // accepted
}

// The allowed text is a list of values separated by semicolons; the last one may lack its
// semicolon.
struct OptionCheck {
    const char* allowed;
    const char* value;
    bool accepted;
};

class CheckValidStringOption : public testing::TestWithParam<OptionCheck> {};

TEST_P(CheckValidStringOption, AcceptsListedValuesIgnoringCaseOnly) {
    const OptionCheck& c = GetParam();
    const int32_t code = ZEKServices::CheckValidStringOption(c.allowed, c.value);
    if (c.accepted)
        EXPECT_EQ(code, 0);
    else
        EXPECT_EQ(code, ZEKServices::kInvalidStringOption);
}

// A value must match one whole entry. "Ye", "Yes;" and "Yes;No;" all occur inside the list text,
// so a plain substring search would wrongly accept them. Blanks are not trimmed, and a null on
// either side gives the same code as an unlisted value.
INSTANTIATE_TEST_SUITE_P(Services, CheckValidStringOption,
                         testing::Values(OptionCheck{"Yes;No;", "Yes", true}, OptionCheck{"Yes;No;", "No", true},
                                         OptionCheck{"Yes;No;", "yes", true}, OptionCheck{"Yes;No;", "YES", true},
                                         OptionCheck{"Yes;No;", "nO", true}, OptionCheck{"Yes;No;", "Ye", false},
                                         OptionCheck{"Yes;No;", "Yess", false}, OptionCheck{"Yes;No;", " Yes", false},
                                         OptionCheck{"Yes;No;", "Yes;", false}, OptionCheck{"Yes;No;", "", false},
                                         OptionCheck{"Yes;No;", "Maybe", false},
                                         OptionCheck{"Yes;No;", "Yes;No;", false},
                                         OptionCheck{"Yes;No", "No", true}, OptionCheck{"", "Yes", false},
                                         OptionCheck{nullptr, "Yes", false}, OptionCheck{"Yes;No;", nullptr, false}));

// Runs each test with TMPDIR pointing at a fresh directory of its own.
class TemporaryFiles : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // The comma joins both assignments under the if. The text is copied because the pointer
        // from getenv may not survive the setenv below.
        if (old != nullptr) saved_ = old, had_ = true;
        // The path is built before TMPDIR changes, since temp_directory_path reads that variable.
        // The process id keeps test programs that run at the same time apart.
        dir_ = fs::temp_directory_path() / ("zek_services_test." + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, because the tests count
        // files from zero.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);
    }
    // A variable that was unset is removed again, not left as an empty string.
    void TearDown() override {
        if (had_)
            ::setenv("TMPDIR", saved_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }
    int files_in_dir() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            (void)entry;
            ++count;
        }
        return count;
    }
    fs::path dir_;
    std::string saved_;
    bool had_ = false;
};

TEST_F(TemporaryFiles, NamesAreUniqueOwnerOnlyFilesInTheTemporaryDirectory) {
    constexpr int kNames = 50;
    std::set<std::string> names;
    // All names are held until the second loop, so the 50 files exist at once and a repeated name
    // would show in both the set and the file count.
    char* held[kNames];
    for (int k = 0; k < kNames; ++k) {
        held[k] = nullptr;
        ASSERT_EQ(ZEKServices::CreateTemporaryFileName(held[k], "yb62out."), 0);
        ASSERT_NE(held[k], nullptr);
        const fs::path path(held[k]);
        EXPECT_EQ(path.parent_path(), dir_);
        EXPECT_EQ(path.filename().string().rfind("yb62out.", 0), 0u) << path;
        // The prefix has 8 characters, so the name needs at least 14, which leaves six or more
        // after the prefix.
        EXPECT_GT(path.filename().string().size(), std::strlen("yb62out.") + 5) << "no random part: " << path;
        struct stat info {};
        // lstat does not follow a symbolic link, so the regular-file check applies to the name
        // itself.
        ASSERT_EQ(::lstat(held[k], &info), 0) << "the name is reserved by creating the file";
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        names.insert(held[k]);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kNames));
    EXPECT_EQ(files_in_dir(), kNames);

    for (int k = 0; k < kNames; ++k) {
        EXPECT_EQ(ZEKServices::DeleteTemporaryFileName(held[k]), 0);
        EXPECT_EQ(held[k], nullptr);
    }
    EXPECT_EQ(files_in_dir(), 0);
}

TEST_F(TemporaryFiles, PermissionsDoNotDependOnTheUmask) {
    // With a umask of 0 no permission bits are stripped, so 0600 can come only from the mode the
    // service asks for.
    const mode_t old = ::umask(0);
    char* name = nullptr;
    ASSERT_EQ(ZEKServices::CreateTemporaryFileName(name, "yb62out."), 0);
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(name, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ZEKServices::DeleteTemporaryFileName(name);
}

TEST_F(TemporaryFiles, DeletingANameWhoseFileIsGoneAndBadArguments) {
    char* name = nullptr;
    ASSERT_EQ(ZEKServices::CreateTemporaryFileName(name, "yb62out."), 0);
    ASSERT_EQ(::unlink(name), 0);  // the plug-in removes its files itself
    // A file that is already gone counts as deleted: the result is 0 and the pointer is cleared.
    // The next call then gets a null name, which is the error case.
    EXPECT_EQ(ZEKServices::DeleteTemporaryFileName(name), 0);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ZEKServices::DeleteTemporaryFileName(name), -1);

    // A non-null start value proves that the failing call itself sets the pointer to null. It is
    // never dereferenced here.
    char* escaped = reinterpret_cast<char*>(0x1);
    // A prefix that would lead out of the temporary directory is refused before a file appears in
    // it.
    EXPECT_EQ(ZEKServices::CreateTemporaryFileName(escaped, "../elsewhere."), -1);
    EXPECT_EQ(escaped, nullptr);
    EXPECT_EQ(files_in_dir(), 0);

    char* unnamed = nullptr;
    // A null prefix is allowed, and the file still lands in the temporary directory.
    ASSERT_EQ(ZEKServices::CreateTemporaryFileName(unnamed, nullptr), 0);
    EXPECT_EQ(fs::path(unnamed).parent_path(), dir_);
    ZEKServices::DeleteTemporaryFileName(unnamed);
}

// The service does not create the directory; it returns -1 and clears the name.
TEST_F(TemporaryFiles, AMissingDirectoryIsAReportedFailure) {
    ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
    char* name = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(ZEKServices::CreateTemporaryFileName(name, "yb62out."), -1);
    EXPECT_EQ(name, nullptr);
}

TEST(Services, VersionTextIsAlwaysTerminatedWithinTheBuffer) {
    // The 8 extra bytes lie beyond the length the service may use and reveal a write past it.
    char buffer[ZEKServices::kVersionBufferLength + 8];
    // With no zero byte in the buffer beforehand, a missing terminator makes strnlen return the
    // full length and fails the check below.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ZEKServices::GetDLLVersionNumber("zek_YB62.dll", buffer), buffer);
    const std::size_t length = ::strnlen(buffer, ZEKServices::kVersionBufferLength);
    EXPECT_LT(length, static_cast<std::size_t>(ZEKServices::kVersionBufferLength));
    EXPECT_GT(length, 0u);
    for (std::size_t k = ZEKServices::kVersionBufferLength; k < sizeof buffer; ++k) EXPECT_EQ(buffer[k], 'x');
    EXPECT_EQ(ZEKServices::GetDLLVersionNumber("zek_YB62.dll", nullptr), nullptr);
}

}  // namespace
