// This package as a benchmark contestant, called through its C interface
// in the shared library (loaded at run time, so that the benchmark builds
// and runs with the peers alone while the library lacks its routines).
// Controls are the YB62ID defaults with printing off; YB62AD with JOB = 1
// (the matrix is preserved, as the plug-in does), the workspace grown and
// the call repeated on a shortage by the plug-in's rule (start with
// 5 * NE reals and 2N + 1 + 6 * NE integers, grow to the reported need plus
// NE); YB62BD for the refactorization; YB62CD with JOB = 0 and no refinement.
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "bench/peer_alloc_counter.h"
#include "bench/peer_solvers.h"
#include "callers/grow_and_retry.h"
#include "ordering/column_preorder.h"
#include "sparse_lu/codes.h"
#include "sparse_lu/yb62.h"

namespace bench {

namespace {

struct Api {
    decltype(&YB62ID) id = nullptr;
    decltype(&YB62AD) ad = nullptr;
    decltype(&YB62BD) bd = nullptr;
    decltype(&YB62CD) cd = nullptr;
};

// Opens `library` and finds the four user routines; on failure says why.
bool load_api(const std::string& library, Api& api, std::string& error) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        error = "cannot load " + library + ": " + (e ? e : "unknown error");
        return false;
    }
    auto find = [&](const char* name) {
        void* s = dlsym(handle, name);
        if (!s) error += (error.empty() ? "missing in the library:" : "") + std::string(" ") + name;
        return s;
    };
    api.id = reinterpret_cast<decltype(&YB62ID)>(find("YB62ID"));
    api.ad = reinterpret_cast<decltype(&YB62AD)>(find("YB62AD"));
    api.bd = reinterpret_cast<decltype(&YB62BD)>(find("YB62BD"));
    api.cd = reinterpret_cast<decltype(&YB62CD)>(find("YB62CD"));
    return error.empty();
}

constexpr double kInitialFactor = 5.0;  // the plug-in's default workspace sizing
constexpr double kGrowthFactor = 1.0;
constexpr int kMaxRetries = 100;

}  // namespace

SolverResult run_package(const Problem& p, const RunPolicy& policy, const std::string& library, int order_choice) {
    SolverResult r;
    r.solver = "yb62";
    Api api;
    if (!load_api(library, api, r.note)) {
        r.available = false;
        return r;
    }
    const std::int32_t n = p.n;
    if (p.nnz() > INT32_MAX / 2) {
        r.note = "too many entries for 32-bit INDEX";
        return r;
    }
    const std::int32_t ne = static_cast<std::int32_t>(p.nnz());
    const std::int32_t job = 1, transa = 0, solve_job = 0, transc = 0;
    std::int32_t keep[YB62_KEEP_SIZE] = {}, icntl[YB62_ICNTL_SIZE] = {}, info[YB62_INFO_SIZE] = {};
    double cntl[YB62_CNTL_SIZE] = {}, rinfo[YB62_RINFO_SIZE] = {};
    api.id(keep, cntl, icntl);
    icntl[2] = 0;  // ICNTL(3): no printing

    // The triplets, ordered by column as the compressed form holds them.
    std::vector<std::int32_t> rows(static_cast<std::size_t>(ne)), cols(static_cast<std::size_t>(ne));
    for (int j = 0; j < n; ++j)
        for (int k = p.colptr[static_cast<std::size_t>(j)]; k < p.colptr[static_cast<std::size_t>(j) + 1]; ++k) {
            rows[static_cast<std::size_t>(k)] = p.rowind[static_cast<std::size_t>(k)] + 1;
            cols[static_cast<std::size_t>(k)] = j + 1;
        }

    // The column order: a preorder in the last n words of INDEX.
    auto prepare_order = [&] {
        return yb62::ordering::prepare_column_order(n, ne, rows.data(), cols.data(), transa != 0, icntl[3] == 1,
                                                    static_cast<yb62::ordering::Choice>(order_choice));
    };
    yb62::ordering::Prepared order;
    if (order_choice != 0) order = prepare_order();
    icntl[8] = static_cast<std::int32_t>(yb62::ordering::column_order_control(order));
    const std::int64_t lvalue0 = static_cast<std::int64_t>(kInitialFactor * ne);
    const std::int64_t lindex0 = 2 * static_cast<std::int64_t>(n) + 1 +
                                 static_cast<std::int64_t>(ne + kInitialFactor * ne) +
                                 static_cast<std::int64_t>(order.order.size());
    if (lvalue0 > INT32_MAX || lindex0 > INT32_MAX) {
        r.note = "workspace beyond the 32-bit range";
        return r;
    }
    std::vector<double> value(static_cast<std::size_t>(lvalue0), 0.0);
    std::vector<std::int32_t> index(static_cast<std::size_t>(lindex0), 0);
    std::int64_t call_alloc = 0;

    // The preorder region is for YB62AD only: YB62BD moves the kept words to
    // the end of INDEX, where the region was.
    auto load = [&](const std::vector<double>& v, bool region = false) {
        std::copy(rows.begin(), rows.end(), index.begin());
        std::copy(cols.begin(), cols.end(), index.begin() + ne);
        std::copy(v.begin(), v.end(), value.begin());
        if (region)
            std::copy(order.order.begin(), order.order.end(),
                      index.end() - static_cast<std::ptrdiff_t>(order.order.size()));
    };
    // New length max(length, need) + GrowthFactor * NE; false beyond 32 bits.
    auto grow = [&](auto& array, std::int64_t need) {
        const std::int64_t len = std::max(static_cast<std::int64_t>(array.size()), need) +
                                 static_cast<std::int64_t>(kGrowthFactor * ne);
        if (len > INT32_MAX) return false;
        array.resize(static_cast<std::size_t>(len));
        return true;
    };
    auto call = [&](decltype(&YB62AD) routine) {
        const std::int32_t lv = static_cast<std::int32_t>(value.size()), li = static_cast<std::int32_t>(index.size());
        alloc::Watch watch;
        routine(&n, &ne, &job, &transa, &lv, &li, value.data(), index.data(), keep, cntl, icntl, info, rinfo);
        call_alloc = std::max(call_alloc, watch.peak_growth());
        return info[0];
    };
    // Each retry counted in `retries`; the growth rule above.
    auto grow_counting = [&](int& retries) {
        return [&, counter = &retries](const yb62::callers::Shortage& shortage) {
            ++*counter;
            return yb62::callers::grow_each(shortage, [&](yb62::callers::Array array, std::int32_t need) {
                return array == yb62::callers::Array::index ? grow(index, need) : grow(value, need);
            });
        };
    };

    // First factorization, growing the workspace as the package asks.
    auto analyse = [&](const std::vector<double>& v) {
        return yb62::callers::grow_and_retry(
                   info, yb62::callers::kAnalysisNeeds, kMaxRetries + 1,
                   [&] {
                       load(v, true);
                       return call(api.ad);
                   },
                   grow_counting(r.retries_factor))
            .status;
    };
    auto describe = [&](const char* who, int s) {
        std::string t = std::string(who) + ": INFO(1) = " + std::to_string(s);
        if (yb62::codes::has_warning(s, yb62::codes::kWarnSingular))
            t += ", singular, estimated rank " + std::to_string(info[16]);
        if (yb62::codes::is_workspace_shortage(s))
            t += ", workspace still short after " + std::to_string(r.retries_factor) + " retries";
        return t;
    };
    const int first = analyse(p.values);
    if (first < 0 || (first & yb62::codes::kWarnSingular)) {
        r.note = describe("YB62AD", first);
        return r;
    }
    // A first factorization includes computing the preorder.
    r.factor = time_phase(
        policy, [&](int) { load(p.values, true); },
        [&](int) {
            if (order_choice != 0) {
                order = prepare_order();
                std::copy(order.order.begin(), order.order.end(),
                          index.end() - static_cast<std::ptrdiff_t>(order.order.size()));
            }
            return call(api.ad) == first;
        });
    if (!r.factor.ok) {
        r.note = describe("YB62AD (repeated)", info[0]);
        return r;
    }
    r.nnz_lu = info[11];
    r.flops = rinfo[0];
    r.blocks = info[8];
    // Memory: the lengths the package reports as needed (INFO(21), INFO(19)),
    // but no more than the arrays it just succeeded with.
    const std::int64_t need =
        8 * std::min<std::int64_t>(info[20], static_cast<std::int64_t>(value.size())) +
        4 * std::min<std::int64_t>(info[18], static_cast<std::int64_t>(index.size()));
    r.array_bytes = 8 * static_cast<std::int64_t>(value.size()) + 4 * static_cast<std::int64_t>(index.size());

    // One solve with the first factors.
    std::vector<double> x(static_cast<std::size_t>(n)), w(2 * static_cast<std::size_t>(n));
    auto solve = [&](const std::vector<double>& b) {
        const std::int32_t lv = static_cast<std::int32_t>(value.size()), li = static_cast<std::int32_t>(index.size());
        alloc::Watch watch;
        api.cd(&n, &solve_job, &transc, &lv, &li, value.data(), index.data(), keep, b.data(), x.data(), w.data(), cntl,
               icntl, info, rinfo);
        call_alloc = std::max(call_alloc, watch.peak_growth());
        return info[0] >= 0;
    };
    r.solve = time_phase(policy, [](int) {}, [&](int) { return solve(p.b); });
    if (r.solve.ok)
        r.berr = backward_error(p, p.values, x, p.b);
    else
        r.note = "YB62CD: INFO(1) = " + std::to_string(info[0]);

    // Refactorization with new values.  Before each attempt the kept words and
    // KEEP are copied, so that after a shortage the call can be repeated on
    // enlarged arrays with the kept data intact at the positions KEEP names.
    auto refactor = [&](const std::vector<double>& v) {
        std::int32_t saved_keep[YB62_KEEP_SIZE];
        std::copy(keep, keep + YB62_KEEP_SIZE, saved_keep);
        const std::size_t k4 = static_cast<std::size_t>(keep[3]), k5 = static_cast<std::size_t>(keep[4]);
        const std::vector<std::int32_t> kept(index.begin() + static_cast<std::ptrdiff_t>(k4 - 1),
                                             index.begin() + static_cast<std::ptrdiff_t>(k5));
        return yb62::callers::grow_and_retry(
                   info, yb62::callers::kRefactorNeeds, kMaxRetries + 1,
                   [&] {
                       load(v);
                       return call(api.bd);
                   },
                   grow_counting(r.retries_refactor),
                   [&] {
                       std::copy(saved_keep, saved_keep + YB62_KEEP_SIZE, keep);
                       std::copy(kept.begin(), kept.end(), index.begin() + static_cast<std::ptrdiff_t>(k4 - 1));
                   })
            .status;
    };
    auto refactor_failed = [&](int s) {
        std::string t = "YB62BD: INFO(1) = " + std::to_string(s);
        if (s == yb62::codes::kZeroPivot) t += ", zero pivot in the prior pivot order";
        if (yb62::codes::has_warning(s, yb62::codes::kWarnSingular)) t += ", singular";
        r.note += (r.note.empty() ? "" : "; ") + t;
    };
    const int warm = refactor(p.new_values[1]);
    if (warm < 0 || (warm & yb62::codes::kWarnSingular)) {
        refactor_failed(warm);
    } else {
        int last = 0;
        r.refactor = time_phase(
            policy,
            [&](int run) {
                last = run % 2;
                load(p.new_values[last]);
            },
            [&](int) { return call(api.bd) == warm; });
        if (!r.refactor.ok)
            refactor_failed(info[0]);
        else if (solve(p.new_b[last]))
            r.berr_refactor = backward_error(p, p.new_values[last], x, p.new_b[last]);
    }
    r.array_bytes = std::max(r.array_bytes,
                             8 * static_cast<std::int64_t>(value.size()) + 4 * static_cast<std::int64_t>(index.size()));
    r.call_alloc_bytes = alloc::counting() ? call_alloc : -1;
    r.peak_bytes = need + std::max<std::int64_t>(call_alloc, 0);
    if (call_alloc > 0) r.note += (r.note.empty() ? "" : "; ") + std::string("heap used inside the package calls");
    return r;
}

}  // namespace bench
