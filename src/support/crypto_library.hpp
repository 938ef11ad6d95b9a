#pragma once
// The crypto library (libsodium) is started once per process, by whoever needs it first.

namespace kestav::crypto {

// Whether the library started; when it did not, nothing may be signed, verified or drawn.
bool ready();

}  // namespace kestav::crypto
