#include "first_geometry.h"

#include <algorithm>

namespace pell {

namespace {

// The size along one axis: no larger than the area, no smaller than the minimum.
int fitted_length(int wanted, int minimum, int room) {
  return std::max({1, minimum, std::min(wanted, room)});
}

// The start along one axis so that [start, start + length) lies inside the area;
// a window longer than the area starts at the area's start.
int fitted_start(int wanted, int length, int area_start, int room) {
  return std::max(area_start, std::min(wanted, area_start + room - length));
}

}  // namespace

FirstGeometry fit_first_geometry(const FirstGeometryRequest& request, const Area& area) {
  FirstGeometry result;
  result.frame.width = fitted_length(request.width, request.min_width, area.width);
  result.frame.height = fitted_length(request.height, request.min_height, area.height);
  int x = 0, y = 0;
  if (request.center) {
    x = area.x + (area.width - result.frame.width) / 2;
    y = area.y + (area.height - result.frame.height) / 2;
  } else if (request.x && request.y) {
    x = *request.x;
    y = *request.y;
  } else {
    // GTK places it itself; a too large window was made smaller all the same.
    return result;
  }
  result.has_position = true;
  result.frame.x = fitted_start(x, result.frame.width, area.x, area.width);
  result.frame.y = fitted_start(y, result.frame.height, area.y, area.height);
  return result;
}

}  // namespace pell
