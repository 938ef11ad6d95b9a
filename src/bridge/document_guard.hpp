#pragma once
// Guards the scripts the shell sends back to the document that asked.

#include <string>
#include <string_view>

namespace kestav::bridge {

// `script` made to run only in the document whose token is `documentToken`: the
// check runs in the page, atomically with the script, so a document that replaced
// the intended one in the meantime never runs it. Wrapped in place: a large answer
// is not copied into a second string.
std::string documentGuard(std::string_view documentToken, std::string script);

}  // namespace kestav::bridge
