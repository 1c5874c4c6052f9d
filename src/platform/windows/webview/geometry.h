#pragma once
// The window's sizes: the page asks in device-independent pixels (96 to the inch), the window
// is placed in the monitor's own pixels, and every size stays within the window's limits.
#include <algorithm>
#include <cmath>

namespace platform::geometry {

inline constexpr unsigned kBaseDpi = 96;

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Rounded to the nearest pixel, halves away from zero (as the system's MulDiv).
inline int toPixels(int dip, unsigned dpi) {
  return static_cast<int>(std::lround(static_cast<double>(dip) * dpi / kBaseDpi));
}

inline int toDip(int pixels, unsigned dpi) {
  return static_cast<int>(std::lround(static_cast<double>(pixels) * kBaseDpi / dpi));
}

inline Size toPixels(Size dip, unsigned dpi) {
  return {toPixels(dip.width, dpi), toPixels(dip.height, dpi)};
}

// Each axis on its own: a smaller request becomes the minimum, a larger one the maximum.
inline Size clamp(Size request, Size min, Size max) {
  return {std::clamp(request.width, min.width, max.width),
          std::clamp(request.height, min.height, max.height)};
}

// A window of the given size in the middle of the area (a monitor's work area).
inline Rect centred(Rect area, Size size) {
  const int left = area.left + (area.right - area.left - size.width) / 2;
  const int top = area.top + (area.bottom - area.top - size.height) / 2;
  return {left, top, left + size.width, top + size.height};
}

// The scale of the page's window positions. The page reads the position once, at a drag's press,
// and sets positions computed from it; when its own moves carry the window onto a monitor of
// another scale, those are still in the scale they were read in, and the new one would make the
// window jump (some 900 px going from 100 % to 150 %). So a set uses the last read's scale; with
// no read before it, the window's own.
class PositionScale {
 public:
  Point read(Point pixels, unsigned dpi) {
    dpi_ = dpi;
    return {toDip(pixels.x, dpi), toDip(pixels.y, dpi)};
  }
  Point toPixels(Point dip, unsigned windowDpi) const {
    const unsigned dpi = dpi_ != 0 ? dpi_ : windowDpi;
    return {geometry::toPixels(dip.x, dpi), geometry::toPixels(dip.y, dpi)};
  }

 private:
  unsigned dpi_ = 0;
};

}  // namespace platform::geometry
