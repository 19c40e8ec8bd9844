// A C++ client of the registered COM server, early bound through the vtables: the typical
// request against the core's own numbers, the error HRESULTs and IErrorInfo, identity, a
// client's own implementation of _ADat as control points, DllCanUnloadNow, and the
// registered type library and the module's resources read back and compared with the core's
// class and member tables.
#include <windows.h>
// after windows.h
#include <oleauto.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CorvaneCommon121.h"
#include "corvane/corvane.hpp"
#include "guid.hpp"

using corvane::com::to_guid;

namespace {

// Only check() changes these tallies. A failing check is counted and printed but does not stop the
// run, so one run can report several failures.
int passed = 0, failed = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// A null pointer gives an empty string, so a BSTR that a call left null can be passed straight in.
// Each character is cut to one byte, so the comparisons built on this suit plain ASCII text.
// Reading stops at the first zero and ignores the BSTR's stored length.
std::string narrow(const wchar_t* w) {
  std::string s;
  for (; w && *w; ++w) s += static_cast<char>(*w);
  return s;
}

// Creates a server object through COM, with the CLSID taken from the core's class table, so the
// name must be in that table. A failed creation is recorded by check(). On success the caller owns
// one reference and must release it.
template <class Itf>
Itf* make(const char* name) {
  const corvane::com::ClassInfo* c = corvane::com::find_class(name);
  Itf* p = nullptr;
  const HRESULT hr = CoCreateInstance(to_guid(c->clsid), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(Itf), reinterpret_cast<void**>(&p));
  check(SUCCEEDED(hr) && p, std::string("CoCreateInstance ") + name);
  return p;
}

// COM requires an object to give the same pointer whenever it is asked for IID_IUnknown, so two
// interface pointers belong to one object exactly when these results are equal. The reference is
// given back at once: the result is for comparing only, while the caller still holds p.
IUnknown* identity(IUnknown* p) {
  IUnknown* u = nullptr;
  p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
  u->Release();
  return u;
}

/// The error information that the last failing call left.
std::pair<std::string, std::string> error_info() {
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so a second call would find
  // nothing. S_FALSE means there is none, and it counts as a success code, hence the comparison
  // with S_OK.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR source = nullptr, description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  std::pair<std::string, std::string> out{narrow(source), narrow(description)};
  // Both getters pass ownership of their strings to the caller. They are freed only after narrow()
  // has copied the text, and SysFreeString accepts null.
  SysFreeString(source);
  SysFreeString(description);
  info->Release();
  return out;
}

/// A client's own angle point.
class HostADat final : public _ADat {
 public:
  float s = 0, theta = 0, beta = 0;
  // The initial 1 stands for the client's own hold. Release never deletes, because the object
  // lives on the stack, so the count is just a ledger that typical_request() reads at the end.
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // The three interfaces share one pointer, which gives the object a single identity. The
    // reference is added before returning because the caller owns what it receives.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(_ADat)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  // The IDispatch part is declared but not implemented, so late-bound calls fail and this point
  // can be used only through its vtable.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Copy(_ADat**) override { return E_NOTIMPL; }
  // The comma expression stores the value first and then yields S_OK as the result of the return.
  HRESULT STDMETHODCALLTYPE put_Beta(float v) override { return beta = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Beta(float* r) override { return *r = beta, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Theta(float v) override { return theta = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Theta(float* r) override { return *r = theta, S_OK; }
  HRESULT STDMETHODCALLTYPE put_S(float v) override { return s = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_S(float* r) override { return *r = s, S_OK; }
  // Only the accessors for S, Theta and Beta work. A call to an arithmetic member reaches the
  // caller as a failing HRESULT.
  HRESULT STDMETHODCALLTYPE Plus2(_ADat**, _ADat**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Minus(_ADat**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Minus2(_ADat**, _ADat**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Div2(_ADat**, _ADat**, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Plus(_ADat**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Plusf(float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Mult(_ADat**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Div(_ADat**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Multf(float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Divf(float*) override { return E_NOTIMPL; }
};

// Drives server objects and core objects side by side with the same inputs and compares the
// results with ==, without a tolerance. A step added on one side therefore needs its twin on the
// other.
void typical_request() {
  // The same request through the core linked into this client gives the expected bits.
  auto core_meanline = corvane::create<corvane::MDef>();
  auto core_angles = corvane::create<corvane::ADef>();

  _MDef* meanline = make<_MDef>("MDef");
  const float zr[4][2] = {{0, 1}, {1, 1.2f}, {2, 1.8f}, {2.5f, 3}};
  for (const auto& v : zr) {
    _MDat* p = make<_MDat>("MDat");
    p->put_Z(v[0]);
    p->put_R(v[1]);
    // Add takes the address of the interface pointer, as a ByRef argument. The client gives up its
    // own reference right afterwards, so the point then lives on whatever reference the server's
    // list holds.
    check(SUCCEEDED(meanline->Add(&p)), "MDef.Add");
    p->Release();
    auto c = corvane::create<corvane::MDat>();
    c->Z(v[0]);
    c->R(v[1]);
    core_meanline->Add(c);
  }
  float total = 0;
  check(SUCCEEDED(meanline->MaxMp(&total)), "MaxMp");
  check(total == core_meanline->MaxMp(), "MaxMp gives the core's bits");

  _ADef* angles = make<_ADef>("ADef");
  HostADat host;  // the leading edge: the client's own point
  // The host point is in this stack frame, so the server must let go of it before the function
  // returns; angles->Release() below comes first for that reason.
  host.s = 0, host.beta = 0.4f;
  _ADat* host_ptr = &host;
  check(SUCCEEDED(angles->Add(&host_ptr)), "ADef.Add of the client's point");
  const float sb[2][2] = {{0.5f, 0.6f}, {1, 0.9f}};
  auto le = corvane::create<corvane::ADat>();
  le->S(0), le->Beta(0.4f);
  core_angles->Add(le);
  for (const auto& v : sb) {
    _ADat* p = make<_ADat>("ADat");
    p->put_S(v[0]);
    p->put_Beta(v[1]);
    angles->Add(&p);
    p->Release();
    auto c = corvane::create<corvane::ADat>();
    c->S(v[0]), c->Beta(v[1]);
    core_angles->Add(c);
  }
  // Each side receives the MaxMp that it computed itself, so the Theta comparisons below also rest
  // on the two totals being equal.
  angles->put_MaxMp(total);
  angles->put_LETheta(0.05f);
  core_angles->MaxMp(core_meanline->MaxMp());
  core_angles->LETheta(0.05f);
  check(SUCCEEDED(angles->ComputeTheta()), "ComputeTheta");
  core_angles->ComputeTheta();
  float max_theta = 0;
  angles->MaxTheta(&max_theta);
  check(max_theta == core_angles->MaxTheta(), "MaxTheta gives the core's bits");
  // The host's theta starts at 0 and this client never sets it, so 0.05 can only have arrived
  // through put_Theta. Exact equality works because both sides use the same float literal.
  check(host.theta == 0.05f, "the client's point got its Theta written back");
  // Covers samples 0 to 100. The first mismatch records one failure and ends the loop, so a wrong
  // curve does not flood the output; matching samples are not added to the passed count.
  for (short i = 0; i < 101; ++i) {
    _ADat* p = nullptr;
    angles->IntItemAt(i, &p);
    float t = 0;
    p->get_Theta(&t);
    if (t != core_angles->IntItemAt(i)->Theta()) {
      check(false, "resampled Theta " + std::to_string(i));
      p->Release();
      break;
    }
    p->Release();
  }

  // Identity: ItemAt gives back the client's own object, IntItemAt one object each time.
  _ADat* first = nullptr;
  angles->ItemAt(0, &first);
  check(first && identity(first) == identity(&host), "ItemAt gives back the client's object");
  if (first) first->Release();
  _ADat *a = nullptr, *b = nullptr;
  // Both references are held while the identities are compared. If the first were released before
  // the second call, a new object could reuse its address and look the same.
  angles->IntItemAt(7, &a);
  angles->IntItemAt(7, &b);
  check(a && identity(a) == identity(b), "IntItemAt twice gives one IUnknown");
  a->Release();
  b->Release();
  // The pointer starts as a non-null dummy, so the check shows that the server really wrote null.
  // The list holds three points, indices 0 to 2, which puts 9 outside it.
  _ADat* none = reinterpret_cast<_ADat*>(1);
  check(angles->ItemAt(9, &none) == S_OK && none == nullptr, "ItemAt outside is Nothing");

  meanline->Release();
  angles->Release();
  // Meaningful only after angles is released: references taken by the server must be gone by then,
  // leaving the client's initial 1.
  check(host.refs == 1, "the server released the client's point");
}

void errors() {
  float three = 3, zero = 0, t = 0;
  const struct {
    const char* what;
    const char* source;
    corvane::ErrorNumber number;
    // A plain function pointer accepts only lambdas without captures, so the floats are passed as
    // arguments and each case uses the one it needs.
    HRESULT (*provoke)(float*, float*, float*);
  } cases[] = {
      {"Divf 3 on a zero point", "CorvaneCommon121.ADat", corvane::DivisionByZeroError,
       [](float* three, float*, float*) {
         _ADat* q = make<_ADat>("ADat");
         // The result is saved so that the point can be released before returning. The error
         // information is read later, when this client no longer holds the object that raised it.
         const HRESULT hr = q->Divf(three);
         q->Release();
         return hr;
       }},
      {"Divf 0 on a zero point", "CorvaneCommon121.ADat", corvane::OverflowError,
       [](float*, float* zero, float*) {
         _ADat* q = make<_ADat>("ADat");
         // Differs from the case above only in the argument: 3 on a zero point must report
         // division by zero, while 0 on a zero point must report overflow.
         const HRESULT hr = q->Divf(zero);
         q->Release();
         return hr;
       }},
      {"MaxTheta with no control point", "CorvaneCommon121.ADef", corvane::ObjectNotSetError,
       [](float*, float*, float* t) {
         _ADef* d = make<_ADef>("ADef");
         const HRESULT hr = d->MaxTheta(t);
         d->Release();
         return hr;
       }},
  };
  for (const auto& c : cases) {
    const HRESULT got = c.provoke(&three, &zero, &t);
    // The failing HRESULT carries the error number in its low 16 bits. Number 11, for example,
    // gives 0x800A000B.
    check(got == static_cast<HRESULT>(0x800A0000u | c.number), std::string(c.what) + ": HRESULT");
    const auto [source, description] = error_info();
    check(source == c.source, std::string(c.what) + ": source " + source);
    check(description == corvane::describe(c.number),
          std::string(c.what) + ": description " + description);
  }
}

// Expects the DLL to be loaded already and no server object to be alive. GetModuleHandleW neither
// loads the module nor adds a reference, and an object leaked by an earlier test would make the
// last check here fail.
void unload_rule() {
  HMODULE module = GetModuleHandleW(L"CorvaneCommon121.dll");
  check(module != nullptr, "the server is loaded");
  using CanUnload = HRESULT(__stdcall*)();
  auto can_unload = reinterpret_cast<CanUnload>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  check(can_unload != nullptr, "DllCanUnloadNow is exported");
  _MDef* d = make<_MDef>("MDef");
  check(can_unload() == S_FALSE, "DllCanUnloadNow while an object lives");
  d->Release();
  check(can_unload() == S_OK, "DllCanUnloadNow after the last release");
}

// Gives the VARTYPE for the simple types. The two point types are only VT_PTR here, because
// type_fits() handles them itself and also looks at what the pointer leads to.
VARTYPE vt_of(corvane::com::TypeCode t) {
  switch (t) {
    case corvane::com::TypeCode::R4:
      return VT_R4;
    case corvane::com::TypeCode::I2:
      return VT_I2;
    case corvane::com::TypeCode::Bool:
      return VT_BOOL;
    case corvane::com::TypeCode::Variant:
      return VT_VARIANT;
    case corvane::com::TypeCode::ADat:
    case corvane::com::TypeCode::MDat:
      return VT_PTR;
    case corvane::com::TypeCode::None:
      break;
  }
  return VT_EMPTY;
}

/// `desc` is the type `t` (behind one more pointer when `by_ref`).
bool type_fits(ITypeInfo* info, const TYPEDESC& desc, corvane::com::TypeCode t, bool by_ref) {
  const TYPEDESC* d = &desc;
  if (by_ref) {
    // Peels off the ByRef pointer. A ByRef R4 is VT_PTR to VT_R4, and a ByRef ADat is VT_PTR to
    // VT_PTR to VT_USERDEFINED.
    if (d->vt != VT_PTR) return false;
    d = d->lptdesc;
  }
  if (t == corvane::com::TypeCode::ADat || t == corvane::com::TypeCode::MDat) {
    if (d->vt != VT_PTR || d->lptdesc->vt != VT_USERDEFINED) return false;
    ITypeInfo* ref = nullptr;
    // An HREFTYPE has meaning only within the type info it came from, so info must be the one
    // whose function description holds desc.
    if (FAILED(info->GetRefTypeInfo(d->lptdesc->hreftype, &ref))) return false;
    BSTR name = nullptr;
    ref->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    const bool ok = narrow(name) == (t == corvane::com::TypeCode::ADat ? "_ADat" : "_MDat");
    SysFreeString(name);
    ref->Release();
    return ok;
  }
  return d->vt == vt_of(t);
}

// MEMBERID_NIL asks for the help string of the type itself instead of one of its members. A type
// without one gives an empty string.
std::string documentation(ITypeInfo* info) {
  BSTR doc = nullptr;
  info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
  std::string s = narrow(doc);
  SysFreeString(doc);
  return s;
}

void type_library() {
  const corvane::com::TypeLibInfo& lib = corvane::com::type_library();
  ITypeLib* tl = nullptr;
  // LoadRegTypeLib finds the library through the registry, so this tests the registration as well
  // as the file. The locale used for the lookup and the one in the library's header are separate
  // fields of the core's table.
  check(
      SUCCEEDED(LoadRegTypeLib(to_guid(lib.libid), lib.major, lib.minor, lib.registered_lcid, &tl)),
      "LoadRegTypeLib");
  if (!tl) return;
  TLIBATTR* la = nullptr;
  tl->GetLibAttr(&la);
  check(la->wMajorVerNum == 2 && la->wMinorVerNum == 0 && la->lcid == lib.header_lcid,
        "library version and locale");
  tl->ReleaseTLibAttr(la);
  BSTR name = nullptr, help = nullptr;
  // Index -1 selects the library itself rather than one of its types.
  tl->GetDocumentation(-1, &name, &help, nullptr, nullptr);
  check(narrow(name) == lib.name && narrow(help) == lib.help_string,
        "library name and help string");
  SysFreeString(name);
  SysFreeString(help);

  for (const corvane::com::ClassInfo& c : corvane::com::classes()) {
    const std::string cls(c.name);
    // The dispatch half and the vtable half of the dual interface.
    ITypeInfo* disp = nullptr;
    check(SUCCEEDED(tl->GetTypeInfoOfGuid(to_guid(c.iid), &disp)), cls + ": interface");
    if (!disp) continue;
    TYPEATTR* ta = nullptr;
    disp->GetTypeAttr(&ta);
    const WORD want =
        TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
    check(ta->typekind == TKIND_DISPATCH && (ta->wTypeFlags & want) == want,
          cls + ": dispatch flags");
    disp->ReleaseTypeAttr(ta);
    check(documentation(disp) == c.description, cls + ": interface description");
    HREFTYPE ref;
    ITypeInfo* vt = nullptr;
    // For a dual interface, index -1 leads from the dispatch half to its vtable half. That half
    // counts only the interface's own functions and describes a result as a trailing parameter,
    // which the checks below rely on.
    disp->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
    disp->GetRefTypeInfo(ref, &vt);
    disp->Release();
    vt->GetTypeAttr(&ta);
    check(ta->typekind == TKIND_INTERFACE && (ta->wTypeFlags & (want | TYPEFLAG_FOLEAUTOMATION)) ==
                                                 (want | TYPEFLAG_FOLEAUTOMATION),
          cls + ": vtable flags");
    check(ta->cFuncs == c.members.size(), cls + ": member count");
    // The count is copied because ta is released before the loop starts.
    const WORD funcs = ta->cFuncs;
    vt->ReleaseTypeAttr(ta);
    // The second bound keeps the index inside the core's table when the counts differ. That
    // mismatch is already recorded, and the common part is still compared.
    for (WORD i = 0; i < funcs && i < c.members.size(); ++i) {
      const corvane::com::MemberInfo& m = c.members[i];
      const std::string what =
          cls + "." + std::string(m.name) + " (slot " + std::to_string(i) + ")";
      FUNCDESC* fd = nullptr;
      vt->GetFuncDesc(i, &fd);
      const INVOKEKIND kind = m.kind == corvane::com::MemberKind::Method        ? INVOKE_FUNC
                              : m.kind == corvane::com::MemberKind::PropertyGet ? INVOKE_PROPERTYGET
                                                                           : INVOKE_PROPERTYPUT;
      check(fd->memid == m.dispid, what + ": DISPID");
      check(fd->invkind == kind, what + ": invoke kind");
      // IUnknown's three methods and IDispatch's four come first, so member 0 is in slot 7: byte
      // offset 56 with 8-byte pointers, 28 with 4-byte ones.
      check(fd->oVft == static_cast<SHORT>((7 + i) * sizeof(void*)), what + ": vtable slot");
      const bool has_result = m.result != corvane::com::TypeCode::None;
      // The result travels as one extra parameter at the end, so a member with two parameters and
      // a result has cParams 3.
      check(fd->cParams == static_cast<SHORT>(m.params.size() + (has_result ? 1 : 0)),
            what + ": parameters");
      // names[0] receives the member's name and names[k + 1] that of parameter k, so eight entries
      // allow for seven parameters. Only the first got entries are filled, and these are freed
      // below.
      BSTR names[8] = {};
      UINT got = 0;
      vt->GetNames(fd->memid, names, 8, &got);
      check(narrow(names[0]) == m.name, what + ": name");
      for (std::size_t k = 0; k < m.params.size() && k < static_cast<std::size_t>(fd->cParams);
           ++k) {
        const corvane::com::ParamInfo& p = m.params[k];
        const ELEMDESC& e = fd->lprgelemdescParam[k];
        // A property put's one parameter has no name of its own in the type library.
        if (kind != INVOKE_PROPERTYPUT)
          check(k + 1 < got && narrow(names[k + 1]) == p.name, what + ": parameter name");
        check(type_fits(vt, e.tdesc, p.type, p.by_ref),
              what + ": parameter type " + std::string(p.name));
        const USHORT flags = e.paramdesc.wParamFlags;
        // A ByRef parameter needs both the in and out flags, hence the comparison with the whole
        // mask. A ByVal one must only lack the out flag.
        check(p.by_ref
                  ? (flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT)) == (PARAMFLAG_FIN | PARAMFLAG_FOUT)
                  : (flags & PARAMFLAG_FOUT) == 0,
              what + ": ByRef/ByVal of " + std::string(p.name));
      }
      if (has_result) {
        const ELEMDESC& r = fd->lprgelemdescParam[fd->cParams - 1];
        // The result is checked as ByRef because the caller passes an address for it: an R4 result
        // appears as VT_PTR to VT_R4.
        check((r.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) != 0 &&
                  type_fits(vt, r.tdesc, m.result, true),
              what + ": result");
      }
      for (UINT k = 0; k < got; ++k) SysFreeString(names[k]);
      vt->ReleaseFuncDesc(fd);
    }
    vt->Release();

    // The creatable class with its default interface.
    ITypeInfo* co = nullptr;
    check(SUCCEEDED(tl->GetTypeInfoOfGuid(to_guid(c.clsid), &co)), cls + ": coclass");
    if (!co) continue;
    co->GetTypeAttr(&ta);
    check(ta->typekind == TKIND_COCLASS && (ta->wTypeFlags & TYPEFLAG_FCANCREATE) &&
              ta->cImplTypes == 1,
          cls + ": creatable with one interface");
    co->ReleaseTypeAttr(ta);
    INT flags = 0;
    co->GetImplTypeFlags(0, &flags);
    check((flags & IMPLTYPEFLAG_FDEFAULT) != 0, cls + ": default interface");
    check(documentation(co) == c.description, cls + ": class description");
    BSTR coname = nullptr;
    co->GetDocumentation(MEMBERID_NIL, &coname, nullptr, nullptr, nullptr);
    check(narrow(coname) == c.name, cls + ": class name");
    SysFreeString(coname);
    co->Release();
  }
  tl->Release();
}

// Checks one custom resource per class, of the type named in the core's table and with id 1. Its
// 20 bytes are a 4-byte length, which must be 16, followed by the 16 bytes of the interface's IID
// in GUID memory layout.
void resources() {
  HMODULE module = GetModuleHandleW(L"CorvaneCommon121.dll");
  for (const corvane::com::ClassInfo& c : corvane::com::classes()) {
    const std::string type(c.iid_resource);
    HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(1), type.c_str());
    check(r && SizeofResource(module, r) == 20, type + ": a 20-byte resource");
    if (!r) continue;
    // LockResource gives a pointer into the loaded module, so there is nothing to free and the
    // bytes stay valid while the module is loaded.
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, r)));
    std::uint32_t length;
    std::memcpy(&length, bytes, 4);
    const GUID iid = to_guid(c.iid);
    check(length == 16 && std::memcmp(bytes + 4, &iid, 16) == 0, type + ": the interface's IID");
  }
  check(FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB") != nullptr, "TYPELIB resource 1");
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  DWORD ignored = 0;
  // A size of 0 means that no version information was found. The block is then empty, and the &&
  // chain below stops before using it.
  std::vector<char> block(GetFileVersionInfoSizeW(path, &ignored));
  void* value = nullptr;
  UINT size = 0;
  // Tests only that the OLESelfRegister entry exists under the US English, Unicode string table;
  // its value is not compared.
  check(!block.empty() &&
            GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()) &&
            VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\OLESelfRegister", &value,
                           &size),
        "version block with OLESelfRegister");
}

}  // namespace

int main() {
  // COM must be initialised before the first make(). The order of the calls matters too:
  // unload_rule() and resources() look up the server's module by name, which relies on the earlier
  // tests having loaded it.
  CoInitialize(nullptr);
  typical_request();
  errors();
  unload_rule();
  type_library();
  resources();
  CoUninitialize();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
