// The services stand-in's text functions, the same on every platform: see
// zek_services.h.  The temporary files and the version live in the
// platform's own file (zek_services.cpp, zek_services_windows.cpp).
#include <cstdlib>
#include <cstring>

#include "platform/zek_services.h"

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the `length` characters at `entry` equal `value` (all of it),
// ignoring ASCII case.
bool equals_ignoring_case(const char* entry, std::size_t length, const char* value) {
    for (std::size_t k = 0; k < length; ++k) {
        if (value[k] == '\0' || ascii_lower(entry[k]) != ascii_lower(value[k])) return false;
    }
    return value[length] == '\0';
}

}  // namespace

char* ZEKServices::DuplicateString(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

void ZEKServices::FreeString(char* text) { std::free(text); }

int32_t ZEKServices::CheckValidStringOption(const char* allowed, const char* value) {
    if (allowed == nullptr || value == nullptr) return kInvalidStringOption;
    const char* entry = allowed;
    while (*entry != '\0') {
        const char* end = std::strchr(entry, ';');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        if (equals_ignoring_case(entry, length, value)) return 0;
        if (end == nullptr) break;
        entry = end + 1;
    }
    return kInvalidStringOption;
}
