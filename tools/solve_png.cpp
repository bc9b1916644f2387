// Raster canvas and PNG output of yb62-solve: see solve_png.h.
#include "tools/solve_png.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdlib>

namespace yb62::solve {
namespace {

// 5 x 7 glyphs, one byte per row, the low five bits from left to right.
struct Glyph {
    // Lookup key. Letters are stored in upper case because glyph() folds its argument before
    // comparing.
    char c;
    // Top row first. Bit 0x10 is the leftmost pixel and 0x01 the rightmost, so 0x1F fills the row
    // and 0x10 sets only the left column.
    std::uint8_t rows[7];
};
// Searched from front to back, so the order is free, but an entry keyed by a lower-case letter
// would never match.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}}, {'*', {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}}, {';', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

// Returns null for a character without an entry, the space among them; text() then draws nothing
// but still advances.
const Glyph* glyph(char c) {
    // The cast to unsigned char comes first because toupper is undefined for negative values other
    // than EOF.
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kFont)
        if (g.c == u) return &g;
    return nullptr;
}

}  // namespace

// Takes six hex digits with or without a leading '#': "#FF8000" gives 255, 128, 0. Text without
// leading hex digits parses as 0, which is black.
Rgb rgb(const char* hex) {
    const unsigned long v = std::strtoul(hex + (hex[0] == '#' ? 1 : 0), nullptr, 16);
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Starts as a white canvas, three bytes per pixel. Width is widened before the multiplication so
// the byte count is not computed in int.
Raster::Raster(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 3, 255) {}

// Pixels outside the canvas are dropped here, so frame() and text() need no clipping of their own.
// Alpha must lie in 0..1 to keep the result within a byte.
void Raster::blend(int x, int y, Rgb c, double alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    const std::uint8_t v[3] = {c.r, c.g, c.b};
    // Black at alpha 0.25 over white gives 191.25, stored as 191.
    for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(p[k] * (1.0 - alpha) + v[k] * alpha));
}

// A pixel is covered when its centre lies inside; a rectangle thinner than
// a pixel still covers the pixel its middle falls in, so that a single entry
// of a large matrix stays visible.
void Raster::fill(double x0, double y0, double x1, double y1, Rgb colour, double alpha) {
    // The end index is exclusive: 2.4 to 5.6 becomes 2 and 6 and covers pixels 2 to 5. Rectangles
    // sharing an edge round it alike, so at normal widths they neither overlap nor leave a gap.
    int ix0 = static_cast<int>(std::lround(x0)), ix1 = static_cast<int>(std::lround(x1));
    int iy0 = static_cast<int>(std::lround(y0)), iy1 = static_cast<int>(std::lround(y1));
    // For 3.6 to 4.3 both edges round to 4; the middle 3.95 then selects pixel 3.
    if (ix1 <= ix0) ix0 = static_cast<int>(std::floor((x0 + x1) / 2)), ix1 = ix0 + 1;
    if (iy1 <= iy0) iy0 = static_cast<int>(std::floor((y0 + y1) / 2)), iy1 = iy0 + 1;
    // Clamping the limits keeps a rectangle far larger than the canvas from looping over pixels
    // blend() would reject.
    for (int y = std::max(0, iy0); y < std::min(height_, iy1); ++y)
        for (int x = std::max(0, ix0); x < std::min(width_, ix1); ++x) blend(x, y, colour, alpha);
}

// Draws a one-pixel outline just inside the edges that fill() would round to.
void Raster::frame(double x0, double y0, double x1, double y1, Rgb colour, double alpha) {
    // Here the last column is inclusive: 2 to 6 gives a = 2 and b = 5. A width that rounds to zero
    // gives b = a - 1, which the max calls below turn into one column.
    const int a = static_cast<int>(std::lround(x0)), b = static_cast<int>(std::lround(x1)) - 1;
    const int c = static_cast<int>(std::lround(y0)), d = static_cast<int>(std::lround(y1)) - 1;
    for (int x = a; x <= std::max(a, b); ++x) {
        blend(x, c, colour, alpha);
        // When top and bottom are the same row, a second blend would darken a translucent line.
        if (d != c) blend(x, std::max(c, d), colour, alpha);
    }
    // The corners belong to the horizontal edges, so the sides start one row below and stop one
    // row above them.
    for (int y = c + 1; y < std::max(c, d); ++y) {
        blend(a, y, colour, alpha);
        if (b != a) blend(std::max(a, b), y, colour, alpha);
    }
}

// Anchor 1 centres the text on x, 2 ends it there, and other values start it there.
void Raster::text(double x, double y, const std::string& s, Rgb colour, int anchor) {
    int left = static_cast<int>(std::lround(x)) - (anchor == 1 ? text_width(s) / 2 : anchor == 2 ? text_width(s) : 0);
    // y is the line just below the glyphs: y = 20 fills rows 13 to 19.
    const int top = static_cast<int>(std::lround(y)) - 7;
    for (char ch : s) {
        if (const Glyph* g = glyph(ch))
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col)) blend(left + col, top + row, colour, 1.0);
        // Five glyph columns plus one blank column.
        left += 6;
    }
}

// The caller keeps ownership of the stream, which is not closed here. After a failure it may
// already hold part of a picture.
bool Raster::write_png(std::FILE* out, std::string& error) const {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        error = "libpng could not start";
        return false;
    }
    // Created before setjmp so that neither pointer changes afterwards; a local modified between
    // setjmp and longjmp would have an indeterminate value in the error branch.
    png_infop info = png_create_info_struct(png);
    // libpng reports its errors by a longjmp back here; nothing between this
    // point and the libpng calls below has a destructor to skip.
    // NOLINTNEXTLINE(cert-err52-cpp): libpng's error handling requires setjmp
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        // Also reached with a null info, which libpng accepts here.
        png_destroy_write_struct(&png, &info);
        error = "libpng could not write the picture";
        return false;
    }
    png_init_io(png, out);
    // Eight-bit RGB matches the layout of pixels_, so rows go out without conversion. A zero width
    // or height is rejected by libpng and ends in the error branch above.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are contiguous without padding, top first. The cast only satisfies the parameter type,
    // as libpng does not modify the row.
    for (int y = 0; y < height_; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels_[static_cast<std::size_t>(y) * width_ * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace yb62::solve
