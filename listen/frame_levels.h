#pragma once
// The loudness of one analysis frame, the quantity every later decision of the
// listening layer compares: against the microphone's own floor, and against
// what the other microphones' bleed explains.

#include <cstddef>

namespace listen {

/// The level of digital silence; every level is at least this.
constexpr double kSilenceDb = -120.0;

/// Mean power of the samples (full scale is 1).
double FramePower(const float* samples, std::size_t count);
/// A power in dB, kSilenceDb at most 1e-12 (or not a number).
double PowerDb(double power);

/// Mean power of the samples in dB relative to a full-scale square wave
/// (a full-scale sine is -3 dB); kSilenceDb for no samples or all zeros.
double FrameLevelDb(const float* samples, std::size_t count);

}  // namespace listen
