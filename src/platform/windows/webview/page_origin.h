#pragma once
// The page's one origin under WebView2. Every request to it is answered from the files built into
// the executable; nothing is unpacked to disk. A name under .localhost, should a request ever get
// past the handler, resolves to this machine and never reaches the network.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/embedded_page.h"

namespace platform::page_origin {

inline constexpr std::string_view kOrigin = "https://ac-client.localhost";
inline constexpr const wchar_t* kFilter = L"https://ac-client.localhost/*";
inline constexpr std::string_view kStartUrl = "https://ac-client.localhost/index.html";

// The path that a URL names on the page's origin, without query or fragment ("/index.html");
// nothing for a URL of any other origin.
std::optional<std::string> pathOf(std::string_view url);

struct Response {
  int status = 404;
  const char* reason = "Not Found";
  const embedded_page::File* file = nullptr;  // the body, when found
  std::string headers;                        // "Name: value" lines joined by CRLF
};

// The answer to a request for url, found among files.
Response respond(std::string_view url, std::span<const embedded_page::File> files);

}  // namespace platform::page_origin
