#include "listen/speech_activity.h"

#include <algorithm>

#include "listen/frame_levels.h"

namespace listen {

namespace {

int Frames(int ms) { return std::max(0, (ms + kFrameMs - 1) / kFrameMs); }

constexpr std::size_t kFloorPartFrames = 25;

}  // namespace

TFrameClass ClassifyLevels(double frame_db, double level_db, double floor_db, double bleed_db,
                           const TActivityParams& params) {
  const double above_floor = frame_db - floor_db;
  const double above_bleed = level_db - bleed_db;
  if (above_floor >= params.StartDb && above_bleed >= params.MarginDb) return TFrameClass::Strong;
  if (above_floor >= params.KeepDb && above_bleed >= params.KeepMarginDb) return TFrameClass::Weak;
  return TFrameClass::Quiet;
}

TSpeechActivity::TSpeechActivity(std::size_t persons, const TActivityParams& params)
    : n_(persons),
      params_(params),
      coupling_(persons, params.Coupling),
      segments_(persons),
      levels_(persons),
      previous_(persons, kSilenceDb),
      previous_power_(persons, 0.0),
      gate_(persons),
      recent_(persons),
      floor_db_(persons) {
  TSegmentRules rules;
  rules.OnsetFrames = std::max(1, Frames(params.OnsetMs));
  rules.HangoverFrames = std::max(1, Frames(params.HangoverMs));
  rules.MinSpeechFrames = Frames(params.MinSpeechMs);
  rules.MinGapFrames = Frames(params.MinGapMs);
  rules.PrerollFrames = Frames(params.PrerollMs);
  const std::size_t window = static_cast<std::size_t>(Frames(params.FloorWindowMs));
  for (std::size_t p = 0; p < n_; ++p) {
    floors_.emplace_back(window, kFloorPartFrames);
    if (params.UseVoice) voices_.push_back(std::make_unique<TVoiceDetector>(params.Likelihood));
    auto* out = &segments_[p];
    segmenters_.emplace_back(rules, [out](const TSegment& s) { out->push_back(s); });
  }
}

TSpeechActivity::~TSpeechActivity() = default;

void TSpeechActivity::Push(const std::vector<const float*>& frames) {
  for (std::size_t p = 0; p < n_; ++p) {
    const double power = FramePower(frames[p], kFrameSamples);
    gate_[p] = PowerDb(power);
    // Against the bleed, levels over the last two frames: the bleed arrives a
    // few milliseconds late, and a syllable's edge would swing a one-frame
    // comparison. The gate keeps the one frame, so a click stays short.
    levels_[p] = PowerDb(first_ ? power : (power + previous_power_[p]) / 2);
    previous_power_[p] = power;
    floor_db_[p] = floors_[p].Update(levels_[p]);
    recent_[p] = first_ ? levels_[p] : std::max(levels_[p], previous_[p]);
  }
  first_ = false;
  coupling_.Learn(levels_, floor_db_);
  for (std::size_t p = 0; p < n_; ++p) {
    const double bleed = PredictedBleedDb(recent_, coupling_, p);
    TFrameClass c = ClassifyLevels(gate_[p], levels_[p], floor_db_[p], bleed, params_);
    // Only a frame that could start a turn asks whether it sounds like a
    // voice: not a hiss (paper, a rustle) and not what the voice detection
    // calls no voice. Asking costs the most of the analysis.
    if (c == TFrameClass::Strong && !segmenters_[p].Speaking() &&
        (BrightnessDb(frames[p], kFrameSamples) > params_.MaxBrightnessDb ||
         (params_.UseVoice && !voices_[p]->HasVoice(frames[p]))))
      c = TFrameClass::Weak;
    segmenters_[p].Push(c);
  }
  std::swap(previous_, levels_);
}

void TSpeechActivity::Finish() {
  for (auto& s : segmenters_) s.Finish();
}

}  // namespace listen
