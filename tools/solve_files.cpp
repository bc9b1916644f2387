// Output files of yb62-solve: see solve_files.h.
#include "tools/solve_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace yb62::solve {
namespace {

// The folder part of `path` ("." for a bare name) and the name part.
void split(const std::string& path, std::string& folder, std::string& name) {
    // "out/x.mtx" gives "out" and "x.mtx". A path ending in a slash gives an empty name, which
    // check_output_path refuses.
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        // For "/x" the part before the slash is empty, so the root folder is named explicitly.
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

std::string reason() { return std::strerror(errno); }

}  // namespace

bool check_output_path(const std::string& path, std::string& error) {
    std::string folder, name;
    split(path, folder, name);
    if (name.empty() || name == "." || name == "..") {
        error = path + ": not a file name";
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        error = path + ": folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = path + ": " + folder + " is not a folder";
        return false;
    }
    // Creating a name in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = path + ": cannot create files in " + folder + " (" + reason() + ")";
        return false;
    }
    // lstat does not follow a symbolic link, so a link to a folder passes; the rename in commit()
    // replaces the link itself. A name that does not exist yet passes too.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a folder";
        return false;
    }
    return true;
}

AtomicFile::~AtomicFile() { discard(); }

// May be called repeatedly: each part is skipped once its member is cleared, so after a successful
// commit() the destructor does nothing.
void AtomicFile::discard() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool AtomicFile::open(const std::string& path, std::string& error) {
    // Drops an unfinished earlier file when the object is reused.
    discard();
    std::string folder, name;
    split(path, folder, name);
    path_ = path;
    // For "out/x.mtx" this is "out/.x.mtx.XXXXXX". The temporary must share the target's folder
    // because rename does not work across file systems.
    std::string pattern = (folder == "/" ? "/" : folder + "/") + "." + name + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        error = path + ": cannot create a file in " + folder + " (" + reason() + ")";
        return false;
    }
    // From here on discard() has a file to remove.
    temporary_ = buffer.data();
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
        ::close(fd);
        error = path + ": cannot write (" + reason() + ")";
        discard();
        return false;
    }
    return true;
}

bool AtomicFile::commit(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": not open";
        return false;
    }
    // ferror catches earlier failed writes. The flush must precede fsync, which does not see text
    // still in the stdio buffer.
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    if (ok) ok = ::fsync(::fileno(file_)) == 0;
    // The reason is saved before fclose can change errno.
    std::string why = ok ? "" : reason();
    const bool closed = std::fclose(file_) == 0;
    // The stream is gone even if fclose failed, so discard() must not close it again.
    file_ = nullptr;
    if (ok && !closed) {
        ok = false;
        why = reason();
    }
    if (ok && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        ok = false;
        why = reason();
    }
    if (!ok) {
        error = path_ + ": write failed (" + why + "); the file is unchanged";
        discard();
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it keeps discard() from
    // unlinking it.
    temporary_.clear();
    return true;
}

bool write_vector_file(const std::string& path, const double* v, std::size_t count, std::string& error) {
    AtomicFile file;
    if (!file.open(path, error)) return false;
    std::fprintf(file.stream(), "%%%%MatrixMarket matrix array real general\n%zu 1\n", count);
    // Results of the single writes are not tested, because the stream remembers an error and
    // commit() reports it.
    for (std::size_t i = 0; i < count; ++i) std::fprintf(file.stream(), "%.17g\n", v[i]);
    return file.commit(error);
}

bool flush_standard_output() {
    // ferror also reports writes that failed earlier, when the last flush itself has nothing left
    // to do.
    const bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // A descriptor that cannot be written shows only at close for some
    // devices; fsync is not meaningful for pipes and terminals.
    return ok;
}

}  // namespace yb62::solve
