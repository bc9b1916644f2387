// Numbered output units: see output_units.h.
//
// The table of connections is the only state here; it is part of the output
// facility, not of the numerical package, and has room for a fixed number of
// simultaneously connected units.  Each thread has its own table: a unit
// connected on one thread prints there only, so that callers on different
// threads can capture the same unit number each in its own file without
// touching each other's connections.
#include "output/output_units.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include "output/private_file_windows.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace yb62 {
namespace {

struct Connection {
    int unit = -1;
    std::FILE* file = nullptr;
};

constexpr int kMaxConnections = 32;
thread_local Connection t_connections[kMaxConnections];

// Opens `path` for writing as a new, empty file.  On POSIX systems whatever
// stands at the name (a leftover of an interrupted call, a hard or symbolic
// link, a named pipe) is removed first and the file is then created
// exclusively, readable by its owner only, so that nothing planted in a
// shared temporary directory is written through, read back or waited on.
std::FILE* open_for_replace(const char* path) {
#if defined(_WIN32)
    // The same on Windows: remove what stands at the name (a link is
    // removed, not followed), then create the file exclusively for the
    // owner alone.
    ::DeleteFileA(path);
    HANDLE handle = yb62::windows::create_private_file(path, GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "w");
    if (f == nullptr) ::_close(fd);
    return f;
#else
    ::unlink(path);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    if (f == nullptr) ::close(fd);
    return f;
#endif
}

Connection* find_connection(int unit) {
    for (Connection& c : t_connections)
        if (c.file != nullptr && c.unit == unit) return &c;
    return nullptr;
}

std::FILE* stream_for(int unit) {
    if (unit < 0) return nullptr;
    if (Connection* c = find_connection(unit)) return c->file;
    if (unit == 6) return stdout;
    if (unit == 0) return stderr;
    return nullptr;
}

}  // namespace

void write_line(int unit, std::string_view text) {
    std::FILE* f = stream_for(unit);
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

bool output_unit_connected(int unit) { return stream_for(unit) != nullptr; }

void open_output_unit(const int* icntl, const char* file_name, int name_length, int* status) {
    *status = 0;
    int unit = icntl[0];
    if (unit < 0 || unit == 0 || unit == 6 || file_name == nullptr || name_length <= 0) {
        *status = -1;
        return;
    }
    char path[4096];
    if (name_length >= static_cast<int>(sizeof path)) {
        *status = -1;
        return;
    }
    std::memcpy(path, file_name, static_cast<std::size_t>(name_length));
    path[name_length] = '\0';
    std::FILE* f = open_for_replace(path);
    if (f == nullptr) {
        *status = -1;
        return;
    }
    if (Connection* c = find_connection(unit)) {
        std::fclose(c->file);
        c->file = f;
        return;
    }
    for (Connection& c : t_connections) {
        if (c.file == nullptr) {
            c.unit = unit;
            c.file = f;
            return;
        }
    }
    std::fclose(f);
    *status = -1;
}

void close_output_unit(const int* icntl) {
    if (Connection* c = find_connection(icntl[0])) {
        std::fclose(c->file);
        c->file = nullptr;
        c->unit = -1;
    }
}

}  // namespace yb62
