#include "app/attributes_from_settings.hpp"

namespace kestav::app {

platform::WindowAttributes windowAttributes(const WindowSettings& settings) {
  // Every field of the settings is named here, so a new one does not compile until it
  // is either carried to the backends or said to be none of theirs.
  [[maybe_unused]] const auto& [label, url,  // the core's: the registry and the page URL
                                title, width, height, x, y, minWidth, minHeight, maxWidth, maxHeight, center, resizable,
                                fullscreen, focus, transparent, maximized, visible, decorations, alwaysOnTop,
                                contentProtected, skipTaskbar, theme, fileDropEnabled, userAgent,
                                additionalBrowserArgs] = settings;  // the web-view policy's
  platform::WindowAttributes attributes;
  attributes.title = title;
  attributes.innerSize = {width, height};
  // Position and limits apply only as pairs: one half alone is ignored.
  if (auto point = settings.position()) attributes.position = platform::LogicalPosition{point->x, point->y};
  if (auto min = settings.minSize()) attributes.minInnerSize = platform::LogicalSize{min->width, min->height};
  if (auto max = settings.maxSize()) attributes.maxInnerSize = platform::LogicalSize{max->width, max->height};
  attributes.centred = center;
  attributes.resizable = resizable;
  attributes.fullscreen = fullscreen;
  attributes.maximized = maximized;
  attributes.visible = visible;
  attributes.focused = focus;
  attributes.decorated = decorations;
  attributes.alwaysOnTop = alwaysOnTop;
  attributes.contentProtected = contentProtected;
  attributes.skipTaskbar = skipTaskbar;
  attributes.theme = theme;
  attributes.transparent = transparent;
  attributes.fileDrops = fileDropEnabled;
  attributes.userAgent = userAgent;
  return attributes;
}

}  // namespace kestav::app
