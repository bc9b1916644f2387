// A small raster canvas for the PNG form of the --spy picture: filled and
// blended rectangles, lines one pixel wide, text in a built-in 5 x 7 pixel
// font, and PNG encoding through libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace yb62::solve {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Parses "#rrggbb".
Rgb rgb(const char* hex);

class Raster {
public:
    Raster(int width, int height);  // white
    int width() const { return width_; }
    int height() const { return height_; }
    // Blends `colour` with opacity `alpha` (0..1) over the pixels of the
    // rectangle [x0, x1) x [y0, y1), clipped to the canvas.
    void fill(double x0, double y0, double x1, double y1, Rgb colour, double alpha = 1.0);
    // The outline of a rectangle, one pixel wide.
    void frame(double x0, double y0, double x1, double y1, Rgb colour, double alpha = 1.0);
    // Text with its baseline at y, starting at x (anchor 0), centred (1) or
    // ending there (2); letters print as capitals, unknown characters as blanks.
    void text(double x, double y, const std::string& s, Rgb colour, int anchor = 0);
    static int text_width(const std::string& s) { return static_cast<int>(s.size()) * 6; }
    // Writes the canvas as an 8-bit RGB PNG.  False with `error` set.
    bool write_png(std::FILE* out, std::string& error) const;

private:
    void blend(int x, int y, Rgb c, double alpha);
    int width_, height_;
    std::vector<std::uint8_t> pixels_;  // RGB, row by row
};

}  // namespace yb62::solve
