// The framework's services library, as the plug-in sees it.
//
// ZEKServices is a class of static functions that the framework supplies in
// its services library; this is a stand-in with the same names, built as
// libzek_services.so.  All texts are null-terminated 8-bit strings.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define ZEK_SERVICES_API __declspec(dllexport)
#else
#define ZEK_SERVICES_API __attribute__((visibility("default")))
#endif

class ZEK_SERVICES_API ZEKServices {
public:
    // Refusal code of CheckValidStringOption (value not in the list, or a
    // null argument).
    static constexpr int32_t kInvalidStringOption = -12;
    // Length of the buffer GetDLLVersionNumber fills, terminator included.
    static constexpr int kVersionBufferLength = 32;

    // Returns a new copy of `text`, to be given back with FreeString; null
    // when `text` is null or no memory is left.
    static char* DuplicateString(const char* text);
    // Releases a copy made by DuplicateString; null is accepted.
    static void FreeString(char* text);
    // Checks `value` against `allowed`, a list of values each followed by
    // ';' ("Yes;No;").  A value is accepted when it equals one of the listed
    // values compared without regard to ASCII case ("yes", "YES" and "Yes"
    // all match "Yes"); blanks count as characters, so " Yes" is refused.
    // Returns 0 when accepted, kInvalidStringOption otherwise.
    static int32_t CheckValidStringOption(const char* allowed, const char* value);
    // Creates a new empty file, readable and writable by its owner only, in
    // the system's temporary directory ($TMPDIR when set, else /tmp), named
    // from `prefix` followed by six random characters, and stores its name
    // (a DuplicateString copy) in `name`.  The name is unique: the file is
    // created exclusively, so no other process can hold or redirect it.
    // Returns 0, or -1 with `name` null when no file could be created (a
    // prefix containing '/' is refused).  A null prefix counts as "".
    static int32_t CreateTemporaryFileName(char*& name, const char* prefix);
    // Gives back a name from CreateTemporaryFileName: removes the file if it
    // is still there, frees the name and sets `name` to null.  Returns 0, or
    // -1 when `name` is already null.
    static int32_t DeleteTemporaryFileName(char*& name);
    // Writes the version text of `library` into `buffer` (room for
    // kVersionBufferLength characters, always terminated) and returns
    // `buffer`; null when `buffer` is null.
    static char* GetDLLVersionNumber(const char* library, char* buffer);
};
