#include "bridge/origin.hpp"

namespace kestav::bridge {

bool isLocal(const Url& appOrigin, std::string_view documentUrl) { return hasOrigin(documentUrl, appOrigin); }

bool isLocalDocument(const Url& appOrigin, std::string_view documentUrl, std::string_view documentOrigin) {
  return isLocal(appOrigin, documentUrl) && isLocal(appOrigin, documentOrigin);
}

}  // namespace kestav::bridge
