// Comparing two pictures' geometry with antialiasing left out, for
// painters that cannot be compared pixel for pixel with the reference
// (GDI+ under wine draws shapes without antialiasing; real Windows
// antialiases them, which is not checked here).
//
// A pixel counts as different only when no pixel within one pixel of it
// in the other picture comes within half the full range in each colour
// channel: an edge pixel that one painter covers in part and the other in
// full or not at all has a neighbour on one side or the other within
// that, and so does an edge moved by one pixel. A shape missing, moved
// by more than a pixel, of another size or of a contrasting colour, or
// text of another size, place or direction, is counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

constexpr int channel_tolerance = 128;

// A picture as 0xRRGGBB pixels (alpha dropped: the pictures are opaque).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The PNG file at `path`; an empty picture when it cannot be read.
Picture read_png(const std::string& path);

// The pixels of `a` and of `b` that the other picture has nothing close
// to near them (see above); more than all of them when the sizes differ.
int geometry_differences(const Picture& a, const Picture& b);

}  // namespace pictures
