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

// The most selections one media::TAudioChannelsReader gives from one decode.
constexpr std::size_t kMaxSourceOutputs = 64;

// One file being decoded: its block of samples per person it serves.
struct TSource {
  std::unique_ptr<media::TAudioChannelsReader> Reader;
  std::vector<std::vector<float>> Blocks;
  std::vector<float*> Outs;
  std::size_t Filled = 0;  // samples of the current block read
  bool Ended = false;
};

// Fills the blocks from the reader; the rest after the file's end is
// silence. Returns the samples read.
std::size_t FillBlocks(TSource& s) {
  s.Filled = 0;
  while (!s.Ended && s.Filled < kBlockSamples) {
    for (std::size_t o = 0; o < s.Blocks.size(); ++o) s.Outs[o] = s.Blocks[o].data() + s.Filled;
    const std::size_t n = s.Reader->Read(s.Outs.data(), kBlockSamples - s.Filled);
    if (n == 0) s.Ended = true;
    s.Filled += n;
  }
  for (auto& block : s.Blocks)
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(s.Filled), block.end(), 0.0f);
  return s.Filled;
}

}  // namespace

std::vector<TListenSource> PlanSources(const std::vector<TListenInput>& inputs) {
  std::vector<TListenSource> sources;
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    const auto& what = inputs[p].What;
    auto it = std::find_if(sources.begin(), sources.end(), [&](const TListenSource& s) {
      return s.Path == what.Path && s.Persons.size() < kMaxSourceOutputs;
    });
    if (it == sources.end()) it = sources.insert(sources.end(), TListenSource{what.Path, {}, {}});
    it->Channels.push_back(what.Channel);
    it->Persons.push_back(p);
  }
  return sources;
}

TListenResult Listen(const std::vector<TListenInput>& inputs, const TActivityParams& params,
                     const TListenProgress& progress) {
  const std::vector<TListenSource> plan = PlanSources(inputs);
  std::vector<TSource> sources(plan.size());
  // Each person's samples of the current block, wherever they are decoded.
  std::vector<const float*> blocks(inputs.size());
  double total_s = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    TSource& s = sources[i];
    s.Reader = std::make_unique<media::TAudioChannelsReader>(plan[i].Path, plan[i].Channels,
                                                             kAnalysisRate);
    s.Blocks.assign(plan[i].Persons.size(), std::vector<float>(kBlockSamples));
    s.Outs.resize(plan[i].Persons.size());
    for (std::size_t o = 0; o < plan[i].Persons.size(); ++o)
      blocks[plan[i].Persons[o]] = s.Blocks[o].data();
    total_s = std::max(total_s, s.Reader->StatedSeconds());
  }
  TSpeechActivity activity(inputs.size(), params);
  std::vector<char> sound(inputs.size(), 0);  // a sample other than zero was read
  std::vector<const float*> frames(inputs.size());
  std::size_t longest = 0;  // samples of the longest input so far
  std::size_t since_progress = 0;
  for (std::size_t done = 0;; done += kBlockSamples) {
    std::size_t most = 0;
    for (auto& s : sources) most = std::max(most, FillBlocks(s));
    if (most == 0) break;
    for (std::size_t i = 0; i < plan.size(); ++i)
      for (std::size_t o = 0; o < plan[i].Persons.size(); ++o) {
        char& heard = sound[plan[i].Persons[o]];
        const auto& block = sources[i].Blocks[o];
        for (std::size_t k = 0; k < sources[i].Filled && !heard; ++k) heard = block[k] != 0.0f;
      }
    longest = done + most;
    const std::size_t block_frames = (most + kFrameSamples - 1) / kFrameSamples;
    for (std::size_t f = 0; f < block_frames; ++f) {
      for (std::size_t p = 0; p < inputs.size(); ++p) frames[p] = blocks[p] + f * kFrameSamples;
      activity.Push(frames);
    }
    since_progress += block_frames;
    if (progress && since_progress >= kProgressFrames) {
      since_progress = 0;
      progress(double(longest) / kAnalysisRate, total_s);
    }
  }
  activity.Finish();
  for (std::size_t p = 0; p < inputs.size(); ++p)
    if (!sound[p]) {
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
