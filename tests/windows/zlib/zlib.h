// The Windows suite reads only uncompressed Matrix Market files, and Debian
// has no zlib for the cross compiler: this stands in for the few zlib calls
// of tools/matrix_market.cpp, which reach it only for a ".gz" file, and
// reports such a file as unreadable.
#pragma once

typedef struct yb62_no_gzip* gzFile;
#define Z_OK 0
#define Z_STREAM_END 1

inline gzFile gzopen(const char*, const char*) { return nullptr; }
inline int gzread(gzFile, void*, unsigned) { return -1; }
inline const char* gzerror(gzFile, int* errnum) {
    if (errnum != nullptr) *errnum = -1;
    return "compressed files are not read in the Windows build";
}
inline int gzclose(gzFile) { return 0; }
