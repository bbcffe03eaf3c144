// geometry-diff A.png B.png: prints how many pixels the two pictures
// differ in, antialiasing left out (geometry_diff.h). Used by the painter
// conformance run of painters that draw without antialiasing here
// (tests/windows/run-conformance-gdiplus). Exit status 2 when a picture
// cannot be read.
#include <cstdio>

#include "geometry_diff.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: geometry-diff A.png B.png\n", stderr);
    return 2;
  }
  const pictures::Picture a = pictures::read_png(argv[1]);
  const pictures::Picture b = pictures::read_png(argv[2]);
  if (a.width == 0 || b.width == 0) {
    std::fprintf(stderr, "geometry-diff: cannot read %s\n", a.width == 0 ? argv[1] : argv[2]);
    return 2;
  }
  std::printf("%d\n", pictures::geometry_differences(a, b));
  return 0;
}
