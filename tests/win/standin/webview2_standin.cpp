// A stand-in for the WebView2 loader, for tests only: the runtime cannot run on the
// test machines, so this DLL, built from the real SDK header and put beside the
// shell as WebView2Loader.dll, plays environment, controller and web view. It
// records what the shell calls (one JSON object per line in $KESTAV_STANDIN_LOG)
// and, once the shell navigates, plays the scenario in $KESTAV_STANDIN_SCENARIO:
// one action per line, fields separated by tabs:
//   wait <ms>                       pause
//   message <URL> <origin> <text>   the shell's channel script in the document at <URL>,
//                                   of <origin>, posts <text> (with its document's key
//                                   first, as the script does); a document of another
//                                   origin than the current one first replaces it, as
//                                   "announce" does
//   post <URL> <text>               page code of the document at <URL> posts <text>
//                                   (a backslash and "n" in it stand for a line break)
//                                   itself, past the channel script (through a posting
//                                   method on the channel's prototype, or the
//                                   additional-objects one: the same event carries both)
//   leak <URL> <text>               page code of the current document, which learnt what
//                                   the channel script of the document before it held
//                                   (the script's secret and that document's key), posts
//                                   <text> with that key, and announces a document of
//                                   the earlier one's origin with the secret and a key
//                                   of its own, then posts <text> with it
//   announce <URL> <origin>         a document at <URL> whose real origin is <origin>
//                                   (one its server sandboxes: "null") replaces the
//                                   current one: a navigation that loads at once
//   download <URI> <name>           a download of <URI> starts; the engine proposes
//                                   <name> in $KESTAV_STANDIN_DOWNLOADS and, unless it is
//                                   cancelled, writes "<URI>" to the result path,
//                                   replacing a file there (as documented)
//   engine-window                   the engine makes a child window of its own in the
//                                   web view's parent, and registers a drop target on it
//                                   (that navigates to the dropped file, unless external
//                                   drops are turned off)
//   drop <Windows path>             the user drags the file onto that window and drops it
//   navigate <URL>                  a top-level navigation starts
//   sign-in <URL> [<from URL>]      a top-level navigation to <URL> (redirected there from
//                                   <from URL>: a second NavigationStarting of the same
//                                   id) whose server asks for credentials, in the order
//                                   the runtime documents: NavigationStarting,
//                                   ContentLoading of the server's 401 page (a document
//                                   of the page's own), BasicAuthenticationRequested for
//                                   <URL>, then NavigationCompleted, unsuccessful with
//                                   VALID_AUTHENTICATION_CREDENTIALS_REQUIRED
//   challenge <URI>                 a request for <URI> that is no top-level load (a
//                                   frame's, a script's) is answered 401 by its server:
//                                   BasicAuthenticationRequested for <URI>
//   resource <URL> [<source>]       <URL> is requested by the top document (default), a
//                                   cross-origin-frame, a shared-worker or a service-worker:
//                                   the shell sees it only where a filter it added matches
//   close                           the page asks to close its window
//   dialog <title> yes|no|esc       answers the question dialog titled <title>
//   crash renderer|browser [every-load]
//                                   the top document's renderer or the browser process
//                                   ends; with every-load, the renderer of each later
//                                   top-level load dies too, before its document comes
//   fail <URL> <status>             a top-level navigation to <URL> starts and fails with
//                                   the WebErrorStatus named without its prefix
//                                   (CANNOT_CONNECT, CERTIFICATE_IS_INVALID, ...)
//   stall                           the server stops answering: top-level loads that
//                                   start from now on never get their document
//   user-close                      the user clicks the window's close button
// Each navigation has an id of its own (a redirect would keep it), raises
// NavigationStarting (a cancelled one then completes as OPERATION_CANCELED),
// ContentLoading and then the announcement of the document's channel script (the
// origin of the URL, and a key drawn for that document), and completes. The channel
// script is played as the shell wrote it: its secret is read from the script the shell
// added. A navigation that fails ends, as the runtime's
// do, in the engine's error page: ContentLoading with IsErrorPage, no channel script,
// and NavigationCompleted with IsSuccess FALSE and the WebErrorStatus; only a
// cancelled one shows nothing. A renderer that ends is replaced by a new one showing
// the error page (a navigation of its own, or the one the renderer was loading), and
// ProcessFailed tells why (ICoreWebView2ProcessFailedEventArgs2's Reason: crashed).
// With $KESTAV_STANDIN_UNREACHABLE=<n> the first <n> top-level loads (the shell's
// Navigate and Reload) find no server: CANNOT_CONNECT. With $KESTAV_STANDIN_SIGN_IN=1
// the console sits behind a sign-in: its first load's document comes after the user
// signed in, and that navigation completes as the runtime documents it does, unsuccessful
// with VALID_AUTHENTICATION_CREDENTIALS_REQUIRED; the server's challenge comes between
// its ContentLoading and its NavigationCompleted. Each challenge is recorded with what
// the host made of it: "cancelled", "credentials" or "prompt" (the engine's own prompt).
// Question dialogs are recorded with whether they run on the engine's (the UI) thread.
// With $KESTAV_STANDIN_FAIL=controller the controller's creation fails in its callback,
// as when the engine's browser process dies while starting.
// With $KESTAV_STANDIN_HOLD=environment|controller:<HRESULT>:<ms> the user data folder
// counts as held by an ending instance's browser processes for <ms> after the first
// environment request (-1: for good): until then, environment creation returns the
// HRESULT at once, or the controller's creation reports it in its callback.
// Like the runtime, the web view starts on a blank document: a script executed
// before a navigation starts runs there, one executed after a navigation started runs
// in that navigation's document (each execution is logged with its document), and a
// navigation's document arrives asynchronously, before NavigationCompleted. With
// $KESTAV_STANDIN_LOAD_MS=<ms> a document's load (its onload, and NavigationCompleted
// with it) ends that long after the document appeared, as a slow image or a frame that
// keeps loading holds it back.
// With $KESTAV_STANDIN_RUNTIME=source-kinds the web view has the resource filter with
// request source kinds of newer runtimes; with before-sign-in it is one from before
// ICoreWebView2_10 (no BasicAuthenticationRequested).
// Each message is one string, handed out by both of the runtime's getters.
// Every object handed to the shell counts its references; when the process ends, a
// "references" record lists those the shell still holds (or released too often).
// Written against the C form of the SDK's interfaces, so that only the methods the
// shell uses need bodies; every other slot answers E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../tools/record_text.hpp"

namespace {

using kestav::wintest::quoted;
using kestav::wintest::utf8;

// ---- text and the log -------------------------------------------------------------------

// Every character, U+0000 included.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

// `text` as the page's JSON.stringify writes a string: quotes, backslashes and control
// characters escaped, a lone surrogate as a \u escape, everything else as it is.
std::wstring jsonString(const std::wstring& text) {
  std::wstring out = L"\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    const bool paired = (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ||
                        (low && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
    if (c == L'"' || c == L'\\') {
      out += L'\\';
      out += c;
    } else if (c == L'\n') {
      out += L"\\n";
    } else if (c == L'\t') {
      out += L"\\t";
    } else if (c < 0x20 || ((high || low) && !paired)) {
      wchar_t escape[8];
      swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + L"\"";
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
// The first reference is the stand-in's own: it keeps it for the objects the engine
// keeps (environment, controller, web view, settings) and lets go of it once an
// event's arguments have been handed to the handler.
template <class Table>
struct Object {
  const Table* lpVtbl;
  LONG references = 1;
};

// Every object handed to the shell, with the references the stand-in itself keeps:
// at the end, any other reference is one the shell took and never released (or
// released once too often).
struct Tracked {
  const char* kind;
  const LONG* references;
  LONG kept;
};
std::vector<Tracked>& tracked() {
  static auto* all = new std::vector<Tracked>;  // still there when the process ends
  return *all;
}
template <class T>
T* track(T* object, const char* kind, LONG kept = 0) {
  tracked().push_back({kind, &object->references, kept});
  return object;
}
template <class T>
void letGo(T* object) {
  InterlockedDecrement(&object->references);
}

// One record of the objects references are still held to (or released too often).
void recordHeldReferences() {
  std::string held = "[";
  for (const Tracked& object : tracked()) {
    const LONG extra = *object.references - object.kept;
    if (extra == 0) continue;
    held += (held.size() > 1 ? "," : "") + std::string("{\"object\":") + quoted(object.kind) +
            ",\"references\":" + std::to_string(extra) + "}";
  }
  record("references", {{"held", held + "]"}});
}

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
  // A string message: the string getter hands it out as a C string (whoever reads it
  // as one stops at a U+0000 in it), the JSON getter as a JSON string literal.
  table.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
    return copyOut(reinterpret_cast<MessageArgs*>(self)->text, out);
  };
  table.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
    return copyOut(jsonString(reinterpret_cast<MessageArgs*>(self)->text), out);
  };
  return table;
}();

struct NavigationArgs : Object<ICoreWebView2NavigationStartingEventArgsVtbl> {
  std::wstring uri{};
  BOOL cancel = FALSE;
  UINT64 id = 0;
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
  table.get_NavigationId = [](ICoreWebView2NavigationStartingEventArgs* self, UINT64* id) -> HRESULT {
    *id = reinterpret_cast<NavigationArgs*>(self)->id;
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
    auto* kept = reinterpret_cast<Response*>(response);
    kept->lpVtbl->AddRef(response);  // the engine keeps what it is given
    reinterpret_cast<ResourceArgs*>(self)->response = kept;
    return S_OK;
  };
  return table;
}();

struct ContentLoadingArgs : Object<ICoreWebView2ContentLoadingEventArgsVtbl> {
  UINT64 id = 0;
  BOOL errorPage = FALSE;
};
const ICoreWebView2ContentLoadingEventArgsVtbl contentLoadingArgsTable = [] {
  auto table = unimplemented<ICoreWebView2ContentLoadingEventArgsVtbl>();
  setUnknown<ICoreWebView2ContentLoadingEventArgsVtbl, ICoreWebView2ContentLoadingEventArgs>(table);
  table.get_NavigationId = [](ICoreWebView2ContentLoadingEventArgs* self, UINT64* id) -> HRESULT {
    *id = reinterpret_cast<ContentLoadingArgs*>(self)->id;
    return S_OK;
  };
  table.get_IsErrorPage = [](ICoreWebView2ContentLoadingEventArgs* self, BOOL* errorPage) -> HRESULT {
    *errorPage = reinterpret_cast<ContentLoadingArgs*>(self)->errorPage;
    return S_OK;
  };
  return table;
}();

struct DownloadOperation : Object<ICoreWebView2DownloadOperationVtbl> {
  std::wstring uri{};
};
const ICoreWebView2DownloadOperationVtbl downloadOperationTable = [] {
  auto table = unimplemented<ICoreWebView2DownloadOperationVtbl>();
  setUnknown<ICoreWebView2DownloadOperationVtbl, ICoreWebView2DownloadOperation>(table);
  table.get_Uri = [](ICoreWebView2DownloadOperation* self, LPWSTR* out) -> HRESULT {
    return copyOut(reinterpret_cast<DownloadOperation*>(self)->uri, out);
  };
  return table;
}();

struct DownloadArgs : Object<ICoreWebView2DownloadStartingEventArgsVtbl> {
  DownloadOperation* operation = nullptr;
  std::wstring path{};
  BOOL cancel = FALSE;
};
const ICoreWebView2DownloadStartingEventArgsVtbl downloadArgsTable = [] {
  auto table = unimplemented<ICoreWebView2DownloadStartingEventArgsVtbl>();
  setUnknown<ICoreWebView2DownloadStartingEventArgsVtbl, ICoreWebView2DownloadStartingEventArgs>(table);
  table.get_DownloadOperation = [](ICoreWebView2DownloadStartingEventArgs* self,
                                   ICoreWebView2DownloadOperation** out) -> HRESULT {
    auto* operation = reinterpret_cast<DownloadArgs*>(self)->operation;
    operation->lpVtbl->AddRef(reinterpret_cast<ICoreWebView2DownloadOperation*>(operation));
    *out = reinterpret_cast<ICoreWebView2DownloadOperation*>(operation);
    return S_OK;
  };
  table.get_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* out) -> HRESULT {
    return copyOut(reinterpret_cast<DownloadArgs*>(self)->path, out);
  };
  table.put_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR path) -> HRESULT {
    reinterpret_cast<DownloadArgs*>(self)->path = path;
    return S_OK;
  };
  table.put_Cancel = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL cancel) -> HRESULT {
    reinterpret_cast<DownloadArgs*>(self)->cancel = cancel;
    return S_OK;
  };
  table.get_Cancel = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL* cancel) -> HRESULT {
    *cancel = reinterpret_cast<DownloadArgs*>(self)->cancel;
    return S_OK;
  };
  return table;
}();

// -- the web view
struct View : Object<ICoreWebView2_10Vtbl> {
  Settings settings{{&settingsTable}};
  ICoreWebView2WebMessageReceivedEventHandler* onMessage = nullptr;
  ICoreWebView2NavigationStartingEventHandler* onNavigation = nullptr;
  ICoreWebView2WindowCloseRequestedEventHandler* onClose = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* onResource = nullptr;
  ICoreWebView2ContentLoadingEventHandler* onContentLoading = nullptr;
  ICoreWebView2DownloadStartingEventHandler* onDownload = nullptr;
  std::string channelSecret{};  // of the script the shell added
  // What the channel script of the current document holds, and of the one before it.
  struct Channel {
    std::string key, origin;
  } channel{}, previousChannel{};
  ICoreWebView2NavigationCompletedEventHandler* onCompleted = nullptr;
  ICoreWebView2ProcessFailedEventHandler* onProcessFailed = nullptr;
  ICoreWebView2BasicAuthenticationRequestedEventHandler* onSignIn = nullptr;
  int scripts = 0;
  // The local-scheme filters: the plain kind matches requests of the top document and
  // its same-origin frames only; one with source kinds matches the kinds it names.
  struct Filter {
    std::wstring uri;
    unsigned kinds;
    bool plain;
  };
  std::vector<Filter> filters{};
  std::wstring document = L"about:blank";
  // The navigation under way, once its NavigationStarting went through: a script executed
  // now runs in its document (documented: "around the time ContentLoading is run").
  std::wstring loading{};
  bool rendererDiesOnLoad = false;  // every top-level load's renderer ends before its document
  bool stalled = false;             // the server no longer answers
};
View* theView = nullptr;
UINT64 lastNavigationId = 0;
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

struct CompletedArgs : Object<ICoreWebView2NavigationCompletedEventArgsVtbl> {
  UINT64 id = 0;
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
};
const ICoreWebView2NavigationCompletedEventArgsVtbl completedArgsTable = [] {
  auto table = unimplemented<ICoreWebView2NavigationCompletedEventArgsVtbl>();
  setUnknown<ICoreWebView2NavigationCompletedEventArgsVtbl, ICoreWebView2NavigationCompletedEventArgs>(table);
  table.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs* self, BOOL* success) -> HRESULT {
    *success = reinterpret_cast<CompletedArgs*>(self)->success;
    return S_OK;
  };
  table.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs* self,
                                COREWEBVIEW2_WEB_ERROR_STATUS* status) -> HRESULT {
    *status = reinterpret_cast<CompletedArgs*>(self)->status;
    return S_OK;
  };
  table.get_NavigationId = [](ICoreWebView2NavigationCompletedEventArgs* self, UINT64* id) -> HRESULT {
    *id = reinterpret_cast<CompletedArgs*>(self)->id;
    return S_OK;
  };
  return table;
}();

// The failure's kind and, as the runtime's later versions say, its reason.
struct ProcessFailedArgs : Object<ICoreWebView2ProcessFailedEventArgs2Vtbl> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
};
const ICoreWebView2ProcessFailedEventArgs2Vtbl processFailedArgsTable = [] {
  auto table = unimplemented<ICoreWebView2ProcessFailedEventArgs2Vtbl>();
  setUnknown<ICoreWebView2ProcessFailedEventArgs2Vtbl, ICoreWebView2ProcessFailedEventArgs2>(table);
  table.QueryInterface = [](ICoreWebView2ProcessFailedEventArgs2* self, REFIID iid, void** out) -> HRESULT {
    for (const IID* known :
         {&IID_IUnknown, &IID_ICoreWebView2ProcessFailedEventArgs, &IID_ICoreWebView2ProcessFailedEventArgs2}) {
      if (IsEqualIID(iid, *known)) {
        self->lpVtbl->AddRef(self);
        *out = self;
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  };
  table.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs2* self,
                                   COREWEBVIEW2_PROCESS_FAILED_KIND* kind) -> HRESULT {
    *kind = reinterpret_cast<ProcessFailedArgs*>(self)->kind;
    return S_OK;
  };
  table.get_Reason = [](ICoreWebView2ProcessFailedEventArgs2* self,
                        COREWEBVIEW2_PROCESS_FAILED_REASON* reason) -> HRESULT {
    *reason = reinterpret_cast<ProcessFailedArgs*>(self)->reason;
    return S_OK;
  };
  return table;
}();

// A server's request for credentials, and what the host may answer with.
struct SignInResponse : Object<ICoreWebView2BasicAuthenticationResponseVtbl> {
  std::wstring user{}, password{};
};
const ICoreWebView2BasicAuthenticationResponseVtbl signInResponseTable = [] {
  auto table = unimplemented<ICoreWebView2BasicAuthenticationResponseVtbl>();
  setUnknown<ICoreWebView2BasicAuthenticationResponseVtbl, ICoreWebView2BasicAuthenticationResponse>(table);
  table.put_UserName = [](ICoreWebView2BasicAuthenticationResponse* self, LPCWSTR user) -> HRESULT {
    reinterpret_cast<SignInResponse*>(self)->user = user ? user : L"";
    return S_OK;
  };
  table.put_Password = [](ICoreWebView2BasicAuthenticationResponse* self, LPCWSTR password) -> HRESULT {
    reinterpret_cast<SignInResponse*>(self)->password = password ? password : L"";
    return S_OK;
  };
  return table;
}();

struct SignInArgs : Object<ICoreWebView2BasicAuthenticationRequestedEventArgsVtbl> {
  std::wstring uri{};
  SignInResponse* response = nullptr;
  BOOL cancel = FALSE;
};
const ICoreWebView2BasicAuthenticationRequestedEventArgsVtbl signInArgsTable = [] {
  auto table = unimplemented<ICoreWebView2BasicAuthenticationRequestedEventArgsVtbl>();
  setUnknown<ICoreWebView2BasicAuthenticationRequestedEventArgsVtbl,
             ICoreWebView2BasicAuthenticationRequestedEventArgs>(table);
  table.get_Uri = [](ICoreWebView2BasicAuthenticationRequestedEventArgs* self, LPWSTR* out) -> HRESULT {
    return copyOut(reinterpret_cast<SignInArgs*>(self)->uri, out);
  };
  table.get_Challenge = [](ICoreWebView2BasicAuthenticationRequestedEventArgs*, LPWSTR* out) -> HRESULT {
    return copyOut(L"Basic realm=\"sign in\"", out);
  };
  table.get_Response = [](ICoreWebView2BasicAuthenticationRequestedEventArgs* self,
                          ICoreWebView2BasicAuthenticationResponse** out) -> HRESULT {
    auto* response = reinterpret_cast<SignInArgs*>(self)->response;
    *out = reinterpret_cast<ICoreWebView2BasicAuthenticationResponse*>(response);
    (*out)->lpVtbl->AddRef(*out);
    return S_OK;
  };
  table.get_Cancel = [](ICoreWebView2BasicAuthenticationRequestedEventArgs* self, BOOL* cancel) -> HRESULT {
    *cancel = reinterpret_cast<SignInArgs*>(self)->cancel;
    return S_OK;
  };
  table.put_Cancel = [](ICoreWebView2BasicAuthenticationRequestedEventArgs* self, BOOL cancel) -> HRESULT {
    reinterpret_cast<SignInArgs*>(self)->cancel = cancel;
    return S_OK;
  };
  return table;
}();

void play();
void announce(View* view, const std::string& url, const std::string& origin);

// "scheme://host:port" of an absolute URL.
std::string originOf(const std::string& url) {
  const auto authority = url.find("://");
  if (authority == std::string::npos) return "null";
  return url.substr(0, url.find('/', authority + 3));
}

void raiseContentLoading(View* view, UINT64 id, BOOL errorPage) {
  if (!view->onContentLoading) return;
  auto* args = track(new ContentLoadingArgs{{&contentLoadingArgsTable}, id, errorPage}, "ContentLoadingEventArgs");
  view->onContentLoading->lpVtbl->Invoke(view->onContentLoading, reinterpret_cast<ICoreWebView2*>(view),
                                         reinterpret_cast<ICoreWebView2ContentLoadingEventArgs*>(args));
  letGo(args);
}

void raiseCompleted(View* view, UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  if (!view->onCompleted) return;
  auto* args = track(new CompletedArgs{{&completedArgsTable}, id, success, status}, "NavigationCompletedEventArgs");
  view->onCompleted->lpVtbl->Invoke(view->onCompleted, reinterpret_cast<ICoreWebView2*>(view),
                                    reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
  letGo(args);
}

// A server answers the request for `uri` with 401 and asks for credentials: the host
// may cancel (the server then answers as if the user had dismissed the prompt: its 401
// page shows), give credentials, or neither, when the engine's own prompt comes up.
void raiseSignIn(View* view, const std::wstring& uri) {
  std::string outcome = "prompt";
  if (view->onSignIn) {
    auto* response = track(new SignInResponse{{&signInResponseTable}}, "BasicAuthenticationResponse");
    auto* args = track(new SignInArgs{{&signInArgsTable}, uri, response}, "BasicAuthenticationRequestedEventArgs");
    view->onSignIn->lpVtbl->Invoke(view->onSignIn, reinterpret_cast<ICoreWebView2*>(view),
                                   reinterpret_cast<ICoreWebView2BasicAuthenticationRequestedEventArgs*>(args));
    if (args->cancel) {
      outcome = "cancelled";
    } else if (!response->user.empty() || !response->password.empty()) {
      outcome = "credentials";
    }
    letGo(args);
    letGo(response);
  }
  record("sign-in", {{"uri", quoted(utf8(uri.c_str()))}, {"outcome", quoted(outcome)}});
}

// The engine's own error page ends navigation `id`, which failed with `status`.
void showErrorPage(View* view, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  view->loading.clear();
  view->previousChannel = std::exchange(view->channel, {});  // no channel script runs there
  raiseContentLoading(view, id, TRUE);
  record("error-page", {{"uri", quoted(utf8(view->document.c_str()))}, {"status", std::to_string(status)}});
  raiseCompleted(view, id, FALSE, status);
}

// The top document's renderer ends, while it loads navigation `loading` (0: at rest).
// A new renderer shows the error page, for that navigation or in one of its own, and
// ProcessFailed says so; the error page, local, is there before any reload's document.
void rendererEnds(View* view, UINT64 loading) {
  record("crash", {{"process", quoted("renderer")}});
  const UINT64 errorPage = loading != 0 ? loading : ++lastNavigationId;
  schedule(0, [view, errorPage] {
    if (view == theView) showErrorPage(view, errorPage, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  });
  if (!view->onProcessFailed) return;
  auto* args = track(new ProcessFailedArgs{{&processFailedArgsTable},
                                           COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                           COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
                     "ProcessFailedEventArgs");
  view->onProcessFailed->lpVtbl->Invoke(view->onProcessFailed, reinterpret_cast<ICoreWebView2*>(view),
                                        reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
  letGo(args);
}

// A document's load ends (its onload) $KESTAV_STANDIN_LOAD_MS after the document appeared
// (at once without it); a navigation that replaced it meanwhile ends it as cancelled.
void completeLoad(View* view, UINT64 id) {
  const std::string delay = environment("KESTAV_STANDIN_LOAD_MS");
  if (delay.empty()) return raiseCompleted(view, id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  schedule(static_cast<UINT>(std::stoul(delay)), [view, id] {
    if (view != theView) return;
    if (id != lastNavigationId)
      return raiseCompleted(view, id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    record("loaded", {{"uri", quoted(utf8(view->document.c_str()))}});
    raiseCompleted(view, id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  });
}

// Whether the next top-level load finds no server: the first $KESTAV_STANDIN_UNREACHABLE do.
bool serverUnreachable() {
  static long left = std::strtol(environment("KESTAV_STANDIN_UNREACHABLE").c_str(), nullptr, 10);
  return left > 0 && left-- > 0;
}

// A navigation of `view` to `uri`: it starts, then its document replaces the current
// one (or the engine's error page does, when it fails with `failure`), then it
// completes; asynchronously, as in the runtime.
// Navigation `id` of `view` to `uri` starts; false when the host cancelled it, which
// then completes as cancelled.
bool startNavigation(View* view, UINT64 id, const std::wstring& uri) {
  if (view->onNavigation) {
    auto* args = track(new NavigationArgs{{&navigationArgsTable}, uri, FALSE, id}, "NavigationStartingEventArgs");
    view->onNavigation->lpVtbl->Invoke(view->onNavigation, reinterpret_cast<ICoreWebView2*>(view),
                                       reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    letGo(args);
    if (args->cancel) {
      raiseCompleted(view, id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      return false;
    }
  }
  view->loading = uri;
  return true;
}

// Navigation `id`'s document at `uri`, of `origin`, replaces the current one:
// ContentLoading comes before any of its scripts, then its channel script announces it.
void showDocument(View* view, UINT64 id, const std::wstring& uri, const std::string& origin) {
  view->document = uri;
  view->loading.clear();
  raiseContentLoading(view, id, FALSE);
  const std::string url = utf8(uri.c_str());
  announce(view, url, origin);
  record("document", {{"uri", quoted(url)}});
}

// A document at `uri` of `origin` replaces the current one: a navigation that loads at once.
void replaceDocument(View* view, const std::wstring& uri, const std::string& origin) {
  const UINT64 id = ++lastNavigationId;
  if (!startNavigation(view, id, uri)) return;
  showDocument(view, id, uri, origin);
  raiseCompleted(view, id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
}

void loadDocument(View* view, std::wstring uri, int failure = -1) {
  schedule(5, [view, uri, failure] {
    if (view != theView) return;  // a web view closed meanwhile
    const UINT64 id = ++lastNavigationId;
    if (!startNavigation(view, id, uri)) return;
    const std::string url = utf8(uri.c_str());
    if (view->stalled) return record("stalled", {{"uri", quoted(url)}});
    if (view->rendererDiesOnLoad) {
      // Once the response is there, before the document is.
      return schedule(50, [view, id] {
        if (view == theView) rendererEnds(view, id);
      });
    }
    const int status = failure >= 0          ? failure
                       : serverUnreachable() ? static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)
                                             : -1;
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
      return raiseCompleted(view, id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    }
    if (status >= 0) {
      view->document = uri;
      return showErrorPage(view, id, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status));
    }
    showDocument(view, id, uri, originOf(url));
    static bool signedIn = environment("KESTAV_STANDIN_SIGN_IN") != "1";
    if (!std::exchange(signedIn, true)) {
      raiseSignIn(view, uri);
      return raiseCompleted(view, id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED);
    }
    completeLoad(view, id);
  });
}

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
    (*out)->lpVtbl->AddRef(*out);
    return S_OK;
  };
  table.Navigate = [](ICoreWebView2* self, LPCWSTR uri) -> HRESULT {
    record("navigate", {{"uri", quoted(utf8(uri))}, {"ms", std::to_string(GetTickCount64() - firstRequest)}});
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
    // What the channel script will put before each text, as the engine would run it.
    const std::string text = utf8(script);
    constexpr std::string_view kSecret = "const secret = '";
    if (const auto at = text.find(kSecret); at != std::string::npos) {
      view->channelSecret =
          text.substr(at + kSecret.size(), text.find('\'', at + kSecret.size()) - at - kSecret.size());
    }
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
    const View& view = *reinterpret_cast<View*>(self);
    record("execute", {{"script", quoted(utf8(script))},
                       {"document", quoted(utf8((view.loading.empty() ? view.document : view.loading).c_str()))}});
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
  table.add_ContentLoading = [](ICoreWebView2* self, ICoreWebView2ContentLoadingEventHandler* handler,
                                EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onContentLoading, token, "ContentLoading");
  };
  table.add_NavigationCompleted = [](ICoreWebView2* self, ICoreWebView2NavigationCompletedEventHandler* handler,
                                     EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onCompleted, token, "NavigationCompleted");
  };
  table.add_ProcessFailed = [](ICoreWebView2* self, ICoreWebView2ProcessFailedEventHandler* handler,
                               EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onProcessFailed, token, "ProcessFailed");
  };
  table.AddWebResourceRequestedFilter = [](ICoreWebView2* self, LPCWSTR uri,
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    record("filter", {{"uri", quoted(utf8(uri))}, {"context", std::to_string(static_cast<int>(context))}});
    reinterpret_cast<View*>(self)->filters.push_back(
        {uri, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, true});
    return S_OK;
  };
  return table;
}();

// The web view of a current runtime: ICoreWebView2_10 and the versions before it (the
// C tables of later versions begin with those of the earlier ones), whose methods past
// ICoreWebView2 answer E_NOTIMPL but the download and sign-in events.
const ICoreWebView2_10Vtbl viewTable10 = [] {
  auto table = unimplemented<ICoreWebView2_10Vtbl>();
  std::memcpy(&table, &viewTable, sizeof viewTable);
  table.QueryInterface = [](ICoreWebView2_10* self, REFIID iid, void** out) -> HRESULT {
    // With $KESTAV_STANDIN_RUNTIME=before-sign-in, a runtime from before ICoreWebView2_10.
    const bool tenToo = environment("KESTAV_STANDIN_RUNTIME") != "before-sign-in";
    for (const IID* known : {&IID_IUnknown, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                             &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7,
                             &IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10}) {
      if (IsEqualIID(iid, *known) && (tenToo || known != &IID_ICoreWebView2_10)) {
        self->lpVtbl->AddRef(self);
        *out = self;
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  };
  table.add_DownloadStarting = [](ICoreWebView2_10* self, ICoreWebView2DownloadStartingEventHandler* handler,
                                  EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onDownload, token, "DownloadStarting");
  };
  table.add_BasicAuthenticationRequested = [](ICoreWebView2_10* self,
                                              ICoreWebView2BasicAuthenticationRequestedEventHandler* handler,
                                              EventRegistrationToken* token) -> HRESULT {
    return keep(handler, reinterpret_cast<View*>(self)->onSignIn, token, "BasicAuthenticationRequested");
  };
  return table;
}();

// With $KESTAV_STANDIN_RUNTIME=source-kinds, a runtime that has ICoreWebView2_22 (and
// every version before it, whose methods past ICoreWebView2_10 answer E_NOTIMPL but the
// filter with request source kinds).
bool sourceKindsRuntime() { return environment("KESTAV_STANDIN_RUNTIME") == "source-kinds"; }
const ICoreWebView2_22Vtbl viewTable22 = [] {
  auto table = unimplemented<ICoreWebView2_22Vtbl>();
  std::memcpy(&table, &viewTable10, sizeof viewTable10);
  table.QueryInterface = [](ICoreWebView2_22* self, REFIID iid, void** out) -> HRESULT {
    for (const IID* known : {&IID_IUnknown,         &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
                             &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,
                             &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11,
                             &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
                             &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19,
                             &IID_ICoreWebView2_20, &IID_ICoreWebView2_21, &IID_ICoreWebView2_22}) {
      if (IsEqualIID(iid, *known)) {
        self->lpVtbl->AddRef(self);
        *out = self;
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  };
  table.AddWebResourceRequestedFilterWithRequestSourceKinds =
      [](ICoreWebView2_22* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) -> HRESULT {
    if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
    record("filter", {{"uri", quoted(utf8(uri))},
                      {"context", std::to_string(static_cast<int>(context))},
                      {"kinds", std::to_string(static_cast<unsigned>(kinds))}});
    reinterpret_cast<View*>(self)->filters.push_back({uri, static_cast<unsigned>(kinds), false});
    return S_OK;
  };
  return table;
}();

// Whether `uri` matches `pattern`, where "*" stands for any run of characters.
bool wildcardMatch(std::wstring_view pattern, std::wstring_view uri) {
  if (pattern.empty()) return uri.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= uri.size(); ++skip) {
      if (wildcardMatch(pattern.substr(1), uri.substr(skip))) return true;
    }
    return false;
  }
  return !uri.empty() && pattern.front() == uri.front() && wildcardMatch(pattern.substr(1), uri.substr(1));
}

// Whether a request for `uri` from `source` (document, cross-origin-frame,
// shared-worker, service-worker) meets a filter of `view`, and so raises the event.
bool filtered(const View& view, const std::wstring& uri, const std::string& source) {
  unsigned kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
  if (source == "shared-worker") kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
  if (source == "service-worker") kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
  for (const auto& filter : view.filters) {
    if (filter.plain && source == "cross-origin-frame") continue;
    if ((filter.kinds & kind) != 0 && wildcardMatch(filter.uri, uri)) return true;
  }
  return false;
}

// -- the controller
struct Controller : Object<ICoreWebView2Controller4Vtbl> {
  View view{{&viewTable10}};
  HWND parent = nullptr;
  BOOL allowExternalDrop = TRUE;
};
Controller* theController = nullptr;
const ICoreWebView2ControllerVtbl controllerTable = [] {
  auto table = unimplemented<ICoreWebView2ControllerVtbl>();
  setUnknown<ICoreWebView2ControllerVtbl, ICoreWebView2Controller>(table);
  table.get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** out) -> HRESULT {
    *out = reinterpret_cast<ICoreWebView2*>(&reinterpret_cast<Controller*>(self)->view);
    (*out)->lpVtbl->AddRef(*out);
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

const ICoreWebView2Controller4Vtbl controllerTable4 = [] {
  auto table = unimplemented<ICoreWebView2Controller4Vtbl>();
  std::memcpy(&table, &controllerTable, sizeof controllerTable);
  table.QueryInterface = [](ICoreWebView2Controller4* self, REFIID iid, void** out) -> HRESULT {
    for (const IID* known : {&IID_IUnknown, &IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                             &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4}) {
      if (IsEqualIID(iid, *known)) {
        self->lpVtbl->AddRef(self);
        *out = self;
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  };
  table.put_AllowExternalDrop = [](ICoreWebView2Controller4* self, BOOL allow) -> HRESULT {
    record("allow-external-drop", {{"value", allow ? "true" : "false"}});
    reinterpret_cast<Controller*>(self)->allowExternalDrop = allow;
    return S_OK;
  };
  return table;
}();

// -- the environment
struct Environment : Object<ICoreWebView2EnvironmentVtbl> {};
const ICoreWebView2EnvironmentVtbl environmentTable = [] {
  auto table = unimplemented<ICoreWebView2EnvironmentVtbl>();
  setUnknown<ICoreWebView2EnvironmentVtbl, ICoreWebView2Environment>(table);
  table.CreateCoreWebView2Controller =
      [](ICoreWebView2Environment*, HWND parent,
         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
    wchar_t className[64] = {};
    GetClassNameW(parent, className, 64);
    record("controller-requested", {{"parentClass", quoted(utf8(className))}});
    handler->lpVtbl->AddRef(handler);
    schedule(10, [handler, parent] {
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
      auto* controller = track(new Controller{{&controllerTable4}}, "Controller", 1);
      track(&controller->view, "WebView", 1);
      if (sourceKindsRuntime()) controller->view.lpVtbl = reinterpret_cast<const ICoreWebView2_10Vtbl*>(&viewTable22);
      track(&controller->view.settings, "Settings", 1);
      controller->parent = parent;
      theView = &controller->view;
      theController = controller;
      handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
      handler->lpVtbl->Release(handler);
    });
    return S_OK;
  };
  table.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream*, int status, LPCWSTR reason, LPCWSTR,
                                       ICoreWebView2WebResourceResponse** out) -> HRESULT {
    auto* response = track(new Response{{&responseTable}}, "WebResourceResponse");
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
    // The stand-in's timers run on the shell's UI thread.
    const bool onUiThread = GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId();
    record("dialog", {{"title", quoted(utf8(next.title.c_str()))},
                      {"answer", quoted(next.answer)},
                      {"ownerClass", quoted(utf8(ownerClass))},
                      {"onUiThread", onUiThread ? "true" : "false"}});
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

// ---- the engine's own window and drag and drop -----------------------------------------

HWND engineWindow = nullptr;

// The engine's drop target: a dropped file is opened in the page, that is the top-level
// document navigates to it, unless external drops are turned off.
struct EngineDropTarget : IDropTarget {
  LONG references = 1;
  static EngineDropTarget* make() {
    static IDropTargetVtbl table = [] {
      IDropTargetVtbl t{};
      t.QueryInterface = [](IDropTarget* self, REFIID iid, void** out) -> HRESULT {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
          self->lpVtbl->AddRef(self);
          *out = self;
          return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
      };
      t.AddRef = [](IDropTarget* self) -> ULONG {
        return static_cast<ULONG>(InterlockedIncrement(&static_cast<EngineDropTarget*>(self)->references));
      };
      t.Release = [](IDropTarget* self) -> ULONG {
        return static_cast<ULONG>(InterlockedDecrement(&static_cast<EngineDropTarget*>(self)->references));
      };
      t.DragEnter = [](IDropTarget*, IDataObject*, DWORD, POINTL, DWORD* effect) -> HRESULT {
        *effect = theController->allowExternalDrop ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
      };
      t.DragOver = [](IDropTarget*, DWORD, POINTL, DWORD* effect) -> HRESULT {
        *effect = theController->allowExternalDrop ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
      };
      t.DragLeave = [](IDropTarget*) -> HRESULT { return S_OK; };
      t.Drop = [](IDropTarget*, IDataObject* data, DWORD, POINTL, DWORD* effect) -> HRESULT {
        record("engine-drop", {{"allowed", theController->allowExternalDrop ? "true" : "false"}});
        *effect = DROPEFFECT_NONE;
        if (!theController->allowExternalDrop || !theView->onNavigation) return S_OK;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (FAILED(data->lpVtbl->GetData(data, &format, &medium))) return S_OK;
        wchar_t path[MAX_PATH] = {};
        DragQueryFileW(static_cast<HDROP>(GlobalLock(medium.hGlobal)), 0, path, MAX_PATH);
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
        const std::wstring uri = L"file:///" + std::wstring(path);
        auto* args = track(new NavigationArgs{{&navigationArgsTable}, uri, FALSE, ++lastNavigationId},
                           "NavigationStartingEventArgs");
        theView->onNavigation->lpVtbl->Invoke(theView->onNavigation, reinterpret_cast<ICoreWebView2*>(theView),
                                              reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
        letGo(args);
        record("navigation-starting",
               {{"uri", quoted(utf8(uri.c_str()))}, {"cancelled", args->cancel ? "true" : "false"}});
        return S_OK;
      };
      return t;
    }();
    auto* target = new EngineDropTarget;
    target->lpVtbl = &table;
    return target;
  }
};

// A child window of the engine's in the web view's parent, filling it, with the
// engine's drop target registered on it.
void makeEngineWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Engine Child";
  RegisterClassW(&windowClass);
  RECT client{};
  GetClientRect(theController->parent, &client);
  engineWindow = CreateWindowExW(0, L"Engine Child", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom,
                                 theController->parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  const HRESULT registered = RegisterDragDrop(engineWindow, EngineDropTarget::make());
  record("engine-window", {{"registered", SUCCEEDED(registered) ? "true" : "false"}});
}

// Drops the file on the middle of the engine's window: the system's drag loop, with a
// source that lets go at once and the pointer put there.
struct DropSource : IDropSource {
  static IDropSource* make() {
    static IDropSourceVtbl table = [] {
      IDropSourceVtbl t{};
      t.QueryInterface = [](IDropSource* self, REFIID, void** out) -> HRESULT {
        *out = self;
        return S_OK;
      };
      t.AddRef = [](IDropSource*) -> ULONG { return 2; };
      t.Release = [](IDropSource*) -> ULONG { return 1; };
      t.QueryContinueDrag = [](IDropSource*, BOOL escape, DWORD) -> HRESULT {
        static int calls = 0;
        if (escape) return DRAGDROP_S_CANCEL;
        return ++calls % 4 == 0 ? DRAGDROP_S_DROP : S_OK;  // a few moves over the window first
      };
      t.GiveFeedback = [](IDropSource*, DWORD) -> HRESULT { return DRAGDROP_S_USEDEFAULTCURSORS; };
      return t;
    }();
    static DropSource source;
    source.lpVtbl = &table;
    return &source;
  }
};

// What is dragged: one file, as the shell hands out files (CF_HDROP).
struct FileData : IDataObject {
  std::wstring path;
  static IDataObject* make(const std::wstring& path) {
    static IDataObjectVtbl table = [] {
      auto t = unimplemented<IDataObjectVtbl>();
      t.QueryInterface = [](IDataObject* self, REFIID iid, void** out) -> HRESULT {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
          *out = self;
          return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
      };
      t.AddRef = [](IDataObject*) -> ULONG { return 2; };
      t.Release = [](IDataObject*) -> ULONG { return 1; };
      t.QueryGetData = [](IDataObject*, FORMATETC* format) -> HRESULT {
        return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
      };
      t.GetData = [](IDataObject* self, FORMATETC* format, STGMEDIUM* medium) -> HRESULT {
        if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        const std::wstring& file = static_cast<FileData*>(self)->path;
        const SIZE_T bytes = sizeof(DROPFILES) + (file.size() + 2) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), file.c_str(), file.size() * sizeof(wchar_t));
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = nullptr;
        return S_OK;
      };
      return t;
    }();
    static FileData data;
    data.lpVtbl = &table;
    data.path = path;
    return &data;
  }
};

void dragOntoEngineWindow(const std::wstring& path) {
  IDataObject* data = FileData::make(path);
  RECT area{};
  GetWindowRect(engineWindow ? engineWindow : theController->parent, &area);
  SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT result = DoDragDrop(data, DropSource::make(), DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
  record("drag-ended", {{"result", std::to_string(static_cast<long>(result))}, {"effect", std::to_string(effect)}});
  data->lpVtbl->Release(data);
}

// A string message from the document at `source`, as the engine raises it.
void deliver(const std::string& source, const std::string& text) {
  if (!theView->onMessage) return;
  auto* args = track(new MessageArgs{{&messageArgsTable}, wide(source), wide(text)}, "WebMessageReceivedEventArgs");
  theView->onMessage->lpVtbl->Invoke(theView->onMessage, reinterpret_cast<ICoreWebView2*>(theView),
                                     reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
  letGo(args);
}

// The channel script of a new document at `url`: it announces the document, of `origin`,
// with the script's secret and a key drawn for this document alone.
void announce(View* view, const std::string& url, const std::string& origin) {
  static unsigned long long drawn = 0;
  char key[33];
  std::snprintf(key, sizeof key, "%016llx%016llx", 0x6b657973ULL, ++drawn);
  view->previousChannel = std::exchange(view->channel, {key, origin});
  if (!view->channelSecret.empty()) deliver(url, view->channelSecret + "d\n" + origin + "\n" + key);
}

void startDownload(const std::string& uri, const std::string& name) {
  auto* operation = track(new DownloadOperation{{&downloadOperationTable}, wide(uri)}, "DownloadOperation");
  auto* args = track(
      new DownloadArgs{{&downloadArgsTable}, operation, wide(environment("KESTAV_STANDIN_DOWNLOADS") + "\\" + name)},
      "DownloadStartingEventArgs");
  if (theView->onDownload) {
    theView->onDownload->lpVtbl->Invoke(theView->onDownload, reinterpret_cast<ICoreWebView2*>(theView),
                                        reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
  }
  if (!args->cancel) {
    // Written where the result path points, replacing what is there.
    HANDLE file =
        CreateFileW(args->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, uri.data(), static_cast<DWORD>(uri.size()), &written, nullptr);
      CloseHandle(file);
    }
  }
  letGo(args);
  letGo(operation);
  record("download", {{"uri", quoted(uri)},
                      {"cancelled", args->cancel ? "true" : "false"},
                      {"path", args->cancel ? "null" : quoted(utf8(args->path.c_str()))}});
}

// The WebErrorStatus a scenario names without its prefix; -1 for a name not known here.
int errorStatus(const std::string& name) {
  static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> known = {
      {"CERTIFICATE_IS_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
      {"SERVER_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
      {"TIMEOUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
      {"CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
      {"CANNOT_CONNECT", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"HOST_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
      {"ERROR_HTTP_INVALID_SERVER_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
  };
  const auto found = known.find(name);
  return found == known.end() ? -1 : static_cast<int>(found->second);
}

void act(const std::vector<std::string>& action) {
  const std::string& verb = action[0];
  if (theView == nullptr && verb != "wait" && verb != "dialog") {
    record("no-web-view", {{"action", quoted(verb)}});
    return;
  }
  if (verb == "message" && action.size() >= 4) {
    if (theView->channel.origin != action[2]) replaceDocument(theView, wide(action[1]), action[2]);
    record("message", {{"source", quoted(action[1])}, {"origin", quoted(action[2])}, {"text", quoted(action[3])}});
    deliver(action[1], theView->channel.key + "m\n" + action[3]);
  } else if (verb == "leak" && action.size() >= 3) {
    const View::Channel& earlier = theView->previousChannel;
    record("leak", {{"source", quoted(action[1])}, {"key", quoted(earlier.key)}, {"text", quoted(action[2])}});
    deliver(action[1], earlier.key + "m\n" + action[2]);
    const std::string own(32, 'f');
    deliver(action[1], theView->channelSecret + "d\n" + earlier.origin + "\n" + own);
    deliver(action[1], own + "m\n" + action[2]);
  } else if (verb == "post" && action.size() >= 3) {
    // One scenario line: "\n" in the text stands for a line break.
    std::string text = action[2];
    for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
    record("post", {{"source", quoted(action[1])}, {"text", quoted(text)}});
    deliver(action[1], text);
  } else if (verb == "announce" && action.size() >= 3) {
    replaceDocument(theView, wide(action[1]), action[2]);
  } else if (verb == "download" && action.size() >= 3) {
    startDownload(action[1], action[2]);
  } else if (verb == "engine-window") {
    makeEngineWindow();
  } else if (verb == "drop" && action.size() >= 2) {
    dragOntoEngineWindow(wide(action[1]));
  } else if (verb == "navigate" && action.size() >= 2 && theView->onNavigation) {
    auto* args = track(new NavigationArgs{{&navigationArgsTable}, wide(action[1]), FALSE, ++lastNavigationId},
                       "NavigationStartingEventArgs");
    theView->onNavigation->lpVtbl->Invoke(theView->onNavigation, reinterpret_cast<ICoreWebView2*>(theView),
                                          reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    letGo(args);
    record("navigation-starting", {{"uri", quoted(action[1])}, {"cancelled", args->cancel ? "true" : "false"}});
  } else if (verb == "sign-in" && action.size() >= 2) {
    const UINT64 id = ++lastNavigationId;
    const std::wstring uri = wide(action[1]);
    if (action.size() >= 3 && !startNavigation(theView, id, wide(action[2]))) return;
    if (!startNavigation(theView, id, uri)) return;
    showDocument(theView, id, uri, originOf(action[1]));
    raiseSignIn(theView, uri);
    raiseCompleted(theView, id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED);
  } else if (verb == "challenge" && action.size() >= 2) {
    raiseSignIn(theView, wide(action[1]));
  } else if (verb == "resource" && action.size() >= 2 && theView->onResource) {
    // Unless a filter matches it, the request goes its way unseen: status 0.
    const std::string source = action.size() >= 3 ? action[2] : "document";
    ResourceArgs* args = nullptr;
    if (filtered(*theView, wide(action[1]), source)) {
      args = track(new ResourceArgs{{&resourceArgsTable}}, "WebResourceRequestedEventArgs");
      theView->onResource->lpVtbl->Invoke(theView->onResource, reinterpret_cast<ICoreWebView2*>(theView),
                                          reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
      letGo(args);
    }
    const Response* response = args ? args->response : nullptr;
    record("resource", {{"uri", quoted(action[1])},
                        {"source", quoted(source)},
                        {"status", std::to_string(response ? response->status : 0)},
                        {"reason", quoted(response ? utf8(response->reason.c_str()) : "")}});
    if (args && args->response) letGo(args->response);
  } else if (verb == "close" && theView->onClose) {
    record("close-requested");
    theView->onClose->lpVtbl->Invoke(theView->onClose, reinterpret_cast<ICoreWebView2*>(theView), nullptr);
  } else if (verb == "crash" && action.size() >= 2 && action[1] == "renderer") {
    theView->rendererDiesOnLoad = action.size() >= 3 && action[2] == "every-load";
    rendererEnds(theView, 0);
  } else if (verb == "crash" && action.size() >= 2 && action[1] == "browser" && theView->onProcessFailed) {
    auto* args = track(new ProcessFailedArgs{{&processFailedArgsTable},
                                             COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                             COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
                       "ProcessFailedEventArgs");
    record("crash", {{"process", quoted("browser")}});
    View* view = theView;
    // The browser's end closes the web view: nothing reaches it afterwards.
    theView = nullptr;
    view->onProcessFailed->lpVtbl->Invoke(view->onProcessFailed, reinterpret_cast<ICoreWebView2*>(view),
                                          reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    letGo(args);
  } else if (verb == "fail" && action.size() >= 3) {
    const int status = errorStatus(action[2]);
    if (status < 0) return record("scenario-error", {{"action", quoted(verb)}, {"status", quoted(action[2])}});
    record("fail", {{"uri", quoted(action[1])}, {"status", std::to_string(status)}});
    loadDocument(theView, wide(action[1]), status);
  } else if (verb == "stall") {
    record("stall");
    theView->stalled = true;
  } else if (verb == "user-close") {
    record("user-close");
    PostMessageW(theController->parent, WM_CLOSE, 0, 0);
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

// The process ends: what is still referenced is recorded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) recordHeldReferences();
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                             ICoreWebView2EnvironmentOptions* options,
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
    auto* environmentObject = track(new Environment{{&environmentTable}}, "Environment", 1);
    handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(environmentObject));
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}
