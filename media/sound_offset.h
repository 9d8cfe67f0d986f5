#pragma once
// Where one recording's sound sits in another's: a camera's own microphone
// (the whole room, reverberant, noisier) against the reference (the mix of
// the persons' microphones). Pure functions of sample arrays at kAlignRate.
//
// First the energy envelopes (1 ms bins, log-compressed, slow level changes
// removed) are cross-correlated with an FFT over the whole search range;
// then the waveforms are cross-correlated with phase transform weighting
// (which keeps the direct sound's arrival and flattens the room's colour)
// over 2 s pieces, within a few tens of ms of the envelopes' answer.

#include <cstddef>
#include <vector>

namespace media {

/// The sample rate FindSoundOffset expects both signals in.
constexpr int kAlignRate = 8000;
/// Below this confidence the best place is no better than chance.
constexpr double kClearMatch = 1.5;

struct TSoundOffset {
  /// The reference's time at the camera's first sample, in ms: a camera that
  /// started 2 s after the microphones has +2000, one started before them a
  /// negative offset.
  double OffsetMs = 0;
  /// The envelopes' correlation at the best place over the best elsewhere
  /// (farther than a quarter second from it); 0 where nothing correlates.
  double Confidence = 0;
};

/// Searches offsets from -max_offset_ms to +max_offset_ms. The memory and
/// time it takes grow with the signals' lengths: callers pass the first
/// minutes, not hours.
TSoundOffset FindSoundOffset(const std::vector<float>& reference, const std::vector<float>& camera,
                             double max_offset_ms);

/// The same search within half_range_ms of centre_ms (the centre rounded to
/// the envelopes' bin, 1 ms up to ranges of 32 s): one window of a long
/// recording placed near where it was expected. The confidence compares
/// places within the range only, so a range under a quarter second each
/// side has nothing to compare (the confidence is then 10 x kClearMatch).
TSoundOffset FindSoundOffsetNear(const std::vector<float>& reference,
                                 const std::vector<float>& camera, double centre_ms,
                                 double half_range_ms);

}  // namespace media
