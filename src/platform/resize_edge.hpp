#pragma once
// Which edge of a frameless window a pointer position grabs for resizing.
// The window draws no border of its own, so the grab zone lies inside the
// page along the window's outline, wider at the corners so that a diagonal
// resize does not need pixel-perfect aim.
#include <cstdint>

namespace launcher::platform {

enum class ResizeEdge : std::uint8_t {
  None,
  North,
  South,
  East,
  West,
  NorthEast,
  NorthWest,
  SouthEast,
  SouthWest,
};

// Logical pixels: how deep the grab zone reaches into the window, and how far
// a corner's zone runs along each of its two edges.
inline constexpr int kResizeBorder = 5;
inline constexpr int kResizeCornerReach = 16;

// The edge at (x, y), window-relative logical pixels, in a window of
// width by height; None inside the grab zone's inner outline or outside the window.
ResizeEdge resize_edge_at(int x, int y, int width, int height);

}  // namespace launcher::platform
