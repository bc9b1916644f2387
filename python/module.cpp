// _yb62: the pybind11 extension behind the Python package yb62.  It wraps
// yb62::SparseLU for compressed-column input given as NumPy arrays; the
// conversion from any scipy.sparse matrix is done in yb62/__init__.py.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "yb62/sparse_lu.hpp"

namespace py = pybind11;

namespace {

using IArray = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;
using RArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Starts from the defaults of yb62::Options and overrides those named in the dict. An unknown key
// raises TypeError, so a misspelt option is not silently ignored, and a value of the wrong type
// fails in its cast. None for "messages" leaves the default handler. All of this touches Python
// objects, so the GIL must be held.
yb62::Options make_options(const py::dict& d) {
    yb62::Options o;
    for (auto item : d) {
        const std::string key = py::cast<std::string>(item.first);
        py::handle v = item.second;
        if (key == "pivot_tolerance") o.pivot_tolerance = py::cast<double>(v);
        else if (key == "frontal_growth") o.frontal_growth = py::cast<double>(v);
        else if (key == "block_triangular") o.block_triangular = py::cast<bool>(v);
        else if (key == "pivot_search_columns") o.pivot_search_columns = py::cast<int>(v);
        else if (key == "prefer_diagonal") o.prefer_diagonal = py::cast<bool>(v);
        else if (key == "dense_block_size") o.dense_block_size = py::cast<int>(v);
        else if (key == "column_order") {
            // The texts are matched exactly, case included; another string raises ValueError
            // rather than falling back to a default order.
            const std::string c = py::cast<std::string>(v);
            if (c == "pivot_search") o.column_order = yb62::ColumnOrder::pivot_search;
            else if (c == "fill") o.column_order = yb62::ColumnOrder::fill;
            else if (c == "auto") o.column_order = yb62::ColumnOrder::automatic;
            else throw py::value_error("column_order must be 'pivot_search', 'fill' or 'auto'");
        } else if (key == "refinement_steps") o.refinement_steps = py::cast<int>(v);
        else if (key == "keep_matrix") o.keep_matrix = py::cast<bool>(v);
        else if (key == "stale_pivot_check") o.stale_pivot_check = py::cast<bool>(v);
        else if (key == "stale_pivot_threshold") o.stale_pivot_threshold = py::cast<double>(v);
        else if (key == "reanalyse_when_stale") o.reanalyse_when_stale = py::cast<bool>(v);
        else if (key == "allow_singular") o.allow_singular = py::cast<bool>(v);
        else if (key == "print_level") o.print_level = py::cast<int>(v);
        else if (key == "messages") {
            if (!v.is_none()) o.messages = py::cast<yb62::MessageHandler>(v);
        } else
            throw py::type_error("unknown option '" + key + "'");
    }
    return o;
}

// The keys are the Python-side names of the counters. The dict is a snapshot: later factorizations
// or solves do not change one already returned.
py::dict stats_dict(const yb62::Stats& s) {
    py::dict d;
    d["n"] = s.n;
    d["nnz"] = s.nnz;
    d["duplicates"] = s.duplicates;
    d["nnz_l"] = s.nnz_l;
    d["nnz_u"] = s.nnz_u;
    d["nnz_factors"] = s.nnz_factors;
    d["rank"] = s.rank;
    d["blocks"] = s.blocks;
    d["singleton_blocks"] = s.singleton_blocks;
    d["fronts"] = s.fronts;
    d["flops"] = s.flops;
    d["preorder_blocks"] = s.preorder_blocks;
    d["pivot_ratio"] = s.pivot_ratio;
    d["growth"] = s.growth;
    d["analyses"] = s.analyses;
    d["refactorizations"] = s.refactorizations;
    d["fallbacks"] = s.fallbacks;
    d["stale_reanalyses"] = s.stale_reanalyses;
    d["package_calls"] = s.package_calls;
    d["last_calls"] = s.last_calls;
    d["solves"] = s.solves;
    d["value_length"] = s.value_length;
    d["index_length"] = s.index_length;
    d["value_needed"] = s.value_needed;
    d["index_needed"] = s.index_needed;
    d["refinement_steps"] = s.refinement_steps;
    d["omega1"] = s.omega1;
    d["omega2"] = s.omega2;
    return d;
}

// Copies the vector into a new array that owns its memory, so the result outlives the vector. An
// empty vector gives an array of length 0.
template <class T>
py::array_t<T> to_numpy(const std::vector<T>& v) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    if (!v.empty()) std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

// Holds one factorization for Python. Arguments are checked and arrays allocated with the GIL
// held; the numerical work then runs on raw pointers with it released, so other Python threads can
// proceed. Code placed inside a released scope must not touch Python objects.
class PySparseLU {
public:
    PySparseLU(int32_t n, const IArray& indptr, const IArray& indices, const RArray& data, const py::dict& options)
        : m_lu(init(n, indptr, indices, data, make_options(options))) {}

    void refactorize(const RArray& data) {
        // Checked first because refactorize gets a bare pointer and no length. The caller's
        // reference keeps the array alive while the GIL is released.
        check_values(data);
        py::gil_scoped_release release;
        m_lu.refactorize(data.data());
    }

    // b: 1-D of n, or 2-D n x k in either memory order.
    py::array solve(const py::array_t<double, py::array::forcecast>& b, bool transpose) {
        const int32_t n = m_lu.n();
        if (b.ndim() == 1) {
            if (b.shape(0) != n) throw py::value_error(length_text(b.shape(0)));
            // Gives a contiguous vector, copying when b is strided, as a slice like a[::2] is;
            // solve_block reads n consecutive doubles.
            RArray bc = RArray::ensure(b);
            RArray x(n);
            solve_block(bc.data(), x.mutable_data(), 1, transpose);
            return x;
        }
        if (b.ndim() != 2) throw py::value_error("b must be a vector or a matrix");
        if (b.shape(0) != n) throw py::value_error(length_text(b.shape(0)));
        const py::ssize_t k = b.shape(1);
        // Column-major copy only when b is not Fortran-ordered already.
        py::array_t<double, py::array::f_style | py::array::forcecast> bf = b;
        // Columns follow one another without gaps, as in bf: with n = 3 and k = 2 the second
        // column starts at element 3. An n x 1 input returns an n x 1 matrix, not a vector, and k
        // = 0 returns an empty n x 0 array without a solve.
        py::array_t<double, py::array::f_style> x({static_cast<py::ssize_t>(n), k});
        if (k > 0) solve_block(bf.data(), x.mutable_data(), static_cast<int32_t>(k), transpose);
        return x;
    }

    py::dict stats() const { return stats_dict(m_lu.stats()); }
    py::dict factors() const {
        // `f` is local, so its vectors are copied into arrays before it goes. The l, u and f
        // entries are tuples in the order values, rows, columns.
        const yb62::SparseLU::Factors f = m_lu.factors();
        py::dict d;
        d["row_order"] = to_numpy(f.row_order);
        d["col_order"] = to_numpy(f.col_order);
        d["block_start"] = to_numpy(f.block_start);
        d["l"] = py::make_tuple(to_numpy(f.l_values), to_numpy(f.l_rows), to_numpy(f.l_cols));
        d["u"] = py::make_tuple(to_numpy(f.u_values), to_numpy(f.u_rows), to_numpy(f.u_cols));
        d["f"] = py::make_tuple(to_numpy(f.f_values), to_numpy(f.f_rows), to_numpy(f.f_cols));
        return d;
    }
    // Whether indptr/indices are the object's pattern.
    bool same_pattern(const IArray& indptr, const IArray& indices) const {
        const auto& p = m_lu.col_ptr();
        const auto& r = m_lu.row_index();
        // The sizes must be compared first, since std::equal below takes its length from the
        // object's own vectors and would read past shorter arrays. Order counts: the same
        // positions listed differently within a column do not match.
        if (indptr.size() != static_cast<py::ssize_t>(p.size()) || indices.size() != static_cast<py::ssize_t>(r.size()))
            return false;
        return std::equal(p.begin(), p.end(), indptr.data()) && std::equal(r.begin(), r.end(), indices.data());
    }
    int32_t n() const { return m_lu.n(); }
    int64_t nnz() const { return m_lu.nnz(); }

private:
    static yb62::SparseLU init(int32_t n, const IArray& indptr, const IArray& indices, const RArray& data,
                               yb62::Options options) {
        // The size is widened before adding 1, so the largest 32-bit n does not overflow. This
        // test must precede the read of indptr.data()[n].
        if (indptr.ndim() != 1 || indptr.size() != static_cast<py::ssize_t>(n) + 1)
            throw py::value_error("indptr must have n + 1 entries");
        if (indices.ndim() != 1 || data.ndim() != 1 || indices.size() != data.size())
            throw py::value_error("indices and data must be vectors of the same length");
        // With n = -1 an empty indptr passes the first test; the size() > 0 condition then keeps
        // element -1 from being read.
        if (indptr.size() > 0 && indptr.data()[n] != indices.size())
            throw py::value_error("indptr[n] must equal the number of entries");
        yb62::SparseLU lu(n, indptr.data(), indices.data(), std::move(options));
        {
            // The inner scope takes the GIL back before returning. It does so on an exception too,
            // so the translator that builds the Python error runs with the GIL held.
            py::gil_scoped_release release;
            lu.factorize(data.data());
        }
        return lu;
    }
    // Tests shape and length only; the values themselves are not examined.
    void check_values(const RArray& data) const {
        if (data.ndim() != 1 || data.size() != m_lu.nnz())
            throw py::value_error("expected " + std::to_string(m_lu.nnz()) + " values, got " +
                                  std::to_string(data.size()));
    }
    std::string length_text(py::ssize_t rows) const {
        return "b has " + std::to_string(rows) + " rows, the matrix has " + std::to_string(m_lu.n());
    }
    // Both pointers are obtained by the caller while it still holds the GIL, and its arrays stay
    // alive until this returns.
    void solve_block(const double* b, double* x, int32_t k, bool transpose) {
        py::gil_scoped_release release;
        m_lu.solve(b, x, k, transpose);
    }

    yb62::SparseLU m_lu;
};

}  // namespace

PYBIND11_MODULE(_yb62, m) {
    m.doc() = "YB62 sparse LU factorization (extension module; use the yb62 package)";
    // Static because the translator is a lambda without captures, as pybind11 wants a plain
    // function pointer, and it must still reach the type after module setup has ended.
    static py::exception<yb62::Error> error(m, "Error", PyExc_RuntimeError);
    // NOLINTNEXTLINE(performance-unnecessary-value-param): pybind11 takes a void (*)(std::exception_ptr)
    py::register_exception_translator([](std::exception_ptr p) {
        // Only yb62::Error is caught. Another exception leaves the lambda, and pybind11 passes it
        // to the next translator.
        try {
            if (p) std::rethrow_exception(p);
        } catch (const yb62::Error& e) {
            // The instance is built by hand so that `code` and `rank` can be attached as
            // attributes beside the message. The call returns a new reference, hence
            // reinterpret_steal; PyErr_SetObject takes its own.
            PyObject* type = error.ptr();
            py::object instance = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(type, "s", e.what()));
            instance.attr("code") = e.code();
            instance.attr("rank") = e.rank();
            PyErr_SetObject(type, instance.ptr());
        }
    });
    // The default for `options` is one dict made at import and shared by the calls that omit it,
    // which works because make_options only reads it. Array arguments of another type or layout
    // are converted to contiguous int32 or double copies before the constructor runs.
    py::class_<PySparseLU>(m, "SparseLU")
        .def(py::init<int32_t, IArray, IArray, RArray, py::dict>(), py::arg("n"), py::arg("indptr"),
             py::arg("indices"), py::arg("data"), py::arg("options") = py::dict())
        .def("refactorize", &PySparseLU::refactorize, py::arg("data"))
        .def("solve", &PySparseLU::solve, py::arg("b"), py::arg("transpose") = false)
        .def("stats", &PySparseLU::stats)
        .def("factors", &PySparseLU::factors)
        .def("same_pattern", &PySparseLU::same_pattern)
        .def_property_readonly("n", &PySparseLU::n)
        .def_property_readonly("nnz", &PySparseLU::nnz);
}
