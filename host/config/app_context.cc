/*
 * Builds the program's fixed configuration: one main window created hidden, frameless, transparent
 * and always on top at 448 x 600, a 32 x 32 icon drawn in code, the SQL settings' preload list and
 * the updater settings. generate_app_context fills an AppConfig from main_window_record and
 * default_icon_rgba. Both read only compile-time constants, so every call gives equal values.
 */
#include "app_context.h"

#include <algorithm>
#include <cmath>

namespace pell {

namespace {

// The minimum size equals the starting size, so the window cannot be shrunk below 448 x 600.
WindowOptions main_window_record() {
  WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.width = 448;
  main.height = 600;
  main.min_width = 448;
  main.min_height = 600;
  main.center = true;
  main.visible = false;
  main.focus = true;
  main.decorations = false;
  main.transparent = true;
  main.shadow = false;
  main.always_on_top = true;
  main.always_on_bottom = false;
  main.skip_taskbar = false;
  return main;
}

}  // namespace

// A rounded teal square with a white tick: coverage is computed per pixel, so the
// edges are smooth without any image file.
std::vector<uint8_t> default_icon_rgba() {
  constexpr int kSize = 32;
  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  // Projects the point onto segment A-B with t clamped to [0, 1], so points past an end measure to
  // that end. Example: segment (0,0)-(10,0) and point (12,3) give t = 1.2, clamped to 1, and a
  // distance of hypot(2,3), about 3.61.
  auto distance_to_segment = [](double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double cx = x + 0.5, cy = y + 0.5;
      // Rounded square from 1 to 31 with corner radius 7.
      double qx = std::max(std::abs(cx - 16.0) - 8.0, 0.0), qy = std::max(std::abs(cy - 16.0) - 8.0, 0.0);
      // Signed distance to the rounded square, negative inside. Pixel (0,0) has centre (0.5,0.5),
      // so qx = qy = 7.5 and box is about 3.61: fully outside. The centre pixel has box = -7:
      // fully inside.
      double box = std::hypot(qx, qy) - 7.0;
      // A one-pixel ramp: a centre exactly on the edge (box 0) gets alpha 0.5.
      double alpha = std::clamp(0.5 - box, 0.0, 1.0);
      double tick = std::min(distance_to_segment(cx, cy, 9.0, 16.5, 14.0, 21.5),
                             distance_to_segment(cx, cy, 14.0, 21.5, 23.5, 11.0));
      // Fully white within 1 pixel of either tick stroke's centre line, fading to 0 at 2 pixels.
      double white = std::clamp(2.0 - tick, 0.0, 1.0);
      // Row-major, 4 bytes per pixel: pixel (x, y) starts at byte (y * 32 + x) * 4.
      uint8_t* p = &pixels[(y * kSize + x) * 4];
      // RGB blends from teal (20,150,140) to white by tick coverage; alpha comes only from the
      // square, so the tick never widens the shape.
      p[0] = static_cast<uint8_t>(std::lround(20 + (255 - 20) * white));
      p[1] = static_cast<uint8_t>(std::lround(150 + (255 - 150) * white));
      p[2] = static_cast<uint8_t>(std::lround(140 + (255 - 140) * white));
      p[3] = static_cast<uint8_t>(std::lround(255 * alpha));
    }
  }
  return pixels;
}

AppConfig generate_app_context() {
  AppConfig config;
  config.identifier = kIdentifier;
  config.product_name = kProductName;
  config.version = "0.2.0";
  config.windows = {main_window_record()};
  config.icon_rgba = default_icon_rgba();
  // These must match kSize in default_icon_rgba: 32 * 32 * 4 = 4,096 bytes.
  config.icon_width = 32;
  config.icon_height = 32;
  config.sql_settings = Json{{"preload", Json::array({"sqlite:pell.db"})}};
  // The endpoint list gets an entry only when the build-time endpoint is non-empty; otherwise it
  // stays empty.
  if (std::string endpoint = PELL_UPDATER_ENDPOINT; !endpoint.empty()) config.updater.endpoints = {endpoint};
  config.updater.pubkey = PELL_UPDATER_PUBKEY;
  config.updater.install_mode = "passive";
  return config;
}

}  // namespace pell
