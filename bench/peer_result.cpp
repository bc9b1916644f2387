// Medians and the text form of a solver result: see peer_solvers.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bench/peer_solvers.h"

namespace bench {

// Gives -1 for a failed phase or one without times, so a caller must test the sign before dividing
// by it. Sorting is done on a copy, which leaves the recorded run order intact.
double Phase::median() const {
    if (!ok || seconds.empty()) return -1;
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    const std::size_t m = s.size() / 2;
    // With 5 runs m is 2 and s[2] is the middle; with 4 runs m is also 2 and the result is the
    // mean of s[1] and s[2].
    return s.size() % 2 ? s[m] : 0.5 * (s[m - 1] + s[m]);
}

namespace {

// 17 significant digits let strtod recover exactly the same finite double in deserialise; fewer
// could change the last bits.
std::string real_text(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A phase without runs still gets its seconds line, with nothing after the equals sign, which
// get_phase reads back as an empty list.
void put_phase(std::ostringstream& o, const char* name, const Phase& p) {
    o << name << ".ok=" << (p.ok ? 1 : 0) << '\n' << name << ".seconds=";
    for (std::size_t k = 0; k < p.seconds.size(); ++k) o << (k ? "," : "") << real_text(p.seconds[k]);
    o << '\n';
}

// Called once per phase name for each key that deserialise does not handle itself; a key of
// another phase leaves p untouched. Times are appended, so p must start empty.
void get_phase(const std::string& key, const std::string& value, const char* name, Phase& p) {
    const std::string n = name;
    if (key == n + ".ok") p.ok = value == "1";
    if (key == n + ".seconds") {
        std::istringstream in(value);
        std::string item;
        while (std::getline(in, item, ','))
            if (!item.empty()) p.seconds.push_back(std::strtod(item.c_str(), nullptr));
    }
}

}  // namespace

std::string serialise(const SolverResult& r) {
    std::ostringstream o;
    std::string note = r.note;
    // A line break inside the note would end its line early, and the rest would be parsed as a
    // separate key.
    std::replace(note.begin(), note.end(), '\n', ' ');
    o << "solver=" << r.solver << '\n'
      << "available=" << (r.available ? 1 : 0) << '\n'
      << "note=" << note << '\n';
    put_phase(o, "factor", r.factor);
    put_phase(o, "solve", r.solve);
    put_phase(o, "refactor", r.refactor);
    o << "nnz_lu=" << r.nnz_lu << '\n'
      << "berr=" << real_text(r.berr) << '\n'
      << "berr_refactor=" << real_text(r.berr_refactor) << '\n'
      << "peak_bytes=" << r.peak_bytes << '\n'
      << "array_bytes=" << r.array_bytes << '\n'
      << "call_alloc_bytes=" << r.call_alloc_bytes << '\n'
      << "retries_factor=" << r.retries_factor << '\n'
      << "retries_refactor=" << r.retries_refactor << '\n'
      << "flops=" << real_text(r.flops) << '\n'
      << "blocks=" << r.blocks << '\n'
      << "end=1\n";
    return o.str();
}

// Starts from the default result, so a missing key keeps its default, such as -1 for nnz_lu, and
// an unknown key is ignored.
SolverResult deserialise(const std::string& text) {
    SolverResult r;
    std::istringstream in(text);
    std::string line;
    bool complete = false;
    while (std::getline(in, line)) {
        // Only the first equals sign splits the line, so a note such as "rc=3" survives whole.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const char* v = value.c_str();
        if (key == "solver") r.solver = value;
        else if (key == "available") r.available = value == "1";
        else if (key == "note") r.note = value;
        else if (key == "nnz_lu") r.nnz_lu = std::strtoll(v, nullptr, 10);
        else if (key == "berr") r.berr = std::strtod(v, nullptr);
        else if (key == "berr_refactor") r.berr_refactor = std::strtod(v, nullptr);
        else if (key == "peak_bytes") r.peak_bytes = std::strtoll(v, nullptr, 10);
        else if (key == "array_bytes") r.array_bytes = std::strtoll(v, nullptr, 10);
        else if (key == "call_alloc_bytes") r.call_alloc_bytes = std::strtoll(v, nullptr, 10);
        else if (key == "retries_factor") r.retries_factor = std::atoi(v);
        else if (key == "retries_refactor") r.retries_refactor = std::atoi(v);
        else if (key == "flops") r.flops = std::strtod(v, nullptr);
        else if (key == "blocks") r.blocks = std::atoi(v);
        else if (key == "end") complete = true;
        else {
            get_phase(key, value, "factor", r.factor);
            get_phase(key, value, "solve", r.solve);
            get_phase(key, value, "refactor", r.refactor);
        }
    }
    // serialise writes the end line last, so its absence means the text was cut off. Failing all
    // three phases makes median() return -1 even for times already read, while a note that did
    // arrive is kept.
    if (!complete) {
        r.factor.ok = r.solve.ok = r.refactor.ok = false;
        if (r.note.empty()) r.note = "incomplete result";
    }
    return r;
}

}  // namespace bench
