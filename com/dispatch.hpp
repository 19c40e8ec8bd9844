#pragma once

// IDispatch for the dual interfaces, answered by the type library.

#include <oaidl.h>

namespace corvane::com {

/// The type information of an interface of the module's own type library, loaded once from
/// the module file: the dispatch half (for clients) or the vtable half (for DispInvoke).
ITypeInfo* dispatch_type_info(REFIID iid) noexcept;
ITypeInfo* vtable_type_info(REFIID iid) noexcept;

/// Invokes member `id` of `self` (whose interface is described by `info`, the vtable half).
/// Script hosts pass variables to by-reference parameters as VT_BYREF|VT_VARIANT, and
/// by-value objects or numbers to them as well; each such argument is first copied into an
/// owned temporary of the declared type, so that the call can neither fail on the type nor
/// release an object its caller still holds.
HRESULT invoke(void* self, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept;

}  // namespace corvane::com
