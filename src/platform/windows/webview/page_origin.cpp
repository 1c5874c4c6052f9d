#include "platform/windows/webview/page_origin.h"

#include "platform/page_files.h"

namespace platform::page_origin {

std::optional<std::string> pathOf(std::string_view url) {
  if (!url.starts_with(kOrigin)) return std::nullopt;
  std::string_view rest = url.substr(kOrigin.size());
  // "https://ac-client.localhost.example/" or "...localhost:8080/" is another origin.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  // The bare origin counts as the root: kOrigin followed by "?x=1" gives "/".
  return std::string(rest.empty() ? "/" : rest);
}

Response respond(std::string_view url, std::span<const embedded_page::File> files) {
  Response r;
  if (const auto path = pathOf(url)) r.file = page_files::find(files, *path);
  if (r.file) {
    r.status = 200;
    r.reason = "OK";
    r.headers.append("Content-Type: ").append(page_files::contentType(*r.file)).append("\r\n");
  }
  // Last and without a CRLF, since that only separates lines; a 404 carries the policy too.
  r.headers.append("Content-Security-Policy: ").append(page_files::kContentPolicy);
  return r;
}

}  // namespace platform::page_origin
