// Fixed-layout text lines: see line_format.h.
#include "output/line_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace yb62 {

// Copies only the part that still fits, so len_ never passes kCapacity and the terminator always
// has the extra last byte of buf_. With len_ at 998, a five-character text keeps its first two
// characters.
Line& Line::text(std::string_view s) {
    std::size_t room = static_cast<std::size_t>(kCapacity - len_);
    std::size_t n = s.size() < room ? s.size() : room;
    if (n > 0) std::memcpy(buf_ + len_, s.data(), n);  // an empty view may have a null data()
    len_ += static_cast<int>(n);
    buf_[len_] = '\0';
    return *this;
}

Line& Line::blanks(int count) { return repeat(' ', count); }

// A zero or negative count adds nothing, and a full line ends the loop early.
Line& Line::repeat(char c, int count) {
    while (count-- > 0 && len_ < kCapacity) buf_[len_++] = c;
    buf_[len_] = '\0';
    return *this;
}

Line& Line::int_field(long long value, int width) {
    char digits[32];
    int n = std::snprintf(digits, sizeof digits, "%lld", value);
    if (n < width) blanks(width - n);
    return text(std::string_view(digits, static_cast<std::size_t>(n)));
}

int format_exponent_form(double value, char* out) {
    if (std::isnan(value)) {
        std::memcpy(out, "NaN", 4);
        return 3;
    }
    if (std::isinf(value)) {
        const char* s = value < 0 ? "-Infinity" : "Infinity";
        std::size_t n = std::strlen(s);
        std::memcpy(out, s, n + 1);
        return static_cast<int>(n);
    }
    int n = 0;
    // Negative zero passes signbit but is printed without a sign.
    if (std::signbit(value) && value != 0.0) out[n++] = '-';
    double a = std::fabs(value);
    char digits[4] = {'0', '0', '0', '0'};
    int exponent = 0;
    if (a != 0.0) {
        // %.3e rounds to four significant digits: d.ddde+xx -> 0.dddd, exponent xx+1.
        char tmp[32];
        // Rounding happens here, so a carry is already in the exponent: 9999.6 gives 1.000e+04,
        // which becomes 0.1000E+05. The fixed offsets below rely on a being finite and
        // non-negative.
        std::snprintf(tmp, sizeof tmp, "%.3e", a);
        digits[0] = tmp[0];
        digits[1] = tmp[2];
        digits[2] = tmp[3];
        digits[3] = tmp[4];
        exponent = std::atoi(tmp + 6) + 1;
    }
    out[n++] = '0';
    out[n++] = '.';
    for (char d : digits) out[n++] = d;
    int e = exponent < 0 ? -exponent : exponent;
    // Both branches write four characters, so a finite result takes 10, or 11 with a minus sign,
    // which is real_field's default width.
    if (e <= 99) {
        out[n++] = 'E';
        out[n++] = exponent < 0 ? '-' : '+';
        out[n++] = static_cast<char>('0' + e / 10);
        out[n++] = static_cast<char>('0' + e % 10);
    } else {
        out[n++] = exponent < 0 ? '-' : '+';
        out[n++] = static_cast<char>('0' + e / 100);
        out[n++] = static_cast<char>('0' + (e / 10) % 10);
        out[n++] = static_cast<char>('0' + e % 10);
    }
    out[n] = '\0';
    return n;
}

Line& Line::real_field(double value, int width) {
    char s[32];
    int n = format_exponent_form(value, s);
    // NaN and the infinities are padded like numbers; a result wider than the field is not cut to
    // it.
    if (n < width) blanks(width - n);
    return text(std::string_view(s, static_cast<std::size_t>(n)));
}

}  // namespace yb62
