#pragma once
// The listening pipeline over files: one reader per file (a recorder's file
// with a person on each channel is decoded once for all of them), read in
// lockstep a block at a time into the speech activity detector, so memory
// stays the size of a block whatever the recordings' length. Files of
// different lengths are fine: a microphone whose file has ended is silent.

#include <functional>
#include <string>
#include <vector>

#include "listen/aligned_reader.h"
#include "listen/rttm_writer.h"
#include "listen/speech_activity.h"
#include "media/audio_reader.h"

namespace listen {

/// One person and the sound of their microphone.
struct TListenInput {
  std::string Name;
  media::TAudioSelection What;
};

struct TListenResult {
  std::vector<TPersonSpeech> Persons;  // in the inputs' order
  double Seconds = 0;                  // of the longest input
  /// One sentence per file whose sound is cut off or damaged, "<path>: ..."
  /// (where the sound breaks off, how many damaged packets were skipped and
  /// where the first lay); the run went on with what could be read.
  std::vector<std::string> Warnings;
};

/// One decode of one file and the persons it serves: Persons[i] (an index
/// into the inputs) hears Channels[i] (< 0: the file's channels mixed).
struct TListenSource {
  std::string Path;
  std::vector<int> Channels;
  std::vector<std::size_t> Persons;
};

/// The files to decode for the inputs: one source per path (spelled the
/// same), in the order the paths first appear, its persons in the inputs'
/// order; a path with more persons than one reader serves gets more sources.
std::vector<TListenSource> PlanSources(const std::vector<TListenInput>& inputs);

/// Told now and then how far the analysis is: seconds done of the longest
/// input, and the longest stated length (0 where no file states one).
using TListenProgress = std::function<void(double done_s, double total_s)>;

/// Refuses two persons who would hear the same sound: the same file (the
/// same path, or another name of it: a link) and the same channel, or the
/// whole of it mixed. TError "persons a and b both take <path> channel 2"
/// (or "... the whole of <path>"). Files that cannot be looked at are left to
/// the readers' errors.
void CheckDistinctInputs(const std::vector<TListenInput>& inputs);

/// Reads every input to its end and finds who speaks when. placements[p]
/// puts person p's file on the first microphone's time line (the persons of
/// one file share the first one's; none: every file as it is), so the
/// spans' times are on that time line. Throws the readers' TError for a file
/// that cannot be read, and TError "<path>: has no sound" (or "<path>
/// channel <n from 1>: has no sound") for one that holds no samples or only
/// zeros.
TListenResult Listen(const std::vector<TListenInput>& inputs, const TActivityParams& params,
                     const TListenProgress& progress = nullptr,
                     const std::vector<TPlacement>& placements = {});

}  // namespace listen
