#pragma once
// The product settings: every value that makes this shell this product, fixed at
// build time, built once at start-up and passed by const reference everywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/deployment.hpp"
#include "support/regex.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"
#include "support/theme.hpp"
#include "support/url.hpp"

namespace kestav {

enum class WindowsInstallMode { BasicUi, Quiet, Passive };

struct PointF {
  double x = 0, y = 0;
};
struct SizeF {
  double width = 0, height = 0;
};

struct WindowSettings {
  std::string label;
  std::string url;  // page path, resolved against the app origin
  std::string title;
  double width = 0, height = 0;  // logical pixels of the client area
  std::optional<double> x, y;
  std::optional<double> minWidth, minHeight;
  std::optional<double> maxWidth, maxHeight;
  bool center = false;
  bool resizable = false;
  bool fullscreen = false;
  bool focus = false;
  bool transparent = false;
  bool maximized = false;
  bool visible = false;
  bool decorations = false;
  bool alwaysOnTop = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<Theme> theme;  // none: follow the system
  bool fileDropEnabled = false;
  std::optional<std::string> userAgent;
  std::optional<std::string> additionalBrowserArgs;

  // Options that only apply as pairs: one half alone is ignored.
  std::optional<PointF> position() const;
  std::optional<SizeF> minSize() const;
  std::optional<SizeF> maxSize() const;
};

struct UpdaterSettings {
  bool active = false;
  bool dialog = false;
  std::vector<Url> endpoints;  // braces of the placeholders stored percent-encoded
  std::string pubkey;          // base64 of a minisign public-key file
  // Offers whose signature states no version and platform are refused (a deployment
  // setting; without it such offers are accepted, as minisign's other tools sign them).
  bool requireSignedVersion = false;
  WindowsInstallMode windowsInstallMode = WindowsInstallMode::Passive;
  std::vector<std::string> installerArgs;
};

struct Settings {
  // Identity
  std::string productName;
  SemVer version;
  std::string identifier;
  // Page location
  Url appOrigin;
  // The one window
  WindowSettings mainWindow;
  // Page bridge and page-facing security
  bool injectGlobalApi = false;
  std::string bridgePattern;
  bool freezePrototype = false;
  Regex shellOpenPattern;
  // Self-update
  UpdaterSettings updater;

  // The console page URL: the app origin joined with `mainWindow.url`.
  Url consolePageUrl() const;
};

struct DeploymentValues {
  std::string_view appOrigin;
  std::string_view updaterPubkey;
  // The release's version: the build's own unless a test names another.
  std::string_view version = deployment::version;
  bool requireSignedVersion = false;
};

// The one constructor of the product settings; a value that fails to parse is a
// defect of the build and is returned as an error (a fatal start-up error).
Result<Settings> makeSettings();
// The same with explicit deployment values, for tests of the parsing itself.
Result<Settings> makeSettings(const DeploymentValues& deployment);

// The shell-open pattern (42 characters).
inline constexpr std::string_view kShellOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

}  // namespace kestav
