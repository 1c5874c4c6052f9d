#include "platform/linux/gtk/tray_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform::tray {
namespace {

// Returns a reference the caller must release, or null if loading fails.
GdkPixbuf* decodePng(const unsigned char* data, std::size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, data, size, nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  if (ok) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf, so a reference is taken before the loader is released below.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

IconImage toImage(GdkPixbuf* src, int size) {
  GdkPixbuf* scaled = gdk_pixbuf_get_width(src) == size && gdk_pixbuf_get_height(src) == size
                          ? GDK_PIXBUF(g_object_ref(src))
                          : gdk_pixbuf_scale_simple(src, size, size, GDK_INTERP_HYPER);
  // Its size is set only after every conversion has worked; decodeAll drops an image whose size is
  // still 0.
  IconImage image;
  if (scaled == nullptr) return image;
  // Always 4 channels, whatever the PNG held.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(scaled) ? GDK_PIXBUF(g_object_ref(scaled))
                                                     : gdk_pixbuf_add_alpha(scaled, FALSE, 0, 0, 0);
  g_object_unref(scaled);
  if (rgba == nullptr) return image;
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  image.size = size;
  image.rgba.resize(static_cast<std::size_t>(size) * size * 4);
  // Rows are copied one at a time because the pixbuf's stride may be wider than size * 4 bytes.
  for (int y = 0; y < size; ++y) {
    std::memcpy(&image.rgba[static_cast<std::size_t>(y) * size * 4], pixels + y * stride,
                static_cast<std::size_t>(size) * 4);
  }
  g_object_unref(rgba);
  return image;
}

std::vector<IconImage> decodeAll() {
  std::vector<GdkPixbuf*> sources;
  for (std::size_t i = 0; i < embedded_icon::kFileCount; ++i) {
    const auto& f = embedded_icon::kFiles[i];
    if (!std::string_view(f.path).ends_with(".png")) continue;
    if (GdkPixbuf* p = decodePng(f.data, f.size)) sources.push_back(p);
  }
  std::vector<IconImage> images;
  if (sources.empty()) return images;
  std::sort(sources.begin(), sources.end(), [](GdkPixbuf* a, GdkPixbuf* b) {
    return gdk_pixbuf_get_width(a) < gdk_pixbuf_get_width(b);
  });
  for (int size : kIconSizes) {
    // The smallest source at least this big keeps the most detail; else the biggest there is.
    GdkPixbuf* src = sources.back();
    // The list ascends by width, so the first match is the smallest. With widths 16, 32 and 256,
    // size 24 takes 32, while 512 takes 256 and is scaled up.
    for (GdkPixbuf* p : sources) {
      if (gdk_pixbuf_get_width(p) >= size) {
        src = p;
        break;
      }
    }
    IconImage image = toImage(src, size);
    if (image.size != 0) images.push_back(std::move(image));
  }
  for (GdkPixbuf* p : sources) g_object_unref(p);
  return images;
}

}  // namespace

std::vector<IconImage> appIconImages() {
  // Decoding happens once, on the first call; each caller then gets its own copy.
  static const std::vector<IconImage> images = decodeAll();
  return images;
}

std::vector<std::uint8_t> toArgb32BigEndian(const IconImage& image) {
  std::vector<std::uint8_t> out(image.rgba.size());
  // Moves alpha to the front: bytes 11 22 33 FF become FF 11 22 33.
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 3];
    out[i + 1] = image.rgba[i];
    out[i + 2] = image.rgba[i + 1];
    out[i + 3] = image.rgba[i + 2];
  }
  return out;
}

}  // namespace platform::tray
