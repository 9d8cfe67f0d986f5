#include "listen/crosstalk.h"

#include <algorithm>

#include "listen/frame_levels.h"

namespace listen {

namespace {
// Where the bleed hardly rises above a microphone's floor, the floor and not
// the bleed makes the difference of levels.
constexpr double kBleedAboveFloorDb = 6;
// A tracker moves in larger steps over its first frames, to settle within a
// second of speech from wherever it starts.
constexpr int kSettleFrames = 60;
constexpr double kSettleStepDb = 1.0;
}  // namespace

TCoupling::TCoupling(std::size_t microphones, const TCouplingParams& params)
    : n_(microphones),
      params_(params),
      speaks_(microphones * microphones),
      bleed_(microphones * microphones),
      db_(microphones * microphones, -params.PriorDb),
      att_(microphones * microphones, params.PriorDb) {
  for (std::size_t i = 0; i < n_; ++i) {
    db_[i * n_ + i] = 0;
    att_[i * n_ + i] = 0;
  }
}

void TCoupling::Track(TTracker& t, double x, double quantile) const {
  if (t.Count == 0) {
    t.Value = x;
  } else {
    const double step = t.Count < kSettleFrames ? kSettleStepDb : params_.StepDb;
    if (x > t.Value)
      t.Value += step * quantile;
    else
      t.Value -= step * (1 - quantile);
  }
  ++t.Count;
}

void TCoupling::Derive(std::size_t i, std::size_t k) {
  const TTracker& up = speaks_[i * n_ + k];  // L_i - L_k while i speaks
  const TTracker& dn = speaks_[k * n_ + i];  // L_k - L_i while k speaks
  double gain, att;                          // g_i - g_k, and a
  if (up.Count > 0 && dn.Count > 0) {
    gain = (up.Value - dn.Value) / 2;
    att = std::max(params_.MinAttenuationDb, (up.Value + dn.Value) / 2);
  } else if (up.Count > 0) {
    gain = up.Value - params_.PriorDb;
    att = params_.PriorDb;
  } else if (dn.Count > 0) {
    gain = params_.PriorDb - dn.Value;
    att = params_.PriorDb;
  } else {
    return;
  }
  // k's sound on i: L_i = L_k + g_i - g_k - a, unless learned as it is.
  const TTracker& k_on_i = bleed_[k * n_ + i];
  const TTracker& i_on_k = bleed_[i * n_ + k];
  db_[k * n_ + i] = k_on_i.Count > 0 ? k_on_i.Value : gain - att;
  db_[i * n_ + k] = i_on_k.Count > 0 ? i_on_k.Value : -gain - att;
  att_[i * n_ + k] = att_[k * n_ + i] = att;
}

void TCoupling::Learn(const std::vector<double>& levels, const std::vector<double>& held,
                      const std::vector<double>& above_floor) {
  if (n_ < 2) return;
  // The microphone that stands furthest above its floor, against the
  // runner-up, decides whether one person clearly speaks.
  std::size_t s = 0;
  for (std::size_t i = 1; i < n_; ++i)
    if (above_floor[i] > above_floor[s]) s = i;
  double second = -1e9;
  for (std::size_t i = 0; i < n_; ++i)
    if (i != s) second = std::max(second, above_floor[i]);
  if (above_floor[s] < params_.LearnAboveFloorDb) return;
  if (above_floor[s] - second < params_.LearnLeadDb) return;
  for (std::size_t k = 0; k < n_; ++k) {
    if (k == s || above_floor[k] < kBleedAboveFloorDb) continue;
    Track(speaks_[s * n_ + k], levels[s] - levels[k], params_.Quantile);
    Track(bleed_[s * n_ + k], levels[k] - held[s], params_.BleedQuantile);
    Derive(std::min(s, k), std::max(s, k));
  }
}

double PredictedBleedDb(const std::vector<double>& held, const TCoupling& coupling, std::size_t i) {
  double bleed = kSilenceDb;
  for (std::size_t k = 0; k < held.size(); ++k)
    if (k != i) bleed = std::max(bleed, held[k] + coupling.Db(k, i));
  return bleed;
}

}  // namespace listen
