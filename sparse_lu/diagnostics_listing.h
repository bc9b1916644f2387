// The line kinds of the diagnostic listings, shared by the printer of the
// arguments and information (print_diagnostics.cpp) and the printer of the
// factors (print_factor_listing.cpp).
#pragma once

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "output/output_units.h"
#include "sparse_lu/array1.h"
#include "sparse_lu/layout.h"

namespace yb62::diagnostics {

// Length of the lists printed at level 3.
constexpr pos_t kShortList = 10;

// One item of a text line: a text as it is, an integer in 12 columns.
inline void add_item(Line& line, std::string_view s) { line.text(s); }

template <class T>
requires std::is_integral_v<T>
void add_item(Line& line, T value) { line.int_field(static_cast<long long>(value), 12); }

// The output unit and print level of one call, and the line kinds of the
// listings.  Every line begins with one blank; integers take 12 columns,
// reals 11 (13 in the labelled real lines).
class Listing {
public:
    Listing(int unit, int level) : unit_(unit), level_(level) {}

    // Level 5 and above adds positions, block and element details, children.
    bool detailed() const { return level_ >= 5; }
    // Level 4 and above prints every list complete.
    bool complete() const { return level_ >= 4; }
    // How many of the first `count` entries of a list are shown.
    pos_t shown(pos_t count) const { return complete() ? count : std::min(count, kShortList); }

    // Text line: texts as they are, integers in 12 columns.
    template <class... Items>
    void text(const Items&... items) const {
        Line line;
        line.text(" ");
        (add_item(line, items), ...);
        write_line(unit_, line);
    }
    void title(std::string_view t) const {
        Line line;
        line.text(" ").repeat('=', 59).text(t);
        write_line(unit_, line);
    }
    void separator() const { rule('-'); }
    void block_separator() const { rule('.'); }
    void ellipsis() const { text("    ..."); }
    // Labelled real: label, the real in 13 columns, meaning.
    void real(std::string_view label, double x, std::string_view meaning) const {
        Line line;
        line.text(" ").text(label).real_field(x, 13).text(meaning);
        write_line(unit_, line);
    }
    // A triplet of the input matrix: its number, row, column and value.
    void entry(pos_t k, long long row, long long col, double v) const {
        Line line;
        line.text(" ").int_field(k, 12).text(": ").int_field(row, 12).text(" ").int_field(col, 12);
        line.text(" ").real_field(v, 11);
        write_line(unit_, line);
    }
    // An index with its value.
    void pair(long long i, double v) const {
        Line line;
        line.text(" ").int_field(i, 12).text(": ").real_field(v, 11);
        write_line(unit_, line);
    }
    // A 1-by-1 diagonal block: its number, pivot position and value.
    void singleton(long long block, long long pivot, double v) const {
        Line line;
        line.text(" Block: ").int_field(block, 12).text(" (singleton) at index : ").int_field(pivot, 12);
        line.text(" value: ").real_field(v, 11);
        write_line(unit_, line);
    }

private:
    void rule(char c) const {
        Line line;
        line.text(" ").repeat(c, 79);
        write_line(unit_, line);
    }

    int unit_;
    int level_;
};

// Prints entries 1..count of `v` as (index, value) pairs, the first ten at
// level 3, and an ellipsis when the list is cut short (by the level or by
// the end of the view).
inline void print_vector(const Listing& out, CRVec v, pos_t count) {
    const pos_t n = std::min(out.shown(count), v.size());
    for (pos_t i = 1; i <= n; ++i) out.pair(i, v(i));
    if (n < count) out.ellipsis();
}

// Prints entries first..first+count-1 of `index` one per line, the first ten
// at level 3 followed by an ellipsis when there are more.
inline void print_integer_list(const Listing& out, CIVec index, pos_t first, pos_t count) {
    const pos_t n = out.shown(count);
    for (pos_t k = 0; k < n; ++k) out.text(index(first + k));
    if (n < count) out.ellipsis();
}

// Prints the INFO(1) line with its verdict.
inline void print_status(const Listing& out, int status) {
    out.text("   INFO (1):  ", status,
             status < 0    ? " : error occurred."
             : status == 0 ? " : no error or warning occurred"
                           : " : warning occurred");
}

// Lists the factors found through KEEP in VALUE and INDEX (`value` and
// `index` already cut to the declared lengths); `pattern` selects the
// refactorization input, where only INDEX(KEEP(4)..KEEP(5)) is valid.
// INFO(1) = status < 0 suppresses the listing.
void print_factors(const Listing& out, bool pattern, int n, CRVec value, CIVec index, CIVec keep, int status);

}  // namespace yb62::diagnostics
