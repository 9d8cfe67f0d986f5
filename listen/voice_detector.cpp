/*
 * Wraps one WebRTC module that answers, frame by frame, whether there is voice. The constructor
 * sets the module up; HasVoice then converts each float frame to 16 bits in the reused frame_,
 * runs it through the module and reads the answer. Library statuses go through Check, which turns
 * a refusal into a TError.
 */
#include "listen/voice_detector.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "events/error.h"

namespace listen {

namespace {

webrtc::VoiceDetection::Likelihood LibraryLikelihood(TVoiceLikelihood likelihood) {
  switch (likelihood) {
    case TVoiceLikelihood::VeryLow:
      return webrtc::VoiceDetection::kVeryLowLikelihood;
    case TVoiceLikelihood::Low:
      return webrtc::VoiceDetection::kLowLikelihood;
    case TVoiceLikelihood::Moderate:
      return webrtc::VoiceDetection::kModerateLikelihood;
    case TVoiceLikelihood::High:
      // High leaves the switch for the return below it, so the function ends in a return on every
      // path.
      break;
  }
  return webrtc::VoiceDetection::kHighLikelihood;
}

void Check(int status, const char* what) {
  if (status != webrtc::AudioProcessing::kNoError)
    throw TError(std::string("The voice detection refused ") + what + " (status " +
                 std::to_string(status) + ")!");
}

}  // namespace

// Defined here because the header only declares the library's class, and deleting needs its full
// type.
void TVoiceDetector::TDeleteModule::operator()(webrtc::AudioProcessing* p) const { delete p; }

TVoiceDetector::TVoiceDetector(TVoiceLikelihood likelihood)
    : module_(webrtc::AudioProcessing::Create()), frame_(std::make_unique<webrtc::AudioFrame>()) {
  if (!module_) throw TError("The voice detection could not be set up!");
  Check(module_->Initialize(kVoiceRate, kVoiceRate, kVoiceRate,
                            webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                            webrtc::AudioProcessing::kMono),
        "its rate");
  webrtc::VoiceDetection* vad = module_->voice_detection();
  Check(vad->Enable(true), "to be switched on");
  Check(vad->set_likelihood(LibraryLikelihood(likelihood)), "its likelihood");
  Check(vad->set_frame_size_ms(10), "its frame size");
  frame_->sample_rate_hz_ = kVoiceRate;
  frame_->num_channels_ = 1;
  frame_->samples_per_channel_ = kVoiceFrameSamples;
}

TVoiceDetector::~TVoiceDetector() = default;

bool TVoiceDetector::HasVoice(const float* frame) {
  for (std::size_t i = 0; i < kVoiceFrameSamples; ++i) {
    // A NaN or infinity becomes 0 and the rest is clamped, so the rounded value fits 16 bits: 1.5
    // gives 32767 and -1 gives -32767.
    const float x = std::isfinite(frame[i]) ? std::clamp(frame[i], -1.0f, 1.0f) : 0.0f;
    frame_->data_[i] = static_cast<int16_t>(std::lrint(x * 32767.0f));
  }
  // The module may change the frame's fields; they are set anew each time.
  frame_->sample_rate_hz_ = kVoiceRate;
  frame_->num_channels_ = 1;
  frame_->samples_per_channel_ = kVoiceFrameSamples;
  Check(module_->ProcessStream(frame_.get()), "a frame");
  // The answer is about the frame just processed, so ProcessStream has to come first.
  return module_->voice_detection()->stream_has_voice();
}

}  // namespace listen
