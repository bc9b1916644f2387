// docs/reference.md against the code: every entry of ICNTL, CNTL, KEEP,
// INFO and RINFO is listed once, the documented defaults are what YB62ID
// sets, the interfaces' documented defaults are the Options defaults, and
// the message table matches both the interfaces' texts and what the
// package prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/package_messages.h"
#include "sparse_lu/messages.h"
#include "support/captured_unit.h"
#include "yb62/sparse_lu.hpp"
#include "yb62/yb62.h"

namespace {

// One parsed table line. The tests read cells[1] as the default and the last cell as the option
// name, so the order of the table's columns matters to them.
struct Row {
    std::string name;
    int entry = 0;
    std::vector<std::string> cells;  // after the entry cell
};

std::string reference_text() {
    // Built from the path of this source file as the compiler saw it, so the sources must still be
    // reachable there when the test runs.
    const std::filesystem::path p = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "docs" / "reference.md";
    std::ifstream in(p);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. If the file can't be opened the text is empty, and the counts in the tests
    // fail as well.
    EXPECT_TRUE(in.good()) << p;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts after the leading bar and completes a cell at each further bar, so text behind the last
// bar is dropped. "| a |  | b |" gives "a", an empty cell and "b".
std::vector<std::string> split_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|') {
            const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
            // A cell of blanks has no first non-blank character and becomes an empty string, which
            // keeps the later cells at their index.
            cells.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// Picks out the lines whose first cell is one of the five array names with a number in brackets;
// headings, separators and other tables fall through the checks.
std::vector<Row> table_rows(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| ", 0) != 0) continue;
        std::vector<std::string> cells = split_cells(line);
        if (cells.empty()) continue;
        // "NAME(k)"
        const std::string& c = cells[0];
        const auto open = c.find('(');
        // An empty cell has no bracket, so the first half of the condition leaves before back() is
        // called on it.
        if (open == std::string::npos || c.back() != ')') continue;
        // For "ICNTL(3)" the bracket is at 5 and the length is 8, so one character is taken from
        // place 6: "3".
        const std::string name = c.substr(0, open), digits = c.substr(open + 1, c.size() - open - 2);
        if (name != "ICNTL" && name != "CNTL" && name != "KEEP" && name != "INFO" && name != "RINFO") continue;
        // Leaves stoi with nothing but digits.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        rows.push_back({name, std::stoi(digits), std::vector<std::string>(cells.begin() + 1, cells.end())});
    }
    return rows;
}

TEST(ReferenceDocs, EveryEntryIsListedOnce) {
    const std::map<std::string, int> sizes = {{"ICNTL", YB62_ICNTL_SIZE}, {"CNTL", YB62_CNTL_SIZE},
                                              {"KEEP", YB62_KEEP_SIZE},   {"INFO", YB62_INFO_SIZE},
                                              {"RINFO", YB62_RINFO_SIZE}};
    std::map<std::string, std::vector<int>> seen;
    for (const Row& r : table_rows(reference_text())) seen[r.name].push_back(r.entry);
    for (const auto& [name, size] : sizes) {
        SCOPED_TRACE(name);
        std::vector<int> want(static_cast<std::size_t>(size));
        // Comparing with 1, 2, up to size in order finds a missing entry, a repeated one, one out
        // of range and one out of sequence.
        for (int k = 0; k < size; ++k) want[static_cast<std::size_t>(k)] = k + 1;
        EXPECT_EQ(seen[name], want);
    }
}

TEST(ReferenceDocs, DocumentedDefaultsAreWhatYB62IDSets) {
    int32_t keep[YB62_KEEP_SIZE], icntl[YB62_ICNTL_SIZE];
    double cntl[YB62_CNTL_SIZE];
    // A marker value, so that entries YB62ID does not touch can be told from those it sets.
    for (int32_t& k : keep) k = -12345;
    YB62ID(keep, cntl, icntl);
    int checked = 0;
    for (const Row& r : table_rows(reference_text())) {
        SCOPED_TRACE(r.name + "(" + std::to_string(r.entry) + ")");
        // Asserted because the next line reads the second cell.
        ASSERT_GE(r.cells.size(), 2u);
        const std::string& d = r.cells[1];
        if (r.name == "ICNTL") {
            EXPECT_EQ(std::stoi(d), icntl[r.entry - 1]);
        } else if (r.name == "CNTL") {
            EXPECT_DOUBLE_EQ(std::stod(d), cntl[r.entry - 1]);
        } else if (r.name == "KEEP") {
            if (r.entry <= 5) {
                EXPECT_EQ(d, "not set");
                EXPECT_EQ(keep[r.entry - 1], -12345);  // YB62ID leaves the factor positions alone
            } else {
                EXPECT_EQ(std::stoi(d), keep[r.entry - 1]);
            }
        } else {
            // INFO and RINFO rows are not compared with a default and must not be counted.
            continue;
        }
        ++checked;
    }
    // Without the count, a table that was no longer recognised would pass with nothing compared.
    EXPECT_EQ(checked, YB62_ICNTL_SIZE + YB62_CNTL_SIZE + YB62_KEEP_SIZE);
}

TEST(ReferenceDocs, InterfaceDefaultsAreTheOptionDefaults) {
    // The control an option sets, its default through the interfaces.
    const yb62::Options o;
    const std::map<std::string, double> option_default = {
        {"pivot_tolerance", o.pivot_tolerance},
        {"frontal_growth", o.frontal_growth},
        {"block_triangular", o.block_triangular ? 1 : 0},
        {"pivot_search_columns", o.pivot_search_columns},
        {"prefer_diagonal", o.prefer_diagonal ? 1 : 0},
        {"dense_block_size", o.dense_block_size},
        {"refinement_steps", o.refinement_steps},
        {"column_order", static_cast<double>(o.column_order)},
        {"stale_pivot_check", o.stale_pivot_check ? 1 : 0},
        {"stale_pivot_threshold", o.stale_pivot_threshold},
    };
    int checked = 0;
    for (const Row& r : table_rows(reference_text())) {
        if (r.name != "ICNTL" && r.name != "CNTL") continue;
        SCOPED_TRACE(r.name + "(" + std::to_string(r.entry) + ")");
        // "`name`": the routines' default; "value (`name`)": the interfaces' own.
        const std::string& cell = r.cells.back();
        std::string option, value;
        if (cell.size() > 2 && cell.front() == '`' && cell.back() == '`') {
            option = cell.substr(1, cell.size() - 2);
            // The option shares the routines' default, so the value comes from the default column.
            value = r.cells[1];
        } else if (const auto p = cell.find(" (`"); p != std::string::npos && cell.size() > p + 5 &&
                                                    cell.compare(cell.size() - 2, 2, "`)") == 0) {
            // In "8 (`abc`)" the separator is at p = 1 and the length is 9, so the name is the 3
            // characters from place 4 and the value is the "8" before it. The size check above
            // ensures that the name has at least one character.
            option = cell.substr(p + 3, cell.size() - p - 5);
            value = cell.substr(0, p);
        } else {
            continue;
        }
        // Stops with the unknown name as the message, before at() would throw on it.
        ASSERT_TRUE(option_default.count(option)) << option;
        EXPECT_DOUBLE_EQ(std::stod(value), option_default.at(option));
        ++checked;
    }
    // Controls that name no option are skipped, so the count shows that the table accounts for as
    // many as the map has.
    EXPECT_EQ(checked, static_cast<int>(option_default.size()));
}

// Collapses runs of blanks, so that fixed-width numbers compare with plain ones.
std::string squeeze(const std::string& s) {
    // Newlines vanish without leaving a blank and leading blanks are removed, but one trailing
    // blank may stay. "  a   b" followed by a newline becomes "a b".
    std::string out;
    for (char c : s) {
        if (c == '\n') continue;
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

TEST(ReferenceDocs, MessageTableMatchesThePackageAndTheInterfaces) {
    std::istringstream in(reference_text());
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.rfind("| YB62", 0) != 0) continue;
        const std::vector<std::string> cells = split_cells(line);
        // Message rows have exactly three cells: routine, code and text.
        if (cells.size() != 3) continue;
        SCOPED_TRACE(line);
        const std::string& who_name = cells[0];
        // A name other than the first two is taken as routine 3.
        const int who = who_name == "YB62AD" ? 1 : who_name == "YB62BD" ? 2 : 3;
        const int code = std::stoi(cells[1]);
        // A placeholder such as *need* stands for the number shown.
        std::string doc = cells[2];
        if (const auto a = doc.find('*'); a != std::string::npos) {
            const auto b = doc.find('*', a + 1);
            // The replacement must be the same number that is passed to both message functions
            // below. The stars are replaced along with the word between them.
            doc.replace(a, b - a + 1, "123");
        }
        const std::string ours = yb62::api::package_message(static_cast<yb62::api::Routine>(who), code, 123);
        EXPECT_EQ(ours, doc);
        // The capture and the report have to use the same unit number, here 47.
        yb62::test::CapturedUnit unit(47);
        yb62::report_message(who, code, 123, 0, 0.0, 47);
        // Both sides are squeezed, so padding and line breaks in the printed form don't count as
        // differences.
        EXPECT_EQ(squeeze(unit.text()), squeeze(ours));
        ++checked;
    }
    // A lower bound, so messages can be added to the table without changing the test, while a
    // table that is not found still fails.
    EXPECT_GE(checked, 9);
}

}  // namespace
