#pragma once
// The little COM this backend needs, by hand: an owning interface pointer and
// callback objects (the engine's completion and event handlers) made from lambdas.

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace kestav::platform::win32 {

// Owns one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to `raw`.
  explicit ComPtr(T* raw) : raw_(raw) {
    if (raw_) raw_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.raw_) {}
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* raw = std::exchange(raw_, nullptr)) raw->Release();
  }
  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &raw_;
  }
  // Another interface of the same object; empty when it has none.
  template <class U>
  ComPtr<U> as(const IID& iid) const {
    ComPtr<U> other;
    if (raw_) raw_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* raw_ = nullptr;
};

// Reference counting and QueryInterface for one interface `Interface` with `iid`.
template <class Interface, const IID& iid>
class ComObject : public Interface {
 public:
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, iid) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// A handler interface whose one method is Invoke(Args...), answered by `function`.
template <class Interface, const IID& iid, class... Args>
class Callback final : public ComObject<Interface, iid> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
};

// A new handler object, owned by the returned pointer.
template <class Interface, const IID& iid, class... Args, class Function>
ComPtr<Interface> makeCallback(Function&& function) {
  ComPtr<Interface> handler;
  *handler.put() = new Callback<Interface, iid, Args...>(std::forward<Function>(function));
  return handler;
}

}  // namespace kestav::platform::win32
