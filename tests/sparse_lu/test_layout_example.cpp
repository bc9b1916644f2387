// The worked example in the comments of sparse_lu/layout.h: the words it
// lists are read from the header itself and compared with what YB62AD
// leaves, so that the example cannot drift from the code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sparse_lu/layout.h"
#include "sparse_lu/yb62.h"
#include "support/factor_reader.h"

namespace yb62::test {
namespace {

// One "INDEX(first..last): words" or "VALUE(...)" line of the example.
struct Region {
    bool real = false;
    pos_t first = 0, last = 0;
    std::vector<double> words;  // integers are exact in a double
};

struct Example {
    std::vector<std::int32_t> keep;
    std::vector<Region> regions;
};

// The example as written in layout.h: KEEP(1..5) and the region lines,
// whose words run up to the first gap of two blanks ("|" only groups them).
Example read_example() {
    const std::string here = __FILE__;
    const std::string path = here.substr(0, here.find_last_of('/') + 1) + "../../sparse_lu/layout.h";
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    Example ex;
    const std::string keep_tag = "KEEP(1..5) = ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#pragma", 0) == 0) break;  // the example is in the leading comment
        if (const std::size_t k = line.find(keep_tag); k != std::string::npos) {
            std::istringstream words(line.substr(k + keep_tag.size()));
            for (std::int32_t w; words >> w;) ex.keep.push_back(w);
            continue;
        }
        const bool real = line.rfind("//   VALUE(", 0) == 0;
        if (!real && line.rfind("//   INDEX(", 0) != 0) continue;
        const std::size_t open = line.find('('), close = line.find("):");
        if (close == std::string::npos) continue;
        const std::string span = line.substr(open + 1, close - open - 1);
        const std::size_t dots = span.find("..");
        Region r;
        r.real = real;
        r.first = std::stoll(span.substr(0, dots));
        r.last = dots == std::string::npos ? r.first : std::stoll(span.substr(dots + 2));
        std::string rest = line.substr(close + 2);
        rest = rest.substr(rest.find_first_not_of(' '));
        std::istringstream words(rest.substr(0, rest.find("  ")));
        for (std::string w; words >> w;)
            if (w != "|") r.words.push_back(std::stod(w));
        ex.regions.push_back(r);
    }
    return ex;
}

TEST(LayoutExample, TheCommentShowsTheWordsYb62adLeaves) {
    const Example ex = read_example();
    ASSERT_EQ(ex.keep.size(), 5u);
    ASSERT_EQ(ex.regions.size(), 10u);

    // The call the example describes.
    const std::vector<int> rows = {1, 2, 1, 2, 3, 3}, cols = {1, 1, 2, 2, 1, 3};
    const std::vector<double> vals = {4, 2, 1, 2, 1, 5};
    const int n = 3, ne = 6, job = 0, transa = 0, lvalue = 12, lindex = 80;
    std::int32_t keep[20], icntl[20], info[40];
    double cntl[10], rinfo[20];
    YB62ID(keep, cntl, icntl);
    icntl[2] = 0;
    std::vector<double> value(lvalue, 0.0);
    std::vector<std::int32_t> index(lindex, 0);
    for (int k = 0; k < ne; ++k) {
        value[k] = vals[k];
        index[k] = rows[k];
        index[ne + k] = cols[k];
    }
    YB62AD(&n, &ne, &job, &transa, &lvalue, &lindex, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
    ASSERT_EQ(info[0], 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(keep[k], ex.keep[k]) << "KEEP(" << k + 1 << ")";

    // Every word of INDEX(K3..K5) and VALUE(K1..K2) is listed once, as stored.
    std::vector<int> listed_int(lindex + 1, 0), listed_real(lvalue + 1, 0);
    for (const Region& r : ex.regions) {
        SCOPED_TRACE((r.real ? "VALUE(" : "INDEX(") + std::to_string(r.first) + ")");
        ASSERT_EQ(pos_t(r.words.size()), r.last - r.first + 1);
        for (pos_t p = r.first; p <= r.last; ++p) {
            const double stored = r.real ? value[p - 1] : index[p - 1];
            EXPECT_EQ(stored, r.words[p - r.first]) << "word " << p;
            ++(r.real ? listed_real : listed_int)[p];
        }
    }
    for (int p = 1; p <= lindex; ++p) EXPECT_EQ(listed_int[p], p >= keep[2] && p <= keep[4]) << "INDEX(" << p << ")";
    for (int p = 1; p <= lvalue; ++p) EXPECT_EQ(listed_real[p], p >= keep[0] && p <= keep[1]) << "VALUE(" << p << ")";

    // The regions start where the layout module says, and its views read
    // what the comment explains.
    const IVec iv(index.data(), lindex);
    FactorLayout L;
    ASSERT_TRUE(read_factor_layout(iv, IVec(keep, 20), n, lvalue, lindex, LayoutScope::Full, L));
    const BlockHeader hdr(iv, L.block_header(L.block_pointer(iv, 2)));
    const LuElement el(iv, hdr.element_position(1));
    const std::vector<pos_t> starts = {
        L.offdiag_colind(),   L.k4,           el.position(),  L.top.block_ptr,  L.top.block_range,
        L.top.offdiag_rowptr, L.top.col_perm, L.top.row_perm, L.top.other_data, L.k1};
    for (std::size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(ex.regions[k].first, starts[k]) << "region " << k;
    EXPECT_EQ(L.x0(), 8);
    EXPECT_EQ(L.block_order(iv, 1), 1);
    EXPECT_EQ(L.block_order(iv, 2), 2);
    EXPECT_EQ(L.singleton_value(L.block_pointer(iv, 1)), 8);
    EXPECT_EQ(hdr.num_elements(), 1);
    EXPECT_EQ(hdr.num_pivots(), 2);
    EXPECT_EQ(el.npiv(), 2);
    EXPECT_EQ(el.values_first(L.block_values(hdr.value_base())), 9);
    EXPECT_EQ(el.record_words(), kLuElementHeaderWords);
    const OtherData d = read_other_data(iv, L.k5);
    EXPECT_EQ(d.nzoff, 1);
    EXPECT_EQ(d.nblks, 2);
    EXPECT_EQ(d.ne_given, ne);

    // And the words are a factorization of A: P*A*Q = L*U + off-diagonal part.
    DenseFactors f;
    std::string why;
    ASSERT_TRUE(read_dense_factors(n, keep, index.data(), lindex, value.data(), lvalue, f, why)) << why;
    DenseMatrix a(n);
    for (int k = 0; k < ne; ++k) a(rows[k], cols[k]) += vals[k];
    EXPECT_EQ(reconstruction_error(f, a), 0.0);
}

}  // namespace
}  // namespace yb62::test
