/*
 * Defines `wireSelfUpdate`, which takes its arguments and returns at once.
 */
#include "update/prompt_flow.hpp"

namespace kestav::update {

void wireSelfUpdate(bridge::Host&, bridge::Events&, std::vector<std::string>) {}

}  // namespace kestav::update
