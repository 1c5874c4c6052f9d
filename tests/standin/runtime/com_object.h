#pragma once
// The COM plumbing of the stand-in runtime, in the SDK's C form (CINTERFACE): each object is a
// vtable pointer followed by its state, and each vtable starts with every slot pointing at a stub
// that logs the method's name and answers E_NOTIMPL. The stand-in then sets, by name and with the
// compiler checking each signature, only the methods it implements.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "link.h"

namespace standin {

// Every call but IUnknown's must come on the environment's thread, as with the real runtime.
#define STANDIN_OWNER_ONLY()                                            \
  do {                                                                  \
    if (!::standin::onOwnerThread()) {                                  \
      ::standin::log("RPC_E_WRONG_THREAD: a call from another thread"); \
      return RPC_E_WRONG_THREAD;                                        \
    }                                                                   \
  } while (0)

// The head of every object: the interface pointer handed out points here.
struct Object {
  const void* vtbl;
  std::atomic<ULONG> refs{1};
  void (*destroy)(Object*) = nullptr;
  const IID* iids[4] = {};  // the interfaces QueryInterface answers, besides IUnknown
};

template <typename T>
T* self(void* p) {
  return static_cast<T*>(static_cast<Object*>(p));
}

HRESULT STDMETHODCALLTYPE queryInterface(void* p, REFIID riid, void** out);
ULONG STDMETHODCALLTYPE addRef(void* p);
ULONG STDMETHODCALLTYPE release(void* p);

// A stub for slot S of table T: logs that method's name once per call.
void notImplemented(const char* name);
template <const char* const* Names, std::size_t S>
HRESULT STDMETHODCALLTYPE stub(void*) {
  // Extra arguments are the caller's to clean up under the x64 convention: one signature fits all.
  notImplemented(Names[S]);
  return E_NOTIMPL;
}

template <typename Vtbl, const char* const* Names, std::size_t... S>
void fillStubs(Vtbl& v, std::index_sequence<S...>) {
  void** slots = reinterpret_cast<void**>(&v);
  ((slots[S] = reinterpret_cast<void*>(&stub<Names, S>)), ...);
}

// A vtable with every slot a logging stub and IUnknown's three set; the caller sets the rest.
template <typename Vtbl, const char* const* Names, std::size_t N>
Vtbl stubbedVtbl() {
  static_assert(sizeof(Vtbl) == N * sizeof(void*), "the name table does not match the vtable");
  Vtbl v;
  fillStubs<Vtbl, Names>(v, std::make_index_sequence<N>());
  v.QueryInterface = reinterpret_cast<decltype(v.QueryInterface)>(&queryInterface);
  v.AddRef = reinterpret_cast<decltype(v.AddRef)>(&addRef);
  v.Release = reinterpret_cast<decltype(v.Release)>(&release);
  return v;
}

#define STANDIN_VTBL(Vtbl, Names) \
  ::standin::stubbedVtbl<Vtbl, Names, sizeof(Names) / sizeof(Names[0])>()

// A new object of type T (derived from Object) with one reference, answering these interfaces.
template <typename T>
T* make(const void* vtbl, std::initializer_list<const IID*> iids) {
  T* o = new T();
  o->vtbl = vtbl;
  int i = 0;
  for (const IID* iid : iids) o->iids[i++] = iid;
  o->destroy = [](Object* p) { delete static_cast<T*>(p); };
  return o;
}

template <typename I>
I* as(Object* o) {
  return reinterpret_cast<I*>(o);
}

// A string the caller frees with CoTaskMemFree, as every WebView2 string out-parameter.
LPWSTR taskString(const std::wstring& s);

}  // namespace standin
