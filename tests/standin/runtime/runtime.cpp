// A stand-in for the WebView2 runtime, for tests only: the real loader (WebView2Loader.dll) finds
// it through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER as EBWebView\x64\EmbeddedBrowserWebView.dll and
// calls its one export. It plays the interfaces the client uses, with the runtime's contract: calls
// on the environment's thread only, completions and events later through that thread's message
// loop, tokens that remove their handlers. The page itself runs in a real Chromium that the harness
// drives (link.h); this side turns its events into the client's handlers and back.
// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <WebView2.h>
// clang-format on

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "link.h"
#include "platform/windows/webview/window_dpi.h"
#include "platform/windows/wide.h"
#include "vtable_names.h"

using nlohmann::json;
using platform::win::narrow;
using platform::win::widen;

namespace standin {

namespace {

// Answered by get_BrowserVersionString and used nowhere else here.
constexpr const wchar_t* kVersion = L"130.0.2849.80";
// What a call answers when its controller was closed or its environment's browser process has
// ended; usable() makes that choice.
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A null string becomes an empty one, so callers may pass client arguments straight through.
// PostWebMessageAsJson relies on this: null becomes "", which is not valid JSON and is refused.
std::string text(LPCWSTR s) { return s ? narrow(s) : std::string(); }

// ---- events: handlers by token ----

int64_t nextToken = 1;

// The handlers of one event, each held by one reference from add until remove or clear lets it go.
// H is a C-style COM interface, so its methods are reached through lpVtbl with the object as first
// argument.
template <typename H>
struct Event {
  // In order of registration, which is also the order raise calls them in.
  std::vector<std::pair<int64_t, H*>> handlers;

  HRESULT add(H* h, EventRegistrationToken* token) {
    if (!h || !token) return E_INVALIDARG;
    h->lpVtbl->AddRef(h);
    token->value = nextToken++;
    handlers.emplace_back(token->value, h);
    return S_OK;
  }
  // An unknown or already removed token is no error: nothing matches and the answer is still S_OK.
  // That is also what a client gets when it removes a handler after Close has cleared them all.
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
      if (it->first == token.value) {
        H* h = it->second;
        // The entry goes before the reference does, so whatever the handler's release sets off
        // finds a list that no longer names it.
        handlers.erase(it);
        h->lpVtbl->Release(h);
        break;
      }
    }
    return S_OK;
  }
  // A handler may remove itself or others while this runs: each call works on a copy.
  template <typename S, typename A>
  void raise(S* sender, A* args) {
    // After this line only the copy is used, not the event itself, so a handler may even close the
    // view. The references taken next keep a handler alive that is removed midway; it is still
    // called in this round. All handlers get the same args, so a later one sees what an earlier
    // one set.
    auto copy = handlers;
    for (auto& [token, h] : copy) h->lpVtbl->AddRef(h);
    for (auto& [token, h] : copy) h->lpVtbl->Invoke(h, sender, args);
    for (auto& [token, h] : copy) h->lpVtbl->Release(h);
  }
  void clear() {
    for (auto& [token, h] : handlers) h->lpVtbl->Release(h);
    handlers.clear();
  }
};

// ---- the objects ----

struct Environment : Object {
  bool dead = false;  // its browser process ended: every web view of it is closed
};

// Holds only the number of its view, not a pointer, so a client that keeps the settings longer
// than the view reaches nothing that has gone.
struct Settings : Object {
  int view = 0;
  std::map<std::string, BOOL> values;
};

// Accepts null, so the destructors can let go of members that were not filled in.
void releaseObject(Object* o) {
  if (o) release(o);
}

struct WebView;

// The root of what the client holds for one web view: it keeps one reference on its environment
// and one on its view, and its destructor gives both back. Close only marks it closed; the memory
// stays until the last reference goes.
struct Controller : Object {
  Environment* env = nullptr;
  WebView* view = nullptr;
  HWND parent = nullptr;
  RECT bounds{};
  BOOL visible = TRUE;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  bool closed = false;
  ~Controller();
};

// Keeps the handlers and the last address of one page. What happens in the page comes in as
// harness events through receive, and the client's calls go out as messages carrying id.
struct WebView : Object {
  int id = 0;
  Controller* controller = nullptr;  // owns this one
  Settings* settings = nullptr;
  std::wstring source = L"about:blank";
  // Numbers the scripts of this view alone; the number becomes the id that the script's completion
  // handler gets.
  int nextScript = 1;
  Event<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  Event<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
  Event<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested;
  Event<ICoreWebView2WebMessageReceivedEventHandler> messageReceived;
  Event<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  Event<ICoreWebView2ProcessFailedEventHandler> processFailed;
  ~WebView() { releaseObject(settings); }
};

// Defined out of the class because turning a WebView* into an Object* needs WebView's full
// definition, which comes after Controller's.
Controller::~Controller() {
  releaseObject(view);
  releaseObject(env);
}

std::map<int, WebView*> views;  // the live ones, by the id the harness knows them by
// Starts at 1 so that 0, which receive assumes for an event without a view, matches none. Numbers
// are not reused, so a late event for a closed view cannot reach a newer one.
int nextView = 1;
HWND clientWindow = nullptr;  // the window of the newest controller
// A test asked for the next environment or controller to fail, as while the runtime updates.
bool failEnvironment = false, failController = false;
// Both failures are passed to the completion handler, while the call that asked for the object has
// already returned S_OK. A client has to check both results.
const HRESULT kEnvironmentFailure = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT kControllerFailure = E_ABORT;

// Every controller of an environment is unusable once that environment is dead, even those whose
// own Close was never called.
bool usable(const Controller* c) { return !c->closed && !c->env->dead; }
bool usable(const WebView* v) { return v->controller && usable(v->controller); }

// ---- settings ----

#define STANDIN_SETTING(Name)                                                                 \
  HRESULT STDMETHODCALLTYPE get_##Name(void* p, BOOL* value) {                                \
    STANDIN_OWNER_ONLY();                                                                     \
    if (!value) return E_POINTER;                                                             \
    auto& values = self<Settings>(p)->values;                                                 \
    *value = values.count(#Name) ? values[#Name] : TRUE;                                      \
    return S_OK;                                                                              \
  }                                                                                           \
  HRESULT STDMETHODCALLTYPE put_##Name(void* p, BOOL value) {                                 \
    STANDIN_OWNER_ONLY();                                                                     \
    Settings* s = self<Settings>(p);                                                          \
    s->values[#Name] = value;                                                                 \
    send({{"op", "setting"}, {"view", s->view}, {"name", #Name}, {"value", value != FALSE}}); \
    return S_OK;                                                                              \
  }

// Each line makes a getter and a setter that share the setting's name as key. A setting that was
// never put reads as TRUE, and reading it adds no entry. The setter sends value != FALSE because
// BOOL is an int and would otherwise reach the harness as a number instead of true or false.
STANDIN_SETTING(IsWebMessageEnabled)
STANDIN_SETTING(AreDefaultContextMenusEnabled)
STANDIN_SETTING(AreDevToolsEnabled)
STANDIN_SETTING(IsStatusBarEnabled)
STANDIN_SETTING(IsZoomControlEnabled)
STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled)

const ICoreWebView2Settings3Vtbl settingsVtbl = [] {
  // The table starts from what STANDIN_VTBL gives and only the slots named below are replaced.
  // Implementing another method means setting its slot here; the same holds for the other tables.
  auto v = STANDIN_VTBL(ICoreWebView2Settings3Vtbl, kICoreWebView2Settings3Names);
// The cast is needed because the functions take void* for the object, whereas the slots are typed
// with the interface. This works since both are plain pointers passed in the same way.
#define STANDIN_SET(Name)                                               \
  v.get_##Name = reinterpret_cast<decltype(v.get_##Name)>(&get_##Name); \
  v.put_##Name = reinterpret_cast<decltype(v.put_##Name)>(&put_##Name);
  STANDIN_SET(IsWebMessageEnabled)
  STANDIN_SET(AreDefaultContextMenusEnabled)
  STANDIN_SET(AreDevToolsEnabled)
  STANDIN_SET(IsStatusBarEnabled)
  STANDIN_SET(IsZoomControlEnabled)
  STANDIN_SET(AreBrowserAcceleratorKeysEnabled)
#undef STANDIN_SET
  return v;
}();

// ---- event arguments ----

struct RequestArgs : Object {
  // This struct serves two objects with different tables: the event's arguments, and the request
  // they hand out. The request uses only these two strings; the fields below belong to the
  // arguments.
  std::wstring uri, method;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  Object* request = nullptr;   // ICoreWebView2WebResourceRequest
  Object* response = nullptr;  // ICoreWebView2WebResourceResponse, once one is put
};

// Made by CreateWebResourceResponse and read back by onResource after the handlers have run. It
// holds one reference on the content stream, which its destructor releases.
struct Response : Object {
  IStream* content = nullptr;
  int status = 200;
  std::wstring reason, headers;
  ~Response() {
    if (content) content->lpVtbl->Release(content);
  }
};

// Carries both forms of a message: json is there for each one, string only when isString is set.
struct MessageArgs : Object {
  std::wstring source, json;
  bool isString = false;
  std::wstring string;
};

// Filled by onStarting before the handlers run. Only cancel can be changed by the client, and
// onStarting reads it back afterwards.
struct StartingArgs : Object {
  std::wstring uri;
  uint64_t navigation = 0;
  BOOL userInitiated = FALSE, redirected = FALSE, cancel = FALSE;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
};

struct CompletedArgs : Object {
  uint64_t navigation = 0;
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
};

// The client writes handled through put_Handled; onNewWindow reports it to the harness once the
// handlers have returned.
struct NewWindowArgs : Object {
  std::wstring uri;
  BOOL userInitiated = FALSE, handled = FALSE;
};

struct FailedArgs : Object {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  int exitCode = 1;
  std::wstring description;
};

// Hands the client its own copy from the COM task allocator, to be freed with CoTaskMemFree. The
// size counts the terminator: a string of 3 characters takes 4 * 2 = 8 bytes, and an empty one
// still gets a block of 2 bytes instead of null.
HRESULT outString(const std::wstring& s, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  memcpy(*out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

// Gives out an object with a reference that the caller must release. A missing object is not an
// error: get_Response answers S_OK before any response was put.
template <typename T>
HRESULT outObject(Object* o, T** out) {
  if (!out) return E_POINTER;
  *out = as<T>(o);
  if (o) addRef(o);
  return S_OK;
}

const ICoreWebView2WebResourceRequestVtbl requestVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2WebResourceRequestVtbl, kICoreWebView2WebResourceRequestNames);
  // The lambdas in these tables must capture nothing, as only then do they convert to the plain
  // function pointers a C vtable holds. All state is reached from p instead.
  v.get_Uri = [](ICoreWebView2WebResourceRequest* p, LPWSTR* uri) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<RequestArgs>(p)->uri, uri);
  };
  v.get_Method = [](ICoreWebView2WebResourceRequest* p, LPWSTR* method) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<RequestArgs>(p)->method, method);
  };
  return v;
}();

const ICoreWebView2WebResourceResponseVtbl responseVtbl = [] {
  auto v =
      STANDIN_VTBL(ICoreWebView2WebResourceResponseVtbl, kICoreWebView2WebResourceResponseNames);
  v.get_StatusCode = [](ICoreWebView2WebResourceResponse* p, int* status) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!status) return E_POINTER;
    *status = self<Response>(p)->status;
    return S_OK;
  };
  v.get_ReasonPhrase = [](ICoreWebView2WebResourceResponse* p, LPWSTR* reason) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<Response>(p)->reason, reason);
  };
  return v;
}();

const ICoreWebView2WebResourceRequestedEventArgsVtbl requestArgsVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2WebResourceRequestedEventArgsVtbl,
                        kICoreWebView2WebResourceRequestedEventArgsNames);
  v.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* p,
                     ICoreWebView2WebResourceRequest** out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outObject(self<RequestArgs>(p)->request, out);
  };
  v.get_Response = [](ICoreWebView2WebResourceRequestedEventArgs* p,
                      ICoreWebView2WebResourceResponse** out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outObject(self<RequestArgs>(p)->response, out);
  };
  // Stores the client's response for onResource to send. The handler has to call this before it
  // returns, because onResource looks at the field as soon as the event has been raised.
  v.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* p,
                      ICoreWebView2WebResourceResponse* response) -> HRESULT {
    STANDIN_OWNER_ONLY();
    RequestArgs* a = self<RequestArgs>(p);
    // The new reference is taken before the old one is dropped. In the other order, putting the
    // response that is already set could destroy it before it is stored again.
    if (response) addRef(response);
    if (a->response) release(a->response);
    // The pointer is reinterpreted, not converted: an interface pointer given out here is the
    // address of the Object itself. onResource later reads it as a Response, so it has to come
    // from this runtime's CreateWebResourceResponse.
    a->response = response ? static_cast<Object*>(static_cast<void*>(response)) : nullptr;
    return S_OK;
  };
  v.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs* p,
                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!context) return E_POINTER;
    *context = self<RequestArgs>(p)->context;
    return S_OK;
  };
  return v;
}();

const ICoreWebView2WebMessageReceivedEventArgsVtbl messageArgsVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2WebMessageReceivedEventArgsVtbl,
                        kICoreWebView2WebMessageReceivedEventArgsNames);
  v.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* p, LPWSTR* source) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<MessageArgs>(p)->source, source);
  };
  v.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* p,
                              LPWSTR* json) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<MessageArgs>(p)->json, json);
  };
  // The runtime's rule: a message that is not a string has no string form.
  v.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* p,
                                  LPWSTR* string) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!string) return E_POINTER;
    MessageArgs* a = self<MessageArgs>(p);
    if (!a->isString) {
      *string = nullptr;
      return E_INVALIDARG;
    }
    return outString(a->string, string);
  };
  return v;
}();

const ICoreWebView2NavigationStartingEventArgs3Vtbl startingArgsVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2NavigationStartingEventArgs3Vtbl,
                        kICoreWebView2NavigationStartingEventArgs3Names);
  v.get_Uri = [](ICoreWebView2NavigationStartingEventArgs3* p, LPWSTR* uri) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<StartingArgs>(p)->uri, uri);
  };
  v.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs3* p, BOOL* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<StartingArgs>(p)->userInitiated;
    return S_OK;
  };
  v.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs3* p, BOOL* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<StartingArgs>(p)->redirected;
    return S_OK;
  };
  v.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs3* p, BOOL* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<StartingArgs>(p)->cancel;
    return S_OK;
  };
  // Only records the wish. The harness learns of it from onStarting's answer, after all handlers
  // have run, so the last handler to write it decides.
  v.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs3* p, BOOL cancel) -> HRESULT {
    STANDIN_OWNER_ONLY();
    self<StartingArgs>(p)->cancel = cancel;
    return S_OK;
  };
  v.get_NavigationId = [](ICoreWebView2NavigationStartingEventArgs3* p, UINT64* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<StartingArgs>(p)->navigation;
    return S_OK;
  };
  v.get_NavigationKind = [](ICoreWebView2NavigationStartingEventArgs3* p,
                            COREWEBVIEW2_NAVIGATION_KIND* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<StartingArgs>(p)->kind;
    return S_OK;
  };
  return v;
}();

const ICoreWebView2NavigationCompletedEventArgsVtbl completedArgsVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2NavigationCompletedEventArgsVtbl,
                        kICoreWebView2NavigationCompletedEventArgsNames);
  v.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs* p, BOOL* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<CompletedArgs>(p)->success;
    return S_OK;
  };
  v.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs* p,
                            COREWEBVIEW2_WEB_ERROR_STATUS* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<CompletedArgs>(p)->error;
    return S_OK;
  };
  v.get_NavigationId = [](ICoreWebView2NavigationCompletedEventArgs* p, UINT64* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<CompletedArgs>(p)->navigation;
    return S_OK;
  };
  return v;
}();

const ICoreWebView2NewWindowRequestedEventArgsVtbl newWindowArgsVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2NewWindowRequestedEventArgsVtbl,
                        kICoreWebView2NewWindowRequestedEventArgsNames);
  v.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* p, LPWSTR* uri) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<NewWindowArgs>(p)->uri, uri);
  };
  v.get_IsUserInitiated = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<NewWindowArgs>(p)->userInitiated;
    return S_OK;
  };
  v.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL handled) -> HRESULT {
    STANDIN_OWNER_ONLY();
    self<NewWindowArgs>(p)->handled = handled;
    return S_OK;
  };
  v.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* p, BOOL* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<NewWindowArgs>(p)->handled;
    return S_OK;
  };
  return v;
}();

const ICoreWebView2ProcessFailedEventArgs2Vtbl failedArgsVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2ProcessFailedEventArgs2Vtbl,
                        kICoreWebView2ProcessFailedEventArgs2Names);
  v.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs2* p,
                               COREWEBVIEW2_PROCESS_FAILED_KIND* kind) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!kind) return E_POINTER;
    *kind = self<FailedArgs>(p)->kind;
    return S_OK;
  };
  v.get_Reason = [](ICoreWebView2ProcessFailedEventArgs2* p,
                    COREWEBVIEW2_PROCESS_FAILED_REASON* reason) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!reason) return E_POINTER;
    *reason = self<FailedArgs>(p)->reason;
    return S_OK;
  };
  v.get_ExitCode = [](ICoreWebView2ProcessFailedEventArgs2* p, int* exitCode) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!exitCode) return E_POINTER;
    *exitCode = self<FailedArgs>(p)->exitCode;
    return S_OK;
  };
  v.get_ProcessDescription = [](ICoreWebView2ProcessFailedEventArgs2* p,
                                LPWSTR* description) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<FailedArgs>(p)->description, description);
  };
  return v;
}();

// ---- the web view ----

#define STANDIN_EVENT(Name, Field, Handler)                                               \
  v.add_##Name = [](ICoreWebView2* p, Handler* h, EventRegistrationToken* t) -> HRESULT { \
    STANDIN_OWNER_ONLY();                                                                 \
    return self<WebView>(p)->Field.add(h, t);                                             \
  };                                                                                      \
  v.remove_##Name = [](ICoreWebView2* p, EventRegistrationToken t) -> HRESULT {           \
    STANDIN_OWNER_ONLY();                                                                 \
    return self<WebView>(p)->Field.remove(t);                                             \
  };

const ICoreWebView2Vtbl webViewVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2Vtbl, kICoreWebView2Names);
  // Each line fills one add_ and remove_ pair and ties it to the Event member named second. That
  // member must be the one the matching on... function raises, or the client's handler is never
  // called.
  STANDIN_EVENT(NavigationStarting, navigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_EVENT(NavigationCompleted, navigationCompleted,
                ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_EVENT(WebResourceRequested, resourceRequested,
                ICoreWebView2WebResourceRequestedEventHandler)
  STANDIN_EVENT(WebMessageReceived, messageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  STANDIN_EVENT(NewWindowRequested, newWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  STANDIN_EVENT(ProcessFailed, processFailed, ICoreWebView2ProcessFailedEventHandler)
  v.get_Settings = [](ICoreWebView2* p, ICoreWebView2Settings** out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    WebView* w = self<WebView>(p);
    if (!usable(w)) return kInvalidState;
    return outObject(w->settings, out);
  };
  v.get_Source = [](ICoreWebView2* p, LPWSTR* uri) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(self<WebView>(p)->source, uri);
  };
  // S_OK means only that the request was sent. The source stays as it was until the harness
  // reports navigationStarting, and the outcome arrives as navigationCompleted.
  v.Navigate = [](ICoreWebView2* p, LPCWSTR uri) -> HRESULT {
    STANDIN_OWNER_ONLY();
    WebView* w = self<WebView>(p);
    if (!usable(w)) return kInvalidState;
    if (!uri || !*uri) return E_INVALIDARG;
    send({{"op", "navigate"}, {"view", w->id}, {"uri", text(uri)}});
    return S_OK;
  };
  v.Reload = [](ICoreWebView2* p) -> HRESULT {
    STANDIN_OWNER_ONLY();
    WebView* w = self<WebView>(p);
    if (!usable(w)) return kInvalidState;
    send({{"op", "reload"}, {"view", w->id}});
    return S_OK;
  };
  v.PostWebMessageAsJson = [](ICoreWebView2* p, LPCWSTR json) -> HRESULT {
    STANDIN_OWNER_ONLY();
    WebView* w = self<WebView>(p);
    if (!usable(w)) return kInvalidState;
    // The runtime takes only valid JSON.
    const std::string value = text(json);
    // The parameter is also called json, but a name before :: is looked up among types and
    // namespaces only, so this is the JSON library's check. For example {"a":1} passes, while
    // {a:1} is refused and nothing is sent.
    if (!json::accept(value)) return E_INVALIDARG;
    send({{"op", "post"}, {"view", w->id}, {"json", value}});
    return S_OK;
  };
  v.AddWebResourceRequestedFilter = [](ICoreWebView2* p, LPCWSTR uri,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    STANDIN_OWNER_ONLY();
    WebView* w = self<WebView>(p);
    if (!usable(w)) return kInvalidState;
    if (!uri) return E_INVALIDARG;
    // The filter is not kept on this side: onResource raises the event for whatever request the
    // harness reports, so the matching is the harness's work.
    send({{"op", "filter"}, {"view", w->id}, {"uri", text(uri)}, {"context", context}});
    return S_OK;
  };
  v.AddScriptToExecuteOnDocumentCreated =
      [](ICoreWebView2* p, LPCWSTR script,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
    STANDIN_OWNER_ONLY();
    WebView* w = self<WebView>(p);
    if (!usable(w)) return kInvalidState;
    if (!script) return E_INVALIDARG;
    // Per view: the first script gets "1", the second "2". The harness is not told this id.
    const std::wstring id = std::to_wstring(w->nextScript++);
    send({{"op", "script"}, {"view", w->id}, {"source", text(script)}});
    // The handler is optional. It is called after this method has returned, so it needs a
    // reference of its own until then, and id is captured by value because the local string is
    // gone by that time. The client may use the id's pointer only during Invoke.
    if (done) {
      done->lpVtbl->AddRef(done);
      later([done, id] {
        done->lpVtbl->Invoke(done, S_OK, id.c_str());
        done->lpVtbl->Release(done);
      });
    }
    return S_OK;
  };
  return v;
}();

#undef STANDIN_EVENT

// ---- the controller ----

void closeView(WebView* w) {
  // Taken out of the map first, so events still on their way for this id are dropped by receive.
  // The handlers are then released even if the client never removed them, which ends any hold they
  // have on the client's objects.
  views.erase(w->id);
  w->navigationStarting.clear();
  w->navigationCompleted.clear();
  w->resourceRequested.clear();
  w->messageReceived.clear();
  w->newWindowRequested.clear();
  w->processFailed.clear();
}

const ICoreWebView2Controller2Vtbl controllerVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2Controller2Vtbl, kICoreWebView2Controller2Names);
  // The getters of visibility, bounds and background answer from the fields, without asking the
  // harness, and go on doing so after the controller is closed. The setters refuse then.
  v.get_IsVisible = [](ICoreWebView2Controller2* p, BOOL* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<Controller>(p)->visible;
    return S_OK;
  };
  v.put_IsVisible = [](ICoreWebView2Controller2* p, BOOL visible) -> HRESULT {
    STANDIN_OWNER_ONLY();
    Controller* c = self<Controller>(p);
    if (!usable(c)) return kInvalidState;
    c->visible = visible;
    send({{"op", "visible"}, {"view", c->view->id}, {"value", visible != FALSE}});
    return S_OK;
  };
  v.get_Bounds = [](ICoreWebView2Controller2* p, RECT* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<Controller>(p)->bounds;
    return S_OK;
  };
  v.put_Bounds = [](ICoreWebView2Controller2* p, RECT bounds) -> HRESULT {
    STANDIN_OWNER_ONLY();
    Controller* c = self<Controller>(p);
    if (!usable(c)) return kInvalidState;
    c->bounds = bounds;
    // The rectangle goes out as its four edges, not as a size: {10, 20, 810, 620} describes an
    // area of 800 by 600. The parent's DPI is read anew on each call, as the window may have moved
    // to another monitor since the last one.
    send({{"op", "bounds"},
          {"view", c->view->id},
          {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}},
          {"dpi", platform::geometry::dpiOf(c->parent)}});
    return S_OK;
  };
  v.MoveFocus = [](ICoreWebView2Controller2* p, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
    STANDIN_OWNER_ONLY();
    Controller* c = self<Controller>(p);
    if (!usable(c)) return kInvalidState;
    send({{"op", "focus"}, {"view", c->view->id}, {"reason", reason}});
    return S_OK;
  };
  // Sends nothing; only the controller's state decides the answer.
  v.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller2* p) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return usable(self<Controller>(p)) ? S_OK : kInvalidState;
  };
  v.Close = [](ICoreWebView2Controller2* p) -> HRESULT {
    STANDIN_OWNER_ONLY();
    Controller* c = self<Controller>(p);
    // Closing twice is allowed: the second call neither tells the harness again nor touches the
    // view.
    if (c->closed) return S_OK;
    // Set before the handlers are released, so a call made back from their release already finds
    // the controller unusable.
    c->closed = true;
    send({{"op", "close"}, {"view", c->view->id}});
    closeView(c->view);
    return S_OK;
  };
  v.get_CoreWebView2 = [](ICoreWebView2Controller2* p, ICoreWebView2** out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    Controller* c = self<Controller>(p);
    if (!usable(c)) return kInvalidState;
    return outObject(c->view, out);
  };
  v.get_DefaultBackgroundColor = [](ICoreWebView2Controller2* p,
                                    COREWEBVIEW2_COLOR* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    *out = self<Controller>(p)->background;
    return S_OK;
  };
  v.put_DefaultBackgroundColor = [](ICoreWebView2Controller2* p,
                                    COREWEBVIEW2_COLOR color) -> HRESULT {
    STANDIN_OWNER_ONLY();
    Controller* c = self<Controller>(p);
    if (!usable(c)) return kInvalidState;
    // The runtime takes only opaque or wholly transparent backgrounds.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    c->background = color;
    send({{"op", "background"},
          {"view", c->view->id},
          {"argb", {color.A, color.R, color.G, color.B}}});
    return S_OK;
  };
  return v;
}();

// ---- the environment ----

// The background a controller starts with: white, or the runtime's documented variable, read
// when the controller is made: hexadecimal, "0x" optional, AARRGGBB, with fewer than 8 digits
// meaning an alpha of 00.
COREWEBVIEW2_COLOR initialBackground() {
  wchar_t value[64] = L"";
  const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", value, 64);
  // Zero means the variable is unset or empty. When the text does not fit, the function returns
  // the size it needs and not the length, so 64 or more means that value cannot be used. Both
  // cases fall back to opaque white.
  if (n == 0 || n >= 64) return {255, 255, 255, 255};
  wchar_t* end = nullptr;
  const unsigned long argb = wcstoul(value, &end, 16);
  // The whole text must be a number: "white" has no digits at all and "FF1020zz" stops at the
  // first z, so both give opaque white.
  if (end == value || *end != L'\0') return {255, 255, 255, 255};
  // Each cast keeps the lowest byte after the shift. "FF102030" gives alpha 255, red 16, green 32,
  // blue 48; "102030" gives the same colour with alpha 0, as the upper byte is empty.
  return {static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
          static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb)};
}

// Builds controller, view and settings as one unit and announces it to the harness. The first
// reference on the view passes to the controller and that on the settings to the view, so neither
// is counted again. The caller owns the controller's first reference.
Controller* newController(Environment* env, HWND parent) {
  auto* c = make<Controller>(&controllerVtbl,
                             {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2});
  c->env = env;
  addRef(env);
  c->parent = parent;
  c->background = initialBackground();
  auto* w = make<WebView>(&webViewVtbl, {&IID_ICoreWebView2});
  w->id = nextView++;
  // Not counted: the controller already holds a reference on the view, and a second one back would
  // keep both alive forever.
  w->controller = c;
  w->settings = make<Settings>(
      &settingsVtbl,
      {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3});
  w->settings->view = w->id;
  c->view = w;
  views[w->id] = w;
  const COREWEBVIEW2_COLOR& b = c->background;
  // Sent before the client's completion handler runs, so the harness hears of the view before any
  // command for it. The background goes along because the client has not put one yet.
  send({{"op", "controller"},
        {"view", w->id},
        {"dpi", platform::geometry::dpiOf(parent)},
        {"background", {b.A, b.R, b.G, b.B}}});
  return c;
}

const ICoreWebView2EnvironmentVtbl environmentVtbl = [] {
  auto v = STANDIN_VTBL(ICoreWebView2EnvironmentVtbl, kICoreWebView2EnvironmentNames);
  v.CreateCoreWebView2Controller =
      [](ICoreWebView2Environment* p, HWND parent,
         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
    STANDIN_OWNER_ONLY();
    Environment* env = self<Environment>(p);
    // A null window fails IsWindow as well, so it is refused here. These refusals come back
    // directly and the completion handler is not called.
    if (!done || !IsWindow(parent)) return E_INVALIDARG;
    if (env->dead) return kInvalidState;
    clientWindow = parent;
    // exchange reads the flag and clears it in one go, so one request from the test fails one
    // controller and the next call succeeds. A failed attempt takes no view number and tells the
    // harness of no controller, but its window has already become clientWindow.
    if (std::exchange(failController, false)) {
      log("a controller fails, as asked");
      done->lpVtbl->AddRef(done);
      later([done] {
        done->lpVtbl->Invoke(done, kControllerFailure, nullptr);
        done->lpVtbl->Release(done);
      });
      return S_OK;
    }
    Controller* c = newController(env, parent);
    done->lpVtbl->AddRef(done);
    // Until this runs, the reference from newController is all that keeps the controller alive.
    // The handler gets a borrowed pointer: a client that takes no reference of its own loses the
    // controller at the release below.
    later([done, c] {
      done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Controller>(c));
      done->lpVtbl->Release(done);
      release(c);  // the client holds its own reference now, if it wanted one
    });
    return S_OK;
  };
  v.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status,
                                   LPCWSTR reason, LPCWSTR headers,
                                   ICoreWebView2WebResourceResponse** out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    if (!out) return E_POINTER;
    auto* r = make<Response>(&responseVtbl, {&IID_ICoreWebView2WebResourceResponse});
    r->content = content;
    // The response reads the stream only after the event's handlers have returned, so it needs its
    // own reference; the client may release the stream straight after this call.
    if (content) content->lpVtbl->AddRef(content);
    r->status = status;
    // A std::wstring must not be assigned a null pointer, so missing texts become empty ones.
    r->reason = reason ? reason : L"";
    r->headers = headers ? headers : L"";
    *out = as<ICoreWebView2WebResourceResponse>(r);
    return S_OK;
  };
  v.get_BrowserVersionString = [](ICoreWebView2Environment*, LPWSTR* out) -> HRESULT {
    STANDIN_OWNER_ONLY();
    return outString(kVersion, out);
  };
  return v;
}();

// ---- what the harness sends ----

std::string readAll(IStream* stream) {
  std::string body;
  if (!stream) return body;
  char chunk[65536];
  for (;;) {
    ULONG n = 0;
    const HRESULT hr = stream->lpVtbl->Read(stream, chunk, sizeof chunk, &n);
    body.append(chunk, n);
    if (FAILED(hr) || n == 0) break;
  }
  return body;
}

// Asks the client's handlers for a response and answers the harness in the same call. Each request
// gets one answer, also when the view has no handler: then no response is set and the status is
// null.
void onResource(WebView* w, const json& m) {
  auto* a = make<RequestArgs>(&requestArgsVtbl, {&IID_ICoreWebView2WebResourceRequestedEventArgs});
  a->uri = widen(m.value("uri", ""));
  a->method = widen(m.value("method", "GET"));
  a->context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(m.value("context", 0));
  a->request = make<RequestArgs>(&requestVtbl, {&IID_ICoreWebView2WebResourceRequest});
  static_cast<RequestArgs*>(a->request)->uri = a->uri;
  static_cast<RequestArgs*>(a->request)->method = a->method;
  w->resourceRequested.raise(as<ICoreWebView2>(w),
                             as<ICoreWebView2WebResourceRequestedEventArgs>(a));
  // The harness's own request number goes back unchanged, so it can match answers to requests.
  json reply{{"op", "resource"}, {"view", w->id}, {"req", m.value("req", 0)}};
  std::string body;
  if (auto* r = static_cast<Response*>(a->response)) {
    reply["status"] = r->status;
    reply["reason"] = narrow(r->reason);
    reply["headers"] = narrow(r->headers);
    body = readAll(r->content);
    // Announces how many raw bytes follow the line. It must equal the size of the body passed to
    // send, or the reader would lose its place in the stream. A response without content announces
    // 0.
    reply["length"] = body.size();
  } else {
    reply["status"] = nullptr;  // no response: the request goes on to the network
  }
  send(reply, body);
  // RequestArgs does not release these two itself, so it is done here, once the reply no longer
  // needs them.
  release(a->request);
  if (a->response) release(a->response);
  release(a);
}

void onStarting(WebView* w, const json& m) {
  auto* a = make<StartingArgs>(&startingArgsVtbl, {&IID_ICoreWebView2NavigationStartingEventArgs,
                                                   &IID_ICoreWebView2NavigationStartingEventArgs2,
                                                   &IID_ICoreWebView2NavigationStartingEventArgs3});
  a->uri = widen(m.value("uri", ""));
  a->navigation = m.value("nav", 0);
  a->userInitiated = m.value("userInitiated", false);
  a->redirected = m.value("redirected", false);
  a->kind = static_cast<COREWEBVIEW2_NAVIGATION_KIND>(
      m.value("kind", static_cast<int>(COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT)));
  // Set before the handlers run, so a handler that asks for the source already gets the new
  // address.
  w->source = a->uri;
  w->navigationStarting.raise(as<ICoreWebView2>(w),
                              as<ICoreWebView2NavigationStartingEventArgs>(a));
  // Sent whether or not there are handlers, since the harness gets its decision from here; without
  // any, cancel keeps its initial FALSE and the answer is to go on.
  send({{"op", "navigationStarting"},
        {"view", w->id},
        {"nav", a->navigation},
        {"cancel", a->cancel != FALSE}});
  release(a);
}

void onCompleted(WebView* w, const json& m) {
  auto* a =
      make<CompletedArgs>(&completedArgsVtbl, {&IID_ICoreWebView2NavigationCompletedEventArgs});
  a->navigation = m.value("nav", 0);
  a->success = m.value("success", true);
  // An absent error becomes 0, which is the UNKNOWN status.
  a->error = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(m.value("error", 0));
  w->navigationCompleted.raise(as<ICoreWebView2>(w),
                               as<ICoreWebView2NavigationCompletedEventArgs>(a));
  release(a);
}

void onMessage(WebView* w, const json& m) {
  auto* a = make<MessageArgs>(&messageArgsVtbl, {&IID_ICoreWebView2WebMessageReceivedEventArgs});
  a->source = widen(m.value("source", ""));
  a->json = widen(m.value("json", "null"));
  // contains comes first because operator[] on a const object may not be used with a key that is
  // missing. Without a text here isString stays false and TryGetWebMessageAsString refuses.
  if (m.contains("string") && m["string"].is_string()) {
    a->isString = true;
    a->string = widen(m["string"].get<std::string>());
  }
  w->messageReceived.raise(as<ICoreWebView2>(w), as<ICoreWebView2WebMessageReceivedEventArgs>(a));
  release(a);
}

void onNewWindow(WebView* w, const json& m) {
  auto* a =
      make<NewWindowArgs>(&newWindowArgsVtbl, {&IID_ICoreWebView2NewWindowRequestedEventArgs});
  a->uri = widen(m.value("uri", ""));
  a->userInitiated = m.value("userInitiated", false);
  w->newWindowRequested.raise(as<ICoreWebView2>(w),
                              as<ICoreWebView2NewWindowRequestedEventArgs>(a));
  send({{"op", "newWindow"},
        {"view", w->id},
        {"uri", narrow(a->uri)},
        {"handled", a->handled != FALSE}});
  release(a);
}

void onProcessFailed(WebView* w, const json& m) {
  // An absent kind becomes 1, an ended render process. That one leaves the environment and the
  // view usable, so the client can still call Reload.
  const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(m.value("kind", 1));
  // A browser process that ended takes its environment with it: the client must make new ones.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
    w->controller->env->dead = true;
  auto* a = make<FailedArgs>(&failedArgsVtbl, {&IID_ICoreWebView2ProcessFailedEventArgs,
                                               &IID_ICoreWebView2ProcessFailedEventArgs2});
  a->kind = kind;
  a->reason = static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(m.value("reason", 0));
  a->exitCode = m.value("exitCode", 1);
  a->description = widen(m.value("description", ""));
  // A handler may answer the failure by closing and releasing the controller, which holds the
  // view. This reference keeps the view until the event is over.
  addRef(w);
  w->processFailed.raise(as<ICoreWebView2>(w), as<ICoreWebView2ProcessFailedEventArgs>(a));
  release(a);
  release(w);
}

// Windows' own messages at a session's end, sent to the client's window on its thread as the
// system sends them; the answer goes back to the harness.
void onSession(const json& m) {
  const bool query = m.value("message", "") == "query";
  // SendMessageW returns only when the window procedure has answered, so the result can go
  // straight into the reply. "ends" says whether the session really ends and matters only for
  // WM_ENDSESSION. Without a window the answer is 0, the same as a client refusing the query.
  const LRESULT answer =
      clientWindow ? SendMessageW(clientWindow, query ? WM_QUERYENDSESSION : WM_ENDSESSION,
                                  query ? 0 : m.value("ends", false), ENDSESSION_LOGOFF)
                   : 0;
  send({{"op", "session"}, {"message", m.value("message", "")}, {"answer", answer}});
}

// The entry for everything the harness sends. Events about the process or the link are handled
// first, as they name no view; the rest are looked up by view number. An unknown event name for a
// live view is ignored.
void receive(const json& m) {
  const std::string ev = m.value("ev", "");
  if (ev == "harnessGone") {
    log("the harness has gone: every web view's browser process has ended");
    // A copy, because a handler that closes its view erases it from views, which would break a
    // loop over the map itself.
    auto live = views;
    // Kind 0 is the ended browser process, so each event also marks the view's environment dead.
    // The client then has to start over with a new environment.
    for (auto& [id, w] : live) onProcessFailed(w, {{"kind", 0}});
    return;
  }
  if (ev == "failNext") {
    (m.value("what", "") == "environment" ? failEnvironment : failController) = true;
    send({{"op", "failNext"}, {"what", m.value("what", "")}});  // taken: the test may go on
    return;
  }
  if (ev == "session") return onSession(m);
  const auto it = views.find(m.value("view", 0));
  if (it == views.end()) return;  // a view closed meanwhile
  WebView* w = it->second;
  if (ev == "resource")
    onResource(w, m);
  else if (ev == "navigationStarting")
    onStarting(w, m);
  else if (ev == "navigationCompleted")
    onCompleted(w, m);
  else if (ev == "message")
    onMessage(w, m);
  else if (ev == "newWindow")
    onNewWindow(w, m);
  else if (ev == "processFailed")
    onProcessFailed(w, m);
}

}  // namespace

// ---- the plumbing's shared parts ----

HRESULT STDMETHODCALLTYPE queryInterface(void* p, REFIID riid, void** out) {
  // All interfaces of an object share one address and one table. That works because a newer
  // interface such as ICoreWebView2Controller2 begins with all the methods of the older one, so
  // the list of ids only says which names are accepted.
  if (!out) return E_POINTER;
  Object* o = static_cast<Object*>(p);
  bool found = IsEqualIID(riid, IID_IUnknown);
  for (const IID* iid : o->iids) found = found || (iid && IsEqualIID(riid, *iid));
  if (!found) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  addRef(p);
  *out = p;
  return S_OK;
}

// A plain count without interlocking: it relies on objects being used on the environment's thread
// alone.
ULONG STDMETHODCALLTYPE addRef(void* p) { return ++static_cast<Object*>(p)->refs; }

ULONG STDMETHODCALLTYPE release(void* p) {
  Object* o = static_cast<Object*>(p);
  // The new count is copied out because destroy may free the object, after which it must not be
  // read.
  const ULONG n = --o->refs;
  if (n == 0) o->destroy(o);
  return n;
}

void notImplemented(const char* name) { log(std::string("E_NOTIMPL ") + name); }

}  // namespace standin

// The loader's entry into the runtime: its arguments as the real loader passes them.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, int, PCWSTR userDataFolder, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  std::string error;
  if (!done) return E_POINTER;
  // Without a link there is nothing to drive the page, so the failure is returned at once and the
  // completion handler is never called.
  if (!standin::startLink(&error)) {
    standin::log("no environment: " + error);
    return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
  }
  // Set before the first message goes out, so that no answer to it can find the receiver missing.
  standin::setReceiver(&standin::receive);
  standin::send({{"op", "environment"},
                 {"userDataFolder", standin::text(userDataFolder)},
                 {"pid", GetCurrentProcessId()}});
  // The flag is set only by receive, so it takes an earlier environment call in this process to
  // have connected and had its messages handled. The harness has been told of this attempt as
  // well, unlike a failed controller. The flag is used up here.
  if (std::exchange(standin::failEnvironment, false)) {
    standin::log("an environment fails, as asked");
    done->lpVtbl->AddRef(done);
    standin::later([done] {
      done->lpVtbl->Invoke(done, standin::kEnvironmentFailure, nullptr);
      done->lpVtbl->Release(done);
    });
    return S_OK;
  }
  auto* env = standin::make<standin::Environment>(&standin::environmentVtbl,
                                                  {&IID_ICoreWebView2Environment});
  done->lpVtbl->AddRef(done);
  // The completion handler runs after this function has returned, so it is held by a reference
  // until then. The last release gives up the reference from make; the environment lives on only
  // through those the client or its controllers hold.
  standin::later([done, env] {
    done->lpVtbl->Invoke(done, S_OK, standin::as<ICoreWebView2Environment>(env));
    done->lpVtbl->Release(done);
    standin::release(env);
  });
  return S_OK;
}
