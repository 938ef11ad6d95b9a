#include "settings/settings.hpp"

#include "settings/deployment.hpp"

namespace kestav {

std::optional<PointF> WindowSettings::position() const {
  if (x && y) return PointF{*x, *y};
  return std::nullopt;
}
std::optional<SizeF> WindowSettings::minSize() const {
  if (minWidth && minHeight) return SizeF{*minWidth, *minHeight};
  return std::nullopt;
}
std::optional<SizeF> WindowSettings::maxSize() const {
  if (maxWidth && maxHeight) return SizeF{*maxWidth, *maxHeight};
  return std::nullopt;
}

Url Settings::consolePageUrl() const {
  // Checked when the settings were built.
  return *appOrigin.resolve(mainWindow.url);
}

Result<Settings> makeSettings() {
  return makeSettings(
      {deployment::appOrigin, deployment::updaterPubkey, deployment::version, deployment::requireSignedVersion});
}

Result<Settings> makeSettings(const DeploymentValues& deployment) {
  auto version = SemVer::parse(deployment.version);
  if (!version) return fail("invalid `version` " + std::string(deployment.version) + ": " + version.error().text);
  auto origin = Url::parse(deployment.appOrigin);
  if (!origin) return fail("invalid `appOrigin` " + std::string(deployment.appOrigin) + ": " + origin.error().text);
  auto pattern = Regex::compile(kShellOpenPattern);
  if (!pattern) return fail("invalid `shellOpenPattern`: " + pattern.error().text);

  Settings s{
      .productName = "KESTAV管理端",
      .version = std::move(*version),
      .identifier = "com.kestav.dev",
      .appOrigin = std::move(*origin),
      .mainWindow =
          {
              .label = "main",
              .url = "/admin/",
              .title = "KESTAV管理端",
              .width = 1440.0,
              .height = 900.0,
              .x = std::nullopt,
              .y = std::nullopt,
              .minWidth = std::nullopt,
              .minHeight = std::nullopt,
              .maxWidth = std::nullopt,
              .maxHeight = std::nullopt,
              .center = true,
              .resizable = true,
              .fullscreen = false,
              .focus = true,
              .transparent = false,
              .maximized = false,
              .visible = true,
              .decorations = true,
              .alwaysOnTop = false,
              .contentProtected = false,
              .skipTaskbar = false,
              .theme = std::nullopt,
              .fileDropEnabled = true,
              .userAgent = std::nullopt,
              .additionalBrowserArgs = std::nullopt,
          },
      .injectGlobalApi = true,
      .bridgePattern = "brownfield",
      .freezePrototype = false,
      .shellOpenPattern = std::move(*pattern),
      .updater =
          {
              .active = true,
              .dialog = true,
              .endpoints = {},
              .pubkey = std::string(deployment.updaterPubkey),
              .requireSignedVersion = deployment.requireSignedVersion,
              .windowsInstallMode = WindowsInstallMode::Passive,
              .installerArgs = {},
          },
  };
  if (auto page = s.appOrigin.resolve(s.mainWindow.url); !page) {
    return fail("invalid console page URL: " + page.error().text);
  }
  // The origin always ends in "/", so appending the path keeps it.
  const std::string endpoint = s.appOrigin.text() + "soft/{{target}}/{{arch}}/{{current_version}}";
  auto parsedEndpoint = Url::parse(endpoint);
  if (!parsedEndpoint)
    return fail("invalid `updater.endpoints` entry " + endpoint + ": " + parsedEndpoint.error().text);
  s.updater.endpoints.push_back(std::move(*parsedEndpoint));
  return s;
}

}  // namespace kestav
