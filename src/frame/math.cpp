// The correctly rounded elementary functions of corvane/math.hpp, from the core's own.

#include "corvane/math.hpp"

#include "frame/trig.hpp"

namespace corvane::math {

double sin(double x) noexcept { return detail::sin_rn(x); }
double cos(double x) noexcept { return detail::cos_rn(x); }
void sincos(double x, double& sine, double& cosine) noexcept {
  detail::sin_cos_rn(x, sine, cosine);
}
double tan(double x) noexcept { return detail::tan_rn(x); }
double atan(double x) noexcept { return detail::atan_rn(x); }
double atan2(double y, double x) noexcept { return detail::atan2_rn(y, x); }
double hypot(double x, double y) noexcept { return detail::hypot_rn(x, y); }
double hypot(double x, double y, double z) noexcept { return detail::hypot3_rn(x, y, z); }
double expm1(double x) noexcept { return detail::expm1_rn(x); }
double pow_three_halves(double x) noexcept { return detail::pow_three_halves_rn(x); }

}  // namespace corvane::math
