#pragma once
// Who speaks, frame by frame, from one 10 ms frame per microphone at a time:
// each microphone's level against its own floor (the level gate), against the
// bleed the other microphones explain (the crosstalk test), the voice
// detection on the frames that could start a turn, and the segmenter's timing
// rules. It keeps a bounded state (floors, couplings, a pending segment per
// person), so it runs the same on a file of any length or on live input.

#include <cstddef>
#include <memory>
#include <vector>

#include "listen/crosstalk.h"
#include "listen/noise_floor.h"
#include "listen/speech_segments.h"
#include "listen/voice_detector.h"

namespace listen {

/// The analysis: frames of kFrameSamples at kAnalysisRate.
constexpr int kAnalysisRate = kVoiceRate;
constexpr std::size_t kFrameSamples = kVoiceFrameSamples;
constexpr int kFrameMs = 10;

struct TActivityParams {
  double StartDb = 15;     ///< a turn starts this far above the floor
  double KeepDb = 10;      ///< and goes on while this far above it
  double MarginDb = 5;     ///< above the predicted bleed to start
  double KeepMarginDb = 2; ///< above the predicted bleed to go on
  int FloorWindowMs = 3000;
  int OnsetMs = 50;
  int HangoverMs = 150;
  int MinSpeechMs = 200;
  int MinGapMs = 150;
  int PrerollMs = 20;
  double MaxBrightnessDb = 0;  ///< brighter frames (a hiss) start no turn
  bool UseVoice = true;
  TVoiceLikelihood Likelihood = TVoiceLikelihood::Low;
  TCouplingParams Coupling;
};

/// The class of one frame for one person by level alone, before the voice
/// detection: Strong where a turn could start, Weak where one goes on.
/// frame_db is the frame's own level (against the floor), level_db the level
/// over the last two frames (against the bleed the others explain).
TFrameClass ClassifyLevels(double frame_db, double level_db, double floor_db, double bleed_db,
                           const TActivityParams& params);

class TSpeechActivity {
 public:
  TSpeechActivity(std::size_t persons, const TActivityParams& params);
  ~TSpeechActivity();
  // The segmenters write into segments_ through pointers: it stays in place.
  TSpeechActivity(const TSpeechActivity&) = delete;
  TSpeechActivity& operator=(const TSpeechActivity&) = delete;

  /// Takes the next frame of every microphone: frames[p] holds kFrameSamples.
  void Push(const std::vector<const float*>& frames);
  /// Ends the input and closes open turns.
  void Finish();
  /// Each person's finished segments, in frames, in time order.
  const std::vector<std::vector<TSegment>>& Segments() const { return segments_; }

 private:
  std::size_t n_;
  TActivityParams params_;
  std::vector<TNoiseFloor> floors_;
  TCoupling coupling_;
  std::vector<std::unique_ptr<TVoiceDetector>> voices_;
  std::vector<TSpeechSegmenter> segmenters_;
  std::vector<std::vector<TSegment>> segments_;
  std::vector<double> levels_, previous_, previous_power_, gate_, recent_, floor_db_;
  bool first_ = true;
};

}  // namespace listen
