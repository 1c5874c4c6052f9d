// The stand-in runtime keeps WebView2's contract, seen from the client's side of the interfaces:
// completions and events come later through the message loop, calls from another thread are
// refused, tokens remove their handlers, messages have the runtime's string rule, the newer
// interfaces the client asks for are answered, and any other method answers E_NOTIMPL by name.
// This test plays the harness itself: it takes the stand-in's connection on loopback.
// winsock2.h first: windows.h would otherwise bring the older winsock.h, which clashes with it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

// The SDK's header first: com.h builds on the COM names it brings.
// clang-format off
#include "platform/windows/webview/webview2.h"
#include "platform/windows/webview/com.h"
// clang-format on

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using CreateFn = HRESULT(STDAPICALLTYPE*)(
    BOOL, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using EnvironmentDone =
    platform::com::Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                           ICoreWebView2Environment*>;
using ControllerDone =
    platform::com::Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>;
using MessageHandler =
    platform::com::Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebMessageReceivedEventArgs*>;
using FailedHandler = platform::com::Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                             ICoreWebView2ProcessFailedEventArgs*>;

// Runs this thread's messages until done holds (bounded).
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  // The clock is read only after done() has failed, so a condition that already holds returns true
  // without dispatching anything. The queue is drained completely between two checks, so several
  // callbacks may run before done() is asked again.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The harness's end of the link: lines in, lines out.
class Harness {
 public:
  void listen() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    int size = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
    SetEnvironmentVariableW(L"AC_STANDIN_PORT", std::to_wstring(ntohs(addr.sin_port)).c_str());
  }
  void accept() {
    peer_ = ::accept(listener_, nullptr, nullptr);
    // Lets recv give up after 100 ms. Without it a quiet peer would block this thread inside
    // expect, where its window messages would go undispatched and the time limit would never be
    // checked.
    const DWORD timeout = 100;
    setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
  }
  void send(const json& message) {
    // dump() without an indent escapes line breaks inside strings, so the newline added here is
    // the only one and ends the message.
    const std::string line = message.dump() + "\n";
    ::send(peer_, line.data(), static_cast<int>(line.size()), 0);
  }
  // The next line that matches, pumping this thread's messages meanwhile (bounded).
  json expect(const std::function<bool(const json&)>& match) {
    json found;
    pumpUntil([&] {
      // Buffered lines are tried before the socket is read. A line that does not match is consumed
      // for good, so calls to expect must follow the order in which the lines arrive. On a timeout
      // the result is a null json, on which value() throws instead of giving its default.
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        json m = json::parse(buffer_.substr(0, end));
        buffer_.erase(0, end + 1 + m.value("length", 0));
        if (match(m)) {
          found = m;
          return true;
        }
      }
      char chunk[4096];
      const int n = recv(peer_, chunk, sizeof chunk, 0);
      // A chunk may end in the middle of a line; the tail waits in buffer_ until a later read
      // brings its newline.
      if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
      return false;
    });
    return found;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET, peer_ = INVALID_SOCKET;
  // Outlives a single expect, so lines received together with a match are still there for the next
  // call, even in a later test.
  std::string buffer_;
};

class StandinRuntime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness_.listen();
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path);
    dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) +
          L"standin\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr);
    create_ = reinterpret_cast<CreateFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    ASSERT_NE(create_, nullptr);
  }

  void SetUp() override {
    // Ends the test here if the suite's set-up did not get the entry point, since the call below
    // would go through a null pointer.
    ASSERT_NE(create_, nullptr);
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    bool envDone = false;
    auto* done = new EnvironmentDone(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     [&](HRESULT hr, ICoreWebView2Environment* e) {
                                       EXPECT_EQ(hr, S_OK);
                                       // The pointer is only lent for the length of the callback,
                                       // so a reference is taken before env_ keeps it;
                                       // env_.reset() in TearDown gives it back.
                                       e->AddRef();
                                       *env_.put() = e;
                                       envDone = true;
                                       return S_OK;
                                     });
    ASSERT_EQ(create_(TRUE, 1, L"C:\\data", nullptr, done), S_OK);
    // Drops the test's own reference. From here the handler lives only through the reference the
    // runtime took, which has to last until the completion has run.
    done->Release();
    EXPECT_FALSE(envDone) << "the completion ran inside the call";
    if (!connected_) {
      harness_.accept();
      connected_ = true;
    }
    ASSERT_TRUE(pumpUntil([&] { return envDone; }));

    bool controllerDone = false;
    auto* made = new ControllerDone(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    [&](HRESULT hr, ICoreWebView2Controller* c) {
                                      EXPECT_EQ(hr, S_OK);
                                      c->AddRef();
                                      *controller_.put() = c;
                                      controllerDone = true;
                                      return S_OK;
                                    });
    ASSERT_EQ(env_->CreateCoreWebView2Controller(window_, made), S_OK);
    made->Release();
    EXPECT_FALSE(controllerDone) << "the completion ran inside the call";
    ASSERT_TRUE(pumpUntil([&] { return controllerDone; }));
    viewId_ = harness_.expect([](const json& m) { return m.value("op", "") == "controller"; })
                  .value("view", 0);
    ASSERT_EQ(controller_->get_CoreWebView2(view_.put()), S_OK);
  }

  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so there may be no controller yet.
    // Closing comes before the references are dropped, and the parent window goes last.
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    env_.reset();
    DestroyWindow(window_);
  }

  // A WebMessageReceived handler that counts its calls and keeps the last arguments' answers.
  struct Seen {
    int calls = 0;
    HRESULT stringResult = S_OK;
    std::wstring string, json, source;
  };
  EventRegistrationToken listen(Seen* seen) {
    auto* h =
        new MessageHandler(IID_ICoreWebView2WebMessageReceivedEventHandler,
                           [seen](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                             ++seen->calls;
                             LPWSTR s = nullptr;
                             seen->stringResult = a->TryGetWebMessageAsString(&s);
                             seen->string = s ? s : L"";
                             if (s) CoTaskMemFree(s);
                             a->get_WebMessageAsJson(&s);
                             seen->json = s ? s : L"";
                             if (s) CoTaskMemFree(s);
                             a->get_Source(&s);
                             seen->source = s ? s : L"";
                             if (s) CoTaskMemFree(s);
                             return S_OK;
                           });
    EventRegistrationToken token{};
    EXPECT_EQ(view_->add_WebMessageReceived(h, &token), S_OK);
    h->Release();
    return token;
  }

  static inline Harness harness_;
  static inline CreateFn create_ = nullptr;
  static inline bool connected_ = false;
  HWND window_ = nullptr;
  int viewId_ = 0;
  platform::com::Ref<ICoreWebView2Environment> env_;
  platform::com::Ref<ICoreWebView2Controller> controller_;
  platform::com::Ref<ICoreWebView2> view_;
};

TEST_F(StandinRuntime, CallsFromAnotherThreadAreRefused) {
  // Both start as S_OK, so a call that never ran would fail the checks below.
  HRESULT navigate = S_OK, bounds = S_OK;
  std::thread other([&] {
    navigate = view_->Navigate(L"https://ac-client.localhost/index.html");
    bounds = controller_->put_Bounds(RECT{0, 0, 10, 10});
  });
  // This thread waits here without pumping, so the refusal has to come from within the call itself
  // and cannot depend on the message loop.
  other.join();
  EXPECT_EQ(navigate, RPC_E_WRONG_THREAD);
  EXPECT_EQ(bounds, RPC_E_WRONG_THREAD);
  // The same call succeeds on the owning thread, which shows that the thread was the reason for
  // the refusal, not the address.
  EXPECT_EQ(view_->Navigate(L"https://ac-client.localhost/index.html"), S_OK);
}

TEST_F(StandinRuntime, EventsComeThroughTheLoopAndTokensRemoveTheirHandlers) {
  Seen kept, removed;
  listen(&kept);
  view_->remove_WebMessageReceived(listen(&removed));
  harness_.send({{"ev", "message"},
                 {"view", viewId_},
                 {"source", "https://ac-client.localhost/index.html"},
                 {"json", "\"hi\""},
                 {"string", "hi"}});
  ASSERT_TRUE(pumpUntil([&] { return kept.calls == 1; }));
  EXPECT_EQ(removed.calls, 0);
  EXPECT_EQ(kept.stringResult, S_OK);
  EXPECT_EQ(kept.string, L"hi");
  EXPECT_EQ(kept.source, L"https://ac-client.localhost/index.html");
}

TEST_F(StandinRuntime, AMessageThatIsNotAStringHasNoStringForm) {
  Seen seen;
  listen(&seen);
  harness_.send({{"ev", "message"},
                 {"view", viewId_},
                 {"source", "https://ac-client.localhost/index.html"},
                 {"json", "{\"a\":1}"}});
  ASSERT_TRUE(pumpUntil([&] { return seen.calls == 1; }));
  EXPECT_EQ(seen.stringResult, E_INVALIDARG);
  EXPECT_EQ(seen.json, L"{\"a\":1}");
}

TEST_F(StandinRuntime, AnswersTheNewerInterfacesTheClientAsksFor) {
  EXPECT_TRUE(controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2));
  platform::com::Ref<ICoreWebView2Settings> settings;
  ASSERT_EQ(view_->get_Settings(settings.put()), S_OK);
  EXPECT_TRUE(settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3));
  // One it does not play is refused, not faked.
  EXPECT_FALSE(view_.as<ICoreWebView2_2>(IID_ICoreWebView2_2));
}

TEST_F(StandinRuntime, AFailedProcessComesWithItsReasonExitCodeAndDescription) {
  struct {
    int calls = 0;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    int exitCode = 0;
    std::wstring description;
  } seen;
  auto* h = new FailedHandler(IID_ICoreWebView2ProcessFailedEventHandler,
                              [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
                                ++seen.calls;
                                a->get_ProcessFailedKind(&seen.kind);
                                platform::com::Ref<ICoreWebView2ProcessFailedEventArgs2> a2;
                                a->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                                  reinterpret_cast<void**>(a2.put()));
                                if (!a2) return S_OK;
                                a2->get_Reason(&seen.reason);
                                a2->get_ExitCode(&seen.exitCode);
                                LPWSTR d = nullptr;
                                a2->get_ProcessDescription(&d);
                                seen.description = d ? d : L"";
                                if (d) CoTaskMemFree(d);
                                return S_OK;
                              });
  EventRegistrationToken token{};
  ASSERT_EQ(view_->add_ProcessFailed(h, &token), S_OK);
  h->Release();
  harness_.send({{"ev", "processFailed"},
                 {"view", viewId_},
                 {"kind", 4},
                 {"reason", 3},
                 {"exitCode", -1073741819},
                 {"description", "Audio Service"}});
  ASSERT_TRUE(pumpUntil([&] { return seen.calls == 1; }));
  EXPECT_EQ(seen.kind, COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED);
  EXPECT_EQ(seen.reason, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
  EXPECT_EQ(seen.exitCode, -1073741819);
  EXPECT_EQ(seen.description, L"Audio Service");
  // A helper process's end leaves the web view usable.
  EXPECT_EQ(view_->Navigate(L"https://ac-client.localhost/index.html"), S_OK);
}

TEST_F(StandinRuntime, AnEnvironmentAndAControllerFailOnceWhenAsked) {
  const auto taken = [](const char* what) {
    return [what](const json& m) {
      return m.value("op", "") == "failNext" && m.value("what", "") == what;
    };
  };
  harness_.send({{"ev", "failNext"}, {"what", "environment"}});
  harness_.expect(taken("environment"));
  for (HRESULT expected : {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK}) {
    HRESULT got = E_PENDING;
    auto* done = new EnvironmentDone(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     [&](HRESULT hr, ICoreWebView2Environment*) {
                                       got = hr;
                                       return S_OK;
                                     });
    ASSERT_EQ(create_(TRUE, 1, L"C:\\data", nullptr, done), S_OK);
    done->Release();
    ASSERT_TRUE(pumpUntil([&] { return got != E_PENDING; }));
    EXPECT_EQ(got, expected);
  }
  harness_.send({{"ev", "failNext"}, {"what", "controller"}});
  harness_.expect(taken("controller"));
  for (HRESULT expected : {E_ABORT, S_OK}) {
    HRESULT got = E_PENDING;
    platform::com::Ref<ICoreWebView2Controller> made;
    auto* done = new ControllerDone(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    [&](HRESULT hr, ICoreWebView2Controller* c) {
                                      got = hr;
                                      EXPECT_EQ(c != nullptr, SUCCEEDED(hr));
                                      if (c) {
                                        c->AddRef();
                                        *made.put() = c;
                                      }
                                      return S_OK;
                                    });
    ASSERT_EQ(env_->CreateCoreWebView2Controller(window_, done), S_OK);
    done->Release();
    ASSERT_TRUE(pumpUntil([&] { return got != E_PENDING; }));
    EXPECT_EQ(got, expected);
    if (made) made->Close();
  }
}

TEST_F(StandinRuntime, AnyOtherMethodAnswersNotImplementedByName) {
  EXPECT_EQ(view_->GoBack(), E_NOTIMPL);
  // The HRESULT alone cannot tell which method was called, so the name is checked in the log line
  // sent over the link. Other lines before it are skipped.
  const json line = harness_.expect([](const json& m) { return m.value("op", "") == "log"; });
  EXPECT_EQ(line.value("text", ""), "E_NOTIMPL ICoreWebView2::GoBack");
}

}  // namespace
