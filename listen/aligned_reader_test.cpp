#include "listen/aligned_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "listen/speech_activity.h"
#include "listen/test_signals.h"
#include "media/test_media_files.h"

namespace listen {
namespace {

constexpr int kRate = kAnalysisRate;
const std::vector<double> kClicksAt = {1.0, 30.0, 65.0};  // s of the file's own time

// 70 s of silence with a click (a short tone burst) at each of kClicksAt.
const std::string& ClickFile() {
  static const std::string path = [] {
    test::TSignal s(std::size_t(70 * kRate), 0.0f);
    for (double at : kClicksAt)
      for (int i = -8; i <= 8; ++i)
        s[std::size_t(at * kRate) + i] = float(0.5 * std::cos(M_PI * i / 16.0));
    const std::string p = media_test::PathOf("clicks.wav");
    test::WriteWav(p, {s});
    return p;
  }();
  return path;
}

// Where the loudest sample of each second around the expected places lies,
// in samples of the output; and the output's length.
struct TRead {
  std::vector<double> Peaks;
  std::size_t Samples = 0;
};

TRead ReadPlaced(const TPlacement& placement, const std::vector<double>& expected_s) {
  TAlignedReader reader(ClickFile(), {-1}, kRate, placement);
  std::vector<float> all, block(3000);
  float* out = block.data();
  while (const std::size_t n = reader.Read(&out, block.size()))
    all.insert(all.end(), block.begin(), block.begin() + long(n));
  TRead r;
  r.Samples = all.size();
  for (double at : expected_s) {
    const long from = std::max(0L, long((at - 0.5) * kRate));
    const long to = std::min(long(all.size()), long((at + 0.5) * kRate));
    long best = from;
    for (long i = from; i < to; ++i)
      if (std::fabs(all[i]) > std::fabs(all[best])) best = i;
    r.Peaks.push_back(double(best));
  }
  return r;
}

// The file's sound on the first microphone's time line: a later start
// shifts it later (silence before), an earlier one drops its beginning, and
// a faster clock brings its later sound ever earlier by the drift.
TEST(AlignedReader, ShiftsAndResamples) {
  static const struct {
    double offset_ms;
    double drift_ppm;
  } kCases[] = {{0, 0}, {50, 0}, {-1500, 0}, {250.5, 0}, {0, 100}, {-700, -80}, {40, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset_ms << " ms, " << c.drift_ppm << " ppm");
    std::vector<double> expected;  // s on the time line
    for (double at : kClicksAt)
      expected.push_back(c.offset_ms / 1000 + at / (1 + c.drift_ppm * 1e-6));
    const TRead r = ReadPlaced({c.offset_ms, c.drift_ppm}, expected);
    // A drift of 5 ppm moves 70 s by 0.35 ms: under kNegligibleDriftMs, so
    // not resampled, and the clicks are where the offset alone puts them.
    const bool resampled = std::fabs(c.drift_ppm) * 1e-6 * 70 * 1000 >= kNegligibleDriftMs;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const double want = resampled ? expected[k] : c.offset_ms / 1000 + kClicksAt[k];
      if (want < 0) continue;  // before the time line: dropped
      EXPECT_NEAR(want * kRate, r.Peaks[k], 1.0) << "click " << k;
    }
    const double length = c.offset_ms / 1000 + 70 / (resampled ? 1 + c.drift_ppm * 1e-6 : 1);
    EXPECT_NEAR(length * kRate, double(r.Samples), 2.0);
  }
}

}  // namespace
}  // namespace listen
