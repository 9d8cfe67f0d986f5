/*
 * Push tracks whether a turn is open and turns frame classes into raw turns; Close passes each to
 * Emit, which holds it as the pending segment while a later turn may still join it. Release tests
 * length and voicing on the joined whole, so pieces too short alone can pass together. Finish must
 * come last, or the pending segment never reaches the sink.
 */
#include "listen/speech_segments.h"

#include <algorithm>
#include <utility>

namespace listen {

TSpeechSegmenter::TSpeechSegmenter(const TSegmentRules& rules, TSink sink)
    : rules_(rules), sink_(std::move(sink)) {}

void TSpeechSegmenter::Push(TFrameClass frame, bool voiced, bool tail) {
  const int64_t t = frame_++;
  if (speaking_) {
    if (frame != TFrameClass::Quiet) {
      last_weak_ = t + 1;
      if (!tail) last_own_ = t + 1;
    }
    voiced_ += voiced;
    // With a hang-over of 3 and frame 9 the last weak one, last_weak_ is 10 and frame 12 closes
    // the turn.
    if (t + 1 - last_weak_ >= rules_.HangoverFrames) Close(last_own_);
    return;
  }
  if (frame == TFrameClass::Quiet)
    rise_ = -1;
  else if (rise_ < 0)
    rise_ = t;
  if (frame != TFrameClass::Strong) {
    strong_run_ = 0;
    return;
  }
  if (strong_run_ == 0) {
    run_start_ = t;
    voiced_ = 0;
  }
  ++strong_run_;
  voiced_ += voiced;
  if (strong_run_ >= std::max(1, rules_.OnsetFrames)) {
    speaking_ = true;
    start_ = std::max<int64_t>(0, std::min(rise_, run_start_ - rules_.PrerollFrames));
    last_weak_ = last_own_ = t + 1;
    strong_run_ = 0;
  }
}

void TSpeechSegmenter::Finish() {
  if (speaking_) Close(last_own_);
  Release();
}

void TSpeechSegmenter::Close(int64_t end) {
  speaking_ = false;
  strong_run_ = 0;
  rise_ = -1;  // a turn closes on a quiet frame
  Emit({start_, end}, voiced_);
  voiced_ = 0;
}

void TSpeechSegmenter::Emit(const TSegment& s, int64_t voiced) {
  // A gap of exactly MinGapFrames keeps the turns apart.
  if (pending_ && s.Start - pending_segment_.End < rules_.MinGapFrames) {
    pending_segment_.End = std::max(pending_segment_.End, s.End);
    pending_voiced_ += voiced;
    return;
  }
  Release();
  pending_ = true;
  pending_segment_ = s;
  pending_voiced_ = voiced;
}

void TSpeechSegmenter::Release() {
  if (!pending_) return;
  pending_ = false;
  const int64_t length = pending_segment_.End - pending_segment_.Start;
  if (length >= rules_.MinSpeechFrames &&
      double(pending_voiced_) >= rules_.MinVoicedShare * double(length))
    sink_(pending_segment_);
}

}  // namespace listen
