#include "platform/resize_edge.hpp"

namespace launcher::platform {

ResizeEdge resize_edge_at(int x, int y, int width, int height) {
  if (x < 0 || y < 0 || x >= width || y >= height)
    return ResizeEdge::None;
  bool north = y < kResizeBorder;
  bool south = y >= height - kResizeBorder;
  bool west = x < kResizeBorder;
  bool east = x >= width - kResizeBorder;
  if (!north && !south && !west && !east)
    return ResizeEdge::None;
  // On the border, the stretch near a corner takes both of its edges.
  if (north || south) {
    west = west || x < kResizeCornerReach;
    east = east || x >= width - kResizeCornerReach;
  }
  if (west || east) {
    north = north || y < kResizeCornerReach;
    south = south || y >= height - kResizeCornerReach;
  }
  // A window smaller than two corner zones: the nearer edge wins.
  if (north && south)
    (y < height / 2 ? south : north) = false;
  if (west && east)
    (x < width / 2 ? east : west) = false;
  if (north)
    return west ? ResizeEdge::NorthWest : east ? ResizeEdge::NorthEast : ResizeEdge::North;
  if (south)
    return west ? ResizeEdge::SouthWest : east ? ResizeEdge::SouthEast : ResizeEdge::South;
  return west ? ResizeEdge::West : ResizeEdge::East;
}

}  // namespace launcher::platform
