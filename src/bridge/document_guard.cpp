#include "bridge/document_guard.hpp"

#include "bridge/script_template.hpp"
#include "document-guard.js.hpp"

namespace kestav::bridge {

std::string documentGuard(std::string_view documentToken, std::string script) {
  return script::wrap(scripts::documentGuard, {script::jsonSlot("token", documentToken)}, std::move(script));
}

}  // namespace kestav::bridge
