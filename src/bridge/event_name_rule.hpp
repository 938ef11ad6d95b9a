#pragma once
// Event names and window labels: Unicode letters and digits and "-", "/", ":", "_".

#include <string_view>

namespace kestav::bridge {

// True for text made only of the allowed characters; the empty text is allowed.
bool isValidEventName(std::string_view text);
// Window labels follow the same rule.
inline bool isValidWindowLabel(std::string_view text) { return isValidEventName(text); }

}  // namespace kestav::bridge
