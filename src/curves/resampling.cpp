#include "curves/resampling.hpp"

namespace corvane {

Resampling resampling(Integer controls, Integer ipoints) {
  const Integer raised = detail::raised_ipoints(controls, ipoints);
  const Integer n = detail::segment_samples(controls, raised);
  return {raised, n, static_cast<long>(controls - 1) * n + 1};
}

}  // namespace corvane
