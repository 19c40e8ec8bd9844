// The in-process COM server: class factories, the six dual interfaces over the core's
// objects, identity, errors, and the four exports. No rule of the component lives here:
// every member translates its arguments, calls the core, and translates the result.
#include <windows.h>
// after windows.h
#include <oleauto.h>
#include <olectl.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "CorvaneCommon121.h"
#include "corvane/corvane.hpp"
#include "dispatch.hpp"
#include "guid.hpp"
#include "registry.hpp"

// Set by DllMain and read by dispatch.cpp to find the file that holds the type library, and by
// DllRegisterServer for the path it records.
HMODULE corvane_com_module = nullptr;

namespace corvane::com {
namespace {

std::atomic<long> g_objects{0};  // live COM objects of the module, class factories included
std::atomic<long> g_locks{0};

// ---- Failures ----

/// A client's own object failed with an HRESULT that is none of the component's errors; it
/// travels back to the client unchanged.
struct ForeignFailure {
  HRESULT hr;
};

// Places the number in the low 16 bits of a control-facility failure code: 6 gives 0x800A0006.
// check() takes such codes apart again.
constexpr HRESULT hresult_of(ErrorNumber n) { return static_cast<HRESULT>(0x800A0000u | n); }

/// A failed call on a client's object, as the exception the core expects.
void check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  const auto code = static_cast<unsigned>(hr);
  if ((code & 0xFFFF0000u) == 0x800A0000u) {
    const auto n = static_cast<ErrorNumber>(code & 0xFFFF);
    // Only these five numbers become the core's Error. Another number in the same facility goes on
    // as a ForeignFailure with its code intact.
    if (n == OverflowError || n == SubscriptError || n == DivisionByZeroError ||
        n == OutOfStackSpaceError || n == ObjectNotSetError)
      throw Error(n);
  }
  throw ForeignFailure{hr};
}

/// Runs a member's body and turns what it throws into the HRESULT, with IErrorInfo set for
/// the component's numbered errors.
template <class F>
HRESULT guarded(REFIID iid, std::string_view source, F&& body) noexcept {
  // Nothing may be thrown across a COM call, so each exception ends here. Failing to make the
  // error object costs only the description: the HRESULT is returned all the same.
  try {
    body();
    return S_OK;
  } catch (const Error& e) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      const std::wstring src(source.begin(), source.end());
      const std::string text = e.what();
      const std::wstring description(text.begin(), text.end());
      create->SetGUID(iid);
      create->SetSource(const_cast<LPOLESTR>(src.c_str()));
      create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        // SetErrorInfo keeps a reference of its own, so both local ones are given back.
        info->Release();
      }
      create->Release();
    }
    return hresult_of(e.number());
  } catch (const ForeignFailure& f) {
    // No error info is set, so whatever the client's object left for the thread is not replaced.
    return f.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

template <class T>
T& out(T* p) {
  // Thrown as a ForeignFailure so that guarded() returns E_POINTER; out() therefore belongs inside
  // a guarded body.
  if (p == nullptr) throw ForeignFailure{E_POINTER};
  return *p;
}

// ---- Identity ----

/// Reaches the core object behind one of the module's own COM objects.
struct IHasCore : IUnknown {
  // Lent, not counted: the pointer stays valid only while the caller holds the COM object or takes
  // a Ref of its own.
  virtual Object* STDMETHODCALLTYPE core_object() = 0;
};
// Wrapper answers this identifier, and that is how unwrap() tells the module's own objects from a
// client's.
const IID IID_IHasCore = {
    0x6e8e3c1b, 0x5b0d, 0x4c1b, {0x9c, 0x5e, 0x2a, 0x7d, 0x7b, 0x2c, 0x0e, 0x41}};

/// The COM object of each core object that has one, so that a core object keeps one COM
/// identity for life.
std::mutex g_mutex;
// The pointers are not counted. wrap() adds an entry and Wrapper::Release removes it at zero; a
// counted entry would keep each wrapper, and through it its core object, alive for good.
std::unordered_map<Object*, IUnknown*> g_wrappers;

/// The COM object of a client's own point behind a core adapter.
struct Foreign {
  virtual IUnknown* original() = 0;
};

template <class Itf>
Itf* wrap(Object* core);

/// The core object for a client's interface pointer: the core object behind one of ours, or
/// an adapter that calls the client's object through its vtable.
template <class Core, class Adapter, class Itf>
Ref<Core> unwrap(Itf* p) {
  if (p == nullptr) return nullptr;
  IHasCore* own = nullptr;
  if (SUCCEEDED(p->QueryInterface(IID_IHasCore, reinterpret_cast<void**>(&own)))) {
    // The core goes into a Ref before the COM object is released. If that object wraps a core of
    // another class, the cast gives null.
    Ref<Core> core(dynamic_cast<Core*>(own->core_object()));
    own->Release();
    return core;
  }
  // Each crossing makes a new adapter, so two adapters may stand for one client object; wrap()
  // still leads both back to that same object.
  return make_ref<Adapter>(p);
}

// ---- Adapters for points that the client implements itself ----

/// A core point that forwards every member to a client's own COM object through its vtable.
/// Core points handed to it as arguments go over as their COM objects, lent for the call.
template <class Core, class Itf>
class ForeignPoint : public Core, public Foreign {
 public:
  // The adapter owns one reference for its whole life, so the core may keep the point after the
  // call that brought it.
  explicit ForeignPoint(Itf* p) : p_(p) { p_->AddRef(); }
  ~ForeignPoint() override { p_->Release(); }
  IUnknown* original() override { return p_; }

 protected:
  using Arg = const Ref<Core>&;

  /// A COM reference to a core point for the duration of one call.
  struct Lent {
    // Passed by address, as the members take Itf**. A callee that replaces the pointer hands over
    // the new reference, and that one is then released.
    Itf* p;
    // wrap() returns a counted reference, or null for Nothing. A point with no COM object yet gets
    // one here, which ends with the call unless the client keeps a reference.
    explicit Lent(Arg a) : p(wrap<Itf>(a.get())) {}
    ~Lent() {
      if (p) p->Release();
    }
  };
  /// The Variant result that a member returns and that the core ignores.
  struct Ignored {
    VARIANT v;
    // Must be a valid Empty before the call, since VariantClear runs even when the member failed
    // without writing it.
    Ignored() { VariantInit(&v); }
    ~Ignored() { VariantClear(&v); }
  };

  Single get(HRESULT (STDMETHODCALLTYPE Itf::*m)(float*)) {
    float v = 0;
    check((p_->*m)(&v));
    return v;
  }
  void let(HRESULT (STDMETHODCALLTYPE Itf::*m)(float), Single v) { check((p_->*m)(v)); }
  // The client gets the address of this local copy, so a change it makes does not reach the core.
  void by_factor(HRESULT (STDMETHODCALLTYPE Itf::*m)(float*), Single f) { check((p_->*m)(&f)); }
  // The type of the member pointer picks the overload: one or two points, with or without a
  // VARIANT result. The local holders release what they lent also when check() throws.
  void call(HRESULT (STDMETHODCALLTYPE Itf::*m)(Itf**), Arg a) {
    Lent la(a);
    check((p_->*m)(&la.p));
  }
  void call(HRESULT (STDMETHODCALLTYPE Itf::*m)(Itf**, Itf**), Arg a, Arg b) {
    // When a and b are the same point, both lend one COM object: if it is new, its count is 1 for
    // la, then 2 with lb.
    Lent la(a), lb(b);
    check((p_->*m)(&la.p, &lb.p));
  }
  void call(HRESULT (STDMETHODCALLTYPE Itf::*m)(Itf**, VARIANT*), Arg a) {
    Lent la(a);
    Ignored r;
    check((p_->*m)(&la.p, &r.v));
  }
  void call(HRESULT (STDMETHODCALLTYPE Itf::*m)(Itf**, Itf**, VARIANT*), Arg a, Arg b) {
    Lent la(a), lb(b);
    Ignored r;
    check((p_->*m)(&la.p, &lb.p, &r.v));
  }

  Itf* p_;
};

class ForeignADat final : public ForeignPoint<ADat, _ADat> {
 public:
  using ForeignPoint::ForeignPoint;
  void Copy(Arg a) override { call(&_ADat::Copy, a); }
  void Beta(Single v) override { let(&_ADat::put_Beta, v); }
  Single Beta() override { return get(&_ADat::get_Beta); }
  void Theta(Single v) override { let(&_ADat::put_Theta, v); }
  Single Theta() override { return get(&_ADat::get_Theta); }
  void S(Single v) override { let(&_ADat::put_S, v); }
  Single S() override { return get(&_ADat::get_S); }
  void Plus2(Arg a, Arg b) override { call(&_ADat::Plus2, a, b); }
  void Minus(Arg a) override { call(&_ADat::Minus, a); }
  void Minus2(Arg a, Arg b) override { call(&_ADat::Minus2, a, b); }
  void Div2(Arg a, Arg b) override { call(&_ADat::Div2, a, b); }
  void Plus(Arg a) override { call(&_ADat::Plus, a); }
  void Plusf(Single f) override { by_factor(&_ADat::Plusf, f); }
  void Mult(Arg a) override { call(&_ADat::Mult, a); }
  void Div(Arg a) override { call(&_ADat::Div, a); }
  void Multf(Single f) override { by_factor(&_ADat::Multf, f); }
  void Divf(Single f) override { by_factor(&_ADat::Divf, f); }
};

class ForeignMDat final : public ForeignPoint<MDat, _MDat> {
 public:
  using ForeignPoint::ForeignPoint;
  void Copy(Arg a) override { call(&_MDat::Copy, a); }
  void Z(Single v) override { let(&_MDat::put_Z, v); }
  Single Z() override { return get(&_MDat::get_Z); }
  void R(Single v) override { let(&_MDat::put_R, v); }
  Single R() override { return get(&_MDat::get_R); }
  void Mp(Single v) override { let(&_MDat::put_Mp, v); }
  Single Mp() override { return get(&_MDat::get_Mp); }
  void M(Single v) override { let(&_MDat::put_M, v); }
  Single M() override { return get(&_MDat::get_M); }
  void S(Single v) override { let(&_MDat::put_S, v); }
  Single S() override { return get(&_MDat::get_S); }
  // Written out because it both lends a point and returns a number, which none of the helpers
  // does.
  Single Dist(Arg a) override {
    Lent la(a);
    float d = 0;
    check(p_->Dist(&la.p, &d));
    return d;
  }
  void Plus2(Arg a, Arg b) override { call(&_MDat::Plus2, a, b); }
  void Minus(Arg a) override { call(&_MDat::Minus, a); }
  void Minus2(Arg a, Arg b) override { call(&_MDat::Minus2, a, b); }
  // _MDat::Div has a VARIANT result that _ADat::Div lacks, so this goes through the other call
  // overload.
  void Div(Arg a) override { call(&_MDat::Div, a); }
  void Div2(Arg a, Arg b) override { call(&_MDat::Div2, a, b); }
  void Plus(Arg a) override { call(&_MDat::Plus, a); }
  void Plusf(Single f) override { by_factor(&_MDat::Plusf, f); }
  void Mult(Arg a) override { call(&_MDat::Mult, a); }
  void Multf(Single f) override { by_factor(&_MDat::Multf, f); }
  void Divf(Single f) override { by_factor(&_MDat::Divf, f); }
};

// Either level may be null: a null p and a p that points to null both give Nothing.
Ref<ADat> in(_ADat** p) { return unwrap<ADat, ForeignADat>(p ? *p : nullptr); }
Ref<MDat> in(_MDat** p) { return unwrap<MDat, ForeignMDat>(p ? *p : nullptr); }

// ---- The COM objects over the core's objects ----

/// IUnknown, IDispatch and identity for the COM object of one core object.
template <class Itf, class Core>
class Wrapper : public Itf, public IHasCore {
 public:
  explicit Wrapper(Ref<Core> core) : core_(std::move(core)) { ++g_objects; }
  virtual ~Wrapper() { --g_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // IUnknown is reached twice, through Itf and through IHasCore. COM identity needs one answer,
    // so the Itf side is given for IUnknown each time.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(Itf)) {
      *ppv = static_cast<Itf*>(this);
    } else if (riid == IID_IHasCore) {
      *ppv = static_cast<IHasCore*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object may be gone when the count is returned.
    const long n = --refs_;
    if (n == 0) {
      {
        std::lock_guard lock(g_mutex);
        // Must come before the delete: that may free the core, and a new core at the same address
        // would then find this dead wrapper in the map.
        g_wrappers.erase(core_.get());
      }
      // Outside the lock, since dropping the core can release client objects through adapters, and
      // their release may come back to this method and need the non-recursive mutex.
      delete this;
    }
    return static_cast<ULONG>(n);
  }
  Object* STDMETHODCALLTYPE core_object() override { return core_.get(); }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n == nullptr) return E_POINTER;
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    if (index != 0) return DISP_E_BADINDEX;
    *info = dispatch_type_info(__uuidof(Itf));
    return *info ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    ITypeInfo* info = vtable();
    return info ? DispGetIDsOfNames(info, names, count, ids) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* arg_error) override {
    ITypeInfo* info = vtable();
    if (!info) return E_UNEXPECTED;
    // The pointer loses its type on the way to DispInvoke, which calls through the vtable that
    // info describes, so it must be the Itf part of the object.
    return invoke(static_cast<Itf*>(this), info, id, flags, params, result, exception, arg_error);
  }

 protected:
  Core& core() { return *core_; }
  /// Runs a member's body with the interface's error translation.
  template <class F>
  HRESULT run(F&& body) noexcept {
    return guarded(__uuidof(Itf), source(), std::forward<F>(body));
  }
  /// The ProgID, which errors name as their source.
  static std::string_view source() {
    static const std::string s = std::string(kProgIdPrefix) + std::string(class_name<Core>);
    return s;
  }

 private:
  static ITypeInfo* vtable() {
    // One description per interface, kept for the life of the module. A failed lookup is kept as
    // well, and GetIDsOfNames and Invoke then return E_UNEXPECTED.
    static ITypeInfo* info = vtable_type_info(__uuidof(Itf));
    return info;
  }
  std::atomic<long> refs_{1};
  Ref<Core> core_;
};

// VARIANT_TRUE is -1, so a plain cast of true, which is 1, would not do for clients that compare
// with it.
VARIANT_BOOL boolean(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

template <class T>
T& deref(T* p) {
  return out(p);
}

/// Stores a new COM reference for a core object into an [out] pointer (null on failure).
template <class Itf>
void give(Itf** result, Object* core) {
  // Cleared before wrap() runs, so that a throw from it leaves the client with null and not with a
  // stray pointer.
  Itf*& r = out(result);
  r = nullptr;
  r = wrap<Itf>(core);
}

/// The point members both COM points share.
template <class Itf, class Core>
class ComPoint : public Wrapper<Itf, Core> {
 public:
  using Wrapper<Itf, Core>::Wrapper;
  HRESULT STDMETHODCALLTYPE Copy(Itf** p) override {
    return this->run([&] { this->core().Copy(in(p)); });
  }
  HRESULT STDMETHODCALLTYPE put_S(float v) override {
    return this->run([&] { this->core().S(v); });
  }
  HRESULT STDMETHODCALLTYPE get_S(float* r) override {
    // The right side of the assignment is evaluated first: the core's getter runs, and its error
    // wins, before a null r gives E_POINTER.
    return this->run([&] { out(r) = this->core().S(); });
  }
  HRESULT STDMETHODCALLTYPE Plus2(Itf** p1, Itf** p2) override {
    return this->run([&] { this->core().Plus2(in(p1), in(p2)); });
  }
  HRESULT STDMETHODCALLTYPE Minus(Itf** p1) override {
    return this->run([&] { this->core().Minus(in(p1)); });
  }
  HRESULT STDMETHODCALLTYPE Minus2(Itf** p1, Itf** p2) override {
    return this->run([&] { this->core().Minus2(in(p1), in(p2)); });
  }
  HRESULT STDMETHODCALLTYPE Div2(Itf** p1, Itf** p2, VARIANT* r) override {
    return this->run([&] {
      // Done before the core works, so the caller holds a valid VARIANT also when Div2 throws.
      VariantInit(&out(r));  // always Empty
      this->core().Div2(in(p1), in(p2));
    });
  }
  HRESULT STDMETHODCALLTYPE Plus(Itf** p1) override {
    return this->run([&] { this->core().Plus(in(p1)); });
  }
  HRESULT STDMETHODCALLTYPE Plusf(float* f) override {
    return this->run([&] { this->core().Plusf(deref(f)); });
  }
  HRESULT STDMETHODCALLTYPE Mult(Itf** p1) override {
    return this->run([&] { this->core().Mult(in(p1)); });
  }
  HRESULT STDMETHODCALLTYPE Multf(float* f) override {
    return this->run([&] { this->core().Multf(deref(f)); });
  }
  HRESULT STDMETHODCALLTYPE Divf(float* f) override {
    return this->run([&] { this->core().Divf(deref(f)); });
  }
};

class ComADat final : public ComPoint<_ADat, ADat> {
 public:
  using ComPoint::ComPoint;
  HRESULT STDMETHODCALLTYPE put_Beta(float v) override {
    return run([&] { core().Beta(v); });
  }
  HRESULT STDMETHODCALLTYPE get_Beta(float* r) override {
    return run([&] { out(r) = core().Beta(); });
  }
  HRESULT STDMETHODCALLTYPE put_Theta(float v) override {
    return run([&] { core().Theta(v); });
  }
  HRESULT STDMETHODCALLTYPE get_Theta(float* r) override {
    return run([&] { out(r) = core().Theta(); });
  }
  HRESULT STDMETHODCALLTYPE Div(_ADat** p1) override {
    return run([&] { core().Div(in(p1)); });
  }
};

class ComMDat final : public ComPoint<_MDat, MDat> {
 public:
  using ComPoint::ComPoint;
  HRESULT STDMETHODCALLTYPE put_Z(float v) override {
    return run([&] { core().Z(v); });
  }
  HRESULT STDMETHODCALLTYPE get_Z(float* r) override {
    return run([&] { out(r) = core().Z(); });
  }
  HRESULT STDMETHODCALLTYPE put_R(float v) override {
    return run([&] { core().R(v); });
  }
  HRESULT STDMETHODCALLTYPE get_R(float* r) override {
    return run([&] { out(r) = core().R(); });
  }
  HRESULT STDMETHODCALLTYPE put_Mp(float v) override {
    return run([&] { core().Mp(v); });
  }
  HRESULT STDMETHODCALLTYPE get_Mp(float* r) override {
    return run([&] { out(r) = core().Mp(); });
  }
  HRESULT STDMETHODCALLTYPE put_M(float v) override {
    return run([&] { core().M(v); });
  }
  HRESULT STDMETHODCALLTYPE get_M(float* r) override {
    return run([&] { out(r) = core().M(); });
  }
  HRESULT STDMETHODCALLTYPE Dist(_MDat** mpnt, float* r) override {
    return run([&] { out(r) = core().Dist(in(mpnt)); });
  }
  HRESULT STDMETHODCALLTYPE Div(_MDat** p1, VARIANT* r) override {
    return run([&] {
      VariantInit(&out(r));  // always Empty
      core().Div(in(p1));
    });
  }
};

/// The list members both COM lists share.
template <class Itf, class Core, class PointItf>
class ComList : public Wrapper<Itf, Core> {
 public:
  using Wrapper<Itf, Core>::Wrapper;
  HRESULT STDMETHODCALLTYPE get_Dirty(VARIANT_BOOL* r) override {
    return this->run([&] { out(r) = boolean(this->core().Dirty()); });
  }
  HRESULT STDMETHODCALLTYPE put_Dirty(VARIANT_BOOL v) override {
    // Any nonzero value counts as true: both -1 and 1 reach the core as true.
    return this->run([&] { this->core().Dirty(v != VARIANT_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_Count(short* r) override {
    return this->run([&] { out(r) = this->core().Count(); });
  }
  HRESULT STDMETHODCALLTYPE ItemAt(short i, PointItf** r) override {
    // A Ref returned by value lives to the end of this statement, so the raw pointer is valid
    // until the COM object holds a reference of its own.
    return this->run([&] { give(r, this->core().ItemAt(i).get()); });
  }
  HRESULT STDMETHODCALLTYPE Add(PointItf** p) override {
    return this->run([&] { this->core().Add(in(p)); });
  }
  HRESULT STDMETHODCALLTYPE Setup() override {
    return this->run([&] { this->core().Setup(); });
  }
  HRESULT STDMETHODCALLTYPE FindIndexFromS(float* s, short* r) override {
    return this->run([&] { out(r) = this->core().FindIndexFromS(deref(s)); });
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    return this->run([&] { this->core().Clear(); });
  }
};

using ComADatArr = ComList<_ADatArr, ADatArr, _ADat>;

class ComMDatArr final : public ComList<_MDatArr, MDatArr, _MDat> {
 public:
  using ComList::ComList;
  HRESULT STDMETHODCALLTYPE FindIndexFromMp(float* mp, short* r) override {
    return run([&] { out(r) = core().FindIndexFromMp(deref(mp)); });
  }
};

/// The definition members both COM definitions share.
template <class Itf, class Core, class PointItf>
class ComDefinition : public Wrapper<Itf, Core> {
 public:
  using Wrapper<Itf, Core>::Wrapper;
  HRESULT STDMETHODCALLTYPE get_Count(short* r) override {
    return this->run([&] { out(r) = this->core().Count(); });
  }
  HRESULT STDMETHODCALLTYPE ItemAt(short i, PointItf** r) override {
    return this->run([&] { give(r, this->core().ItemAt(i).get()); });
  }
  HRESULT STDMETHODCALLTYPE IntItemAt(short i, PointItf** r) override {
    return this->run([&] { give(r, this->core().IntItemAt(i).get()); });
  }
  HRESULT STDMETHODCALLTYPE Add(PointItf** p) override {
    return this->run([&] { this->core().Add(in(p)); });
  }
  HRESULT STDMETHODCALLTYPE Setup() override {
    return this->run([&] { this->core().Setup(); });
  }
  HRESULT STDMETHODCALLTYPE InterpS(float s, PointItf** r) override {
    // If the core returns no point, *r is null and the call still succeeds, so a client must test
    // the pointer.
    return this->run([&] { give(r, this->core().InterpS(s).get()); });
  }
  HRESULT STDMETHODCALLTYPE get_Dirty(VARIANT_BOOL* r) override {
    return this->run([&] { out(r) = boolean(this->core().Dirty()); });
  }
  HRESULT STDMETHODCALLTYPE put_Dirty(VARIANT_BOOL v) override {
    return this->run([&] { this->core().Dirty(v != VARIANT_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_IPoints(short* r) override {
    return this->run([&] { out(r) = this->core().IPoints(); });
  }
  HRESULT STDMETHODCALLTYPE put_IPoints(short v) override {
    return this->run([&] { this->core().IPoints(v); });
  }
};

class ComADef final : public ComDefinition<_ADef, ADef, _ADat> {
 public:
  using ComDefinition::ComDefinition;
  HRESULT STDMETHODCALLTYPE get_LETheta(float* r) override {
    return run([&] { out(r) = core().LETheta(); });
  }
  HRESULT STDMETHODCALLTYPE put_LETheta(float v) override {
    return run([&] { core().LETheta(v); });
  }
  HRESULT STDMETHODCALLTYPE ComputeTheta() override {
    return run([&] { core().ComputeTheta(); });
  }
  HRESULT STDMETHODCALLTYPE ComputeBeta() override {
    return run([&] { core().ComputeBeta(); });
  }
  // MaxMp is a property here, with a getter and a setter, while _MDef has it as a method without a
  // setter; the overrides must follow each interface.
  HRESULT STDMETHODCALLTYPE get_MaxMp(float* r) override {
    return run([&] { out(r) = core().MaxMp(); });
  }
  HRESULT STDMETHODCALLTYPE put_MaxMp(float v) override {
    return run([&] { core().MaxMp(v); });
  }
  HRESULT STDMETHODCALLTYPE MaxTheta(float* r) override {
    return run([&] { out(r) = core().MaxTheta(); });
  }
};

class ComMDef final : public ComDefinition<_MDef, MDef, _MDat> {
 public:
  using ComDefinition::ComDefinition;
  HRESULT STDMETHODCALLTYPE FindSFromMp(float mp, float* r) override {
    return run([&] { out(r) = core().FindSFromMp(mp); });
  }
  HRESULT STDMETHODCALLTYPE InterpMp(float mp, _MDat** r) override {
    return run([&] { give(r, core().InterpMp(mp).get()); });
  }
  HRESULT STDMETHODCALLTYPE MaxMp(float* r) override {
    return run([&] { out(r) = core().MaxMp(); });
  }
};

/// The COM interface and object of each class of the core.
template <class Core>
struct Com;
// The general template has no definition, so a class that for_each_class visits needs an entry
// here, or make_wrapper() and wrap_any() do not compile.
template <>
struct Com<ADat> {
  using Interface = _ADat;
  using Object = ComADat;
};
template <>
struct Com<ADatArr> {
  using Interface = _ADatArr;
  using Object = ComADatArr;
};
template <>
struct Com<ADef> {
  using Interface = _ADef;
  using Object = ComADef;
};
template <>
struct Com<MDat> {
  using Interface = _MDat;
  using Object = ComMDat;
};
template <>
struct Com<MDatArr> {
  using Interface = _MDatArr;
  using Object = ComMDatArr;
};
template <>
struct Com<MDef> {
  using Interface = _MDef;
  using Object = ComMDef;
};

/// A new COM object of interface Itf over `core`, which is of the matching class.
template <class Itf>
Itf* make_wrapper(Object* core) {
  Itf* made = nullptr;
  for_each_class([&]<class T>() {
    // Tested at compile time, because the object made for another class does not convert to Itf*.
    // If no class has Itf, made stays null.
    if constexpr (std::is_same_v<typename Com<T>::Interface, Itf>) {
      made = new typename Com<T>::Object(Ref<T>(dynamic_cast<T*>(core)));
      return true;
    } else {
      return false;
    }
  });
  return made;
}

/// The COM object for `core`: the one it already has, the client's own object behind an
/// adapter, or a new one. Returns a new reference, or null for Nothing.
template <class Itf>
Itf* wrap(Object* core) {
  if (core == nullptr) return nullptr;
  // Without this step a client's point would come back as a wrapper around its adapter, with a
  // different identity from the object it passed in.
  if (auto* f = dynamic_cast<Foreign*>(core)) {
    Itf* p = nullptr;
    f->original()->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(&p));
    return p;
  }
  // Held from the lookup to the insertion, so that two threads cannot each make a wrapper for one
  // core.
  std::lock_guard lock(g_mutex);
  if (auto it = g_wrappers.find(core); it != g_wrappers.end()) {
    it->second->AddRef();
    // The way back down from the stored base is unchecked: the caller must ask for the Itf that
    // belongs to the core's class, as wrap_any does through Com<T>.
    return static_cast<Itf*>(static_cast<IDispatch*>(it->second));
  }
  Itf* p = make_wrapper<Itf>(core);
  // No AddRef for the map: the count of 1 from construction belongs to the caller.
  g_wrappers.emplace(core, static_cast<IDispatch*>(p));
  return p;
}

// ---- Class factories ----

class Factory final : public IClassFactory {
 public:
  explicit Factory(const ClassInfo& c) : class_(c) { ++g_objects; }
  ~Factory() { --g_objects; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The wrappers answer IUnknown for themselves and have no way to delegate to an outer object.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    try {
      const Ref<Object> core = create(class_.name);
      IDispatch* object = wrap_any(core.get());
      // A new object starts with count 1; success makes it 2 and the Release leaves the client's
      // 1. For an unknown riid the Release brings it to 0 and the object goes.
      const HRESULT hr = object->QueryInterface(riid, ppv);
      object->Release();
      return hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }

 private:
  /// The COM object of a new core object, by its class.
  static IDispatch* wrap_any(Object* core) {
    IDispatch* made = nullptr;
    for_each_class([&]<class T>() {
      // Finds the class at run time by trial, so that T can then choose the interface at compile
      // time: for an ADef core the cast succeeds with T = ADef and wrap<_ADef> is called.
      if (dynamic_cast<T*>(core) == nullptr) return false;
      made = wrap<typename Com<T>::Interface>(core);
      return true;
    });
    return made;
  }
  // Not a copy: the class table entry must outlive the factory.
  const ClassInfo& class_;
  std::atomic<long> refs_{1};
};

}  // namespace
}  // namespace corvane::com

using namespace corvane::com;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Needed before any path lookup: with a null module GetModuleFileNameW gives the path of the
    // host program, not of this DLL.
    corvane_com_module = instance;
    // Thread starts and ends are not handled here, so the calls for them are turned off.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (const corvane::com::ClassInfo& c : corvane::com::classes()) {
    if (to_guid(c.clsid) != clsid) continue;
    // This function has no exception handling of its own, so a failed allocation comes back as
    // null rather than as an exception.
    auto* factory = new (std::nothrow) Factory(c);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT __stdcall DllCanUnloadNow() {
  // Core objects count on their own, since one can outlive its COM object when another Ref still
  // holds it.
  return g_objects == 0 && g_locks == 0 && corvane::live_objects() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT __stdcall DllRegisterServer() {
  wchar_t path[MAX_PATH];
  // A result of 0 means failure. The path goes into InprocServer32 and the type library key, so
  // nothing is registered without it.
  if (GetModuleFileNameW(corvane_com_module, path, MAX_PATH) == 0) return SELFREG_E_CLASS;
  return register_server(path);
}

// Needs no path: the keys are built from the identifiers and ProgIDs alone.
extern "C" HRESULT __stdcall DllUnregisterServer() { return unregister_server(); }
