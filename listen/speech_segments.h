#pragma once
// From frame decisions to stretches of speech, for one person. A turn starts
// after onset frames in a row that are "strong" (clearly the person's own voice) and
// goes on while frames are at least "weak" (still the person's sound, the
// quieter ends of words); it ends after a hang-over without one. It begins
// where the voice rose: at the first of the weak frames just before the
// strong ones (at least the preroll before them), as it ends at the last
// weak frame, so a pause measures alike from both sides however loud the
// voice. Gaps shorter
// than the shortest gap are bridged, and speech shorter than the shortest
// speech is dropped, so a click or a breath makes no turn; so is speech with
// too few voiced frames, so a cough, paper or a keyboard makes none either.
// A frame may be marked as the room's tail (the speaker's own reverberation
// after the voice stopped): it keeps the turn open like any weak frame, since
// the voice may come back within the hang-over, but a turn that closes ends
// before the tail, at the last frame that was not one.
// The segmenter holds one pending segment, never the whole timeline.

#include <cstdint>
#include <functional>
#include <vector>

namespace listen {

/// A stretch of speech in frames: [Start, End).
struct TSegment {
  int64_t Start;
  int64_t End;
  bool operator==(const TSegment& o) const { return Start == o.Start && End == o.End; }
};

/// The timing rules, in frames.
struct TSegmentRules {
  int OnsetFrames = 3;      ///< strong frames in a row that start a turn
  int HangoverFrames = 20;  ///< frames without a weak one that end it
  int MinSpeechFrames = 20;
  int MinGapFrames = 20;
  int PrerollFrames = 2;  ///< frames before the first strong one counted as speech
  /// A turn keeps at least this share of its frames voiced (0: no test).
  double MinVoicedShare = 0;
};

/// What the detector made of one frame for one person.
enum class TFrameClass { Quiet, Weak, Strong };

class TSpeechSegmenter {
 public:
  using TSink = std::function<void(const TSegment&)>;
  /// sink gets each finished segment in time order.
  TSpeechSegmenter(const TSegmentRules& rules, TSink sink);

  /// Takes the class of the next frame (frames are numbered from 0), whether
  /// it was found voiced and whether it is the room's tail.
  void Push(TFrameClass frame, bool voiced = false, bool tail = false);
  /// Ends the input: an open turn ends at the last weak frame that is no tail.
  void Finish();
  /// True while a turn is open (strong frames no longer needed to go on).
  bool Speaking() const { return speaking_; }

 private:
  void Close(int64_t end);
  void Emit(const TSegment& s, int64_t voiced);
  void Release();

  TSegmentRules rules_;
  TSink sink_;
  int64_t frame_ = 0;
  bool speaking_ = false;
  int64_t start_ = 0;      // of the open turn
  int64_t last_weak_ = 0;  // last frame at least weak, +1
  int64_t last_own_ = 0;   // last frame at least weak and no tail, +1
  int strong_run_ = 0;     // strong frames in a row so far
  int64_t run_start_ = 0;  // first strong frame of that run
  int64_t rise_ = -1;      // first frame of the run of frames at least weak so far
  int64_t voiced_ = 0;     // voiced frames of the open turn (or of the run)
  bool pending_ = false;   // a finished turn that a short gap may still join
  TSegment pending_segment_{0, 0};
  int64_t pending_voiced_ = 0;
};

}  // namespace listen
