// Fixed-layout text lines for the package's printed output.
//
// Every message and listing line of the package is assembled from three kinds
// of item: literal text, integers right-aligned in a field of given width,
// and reals in the exponent form 0.ddddE+ee right-aligned in a field (an
// exponent of three digits takes the place of the letter E: 0.1000+100).
// A Line lives on the stack and never allocates; text beyond its capacity is
// dropped.
#pragma once

#include <cstddef>
#include <string_view>

namespace yb62 {

class Line {
public:
    static constexpr int kCapacity = 1000;

    Line& text(std::string_view s);
    // Integer right-aligned in `width` columns (wider values take the room they need).
    Line& int_field(long long value, int width = 12);
    // Real in the form [-]0.ddddE+ee, four digits after the point, right-aligned in `width`.
    Line& real_field(double value, int width = 11);
    Line& blanks(int count);
    // The character `c` repeated `count` times.
    Line& repeat(char c, int count);

    std::string_view view() const { return std::string_view(buf_, static_cast<std::size_t>(len_)); }
    int length() const { return len_; }
    void clear() { len_ = 0; }

private:
    char buf_[kCapacity + 1] = {};
    int len_ = 0;
};

// Formats `value` as the exponent form described above into `out` (no padding);
// returns the number of characters written.  `out` needs room for 16.
int format_exponent_form(double value, char* out);

}  // namespace yb62
