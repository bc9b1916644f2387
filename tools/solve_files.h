// Output files of yb62-solve.  Every file is written under a temporary name
// in its own folder and renamed over the requested name only when it is
// complete, so an existing file is never half-overwritten and a symbolic
// link at the name is replaced, not followed.  The paths are checked before
// any work starts.
#pragma once

#include <cstdio>
#include <string>

namespace yb62::solve {

// Checks that `path` can be written: its folder exists, is a folder and
// accepts new files, and the name itself is not a folder.  False with a
// one-line `error` otherwise.
bool check_output_path(const std::string& path, std::string& error);

// A file being written.  Nothing appears at the final name before commit();
// destroying an uncommitted file removes its temporary.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Creates the temporary beside `path`.  False with `error` set.
    bool open(const std::string& path, std::string& error);
    std::FILE* stream() const { return file_; }
    // Flushes, syncs and closes the temporary, then renames it to the final
    // name.  False with `error` set when any write failed.
    bool commit(std::string& error);

private:
    void discard();
    std::string path_, temporary_;
    std::FILE* file_ = nullptr;
};

// Writes `v` as a Matrix Market array ("%%MatrixMarket matrix array real
// general", one value per line in 17 significant digits) through an AtomicFile.
bool write_vector_file(const std::string& path, const double* v, std::size_t count, std::string& error);

// Writes standard output's pending text and reports whether every write to
// it succeeded (a full disk, a closed pipe, /dev/full).
bool flush_standard_output();

}  // namespace yb62::solve
