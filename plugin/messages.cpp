// Message formatting and relay: see messages.h.
#include "plugin/messages.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "output/output_units.h"

ZEKFormattingMessagesHandler::ZEKFormattingMessagesHandler(ZEKMessageHandler* handler)
    : m_handler(handler), m_buffer(new char[kGrowthStep + 1]), m_capacity(kGrowthStep), m_threshold(9999) {
    m_buffer[0] = '\0';
}

ZEKFormattingMessagesHandler::~ZEKFormattingMessagesHandler() { delete[] m_buffer; }

// Formats into the buffer, growing it by 512 characters at a time until the
// whole text fits (a text of exactly the capacity fits, its terminator
// taking the extra place), then delivers it.  When a larger buffer cannot be
// had the text is delivered cut to the present capacity; a formatting error
// delivers nothing.
void ZEKFormattingMessagesHandler::format_and_deliver(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(m_buffer, static_cast<std::size_t>(m_capacity) + 1, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (length > m_capacity) {
        int64_t capacity = m_capacity;
        while (capacity < length) capacity += kGrowthStep;
        char* larger = capacity < INT32_MAX ? new (std::nothrow) char[capacity + 1] : nullptr;
        if (larger != nullptr) {
            delete[] m_buffer;
            m_buffer = larger;
            m_capacity = static_cast<int32_t>(capacity);
            std::vsnprintf(m_buffer, static_cast<std::size_t>(m_capacity) + 1, format, again);
        }
    }
    va_end(again);
    m_buffer[length < m_capacity ? length : m_capacity] = '\0';
    if (m_handler == nullptr) return;
    m_handler->WriteMessage(m_buffer);
    m_handler->EndMessage();
}

void ZEKFormattingMessagesHandler::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_and_deliver(format, args);
    va_end(args);
}

void ZEKFormattingMessagesHandler::PrintfAtLevel(int32_t level, const char* format, ...) {
    if (level > m_threshold) return;
    va_list args;
    va_start(args, format);
    format_and_deliver(format, args);
    va_end(args);
}

void relay_output(ZEKFormattingMessagesHandler& formatter, const char* file_name, const int32_t* icntl) {
    if (file_name == nullptr) return;
    // When the unit could not be opened on the file, whatever stands at the
    // name is not this call's output: it is neither read nor removed.
    if (!yb62::output_unit_connected(icntl[0])) return;
    std::FILE* file = std::fopen(file_name, "r");
    if (file == nullptr) return;
    char piece[kRelayPieceLength + 1];
    while (std::fgets(piece, sizeof piece, file) != nullptr) formatter.Printf("%s", piece);
    std::fclose(file);
    yb62::close_output_unit(icntl);
    std::remove(file_name);
}
