// Fuzz target: the option operations of the plug-in.
//
// A sequence of GetOptionCount, GetOptionNames, GetOptionInfo,
// GetOptionValue and SetOptionValue calls, on the factory's component or on
// an LA system's own component, with names (real, altered, arbitrary or
// null), kinds and values (integers, reals with the IEEE specials, texts
// from the input or null) chosen by the input; then an LA system is made
// and factorizes a small matrix with the options as set.  Checked: result
// codes are documented ones, a refused SetOptionValue leaves the value as
// it was, an accepted one reads back, every text handed out is freed (a
// leak is a finding under LeakSanitizer), and no capture file stays behind.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_plugin.h"

using namespace yb62::fuzz;

namespace {

// Frees the texts of an option record of the given kind.
void free_info(ZEKOptionInfo& info) {
    ZEKServices::FreeString(info.name);
    ZEKServices::FreeString(info.description);
    if (info.kind == ZEK_OPTION_TEXT) {
        ZEKServices::FreeString(info.text.value);
        ZEKServices::FreeString(info.text.allowed);
    }
}

// Reads an option's kind and value; texts are copied into `text` and freed.
bool read_option(ZEKNumericSolverComponent* c, const char* name, int32_t& kind, ZEKOptionValue& value,
                 std::string& text) {
    kind = -1;
    value = ZEKOptionValue{};
    if (c->GetOptionValue(name, &kind, &value) != ZEK_OK) return false;
    if (kind == ZEK_OPTION_TEXT) {
        FUZZ_CHECK(value.s != nullptr, "text option read back as null");
        text = value.s;
        ZEKServices::FreeString(value.s);
    }
    return true;
}

void exercise(ZEKNumericSolverComponent* c, Bytes& in) {
    std::string name_store, value_store;
    const int32_t count = c->GetOptionCount();
    FUZZ_CHECK(count == kOptionCount, "option count");
    switch (in.byte() % 5) {
        case 0: {
            std::vector<char*> names(static_cast<std::size_t>(count), nullptr);
            FUZZ_CHECK(c->GetOptionNames(names.data()) == ZEK_OK, "GetOptionNames failed");
            for (char* name : names) {
                FUZZ_CHECK(name != nullptr, "GetOptionNames left a null name");
                ZEKServices::FreeString(name);
            }
            break;
        }
        case 1: {
            const char* name = read_name(in, name_store);
            ZEKOptionInfo info{};
            const int32_t r = c->GetOptionInfo(name, in.byte() < 250 ? &info : nullptr);
            FUZZ_CHECK(r == ZEK_OK || r == ZEK_UNKNOWN_OPTION || r == ZEK_FAILURE, "GetOptionInfo code");
            if (r == ZEK_OK) {
                FUZZ_CHECK(info.name != nullptr && std::strcmp(info.name, name) == 0, "GetOptionInfo name");
                FUZZ_CHECK(info.kind >= 0 && info.kind <= 2, "GetOptionInfo kind");
                if (info.kind == ZEK_OPTION_INTEGER)
                    FUZZ_CHECK(info.integer.min <= info.integer.value && info.integer.value <= info.integer.max,
                               "integer option outside its bounds");
                if (info.kind == ZEK_OPTION_REAL)
                    FUZZ_CHECK(info.real.min <= info.real.value && info.real.value <= info.real.max,
                               "real option outside its bounds");
                free_info(info);
            }
            break;
        }
        case 2: {
            const char* name = read_name(in, name_store);
            int32_t kind = -1;
            ZEKOptionValue value{};
            const int32_t r = c->GetOptionValue(name, in.flag() ? &kind : nullptr, &value);
            FUZZ_CHECK(r == ZEK_OK || r == ZEK_UNKNOWN_OPTION, "GetOptionValue code");
            // Without the kind the caller cannot know it got a text; the
            // names are known here, so free by the kind read again.
            if (r == ZEK_OK) {
                int32_t real_kind = -1;
                ZEKOptionValue again{};
                c->GetOptionValue(name, &real_kind, &again);
                if (real_kind == ZEK_OPTION_TEXT) {
                    ZEKServices::FreeString(value.s);
                    ZEKServices::FreeString(again.s);
                }
            }
            break;
        }
        default: {
            const char* name = read_name(in, name_store);
            const int32_t kind = in.int_in(-1, 3);
            const int32_t value_kind = in.int_in(0, 2);
            const ZEKOptionValue value = read_value(in, value_kind, value_store);
            int32_t kind_before = -1, kind_after = -1;
            ZEKOptionValue before{}, after{};
            std::string text_before, text_after;
            const bool known = name != nullptr && read_option(c, name, kind_before, before, text_before);
            // A cell said to hold a text is read as a text pointer: say so only
            // of cells that hold one.
            if (known && kind == ZEK_OPTION_TEXT && kind_before == ZEK_OPTION_TEXT && value_kind != ZEK_OPTION_TEXT)
                break;
            const int32_t r = c->SetOptionValue(name, kind, value);
            if (!known) {
                FUZZ_CHECK(r == ZEK_UNKNOWN_OPTION, "SetOptionValue on an unknown name");
                break;
            }
            FUZZ_CHECK(read_option(c, name, kind_after, after, text_after), "option vanished");
            FUZZ_CHECK(kind_after == kind_before, "SetOptionValue changed the kind");
            if (kind != kind_before) FUZZ_CHECK(r == ZEK_OPTION_WRONG_KIND, "a wrong kind was not refused");
            if (r != ZEK_OK) {
                FUZZ_CHECK(r == ZEK_OPTION_OUT_OF_RANGE || r == ZEKServices::kInvalidStringOption ||
                               r == ZEK_OPTION_WRONG_KIND,
                           "SetOptionValue refusal code");
                if (kind_before == ZEK_OPTION_INTEGER) FUZZ_CHECK(after.i == before.i, "refused value changed");
                if (kind_before == ZEK_OPTION_REAL)
                    // Bit for bit: a refused NaN must leave the old NaN.
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    FUZZ_CHECK(std::memcmp(&after.d, &before.d, sizeof(double)) == 0, "refused value changed");
                if (kind_before == ZEK_OPTION_TEXT) FUZZ_CHECK(text_after == text_before, "refused text changed");
            } else {
                if (kind_before == ZEK_OPTION_INTEGER) FUZZ_CHECK(after.i == value.i, "accepted value not kept");
                if (kind_before == ZEK_OPTION_REAL) FUZZ_CHECK(after.d == value.d, "accepted value not kept");
                if (kind_before == ZEK_OPTION_TEXT)
                    FUZZ_CHECK(value.s != nullptr && text_after == value.s, "accepted text not kept");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    private_tmpdir();
    Bytes in(data, size);
    ZEKNumericLASystemFactory* factory = nullptr;
    ZEKNumericSolverComponent* options = factory_options(factory);

    const int steps = in.int_in(1, 24);
    for (int s = 0; s < steps && !in.empty(); ++s) exercise(options, in);

    // An LA system reads the options as set and factorizes a small matrix;
    // its own component answers the option operations too.
    CheckingHandler handler;
    const std::int32_t rows[] = {1, 2, 3, 1, 3}, cols[] = {1, 2, 3, 3, 1};
    const double values[] = {4.0, 5.0, 6.0, 1.0, 2.0};
    ZEKNumericLASystem* system = nullptr;
    // Bounds keep InitialFactor at 100 at most: the workspace stays small.
    const int32_t created = factory->CreateLASystem(3, 0, 5, rows, cols, &handler, &system);
    FUZZ_CHECK(created == ZEK_OK && system != nullptr, "CreateLASystem failed on a small matrix");
    const int32_t r = system->Factorize(values);
    FUZZ_CHECK(r == 0 || r == 3 || r == 15 || r == -15, "Factorize code");
    void* own = nullptr;
    FUZZ_CHECK(system->QueryInterface(IID_ZEKNumericSolverComponent, &own) == ZEK_OK, "no LA-system component");
    auto* own_options = static_cast<ZEKNumericSolverComponent*>(own);
    const int more = in.int_in(0, 6);
    for (int s = 0; s < more && !in.empty(); ++s) exercise(own_options, in);
    own_options->Release();
    FUZZ_CHECK(system->Release() == 0, "LA system not released");
    options->Release();
    FUZZ_CHECK(factory->Release() == 0, "factory not released");
    FUZZ_CHECK(files_left() == 0, "a file stayed in the temporary directory");
    return 0;
}
