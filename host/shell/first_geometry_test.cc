/*
 * Checks fit_first_geometry against a table of requests and work areas. Three builders make the
 * requests: sized sets only the size and minimums, centred adds centring, and at adds an explicit
 * position. Each row runs under its name as a trace. The size is always compared; the position is
 * compared only when the row expects one.
 */
#include "first_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pell {
namespace {

// `expected` holds the frame; its x and y matter only when has_position is true.
struct Case {
  std::string name;
  FirstGeometryRequest request;
  Area area;
  Area expected;
  bool has_position;
};

// The minimums default to 1, matching FirstGeometryRequest's own defaults.
FirstGeometryRequest sized(int w, int h, int min_w = 1, int min_h = 1) {
  FirstGeometryRequest r;
  r.width = w, r.height = h, r.min_width = min_w, r.min_height = min_h;
  return r;
}

FirstGeometryRequest centred(int w, int h, int min_w, int min_h) {
  FirstGeometryRequest r = sized(w, h, min_w, min_h);
  r.center = true;
  return r;
}

FirstGeometryRequest at(int x, int y, int w, int h, int min_w = 1, int min_h = 1) {
  FirstGeometryRequest r = sized(w, h, min_w, min_h);
  r.x = x, r.y = y;
  return r;
}

TEST(FirstGeometry, KeepsEveryWindowInsideTheWorkArea) {
  // In "shrinks to 1280x720", the height of 800 is cut to the room of 720, which is above the
  // minimum of 600. Centring then gives x = (1280 - 1000) / 2 = 140 and y = 0. In "a position
  // below the screen", y = 900 is pulled back to 720 - 450 = 270.
  std::vector<Case> cases = {
      {"fits as asked on a large screen", centred(1000, 800, 800, 600), {0, 0, 1920, 1080}, {460, 140, 1000, 800}, true},
      {"shrinks to 1280x720", centred(1000, 800, 800, 600), {0, 0, 1280, 720}, {140, 0, 1000, 720}, true},
      {"shrinks to 1366x768", centred(1000, 800, 800, 600), {0, 0, 1366, 768}, {183, 0, 1000, 768}, true},
      {"a panel's work area", centred(1000, 800, 800, 600), {0, 32, 1280, 688}, {140, 32, 1000, 688}, true},
      {"never below the minimum", centred(1000, 800, 800, 600), {0, 0, 640, 480}, {0, 0, 800, 600}, true},
      {"a second monitor", centred(400, 450, 400, 450), {1920, 0, 1280, 720}, {2360, 135, 400, 450}, true},
      {"a position below the screen", at(100, 900, 400, 450), {0, 0, 1280, 720}, {100, 270, 400, 450}, true},
      {"a position above and left", at(-50, -300, 400, 450), {0, 0, 1280, 720}, {0, 0, 400, 450}, true},
      {"a position inside stays", at(10, 20, 300, 184), {0, 0, 1280, 720}, {10, 20, 300, 184}, true},
      {"no position, size alone", sized(448, 900, 448, 600), {0, 0, 1280, 720}, {0, 0, 448, 720}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirstGeometry got = fit_first_geometry(c.request, c.area);
    EXPECT_EQ(got.has_position, c.has_position);
    EXPECT_EQ(got.frame.width, c.expected.width);
    EXPECT_EQ(got.frame.height, c.expected.height);
    // Without a position the window's placement is not decided here, so the frame's x and y are
    // not compared.
    if (c.has_position) {
      EXPECT_EQ(got.frame.x, c.expected.x);
      EXPECT_EQ(got.frame.y, c.expected.y);
    }
  }
}

}  // namespace
}  // namespace pell
