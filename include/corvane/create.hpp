#pragma once

#include <string_view>

#include "corvane/adat.hpp"
#include "corvane/adatarr.hpp"
#include "corvane/adef.hpp"
#include "corvane/mdat.hpp"
#include "corvane/mdatarr.hpp"
#include "corvane/mdef.hpp"

namespace corvane {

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

/// A new object by class name ("MDef") or ProgID ("CorvaneCommon121.MDef"), compared without
/// regard to case; Nothing for a name that is neither.
CORVANE_EXPORT Ref<Object> create(std::string_view name);

/// Number of the component's objects alive now, in every thread.
CORVANE_EXPORT long live_objects() noexcept;

}  // namespace corvane
