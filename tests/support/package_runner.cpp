/*
 * Drives the factorizing and solving routines on workspace that is enlarged until a call fits or
 * the retry helper gives up. A PackageRun carries the arrays, controls and KEEP words from one
 * call to the next, so analyse_factorize must succeed before refactorize or solve. Both
 * factorizing functions hand callbacks to grow_and_retry: one loads the triplets and makes the
 * call, another enlarges the arrays from the reported shortage.
 */
#include "support/package_runner.h"

#include <algorithm>
#include <cstring>

#include "callers/grow_and_retry.h"
#include "sparse_lu/yb62.h"

namespace yb62::test {

PackageRun::PackageRun() {
    YB62ID(keep, cntl, icntl);
    // Set after YB62ID so that the defaults do not overwrite it.
    icntl[2] = 0;
}

namespace {

// Rows go to the first ne words of index and columns to the next ne: three entries use words 0-2
// and 3-5. Sizes are not checked here, so index needs 2 * ne words and value ne.
void load(PackageRun& run, const mm::Triplets& a) {
    const int ne = static_cast<int>(a.size());
    for (int k = 0; k < ne; ++k) {
        run.index[k] = a.row[k];
        run.index[ne + k] = a.col[k];
        run.value[k] = a.value[k];
    }
}

// The need grows once a first shortage is passed: grow geometrically too.
// The arrays come back cleared (a refactorization puts its kept words back).
bool grow(PackageRun& run, const callers::Shortage& shortage) {
    return callers::grow_each(shortage, [&](callers::Array array, int need) {
        // One more than the need, or half as much again as the present size if that is larger:
        // from 1000 words, a need of 1200 gives 1500 and a need of 2000 gives 2001.
        const std::size_t want = static_cast<std::size_t>(need) + 1;
        if (array == callers::Array::index)
            run.index.assign(std::max<std::size_t>(want, run.index.size() * 3 / 2), 0);
        else
            run.value.assign(std::max<std::size_t>(want, run.value.size() * 3 / 2), 0.0);
        return true;
    });
}

}  // namespace

int analyse_factorize(PackageRun& run, const mm::Triplets& a, int job, int transa, double initial_factor,
                      int max_calls) {
    run.n = a.rows;
    run.ne = static_cast<int>(a.size());
    const long long ne = run.ne, n = run.n;
    // The second argument is a floor that holds however small initial_factor is. With n = 100, ne
    // = 500 and a factor of 2, the first is 1201 and the floor 1701, so li is 1701.
    long long li = std::max<long long>(static_cast<long long>(initial_factor * ne) + 2 * n + 1,
                                       ne + 2 * n + 1 + std::max(n + 1, 2 * ne));
    long long lv = std::max<long long>(static_cast<long long>(initial_factor * ne), 2 * ne);
    run.index.assign(static_cast<std::size_t>(std::max(li, 1LL)), 0);
    run.value.assign(static_cast<std::size_t>(std::max(lv, 1LL)), 0.0);
    // The preorder gets words of its own on top of li.
    if (!run.column_preorder.empty()) run.index.resize(run.index.size() + run.column_preorder.size(), 0);
    return callers::grow_and_retry(
               run.info, callers::kAnalysisNeeds, max_calls,
               [&] {
                   // Loading is repeated on every attempt because grow clears the array it
                   // enlarges. The preorder follows it, since the end of index moves with the
                   // size.
                   load(run, a);
                   std::copy(run.column_preorder.begin(), run.column_preorder.end(),
                             run.index.end() - static_cast<std::ptrdiff_t>(run.column_preorder.size()));
                   int lvalue = run.lvalue(), lindex = run.lindex();
                   ++run.calls;
                   YB62AD(&run.n, &run.ne, &job, &transa, &lvalue, &lindex, run.value.data(), run.index.data(),
                          run.keep, run.cntl, run.icntl, run.info, run.rinfo);
                   return run.info[0];
               },
               [&](const callers::Shortage& shortage) { return grow(run, shortage); })
        .status;
}

int refactorize(PackageRun& run, const mm::Triplets& a, int job, int transa, int max_calls) {
    run.ne = static_cast<int>(a.size());
    // keep[3] and keep[4] are 1-based and inclusive: 11 and 20 save index[10] to index[19]. The
    // copy is taken before load or grow can touch index.
    std::vector<int> kept(run.index.begin() + (run.keep[3] - 1), run.index.begin() + run.keep[4]);
    const int k4 = run.keep[3], k5 = run.keep[4];
    return callers::grow_and_retry(
               run.info, callers::kRefactorNeeds, max_calls,
               [&] {
                   load(run, a);
                   int lvalue = run.lvalue(), lindex = run.lindex();
                   ++run.calls;
                   YB62BD(&run.n, &run.ne, &job, &transa, &lvalue, &lindex, run.value.data(), run.index.data(),
                          run.keep, run.cntl, run.icntl, run.info, run.rinfo);
                   return run.info[0];
               },
               [&](const callers::Shortage& shortage) { return grow(run, shortage); },
               [&] {
                   // The words return to their old position k4, and KEEP is reset to match it.
                   std::copy(kept.begin(), kept.end(), run.index.begin() + (k4 - 1));
                   run.keep[3] = k4;
                   run.keep[4] = k5;
               })
        .status;
}

int solve(PackageRun& run, const std::vector<double>& b, std::vector<double>& x, int job, int transc) {
    // This clears x before b is read, so the two must be different vectors; b must hold n values.
    x.assign(static_cast<std::size_t>(run.n), 0.0);
    std::vector<double> w(static_cast<std::size_t>(4) * run.n, 0.0);
    int lvalue = run.lvalue(), lindex = run.lindex();
    YB62CD(&run.n, &job, &transc, &lvalue, &lindex, run.value.data(), run.index.data(), run.keep, b.data(), x.data(),
           w.data(), run.cntl, run.icntl, run.info, run.rinfo);
    return run.info[0];
}

}  // namespace yb62::test
