// A stand-in for the WebView2 loader, for tests only: the runtime cannot run on the
// test machines, so this DLL, built from the real SDK header and put beside the
// shell as WebView2Loader.dll, plays environment, controller and web view. It
// records what the shell calls (one JSON object per line in $KESTAV_STANDIN_LOG)
// and, once the shell navigates, plays the scenario in $KESTAV_STANDIN_SCENARIO:
// one action per line, fields separated by tabs:
//   wait <ms>                       pause
//   message <URL> <origin> <text>   the document at <URL>, of <origin>, posts <text>
//                                   (its channel script puts the origin first)
//   navigate <URL>                  a top-level navigation starts
//   resource <URL>                  the page requests <URL> (local scheme filter)
//   close                           the page asks to close its window
//   dialog <title> yes|no|esc       answers the question dialog titled <title>
//   crash renderer|browser          the top document's renderer or the browser process ends
// With $KESTAV_STANDIN_FAIL=controller the controller's creation fails in its callback,
// as when the engine's browser process dies while starting.
// With $KESTAV_STANDIN_HOLD=environment|controller:<HRESULT>:<ms> the user data folder
// counts as held by an ending instance's browser processes for <ms> after the first
// environment request (-1: for good): until then, environment creation returns the
// HRESULT at once, or the controller's creation reports it in its callback.
// Like the runtime, the web view starts on a blank document: a script executed
// before a navigation starts runs there (each execution is logged with its document),
// and a navigation's document arrives asynchronously, before NavigationCompleted.
// Written against the C form of the SDK's interfaces, so that only the methods the
// shell uses need bodies; every other slot answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <WebView2.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/record_text.hpp"

namespace {

using kestav::wintest::quoted;
using kestav::wintest::utf8;

// ---- text and the log -------------------------------------------------------------------

std::wstring wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// One record: {"event": name, field: value, ...}; values already JSON.
void record(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  std::string line = "{\"event\":" + quoted(event);
  for (const auto& [name, value] : fields) line += "," + quoted(name) + ":" + value;
  line += "}\n";
  // Opened per record: the shell may end its process at any moment.
  if (FILE* log = std::fopen(environment("KESTAV_STANDIN_LOG").c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), log);
    std::fclose(log);
  }
}

HRESULT copyOut(const std::wstring& text, LPWSTR* out) {
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

// ---- scheduling on the shell's UI thread ------------------------------------------------

// Each task on a timer of its own, so that what the engine does in reply to the shell
// (a new environment, a navigation) never waits behind the rest of the scenario.
std::map<UINT_PTR, std::function<void()>> later;

void CALLBACK runLater(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const auto found = later.find(timer);
  if (found == later.end()) return;
  auto task = std::move(found->second);
  later.erase(found);
  task();
}

// Runs `task` after `ms` on this thread's message loop.
void schedule(UINT ms, std::function<void()> task) {
  if (const UINT_PTR timer = SetTimer(nullptr, 0, ms, runLater)) later[timer] = std::move(task);
}

// ---- objects --------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE notImplemented(void*) { return E_NOTIMPL; }

// Every slot of `table` answers E_NOTIMPL until set.
template <class Table>
Table unimplemented() {
  Table table;
  auto** slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i) slots[i] = reinterpret_cast<void*>(&notImplemented);
  return table;
}

// The objects live as long as the process; references are counted but never end them.
template <class Table>
struct Object {
  const Table* lpVtbl;
  LONG references = 1;
};

template <class Self>
ULONG STDMETHODCALLTYPE addRef(Self* self) {
  return static_cast<ULONG>(InterlockedIncrement(&reinterpret_cast<Object<void>*>(self)->references));
}
template <class Self>
ULONG STDMETHODCALLTYPE release(Self* self) {
  return static_cast<ULONG>(InterlockedDecrement(&reinterpret_cast<Object<void>*>(self)->references));
}
template <class Self>
HRESULT STDMETHODCALLTYPE queryInterface(Self* self, REFIID iid, void** out) {
  // Only the interface itself: newer versions of it are absent, as on an old runtime.
  (void)iid;
  *out = nullptr;
  (void)self;
  return E_NOINTERFACE;
}

template <class Table, class Interface>
void setUnknown(Table& table) {
  table.QueryInterface = [](Interface* self, REFIID iid, void** out) -> HRESULT {
    return queryInterface(self, iid, out);
  };
  table.AddRef = [](Interface* self) -> ULONG { return addRef(self); };
  table.Release = [](Interface* self) -> ULONG { return release(self); };
}

// -- settings
struct Settings : Object<ICoreWebView2SettingsVtbl> {};

template <const char* name>
HRESULT STDMETHODCALLTYPE putSetting(ICoreWebView2Settings*, BOOL value) {
  record("setting", {{"name", quoted(name)}, {"value", value ? "true" : "false"}});
  return S_OK;
}
constexpr char kStatusBar[] = "IsStatusBarEnabled";
constexpr char kDevTools[] = "AreDevToolsEnabled";
constexpr char kContextMenus[] = "AreDefaultContextMenusEnabled";
constexpr char kZoomControl[] = "IsZoomControlEnabled";
constexpr char kScript[] = "IsScriptEnabled";
constexpr char kWebMessage[] = "IsWebMessageEnabled";

const ICoreWebView2SettingsVtbl settingsTable = [] {
  auto table = unimplemented<ICoreWebView2SettingsVtbl>();
  setUnknown<ICoreWebView2SettingsVtbl, ICoreWebView2Settings>(table);
  table.put_IsStatusBarEnabled = putSetting<kStatusBar>;
  table.put_AreDevToolsEnabled = putSetting<kDevTools>;
  table.put_AreDefaultContextMenusEnabled = putSetting<kContextMenus>;
  table.put_IsZoomControlEnabled = putSetting<kZoomControl>;
  table.put_IsScriptEnabled = putSetting<kScript>;
  table.put_IsWebMessageEnabled = putSetting<kWebMessage>;
  return table;
}();

// -- event arguments
struct MessageArgs : Object<ICoreWebView2WebMessageReceivedEventArgsVtbl> {
  std::wstring source{}, text{};
};
const ICoreWebView2WebMessageReceivedEventArgsVtbl messageArgsTable = [] {
  auto table = unimplemented<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
  setUnknown<ICoreWebView2WebMessageReceivedEventArgsVtbl, ICoreWebView2WebMessageReceivedEventArgs>(table);
  table.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
    return copyOut(reinterpret_cast<MessageArgs*>(self)->source, out);
  };
  table.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
    return copyOut(reinterpret_cast<MessageArgs*>(self)->text, out);
  };
  return table;
}();

struct NavigationArgs : Object<ICoreWebView2NavigationStartingEventArgsVtbl> {
  std::wstring uri{};
  BOOL cancel = FALSE;
};
const ICoreWebView2NavigationStartingEventArgsVtbl navigationArgsTable = [] {
  auto table = unimplemented<ICoreWebView2NavigationStartingEventArgsVtbl>();
  setUnknown<ICoreWebView2NavigationStartingEventArgsVtbl, ICoreWebView2NavigationStartingEventArgs>(table);
  table.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) -> HRESULT {
    return copyOut(reinterpret_cast<NavigationArgs*>(self)->uri, out);
  };
  table.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) -> HRESULT {
    reinterpret_cast<NavigationArgs*>(self)->cancel = cancel;
    return S_OK;
  };
  table.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* cancel) -> HRESULT {
    *cancel = reinterpret_cast<NavigationArgs*>(self)->cancel;
    return S_OK;
  };
  return table;
}();

struct Response : Object<ICoreWebView2WebResourceResponseVtbl> {
  int status = 0;
  std::wstring reason{};
};
const ICoreWebView2WebResourceResponseVtbl responseTable = [] {
  auto table = unimplemented<ICoreWebView2WebResourceResponseVtbl>();
  setUnknown<ICoreWebView2WebResourceResponseVtbl, ICoreWebView2WebResourceResponse>(table);
  return table;
}();

struct ResourceArgs : Object<ICoreWebView2WebResourceRequestedEventArgsVtbl> {
  Response* response = nullptr;
};
const ICoreWebView2WebResourceRequestedEventArgsVtbl resourceArgsTable = [] {
  auto table = unimplemented<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
  setUnknown<ICoreWebView2WebResourceRequestedEventArgsVtbl, ICoreWebView2WebResourceRequestedEventArgs>(table);
  table.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                          ICoreWebView2WebResourceResponse* response) -> HRESULT {
    reinterpret_cast<ResourceArgs*>(self)->response = reinterpret_cast<Response*>(response);
    return S_OK;
  };
  return table;
}();

// -- the web view
struct View : Object<ICoreWebView2Vtbl> {
  Settings settings{{&settingsTable}};
  ICoreWebView2WebMessageReceivedEventHandler* onMessage = nullptr;
  ICoreWebView2NavigationStartingEventHandler* onNavigation = nullptr;
  ICoreWebView2WindowCloseRequestedEventHandler* onClose = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* onResource = nullptr;
  ICoreWebView2NavigationCompletedEventHandler* onCompleted = nullptr;
  ICoreWebView2ProcessFailedEventHandler* onProcessFailed = nullptr;
  int scripts = 0;
  std::wstring document = L"about:blank";
};
View* theView = nullptr;
bool playing = false;  // the scenario plays once per process, whatever web view is current

// ---- the user data folder, held by an ending instance -------------------------------------

struct Hold {
  std::string step;
  HRESULT result = S_OK;
  long long ms = 0;
};
Hold hold() {
  Hold out;
  std::stringstream text(environment("KESTAV_STANDIN_HOLD"));
  std::string result, ms;
  if (!std::getline(text, out.step, ':') || !std::getline(text, result, ':') || !std::getline(text, ms)) return {};
  out.result = static_cast<HRESULT>(std::stoul(result, nullptr, 16));
  out.ms = std::stoll(ms);
  return out;
}
ULONGLONG firstRequest = 0;
// The result `step` meets now: the held result while the folder is held.
HRESULT heldAt(const std::string& step) {
  const Hold held = hold();
  if (held.step != step) return S_OK;
  const bool stillHeld = held.ms < 0 || GetTickCount64() - firstRequest < static_cast<ULONGLONG>(held.ms);
  if (!stillHeld) return S_OK;
  record("held", {{"step", quoted(step)}, {"result", std::to_string(static_cast<unsigned long>(held.result))}});
  return held.result;
}

// Empty event arguments: the shell reads nothing from them.
struct CompletedArgs : Object<ICoreWebView2NavigationCompletedEventArgsVtbl> {};
const ICoreWebView2NavigationCompletedEventArgsVtbl completedArgsTable = [] {
  auto table = unimplemented<ICoreWebView2NavigationCompletedEventArgsVtbl>();
  setUnknown<ICoreWebView2NavigationCompletedEventArgsVtbl, ICoreWebView2NavigationCompletedEventArgs>(table);
  table.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs*, BOOL* success) -> HRESULT {
    *success = TRUE;
    return S_OK;
  };
  return table;
}();

struct ProcessFailedArgs : Object<ICoreWebView2ProcessFailedEventArgsVtbl> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};
const ICoreWebView2ProcessFailedEventArgsVtbl processFailedArgsTable = [] {
  auto table = unimplemented<ICoreWebView2ProcessFailedEventArgsVtbl>();
  setUnknown<ICoreWebView2ProcessFailedEventArgsVtbl, ICoreWebView2ProcessFailedEventArgs>(table);
  table.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* self,
                                   COREWEBVIEW2_PROCESS_FAILED_KIND* kind) -> HRESULT {
    *kind = reinterpret_cast<ProcessFailedArgs*>(self)->kind;
    return S_OK;
  };
  return table;
}();

// A navigation of `view` to `uri`: it starts, its document replaces the current one,
// then it completes; asynchronously, as in the runtime.
void loadDocument(View* view, std::wstring uri) {
  schedule(5, [view, uri] {
    if (view != theView) return;  // a web view closed meanwhile
    if (view->onNavigation) {
      auto* args = new NavigationArgs{{&navigationArgsTable}, uri};
      view->onNavigation->lpVtbl->Invoke(view->onNavigation, reinterpret_cast<ICoreWebView2*>(view),
                                         reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
      if (args->cancel) return;
    }
    view->document = uri;
    record("document", {{"uri", quoted(utf8(uri.c_str()))}});
    if (view->onCompleted) {
      auto* args = new CompletedArgs{{&completedArgsTable}};
      view->onCompleted->lpVtbl->Invoke(view->onCompleted, reinterpret_cast<ICoreWebView2*>(view),
                                        reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    }
  });
}

void play();

template <class Handler>
HRESULT keep(Handler* handler, Handler*& slot, EventRegistrationToken* token, const char* what) {
  handler->lpVtbl->AddRef(handler);
  slot = handler;
  if (token) token->value = 1;
  record("handler", {{"name", quoted(what)}});
  return S_OK;
}

const ICoreWebView2Vtbl viewTable = [] {
  auto table = unimplemented<ICoreWebView2Vtbl>();
  setUnknown<ICoreWebView2Vtbl, ICoreWebView2>(table);
  table.get_Settings = [](ICoreWebView2* self, ICoreWebView2Settings** out) -> HRESULT {
    *out = reinterpret_cast<ICoreWebView2Settings*>(&reinterpret_cast<View*>(self)->settings);
    return S_OK;
  };
  table.Navigate = [](ICoreWebView2* self, LPCWSTR uri) -> HRESULT {
    record("navigate", {{"uri", quoted(utf8(uri))}});
    loadDocument(reinterpret_cast<View*>(self), uri);
    if (!playing) {
      playing = true;
      schedule(50, play);
    }
    return S_OK;
  };
  table.Reload = [](ICoreWebView2* self) -> HRESULT {
    auto* view = reinterpret_cast<View*>(self);
    record("reload", {{"uri", quoted(utf8(view->document.c_str()))}});
    loadDocument(view, view->document);
    return S_OK;
  };
  table.AddScriptToExecuteOnDocumentCreated =
      [](ICoreWebView2* self, LPCWSTR script,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
    auto* view = reinterpret_cast<View*>(self);
    record("script-added", {{"script", quoted(utf8(script))}});
    const std::wstring id = std::to_wstring(++view->scripts);
    if (handler) {
      handler->lpVtbl->AddRef(handler);
      schedule(10, [handler, id] {
        handler->lpVtbl->Invoke(handler, S_OK, id.c_str());
        handler->lpVtbl->Release(handler);
      });
    }
    return S_OK;
  };
  table.ExecuteScript = [](ICoreWebView2* self, LPCWSTR script,
                           ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
    // The document current when the call is made: one whose navigation has not
    // started yet is not the one the script runs in.
    record("execute", {{"script", quoted(utf8(script))},
                       {"document", quoted(utf8(reinterpret_cast<View*>(self)->document.c_str()))}});
    if (handler) handler->lpVtbl->Invoke(handler, S_OK, L"null");
    return S_OK;
  };
  table.add_WebMessageReceived = [](ICoreWebView2* self, ICoreWebView2WebMessageReceivedEventHandler* handler,
                                    EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onMessage, token, "WebMessageReceived");
  };
  table.add_NavigationStarting = [](ICoreWebView2* self, ICoreWebView2NavigationStartingEventHandler* handler,
                                    EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onNavigation, token, "NavigationStarting");
  };
  table.add_WindowCloseRequested = [](ICoreWebView2* self, ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onClose, token, "WindowCloseRequested");
  };
  table.add_WebResourceRequested = [](ICoreWebView2* self, ICoreWebView2WebResourceRequestedEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onResource, token, "WebResourceRequested");
  };
  table.add_NavigationCompleted = [](ICoreWebView2* self, ICoreWebView2NavigationCompletedEventHandler* handler,
                                     EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onCompleted, token, "NavigationCompleted");
  };
  table.add_ProcessFailed = [](ICoreWebView2* self, ICoreWebView2ProcessFailedEventHandler* handler,
                               EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onProcessFailed, token, "ProcessFailed");
  };
  table.AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri,
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    record("filter", {{"uri", quoted(utf8(uri))}, {"context", std::to_string(static_cast<int>(context))}});
    return S_OK;
  };
  return table;
}();

// -- the controller
struct Controller : Object<ICoreWebView2ControllerVtbl> {
  View view{{&viewTable}};
};
const ICoreWebView2ControllerVtbl controllerTable = [] {
  auto table = unimplemented<ICoreWebView2ControllerVtbl>();
  setUnknown<ICoreWebView2ControllerVtbl, ICoreWebView2Controller>(table);
  table.get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** out) -> HRESULT {
    *out = reinterpret_cast<ICoreWebView2*>(&reinterpret_cast<Controller*>(self)->view);
    return S_OK;
  };
  table.put_Bounds = [](ICoreWebView2Controller*, RECT bounds) -> HRESULT {
    record("bounds", {{"width", std::to_string(bounds.right - bounds.left)},
                      {"height", std::to_string(bounds.bottom - bounds.top)}});
    return S_OK;
  };
  table.put_IsVisible = [](ICoreWebView2Controller*, BOOL visible) -> HRESULT {
    record("visible", {{"value", visible ? "true" : "false"}});
    return S_OK;
  };
  table.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
    record("focus");
    return S_OK;
  };
  table.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) -> HRESULT { return S_OK; };
  table.Close = [](ICoreWebView2Controller* self) -> HRESULT {
    if (theView == &reinterpret_cast<Controller*>(self)->view) theView = nullptr;
    record("controller-closed");
    return S_OK;
  };
  return table;
}();

// -- the environment
struct Environment : Object<ICoreWebView2EnvironmentVtbl> {};
const ICoreWebView2EnvironmentVtbl environmentTable = [] {
  auto table = unimplemented<ICoreWebView2EnvironmentVtbl>();
  setUnknown<ICoreWebView2EnvironmentVtbl, ICoreWebView2Environment>(table);
  table.CreateCoreWebView2Controller = [](ICoreWebView2Environment*, HWND parent,
                                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
    wchar_t className[64] = {};
    GetClassNameW(parent, className, 64);
    record("controller-requested", {{"parentClass", quoted(utf8(className))}});
    handler->lpVtbl->AddRef(handler);
    schedule(10, [handler] {
      if (environment("KESTAV_STANDIN_FAIL") == "controller") {
        record("controller-failed");
        handler->lpVtbl->Invoke(handler, E_ABORT, nullptr);
        handler->lpVtbl->Release(handler);
        return;
      }
      if (const HRESULT held = heldAt("controller"); FAILED(held)) {
        handler->lpVtbl->Invoke(handler, held, nullptr);
        handler->lpVtbl->Release(handler);
        return;
      }
      auto* controller = new Controller{{&controllerTable}};
      theView = &controller->view;
      handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
      handler->lpVtbl->Release(handler);
    });
    return S_OK;
  };
  table.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream*, int status, LPCWSTR reason, LPCWSTR,
                                       ICoreWebView2WebResourceResponse** out) -> HRESULT {
    auto* response = new Response{{&responseTable}};
    response->status = status;
    response->reason = reason ? reason : L"";
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
    return S_OK;
  };
  return table;
}();

// ---- the scenario -----------------------------------------------------------------------

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) out.push_back(field);
  return out;
}

// The questions being waited for, in the scenario's order: polled on a timer of
// their own, since the scenario's queue stands still while a dialog is open.
struct PendingDialog {
  std::wstring title;
  std::string answer;
  int triesLeft = 0;
};
std::deque<PendingDialog> pendingDialogs;

void CALLBACK lookForDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  if (pendingDialogs.empty()) {
    KillTimer(nullptr, timer);
    return;
  }
  PendingDialog& next = pendingDialogs.front();
  HWND dialog = FindWindowW(nullptr, next.title.c_str());
  if (dialog == nullptr && --next.triesLeft > 0) return;
  if (dialog == nullptr) {
    record("dialog-missing", {{"title", quoted(utf8(next.title.c_str()))}});
  } else {
    wchar_t ownerClass[64] = {};
    if (HWND owner = GetWindow(dialog, GW_OWNER)) GetClassNameW(owner, ownerClass, 64);
    record("dialog", {{"title", quoted(utf8(next.title.c_str()))}, {"answer", quoted(next.answer)},
                      {"ownerClass", quoted(utf8(ownerClass))}});
    if (next.answer == "esc") {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // what Esc sends
    } else {
      PostMessageW(dialog, TDM_CLICK_BUTTON, next.answer == "yes" ? IDYES : IDNO, 0);
    }
  }
  pendingDialogs.pop_front();
}

void answerDialog(std::wstring title, std::string answer) {
  pendingDialogs.push_back({std::move(title), std::move(answer), 300});
  if (pendingDialogs.size() == 1) SetTimer(nullptr, 0, 100, lookForDialog);
}

void act(const std::vector<std::string>& action) {
  const std::string& verb = action[0];
  if (theView == nullptr && verb != "wait" && verb != "dialog") {
    record("no-web-view", {{"action", quoted(verb)}});
    return;
  }
  if (verb == "message" && action.size() >= 4 && theView->onMessage) {
    auto* args = new MessageArgs{{&messageArgsTable}, wide(action[1]), wide(action[2] + "\n" + action[3])};
    record("message", {{"source", quoted(action[1])}, {"origin", quoted(action[2])}, {"text", quoted(action[3])}});
    theView->onMessage->lpVtbl->Invoke(theView->onMessage, reinterpret_cast<ICoreWebView2*>(theView),
                                       reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
  } else if (verb == "navigate" && action.size() >= 2 && theView->onNavigation) {
    auto* args = new NavigationArgs{{&navigationArgsTable}, wide(action[1])};
    theView->onNavigation->lpVtbl->Invoke(theView->onNavigation, reinterpret_cast<ICoreWebView2*>(theView),
                                          reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    record("navigation-starting", {{"uri", quoted(action[1])}, {"cancelled", args->cancel ? "true" : "false"}});
  } else if (verb == "resource" && action.size() >= 2 && theView->onResource) {
    auto* args = new ResourceArgs{{&resourceArgsTable}};
    theView->onResource->lpVtbl->Invoke(theView->onResource, reinterpret_cast<ICoreWebView2*>(theView),
                                        reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    record("resource", {{"uri", quoted(action[1])},
                        {"status", std::to_string(args->response ? args->response->status : 0)},
                        {"reason", quoted(args->response ? utf8(args->response->reason.c_str()) : "")}});
  } else if (verb == "close" && theView->onClose) {
    record("close-requested");
    theView->onClose->lpVtbl->Invoke(theView->onClose, reinterpret_cast<ICoreWebView2*>(theView), nullptr);
  } else if (verb == "crash" && action.size() >= 2 && theView && theView->onProcessFailed) {
    const bool browser = action[1] == "browser";
    auto* args = new ProcessFailedArgs{{&processFailedArgsTable},
                                       browser ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                               : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED};
    record("crash", {{"process", quoted(action[1])}});
    View* view = theView;
    // The browser's end closes the web view: nothing reaches it afterwards.
    if (browser) theView = nullptr;
    view->onProcessFailed->lpVtbl->Invoke(view->onProcessFailed, reinterpret_cast<ICoreWebView2*>(view),
                                          reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
  } else if (verb == "dialog" && action.size() >= 3) {
    answerDialog(wide(action[1]), action[2]);
  } else if (verb != "wait") {
    record("scenario-error", {{"action", quoted(verb)}});
  }
}

void play() {
  std::ifstream scenario(environment("KESTAV_STANDIN_SCENARIO"));
  UINT at = 0;  // each action's pause counts from the one before it
  for (std::string line; std::getline(scenario, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto action = fields(line);
    at += action[0] == "wait" && action.size() > 1 ? static_cast<UINT>(std::stoul(action[1])) : 20;
    schedule(at, [action] { act(action); });
  }
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  LPWSTR language = nullptr;
  LPWSTR arguments = nullptr;
  LPWSTR target = nullptr;
  if (options) {
    options->lpVtbl->get_Language(options, &language);
    options->lpVtbl->get_AdditionalBrowserArguments(options, &arguments);
    options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &target);
  }
  // The process's own arguments, split the standard way: a restarted shell must have its first one's.
  std::string processArguments = "[";
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) processArguments += (i > 1 ? "," : "") + quoted(utf8(argv[i]));
    LocalFree(argv);
  }
  processArguments += "]";
  if (firstRequest == 0) firstRequest = GetTickCount64();
  record("environment", {{"processArguments", processArguments},
                         {"browserFolder", browserExecutableFolder ? quoted(utf8(browserExecutableFolder)) : "null"},
                         {"userDataFolder", userDataFolder ? quoted(utf8(userDataFolder)) : "null"},
                         {"language", quoted(utf8(language))},
                         {"arguments", quoted(utf8(arguments))},
                         {"targetVersion", quoted(utf8(target))}});
  CoTaskMemFree(language);
  CoTaskMemFree(arguments);
  CoTaskMemFree(target);
  if (const HRESULT held = heldAt("environment"); FAILED(held)) return held;
  handler->lpVtbl->AddRef(handler);
  schedule(10, [handler] {
    auto* environmentObject = new Environment{{&environmentTable}};
    handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(environmentObject));
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}
