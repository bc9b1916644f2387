// Message formatting for the framework's handler, and the relay of the
// package's captured output.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "plugin/host_interfaces.h"

#if defined(__GNUC__)
#define ZEK_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define ZEK_PRINTF_FORMAT(f, a)
#endif

// Formats printf-style texts into a buffer that grows in steps of 512
// characters and never shrinks, and delivers each text to the handler with
// WriteMessage followed by EndMessage.  A null handler discards everything.
class ZEKFormattingMessagesHandler {
public:
    static constexpr int32_t kGrowthStep = 512;

    // Throws std::bad_alloc when the first buffer cannot be had.
    explicit ZEKFormattingMessagesHandler(ZEKMessageHandler* handler);
    ZEKFormattingMessagesHandler(const ZEKFormattingMessagesHandler&) = delete;
    ZEKFormattingMessagesHandler& operator=(const ZEKFormattingMessagesHandler&) = delete;
    ~ZEKFormattingMessagesHandler();

    // Formats and delivers one message.
    void Printf(const char* format, ...) ZEK_PRINTF_FORMAT(2, 3);
    // As Printf, unless `level` exceeds the threshold (9999).
    void PrintfAtLevel(int32_t level, const char* format, ...) ZEK_PRINTF_FORMAT(3, 4);

    // Characters the buffer holds before its terminator.
    int32_t capacity() const { return m_capacity; }

private:
    void format_and_deliver(const char* format, va_list args);

    ZEKMessageHandler* m_handler;
    char* m_buffer;
    int32_t m_capacity;
    int32_t m_threshold;
};

// Longest piece of a captured line delivered in one message.
inline constexpr int kRelayPieceLength = 511;

// Delivers the package's output captured in `file_name`: every line (in
// pieces of at most 511 characters, a longer line arriving in several) is
// sent verbatim through `formatter`, newline included.  Then the file is
// closed, the output unit ICNTL(1) closed and the file deleted.  When the
// file cannot be opened for reading nothing happens (the unit stays open,
// the file stays).  `icntl` is the package's ICNTL(20).
void relay_output(ZEKFormattingMessagesHandler& formatter, const char* file_name, const int32_t* icntl);
