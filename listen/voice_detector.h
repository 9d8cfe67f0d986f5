#pragma once
// Whether a frame sounds like a voice, as the WebRTC audio processing
// library's voice detection tells it: a maintained detector that tells speech
// from coughs, clicks, paper and keyboard noise better than a level can. Owns
// one audio processing module with only its voice detection switched on.

#include <cstddef>
#include <memory>

namespace webrtc {
class AudioFrame;
class AudioProcessing;
}  // namespace webrtc

namespace listen {

/// The rate and frame the voice detection works at: 10 ms at 16 kHz.
constexpr int kVoiceRate = 16000;
constexpr std::size_t kVoiceFrameSamples = 160;

/// How readily a frame is called voice: VeryLow calls the fewest frames voice
/// (the fewest noises let through), High the most (the least speech lost).
enum class TVoiceLikelihood { VeryLow, Low, Moderate, High };

/// One microphone's voice detection; it keeps state from frame to frame.
/// Throws TError when the library refuses its set-up or a frame.
class TVoiceDetector {
 public:
  explicit TVoiceDetector(TVoiceLikelihood likelihood);
  ~TVoiceDetector();
  TVoiceDetector(const TVoiceDetector&) = delete;
  TVoiceDetector& operator=(const TVoiceDetector&) = delete;

  /// frame: kVoiceFrameSamples samples at kVoiceRate, -1 to 1.
  bool HasVoice(const float* frame);

 private:
  struct TDeleteModule {
    void operator()(webrtc::AudioProcessing* p) const;
  };
  std::unique_ptr<webrtc::AudioProcessing, TDeleteModule> module_;
  std::unique_ptr<webrtc::AudioFrame> frame_;
};

}  // namespace listen
