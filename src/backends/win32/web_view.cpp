#include "backends/win32/web_view.hpp"

#include <WebView2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "backends/win32/com.hpp"
#include "backends/win32/downloads.hpp"
#include "backends/win32/file_drop.hpp"
#include "backends/win32/message_channel.hpp"
#include "backends/win32/text.hpp"
#include "backends/win32/win32_platform.hpp"
#include "support/process_exit.hpp"
#include "support/url.hpp"

// The engine version this SDK was made for, which the loader matches runtimes against.
#ifndef KESTAV_WEBVIEW2_TARGET_VERSION
#error "KESTAV_WEBVIEW2_TARGET_VERSION must name the SDK's target runtime version"
#endif

namespace kestav::platform::win32 {

using CreateEnvironment = HRESULT STDAPICALLTYPE(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

struct WebView::Engine {
  HMODULE loader = nullptr;
  CreateEnvironment* create = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  ComPtr<FileDropTarget> drops;
  // The top-level document's end of the message channel, and its real origin as its
  // channel script announced it (empty from the moment a new document starts loading
  // until it does).
  DocumentChannel channel{channelSecret()};
};

namespace {

// A new instance started while the one before it is still ending (a restart, an
// installer's relaunch) meets that instance's browser processes holding the user data
// folder; creation then fails with one of these until they are gone.
bool folderStillHeld(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || result == HRESULT_FROM_WIN32(ERROR_BUSY);
}
constexpr ULONGLONG kRetryBoundMs = 5000;
constexpr UINT kFirstRetryDelayMs = 100;
constexpr UINT kLongestRetryDelayMs = 1000;

HRESULT copyOut(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// The environment's options: browser arguments, language and target version.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring language)
      : arguments_(std::move(arguments)), language_(std::move(language)), target_(KESTAV_WEBVIEW2_TARGET_VERSION) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copyOut(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return set(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copyOut(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copyOut(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return set(target_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = singleSignOn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    singleSignOn_ = allow;
    return S_OK;
  }

 private:
  static HRESULT set(std::wstring& field, LPCWSTR value) {
    field = value ? value : L"";
    return S_OK;
  }
  std::wstring arguments_, language_, target_;
  BOOL singleSignOn_ = FALSE;
};

// What a failed top-level load was, as far as trying again is concerned: no server
// could be reached, or anything else (a certificate refused, the load cancelled, a
// server that answered).
LoadFailure loadFailure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return LoadFailure::NoConnection;
    default: return LoadFailure::Other;
  }
}

// How the top document's page process ended, in words; older engines do not say.
std::string_view endOf(ICoreWebView2ProcessFailedEventArgs* args) {
  ComPtr<ICoreWebView2ProcessFailedEventArgs2> detailed;
  args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2, reinterpret_cast<void**>(detailed.put()));
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  if (!detailed || FAILED(detailed->get_Reason(&reason))) return "ended";
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED: return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY: return "ran out of memory";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED: return "was ended";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED: return "could not start";
    default: return "ended";
  }
}

// `uri` without its fragment, which no request carries.
std::string_view withoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// The web view behind `self`, or null once it is gone.
WebView* alive(const std::weak_ptr<WebView*>& self) {
  auto strong = self.lock();
  return strong ? *strong : nullptr;
}

// Subscribes to one of the engine's events through `add`, its add_ method on `source`:
// the event's arguments go to `react` on the web view while that exists, and to `gone`
// (if any) after. The handler stays for as long as the engine keeps it.
template <const IID& handlerIid, class Source, class Handler, class Args>
HRESULT subscribe(Source& source, HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                  const std::weak_ptr<WebView*>& self, void (WebView::*react)(Args*),
                  std::type_identity_t<void (*)(Args*)> gone = nullptr) {
  auto handler =
      makeCallback<Handler, handlerIid, ICoreWebView2*, Args*>([self, react, gone](ICoreWebView2*, Args* args) {
        if (auto* view = alive(self)) {
          (view->*react)(args);
        } else if (gone != nullptr) {
          gone(args);
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  return (source.*add)(handler.get(), &token);
}

}  // namespace

std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

WebView::WebView(HWND parent, const WindowOptions& options, Reports reports)
    : parent_(parent),
      options_(options),
      reports_(std::move(reports)),
      engine_(std::make_unique<Engine>()),
      self_(std::make_shared<WebView*>(this)) {}

WebView::~WebView() { close(); }

Result<std::unique_ptr<WebView>> WebView::start(HWND parent, const WindowOptions& options, Reports reports) {
  std::unique_ptr<WebView> view(new WebView(parent, options, std::move(reports)));
  return view->begin().transform([&] { return std::move(view); });
}

Status WebView::begin() {
  if (auto loaded = loadLoader(); !loaded) return loaded;
  const HRESULT result = createEnvironment();
  if (FAILED(result) && folderStillHeld(result)) {
    creationFailed("creating the web engine's environment", result);
  } else if (FAILED(result)) {
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): the loader found no runtime.
    const std::string why = result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                ? "no WebView2 runtime is installed"
                                : systemMessage(static_cast<DWORD>(result));
    return fail("the web engine cannot start (" + hresultText(result) + "): " + why);
  }
  return {};
}

Status WebView::loadLoader() {
  // Only the loader beside the executable: never one found on a search path.
  auto executable = executablePath();
  if (!executable) return fail("cannot find the web engine's loader: " + executable.error().text);
  const std::wstring path = executable->parent_path().wstring() + L"\\WebView2Loader.dll";
  engine_->loader = LoadLibraryW(path.c_str());
  if (engine_->loader == nullptr) {
    return fail("cannot load the web engine's loader " + utf8(path) + ": " + osError(GetLastError()));
  }
  engine_->create = reinterpret_cast<CreateEnvironment*>(
      reinterpret_cast<void*>(GetProcAddress(engine_->loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (engine_->create == nullptr) return fail("the web engine's loader is not usable: " + osError(GetLastError()));
  return {};
}

HRESULT WebView::createEnvironment() {
  ComPtr<ICoreWebView2EnvironmentOptions> environmentOptions;
  *environmentOptions.put() = new EnvironmentOptions(wide(options_.policy.browserArguments), wide(options_.language));
  auto created =
      makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [self = std::weak_ptr(self_)](HRESULT result, ICoreWebView2Environment* environment) {
            if (auto* view = alive(self)) view->environmentCreated(result, environment);
            return S_OK;
          });
  const std::wstring dataFolder = options_.dataFolder ? options_.dataFolder->wstring() : std::wstring();
  return engine_->create(nullptr, dataFolder.empty() ? nullptr : dataFolder.c_str(), environmentOptions.get(),
                         created.get());
}

void WebView::creationFailed(std::string_view step, HRESULT result) {
  if (closed_) return;
  const ULONGLONG now = GetTickCount64();
  if (folderStillHeld(result) && retryDeadline_ == 0) {
    retryDeadline_ = now + kRetryBoundMs;
    retryDelay_ = kFirstRetryDelayMs;
  }
  if (!folderStillHeld(result) || now + retryDelay_ > retryDeadline_) return failed(step, result);
  dropEngine();
  // The timer's identifier is this web view; close() stops it.
  SetTimer(parent_, reinterpret_cast<UINT_PTR>(this), retryDelay_, retryTimer);
  retryDelay_ = std::min(retryDelay_ * 2, kLongestRetryDelayMs);
}

void CALLBACK WebView::retryTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  reinterpret_cast<WebView*>(id)->retryCreation();
}

void WebView::retryCreation() {
  if (closed_) return;
  // From a new environment, as the engine's documentation advises for any retry.
  if (const HRESULT result = createEnvironment(); FAILED(result)) {
    creationFailed("creating the web engine's environment", result);
  }
}

void WebView::dropEngine() {
  if (engine_->drops) engine_->drops->detach();
  if (engine_->controller) engine_->controller->Close();
  engine_->view.reset();
  engine_->controller.reset();
  engine_->environment.reset();
  engine_->drops.reset();
  engine_->channel.documentStarted();
}

void WebView::failed(std::string_view step, HRESULT result) {
  if (closed_) return;
  reports_.handler.engineFailed(std::string(step) + " failed (" + hresultText(result) +
                                "): " + systemMessage(static_cast<DWORD>(result)));
}

void WebView::environmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) return creationFailed("creating the web engine's environment", result);
  engine_->environment = ComPtr<ICoreWebView2Environment>(environment);
  auto handler =
      makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          [self = std::weak_ptr(self_)](HRESULT hr, ICoreWebView2Controller* controller) {
            if (auto* view = alive(self)) view->controllerCreated(hr, controller);
            return S_OK;
          });
  const HRESULT started = environment->CreateCoreWebView2Controller(parent_, handler.get());
  if (FAILED(started)) creationFailed("creating the web view", started);
}

void WebView::controllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) return creationFailed("creating the web view", result);
  engine_->controller = ComPtr<ICoreWebView2Controller>(controller);
  if (HRESULT hr = controller->get_CoreWebView2(engine_->view.put()); FAILED(hr) || !engine_->view) {
    return failed("reaching the web view", hr);
  }
  showInParent();
  if (HRESULT hr = applyPolicy(); FAILED(hr)) return failed("applying the web view's settings", hr);
  applyUserAgent();
  applyColourScheme();
  clearBackground();
  if (HRESULT hr = installHandlers(); FAILED(hr)) return failed("installing the web view's handlers", hr);
  if (options_.attributes.fileDrops) takeFileDrops();
  addDocumentScript();
}

void WebView::showInParent() {
  RECT client{};
  GetClientRect(parent_, &client);
  engine_->controller->put_Bounds(client);
  engine_->controller->put_IsVisible(visible_ && !IsIconic(parent_));
}

HRESULT WebView::applyPolicy() {
  const WebViewPolicy& policy = options_.policy;
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = engine_->view->get_Settings(settings.put());
  if (SUCCEEDED(hr)) hr = settings->put_IsStatusBarEnabled(policy.statusBar);
  if (SUCCEEDED(hr)) hr = settings->put_AreDefaultContextMenusEnabled(policy.defaultContextMenus);
  if (SUCCEEDED(hr)) hr = settings->put_IsZoomControlEnabled(policy.zoomControl);
  if (SUCCEEDED(hr)) hr = settings->put_AreDevToolsEnabled(policy.devTools);
  if (FAILED(hr)) return hr;
  // The page stays at 100 % whatever the user does, as on Linux: the zoom control alone
  // leaves pinch zoom on. Pinch zoom, a user agent of our own, a fixed colour scheme and a
  // clear background need newer engines; an older one keeps its defaults, said once on
  // standard error.
  if (auto pinch = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    pinch->put_IsPinchZoomEnabled(policy.zoomControl);
  }
  return S_OK;
}

void WebView::applyUserAgent() {
  const auto& userAgent = options_.attributes.userAgent;
  if (!userAgent) return;
  ComPtr<ICoreWebView2Settings> settings;
  engine_->view->get_Settings(settings.put());
  auto agent = settings.as<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
  if (!agent || FAILED(agent->put_UserAgent(wide(*userAgent).c_str()))) {
    diagnostic("the web engine's own user agent stays: this engine cannot change it");
  }
}

void WebView::applyColourScheme() {
  const auto& theme = options_.attributes.theme;
  if (!theme) return;
  ComPtr<ICoreWebView2Profile> profile;
  if (auto withProfile = engine_->view.as<ICoreWebView2_13>(IID_ICoreWebView2_13)) {
    withProfile->get_Profile(profile.put());
  }
  const auto scheme =
      *theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
  if (!profile || FAILED(profile->put_PreferredColorScheme(scheme))) {
    diagnostic("the page follows the system's colour scheme: this engine cannot fix it");
  }
}

void WebView::clearBackground() {
  if (!options_.attributes.transparent) return;
  auto background = engine_->controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
  if (!background || FAILED(background->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}))) {
    diagnostic("the web view's background stays opaque: this engine cannot clear it");
  }
}

HRESULT WebView::installHandlers() {
  ICoreWebView2& view = *engine_->view.get();
  const auto self = std::weak_ptr(self_);
  HRESULT hr = subscribe<IID_ICoreWebView2WebMessageReceivedEventHandler>(view, &ICoreWebView2::add_WebMessageReceived,
                                                                          self, &WebView::messageReceived);
  if (SUCCEEDED(hr)) {
    hr = subscribe<IID_ICoreWebView2NavigationStartingEventHandler>(view, &ICoreWebView2::add_NavigationStarting, self,
                                                                    &WebView::navigationStarting);
  }
  if (SUCCEEDED(hr)) {
    hr = subscribe<IID_ICoreWebView2WindowCloseRequestedEventHandler>(view, &ICoreWebView2::add_WindowCloseRequested,
                                                                      self, &WebView::closeRequested);
  }
  if (SUCCEEDED(hr)) {
    hr = subscribe<IID_ICoreWebView2ContentLoadingEventHandler>(view, &ICoreWebView2::add_ContentLoading, self,
                                                                &WebView::contentLoading);
  }
  if (SUCCEEDED(hr)) hr = vetDownloads();
  if (SUCCEEDED(hr)) hr = vetSignIns();
  if (SUCCEEDED(hr)) hr = answerLocalScheme();
  if (SUCCEEDED(hr)) {
    hr = subscribe<IID_ICoreWebView2NavigationCompletedEventHandler>(view, &ICoreWebView2::add_NavigationCompleted,
                                                                     self, &WebView::navigationCompleted);
  }
  if (SUCCEEDED(hr)) {
    hr = subscribe<IID_ICoreWebView2ProcessFailedEventHandler>(view, &ICoreWebView2::add_ProcessFailed, self,
                                                               &WebView::processFailed);
  }
  return hr;
}

HRESULT WebView::vetDownloads() {
  // Without this event nothing could keep a download from starting: no engine that
  // lacks it is used.
  auto downloads = engine_->view.as<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!downloads) return E_NOINTERFACE;
  // While the web view is gone, no download starts.
  return subscribe<IID_ICoreWebView2DownloadStartingEventHandler>(
      *downloads.get(), &ICoreWebView2_4::add_DownloadStarting, std::weak_ptr(self_), &WebView::downloadStarting,
      [](ICoreWebView2DownloadStartingEventArgs* args) { args->put_Cancel(TRUE); });
}

HRESULT WebView::vetSignIns() {
  // Without this event every server, a frame's too, could bring up the engine's sign-in
  // prompt over the console: no engine that lacks it is used.
  auto signIns = engine_->view.as<ICoreWebView2_10>(IID_ICoreWebView2_10);
  if (!signIns) return E_NOINTERFACE;
  // While the web view is gone, nobody is asked.
  return subscribe<IID_ICoreWebView2BasicAuthenticationRequestedEventHandler>(
      *signIns.get(), &ICoreWebView2_10::add_BasicAuthenticationRequested, std::weak_ptr(self_),
      &WebView::signInRequested,
      [](ICoreWebView2BasicAuthenticationRequestedEventArgs* args) { args->put_Cancel(TRUE); });
}

HRESULT WebView::answerLocalScheme() {
  // The local scheme: every request gets the policy's answer, so none reaches a network.
  const std::wstring localFilter = L"https://" + wide(options_.policy.localScheme) + L".localhost/*";
  // Requests of workers and of frames from other origins only match a filter that
  // names their source kinds, where the engine knows them.
  HRESULT hr;
  if (auto withKinds = engine_->view.as<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
    hr = withKinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
        localFilter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    hr = engine_->view->AddWebResourceRequestedFilter(localFilter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  if (FAILED(hr)) return hr;
  return subscribe<IID_ICoreWebView2WebResourceRequestedEventHandler>(
      *engine_->view.get(), &ICoreWebView2::add_WebResourceRequested, std::weak_ptr(self_), &WebView::localRequest);
}

void WebView::takeFileDrops() {
  // The shell takes the drops: the engine refuses them where it can be told to, and
  // the shell's target replaces the engine's on every engine window, also on those
  // that appear later, so that no drop opens the file in the page.
  if (auto external = engine_->controller.as<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    external->put_AllowExternalDrop(FALSE);
  }
  *engine_->drops.put() = new FileDropTarget([self = std::weak_ptr(self_)](const FileDrop& drop) {
    if (auto* view = alive(self)) view->reports_.handler.fileDrop(drop);
  });
  engine_->drops->attach(parent_);
}

void WebView::addDocumentScript() {
  const HRESULT hr = engine_->view->AddScriptToExecuteOnDocumentCreated(
      wide(options_.documentScript).c_str(),
      makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                   LPCWSTR>([self = std::weak_ptr(self_)](HRESULT added, LPCWSTR) {
        if (auto* view = alive(self)) view->scriptAdded(added);
        return S_OK;
      }).get());
  if (FAILED(hr)) failed("adding the document script", hr);
}

void WebView::messageReceived(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The sender's URL is the one the engine names; the origin is the one the document's
  // channel script announced, and only texts with that document's key are ours.
  CoTaskString source, json;
  if (FAILED(args->get_Source(source.put()))) return;
  // The message's JSON form, which escapes every character: the string getter hands
  // out a C string, which ends at the first U+0000 in the text.
  if (FAILED(args->get_WebMessageAsJson(json.put())) || json.text == nullptr) return;
  const auto text = jsonStringValue(json.text);
  if (!text) return;  // not a string: dropped
  const std::string body = utf8(*text);
  if (const auto message = engine_->channel.read(body)) {
    // The engine's channel has no replies: answers are evaluated as scripts.
    reports_.handler.messageReceived(source.utf8(), engine_->channel.origin(), *message, nullptr);
  }
}

void WebView::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put()))) return;
  if (!reports_.handler.navigationStarting(uri.utf8())) {
    args->put_Cancel(TRUE);
    return;
  }
  // A redirect keeps its navigation's id and brings the URL that is loaded now.
  UINT64 id = 0;
  args->get_NavigationId(&id);
  navigation_ = {id, uri.utf8(), Content::Unknown, false};
  ++navigationsStarted_;
  cancelLoadRetry();
}

void WebView::closeRequested(IUnknown*) { reports_.closeWindow(); }

void WebView::contentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
  // A new top-level document: its origin is unknown until it announces itself, and
  // nothing the one before it could send counts any more.
  engine_->channel.documentStarted();
  UINT64 id = 0;
  BOOL errorPage = FALSE;
  args->get_NavigationId(&id);
  args->get_IsErrorPage(&errorPage);
  if (id == navigation_.id) navigation_.content = errorPage ? Content::ErrorPage : Content::Own;
  // The first document is there: a script executed from now on runs in it (the engine
  // runs one executed after NavigationStarting in the new document, as its content
  // starts loading), so what waited for it need not wait for its load to end, which a
  // slow image or a frame that never finishes can hold back for good. Each answer still
  // carries its document's guard.
  runPending();
}

void WebView::downloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
  decideDownload(args, engine_->channel.origin(),
                 [this](const DownloadSource& source) { return reports_.handler.downloadAllowed(source); });
}

void WebView::localRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!engine_->environment) return;
  const WebViewPolicy& answer = options_.policy;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(engine_->environment->CreateWebResourceResponse(
          nullptr, answer.localSchemeStatus, wide(answer.localSchemeReason).c_str(), L"", response.put()))) {
    args->put_Response(response.get());
  }
}

void WebView::scriptAdded(HRESULT result) {
  if (FAILED(result)) return failed("adding the document script", result);
  // Only now: the first document must already get the script.
  if (HRESULT hr = engine_->view->Navigate(wide(options_.pageUrl).c_str()); FAILED(hr)) {
    return failed("navigating to the console page", hr);
  }
  focus();
}

void WebView::runPending() {
  if (documentReady_) return;
  documentReady_ = true;
  while (!pending_.empty() && !closed_ && engine_->view) {
    const std::wstring script = wide(pending_.front());
    pending_.pop_front();
    engine_->view->ExecuteScript(script.c_str(), nullptr);
  }
}

void WebView::navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  // A first navigation that ended without a document of its own (cancelled) leaves the
  // web view on its blank document: what waits runs there, as later scripts will.
  runPending();
  // Only the latest navigation counts: one it replaced ends as cancelled.
  UINT64 id = 0;
  args->get_NavigationId(&id);
  if (closed_ || id != navigation_.id) return;
  navigation_.completed = true;
  BOOL success = FALSE;
  args->get_IsSuccess(&success);
  // A failed navigation, and a renderer that died, end in the engine's own error page,
  // which is no document of the console's. A document of the page's own that did not
  // load "successfully" (an HTTP error page of its server, the first load behind a
  // sign-in, a stopped load) is loaded all the same.
  const Content content = navigation_.content;
  if (content == Content::Own || (success && content == Content::Unknown)) {
    cancelLoadRetry();
    return reports_.handler.documentLoaded();
  }
  if (success) return;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  if (const auto wait = reports_.handler.loadFailed(navigation_.uri, loadFailure(status))) {
    retryLoadLater(navigation_.uri, static_cast<UINT>(wait->count()));
  }
}

void WebView::retryLoadLater(const std::string& uri, UINT wait) {
  loadRetry_.uri = uri;
  loadRetry_.navigation = navigationsStarted_;
  SetTimer(parent_, reinterpret_cast<UINT_PTR>(&loadRetry_), wait, loadRetryTimer);
}

void CALLBACK WebView::loadRetryTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  WebView& view = *reinterpret_cast<LoadRetry*>(id)->owner;
  // Only while the window still shows that failure: no other navigation has started since.
  if (view.closed_ || !view.engine_->view || view.navigationsStarted_ != view.loadRetry_.navigation) return;
  view.engine_->view->Navigate(wide(view.loadRetry_.uri).c_str());
}

void WebView::cancelLoadRetry() { KillTimer(parent_, reinterpret_cast<UINT_PTR>(&loadRetry_)); }

void WebView::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (closed_ || FAILED(args->get_ProcessFailedKind(&kind))) return;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    // The top document is gone; the engine shows its error page in a new renderer. The
    // core decides whether a reload may bring the console back (it ends the process
    // when not).
    reports_.handler.pageProcessEnded(endOf(args));
    if (closed_ || !engine_->view) return;
    if (HRESULT hr = engine_->view->Reload(); FAILED(hr)) failed("reloading the console", hr);
  } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The web view is closed for good; a new one once, from a new environment.
    if (recreated_) return failed("recovering after the web engine's browser process ended", E_FAIL);
    recreated_ = true;
    cancelLoadRetry();
    dropEngine();
    documentReady_ = false;
    retryDeadline_ = 0;
    retryCreation();
  }
  // Other kinds (an unresponsive renderer, a frame's renderer, utility and GPU
  // processes) leave the top document in place or recover by themselves.
}

void WebView::signInRequested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  // The engine names the request it was asked for (for a proxy, the proxy's URI) and
  // raises the challenge of a top-level load once the server's answer, its 401 page,
  // has started loading as the load's content. So the challenge is the top document's
  // own only when it is for the URL that the top-level load under way arrived at
  // (redirects included), after that load's content started and before it ended;
  // before then the top document is still the one that started the load, and a
  // challenge with that URL is a request of its own or of one of its frames. A proxy's
  // challenge cannot be told from a server's, and counts as one.
  CoTaskString uri;
  SignInChallenge challenge;
  if (SUCCEEDED(args->get_Uri(uri.put())) && uri.text != nullptr) {
    const std::string challenged = uri.utf8();
    challenge.topDocumentLoad = navigation_.content == Content::Own && !navigation_.completed &&
                                withoutFragment(challenged) == withoutFragment(navigation_.uri);
    challenge.documentUrl = challenged;
    if (auto server = Url::parse(challenged)) challenge.serverOrigin = server->origin();
  }
  // Cancelled, the request goes on as if the user had dismissed the prompt: the server's
  // own answer shows. Not cancelled and without credentials, the engine prompts.
  if (!reports_.handler.signInAllowed(challenge)) args->put_Cancel(TRUE);
}

void WebView::evaluate(std::string_view script) {
  if (closed_) return;
  if (!documentReady_ || !engine_->view) {
    pending_.emplace_back(script);
    return;
  }
  engine_->view->ExecuteScript(wide(script).c_str(), nullptr);
}

void WebView::fill(RECT clientArea) {
  if (engine_->controller) engine_->controller->put_Bounds(clientArea);
}

void WebView::parentMoved() {
  if (engine_->controller) engine_->controller->NotifyParentWindowPositionChanged();
}

void WebView::focus() {
  if (engine_->controller) engine_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (engine_->controller) engine_->controller->put_IsVisible(visible);
}

void WebView::close() {
  if (closed_) return;
  closed_ = true;
  *self_ = nullptr;
  pending_.clear();
  KillTimer(parent_, reinterpret_cast<UINT_PTR>(this));
  cancelLoadRetry();
  dropEngine();
  // The loader stays loaded: the engine's objects may still call into it while they wind down.
}

}  // namespace kestav::platform::win32
