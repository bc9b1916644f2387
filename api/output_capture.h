// Capture of the package's printing for a message handler.
//
// The package prints on numbered output units.  While a handler is set, a
// capture connects one unit to a temporary file around each package call
// and hands the lines over afterwards; without a handler the units are
// negative and nothing is printed anywhere.  The table of connected units
// is shared by the process, so capturing calls are serialised by a lock
// held for the duration of the call.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace yb62::api {

// The unit the interfaces capture on.
inline constexpr int kCaptureUnit = 62;

class OutputCapture {
public:
    // Connects kCaptureUnit to a new temporary file when `active`; sets
    // ICNTL(1) and ICNTL(2) to that unit, or to -1 when not capturing (or
    // when no temporary file can be made).
    OutputCapture(bool active, int32_t* icntl);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    // Closes the unit and appends the printed lines to `lines`.
    void finish(std::vector<std::string>& lines);

private:
    std::unique_lock<std::mutex> m_lock;
    std::string m_path;
    int32_t* m_icntl;
    bool m_open = false;
};

}  // namespace yb62::api
