#pragma once
// How a shell serves the embedded page: which file a path names, and the headers that go with it.
#include <span>
#include <string>
#include <string_view>

#include "platform/embedded_page.h"

namespace platform::page_files {

// The page is ours and loads only its own files; this keeps any stray reference from reaching out.
inline constexpr const char* kContentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// The file a request path names ("" and "/" name the entry document), or null.
inline const embedded_page::File* find(std::span<const embedded_page::File> files,
                                       std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& f : files) {
    if (path == f.path) return &f;
  }
  return nullptr;
}

inline const embedded_page::File* find(std::string_view path) {
  return find(std::span(embedded_page::kFiles, embedded_page::kFileCount), path);
}

// Texts are always UTF-8.
inline std::string contentType(const embedded_page::File& file) {
  const std::string_view mime = file.mime;
  const bool text = mime.starts_with("text/") || mime == "image/svg+xml";
  return text ? std::string(mime) + "; charset=utf-8" : std::string(mime);
}

}  // namespace platform::page_files
