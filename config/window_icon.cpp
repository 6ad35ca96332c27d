/*
 * Rasterises the window icon at compile time from simple shapes. Point tests for a rounded square,
 * ellipses and triangles feed `colour_at`, which picks the topmost shape under a sample point.
 * `render` averages 16 samples per pixel into straight RGBA bytes, and `default_window_icon` hands
 * out a span over that constant array.
 */
#include "config/window_icon.hpp"

#include <array>

namespace kivo::config {
namespace {

// The mark: a dark cat head with yellow eyes and a pink nose on a rounded orange tile, drawn in a
// 32-unit square (the same geometry as web/cat.svg) and rendered with 4 x 4 samples per pixel.
constexpr std::size_t side = 32;
constexpr int samples_per_axis = 4;

struct Colour {
  double r, g, b;
};
constexpr Colour tile_orange{0xF2 / 255.0, 0x99 / 255.0, 0x4A / 255.0};
constexpr Colour head_dark{0x2D / 255.0, 0x2A / 255.0, 0x32 / 255.0};
constexpr Colour eye_yellow{0xFF / 255.0, 0xD1 / 255.0, 0x66 / 255.0};
constexpr Colour nose_pink{0xF7 / 255.0, 0xA6 / 255.0, 0xB5 / 255.0};

struct Point {
  double x, y;
};

// The point is clamped into the inner square shrunk by inset plus radius, and a distance from it
// of at most radius gives the rounded corners. With inset 0.5 and radius 7, low is 7.5, so (1, 1)
// clamps to (7.5, 7.5) and gives 84.5 > 49: outside.
constexpr bool in_rounded_square(Point p, double inset, double radius) {
  const double low = inset + radius;
  const double high = static_cast<double>(side) - inset - radius;
  const double cx = p.x < low ? low : (p.x > high ? high : p.x);
  const double cy = p.y < low ? low : (p.y > high ? high : p.y);
  const double dx = p.x - cx;
  const double dy = p.y - cy;
  return p.x >= inset && p.y >= inset && p.x <= side - inset && p.y <= side - inset &&
         dx * dx + dy * dy <= radius * radius;
}

// Coordinates are scaled by the radii so that the test becomes a unit circle; the boundary counts
// as inside.
constexpr bool in_ellipse(Point p, Point centre, double rx, double ry) {
  const double dx = (p.x - centre.x) / rx;
  const double dy = (p.y - centre.y) / ry;
  return dx * dx + dy * dy <= 1.0;
}

// This is the cross product of a→b and a→p, and its sign tells which side of the line through a
// and b the point lies on.
constexpr double edge(Point a, Point b, Point p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

constexpr bool in_triangle(Point p, Point a, Point b, Point c) {
  const double e1 = edge(a, b, p);
  const double e2 = edge(b, c, p);
  const double e3 = edge(c, a, p);
  // Both sign patterns are accepted, so vertices may be given in either winding. A point on an
  // edge counts as inside.
  return (e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0);
}

// The face ellipse is joined with two ear triangles.
constexpr bool in_head(Point p) {
  return in_ellipse(p, {16, 18.5}, 10, 8.5) || in_triangle(p, {6.5, 14}, {8.5, 4}, {14.5, 11}) ||
         in_triangle(p, {25.5, 14}, {23.5, 4}, {17.5, 11});
}

constexpr bool in_eye(Point p) {
  return in_ellipse(p, {12, 18}, 1.7, 2.3) || in_ellipse(p, {20, 18}, 1.7, 2.3);
}

constexpr bool in_nose(Point p) {
  return in_triangle(p, {14.6, 21.6}, {17.4, 21.6}, {16, 23.3});
}

// The colour of the topmost shape under a sample point, or none outside the tile.
constexpr const Colour* colour_at(Point p) {
  // Eyes and nose are tested before the head because they lie inside it; the first match wins.
  if (!in_rounded_square(p, 0.5, 7)) {
    return nullptr;
  }
  if (in_eye(p)) {
    return &eye_yellow;
  }
  if (in_nose(p)) {
    return &nose_pink;
  }
  if (in_head(p)) {
    return &head_dark;
  }
  return &tile_orange;
}

// This rounds half up: 1.0 gives 255.5 and truncates to 255.
constexpr std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(value * 255.0 + 0.5);
}

constexpr std::array<std::uint8_t, side * side * 4> render() {
  std::array<std::uint8_t, side * side * 4> pixels{};
  constexpr double samples = samples_per_axis * samples_per_axis;
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < samples_per_axis; ++sy) {
        for (int sx = 0; sx < samples_per_axis; ++sx) {
          // Each sample sits at the centre of a quarter cell, at offsets 0.125, 0.375, 0.625 and
          // 0.875.
          const Point p{static_cast<double>(x) + (sx + 0.5) / samples_per_axis,
                        static_cast<double>(y) + (sy + 0.5) / samples_per_axis};
          if (const Colour* colour = colour_at(p)) {
            r += colour->r;
            g += colour->g;
            b += colour->b;
            covered += 1;
          }
        }
      }
      std::uint8_t* pixel = &pixels[(y * side + x) * 4];
      // Colour is averaged over covered samples only, so edge pixels keep full colour and coverage
      // goes to alpha alone. An uncovered pixel stays all zero from the value initialisation.
      if (covered > 0) {
        pixel[0] = to_byte(r / covered);
        pixel[1] = to_byte(g / covered);
        pixel[2] = to_byte(b / covered);
      }
      // For example, 12 of 16 samples covered gives 0.75, then 191.75, stored as 191.
      pixel[3] = to_byte(covered / samples);
    }
  }
  return pixels;
}

constexpr auto icon_pixels = render();
// 32 × 32 pixels × 4 bytes.
static_assert(icon_pixels.size() == 4096);

}  // namespace

// The span refers to the static array, so it stays valid for the whole run.
WindowIcon default_window_icon() {
  return WindowIcon{side, side, icon_pixels};
}

}  // namespace kivo::config
