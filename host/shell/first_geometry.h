// Where a new window first stands: inside the work area of its monitor, so that
// its title bar (the drag area and the close button of a window without
// decorations) can be reached even without a window manager to move it there.
#pragma once

#include <optional>

namespace pell {

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct FirstGeometryRequest {
  int width = 1;
  int height = 1;
  // The window's own lower limits: the size never shrinks below them, even when
  // the area is smaller still (the window then starts at the area's top left).
  int min_width = 1;
  int min_height = 1;
  bool center = false;
  std::optional<int> x;  // both or neither
  std::optional<int> y;
};

// The window's first size, shrunk to fit `area` but not below its minimum, and
// its place: centred in `area`, or the asked position moved just as far as needed
// to lie inside it. `has_position` is false when neither was asked for.
struct FirstGeometry {
  Area frame;
  bool has_position = false;
};

FirstGeometry fit_first_geometry(const FirstGeometryRequest& request, const Area& area);

}  // namespace pell
