// The page channel on WebView2: replies and events go to the page as web messages; its calls come
// back as web messages, from the page's origin only.
#include <utility>

#include "platform/windows/webview/page_origin.h"
#include "platform/windows/webview/webview_shell.h"
#include "platform/windows/wide.h"

namespace platform::shell {

std::wstring takeString(LPWSTR s) {
  std::wstring out = s ? s : L"";
  if (s) CoTaskMemFree(s);
  return out;
}

// A reply or an event for the page: posted as JSON, which the page receives as a parsed value.
// It is data: nothing in it is ever run.
void WebViewShell::deliver(std::string text) {
  dispatch.post([this, text = std::move(text)] {
    if (view) view->PostWebMessageAsJson(platform::win::widen(text).c_str());
  });
}

HRESULT WebViewShell::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  if (!page_origin::pathOf(platform::win::narrow(takeString(source)))) return S_OK;  // not our page
  LPWSTR raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw))) return S_OK;  // only texts are calls
  route(platform::win::narrow(takeString(raw)));
  return S_OK;
}

}  // namespace platform::shell
