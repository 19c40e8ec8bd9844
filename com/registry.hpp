#pragma once

// The registry entries of the server: classes, ProgIDs, interfaces and the type library.

#include <windows.h>

namespace corvane::com {

/// Writes every entry for the module at `path`.
HRESULT register_server(const wchar_t* path) noexcept;
/// Removes the same entries.
HRESULT unregister_server() noexcept;

}  // namespace corvane::com
