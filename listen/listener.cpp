#include "listen/listener.h"

#include <algorithm>
#include <memory>

#include "events/error.h"

namespace listen {

namespace {

// One second of frames per read: large enough that a read call's overhead
// does not count, small enough that memory does not.
constexpr std::size_t kBlockFrames = 100;
constexpr std::size_t kBlockSamples = kBlockFrames * kFrameSamples;
constexpr std::size_t kProgressFrames = 500;

struct TMicrophone {
  std::unique_ptr<media::TAudioReader> Reader;
  std::vector<float> Block = std::vector<float>(kBlockSamples);
  bool Ended = false;
  bool Sound = false;  // a sample other than zero was read
};

// Fills the block from the reader; the rest after the file's end is silence.
// Returns the samples read.
std::size_t FillBlock(TMicrophone& m) {
  std::size_t filled = 0;
  while (!m.Ended && filled < kBlockSamples) {
    const std::size_t n = m.Reader->Read(m.Block.data() + filled, kBlockSamples - filled);
    if (n == 0) m.Ended = true;
    filled += n;
  }
  for (std::size_t i = 0; i < filled && !m.Sound; ++i) m.Sound = m.Block[i] != 0.0f;
  std::fill(m.Block.begin() + static_cast<std::ptrdiff_t>(filled), m.Block.end(), 0.0f);
  return filled;
}

}  // namespace

TListenResult Listen(const std::vector<TListenInput>& inputs, const TActivityParams& params,
                     const TListenProgress& progress) {
  std::vector<TMicrophone> mics(inputs.size());
  double total_s = 0;
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    mics[p].Reader = std::make_unique<media::TAudioReader>(inputs[p].What, kAnalysisRate);
    total_s = std::max(total_s, mics[p].Reader->StatedSeconds());
  }
  TSpeechActivity activity(inputs.size(), params);
  std::vector<const float*> frames(inputs.size());
  std::size_t longest = 0;  // samples of the longest input so far
  std::size_t since_progress = 0;
  for (std::size_t done = 0;; done += kBlockSamples) {
    std::size_t most = 0;
    for (auto& m : mics) most = std::max(most, FillBlock(m));
    if (most == 0) break;
    longest = done + most;
    const std::size_t block_frames = (most + kFrameSamples - 1) / kFrameSamples;
    for (std::size_t f = 0; f < block_frames; ++f) {
      for (std::size_t p = 0; p < mics.size(); ++p)
        frames[p] = mics[p].Block.data() + f * kFrameSamples;
      activity.Push(frames);
    }
    since_progress += block_frames;
    if (progress && since_progress >= kProgressFrames) {
      since_progress = 0;
      progress(double(longest) / kAnalysisRate, total_s);
    }
  }
  activity.Finish();
  for (std::size_t p = 0; p < mics.size(); ++p)
    if (!mics[p].Sound) {
      const auto& what = inputs[p].What;
      // Channels are named as recorders label them, from 1.
      const std::string channel =
          what.Channel < 0 ? "" : " channel " + std::to_string(what.Channel + 1);
      throw TError(what.Path + channel + ": has no sound");
    }

  TListenResult result;
  result.Seconds = double(longest) / kAnalysisRate;
  const int64_t end_ms = static_cast<int64_t>(longest) * 1000 / kAnalysisRate;
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    TPersonSpeech person{inputs[p].Name, {}};
    for (const TSegment& s : activity.Segments()[p]) {
      // The last frame may reach past the end of the sound.
      const int64_t start = std::min(end_ms, s.Start * kFrameMs);
      const int64_t end = std::min(end_ms, s.End * kFrameMs);
      if (end > start) person.Spans.push_back({start, end});
    }
    result.Persons.push_back(std::move(person));
  }
  return result;
}

}  // namespace listen
