#pragma once
// Who owns a sound. Every microphone hears the others' speakers too, some dB
// lower and a few milliseconds later, and each microphone has its own gain.
// For each pair of microphones i and k the difference of their levels
// L_i - L_k takes two values: g_i - g_k + a when i's person speaks and
// g_i - g_k - a when k's does (g the gains, a the bleed's attenuation).
// Both are learned, each from the frames where one of the two clearly
// speaks, told apart by how far each microphone stands above its own floor:
// that is independent of the gains, so a hot microphone beside a quiet one
// does not take the quiet one's speech for its own, and a quiet person's
// microphone is not taken for a loud one's bleed. The bleed microphone i
// should hear from k is k's level held over the room's decay plus the
// coupling learned from the same frames (a high quantile of L_i - held L_k:
// a reverberant tail swings above its median); a microphone owns its sound
// when its level stands above the largest such bleed by a margin.
// Two people at once both own their sound: each one's microphone carries
// more than the other's bleed explains.

#include <cstddef>
#include <vector>

namespace listen {

struct TCouplingParams {
  double PriorDb = 9;             ///< the attenuation a assumed before any is learned
  double LearnAboveFloorDb = 20;  ///< a source frame is this far above its floor
  double LearnLeadDb = 6;         ///< and this much further above it than any other
  double Quantile = 0.5;          ///< of the level differences, the one tracked
  double BleedQuantile = 0.8;     ///< of the bleed over the held level, the one tracked
  double StepDb = 0.25;           ///< the tracker's move per frame, once settled
  double MinAttenuationDb = 2;    ///< the least attenuation a believed
};

/// The learned couplings of n microphones, in dB, each pair's two level
/// differences kept as running quantiles (the median unless told). A
/// quantile, not a mean: frames where both speak are outliers.
class TCoupling {
 public:
  TCoupling(std::size_t microphones, const TCouplingParams& params);

  /// Learns from one frame: each microphone's level, its level held over
  /// the room's decay (THeldLevel) and how far it stands above its own
  /// floor (one of each per microphone).
  void Learn(const std::vector<double>& levels, const std::vector<double>& held,
             const std::vector<double>& above_floor);
  /// dB of microphone from's sound that reaches microphone to, relative to
  /// from's level: the gain difference less the attenuation; above 0 dB
  /// where to is the hotter microphone.
  double Db(std::size_t from, std::size_t to) const { return db_[from * n_ + to]; }
  /// The attenuation a of the pair's bleed, in dB.
  double AttenuationDb(std::size_t i, std::size_t k) const { return att_[i * n_ + k]; }

 private:
  struct TTracker {
    double Value = 0;
    int Count = 0;
  };
  void Track(TTracker& t, double x, double quantile) const;
  void Derive(std::size_t i, std::size_t k);

  std::size_t n_;
  TCouplingParams params_;
  // speaks_[i * n + k]: L_i - L_k over the frames where i speaks;
  // bleed_[i * n + k]: L_k - held L_i over the same frames.
  std::vector<TTracker> speaks_, bleed_;
  std::vector<double> db_, att_;
};

/// The level microphone i would have from the others' sound alone: the
/// largest of held level of k + coupling k->i over k != i. held is each
/// microphone's level held over the room's decay (THeldLevel).
double PredictedBleedDb(const std::vector<double>& held, const TCoupling& coupling, std::size_t i);

/// A level held as a maximum that falls at most decay_db per frame: what a
/// microphone's sound still leaves in the room after it stops, the
/// reverberant tail the other microphones go on hearing.
class THeldLevel {
 public:
  explicit THeldLevel(double decay_db) : decay_db_(decay_db) {}
  double Update(double level_db) {
    held_ = level_db > held_ - decay_db_ ? level_db : held_ - decay_db_;
    return held_;
  }

 private:
  double decay_db_;
  double held_ = -1e9;
};

}  // namespace listen
