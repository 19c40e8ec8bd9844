/*
 * Answers IDispatch calls from the module's own type library. library() loads it once, the two
 * type_info functions look up an interface in it, and invoke() works from the vtable description.
 * invoke() finds the member's FUNCDESC, rebuilds the by-reference arguments whose type differs
 * from the declared one, then has DispInvoke make the call on a copied argument array. The
 * temporaries behind those arguments must live until DispInvoke returns.
 */
#include "dispatch.hpp"

#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

extern HMODULE corvane_com_module;

namespace corvane::com {
namespace {

ITypeLib* library() noexcept {
  // Loaded at the first call and kept for the life of the module; a failed load is kept as null
  // too, so later calls do not try again.
  static ITypeLib* lib = [] {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(corvane_com_module, path, MAX_PATH);
    ITypeLib* l = nullptr;
    LoadTypeLibEx(path, REGKIND_NONE, &l);
    return l;
  }();
  return lib;
}

/// The FUNCDESC of member `id` for the kind of call in `flags`, or null.
FUNCDESC* find_function(ITypeInfo* info, DISPID id, WORD flags) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return nullptr;
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* fd = nullptr;
    if (FAILED(info->GetFuncDesc(i, &fd))) continue;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const bool kind_fits = put ? fd->invkind == INVOKE_PROPERTYPUT
                               : fd->invkind == INVOKE_FUNC || fd->invkind == INVOKE_PROPERTYGET;
    // The match keeps its FUNCDESC, which the caller must give back with ReleaseFuncDesc; the
    // others are released here.
    if (fd->memid == id && kind_fits) return fd;
    info->ReleaseFuncDesc(fd);
  }
  return nullptr;
}

/// An owned temporary that stands for one by-reference argument during the call.
struct Temporary {
  VARIANT value;  // the owned value of the declared type
  Temporary() { VariantInit(&value); }
  ~Temporary() { VariantClear(&value); }
};

}  // namespace

ITypeInfo* dispatch_type_info(REFIID iid) noexcept {
  ITypeInfo* info = nullptr;
  if (ITypeLib* lib = library()) lib->GetTypeInfoOfGuid(iid, &info);
  return info;  // the caller releases it
}

ITypeInfo* vtable_type_info(REFIID iid) noexcept {
  ITypeInfo* dispatch = dispatch_type_info(iid);
  if (!dispatch) return nullptr;
  HREFTYPE ref;
  ITypeInfo* vtable = nullptr;
  // Index -1 asks a dual interface's dispatch half for its vtable half.
  if (SUCCEEDED(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)))
    dispatch->GetRefTypeInfo(ref, &vtable);
  dispatch->Release();
  return vtable;
}

HRESULT invoke(void* self, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept {
  if (params == nullptr) return E_INVALIDARG;
  FUNCDESC* fd = find_function(info, id, flags);
  if (fd == nullptr) return DISP_E_MEMBERNOTFOUND;
  // A shallow copy: entries can be redirected below while the caller's array stays as it was and
  // still owns its values.
  std::vector<VARIANT> args(params->rgvarg, params->rgvarg + params->cArgs);
  // Held by pointer, so that growing the vector does not move a VARIANT whose address an argument
  // already holds.
  std::vector<std::unique_ptr<Temporary>> temporaries;
  HRESULT hr = S_OK;
  for (UINT k = 0; k < params->cArgs && SUCCEEDED(hr); ++k) {
    // rgvarg holds the arguments in reverse order; named arguments come first.
    const UINT position = k < params->cNamedArgs ? static_cast<UINT>(params->rgdispidNamedArgs[k])
                                                 : params->cArgs - 1 - k;
    // A property put names its value DISPID_PROPERTYPUT, -3, which as a UINT is 4294967293, so it
    // is left as given here.
    if (position >= static_cast<UINT>(fd->cParams)) continue;
    const TYPEDESC& declared = fd->lprgelemdescParam[position].tdesc;
    if (declared.vt != VT_PTR) continue;  // by value: the type library coerces it
    VARIANT given = args[k];
    if (given.vt == (VT_BYREF | VT_VARIANT)) given = *given.pvarVal;
    const VARTYPE pointee = declared.lptdesc->vt;
    const bool object = pointee == VT_PTR;  // _X** : a reference to an interface pointer
    const VARTYPE wanted = object ? static_cast<VARTYPE>(VT_DISPATCH) : pointee;
    if (args[k].vt == (VT_BYREF | wanted)) continue;  // already as declared
    auto t = std::make_unique<Temporary>();
    VARIANT source;
    VariantInit(&source);
    hr = VariantCopyInd(&source, &given);  // owned, by value
    if (SUCCEEDED(hr)) {
      // Empty and Null stand for Nothing and become a null pointer, since VariantChangeType does
      // not convert them to VT_DISPATCH.
      if (object && (source.vt == VT_EMPTY || source.vt == VT_NULL)) {
        t->value.vt = VT_DISPATCH;
        t->value.pdispVal = nullptr;
      } else {
        hr = VariantChangeType(&t->value, &source, 0, wanted);
      }
      VariantClear(&source);
    }
    if (FAILED(hr)) {
      if (arg_error) *arg_error = k;
      break;
    }
    VARIANT& arg = args[k];
    VariantInit(&arg);
    arg.vt = VT_BYREF | wanted;
    if (object) {
      arg.ppdispVal = &t->value.pdispVal;
    } else {
      arg.byref = &t->value.byref;  // the value's storage, whatever its type
    }
    temporaries.push_back(std::move(t));
  }
  info->ReleaseFuncDesc(fd);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  DISPPARAMS copy = *params;
  copy.rgvarg = args.data();
  return DispInvoke(self, info, id, flags, &copy, result, exception, arg_error);
}

}  // namespace corvane::com
