/*
 * Sizes the INDEX and VALUE arrays for a factorization and its retries. The sums are done in
 * double and brought back to 64-bit integers by one clamping helper. A caller starts from the
 * initial lengths and, after each reported shortage, passes the lengths it used to get larger
 * ones.
 */
#include "api/workspace_rule.h"

#include <algorithm>
#include <cmath>

#include "sparse_lu/codes.h"
#include "sparse_lu/workspace_needs.h"

namespace yb62::api {
namespace {

int64_t clamp_length(double v) {
    // The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(kLargestLength)) return kLargestLength;
    return static_cast<int64_t>(v);
}

}  // namespace

Lengths minimum_lengths(int64_t n, int64_t ne) { return {conversion_index_words(n, ne), conversion_value_words(ne)}; }

Lengths initial_lengths(int64_t n, int64_t ne, double index_factor, double value_factor) {
    const Lengths least = minimum_lengths(n, ne);
    // Negative factors count as zero, so the minimum is the floor for both lengths.
    Lengths first;
    first.index = std::max(least.index, clamp_length(static_cast<double>(least.index) +
                                                     std::max(index_factor, 0.0) * static_cast<double>(ne)));
    first.value = std::max(least.value, clamp_length(std::max(value_factor, 0.0) * static_cast<double>(ne)));
    return first;
}

Lengths grown_lengths(Lengths current, int status, int64_t n, int64_t pivots, int64_t index_need,
                      int64_t value_need) {
    Lengths next = current;
    if (status == codes::kIndexShort || status == codes::kWorkspaceShort)
        next.index = std::max(current.index + 1, clamp_length(std::max(2.0 * static_cast<double>(current.index),
                                                                       1.5 * static_cast<double>(index_need))));
    if (status == codes::kValueShort || status == codes::kWorkspaceShort) {
        const double need = static_cast<double>(std::max(value_need, current.value));
        const double m = static_cast<double>(std::max<int64_t>(n - pivots, 0));
        // With need 1000 and m = 50 this gives 6000; with m = 100 the sum 21000 is cut to 16000.
        const double bound = std::clamp(need + 2.0 * m * m, 2.0 * need, 16.0 * need);
        next.value = std::max(current.value + 1, clamp_length(bound));
    }
    return next;
}

}  // namespace yb62::api
