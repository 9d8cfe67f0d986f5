/*
 * Keeps a sliding minimum in parts: Update lowers the current part's minimum, and a full part goes
 * into a ring that replaces its oldest entry.
 */
#include "listen/noise_floor.h"

#include <algorithm>

#include "listen/frame_levels.h"

namespace listen {

TNoiseFloor::TNoiseFloor(std::size_t window_frames, std::size_t part_frames)
    : part_frames_(std::max<std::size_t>(1, part_frames)),
      current_min_(0),
      floor_(kSilenceDb) {
  // Rounds up: 101 frames in parts of 10 take 11 parts.
  const std::size_t parts = std::max<std::size_t>(1, (window_frames + part_frames_ - 1) / part_frames_);
  part_minima_.assign(parts, 0.0);
}

double TNoiseFloor::Update(double level_db) {
  current_min_ = in_part_ == 0 ? level_db : std::min(current_min_, level_db);
  ++in_part_;
  // Taken before the ring changes, so the part about to be overwritten still counts for this
  // frame.
  double floor = current_min_;
  for (std::size_t i = 0; i < parts_filled_; ++i) floor = std::min(floor, part_minima_[i]);
  if (in_part_ == part_frames_) {
    // The oldest part leaves the window as the current one enters it.
    part_minima_[next_part_] = current_min_;
    next_part_ = (next_part_ + 1) % part_minima_.size();
    parts_filled_ = std::min(parts_filled_ + 1, part_minima_.size());
    in_part_ = 0;
  }
  floor_ = floor;
  return floor_;
}

}  // namespace listen
