#pragma once
#include <cstddef>

// The page's built files, compiled into the executable (generated at build time).
namespace platform::embedded_page {
struct File {
  const char* path;  // "/index.html", "/assets/index.js", ...
  const unsigned char* data;
  std::size_t size;
  const char* mime;
};
extern const File kFiles[];
extern const std::size_t kFileCount;
}  // namespace platform::embedded_page
