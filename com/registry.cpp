/*
 * Writes and deletes the server's keys under HKEY_CLASSES_ROOT, all derived from the type library
 * information and the class table. register_server writes the type library first, then the CLSID,
 * ProgID and Interface entries of each class; the first failed write stops the ones after it, and
 * what was already written stays. unregister_server deletes whole key trees named by the same
 * identifiers, so both functions must form the key names alike.
 */
#include "registry.hpp"

#include <olectl.h>

#include <string>

#include "class_table.hpp"

namespace corvane::com {
namespace {

// Widens char by char without decoding, so the text must be plain ASCII.
std::wstring wide(std::string_view s) { return std::wstring(s.begin(), s.end()); }
std::wstring braced(const Guid& g) { return L"{" + wide(g.str()) + L"}"; }

/// Sets the default value (name empty) or a named string value of HKCR\key, creating it.
bool set(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // REG_SZ data counts the terminating null: the text 0 takes (1 + 1) * 2 = 4 bytes.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const bool ok = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 bytes) == ERROR_SUCCESS;
  RegCloseKey(h);
  return ok;
}

// The result is dropped, so an absent key does not stop the removal of the rest.
void remove(const std::wstring& key) { RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()); }

// The type library marshaller, which serves every dual interface.
constexpr const wchar_t* kOleAutomationProxy = L"{00020424-0000-0000-C000-000000000046}";

}  // namespace

HRESULT register_server(const wchar_t* path) noexcept {
  try {
    const TypeLibInfo& lib = type_library();
    const std::wstring libid = braced(lib.libid);
    const std::wstring version = std::to_wstring(lib.major) + L"." + std::to_wstring(lib.minor);
    std::wstring folder = path;
    // Cuts off the file name: C:\a\b.dll gives C:\a.
    folder = folder.substr(0, folder.find_last_of(L"\\/"));
    bool ok = set(L"TypeLib\\" + libid + L"\\" + version, nullptr, wide(lib.help_string)) &&
              set(L"TypeLib\\" + libid + L"\\" + version + L"\\" +
                      std::to_wstring(lib.registered_lcid) + L"\\win64",
                  nullptr, path) &&
              set(L"TypeLib\\" + libid + L"\\" + version + L"\\FLAGS", nullptr, L"0") &&
              set(L"TypeLib\\" + libid + L"\\" + version + L"\\HELPDIR", nullptr, folder);
    for (const ClassInfo& c : classes()) {
      const std::wstring clsid = L"CLSID\\" + braced(c.clsid);
      const std::wstring iid = L"Interface\\" + braced(c.iid);
      const std::wstring prog_id = wide(c.prog_id);
      // The libid and version here must match those written under TypeLib above, since a client
      // follows these values to that key.
      ok = ok && set(clsid, nullptr, wide(c.name)) &&
           set(clsid + L"\\InprocServer32", nullptr, path) &&
           set(clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
           set(clsid + L"\\ProgID", nullptr, prog_id) &&
           set(clsid + L"\\TypeLib", nullptr, libid) &&
           set(clsid + L"\\VERSION", nullptr, version) && set(prog_id, nullptr, wide(c.name)) &&
           set(prog_id + L"\\CLSID", nullptr, braced(c.clsid)) &&
           set(iid, nullptr, wide(c.interface_name)) &&
           set(iid + L"\\ProxyStubClsid", nullptr, kOleAutomationProxy) &&
           set(iid + L"\\ProxyStubClsid32", nullptr, kOleAutomationProxy) &&
           set(iid + L"\\TypeLib", nullptr, libid) && set(iid + L"\\TypeLib", L"Version", version);
    }
    return ok ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT unregister_server() noexcept {
  try {
    for (const ClassInfo& c : classes()) {
      remove(L"CLSID\\" + braced(c.clsid));
      remove(wide(c.prog_id));
      remove(L"Interface\\" + braced(c.iid));
    }
    // Takes away the library key with every version below it, not just the one register_server
    // wrote.
    remove(L"TypeLib\\" + braced(type_library().libid));
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace corvane::com
