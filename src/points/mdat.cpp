/*
 * Builds MDat points, whose memory comes from Point's recycling operator new.
 */
#include "corvane/mdat.hpp"

#include "corvane/create.hpp"
#include "points/mdat_object.hpp"

namespace corvane {

template <>
Ref<MDat> create<MDat>() {
  return Ref<MDat>::adopt(new detail::MDatObject);
}

}  // namespace corvane
