#pragma once
// Who speaks, frame by frame, from one 10 ms frame per microphone at a time:
// each microphone's bands over the speech range against their own floors
// (the level gate), its level against the bleed the other microphones
// explain through the learned couplings (the crosstalk test), the voicing of
// the frames that could start a turn, and the segmenter's timing rules. It
// keeps a bounded state (floors, couplings, a pending segment per person), so
// it runs the same on a file of any length or on live input.

#include <cstddef>
#include <memory>
#include <vector>

#include "listen/band_levels.h"
#include "listen/crosstalk.h"
#include "listen/noise_floor.h"
#include "listen/speech_segments.h"
#include "listen/voicing.h"

namespace listen {

/// The analysis: frames of kFrameSamples at kAnalysisRate.
constexpr int kAnalysisRate = 16000;
constexpr std::size_t kFrameSamples = 160;
constexpr int kFrameMs = 10;

struct TActivityParams {
  double StartDb = 15;      ///< a turn starts where bands stand this far above their floors
  double KeepDb = 10;       ///< and goes on while this far above them
  double MarginDb = 5;      ///< above the predicted bleed to start (at most the attenuation)
  double KeepMarginDb = 2;  ///< above the predicted bleed to go on (at most half of it)
  int FloorWindowMs = 3000;
  int OnsetMs = 40;
  int HangoverMs = 150;
  int MinSpeechMs = 200;
  int MinGapMs = 150;
  int PrerollMs = 40;
  /// The bleed's reverberant tail: a microphone's level is held and falls
  /// 60 dB over this time. Longer than a room's reverberation time: the
  /// tail that others hear is diffuse sound that outlasts the direct one.
  int BleedDecayMs = 700;
  /// A turn keeps at least this share of voiced frames (0: no voicing test).
  double MinVoicedShare = 0.1;
  double VoicedConfidence = 0.8;  ///< a frame is voiced from this confidence on
  /// The speaker's own room after the voice stops (TTailTest): a frame
  /// TailDb under the level's peak of the last TailPeakMs that has fallen
  /// TailFallDb over the last TailFallMs is the room's, not the voice; the
  /// turn does not end on it (0: no test).
  double TailDb = 20;
  int TailPeakMs = 300;
  double TailFallDb = 4;
  int TailFallMs = 40;
  /// Of the bands' excess over their floors, the gate takes the GateBand-th
  /// largest (1 the largest, 8 the most): a voice fills several, a tone
  /// only one.
  std::size_t GateBand = 3;
  /// A soft voice fills fewer bands: a frame whose KeepBand-th largest
  /// excess passes the keep test where the GateBand-th does not is Weak if
  /// it is voiced from VoicedKeepConfidence on (a noise's few loud bands,
  /// a fan's swings, are not). KeepBand at GateBand or more: no such test.
  std::size_t KeepBand = 2;
  double VoicedKeepConfidence = 0.5;
  TBandParams Bands;
  TCouplingParams Coupling;
};

/// The class of one frame for one person by level alone: Strong where a turn
/// could start, Weak where one goes on. above_floor is how far the frame's
/// bands stand over their floors (the gate), above_bleed how far its level
/// stands over the predicted bleed, attenuation the learned attenuation of
/// the bleed that predicts it (the margins are at most it and half of it).
TFrameClass ClassifyLevels(double above_floor, double above_bleed, double attenuation,
                           const TActivityParams& params);

/// Whether a microphone's frame is its own room's reverberant tail: the
/// level lies depth_db under its peak of the last peak_frames and has fallen
/// fall_db over the last fall_frames. A room's tail falls steadily at its
/// decay (60 dB over its reverberation time: 6 dB in 40 ms at 0.4 s) until
/// it meets the floor; a voice's own soft sounds (a fricative, the quiet
/// end of a word) hold their level or come back up, and a loud syllable's
/// fall stays within depth_db of its peak. Without it the tail, 10 dB
/// under the voice on its own microphone, holds every turn's end for the
/// room's decay into it.
class TTailTest {
 public:
  /// fall_frames less than peak_frames; depth_db 0: never a tail.
  TTailTest(std::size_t peak_frames, std::size_t fall_frames, double depth_db, double fall_db);
  /// Takes the next frame's level; true where the frame is the room's tail.
  bool Push(double level_db);

 private:
  std::vector<double> levels_;  // ring of the last peak_frames levels
  std::size_t next_ = 0;
  std::size_t fall_frames_;
  double depth_db_, fall_db_;
};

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
  void Measure(std::size_t p, const double* bands);

  std::size_t n_;
  TActivityParams params_;
  TBandAnalysis analysis_;
  std::size_t bands_;
  std::vector<std::vector<float>> windows_;       // per person: the last FftSize samples
  std::vector<std::vector<double>> smoothed_;     // per person and band: power
  std::vector<std::vector<TNoiseFloor>> floors_;  // per person and band
  std::vector<double> band_a_, band_b_, excess_;
  TCoupling coupling_;
  std::vector<THeldLevel> held_levels_;
  std::vector<TVoicing> voicing_;
  std::vector<TTailTest> tails_;
  std::vector<TSpeechSegmenter> segmenters_;
  std::vector<std::vector<TSegment>> segments_;
  std::vector<double> levels_, gate_, keep_gate_, held_;
  std::vector<std::size_t> heard_frames_;  // per person: frames since digital silence
};

}  // namespace listen
