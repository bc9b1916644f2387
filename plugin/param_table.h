// The option table of the plug-in and the reading of options into the
// package's controls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "plugin/host_interfaces.h"

// Named options with kinds, bounds or allowed texts, and current values.
// Records are kept in an ordered map keyed by the name as a byte string
// (std::string compares as unsigned bytes, a prefix first), so iteration
// and GetOptionNames follow that order; lookups are exact and case-sensitive.
// The five operations are virtual in the order of the framework's
// ZEKNumericSolverComponent, which forwards to them.  They hold a lock of
// the table: the factory's table is read by its LA systems at every
// Factorize, and these may run on other threads than the one that sets
// options.  (Adding options is for construction only and takes no lock.)
class ZEKParamTable final {
public:
    ZEKParamTable() = default;
    ZEKParamTable(const ZEKParamTable&) = delete;
    ZEKParamTable& operator=(const ZEKParamTable&) = delete;
    ~ZEKParamTable();

    // Adds an option; the name, description and allowed list must be
    // constant texts.  A text option keeps its own copy of `value`.  Throws
    // std::bad_alloc when memory runs out.
    void add_integer(const char* name, const char* description, int32_t min, int32_t max, int32_t value);
    void add_real(const char* name, const char* description, double min, double max, double value);
    void add_text(const char* name, const char* description, const char* allowed, const char* value);

    // Number of options.
    virtual int32_t GetOptionCount();
    // Stores one DuplicateString copy of each name, in key order, into
    // names[0 .. count-1].  0, or -15 for a null array.
    virtual int32_t GetOptionNames(char** names);
    // Fills `info` with copies of the name and description, the kind and
    // the kind's group (texts copied).  0, -11 for an unknown (or null)
    // name, -15 for a null record.
    virtual int32_t GetOptionInfo(const char* name, ZEKOptionInfo* info);
    // Stores the kind and the current value (a copy for a text option).
    // 0, or -11 for an unknown (or null) name; null outputs are skipped.
    virtual int32_t GetOptionValue(const char* name, int32_t* kind, ZEKOptionValue* value);
    // Sets an option from `value`, which holds a value of kind `kind`.
    // 0; -11 unknown name; -13 (ZEK_OPTION_WRONG_KIND) when `kind` is not
    // the option's own kind; -10 integer or real outside [min, max] (a NaN
    // real included); a text refused by ZEKServices::CheckValidStringOption
    // gets that function's code.  On any refusal the option stays as it was.
    virtual int32_t SetOptionValue(const char* name, int32_t kind, ZEKOptionValue value);

private:
    struct Record {
        const char* name;
        const char* description;
        int32_t kind;
        union {
            struct {
                int32_t min, max, value;
            } integer;
            struct {
                double min, max, value;
            } real;
            struct {
                char* value;  // owned, made with DuplicateString
                const char* allowed;
            } text;
        };
    };

    Record* find(const char* name);
    Record& insert(const char* name, const char* description, int32_t kind);

    std::map<std::string, Record, std::less<>> m_records;
    std::mutex m_lock;
};

// Fills `table` with the plug-in's thirteen options at their defaults.
void add_plugin_options(ZEKParamTable& table);

// The option values an LA system works with, as last read.
struct OptionCache {
    int32_t PrintLevel = 0;
    int32_t RePivot = 0;
    bool ScaleMatrix = false;
    bool Triangularization = true;
    int32_t PivotSearch = 4;
    bool PreferDiagonalPivots = false;
    bool UseTranspose = false;
    int32_t FullFactor = 32;
    int32_t MaxIterRefinements = 0;
    double PivotTolerance = 0.1;
    double FrontalAmalgamation = 2.0;
    double InitialFactor = 5.0;
    double GrowthFactor = 1.0;
};

// Reads the options from `source` into `cache` (a text option counts as set
// when it reads "Yes" in any case; an option the source cannot answer keeps
// its cached value), restores the package defaults with YB62ID, then puts
// the options into the controls: ICNTL(1) = ICNTL(2) = 38, ICNTL(3..8) and
// CNTL(1..2) from the options.  keep, cntl and icntl are the package's
// KEEP(20), CNTL(10) and ICNTL(20).
void read_options(ZEKNumericSolverComponent* source, OptionCache& cache, int32_t* keep, double* cntl,
                  int32_t* icntl);

// The unit the package prints on under the plug-in (captured to a file).
inline constexpr int32_t kCapturedUnit = 38;
