#include "bridge/origin.hpp"

namespace kestav::bridge {

bool isLocal(const Url& appOrigin, std::string_view documentUrl) {
  if (!appOrigin.hierarchical()) return false;
  auto url = Url::parse(documentUrl);
  return url && url->sameOrigin(appOrigin);
}

}  // namespace kestav::bridge
