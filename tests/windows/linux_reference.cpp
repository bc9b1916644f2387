// Writes the figures of the Linux build that the Windows suite compares
// with (see cross_check.h): yb62_windows_reference <plug-in> > file.
#include <cstdio>

#include "cross_check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <plug-in library>\n", argv[0]);
        return 2;
    }
    std::vector<yb62::crosscheck::Figure> figures = yb62::crosscheck::plugin_figures(argv[1]);
    const std::vector<yb62::crosscheck::Figure> package = yb62::crosscheck::package_figures();
    figures.insert(figures.end(), package.begin(), package.end());
    for (const yb62::crosscheck::Figure& f : figures) std::printf("%s\n", yb62::crosscheck::format(f).c_str());
    return 0;
}
