#include "backends/win32/apartment.hpp"

#include <objbase.h>

#include <thread>

namespace kestav::platform::win32 {

void inSingleThreadedApartment(const std::function<void()>& call) {
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (entered == RPC_E_CHANGED_MODE) {
    std::thread([&call] { inSingleThreadedApartment(call); }).join();
    return;
  }
  call();
  // S_FALSE (already in one) counts as an entry too and is balanced the same way.
  if (SUCCEEDED(entered)) CoUninitialize();
}

}  // namespace kestav::platform::win32
