// The plug-in's scaling step: row and column scale factors from WT83AD,
// applied to the loaded values before every factorization.
#include <cmath>
#include <stdexcept>

#include "plugin/la_system.h"
#include "sparse_lu/yb62.h"

// Computes rScale and cScale for the values in VALUE(1..NE) and replaces
// them by rScale(i) x cScale(j) x VALUE(k).  When an index lies outside
// 1..N the step sets INFO(1) = -291 and uses factors of 1 (no scaling) for
// this factorization, so that the solves never apply factors that belong to
// another matrix.  Not called for an order below 1 (the package rejects it).
void ZEKYB62::apply_scaling() {
    const int32_t n = m_n;
    if (n < 1) return;
    const int64_t work = 5 * int64_t{n};
    if (work > INT32_MAX) throw std::length_error("scaling work array beyond the 32-bit range");
    m_scaleWork.allocate(static_cast<int32_t>(work), "ScaleMatrix work");
    // Both tested: an allocation failure between the two leaves only rScale.
    if (!rScale.allocated() || !cScale.allocated()) {
        rScale.allocate(n, "rScale");
        cScale.allocate(n, "cScale");
    }
    m_info(1) = 0;
    bool indices_valid = true;
    for (int32_t k = 0; k < m_nnz; ++k) {
        if (m_rowIndex[k] < 1 || m_rowIndex[k] > n || m_colIndex[k] < 1 || m_colIndex[k] > n) {
            indices_valid = false;
            break;
        }
    }
    if (!indices_valid) {
        m_info(1) = -291;
        for (int32_t i = 1; i <= n; ++i) rScale(i) = cScale(i) = 1.0;
    } else {
        guarded(PackageCall::scale);
    }
    m_scaleWork.release();
}

// The guarded part of the scaling step.  WT83AD leaves the factors unset
// when it fails (it cannot here: N and NE are at least 1); they then read 1.
void ZEKYB62::scale_values() {
    const int32_t lp = 0;
    int32_t ifail = 0;
    WT83AD(&m_n, &m_n, &m_nnz, m_value.data(), m_rowIndex, m_colIndex, rScale.data(), cScale.data(),
           m_scaleWork.data(), &lp, &ifail);
    const yb62::RVec r = rScale.view(), c = cScale.view(), value = m_value.view();
    for (int32_t i = 1; i <= m_n; ++i) {
        r(i) = ifail == 0 ? std::exp(r(i)) : 1.0;
        c(i) = ifail == 0 ? std::exp(c(i)) : 1.0;
    }
    for (int32_t k = 1; k <= m_nnz; ++k) value(k) = r(m_rowIndex[k - 1]) * c(m_colIndex[k - 1]) * value(k);
}
