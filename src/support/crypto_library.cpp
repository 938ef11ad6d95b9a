#include "support/crypto_library.hpp"

#include <sodium.h>

namespace kestav::crypto {

bool ready() {
  static const bool started = sodium_init() >= 0;
  return started;
}

}  // namespace kestav::crypto
