#include "platform/win32/web_view.hpp"

#include <WebView2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/win32/com.hpp"
#include "platform/win32/downloads.hpp"
#include "platform/win32/file_drop.hpp"
#include "platform/win32/message_channel.hpp"
#include "platform/win32/text.hpp"
#include "support/process_exit.hpp"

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
  // The real origin of the top-level document, as its channel script announced it;
  // empty from the moment a new document starts loading until it does.
  std::string topOrigin;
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

std::wstring executableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

// The web view behind `self`, or null once it is gone.
WebView* alive(const std::weak_ptr<WebView*>& self) {
  auto strong = self.lock();
  return strong ? *strong : nullptr;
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
  // Only the loader beside the executable: never one found on a search path.
  const std::wstring path = executableFolder() + L"\\WebView2Loader.dll";
  engine_->loader = LoadLibraryW(path.c_str());
  if (engine_->loader == nullptr) {
    return fail("cannot load the web engine's loader " + utf8(path) + ": " + osError(GetLastError()));
  }
  engine_->create = reinterpret_cast<CreateEnvironment*>(
      reinterpret_cast<void*>(GetProcAddress(engine_->loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (engine_->create == nullptr) return fail("the web engine's loader is not usable: " + osError(GetLastError()));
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
}

void WebView::failed(std::string_view step, HRESULT result) {
  if (closed_) return;
  reports_.handler.engineFailed(std::string(step) + " failed (" + hresultText(result) +
                                "): " + systemMessage(static_cast<DWORD>(result)));
}

void WebView::environmentCreated(HRESULT result, void* created) {
  auto* environment = static_cast<ICoreWebView2Environment*>(created);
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

void WebView::controllerCreated(HRESULT result, void* created) {
  auto* controller = static_cast<ICoreWebView2Controller*>(created);
  if (FAILED(result) || controller == nullptr) return creationFailed("creating the web view", result);
  Engine& engine = *engine_;
  engine.controller = ComPtr<ICoreWebView2Controller>(controller);
  if (HRESULT hr = controller->get_CoreWebView2(engine.view.put()); FAILED(hr) || !engine.view) {
    return failed("reaching the web view", hr);
  }
  RECT client{};
  GetClientRect(parent_, &client);
  controller->put_Bounds(client);
  controller->put_IsVisible(visible_ && !IsIconic(parent_));

  const WebViewPolicy& policy = options_.policy;
  const WindowAttributes& attributes = options_.attributes;
  ComPtr<ICoreWebView2Settings> viewSettings;
  HRESULT hr = engine.view->get_Settings(viewSettings.put());
  if (SUCCEEDED(hr)) hr = viewSettings->put_IsStatusBarEnabled(policy.statusBar);
  if (SUCCEEDED(hr)) hr = viewSettings->put_AreDefaultContextMenusEnabled(policy.defaultContextMenus);
  if (SUCCEEDED(hr)) hr = viewSettings->put_IsZoomControlEnabled(policy.zoomControl);
  if (SUCCEEDED(hr)) hr = viewSettings->put_AreDevToolsEnabled(policy.devTools);
  if (FAILED(hr)) return failed("applying the web view's settings", hr);
  // The page stays at 100 % whatever the user does, as on Linux: the zoom control alone
  // leaves pinch zoom on. Pinch zoom, a user agent of our own, a fixed colour scheme and a
  // clear background need newer engines; an older one keeps its defaults, said once on
  // standard error.
  if (auto pinch = viewSettings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    pinch->put_IsPinchZoomEnabled(policy.zoomControl);
  }
  if (attributes.userAgent) {
    auto agent = viewSettings.as<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
    if (!agent || FAILED(agent->put_UserAgent(wide(*attributes.userAgent).c_str()))) {
      diagnostic("the web engine's own user agent stays: this engine cannot change it");
    }
  }
  if (attributes.theme) {
    ComPtr<ICoreWebView2Profile> profile;
    if (auto withProfile = engine.view.as<ICoreWebView2_13>(IID_ICoreWebView2_13)) {
      withProfile->get_Profile(profile.put());
    }
    const auto scheme = *attributes.theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                         : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
    if (!profile || FAILED(profile->put_PreferredColorScheme(scheme))) {
      diagnostic("the page follows the system's colour scheme: this engine cannot fix it");
    }
  }
  if (attributes.transparent) {
    auto background = engine.controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
    if (!background || FAILED(background->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}))) {
      diagnostic("the web view's background stays opaque: this engine cannot clear it");
    }
  }

  const auto self = std::weak_ptr(self_);
  EventRegistrationToken token{};
  hr = engine.view->add_WebMessageReceived(
      makeCallback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                   ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto* view = alive(self);
            if (view == nullptr) return S_OK;
            // The sender's URL is the one the engine names; the origin is the one the
            // channel script read, in texts that carry its secret (no other text is ours).
            CoTaskString source, json;
            if (FAILED(args->get_Source(source.put()))) return S_OK;
            // The message's JSON form, which escapes every character: the string
            // getter hands out a C string, which ends at the first U+0000 in the text.
            if (FAILED(args->get_WebMessageAsJson(json.put())) || json.text == nullptr) return S_OK;
            const auto text = jsonStringValue(json.text);
            if (!text) return S_OK;  // not a string: dropped
            const std::string body = utf8(*text);
            const auto read = readChannelText(body, channelSecret());
            if (!read) return S_OK;
            if (read->kind == ChannelText::Kind::Announcement) {
              view->engine_->topOrigin = std::string(read->origin);
              return S_OK;
            }
            view->reports_.handler.messageReceived(source.utf8(), read->origin, read->body);
            return S_OK;
          })
          .get(),
      &token);
  if (SUCCEEDED(hr)) {
    hr = engine.view->add_NavigationStarting(
        makeCallback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                     ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              auto* view = alive(self);
              CoTaskString uri;
              if (view == nullptr || FAILED(args->get_Uri(uri.put()))) return S_OK;
              if (!view->reports_.handler.navigationStarting(uri.utf8())) args->put_Cancel(TRUE);
              return S_OK;
            })
            .get(),
        &token);
  }
  if (SUCCEEDED(hr)) {
    hr = engine.view->add_WindowCloseRequested(
        makeCallback<ICoreWebView2WindowCloseRequestedEventHandler, IID_ICoreWebView2WindowCloseRequestedEventHandler,
                     ICoreWebView2*, IUnknown*>([self](ICoreWebView2*, IUnknown*) {
          if (auto* view = alive(self)) view->reports_.closeWindow();
          return S_OK;
        }).get(),
        &token);
  }
  if (SUCCEEDED(hr)) {
    hr = engine.view->add_ContentLoading(
        makeCallback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
                     ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>([self](
                                                                                ICoreWebView2*,
                                                                                ICoreWebView2ContentLoadingEventArgs*) {
          // A new top-level document: its origin is unknown until it announces itself.
          if (auto* view = alive(self)) view->engine_->topOrigin.clear();
          return S_OK;
        }).get(),
        &token);
  }
  if (SUCCEEDED(hr)) {
    // Without this event nothing could keep a download from starting: no engine that
    // lacks it is used.
    auto downloads = engine.view.as<ICoreWebView2_4>(IID_ICoreWebView2_4);
    hr =
        downloads
            ? downloads->add_DownloadStarting(
                  makeCallback<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler,
                               ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
                      [self](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                        auto* view = alive(self);
                        if (view == nullptr) {
                          args->put_Cancel(TRUE);
                          return S_OK;
                        }
                        decideDownload(args, view->engine_->topOrigin, [view](const DownloadSource& source) {
                          return view->reports_.handler.downloadAllowed(source);
                        });
                        return S_OK;
                      })
                      .get(),
                  &token)
            : E_NOINTERFACE;
  }
  // The local scheme: every request gets the policy's answer, so none reaches a network.
  const std::wstring localFilter = L"https://" + wide(policy.localScheme) + L".localhost/*";
  // Requests of workers and of frames from other origins only match a filter that
  // names their source kinds, where the engine knows them.
  if (auto withKinds = engine.view.as<ICoreWebView2_22>(IID_ICoreWebView2_22); SUCCEEDED(hr) && withKinds) {
    hr = withKinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
        localFilter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else if (SUCCEEDED(hr)) {
    hr = engine.view->AddWebResourceRequestedFilter(localFilter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  if (SUCCEEDED(hr)) {
    hr = engine.view->add_WebResourceRequested(
        makeCallback<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
                     ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              auto* view = alive(self);
              if (view == nullptr || !view->engine_->environment) return S_OK;
              const auto& answer = view->options_.policy;
              ComPtr<ICoreWebView2WebResourceResponse> response;
              if (SUCCEEDED(view->engine_->environment->CreateWebResourceResponse(
                      nullptr, answer.localSchemeStatus, wide(answer.localSchemeReason).c_str(), L"",
                      response.put()))) {
                args->put_Response(response.get());
              }
              return S_OK;
            })
            .get(),
        &token);
  }
  if (SUCCEEDED(hr)) {
    // The first document is there: what was evaluated before it runs in it, not in the
    // blank document the web view starts with.
    hr = engine.view->add_NavigationCompleted(
        makeCallback<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
                     ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
            [self](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
              if (auto* view = alive(self)) view->documentLoaded();
              return S_OK;
            })
            .get(),
        &token);
  }
  if (SUCCEEDED(hr)) {
    hr = engine.view->add_ProcessFailed(
        makeCallback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                     ICoreWebView2ProcessFailedEventArgs*>([self](ICoreWebView2*,
                                                                  ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
          auto* view = alive(self);
          if (view != nullptr && SUCCEEDED(args->get_ProcessFailedKind(&kind))) {
            view->processFailed(static_cast<int>(kind));
          }
          return S_OK;
        }).get(),
        &token);
  }
  if (FAILED(hr)) return failed("installing the web view's handlers", hr);

  if (attributes.fileDrops) {
    // The shell takes the drops: the engine refuses them where it can be told to, and
    // the shell's target replaces the engine's on every engine window, also on those
    // that appear later, so that no drop opens the file in the page.
    if (auto external = engine.controller.as<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
      external->put_AllowExternalDrop(FALSE);
    }
    *engine.drops.put() = new FileDropTarget([self](const FileDrop& drop) {
      if (auto* view = alive(self)) view->reports_.handler.fileDrop(drop);
    });
    engine.drops->attach(parent_);
  }

  hr = engine.view->AddScriptToExecuteOnDocumentCreated(
      wide(options_.documentScript).c_str(),
      makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                   LPCWSTR>([self](HRESULT added, LPCWSTR) {
        if (auto* view = alive(self)) view->scriptAdded(added);
        return S_OK;
      }).get());
  if (FAILED(hr)) failed("adding the document script", hr);
}

void WebView::scriptAdded(HRESULT result) {
  if (FAILED(result)) return failed("adding the document script", result);
  // Only now: the first document must already get the script.
  if (HRESULT hr = engine_->view->Navigate(wide(options_.pageUrl).c_str()); FAILED(hr)) {
    return failed("navigating to the console page", hr);
  }
  focus();
}

void WebView::documentLoaded() {
  reloading_ = false;
  if (documentReady_) return;
  documentReady_ = true;
  while (!pending_.empty() && !closed_ && engine_->view) {
    const std::wstring script = wide(pending_.front());
    pending_.pop_front();
    engine_->view->ExecuteScript(script.c_str(), nullptr);
  }
}

void WebView::processFailed(int kind) {
  if (closed_) return;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    // The engine shows an error page in a new renderer; the console comes back by a
    // reload, unless the reload itself ended the same way.
    if (reloading_) return failed("recovering the console after its renderer ended", E_FAIL);
    reloading_ = true;
    if (HRESULT hr = engine_->view->Reload(); FAILED(hr)) failed("recovering the console after its renderer ended", hr);
  } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The web view is closed for good; a new one once, from a new environment.
    if (recreated_) return failed("recovering after the web engine's browser process ended", E_FAIL);
    recreated_ = true;
    dropEngine();
    documentReady_ = false;
    retryDeadline_ = 0;
    retryCreation();
  }
  // Other kinds (an unresponsive renderer, a frame's renderer, utility and GPU
  // processes) leave the top document in place or recover by themselves.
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
  dropEngine();
  // The loader stays loaded: the engine's objects may still call into it while they wind down.
}

}  // namespace kestav::platform::win32
