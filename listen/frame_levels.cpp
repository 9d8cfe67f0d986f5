#include "listen/frame_levels.h"

#include <algorithm>
#include <cmath>

namespace listen {

double FramePower(const float* samples, std::size_t count) {
  if (count == 0) return 0;
  double power = 0;
  for (std::size_t i = 0; i < count; ++i) power += double(samples[i]) * samples[i];
  return power / double(count);
}

double PowerDb(double power) {
  // 1e-12 is kSilenceDb: below it lies only rounding of silence.
  if (!(power > 1e-12)) return kSilenceDb;
  return std::max(kSilenceDb, 10.0 * std::log10(power));
}

double FrameLevelDb(const float* samples, std::size_t count) {
  return PowerDb(FramePower(samples, count));
}

}  // namespace listen
