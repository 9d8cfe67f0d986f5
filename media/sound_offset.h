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

/// FindSoundOffsetNear's first stage only: the envelopes' answer, to within
/// their bin (1 ms up to ranges of 32 s), for callers that place the
/// waveforms themselves (CorrelatePieces).
TSoundOffset FindEnvelopeOffsetNear(const std::vector<float>& reference,
                                    const std::vector<float>& camera, double centre_ms,
                                    double half_range_ms);

/// One piece of a camera signal against the reference near a lag: the
/// phase-transform correlation at each lag of the range and the two
/// signals' mean energies over the piece from 300 Hz up (the reference's
/// over the piece and the range).
struct TPieceCorrelation {
  double ReferenceEnergy = 0;
  double CameraEnergy = 0;
  /// Lags centre - half .. centre + half samples; empty where either
  /// signal is silent.
  std::vector<float> Correlation;
};

/// The camera cut into pieces of fft - 2 * half - 1 samples from its first
/// one (the last may be shorter), each correlated with the reference near
/// centre_samples (the reference's sample at the camera's first one) by
/// the phase transform, as FindSoundOffset's waveform stage does over the
/// whole signal. Who speaks changes from piece to piece, and with it
/// where the peak lies (the others' microphones hear a speaker late):
/// callers weigh pieces by the two energies. fft is a power of two above
/// 2 * half + 1.
std::vector<TPieceCorrelation> CorrelatePieces(const std::vector<float>& reference,
                                               const std::vector<float>& camera,
                                               long centre_samples, int half, int fft);

}  // namespace media
