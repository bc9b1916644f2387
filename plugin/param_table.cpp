// The option table and the reading of options: see param_table.h.
#include "plugin/param_table.h"

#include <new>

#include "platform/zek_services.h"
#include "sparse_lu/array1.h"
#include "sparse_lu/yb62.h"

// A text option's current value is the one buffer a record owns; it comes from DuplicateString and
// so goes back through FreeString. The kind must be tested first, because text.value shares its
// storage with the integer and real groups. The name, description and allowed list belong to the
// caller and are left alone.
ZEKParamTable::~ZEKParamTable() {
    for (auto& entry : m_records)
        if (entry.second.kind == ZEK_OPTION_TEXT) ZEKServices::FreeString(entry.second.text.value);
}

// A null name is turned away before the string_view is built, since that would read through it.
// The std::less<> of the map lets the view be compared without making a std::string. The pointer
// stays good while other records are added, as map nodes do not move; the public operations use it
// under m_lock.
ZEKParamTable::Record* ZEKParamTable::find(const char* name) {
    if (name == nullptr) return nullptr;
    auto it = m_records.find(std::string_view(name));
    return it == m_records.end() ? nullptr : &it->second;
}

// Puts a whole new record under the name, so a repeated name replaces the earlier record rather
// than merging with it. The value group means nothing until the calling add_ method fills the one
// for its kind. The map copies the key, but record.name keeps the caller's pointer, which must
// therefore outlive the table.
ZEKParamTable::Record& ZEKParamTable::insert(const char* name, const char* description, int32_t kind) {
    Record record{};
    record.name = name;
    record.description = description;
    record.kind = kind;
    return m_records.insert_or_assign(std::string(name), record).first->second;
}

// Both bounds are themselves allowed values, as SetOptionValue compares with <=. The starting
// value is stored without a range test, so the caller must pass one inside the bounds.
void ZEKParamTable::add_integer(const char* name, const char* description, int32_t min, int32_t max,
                                int32_t value) {
    Record& r = insert(name, description, ZEK_OPTION_INTEGER);
    r.integer.min = min;
    r.integer.max = max;
    r.integer.value = value;
}

void ZEKParamTable::add_real(const char* name, const char* description, double min, double max, double value) {
    Record& r = insert(name, description, ZEK_OPTION_REAL);
    r.real.min = min;
    r.real.max = max;
    r.real.value = value;
}

void ZEKParamTable::add_text(const char* name, const char* description, const char* allowed, const char* value) {
    char* copy = ZEKServices::DuplicateString(value);
    if (copy == nullptr) throw std::bad_alloc();
    // The record is made first: when that fails the copy is given back and
    // an existing record keeps its text.
    Record* existing = find(name);
    // Must be read before insert, which overwrites the record and with it the table's pointer to
    // the old text. An earlier record of another kind gives null here, because its number must not
    // be taken for a pointer.
    char* old = existing != nullptr && existing->kind == ZEK_OPTION_TEXT ? existing->text.value : nullptr;
    Record* r = nullptr;
    try {
        r = &insert(name, description, ZEK_OPTION_TEXT);
    } catch (...) {
        ZEKServices::FreeString(copy);
        throw;
    }
    // The record was replaced by insert and does not hold its text yet; the copy has to be stored
    // before anything reads or destroys the table.
    ZEKServices::FreeString(old);
    r->text.value = copy;
    r->text.allowed = allowed;
}

int32_t ZEKParamTable::GetOptionCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int32_t>(m_records.size());
}

int32_t ZEKParamTable::GetOptionNames(char** names) {
    if (names == nullptr) return ZEK_FAILURE;
    std::lock_guard<std::mutex> lock(m_lock);
    // The caller's array needs GetOptionCount() places. The count cannot change between the two
    // calls, because options are added during construction only.
    int k = 0;
    for (const auto& entry : m_records) names[k++] = ZEKServices::DuplicateString(entry.second.name);
    return ZEK_OK;
}

int32_t ZEKParamTable::GetOptionInfo(const char* name, ZEKOptionInfo* info) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The name is looked up before `info` is tested, so an unknown name with a null `info` gives
    // ZEK_UNKNOWN_OPTION and not ZEK_FAILURE.
    const Record* r = find(name);
    if (r == nullptr) return ZEK_UNKNOWN_OPTION;
    if (info == nullptr) return ZEK_FAILURE;
    info->name = ZEKServices::DuplicateString(r->name);
    info->description = ZEKServices::DuplicateString(r->description);
    info->kind = r->kind;
    switch (r->kind) {
        case ZEK_OPTION_INTEGER:
            info->integer.min = r->integer.min;
            info->integer.max = r->integer.max;
            info->integer.value = r->integer.value;
            break;
        case ZEK_OPTION_REAL:
            info->real.min = r->real.min;
            info->real.max = r->real.max;
            info->real.value = r->real.value;
            break;
        // Text is the one kind left that the add_ methods create.
        default:
            info->text.value = ZEKServices::DuplicateString(r->text.value);
            info->text.allowed = ZEKServices::DuplicateString(r->text.allowed);
            break;
    }
    return ZEK_OK;
}

int32_t ZEKParamTable::GetOptionValue(const char* name, int32_t* kind, ZEKOptionValue* value) {
    std::lock_guard<std::mutex> lock(m_lock);
    const Record* r = find(name);
    if (r == nullptr) return ZEK_UNKNOWN_OPTION;
    // Stored even when `value` is null, so a caller can ask for the kind alone or, with both
    // outputs null, just test whether the name exists.
    if (kind != nullptr) *kind = r->kind;
    if (value != nullptr) {
        switch (r->kind) {
            case ZEK_OPTION_INTEGER: value->i = r->integer.value; break;
            case ZEK_OPTION_REAL: value->d = r->real.value; break;
            // A copy is needed because another thread's SetOptionValue may free the table's own
            // text as soon as the lock is dropped. The receiver frees the copy, as read_switch
            // does.
            default: value->s = ZEKServices::DuplicateString(r->text.value); break;
        }
    }
    return ZEK_OK;
}

int32_t ZEKParamTable::SetOptionValue(const char* name, int32_t kind, ZEKOptionValue value) {
    std::lock_guard<std::mutex> lock(m_lock);
    Record* r = find(name);
    if (r == nullptr) return ZEK_UNKNOWN_OPTION;
    // The cell is read only by the kind the caller says it holds: reading an
    // integer as a text pointer (or as a double) would crash or store noise.
    if (kind != r->kind) return ZEK_OPTION_WRONG_KIND;
    switch (r->kind) {
        case ZEK_OPTION_INTEGER:
            // Both ends are accepted: PivotSearch, with bounds 1 and 10000000, takes 1 and refuses
            // 0.
            if (!(r->integer.min <= value.i && value.i <= r->integer.max)) return ZEK_OPTION_OUT_OF_RANGE;
            r->integer.value = value.i;
            return ZEK_OK;
        case ZEK_OPTION_REAL:
            // Written so that a NaN fails both comparisons.
            if (!(r->real.min <= value.d && value.d <= r->real.max)) return ZEK_OPTION_OUT_OF_RANGE;
            r->real.value = value.d;
            return ZEK_OK;
        default: {
            const int32_t check = ZEKServices::CheckValidStringOption(r->text.allowed, value.s);
            if (check != 0) return check;
            // The new text is copied before the old one is freed, so running out of memory leaves
            // the option with its former value.
            char* copy = ZEKServices::DuplicateString(value.s);
            if (copy == nullptr) return ZEK_FAILURE;
            ZEKServices::FreeString(r->text.value);
            r->text.value = copy;
            return ZEK_OK;
        }
    }
}

// These defaults equal the initial members of OptionCache, so an LA system without a source works
// with the same values; change both together. The names must also match the strings in
// read_options exactly, since a name that is not found there silently keeps the cached value.
void add_plugin_options(ZEKParamTable& table) {
    static const char* const kYesNo = "Yes;No;";
    table.add_integer("PrintLevel", "Level of detail to print", 0, 5, 0);
    table.add_text("ScaleMatrix", "Scale matrix using WT83", kYesNo, "No");
    table.add_text("UseTranspose", "Use matrix transpose for factorization", kYesNo, "No");
    table.add_text("Triangularization", "Preorder matrix to block upper triangular form", kYesNo, "Yes");
    table.add_integer("PivotSearch", "Maximum number of columns during a pivot search", 1, 10000000, 4);
    table.add_text("PreferDiagonalPivots", "Prefer on-diagonal pivots for roughly symmetric matrices", kYesNo,
                   "No");
    table.add_integer("FullFactor", "Block size for numerical factorization of dense blocks", 1, 1000, 32);
    table.add_integer("MaxIterRefinements", "Maximum number of steps of iterative refinement", 0, 20, 0);
    table.add_real("PivotTolerance", "Tolerance for partial pivoting test", 0.0, 1.0, 0.1);
    table.add_real("FrontalAmalgamation", "Control how much frontal matrix can grow due to amalgamation", 1.0,
                   3.0, 2.0);
    table.add_real("InitialFactor", "Amount of workspace at start as multiple of nnz", 2.0, 100.0, 5.0);
    table.add_real("GrowthFactor", "Amount to resize workspace as multiple of nnz", 0.0, 5.0, 1.0);
    table.add_integer("RePivot", "YB62 Re-pivoting frequency", 0, 10000, 0);
}

namespace {

// The kind is checked before value.i is read, because the cell may hold a double or a text pointer
// instead. On a failure or another kind `target` keeps its value.
void read_integer(ZEKNumericSolverComponent* source, const char* name, int32_t& target) {
    int32_t kind = -1;
    ZEKOptionValue value{};
    if (source->GetOptionValue(name, &kind, &value) == ZEK_OK && kind == ZEK_OPTION_INTEGER) target = value.i;
}

void read_real(ZEKNumericSolverComponent* source, const char* name, double& target) {
    int32_t kind = -1;
    ZEKOptionValue value{};
    if (source->GetOptionValue(name, &kind, &value) == ZEK_OK && kind == ZEK_OPTION_REAL) target = value.d;
}

// Compares three characters in lower case and then requires the end of the text. A shorter text
// stops at its own terminator: "Ye" differs at index 2, so text[3] is not read. "YES" passes, "yes
// " fails on the trailing blank, and null counts as no.
bool is_yes(const char* text) {
    if (text == nullptr) return false;
    const char* yes = "yes";
    for (int k = 0; k < 3; ++k) {
        char c = text[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != yes[k]) return false;
    }
    return text[3] == '\0';
}

// The text received is a copy that this function must free, which it does once the answer has been
// taken. The early return frees nothing, since value.s holds no text to release there.
void read_switch(ZEKNumericSolverComponent* source, const char* name, bool& target) {
    int32_t kind = -1;
    ZEKOptionValue value{};
    if (source->GetOptionValue(name, &kind, &value) != ZEK_OK || kind != ZEK_OPTION_TEXT) return;
    target = is_yes(value.s);
    ZEKServices::FreeString(value.s);
}

}  // namespace

void read_options(ZEKNumericSolverComponent* source, OptionCache& cache, int32_t* keep, double* cntl,
                  int32_t* icntl) {
    // Without a source the cache is used as it stands, and the controls below are still set from
    // it.
    if (source != nullptr) {
        read_integer(source, "PrintLevel", cache.PrintLevel);
        read_integer(source, "RePivot", cache.RePivot);
        read_switch(source, "ScaleMatrix", cache.ScaleMatrix);
        read_switch(source, "Triangularization", cache.Triangularization);
        read_integer(source, "PivotSearch", cache.PivotSearch);
        read_switch(source, "PreferDiagonalPivots", cache.PreferDiagonalPivots);
        read_integer(source, "FullFactor", cache.FullFactor);
        read_integer(source, "MaxIterRefinements", cache.MaxIterRefinements);
        read_real(source, "PivotTolerance", cache.PivotTolerance);
        read_real(source, "FrontalAmalgamation", cache.FrontalAmalgamation);
        read_real(source, "InitialFactor", cache.InitialFactor);
        read_real(source, "GrowthFactor", cache.GrowthFactor);
        read_switch(source, "UseTranspose", cache.UseTranspose);
    }
    // Must come before the assignments below, since it would otherwise put the defaults back over
    // them. Controls not assigned here keep what YB62ID gave them.
    YB62ID(keep, cntl, icntl);
    yb62::IVec ICNTL(icntl, YB62_ICNTL_SIZE);
    yb62::RVec CNTL(cntl, YB62_CNTL_SIZE);
    ICNTL(1) = kCapturedUnit;
    ICNTL(2) = kCapturedUnit;
    // RePivot, ScaleMatrix, UseTranspose, InitialFactor and GrowthFactor have no control here;
    // they are handed on through the cache alone.
    ICNTL(3) = cache.PrintLevel;
    ICNTL(4) = cache.Triangularization ? 1 : 0;
    ICNTL(5) = cache.PivotSearch;
    ICNTL(6) = cache.PreferDiagonalPivots ? 1 : 0;
    ICNTL(7) = cache.FullFactor;
    ICNTL(8) = cache.MaxIterRefinements;
    CNTL(1) = cache.PivotTolerance;
    CNTL(2) = cache.FrontalAmalgamation;
}
