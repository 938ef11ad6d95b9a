#include "support/thread_name.hpp"

namespace kestav {
namespace {
thread_local std::string name = "unnamed";
}

void nameCurrentThread(std::string newName) { name = std::move(newName); }
const std::string& currentThreadName() { return name; }

}  // namespace kestav
