#include "app/policy_from_settings.hpp"

namespace kestav::app {

platform::WebViewPolicy webViewPolicy(const WindowSettings& settings) {
  platform::WebViewPolicy policy;
  policy.localScheme = "host";
  policy.documentSchemes = {"http", "https", "about", "data", "blob", "file", policy.localScheme};
  policy.localSchemeStatus = 404;
  policy.localSchemeReason = "Not Found";
  policy.browserArguments = settings.additionalBrowserArgs.value_or(std::string(kDefaultBrowserArguments));
  return policy;
}

}  // namespace kestav::app
