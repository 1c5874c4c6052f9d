#pragma once
// The little COM the shell needs: a reference that releases itself, and completion and event
// handlers made from lambdas. Interface identities are the SDK's IID_ constants, not __uuidof.
#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace platform::com {

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~Ref() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a call that hands out a new reference.
  T** put() {
    reset();
    return &p_;
  }
  // The same object through another of its interfaces, or an empty reference.
  template <typename U>
  Ref<U> as(const IID& iid) const {
    Ref<U> r;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(r.put()));
    return r;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// One handler object whose Invoke calls fn. Created with one reference, which the creator
// releases after handing it to the engine. COM interfaces have no virtual destructor; a handler
// is final and only ever deleted as itself, by its own Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  const IID& iid_;
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

}  // namespace platform::com
