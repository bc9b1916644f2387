// Hostile Matrix Market files: the reader refuses what it cannot read
// faithfully and says where, and reads a compressed file while
// decompressing it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tools/matrix_market.h"

namespace {

namespace fs = std::filesystem;
using yb62::mm::ReadResult;

// One row of the table that the parameterized test runs. The name becomes the last part of the
// test's name, so GoogleTest needs it unique and made of letters, digits or underscores.
struct Case {
    const char* name;
    std::string text;
    const char* error;  // a piece of the expected error ("file:line: ..."), or null when the file is good
};

ReadResult parse(const std::string& text) {
    std::istringstream in(text);
    return yb62::mm::parse_matrix_market(in, "case");
}

class Faults : public testing::TestWithParam<Case> {};

TEST_P(Faults, AreRefusedAtTheirLine) {
    const Case& c = GetParam();
    const ReadResult r = parse(c.text);
    // A null error marks text that must be accepted. These rows guard against refusing too much;
    // only success is checked, not the values read.
    if (c.error == nullptr) {
        EXPECT_TRUE(r.ok) << r.error;
        return;
    }
    EXPECT_FALSE(r.ok);
    // The expected text is searched for as a substring, so a row may give just the part of the
    // message that matters, as "found end of file" does without a position.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_TRUE(r.matrix.value.empty()) << "no partial matrix on failure";
}

const std::string kGeneral = "%%MatrixMarket matrix coordinate real general\n";
const std::string kSymmetric = "%%MatrixMarket matrix coordinate real symmetric\n";
const std::string kSkew = "%%MatrixMarket matrix coordinate real skew-symmetric\n";
const std::string kInteger = "%%MatrixMarket matrix coordinate integer general\n";

// Several refusals stand beside a close neighbour that must pass. 1e308 twice at (1, 1) sums to
// 2e308, above the double limit of about 1.8e308, while 1.7e308 at two different positions, or
// cancelled by -1.7e308, is fine. A symmetric file may use the upper triangle alone but not mix
// both. NULs are added as std::string(1, '\0'), because a literal converted to a string would end
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Reader, Faults,
    testing::Values(
        Case{"DuplicatesSummingToInfinity", kGeneral + "2 2 3\n1 1 1e308\n2 2 1\n1 1 1e308\n",
             "case:5: the repeated entries at (1, 1) sum to a value beyond the largest finite number"},
        Case{"LargeValuesThatDoNotRepeat", kGeneral + "2 2 2\n1 1 1.7e308\n2 2 1.7e308\n", nullptr},
        Case{"RepeatsOfLargeValuesThatCancel", kGeneral + "2 2 3\n1 1 1.7e308\n1 1 -1.7e308\n2 2 1e308\n",
             nullptr},
        Case{"SymmetricWithBothTriangles", kSymmetric + "3 3 3\n2 1 1.0\n3 3 2.0\n1 3 4.0\n",
             "case:5: entry (1, 3) in the upper triangle of a symmetric file"},
        Case{"SymmetricUpperTriangleOnly", kSymmetric + "3 3 3\n1 2 1.0\n3 3 2.0\n1 3 4.0\n", nullptr},
        Case{"SkewSymmetricWithADiagonalEntry", kSkew + "2 2 2\n2 1 1.0\n2 2 3.0\n",
             "case:4: diagonal entry (2, 2) in a skew-symmetric file"},
        Case{"IntegerFieldHoldingAFraction", kInteger + "2 2 2\n1 1 3\n2 2 2.5\n",
             "case:4: expected an integer value after the indices"},
        Case{"IntegerFieldHoldingAnExponent", kInteger + "2 2 1\n1 1 1e3\n", "case:3: expected an integer value"},
        Case{"IntegerField", kInteger + "2 2 2\n1 1 -3\n2 2 7\n", nullptr},
        Case{"LinesAfterTheAnnouncedCount", kGeneral + "2 2 1\n1 1 1.0\n2 2 5.0\n",
             "case:4: expected end of file after the 1 entries announced by the size line"},
        Case{"CommentsAndBlanksAfterTheCount", kGeneral + "2 2 1\n1 1 1.0\n\n% done\n   \n", nullptr},
        Case{"TextAfterANulInAnEntry", kGeneral + "2 2 1\n1 1 1.0" + std::string(1, '\0') + " 99 99\n",
             "case:3: unexpected NUL character in an entry"},
        Case{"TextAfterANulInTheSizeLine", kGeneral + "2 2 1" + std::string(1, '\0') + "junk\n1 1 1.0\n",
             "case:2: unexpected NUL character in the size line"},
        Case{"TextAfterANulAfterTheEntries", kGeneral + "2 2 1\n1 1 1.0\n" + std::string(1, '\0') + "3 3 3\n",
             "case:4: unexpected NUL character after the entries"},
        Case{"NegativeSize", kGeneral + "-5 5 3\n", "case:2: size line out of range"},
        Case{"NegativeEntryCount", kGeneral + "5 5 -3\n", "case:2: size line out of range"},
        Case{"NoSizeLine", kGeneral + "% only a comment\n", "found end of file"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A scratch folder of this test process.
struct Scratch {
    // The process id keeps test processes running at the same time apart. Within one process the
    // path is the same for every instance, so only one may be alive at a time.
    fs::path dir = fs::temp_directory_path() / ("yb62_mm_faults." + std::to_string(::getpid()));
    Scratch() {
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() {
        // The error_code overload does not report a failed removal by throwing; an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

TEST(ReaderFiles, AFolderIsNotAnEmptyFile) {
    Scratch s;
    const fs::path folder = s.dir / "matrix.mtx";
    fs::create_directories(folder);
    // Both spellings are tried, since the .gz ending marks a compressed file. Creating the first
    // folder again is harmless: create_directories accepts one that exists.
    for (const fs::path& p : {folder, fs::path(folder.string() + ".gz")}) {
        fs::create_directories(p);
        const ReadResult r = yb62::mm::read_matrix_market(p.string());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("is a folder, not a file"), std::string::npos) << r.error;
        const yb62::mm::VectorResult v = yb62::mm::read_vector(p.string());
        EXPECT_NE(v.error.find("is a folder, not a file"), std::string::npos) << v.error;
    }
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so a difference of two
// readings shows only growth beyond the earlier peak.
long peak_resident_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 64 MB of blank lines compress to a few tens of kB; reading them must not
// hold them in memory (the process's peak resident size hardly moves).
TEST(ReaderFiles, ACompressedFileIsParsedWhileDecompressing) {
    Scratch s;
    const std::string path = (s.dir / "blank_lines.mtx.gz").string();
    gzFile f = gzopen(path.c_str(), "wb9");
    ASSERT_NE(f, nullptr);
    // Three entries are announced but only two come before the blanks. The third is in the tail,
    // so the reader cannot succeed without passing through all the blank lines.
    const std::string head = kGeneral + "3 3 3\n1 1 1.0\n2 2 2.0\n";
    ASSERT_EQ(gzwrite(f, head.data(), static_cast<unsigned>(head.size())), static_cast<int>(head.size()));
    const std::string blanks(1 << 20, '\n');
    // 64 writes of 1 MiB each, from one reused buffer, so that the test itself does not raise the
    // peak by 64 MiB.
    for (int k = 0; k < 64; ++k) ASSERT_EQ(gzwrite(f, blanks.data(), static_cast<unsigned>(blanks.size())), 1 << 20);
    const std::string tail = "3 3 3.0\n";
    ASSERT_EQ(gzwrite(f, tail.data(), static_cast<unsigned>(tail.size())), static_cast<int>(tail.size()));
    // Closing flushes the remaining compressed data, so it must come before the size check and the
    // read.
    ASSERT_EQ(gzclose(f), Z_OK);
    EXPECT_LT(fs::file_size(path), 1u << 20);

    // Taken after the writing, so that the memory used to build the file is already part of the
    // peak.
    const long before = peak_resident_kib();
    const ReadResult r = yb62::mm::read_matrix_market(path);
    const long growth_mib = (peak_resident_kib() - before) / 1024;
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.matrix.size(), 3);
    EXPECT_EQ(r.matrix.value[2], 3.0);
    // Holding the whole text would take about 64 MiB, well above this limit.
    EXPECT_LT(growth_mib, 16) << "the decompressed text was held in memory";
}

TEST(ReaderFiles, CorruptCompressedDataIsReported) {
    Scratch s;
    const std::string path = (s.dir / "cut.mtx.gz").string();
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string text = kGeneral + "200 200 200\n";
    // The 200 diagonal entries match the announced count, so the uncut text is well formed and the
    // refusal comes from the cut.
    for (int k = 1; k <= 200; ++k) text += std::to_string(k) + " " + std::to_string(k) + " 1.5\n";
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
    // Cut the compressed file in the middle.
    fs::resize_file(path, fs::file_size(path) / 2);
    const ReadResult r = yb62::mm::read_matrix_market(path);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

}  // namespace
