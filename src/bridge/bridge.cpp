#include "bridge/bridge.hpp"

namespace kestav::bridge {

Bridge::Bridge(Host& host) : host_(host), events_(host) {}
Bridge::~Bridge() = default;

std::vector<std::string> Bridge::documentStartScripts(const std::vector<std::string>&, const std::string&) const {
  return {};
}

void Bridge::receive(window::LiveWindow&, const platform::PageMessage&) {}

}  // namespace kestav::bridge
