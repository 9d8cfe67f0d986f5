#include "listen/listener.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "platform/error.h"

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
  std::unique_ptr<TAlignedReader> Reader;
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

// A number of seconds as the warnings give it.
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// A stated length this much longer than the sound read means the sound was
// cut off: more than a rounding of the container's figures.
bool CutShort(double read_s, double stated_s) {
  return stated_s > read_s + std::max(0.5, 0.01 * stated_s);
}

// The one warning for a file read to its end, or "" where it was whole.
std::string FileWarning(const std::string& path, const TAlignedReader& r) {
  const media::TAudioChannelsReader& f = r.File();
  const double read_s = double(r.FileSamples()) / kAnalysisRate;
  std::string what;
  const double claimed = f.ClaimedSeconds();
  if (CutShort(read_s, claimed))
    what =
        "the sound breaks off at " + Seconds(read_s) + " (the file says " + Seconds(claimed) + ")";
  else if (!f.LengthIsGuessed() && CutShort(read_s, f.StatedSeconds()))
    what = "the sound breaks off at " + Seconds(read_s) + " (the file says " +
           Seconds(f.StatedSeconds()) + ")";
  else if (f.BrokenOff())
    what = "the sound breaks off at " + Seconds(read_s) + " (the rest of the file is damaged)";
  // A cut file's last packet is often a part of one, refused: it is the cut.
  const double skipped_at = f.FirstSkippedSeconds();
  const bool cut_packet = !what.empty() && f.SkippedPackets() == 1 && skipped_at >= read_s - 0.5;
  if (f.SkippedPackets() > 0 && !cut_packet) {
    const long n = f.SkippedPackets();
    what += std::string(what.empty() ? "" : "; ") + std::to_string(n) + " damaged packet" +
            (n == 1 ? "" : "s") + " skipped, the first at " + Seconds(skipped_at);
  }
  return what.empty() ? "" : path + ": " + what;
}

}  // namespace

void CheckDistinctInputs(const std::vector<TListenInput>& inputs) {
  // A file is known by its device and inode where it can be looked at, else
  // by its path as spelled.
  std::map<std::pair<std::string, int>, std::size_t> taken;
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    const media::TAudioSelection& what = inputs[p].What;
    struct stat st {};
    const std::string file = ::stat(what.Path.c_str(), &st) == 0
                                 ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                                 : "path:" + what.Path;
    const int channel = what.Channel < 0 ? -1 : what.Channel;
    const auto [it, fresh] = taken.emplace(std::make_pair(file, channel), p);
    if (fresh) continue;
    const std::string part = channel < 0 ? "the whole of " + what.Path
                                         : what.Path + " channel " + std::to_string(channel + 1);
    throw TError("persons " + inputs[it->second].Name + " and " + inputs[p].Name + " both take " +
                 part);
  }
}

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
                     const TListenProgress& progress, const std::vector<TPlacement>& placements) {
  const std::vector<TListenSource> plan = PlanSources(inputs);
  std::vector<TSource> sources(plan.size());
  // Each person's samples of the current block, wherever they are decoded.
  std::vector<const float*> blocks(inputs.size());
  double total_s = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    TSource& s = sources[i];
    const TPlacement placement =
        placements.empty() ? TPlacement() : placements.at(plan[i].Persons.front());
    s.Reader =
        std::make_unique<TAlignedReader>(plan[i].Path, plan[i].Channels, kAnalysisRate, placement);
    s.Blocks.assign(plan[i].Persons.size(), std::vector<float>(kBlockSamples));
    s.Outs.resize(plan[i].Persons.size());
    for (std::size_t o = 0; o < plan[i].Persons.size(); ++o)
      blocks[plan[i].Persons[o]] = s.Blocks[o].data();
    total_s = std::max(total_s, s.Reader->File().StatedSeconds() + placement.OffsetMs / 1000);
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
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // A path read by several readers (more persons than one serves) is told once.
    bool told = false;
    for (std::size_t j = 0; j < i; ++j) told = told || plan[j].Path == plan[i].Path;
    const std::string warning = told ? "" : FileWarning(plan[i].Path, *sources[i].Reader);
    if (!warning.empty()) result.Warnings.push_back(warning);
  }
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
