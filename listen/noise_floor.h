#pragma once
// The noise floor of one microphone: the quietest the microphone has been
// lately, by minimum statistics over a sliding window of frame levels. Speech
// has pauses between words and breaths, so the minimum over a few seconds is
// the room and the hiss, not the voice; the floor follows a noise that rises
// or falls within one window, where a fixed threshold would not.

#include <cstddef>
#include <vector>

namespace listen {

class TNoiseFloor {
 public:
  /// window_frames: how many frames the minimum is taken over (rounded up to
  /// whole parts of part_frames, the granularity of forgetting).
  TNoiseFloor(std::size_t window_frames, std::size_t part_frames);

  /// Takes the next frame's level; returns the floor that includes it.
  double Update(double level_db);
  /// The floor as of the last Update; kSilenceDb before the first.
  double Floor() const { return floor_; }

 private:
  std::vector<double> part_minima_;  // ring of finished parts' minima
  std::size_t part_frames_;
  std::size_t in_part_ = 0;  // frames of the current part so far
  std::size_t next_part_ = 0;
  std::size_t parts_filled_ = 0;
  double current_min_;
  double floor_;
};

}  // namespace listen
