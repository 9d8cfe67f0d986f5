#include "listen/crosstalk.h"

#include <algorithm>

#include "listen/frame_levels.h"

namespace listen {

namespace {
constexpr double kBleedAboveFloorDb = 6;
}  // namespace

TCoupling::TCoupling(std::size_t microphones, const TCouplingParams& params)
    : n_(microphones), params_(params), db_(microphones * microphones, params.PriorDb) {
  for (std::size_t i = 0; i < n_; ++i) db_[i * n_ + i] = 0;
}

void TCoupling::Learn(const std::vector<double>& levels, const std::vector<double>& floors) {
  if (n_ < 2) return;
  // The loudest microphone against its runner-up decides whether one is alone.
  std::size_t k = 0;
  for (std::size_t i = 1; i < n_; ++i)
    if (levels[i] > levels[k]) k = i;
  double second = kSilenceDb;
  for (std::size_t i = 0; i < n_; ++i)
    if (i != k) second = std::max(second, levels[i]);
  if (levels[k] - floors[k] < params_.LearnAboveFloorDb) return;
  if (levels[k] - second < params_.LearnLeadDb) return;
  for (std::size_t i = 0; i < n_; ++i) {
    if (i == k) continue;
    // Where the bleed hardly rises above i's floor, the floor and not the
    // bleed makes the difference.
    if (levels[i] - floors[i] < kBleedAboveFloorDb) continue;
    double& c = db_[k * n_ + i];
    const double diff = levels[i] - levels[k];
    if (diff > c)
      c += params_.StepDb * params_.Quantile;
    else
      c -= params_.StepDb * (1 - params_.Quantile);
    c = std::min(c, 0.0);
  }
}

double PredictedBleedDb(const std::vector<double>& recent, const TCoupling& coupling,
                        std::size_t i) {
  double bleed = kSilenceDb;
  for (std::size_t k = 0; k < recent.size(); ++k)
    if (k != i) bleed = std::max(bleed, recent[k] + coupling.Db(k, i));
  return bleed;
}

}  // namespace listen
