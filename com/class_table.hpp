#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The COM identity of the six classes: identifiers, type-library locales, resource names and
// the member tables with their DISPIDs, as CorvaneCommon121.idl declares them (the COM tests
// compare the two through the compiled type library). The core knows none of this.

namespace corvane::com {

/// A malformed identifier in a table: calling it stops the constant evaluation, so such a
/// table does not compile.
void malformed_guid();

/// A 128-bit class, interface or library identifier.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  /// Parses "170FBA09-8259-4AA9-9748-7C6C7C674FB2" (no braces) while compiling.
  static consteval Guid parse(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
      malformed_guid();
    auto hex = [&](std::size_t at, std::size_t digits) {
      std::uint32_t v = 0;
      for (std::size_t i = at; i < at + digits; ++i) {
        const char c = text[i];
        int d = 0;
        if (c >= '0' && c <= '9') {
          d = c - '0';
        } else if (c >= 'A' && c <= 'F') {
          d = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
          d = c - 'a' + 10;
        } else {
          malformed_guid();
        }
        v = v * 16 + static_cast<std::uint32_t>(d);
      }
      return v;
    };
    Guid g;
    g.data1 = hex(0, 8);
    g.data2 = static_cast<std::uint16_t>(hex(9, 4));
    g.data3 = static_cast<std::uint16_t>(hex(14, 4));
    g.data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    g.data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (std::size_t i = 0; i < 6; ++i)
      g.data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    return g;
  }
  /// The upper-case text form without braces.
  std::string str() const;
  friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

/// What an interface entry is.
enum class MemberKind { Method, PropertyGet, PropertyLet };

/// Types of parameters and results in the member tables, named as the automation types
/// (VT_R4 Single, VT_I2 Integer, VT_BOOL Boolean). `None` is "no result".
enum class TypeCode { None, R4, I2, Bool, Variant, ADat, MDat };

/// One parameter of an interface entry.
struct ParamInfo {
  std::string_view name;
  TypeCode type;
  bool by_ref;
};

/// One entry of an interface, numbered from slot 0 after IDispatch's seven.
struct MemberInfo {
  int slot;
  std::string_view name;
  MemberKind kind;
  std::int32_t dispid;
  std::span<const ParamInfo> params;
  TypeCode result;
};

/// One creatable class with its single default dual interface.
struct ClassInfo {
  std::string_view name;  ///< "ADat"
  Guid clsid;
  std::string_view interface_name;  ///< "_ADat"
  Guid iid;
  std::string_view prog_id;  ///< "CorvaneCommon121.ADat"
  bool has_initialize;       ///< Class_Initialize hook
  bool has_terminate;        ///< Class_Terminate hook
  /// The method after which a private operation takes a DISPID number; empty when none.
  std::string_view private_after;
  std::string_view description;   ///< shared by the class and its interface; may be empty
  std::string_view iid_resource;  ///< resource type that carries the IID in the module
  std::span<const MemberInfo> members;
};

/// The type library that describes the six classes.
struct TypeLibInfo {
  std::string_view name;
  std::string_view help_string;
  Guid libid;
  std::uint16_t major;
  std::uint16_t minor;
  std::uint32_t registered_lcid;  ///< locale under which it is registered
  std::uint32_t header_lcid;      ///< locale written in the library's own header
  Guid stdole_libid;              ///< imported library, for IDispatch
  std::uint16_t stdole_major;
  std::uint16_t stdole_minor;
};

/// The six classes in the order ADat, ADatArr, ADef, MDat, MDatArr, MDef.
std::span<const ClassInfo> classes() noexcept;
/// The class with this class name or ProgID (case-insensitive), or null.
const ClassInfo* find_class(std::string_view name_or_prog_id) noexcept;
/// The type library's identity.
const TypeLibInfo& type_library() noexcept;

}  // namespace corvane::com
