#pragma once
// Whether a frame is voiced: the vocal folds' periodic sound, which speech
// has in its vowels and coughs, paper, keyboard and most rustles lack. A
// turn whose frames are almost never voiced is a noise, not speech. Told by
// aubio's YIN pitch detector ("yinfast"): its confidence is one minus the
// least normalised difference of the signal with itself one period later.

#include <cstddef>
#include <vector>

#include "listen/aubio_handles.h"

namespace listen {

/// One microphone's voicing. Keeps the last window of samples itself: feed
/// it every frame (Push, cheap), ask only where it decides (Confidence).
/// Throws TError when aubio refuses its set-up.
class TVoicing {
 public:
  /// frame: samples per Push at rate; the detector works at rate / 2 over
  /// window_ms (two periods of the lowest voice it finds).
  TVoicing(std::size_t frame, int rate, int window_ms = 32);

  /// Takes the next frame of samples.
  void Push(const float* frame);
  /// 0 to 1: how periodic the last window is, with a pitch from 60 to 500 Hz
  /// (0 outside that range or for silence).
  double Confidence();

 private:
  std::size_t frame_;
  int rate_;                 // the detector's
  std::vector<float> ring_;  // the last window at half rate, oldest first
  TAubioPitch yin_;
  TAubioVector in_, out_;
};

}  // namespace listen
