#pragma once
#include <cstddef>

// The client's icon, compiled into the executable (generated from assets/icon at build time).
namespace app_icon {
struct Image {
  int pixels;  // width and height
  const unsigned char* png;
  std::size_t size;
};
extern const Image kImages[4];  // 256, 48, 32 and 16 pixels
// The same four images as one ICO file (32-bit bitmaps), for the tray.
extern const unsigned char kIco[];
extern const std::size_t kIcoSize;
}  // namespace app_icon
