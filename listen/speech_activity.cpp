#include "listen/speech_activity.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "listen/frame_levels.h"

namespace listen {

namespace {

int Frames(int ms) { return std::max(0, (ms + kFrameMs - 1) / kFrameMs); }

constexpr std::size_t kFloorPartFrames = 25;
// Band powers are smoothed over about three frames before they meet their
// floors: a band of a few FFT bins swings 10 dB from frame to frame in
// steady noise, and its minimum would lie far below its mean.
constexpr double kSmoothing = 0.6;
// Frames after digital silence until a microphone's window (two frames) and
// its smoothing (within 1 dB after four more) hold sound only.
constexpr std::size_t kSettleFrames = 6;

}  // namespace

TFrameClass ClassifyLevels(double above_floor, double above_bleed, double attenuation,
                           const TActivityParams& params) {
  const double start_margin = std::min(params.MarginDb, attenuation);
  const double keep_margin = std::min(params.KeepMarginDb, attenuation / 2);
  if (above_floor >= params.StartDb && above_bleed >= start_margin) return TFrameClass::Strong;
  if (above_floor >= params.KeepDb && above_bleed >= keep_margin) return TFrameClass::Weak;
  return TFrameClass::Quiet;
}

TTailTest::TTailTest(std::size_t peak_frames, std::size_t fall_frames, double depth_db,
                     double fall_db)
    : levels_(std::max<std::size_t>(peak_frames, fall_frames + 1), kSilenceDb),
      fall_frames_(fall_frames),
      depth_db_(depth_db),
      fall_db_(fall_db) {}

bool TTailTest::Push(double level_db) {
  const std::size_t n = levels_.size();
  levels_[next_] = level_db;
  const double before = levels_[(next_ + n - fall_frames_) % n];
  next_ = (next_ + 1) % n;
  if (depth_db_ <= 0 || level_db > before - fall_db_) return false;
  const double peak = *std::max_element(levels_.begin(), levels_.end());
  return level_db < peak - depth_db_;
}

TSpeechActivity::TSpeechActivity(std::size_t persons, const TActivityParams& params)
    : n_(persons),
      params_(params),
      analysis_(params.Bands),
      bands_(analysis_.Bands()),
      windows_(persons, std::vector<float>(std::size_t(params.Bands.FftSize), 0.0f)),
      smoothed_(persons, std::vector<double>(bands_, 0.0)),
      floors_(persons),
      band_a_(bands_),
      band_b_(bands_),
      excess_(bands_),
      coupling_(persons, params.Coupling),
      segments_(persons),
      levels_(persons),
      gate_(persons),
      keep_gate_(persons),
      held_(persons),
      heard_frames_(persons, 0) {
  TSegmentRules rules;
  rules.OnsetFrames = std::max(1, Frames(params.OnsetMs));
  rules.HangoverFrames = std::max(1, Frames(params.HangoverMs));
  rules.MinSpeechFrames = Frames(params.MinSpeechMs);
  rules.MinGapFrames = Frames(params.MinGapMs);
  rules.PrerollFrames = Frames(params.PrerollMs);
  rules.MinVoicedShare = params.MinVoicedShare;
  const std::size_t window = static_cast<std::size_t>(Frames(params.FloorWindowMs));
  const double decay = 60.0 * kFrameMs / std::max(1, params.BleedDecayMs);
  for (std::size_t p = 0; p < n_; ++p) {
    for (std::size_t b = 0; b < bands_; ++b) floors_[p].emplace_back(window, kFloorPartFrames);
    held_levels_.emplace_back(decay);
    tails_.emplace_back(std::size_t(Frames(params.TailPeakMs)),
                        std::size_t(std::max(1, Frames(params.TailFallMs))), params.TailDb,
                        params.TailFallDb);
    voicing_.emplace_back(kFrameSamples, kAnalysisRate);
    auto* out = &segments_[p];
    segmenters_.emplace_back(rules, [out](const TSegment& s) { out->push_back(s); });
  }
}

TSpeechActivity::~TSpeechActivity() = default;

void TSpeechActivity::Measure(std::size_t p, const double* bands) {
  double raw = 0;
  for (std::size_t b = 0; b < bands_; ++b) raw += bands[b];
  // Digital silence (a file not yet begun or ended) is no floor: the room's
  // noise that follows would stand far above it for a whole window.
  const bool silence = !(raw > 1e-13);
  // The frames after digital silence (a file's first ones on the time line,
  // or after a dropout) hold part of the silence in their window and in the
  // smoothing: their power lies below the room's, and a floor taken from
  // them would let the room's own noise pass the gate for a whole window.
  // Until the window and the smoothing are full, and while no floor is
  // known, the microphone is not heard.
  std::size_t& heard = heard_frames_[p];
  heard = silence ? 0 : heard + 1;
  const bool settled = heard > kSettleFrames;
  double power = 0;
  for (std::size_t b = 0; b < bands_; ++b) {
    double& s = smoothed_[p][b];
    s = kSmoothing * s + (1 - kSmoothing) * bands[b];
    power += s;
    // Minimum statistics work on powers as on dB: the minimum is the same.
    const double floor = settled ? floors_[p][b].Update(s) : floors_[p][b].Floor();
    // Against the floor the smoothed power or the frame's own, whichever is
    // less: the smoothing holds a word's end for frames after it.
    excess_[b] = settled && floor > 0 ? std::min(s, bands[b]) / std::max(floor, 1e-14) : 0;
  }
  levels_[p] = PowerDb(power);
  // The k-th largest excess: a few passes keep the k largest so far, cheaper
  // than a selection over all bands for the few k a voice needs.
  auto rank = [&](std::size_t k) {
    return std::min<std::size_t>({bands_, std::max<std::size_t>(1, k), 8});
  };
  const std::size_t gate_rank = rank(params_.GateBand), keep_rank = rank(params_.KeepBand);
  const std::size_t kept = std::max(gate_rank, keep_rank);
  double top[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t b = 0; b < bands_; ++b) {
    double x = excess_[b];
    for (std::size_t t = 0; t < kept && x > 0; ++t)
      if (x > top[t]) std::swap(x, top[t]);
  }
  gate_[p] = 10.0 * std::log10(std::max(top[gate_rank - 1], 1e-12));
  keep_gate_[p] = 10.0 * std::log10(std::max(top[keep_rank - 1], 1e-12));
}

void TSpeechActivity::Push(const std::vector<const float*>& frames) {
  const std::size_t keep = windows_.empty() ? 0 : windows_[0].size() - kFrameSamples;
  for (std::size_t p = 0; p < n_; ++p) {
    auto& w = windows_[p];
    std::move(w.begin() + std::ptrdiff_t(kFrameSamples), w.end(), w.begin());
    std::copy(frames[p], frames[p] + kFrameSamples, w.begin() + std::ptrdiff_t(keep));
    voicing_[p].Push(frames[p]);
  }
  // Two microphones share one transform.
  for (std::size_t p = 0; p < n_; p += 2) {
    const bool pair = p + 1 < n_;
    analysis_.Levels(windows_[p].data(), pair ? windows_[p + 1].data() : nullptr, band_a_.data(),
                     band_b_.data());
    Measure(p, band_a_.data());
    if (pair) Measure(p + 1, band_b_.data());
  }
  for (std::size_t p = 0; p < n_; ++p) held_[p] = held_levels_[p].Update(levels_[p]);
  coupling_.Learn(levels_, held_, gate_);
  for (std::size_t p = 0; p < n_; ++p) {
    double bleed = kSilenceDb, attenuation = params_.Coupling.PriorDb;
    for (std::size_t k = 0; k < n_; ++k) {
      if (k == p) continue;
      const double b = held_[k] + coupling_.Db(k, p);
      if (b > bleed) {
        bleed = b;
        attenuation = coupling_.AttenuationDb(k, p);
      }
    }
    TFrameClass c = ClassifyLevels(gate_[p], levels_[p] - bleed, attenuation, params_);
    // A soft voice's few strong bands (its harmonics) keep a turn where the
    // gate's band has sunk under the keep test, if the frame is voiced: a
    // quiet person's syllables would otherwise end early and start late,
    // and their pauses grow past the shortest gap. Asked of few frames.
    if (c == TFrameClass::Quiet &&
        ClassifyLevels(keep_gate_[p], levels_[p] - bleed, attenuation, params_) !=
            TFrameClass::Quiet &&
        voicing_[p].Confidence() >= params_.VoicedKeepConfidence)
      c = TFrameClass::Weak;
    bool voiced = false;
    // Only a frame that could start a turn or carries one on strongly asks
    // whether it is voiced: the test costs the most of the analysis.
    if (c == TFrameClass::Strong && params_.MinVoicedShare > 0)
      voiced = voicing_[p].Confidence() >= params_.VoicedConfidence;
    segmenters_[p].Push(c, voiced, tails_[p].Push(levels_[p]));
  }
}

void TSpeechActivity::Finish() {
  for (auto& s : segmenters_) s.Finish();
}

}  // namespace listen
