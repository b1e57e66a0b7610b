// Where a frameless window's outline grabs the pointer for a resize.
#include <gtest/gtest.h>

#include <vector>

#include "platform/resize_edge.hpp"

namespace launcher::platform {
namespace {

struct EdgeCase {
  int x;
  int y;
  ResizeEdge edge;
};

TEST(ResizeEdge, OutlineOfA1280By720Window) {
  const std::vector<EdgeCase> cases{
      // the four corners, at the very pixel and along each edge's corner reach
      {0, 0, ResizeEdge::NorthWest},
      {15, 0, ResizeEdge::NorthWest},
      {0, 15, ResizeEdge::NorthWest},
      {1279, 0, ResizeEdge::NorthEast},
      {1264, 4, ResizeEdge::NorthEast},
      {0, 719, ResizeEdge::SouthWest},
      {1279, 719, ResizeEdge::SouthEast},
      {1279, 704, ResizeEdge::SouthEast},
      {1264, 719, ResizeEdge::SouthEast},
      // the edges between the corners
      {16, 0, ResizeEdge::North},
      {640, 4, ResizeEdge::North},
      {1263, 0, ResizeEdge::North},
      {640, 719, ResizeEdge::South},
      {640, 715, ResizeEdge::South},
      {0, 16, ResizeEdge::West},
      {4, 360, ResizeEdge::West},
      {1279, 360, ResizeEdge::East},
      {1275, 703, ResizeEdge::East},
      // the page itself: just inside the border, and in a corner's square
      {640, 5, ResizeEdge::None},
      {640, 714, ResizeEdge::None},
      {5, 360, ResizeEdge::None},
      {1274, 360, ResizeEdge::None},
      {10, 10, ResizeEdge::None},
      {640, 360, ResizeEdge::None},
      // outside the window
      {-1, 0, ResizeEdge::None},
      {1280, 360, ResizeEdge::None},
      {640, 720, ResizeEdge::None},
  };
  for (const EdgeCase& c : cases)
    EXPECT_EQ(resize_edge_at(c.x, c.y, 1280, 720), c.edge) << c.x << "," << c.y;
}

TEST(ResizeEdge, TinyWindowTakesTheNearerEdge) {
  EXPECT_EQ(resize_edge_at(0, 0, 20, 20), ResizeEdge::NorthWest);
  EXPECT_EQ(resize_edge_at(19, 19, 20, 20), ResizeEdge::SouthEast);
  EXPECT_EQ(resize_edge_at(12, 0, 20, 20), ResizeEdge::NorthEast);
  EXPECT_EQ(resize_edge_at(0, 12, 20, 20), ResizeEdge::SouthWest);
}

}  // namespace
}  // namespace launcher::platform
