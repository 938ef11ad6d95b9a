#include "bridge/origin.hpp"

namespace kestav::bridge {

bool isLocal(const Url& appOrigin, std::string_view documentUrl) {
  if (!appOrigin.hierarchical()) return false;
  auto url = Url::parse(documentUrl);
  return url && url->sameOrigin(appOrigin);
}

bool isLocalDocument(const Url& appOrigin, std::string_view documentUrl, std::string_view documentOrigin) {
  return isLocal(appOrigin, documentUrl) && isLocal(appOrigin, documentOrigin);
}

}  // namespace kestav::bridge
