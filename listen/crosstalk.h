#pragma once
// Who owns a sound. Every microphone hears the others' speakers too, some dB
// lower and a few milliseconds later. A person speaks only where their own
// microphone carries more than the bleed explains: the coupling of each pair
// of microphones (how many dB of k's sound reach i) is learned from frames
// where one microphone alone is loud, the bleed a microphone should hear is
// the largest of the others' levels plus their coupling to it, and the
// microphone owns its sound when its level stands that far above it by a
// margin. Two people at once both own their sound: each one's microphone
// carries more than the other's bleed.

#include <cstddef>
#include <vector>

namespace listen {

struct TCouplingParams {
  double PriorDb = -6;         ///< coupling assumed before any is learned
  double LearnAboveFloorDb = 20;  ///< a source frame is this far above its floor
  double LearnLeadDb = 3;      ///< and this far above every other microphone
  double Quantile = 0.5;       ///< of the level differences, the one tracked
  double StepDb = 0.5;         ///< the tracker's largest move per frame
};

/// The learned couplings of n microphones, in dB, kept as a running quantile
/// (the median unless told) of level_i - level_k over frames where k alone is
/// loud and i hears more than its floor. A quantile, not a mean: the frames
/// where i speaks too only raise the difference, and they are outliers.
class TCoupling {
 public:
  TCoupling(std::size_t microphones, const TCouplingParams& params);

  /// Learns from one frame's levels and floors (one of each per microphone).
  void Learn(const std::vector<double>& levels, const std::vector<double>& floors);
  /// dB of microphone from's sound that reaches microphone to.
  double Db(std::size_t from, std::size_t to) const { return db_[from * n_ + to]; }

 private:
  std::size_t n_;
  TCouplingParams params_;
  std::vector<double> db_;
};

/// The level microphone i would have from the others' sound alone: the
/// largest of (recent level of k) + coupling k->i over k != i. recent holds
/// each microphone's level over the last frames the bleed's delay can span
/// (the larger of this and the previous frame's level).
double PredictedBleedDb(const std::vector<double>& recent, const TCoupling& coupling,
                        std::size_t i);

}  // namespace listen
