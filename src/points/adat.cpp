/*
 * Builds ADat points, whose memory comes from Point's recycling operator new.
 */
#include "corvane/adat.hpp"

#include "corvane/create.hpp"
#include "points/adat_object.hpp"

namespace corvane {

template <>
Ref<ADat> create<ADat>() {
  return Ref<ADat>::adopt(new detail::ADatObject);
}

}  // namespace corvane
