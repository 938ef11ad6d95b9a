/*
 * Fills the token in as a JSON value and moves the script into the guard template.
 */
#include "bridge/document_guard.hpp"

#include "document-guard.js.hpp"
#include "support/script_template.hpp"

namespace kestav::bridge {

std::string documentGuard(std::string_view documentToken, std::string script) {
  return script::wrap(scripts::documentGuard, {script::jsonSlot("token", documentToken)}, std::move(script));
}

}  // namespace kestav::bridge
