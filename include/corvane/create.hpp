#pragma once

#include <string_view>

#include "corvane/adat.hpp"
#include "corvane/adatarr.hpp"
#include "corvane/adef.hpp"
#include "corvane/mdat.hpp"
#include "corvane/mdatarr.hpp"
#include "corvane/mdef.hpp"

namespace corvane {

/// The name each of the six classes is created by.
template <class T>
inline constexpr std::string_view class_name = "";
template <>
inline constexpr std::string_view class_name<ADat> = "ADat";
template <>
inline constexpr std::string_view class_name<ADatArr> = "ADatArr";
template <>
inline constexpr std::string_view class_name<ADef> = "ADef";
template <>
inline constexpr std::string_view class_name<MDat> = "MDat";
template <>
inline constexpr std::string_view class_name<MDatArr> = "MDatArr";
template <>
inline constexpr std::string_view class_name<MDef> = "MDef";

/// What a class name becomes a ProgID with: "CorvaneCommon121.MDef".
inline constexpr std::string_view kProgIdPrefix = "CorvaneCommon121.";

/// The list of the six classes: calls `f.template operator()<T>()` for T = ADat, ADatArr,
/// ADef, MDat, MDatArr, MDef in turn until a call returns true, and says whether one did.
/// Creation by name, the COM server and the Python module all go through it.
template <class F>
constexpr bool for_each_class(F&& f) {
  return f.template operator()<ADat>() || f.template operator()<ADatArr>() ||
         f.template operator()<ADef>() || f.template operator()<MDat>() ||
         f.template operator()<MDatArr>() || f.template operator()<MDef>();
}

/// A new object of the component's class whose interface is T, holding its first reference.
template <class T>
Ref<T> create();

template <>
CORVANE_EXPORT Ref<ADat> create<ADat>();
template <>
CORVANE_EXPORT Ref<ADatArr> create<ADatArr>();
template <>
CORVANE_EXPORT Ref<ADef> create<ADef>();
template <>
CORVANE_EXPORT Ref<MDat> create<MDat>();
template <>
CORVANE_EXPORT Ref<MDatArr> create<MDatArr>();
template <>
CORVANE_EXPORT Ref<MDef> create<MDef>();

/// The class name ("MDef") that a class name or ProgID ("CorvaneCommon121.MDef") names,
/// compared without regard to case; empty for a name that is neither.
CORVANE_EXPORT std::string_view class_named(std::string_view name_or_prog_id) noexcept;

/// A new object by class name or ProgID (see class_named); Nothing for a name that is neither.
CORVANE_EXPORT Ref<Object> create(std::string_view name);

}  // namespace corvane
