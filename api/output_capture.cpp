/*
 * Redirects the package's output unit to a temporary file and reads it back as lines. The
 * constructor takes the lock before it picks a name and opens the unit; finish() closes the unit
 * before reading, so that buffered text is in the file. The destructor cleans up when finish() was
 * not reached, for example after an exception, and drops the text. m_lock is released after the
 * destructor's body, so no other capture can open the unit while this one still has it.
 */
#include "api/output_capture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "output/output_units.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace yb62::api {
namespace {

std::mutex& capture_mutex() {
    static std::mutex m;
    return m;
}

// A fresh, unused name in the temporary directory.
std::string temporary_name() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
#if defined(_WIN32)
    const long pid = static_cast<long>(_getpid());
#else
    const long pid = static_cast<long>(::getpid());
#endif
    static unsigned long counter = 0;  // guarded by capture_mutex()
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path p =
            dir / ("yb62api." + std::to_string(pid) + "." + std::to_string(++counter) + ".txt");
        if (!std::filesystem::exists(p, ec)) return p.string();
    }
    return {};
}

}  // namespace

OutputCapture::OutputCapture(bool active, int32_t* icntl) : m_icntl(icntl) {
    // Set first, so that each early return below leaves printing off.
    icntl[0] = icntl[1] = -1;
    if (!active) return;
    m_lock = std::unique_lock<std::mutex>(capture_mutex());
    m_path = temporary_name();
    if (m_path.empty()) return;
    int unit_controls[2] = {kCaptureUnit, kCaptureUnit};
    int status = 0;
    open_output_unit(unit_controls, m_path.c_str(), static_cast<int>(m_path.size()), &status);
    if (status != 0) return;
    m_open = true;
    icntl[0] = icntl[1] = kCaptureUnit;
}

void OutputCapture::finish(std::vector<std::string>& lines) {
    // Makes a call without an open capture, or a second call, harmless.
    if (!m_open) return;
    int unit_controls[2] = {kCaptureUnit, kCaptureUnit};
    close_output_unit(unit_controls);
    m_open = false;
    {
        std::ifstream in(m_path);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    std::remove(m_path.c_str());
    m_icntl[0] = m_icntl[1] = -1;
}

OutputCapture::~OutputCapture() {
    if (m_open) {
        int unit_controls[2] = {kCaptureUnit, kCaptureUnit};
        close_output_unit(unit_controls);
        std::remove(m_path.c_str());
    }
    m_icntl[0] = m_icntl[1] = -1;
}

}  // namespace yb62::api
