#pragma once
// The window's sizes: the page asks in device-independent pixels (96 to the inch), the window
// is placed in the monitor's own pixels, and every size stays within the window's limits.
#include <algorithm>
#include <cmath>

namespace geometry {

inline constexpr unsigned kBaseDpi = 96;

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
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

}  // namespace geometry
