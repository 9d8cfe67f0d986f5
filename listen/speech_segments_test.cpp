#include "listen/speech_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace listen {
namespace {

// Frames as text: '.' quiet, 'w' weak, 'S' strong, 't' weak and the room's
// tail.
std::vector<TSegment> Segment(const std::string& frames, const TSegmentRules& rules) {
  std::vector<TSegment> out;
  TSpeechSegmenter s(rules, [&](const TSegment& seg) { out.push_back(seg); });
  for (char c : frames)
    s.Push(c == 'S'               ? TFrameClass::Strong
           : c == 'w' || c == 't' ? TFrameClass::Weak
                                  : TFrameClass::Quiet,
           false, c == 't');
  s.Finish();
  return out;
}

TEST(SpeechSegmenter, TimingRules) {
  TSegmentRules r;
  r.OnsetFrames = 3;
  r.HangoverFrames = 3;
  r.MinSpeechFrames = 5;
  r.MinGapFrames = 4;
  r.PrerollFrames = 1;
  static const struct {
    const char* frames;
    std::vector<TSegment> want;
  } kCases[] = {
      {"..........", {}},
      {"..SSSwwwww......", {{1, 10}}},                // preroll 1, ends after the last weak
      {"..SS.SS.SS......", {}},                       // never 3 strong in a row
      {"..wwwwwwwww.....", {}},                       // weak alone starts nothing
      {"..SSSw.w.w.w....", {{1, 12}}},                // gaps shorter than the hang-over
      {"..SSS...........", {}},                       // shorter than the shortest speech
      {"..SSSww..SSSww....", {{1, 14}}},              // the hang-over bridges a pause
      {"..SSSww...SSSww....", {{1, 15}}},             // the shortest gap bridges a longer one
      {"..SSSww.....SSSww....", {{1, 7}, {11, 17}}},  // a long one is not
      {"SSSSSSwww", {{0, 9}}},                        // open at the end
      {"..wwSSSww......", {{2, 9}}},                  // begins where the voice rose
      {"..w.SSSww......", {{3, 9}}},                  // a weak frame apart is no rise
      {"..SSSwwtttt.......", {{1, 7}}},               // ends before the room's tail
      {"..SSSwwttttww......", {{1, 13}}},             // the voice came back within it
      {"..SSSwwtt.t.t.t.......", {{1, 7}}},           // a tail that flickers holds nothing
      {"..SSSSSwwtttt", {{1, 9}}},                    // open at the end, in the tail
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.frames);
    EXPECT_EQ(c.want, Segment(c.frames, r));
  }
}

}  // namespace
}  // namespace listen
