#pragma once

#include <guiddef.h>

#include "class_table.hpp"

namespace corvane::com {

/// A class-table identifier as a Windows GUID.
inline GUID to_guid(const Guid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[static_cast<std::size_t>(i)];
  return out;
}

}  // namespace corvane::com
